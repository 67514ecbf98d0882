/*
 * Keeps registry keys and values in a text file and works on whole copies of it: lookups and
 * changes load and parse the file into an SContent, and a change writes all of it back. CreateKey
 * and Write take m_WriteLock, then the lock file, and hold both from before Load until after Save,
 * so that two writers do not overwrite each other's changes. Readers take neither, since the
 * rename in Save shows them either the old or the new file. Key paths pass through NormaliseKey
 * before they are compared.
 */
#include "platform/os/RegistryStore.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/os/AsciiCase.h"
#include "platform/os/Error.h"
#include "platform/os/PathInternals.h"
#include "platform/os/SpecialFolders.h"

namespace os {

// IsDword tells which of the other two fields holds the value; the other keeps its default.
struct CRegistryStore::SValue {
  bool IsDword = false;
  std::string Text;
  uint32_t Dword = 0;
};

// A flat list with no tree: each key carries its full path, and a parent may exist only as the
// prefix of a longer name. The vectors keep the order of the file, so a rewrite does not shuffle
// it.
struct CRegistryStore::SContent {
  struct SKey {
    std::string Name;
    std::vector<std::pair<std::string, SValue>> Values;
  };
  std::vector<SKey> Keys;
};

namespace {

// 16 MiB (16 << 20 = 16777216 bytes); Load refuses a larger file as invalid data instead of
// reading it into memory.
constexpr off_t kMaxStoreBytes = 16 << 20;

using detail::EqualIgnoringAsciiCase;

// "a\\b\" -> "a\b"; false for an empty key or control characters.
bool NormaliseKey(const std::string& key, std::string* normal) {
  normal->clear();
  for (char c : key) {
    // Save writes key names unquoted on a line of their own, so a newline in one would break the
    // file's structure.
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c == '/' || c == '\\') {
      // Skips leading separators and collapses runs: "/a//b/" gives "a\b\" here, and the last
      // separator is removed after the loop.
      if (!normal->empty() && normal->back() != '\\') normal->push_back('\\');
    } else {
      normal->push_back(c);
    }
  }
  if (!normal->empty() && normal->back() == '\\') normal->pop_back();
  return !normal->empty();
}

// The separator test keeps siblings apart: "a\bc" is not below "a\b", because the character at
// index 3 is "c" and not a backslash.
bool IsSameOrBelow(const std::string& stored, const std::string& key) {
  return EqualIgnoringAsciiCase(stored, key) ||
         (stored.size() > key.size() && stored[key.size()] == '\\' &&
          EqualIgnoringAsciiCase(stored.substr(0, key.size()), key));
}

// Escapes a text so that it stays on one line and Unquote can restore it. A tab becomes \x09;
// bytes from 0x80 up pass unchanged, so UTF-8 stays readable.
std::string Quote(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string quoted = "\"";
  // Unsigned, because with a signed char the bytes from 0x80 up would be negative, pass the test
  // for control characters and index kHex out of range.
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\r') {
      quoted += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      quoted += "\\x";
      quoted += kHex[c >> 4];
      quoted += kHex[c & 15];
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text starting at line[*pos]; *pos ends after the closing quote.
bool Unquote(const std::string& line, size_t* pos, std::string* text) {
  if (*pos >= line.size() || line[*pos] != '"') return false;
  text->clear();
  for (size_t i = *pos + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    if (c != '\\') {
      text->push_back(c);
      continue;
    }
    if (++i >= line.size()) return false;
    switch (line[i]) {
      case 'n': text->push_back('\n'); break;
      case 'r': text->push_back('\r'); break;
      case 'x': {
        // Both hex digits must lie within the line: i stands on the "x", so i + 2 is the second
        // digit. "\x1f" gives 1 * 16 + 15 = 31.
        if (i + 2 >= line.size()) return false;
        const int high = HexDigit(line[i + 1]), low = HexDigit(line[i + 2]);
        if (high < 0 || low < 0) return false;
        text->push_back(static_cast<char>(high * 16 + low));
        i += 2;
        break;
      }
      // Another escaped character stands for itself, which covers the backslash and the quote that
      // Quote writes.
      default: text->push_back(line[i]);
    }
  }
  // The line ended before a closing quote; *pos is unchanged, but the text may be partly filled.
  return false;
}

}  // namespace

// Skips lines it cannot read instead of failing. They are not kept in the content, and neither are
// comments, so the next Save leaves them out.
void CRegistryStore::Parse(const std::string& data, SContent* content) {
  // Points into content->Keys, which may reallocate when it grows, so it is set again after each
  // push_back.
  SContent::SKey* current = nullptr;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[' && line.back() == ']') {
      std::string key;
      if (!NormaliseKey(line.substr(1, line.size() - 2), &key)) {
        // Without this, the values under an unreadable header would be added to the key before it.
        current = nullptr;
        continue;
      }
      current = nullptr;
      // A header that occurs twice, in whatever letter case, continues the existing key instead of
      // making a second one.
      for (auto& existing : content->Keys) {
        if (EqualIgnoringAsciiCase(existing.Name, key)) current = &existing;
      }
      if (current == nullptr) {
        content->Keys.push_back({key, {}});
        current = &content->Keys.back();
      }
      continue;
    }
    if (current == nullptr) continue;
    size_t pos = 0;
    std::string name;
    if (!Unquote(line, &pos, &name) || pos >= line.size() || line[pos] != '=') continue;
    ++pos;
    SValue value;
    if (line.compare(pos, 6, "dword:") == 0) {
      const std::string digits = line.substr(pos + 6);
      // Eight hex digits fill 32 bits exactly; a ninth would overflow the number.
      if (digits.empty() || digits.size() > 8) continue;
      uint32_t number = 0;
      bool good = true;
      for (char c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0) good = false;
        // "1f" gives 1 and then 1 * 16 + 15 = 31. A bad digit counts as 0 here, but the line is
        // dropped after the loop.
        number = number * 16 + static_cast<uint32_t>(digit < 0 ? 0 : digit);
      }
      if (!good) continue;
      value.IsDword = true;
      value.Dword = number;
    } else if (!Unquote(line, &pos, &value.Text) || pos != line.size()) {
      continue;
    }
    bool replaced = false;
    // When a name is repeated the last value wins, under the spelling and at the place of the
    // first.
    for (auto& existing : current->Values) {
      if (EqualIgnoringAsciiCase(existing.first, name)) {
        existing.second = value;
        replaced = true;
      }
    }
    if (!replaced) current->Values.emplace_back(name, value);
  }
}

