#include "player/app/ObvCommonCmdLineInfo.h"

#include <cstring>

void CObvCommonCmdLineInfo::ParseCommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* parameter = argv[i];
    const bool isSwitch = parameter[0] == '/' || parameter[0] == '-';
    // A path such as "/home/..." is a parameter, not a switch.
    const bool isPath = parameter[0] == '/' && strchr(parameter + 1, '/') != nullptr;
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
