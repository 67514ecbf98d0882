/*
 * Loads shared libraries through dlopen and looks up their symbols. Load chooses the file and
 * stores the handle, GetSymbol works on that handle, and Free gives it back; a null handle means
 * nothing is loaded. A failed load or lookup leaves the loader's text in m_Error and a Win32 code
 * as the last error.
 */
#include "platform/os/DynamicLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <utility>

#include "platform/os/Error.h"
#include "platform/os/SpecialFolders.h"

namespace os {
namespace {

// dlerror's text is per thread but the loader's state is shared: keep calls and texts together.
std::mutex& LoaderLock() {
  // Not deleted on purpose: a library freed during static destruction still finds the mutex.
  static auto* lock = new std::mutex;
  return *lock;
}

std::string LastLoaderError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

CDynamicLibrary::CDynamicLibrary(CDynamicLibrary&& other) noexcept
    : m_Handle(std::exchange(other.m_Handle, nullptr)), m_Error(std::move(other.m_Error)) {}

CDynamicLibrary& CDynamicLibrary::operator=(CDynamicLibrary&& other) noexcept {
  if (this != &other) {
    Free();
    m_Handle = std::exchange(other.m_Handle, nullptr);
    m_Error = std::move(other.m_Error);
  }
  return *this;
}

CDynamicLibrary::~CDynamicLibrary() { Free(); }

bool CDynamicLibrary::Load(const std::string& path) {
  Free();
  std::string candidate = path;
  if (path.find('/') == std::string::npos) {
    std::string program;
    if (GetProgramPath(&program)) {
      // The folder part keeps its slash: /opt/app/main gives /opt/app/. Without a slash rfind
      // returns npos, and npos + 1 wraps to 0, an empty folder.
      const std::string beside = program.substr(0, program.rfind('/') + 1) + path;
      if (access(beside.c_str(), F_OK) == 0) candidate = beside;
    }
  }
  std::lock_guard<std::mutex> guard(LoaderLock());
  m_Handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_Handle == nullptr) {
    m_Error = LastLoaderError();
    SetLastError(kErrorModNotFound);
    return false;
  }
  m_Error.clear();
  return true;
}

void* CDynamicLibrary::GetSymbol(const char* name) {
  if (m_Handle == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(LoaderLock());
  // Clears an older message, so that the text read after a failed dlsym belongs to this lookup.
  dlerror();
  void* symbol = dlsym(m_Handle, name);
  if (symbol == nullptr) {
    m_Error = LastLoaderError();
    SetLastError(kErrorProcNotFound);
  }
  return symbol;
}

void CDynamicLibrary::Free() {
  if (m_Handle == nullptr) return;
  std::lock_guard<std::mutex> guard(LoaderLock());
  dlclose(m_Handle);
  m_Handle = nullptr;
}

}  // namespace os
