#pragma once
// The names of the device type codes (core/device/Device.h) as each device manager knows
// them: the one name it gives back for a code, the further model names it accepts, and the
// tables of the types an application may create. Constant data, usable before any manager
// exists (the start-up fills the supported-type tables ahead of the managers).

#include <cstdint>

#include "core/runtime/StdStr.h"

// One entry of a supported-type table; a table ends with the entry {-1, ""}.
struct SSupportedDeviceType {
  int32_t Type;
  const char* Name;
};

// The code whose name, or a model name accepted for it, equals the text exactly (case and
// length count) in the table of the manager of the category (9 camera, 10 I/O, 12 external
// control, 13 remote PC, 14 audio, 16 encoder); 0 for any other text or category.
int32_t GetManagerTypeFromName(int32_t category, const char* name);
// The name that manager gives for a code it knows; empty for any other code or category.
CStdStr GetManagerTypeName(int32_t category, int32_t type);

// Asked of the managers in the order camera, I/O, external control, audio, remote PC,
// encoder: the first code that is not 0, or the first name that is not empty.
int32_t GetDeviceTypeFromName(const char* name);
CStdStr GetDeviceTypeName(int32_t type);

// The supported-type tables, each ending with {-1, ""}.
extern const SSupportedDeviceType SupportedCameraTypes[];
extern const SSupportedDeviceType SupportedIoBoxTypes[];
extern const SSupportedDeviceType SupportedAudioTypes[];
extern const SSupportedDeviceType SupportedRemotePcTypes[];
extern const SSupportedDeviceType SupportedEncoderTypes[];
// The table of a category (9, 10, 13, 14, 16); null for any other.
const SSupportedDeviceType* GetSupportedDeviceTypes(int32_t category);
