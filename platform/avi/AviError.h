#pragma once
// Results of the AVI file operations: 0 for success, otherwise the Video for Windows error
// codes (32-bit HRESULT values) that callers pass on as they are.

#include <cstdint>

namespace avi {

constexpr uint32_t kAviErrOk = 0;
constexpr uint32_t kAviErrUnsupported = 0x80044065;
constexpr uint32_t kAviErrBadFormat = 0x80044066;
constexpr uint32_t kAviErrBadParam = 0x8004406A;
constexpr uint32_t kAviErrBadSize = 0x8004406B;
constexpr uint32_t kAviErrBadHandle = 0x8004406C;
constexpr uint32_t kAviErrFileWrite = 0x8004406E;
constexpr uint32_t kAviErrFileOpen = 0x8004406F;
constexpr uint32_t kAviErrError = 0x800440C7;

}  // namespace avi
