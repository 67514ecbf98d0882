#pragma once
// The JQM-Q20 fixed camera: 16:9 image sizes for a 1920 x 1080 capture size, 4:3 sizes otherwise, 2048x1536 for JPEG only; it takes Eflip in its codec command.

#include <cstdint>

#include "plugins/models/CorvellTolvaCommon.h"

class CCorvellJqmQ20 : public CCorvellTolvaCommon {
 public:
  CCorvellJqmQ20();

  bool BuildCapabilityTables(int32_t standard, int32_t captureWidth, int32_t captureHeight) override;
};
