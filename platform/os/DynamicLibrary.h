#pragma once
// Shared libraries loaded at run time (device plug-ins, the dewarping library).

#include <string>

namespace os {

// Not copyable; a move hands the library over. The destructor frees it: whatever came
// from the library (objects, function pointers) must be gone by then.
class CDynamicLibrary {
 public:
  CDynamicLibrary() = default;
  CDynamicLibrary(const CDynamicLibrary&) = delete;
  CDynamicLibrary& operator=(const CDynamicLibrary&) = delete;
  CDynamicLibrary(CDynamicLibrary&& other) noexcept;
  CDynamicLibrary& operator=(CDynamicLibrary&& other) noexcept;
  ~CDynamicLibrary();

  // A path with a folder is loaded as it is; a bare file name is looked for beside the
  // program first, then where the system keeps libraries. False (error 126) when it
  // cannot be loaded; GetErrorText tells why.
  bool Load(const std::string& path);
  bool IsLoaded() const { return m_Handle != nullptr; }
  // The address of an exported symbol, or null (error 127).
  void* GetSymbol(const char* name);
  void Free();
  // The loader's message for the last failure of this object; empty when none.
  const std::string& GetErrorText() const { return m_Error; }

 private:
  void* m_Handle = nullptr;
  std::string m_Error;
};

}  // namespace os
