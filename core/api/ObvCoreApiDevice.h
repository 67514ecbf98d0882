#pragma once
// The device family of the core interface: what an application asks of any device. Static
// members only; each returns a code of ObvCoreReturnCodes.h and takes the id's use lock for
// the whole call.

#include <cstdint>

struct SObvCoreExtendedId;

class CObvCoreApiDevice {
 public:
  CObvCoreApiDevice() = delete;

  // The device's "Type"; with realType, a camera of a recording server (26) answers the type
  // of the camera it shows ("Remote Type"), and an id not found by local id or in the
  // remote-device cache is looked up among the managed remote devices. type 0: no device. 1;
  // 2001 for a null type.
  static int32_t GetDeviceType(const SObvCoreExtendedId& id, int32_t* type, bool realType);
  // The frames the device received per second over its statistics window. 1; 100 no device.
  static int32_t GetFramesPerSecond(const SObvCoreExtendedId& id, int32_t& framesPerSecond);
};
