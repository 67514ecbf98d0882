#include "platform/os/StringResource.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace os {
namespace {

struct SResourceTables {
  std::mutex lock;
  // (module, id) -> text
  std::map<std::pair<ModuleHandle, uint16_t>, const char*> texts;
};

SResourceTables& Tables() {
  // Built on first use, as registrations run before main(); never destroyed, so threads still
  // looking up texts while the process exits find them.
  static auto* tables = new SResourceTables;
  return *tables;
}

// Characters of a UTF-8 text counted as UTF-16 units, as the stored block holds them.
size_t Utf16Units(const char* text) {
  size_t units = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if ((*p & 0xC0) == 0x80) continue;  // continuation byte
    units += (*p >= 0xF0) ? 2 : 1;      // 4-byte sequences are surrogate pairs
  }
  return units;
}

int kProgramModuleTag;

}  // namespace

ModuleHandle GetProgramModule() { return &kProgramModuleTag; }

void RegisterStringTable(ModuleHandle module, const SStringResource* entries, size_t count) {
  if (module == nullptr) module = GetProgramModule();
  SResourceTables& tables = Tables();
  std::lock_guard<std::mutex> guard(tables.lock);
  for (size_t i = 0; i < count; ++i) {
    tables.texts.emplace(std::make_pair(module, entries[i].Id), entries[i].Text ? entries[i].Text : "");
  }
}

bool FindStringResource(ModuleHandle module, uint16_t id, const char** text, size_t* blockBytes) {
  if (module == nullptr) module = GetProgramModule();
  const uint16_t first = static_cast<uint16_t>(id & ~0xFu);
  SResourceTables& tables = Tables();
  std::lock_guard<std::mutex> guard(tables.lock);
  auto it = tables.texts.lower_bound(std::make_pair(module, first));
  size_t bytes = 0;
  bool found = false;
  const char* entry = nullptr;
  for (; it != tables.texts.end() && it->first.first == module && it->first.second <= first + 15; ++it) {
    found = true;
    // UTF-8 may need more bytes than UTF-16 does; the bound must hold the text either way.
    bytes += std::max(2 * Utf16Units(it->second), std::strlen(it->second));
    if (it->first.second == id) entry = it->second;
  }
  if (!found) return false;
  *text = entry;
  *blockBytes = 16 * 2 + bytes;  // a 16-bit length per slot, then the characters
  return true;
}

}  // namespace os
