#pragma once
// The Kestu family of fixed cameras (JQM-Q21, JQM-Q22, JQM-Q23): the common driver with the
// video output kept on IP at every system inquiry, no exposure modes by name, and the
// video output mode read from the camera for three listed models.

#include <string>

#include "plugins/common/CorvellCommon.h"

class CCorvellKestuCommon : public CCorvellCommon {
 public:
  ~CCorvellKestuCommon() override;

  // The driver's system inquiry; between the "system" and the "network" group the IP rule
  // runs when the IP-output flag is set and the model is not on the Kestu list. A failed
  // rule request ends the inquiry with its code.
  int32_t InquireSystemInfo(SLibDSystemInfo* info) override;
  int32_t SetExposureMode(const std::string& mode) override;
  // Models on the Kestu list ask the camera: "ip" 0, "pal" 1, "ntsc" 2, anything else 0 with
  // the mode untouched. Other models answer 0 without a request.
  int32_t GetVideoOutMode(int32_t* mode) override;

  // "JQM-Q66", "JQM-Q67", "JQM-Q68", compared whole and case-sensitively.
  static bool IsOnKestuList(const std::string& modelName);

 protected:
  CCorvellKestuCommon() = default;
};
