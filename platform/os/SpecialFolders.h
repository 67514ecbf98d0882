#pragma once
// Folders of the user and of the program. Paths come without a trailing separator.

#include <string>

namespace os {

enum class ESpecialFolder {
  Documents,  // the XDG documents folder, else ~/Documents, else the home folder
  AppData,    // $XDG_CONFIG_HOME, else ~/.config
  Temp,       // $TMPDIR, else /tmp
};

// False (error 2) when the home folder is unknown.
bool GetSpecialFolder(ESpecialFolder folder, std::string* path);

// The full path of the running program file.
bool GetProgramPath(std::string* path);
// The full path of the program file or shared library that holds the code or data at
// `address` (pass the address of a function or variable of that module).
bool GetModulePath(const void* address, std::string* path);

}  // namespace os
