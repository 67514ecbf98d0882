#pragma once
// A target's own checks: a broken promise stops the run as a crash the fuzzer
// keeps.

#include <cstdlib>

inline void Check(bool condition) {
  if (!condition)
    std::abort();
}
