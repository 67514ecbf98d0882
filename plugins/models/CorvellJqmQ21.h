#pragma once
// The JQM-Q21 fixed camera: 16:9 image sizes for a 1920 x 1080 capture size, 4:3 sizes up to 1920x1440 otherwise.

#include <cstdint>

#include "plugins/models/CorvellKestuCommon.h"

class CCorvellJqmQ21 : public CCorvellKestuCommon {
 public:
  CCorvellJqmQ21();

  bool BuildCapabilityTables(int32_t standard, int32_t captureWidth, int32_t captureHeight) override;
};
