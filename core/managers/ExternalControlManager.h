#pragma once
// The manager of the external control devices that take control strings (category 12,
// "External Control Manager"): the generic one (23) and the digital video recorder's
// control device (22).

#include "core/managers/DeviceManager.h"

class CExternalControlManager : public CDeviceManager {
 public:
  CExternalControlManager();
  ~CExternalControlManager() override;

  int32_t TypeFromName(const char* name) override;
  CStdStr NameFromType(int32_t type) override;
  // The device of the code; null, without a message, for a code outside the table.
  CDevice* CreateNew(int32_t type, const char* model, bool quiet, const char* name, int32_t fifth) override;
};
