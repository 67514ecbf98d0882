#pragma once
// A device type code with its model name: one row of the lists of supported device types.

#include <cstdint>

#include "core/runtime/StdStr.h"

struct SIdName {
  SIdName() = default;
  SIdName(int32_t id, const char* name) : Id(id), Name(name) {}

  int32_t Id = 0;
  CStdStr Name;
};
