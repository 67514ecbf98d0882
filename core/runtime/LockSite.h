#pragma once
// Where a lock is taken, filled in at the caller as a default argument. The compilers'
// builtins stand in for std::source_location, which not every standard library we build the
// fuzz targets with has.

#include <cstdint>

struct SLockSite {
  static constexpr SLockSite Here(const char* file = __builtin_FILE(), uint32_t line = __builtin_LINE(),
                                  const char* function = __builtin_FUNCTION()) {
    return {file, line, function};
  }

  const char* File = "";
  uint32_t Line = 0;
  const char* Function = "";
};
