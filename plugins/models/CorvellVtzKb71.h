#pragma once
// The VTZ-KB71 four-input video encoder with pan/tilt heads: PAL or NTSC image sizes and frame rates, detection through "lod.cgi".

#include <cstdint>

#include "plugins/common/CorvellCommon.h"

class CCorvellVtzKb71 : public CCorvellCommon {
 public:
  CCorvellVtzKb71();

  bool BuildCapabilityTables(int32_t standard, int32_t captureWidth, int32_t captureHeight) override;
};
