/*
 * Turns a folder and a name pattern into a sorted snapshot of the matching entries, then hands
 * them out one at a time. FindFirst drops the earlier listing, reads the whole folder, filters the
 * names through MatchWildcard, sorts what is left and lets FindNext deliver the first entry. Both
 * work on the same list and index, so FindNext has nothing to give before a successful FindFirst.
 */
#include "platform/os/FileFind.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/os/AsciiCase.h"
#include "platform/os/Error.h"
#include "platform/os/PathInternals.h"

namespace os {

using detail::FoldAscii;

bool MatchWildcard(const std::string& pattern, const std::string& name) {
  // "*.*" needs this shortcut, since the loop below would insist on a dot and reject a name such
  // as "README".
  if (pattern == "*.*" || pattern == "*") return true;
  // Greedy matching with one back-track point for the last "*".
  size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string::npos) {
      // The last star swallows one more character and matching resumes after it. For "a*b" against
      // "acbb" it takes "c", then the first "b" too, because the pattern ran out before the name
      // did.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool CFileFind::FindFirst(const std::string& pathPattern, SFindData* data) {
  Close();
  const std::string native = detail::NativePath(pathPattern);
  const size_t slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
  const std::string pattern = slash == std::string::npos ? native : native.substr(slash + 1);
  if (pattern.empty()) {
    SetLastError(kErrorFileNotFound);
    return false;
  }

  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = folderFd >= 0 ? fdopendir(folderFd) : nullptr;
  if (dir == nullptr) {
    const int error = errno;
    // Once fdopendir succeeds, the descriptor belongs to dir and closedir closes it; only on this
    // path must it be closed here.
    if (folderFd >= 0) close(folderFd);
    SetLastError(error == ENOENT || error == ENOTDIR ? kErrorPathNotFound : ErrorFromErrno(error));
    return false;
  }
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      // The end of the listing, or a failure: a listing cut short is not passed off as whole.
      const int error = errno;
      if (error == 0) break;
      closedir(dir);
      Close();
      SetLastError(ErrorFromErrno(error));
      return false;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !MatchWildcard(pattern, name)) continue;
    const std::string path = folder + "/" + name;
    SFileAttributeData attributes;
    if (!GetFileAttributesEx(path, &attributes)) continue;  // gone meanwhile, or a dangling link
    SFindData found;
    static_cast<SFileAttributeData&>(found) = attributes;
    found.Name = name;
    m_Entries.push_back(std::move(found));
  }
  closedir(dir);
  std::sort(m_Entries.begin(), m_Entries.end(),
            [](const SFindData& a, const SFindData& b) { return detail::LessIgnoringAsciiCase(a.Name, b.Name); });
  if (m_Entries.empty()) {
    SetLastError(kErrorFileNotFound);
    return false;
  }
  return FindNext(data);
}

bool CFileFind::FindNext(SFindData* data) {
  if (m_Next >= m_Entries.size()) {
    SetLastError(kErrorNoMoreFiles);
    return false;
  }
  *data = m_Entries[m_Next++];
  return true;
}

void CFileFind::Close() {
  m_Entries.clear();
  m_Next = 0;
}

}  // namespace os
