#pragma once
// The player's command line: the switch "noreg" ("/noreg" or "-noreg", case-sensitive) and,
// as the class library's parser keeps it, the first parameter that is not a switch.

#include <string>

class CObvCommonCmdLineInfo {
 public:
  virtual ~CObvCommonCmdLineInfo() = default;

  // Feeds every argument after the program name to ParseParam, a leading "/" or "-" marking
  // a switch and stripped; a path with a further "/" or naming an existing folder ("/srv") is
  // a parameter.
  void ParseCommandLine(int argc, const char* const* argv);
  virtual void ParseParam(const char* parameter, bool isSwitch, bool isLast);

  int m_bNoReg = 0;
  std::string m_strFileName;
};
