#include "player/app/ObvCommonCmdLineInfo.h"

#include <cstring>

#include "platform/os/FileSystem.h"

namespace {

bool IsExistingFolder(const char* path) {
  const uint32_t attributes = os::GetFileAttributes(path);
  return attributes != os::kInvalidFileAttributes && (attributes & os::kFileAttributeDirectory) != 0;
}

}  // namespace

void CObvCommonCmdLineInfo::ParseCommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* parameter = argv[i];
    const bool isSwitch = parameter[0] == '/' || parameter[0] == '-';
    // A path such as "/home/..." or "/srv" is a parameter, not a switch; a "/" switch is told
    // from a folder one level below the root by the folder being there. "/noreg" stays a
    // switch even where such a folder exists.
    const bool isPath = parameter[0] == '/' && strcmp(parameter + 1, "noreg") != 0 &&
                        (strchr(parameter + 1, '/') != nullptr || IsExistingFolder(parameter));
    if (isSwitch && !isPath) {
      ParseParam(parameter + 1, true, i + 1 == argc);
    } else {
      ParseParam(parameter, false, i + 1 == argc);
    }
  }
}

void CObvCommonCmdLineInfo::ParseParam(const char* parameter, bool isSwitch, bool isLast) {
  if (!isSwitch && m_strFileName.empty()) m_strFileName = parameter;
  if (isSwitch && strcmp(parameter, "noreg") == 0) m_bNoReg = 1;
}
