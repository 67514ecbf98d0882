#pragma once
// A plug-in library loaded as the core loads one (RTLD_NOW | RTLD_LOCAL), with its two
// exports resolved by name. Like the core, the host never unloads it: the library's
// process-wide objects live to the end of the process, where the leak checker still finds
// them. Objects made through it are freed through its own export.

#include <memory>
#include <string>
#include <vector>

#include "plugins/base/LibraryDevice.h"

class CLibraryHost {
 public:
  explicit CLibraryHost(const std::string& path);
  CLibraryHost(const CLibraryHost&) = delete;
  CLibraryHost& operator=(const CLibraryHost&) = delete;

  // Loaded with both exports found; otherwise Failure() says why.
  bool IsReady() const { return m_Load != nullptr && m_Free != nullptr; }
  const std::string& Failure() const { return m_Failure; }

  // An object freed through the library's own export when the pointer goes.
  class CDeleter {
   public:
    explicit CDeleter(FreeLibraryDeviceFunction free = nullptr) : m_Free(free) {}
    void operator()(CLibraryDevice* device) const { m_Free(device); }

   private:
    FreeLibraryDeviceFunction m_Free;
  };
  using DevicePtr = std::unique_ptr<CLibraryDevice, CDeleter>;
  DevicePtr Create() const;

  LoadLibraryDeviceFunction Load() const { return m_Load; }
  FreeLibraryDeviceFunction Free() const { return m_Free; }

 private:
  LoadLibraryDeviceFunction m_Load = nullptr;
  FreeLibraryDeviceFunction m_Free = nullptr;
  std::string m_Failure;
};

// The names of the dynamic symbols that a shared library defines (nm -D --defined-only),
// sorted; empty when nm fails.
std::vector<std::string> DefinedDynamicSymbols(const std::string& path);

// The libraries a shared library names as needed (readelf -d), in its order; empty when
// readelf fails.
std::vector<std::string> NeededLibraries(const std::string& path);
