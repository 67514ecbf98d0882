#pragma once
// The manager of the video encoders (category 16, "Encoder Manager"): the multi-channel
// encoder (48 "VTZ-Q32") and the encoder of a device plug-in library (61 "Library
// Device"). Its encoders stay closed until their users open them (auto-open off).

#include "core/managers/DeviceManager.h"

class CEncoderManager : public CDeviceManager {
 public:
  CEncoderManager();
  // Logs "Destroyed" (Debug) before the base closes the encoders.
  ~CEncoderManager() override;

  int32_t TypeFromName(const char* name) override;
  CStdStr NameFromType(int32_t type) override;
  // The encoder of the code, the plug-in's given the model name; a code outside the table
  // logs "CreateNew: Could not create <name>, type not supported." and gives null.
  CDevice* CreateNew(int32_t type, const char* model, bool quiet, const char* name, int32_t fifth) override;
};
