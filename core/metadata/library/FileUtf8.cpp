/*
 * Checks text for well-formed UTF-8 before it goes to the C library or the os layer. Both helpers
 * run the checker first and make their one system call after it, so a caller learns of bad text
 * and of a failed open in the same way, through the os last error.
 */
#include "core/metadata/library/FileUtf8.h"

#include <cerrno>
#include <string>

#include "platform/os/Error.h"
#include "platform/os/FileSystem.h"

bool IsValidUtf8(const char* text) {
  if (text == nullptr) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    const unsigned char lead = *p;
    int32_t follow = 0;
    uint32_t value = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
      ++p;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      follow = 1, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      follow = 2, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      follow = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    ++p;
    for (int32_t i = 0; i < follow; ++i, ++p) {
      // The terminator fails this test too, so a sequence cut short ends the check before anything
      // behind the text is read.
      if ((*p & 0xC0) != 0x80) return false;
      value = (value << 6) | (*p & 0x3F);
    }
    // The bytes C0 AF decode to 0x2F, below the two-byte minimum of 0x80, and are refused as
    // overlong.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  }
  return true;
}

FILE* OpenFileUtf8(const char* path, const char* mode) {
  if (!IsValidUtf8(path) || !IsValidUtf8(mode)) {
    os::SetLastError(os::kErrorInvalidParameter);
    return nullptr;
  }
  std::string native(path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  FILE* file = std::fopen(native.c_str(), mode);
  if (file == nullptr) os::SetLastError(os::ErrorFromErrno(errno));
  return file;
}

bool GetDiskFreeSpaceUtf8(const char* directory, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree) {
  if (!IsValidUtf8(directory)) {
    os::SetLastError(os::kErrorInvalidParameter);
    return false;
  }
  uint64_t caller = 0, all = 0, free = 0;
  if (!os::GetDiskFreeSpace(directory, &caller, &all, &free)) return false;
  if (freeToCaller != nullptr) *freeToCaller = caller;
  if (total != nullptr) *total = all;
  if (totalFree != nullptr) *totalFree = free;
  return true;
}
