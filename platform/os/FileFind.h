#pragma once
// Directory listings by pattern: a folder and, as the last part, a name that may hold the
// wildcards "*" (any run of characters) and "?" (one character); "*.*" matches every name.
// Names match ignoring the case of ASCII letters and are returned sorted by name the same
// way, so "the first file listed" is the same on every file system. "." and ".." are never
// listed. The listing is taken whole by FindFirst; later changes to the folder are not seen.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/FileSystem.h"

namespace os {

struct SFindData : SFileAttributeData {
  std::string Name;  // the entry's name, without its folder
};

// True when the name matches the pattern (ASCII letters compared without case).
bool MatchWildcard(const std::string& pattern, const std::string& name);

class CFileFind {
 public:
  CFileFind() = default;
  CFileFind(const CFileFind&) = delete;
  CFileFind& operator=(const CFileFind&) = delete;

  // The first match. False with 2 when nothing matches, 3 when the folder is missing or no
  // folder, and with the reason when the folder cannot be read to its end.
  bool FindFirst(const std::string& pathPattern, SFindData* data);
  // The next match; false with 18 after the last.
  bool FindNext(SFindData* data);
  void Close();

 private:
  std::vector<SFindData> m_Entries;
  size_t m_Next = 0;
};

}  // namespace os
