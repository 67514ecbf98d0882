#pragma once
// String resources: per-module tables of (id, UTF-8 text), compiled into the module that
// owns them and registered before main() by a CStringTableRegistration object.

#include <cstddef>
#include <cstdint>

namespace os {

// Identifies a module (the program, or a shared library) for resource lookups.
using ModuleHandle = const void*;

struct SStringResource {
  uint16_t Id;
  const char* Text;
};

// The handle of the running program. Tables registered with a null module belong to it.
ModuleHandle GetProgramModule();

// Adds a table to a module. The entries must outlive every lookup (static storage).
// Registering the same id twice keeps the first.
void RegisterStringTable(ModuleHandle module, const SStringResource* entries, size_t count);

// Looks up the string-table block of 16 ids that holds `id`. Returns false when the module
// has no entry in that block. Otherwise *text is the entry's text, or nullptr when the block
// exists but `id` itself has no entry, and *blockBytes is the block's size in bytes, an upper
// bound of the length of each of its texts.
bool FindStringResource(ModuleHandle module, uint16_t id, const char** text, size_t* blockBytes);

// Registers a module's table from a static initialiser:
//   static const os::SStringResource kTexts[] = {{2001, "..."}};
//   static os::CStringTableRegistration registration(nullptr, kTexts);
class CStringTableRegistration {
 public:
  template <size_t N>
  CStringTableRegistration(ModuleHandle module, const SStringResource (&entries)[N]) {
    RegisterStringTable(module, entries, N);
  }
};

}  // namespace os
