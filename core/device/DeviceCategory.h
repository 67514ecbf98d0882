#pragma once
// Device categories (the value of every device's "Category") and the keys under which a
// category travels as text.

#include <cstdint>

#include "core/runtime/StdStr.h"

enum EDeviceCategory : int32_t {
  eDeviceCategoryDevice = 1,
  eDeviceCategoryCamera = 9,
  eDeviceCategoryIoBox = 10,
  eDeviceCategoryExternalControl = 12,
  eDeviceCategoryRemotePc = 13,
  eDeviceCategoryAudio = 14,
  eDeviceCategoryEncoder = 16,
};

// "device", "camera", "audio", "iobox", "externalcontrol", "remotepc", "encoder": the
// category of the key compared exactly (case matters); 0 for any other text or null.
int32_t GetDeviceCategoryFromKey(const char* key);
// The key of the category; empty for a number without one.
CStdStr GetDeviceCategoryKey(int32_t category);
