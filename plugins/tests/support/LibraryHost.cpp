/*
 * Loads a plug-in library for tests and inspects its symbols and dependencies through command-line
 * tools. The constructor resolves both exports or records a failure, and Create pairs each object
 * with the library's own free function. The two inspection functions work on a path alone, parsing
 * the output of nm and readelf without loading the library.
 */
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
  // A unique_ptr does not call its deleter on null, so a null m_Free does no harm here.
  if (!IsReady()) return DevicePtr(nullptr, CDeleter(m_Free));
  return DevicePtr(m_Load(), CDeleter(m_Free));
}

namespace {

// The output lines of a command; empty when it fails.
std::vector<std::string> CommandLines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* output = popen(command.c_str(), "r");
  if (output == nullptr) return lines;
  char line[1024];
  while (fgets(line, sizeof line, output) != nullptr) lines.push_back(line);
  // A failing command may have printed some lines already; dropping them keeps partial output from
  // passing as a result.
  if (pclose(output) != 0) lines.clear();
  return lines;
}

}  // namespace

std::vector<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::vector<std::string> names;
  for (const std::string& line : CommandLines("nm -D --defined-only '" + path + "' 2>/dev/null")) {
    std::istringstream fields(line);
    std::string field, last;
    while (fields >> field) last = field;
    // The name is the last field: "0000000000001139 T Name" gives "Name".
    if (!last.empty()) names.push_back(last);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> NeededLibraries(const std::string& path) {
  std::vector<std::string> names;
  for (const std::string& line : CommandLines("readelf -d '" + path + "' 2>/dev/null")) {
    // A line ending in "Shared library: [libc.so.6]" yields "libc.so.6"; other dynamic entries are
    // skipped.
    if (line.find("(NEEDED)") == std::string::npos) continue;
    const size_t open = line.find('[');
    const size_t close = line.find(']', open);
    if (open != std::string::npos && close != std::string::npos) names.push_back(line.substr(open + 1, close - open - 1));
  }
  return names;
}