namespace {

// Creates the missing folders above a file: who may read the file may search them.
bool MakeParentFolders(const std::string& path, uint32_t fileMode) {
  // Shifting the read bits right by two turns them into search bits: 0644 gives 0644 | 0111 =
  // 0755, and 0600 gives 0700. The process's umask may still remove some.
  const mode_t mode = static_cast<mode_t>(fileMode | ((fileMode & 0444) >> 2));
  // Starts at index 1 to pass over the root slash, and leaves out the last part of the path, which
  // is the file itself. EEXIST is no failure, as another process may be making the same folders.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return detail::Fail(ErrorFromErrno(errno));
  }
  return true;
}

// An exclusive lock on "<store>.lock" for one read-modify-write.
class CWriterLock {
 public:
  // Locks a separate file because Save replaces the store by rename: a lock on the store would
  // stay with the old file and not stop a writer who opens the new one.
  explicit CWriterLock(const std::string& storePath) {
    m_Fd = open((storePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_Fd >= 0) {
      while (flock(m_Fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~CWriterLock() {
    if (m_Fd >= 0) close(m_Fd);
  }
  bool Held() const { return m_Fd >= 0; }

 private:
  int m_Fd = -1;
};

}  // namespace

CRegistryStore::CRegistryStore(std::string filePath, uint32_t newFileMode)
    : m_FilePath(std::move(filePath)), m_NewFileMode(newFileMode & 0777) {}

CRegistryStore& CRegistryStore::Get(ERegistryRoot root) {
  // Neither store is deleted, so references from Get stay valid during process exit. The
  // initialisation of a local static runs once even when several threads call.
  if (root == ERegistryRoot::LocalMachine) {
    static auto* machine = new CRegistryStore("/etc/Reelvant/registry", 0644);
    return *machine;
  }
  // Without a home folder there is no place of the user's own: no store, rather than one in
  // a folder every user can write to.
  static CRegistryStore* user = [] {
    std::string config;
    if (!GetSpecialFolder(ESpecialFolder::AppData, &config)) return new CRegistryStore("");
    return new CRegistryStore(config + "/Reelvant/registry");
  }();
  return *user;
}

void CRegistryStore::SetFilePath(std::string filePath) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_FilePath = std::move(filePath);
}

std::string CRegistryStore::GetFilePath() const {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_FilePath;
}

// Hands back the path it read, so that the Save that follows writes to the same file even if
// SetFilePath is called in between.
bool CRegistryStore::Load(SContent* content, std::string* path) {
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    *path = m_FilePath;
  }
  content->Keys.clear();
  if (path->empty()) return detail::Fail(kErrorFileNotFound);
  const int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file is an empty store and not an error, which lets CreateKey make the first key.
  if (fd < 0) return errno == ENOENT ? true : detail::Fail(ErrorFromErrno(errno));
  struct stat info;
  if (fstat(fd, &info) != 0 || info.st_size > kMaxStoreBytes) {
    close(fd);
    return detail::Fail(kErrorInvalidData);
  }
  std::string data(static_cast<size_t>(info.st_size), '\0');
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t got = read(fd, data.data() + done, data.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  data.resize(done);
  Parse(data, content);
  return true;
}

// Writes the whole content to a temporary file, flushes it to disk and only then renames it over
// the store, so the name does not point at data still being written. The caller must hold the
// writer locks.
bool CRegistryStore::Save(const SContent& content, const std::string& path) {
  std::string data = "; Reelvant registry\n";
  for (const auto& key : content.Keys) {
    data += "\n[" + key.Name + "]\n";
    for (const auto& [name, value] : key.Values) {
      data += Quote(name) + "=";
      if (value.IsDword) {
        char digits[16];
        // Always eight digits, so 31 is written as "dword:0000001f"; with the final null that is
        // 15 of the 16 bytes.
        std::snprintf(digits, sizeof digits, "dword:%08x", value.Dword);
        data += digits;
      } else {
        data += Quote(value.Text);
      }
      data += "\n";
    }
  }
  struct stat previous;
  const mode_t mode = stat(path.c_str(), &previous) == 0 ? previous.st_mode & 07777
                                                        : static_cast<mode_t>(m_NewFileMode);
  // In the store's own folder, because rename works only within one file system. mkostemp replaces
  // the X characters in this string, which then names the real file.
  std::string temporary = path + ".new-XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return detail::Fail(ErrorFromErrno(errno));
  // mkostemp creates the file with mode 0600; fchmod sets the wanted mode without regard to the
  // umask.
  if (fchmod(fd, mode) != 0) {
    // Saved first, as close and unlink may change errno.
    const int failure = errno;
    close(fd);
    unlink(temporary.c_str());
    return detail::Fail(ErrorFromErrno(failure));
  }
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t put = write(fd, data.data() + done, data.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  const int error = done == data.size() ? (fsync(fd) == 0 ? 0 : errno) : (errno != 0 ? errno : ENOSPC);
  // The order matters: close runs in every case, and rename only when writing, flushing and
  // closing all succeeded. Otherwise the old store stays as it was and the temporary file is
  // removed.
  if (close(fd) != 0 || error != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
    const int failure = error != 0 ? error : errno;
    unlink(temporary.c_str());
    return detail::Fail(ErrorFromErrno(failure));
  }
  return true;
}

bool CRegistryStore::KeyExists(const std::string& key) {
  std::string normal, path;
  if (!NormaliseKey(key, &normal)) return detail::Fail(kErrorInvalidParameter);
  SContent content;
  if (!Load(&content, &path)) return false;
  for (const auto& stored : content.Keys) {
    if (IsSameOrBelow(stored.Name, normal)) return true;
  }
  return detail::Fail(kErrorFileNotFound);
}

bool CRegistryStore::CanWrite() {
  const std::string path = GetFilePath();
  if (path.empty()) return detail::Fail(kErrorFileNotFound);
  // Reads errno, so it must be called directly after the access that failed.
  const auto refused = [] {
    return detail::Fail(errno == EACCES || errno == EPERM || errno == EROFS ? kErrorAccessDenied
                                                                     : ErrorFromErrno(errno));
  };
  if (access(path.c_str(), W_OK) != 0 && errno != ENOENT) return refused();
  // The store is replaced by a new file in its folder; a missing folder is made in the
  // nearest one that exists.
  std::string folder = detail::ParentFolder(path);
  // Climbs past missing folders. The tests for "/" and "." end the loop, since ParentFolder gives
  // these at the top of a path.
  while (access(folder.c_str(), F_OK) != 0 && errno == ENOENT && folder != "/" && folder != ".") {
    folder = detail::ParentFolder(folder);
  }
  // Making or renaming a file needs write and search rights on the folder, not just on the file.
  if (access(folder.c_str(), W_OK | X_OK) != 0) return refused();
  return true;
}

bool CRegistryStore::OpenForAllAccess(const std::string& key) {
  return KeyExists(key) && CanWrite();
}

bool CRegistryStore::CreateKey(const std::string& key) {
  std::string normal, path;
  if (!NormaliseKey(key, &normal)) return detail::Fail(kErrorInvalidParameter);
  std::lock_guard<std::mutex> writer(m_WriteLock);
  const std::string target = GetFilePath();
  if (target.empty()) return detail::Fail(kErrorFileNotFound);
  // Comes before the lock, because the lock file lies in the same folder and could not be created
  // without it.
  if (!MakeParentFolders(target, m_NewFileMode)) return false;
  CWriterLock lock(target);
  if (!lock.Held()) return detail::Fail(ErrorFromErrno(errno));
  SContent content;
  if (!Load(&content, &path)) return false;
  for (const auto& stored : content.Keys) {
    if (IsSameOrBelow(stored.Name, normal)) return true;
  }
  // One entry is enough: after "a\b\c" is stored, "a" and "a\b" exist too through IsSameOrBelow.
  content.Keys.push_back({normal, {}});
  return Save(content, path);
}

bool CRegistryStore::Read(const std::string& key, const std::string& name, SValue* value) {
  std::string normal, path;
  if (!NormaliseKey(key, &normal)) return detail::Fail(kErrorInvalidParameter);
  SContent content;
  if (!Load(&content, &path)) return false;
  for (const auto& stored : content.Keys) {
    // Only an exact match counts here: a key that exists just as the parent of another has no
    // values of its own.
    if (!EqualIgnoringAsciiCase(stored.Name, normal)) continue;
    for (const auto& [storedName, storedValue] : stored.Values) {
      if (EqualIgnoringAsciiCase(storedName, name)) {
        *value = storedValue;
        return true;
      }
    }
  }
  return detail::Fail(kErrorFileNotFound);
}

// value null: delete.
bool CRegistryStore::Write(const std::string& key, const std::string& name, const SValue* value) {
  std::string normal, path;
  if (!NormaliseKey(key, &normal)) return detail::Fail(kErrorInvalidParameter);
  std::lock_guard<std::mutex> writer(m_WriteLock);
  const std::string store = GetFilePath();
  if (store.empty()) return detail::Fail(kErrorFileNotFound);
  CWriterLock lock(store);
  // Unlike CreateKey, this makes no folders. ENOENT means the store's folder is missing, so the
  // key cannot exist either.
  if (!lock.Held()) return detail::Fail(errno == ENOENT ? kErrorFileNotFound : ErrorFromErrno(errno));
  SContent content;
  if (!Load(&content, &path)) return false;
  SContent::SKey* target = nullptr;
  bool keyExists = false;
  for (auto& stored : content.Keys) {
    if (EqualIgnoringAsciiCase(stored.Name, normal)) target = &stored;
    if (IsSameOrBelow(stored.Name, normal)) keyExists = true;
  }
  if (!keyExists) return detail::Fail(kErrorFileNotFound);
  // The key exists only through one below it: with just "a\b" stored, a write to "a" adds an entry
  // for "a". If a delete then finds no value, the entry is discarded with the local content.
  if (target == nullptr) {
    content.Keys.push_back({normal, {}});
    target = &content.Keys.back();
  }
  auto& values = target->Values;
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (!EqualIgnoringAsciiCase(it->first, name)) continue;
    if (value == nullptr) {
      // Erasing invalidates the iterator, which is harmless only because the function returns
      // right after.
      values.erase(it);
    } else {
      it->second = *value;
    }
    return Save(content, path);
  }
  if (value == nullptr) return detail::Fail(kErrorFileNotFound);
  values.emplace_back(name, *value);
  return Save(content, path);
}

bool CRegistryStore::ReadString(const std::string& key, const std::string& name, std::string* value) {
  SValue stored;
  if (!Read(key, name, &stored)) return false;
  if (stored.IsDword) return detail::Fail(kErrorInvalidData);
  *value = stored.Text;
  return true;
}

bool CRegistryStore::ReadDword(const std::string& key, const std::string& name, uint32_t* value) {
  SValue stored;
  if (!Read(key, name, &stored)) return false;
  if (!stored.IsDword) return detail::Fail(kErrorInvalidData);
  *value = stored.Dword;
  return true;
}

bool CRegistryStore::WriteString(const std::string& key, const std::string& name, const std::string& value) {
  // IsDword stays false, which marks the value as text.
  SValue stored;
  stored.Text = value;
  return Write(key, name, &stored);
}

bool CRegistryStore::WriteDword(const std::string& key, const std::string& name, uint32_t value) {
  SValue stored;
  stored.IsDword = true;
  stored.Dword = value;
  return Write(key, name, &stored);
}

bool CRegistryStore::DeleteValue(const std::string& key, const std::string& name) { return Write(key, name, nullptr); }

}  // namespace os
