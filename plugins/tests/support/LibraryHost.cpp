#include "plugins/tests/support/LibraryHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

CLibraryHost::CLibraryHost(const std::string& path) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) {
    m_Failure = dlerror();
    return;
  }
  m_Load = reinterpret_cast<LoadLibraryDeviceFunction>(dlsym(library, kLoadLibraryDeviceExport));
  m_Free = reinterpret_cast<FreeLibraryDeviceFunction>(dlsym(library, kFreeLibraryDeviceExport));
  if (!IsReady()) m_Failure = "an export is missing";
}

CLibraryHost::DevicePtr CLibraryHost::Create() const {
  if (!IsReady()) return DevicePtr(nullptr, CDeleter(m_Free));
  return DevicePtr(m_Load(), CDeleter(m_Free));
}

std::vector<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::vector<std::string> names;
  const std::string command = "nm -D --defined-only '" + path + "' 2>/dev/null";
  FILE* output = popen(command.c_str(), "r");
  if (output == nullptr) return names;
  char line[1024];
  while (fgets(line, sizeof line, output) != nullptr) {
    std::istringstream fields(line);
    std::string field, last;
    while (fields >> field) last = field;
    if (!last.empty()) names.push_back(last);
  }
  if (pclose(output) != 0) names.clear();
  std::sort(names.begin(), names.end());
  return names;
}
