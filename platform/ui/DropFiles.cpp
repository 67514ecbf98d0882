/*
 * Packs a list of paths into one malloc-family block and reads such a block back. The reader
 * follows the offset stored in the first four bytes rather than assuming the header size.
 */
#include "platform/ui/DropFiles.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ui {
namespace {
constexpr uint32_t kHeaderSize = 20;
}

void* CreateDropBlock(const std::vector<std::string>& paths) {
  // The extra byte is the list's closing zero. "/a" and "/bc" take 21 + 3 + 4 = 28 bytes, and
  // calloc's zero fill supplies every terminator.
  size_t size = kHeaderSize + 1;
  for (const std::string& path : paths) size += path.size() + 1;
  auto* block = static_cast<char*>(calloc(size, 1));
  if (block == nullptr) return nullptr;
  memcpy(block, &kHeaderSize, sizeof kHeaderSize);
  char* next = block + kHeaderSize;
  for (const std::string& path : paths) {
    memcpy(next, path.data(), path.size());
    next += path.size() + 1;
  }
  return block;
}

std::vector<std::string> QueryDropBlock(const void* block) {
  std::vector<std::string> paths;
  if (block == nullptr) return paths;
  uint32_t offset;
  memcpy(&offset, block, sizeof offset);
  // An empty string marks the end, so an empty path in the middle would hide those after it.
  for (const char* next = static_cast<const char*>(block) + offset; *next != '\0'; next += strlen(next) + 1) {
    paths.emplace_back(next);
  }
  return paths;
}

void FreeDropBlock(void* block) { free(block); }

}  // namespace ui
