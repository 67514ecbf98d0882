#pragma once
// The JQM-Q23 fixed camera: seven image sizes up to 800x600 whatever the capture size; detection on a 1280 x 1024 image.

#include <cstdint>

#include "plugins/models/CorvellKestuCommon.h"

class CCorvellJqmQ23 : public CCorvellKestuCommon {
 public:
  CCorvellJqmQ23();

  bool BuildCapabilityTables(int32_t standard, int32_t captureWidth, int32_t captureHeight) override;
};
