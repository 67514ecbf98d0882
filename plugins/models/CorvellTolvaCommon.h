#pragma once
// The Tolva family (JQM-Q20): the common driver with the video output kept on IP at every
// system inquiry and no exposure modes by name.

#include <string>

#include "plugins/common/CorvellCommon.h"

class CCorvellTolvaCommon : public CCorvellCommon {
 public:
  ~CCorvellTolvaCommon() override;

  // The driver's system inquiry; after both groups the IP rule runs on the "system" reply
  // when the IP-output flag is set. A failed rule request returns its code although the
  // record is complete.
  int32_t InquireSystemInfo(SLibDSystemInfo* info) override;
  int32_t SetExposureMode(const std::string& mode) override;

 protected:
  CCorvellTolvaCommon() = default;
};
