#pragma once
// The JQM-Q22 fixed camera: a 1280 x 720 sensor whose 4:3 sizes up to 1280x1024 come with any other capture size.

#include <cstdint>

#include "plugins/models/CorvellKestuCommon.h"

class CCorvellJqmQ22 : public CCorvellKestuCommon {
 public:
  CCorvellJqmQ22();

  bool BuildCapabilityTables(int32_t standard, int32_t captureWidth, int32_t captureHeight) override;
};
