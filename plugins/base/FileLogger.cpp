/*
 * Keeps the open log files in one table and gives each logger an id into it rather than a handle.
 * Open finds an entry by name or adds one, Write looks the entry up by id and appends, and Close
 * drops one reference, erasing the entry with the last one. After a complete append, RollOver
 * checks the size and swaps the handle inside the entry, so loggers sharing it go on with the new
 * file. The table's lock also guards the loggers' own name and id.
 */
#include "plugins/base/FileLogger.h"

#include <map>
#include <utility>

#include "core/runtime/DateTime.h"
#include "core/runtime/FileRoutines.h"
#include "core/runtime/SimpleLock.h"
#include "platform/os/File.h"
#include "platform/os/FileSystem.h"
#include "platform/os/SpecialFolders.h"

namespace plugins {

namespace {

const std::string kRule(103, '-');

struct SLogFileEntry {
  std::string FileName;
  os::CFile File;
  int32_t ReferenceCount = 0;
};

// One per library: every plug-in library holds its own copy of this code.
struct SLogFileTable {
  // Must allow the same thread to take it again: Open holds it while calling Close, which locks it
  // too.
  CSimpleLock Lock{"SLogFileTable::Lock"};
  std::map<int64_t, SLogFileEntry> Entries;
  // Raised before use, so the first id is 1 and 0 stays free for "no file". Ids of erased entries
  // are not handed out again.
  int64_t LastId = 0;
};

SLogFileTable& Table() {
  static SLogFileTable table;
  return table;
}

// Whole or not at all, as far as the caller is concerned.
bool WriteText(os::CFile& file, const std::string& text) {
  if (!file.IsOpen()) return false;
  uint32_t written = 0;
  // A short write counts as a failure, and Write then skips the size check.
  return file.Write(text.data(), static_cast<uint32_t>(text.size()), &written) && written == text.size();
}

std::string OpeningBanner() {
  return "\r\n" + kRule + std::string(CDateTime::Now().Format("\r\n%D-%O-%Y\t%H:%M:%S.%03L\tLogFile Opened."));
}

std::string ClosingLine() {
  return std::string(CDateTime::Now().Format("\r\n%D-%O-%Y\t%H:%M:%S.%03L\tLogFile Closed\r\n")) + kRule + "\r\n";
}

os::CFile OpenForAppending(const std::string& fileName) {
  os::CFile file =
      CreateFileUtf8(fileName.c_str(), os::kGenericWrite, os::kFileShareRead, os::ECreationDisposition::OpenAlways);
  // An existing file keeps its content, so without this seek new text would overwrite its
  // beginning.
  if (file.IsOpen()) file.Seek(0, os::ESeekOrigin::End);
  return file;
}

bool Exists(const std::string& path) { return GetFileAttributesUtf8(path.c_str()) != os::kInvalidFileAttributes; }

// An address inside this library, whichever library this code is linked into.
const char kModuleMarker = 0;

}  // namespace

std::string CFileLogger::GetDefaultFileName() {
  // Worked out once per library: "/opt/libAbc.so.1" gives "libAbc", then "Abc", then "AbcLog.txt".
  // A path without a slash is used whole, because npos + 1 wraps to 0.
  static const std::string name = [] {
    std::string path;
    if (!os::GetModulePath(&kModuleMarker, &path)) return std::string("Log.txt");
    std::string base = path.substr(path.rfind('/') + 1);
    base = base.substr(0, base.find('.'));
    if (base.compare(0, 3, "lib") == 0) base.erase(0, 3);
    return base.empty() ? std::string("Log.txt") : base + "Log.txt";
  }();
  return name;
}

CFileLogger::CFileLogger() : m_FileName(GetDefaultFileName()) {}

CFileLogger::~CFileLogger() { Close(); }

void CFileLogger::SetFileName(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') return;
  CSimpleLockGuard guard(Table().Lock);
  m_FileName = fileName;
}

std::string CFileLogger::GetFileName() const {
  CSimpleLockGuard guard(Table().Lock);
  return m_FileName;
}

bool CFileLogger::IsOpen() const {
  CSimpleLockGuard guard(Table().Lock);
  return m_FileId != 0;
}

void CFileLogger::Open() {
  SLogFileTable& table = Table();
  CSimpleLockGuard guard(table.Lock);
  // Comes before the search, so a sole holder reopening the same name finishes its entry and gets
  // a new one.
  Close();
  for (auto& [id, entry] : table.Entries) {
    if (entry.FileName == m_FileName) {
      ++entry.ReferenceCount;
      m_FileId = id;
      return;
    }
  }
  // Opened before an entry is added, so a failure leaves the table unchanged and the logger
  // without a file.
  os::CFile file = OpenForAppending(m_FileName);
  if (!file.IsOpen()) return;
  const int64_t id = ++table.LastId;
  SLogFileEntry& entry = table.Entries[id];
  entry.FileName = m_FileName;
  entry.File = std::move(file);
  entry.ReferenceCount = 1;
  m_FileId = id;
  WriteText(entry.File, OpeningBanner());
}

void CFileLogger::Close() {
  SLogFileTable& table = Table();
  CSimpleLockGuard guard(table.Lock);
  if (m_FileId == 0) return;
  const auto found = table.Entries.find(m_FileId);
  m_FileId = 0;
  if (found == table.Entries.end() || --found->second.ReferenceCount > 0) return;
  WriteText(found->second.File, ClosingLine());
  table.Entries.erase(found);
}

void CFileLogger::Write(const char* text) {
  if (text == nullptr) return;
  const std::string line(text);
  SLogFileTable& table = Table();
  CSimpleLockGuard guard(table.Lock);
  if (m_FileId == 0) return;
  const auto found = table.Entries.find(m_FileId);
  // WriteText passes the length as 32 bits; a longer text is dropped here instead of being cut.
  if (found == table.Entries.end() || line.size() > UINT32_MAX) return;
  if (WriteText(found->second.File, line)) RollOver();
}

void CFileLogger::RollOver() {
  if (m_SizeLimit == 0 && m_BackupCount == 0) return;
  const auto found = Table().Entries.find(m_FileId);
  if (found == Table().Entries.end()) return;
  os::CFile& file = found->second.File;
  uint64_t size = 0;
  // With the limit of 1024 this is 1,048,576 bytes.
  if (!file.GetSize(&size) || size < static_cast<uint64_t>(m_SizeLimit) * 1024) return;
  WriteText(file, ClosingLine());
  file.Close();
  CStdStr folder, baseName, extension;
  SplitPathUtf8(m_FileName.c_str(), nullptr, &folder, &baseName, &extension);
  const auto backup = [&](int32_t n) -> std::string {
    if (n == 0) return m_FileName;
    return MakePathUtf8(nullptr, folder.c_str(), (baseName + std::to_string(n).c_str()).c_str(), extension.c_str());
  };
  // Runs from the oldest backup down so that no file is overwritten before it has moved: with two
  // backups, Log1 becomes Log2, then Log becomes Log1. The target is deleted first because the
  // move refuses an existing one.
  for (int32_t n = m_BackupCount; n >= 1; --n) {
    const std::string target = backup(n);
    if (Exists(target)) DeleteFileUtf8(target.c_str());
    const std::string source = backup(n - 1);
    if (Exists(source)) os::MoveFile(source, target, os::EExistingTarget::Fail);
  }
  // A failed reopen leaves the entry without a handle: later writes fail silently.
  file = OpenForAppending(m_FileName);
  WriteText(file, OpeningBanner());
}

}  // namespace plugins
