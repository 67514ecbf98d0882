#pragma once
// The audio devices that record along with a camera. The audio manager lives in a layer
// above the devices; it registers itself here while it exists, and a camera's recording
// finds its linked audio devices only through this interface (none while none is
// registered).

#include <functional>
#include <vector>

#include "core/runtime/DeviceId.h"

class CDevice;

class IDeviceAudioLinks {
 public:
  virtual ~IDeviceAudioLinks() = default;

  // The ids of the audio devices linked to the camera, in the manager's list order.
  virtual std::vector<SObvCoreDeviceId> GetAudioGroupList(const SObvCoreDeviceId& camera) = 0;
  // Calls use with the manager's audio device of that id (local ids only), or null when
  // there is none. The device stays alive during the call (a removal waits for it), but no
  // list lock is held: the use may record.
  virtual void UseDeviceById(const SObvCoreDeviceId& id, const std::function<void(CDevice*)>& use) = 0;
};

// Null while no audio manager is registered. The manager unregisters (null) before it is
// destroyed; registration happens during start-up and shutdown, on one thread.
IDeviceAudioLinks* GetDeviceAudioLinks();
void SetDeviceAudioLinks(IDeviceAudioLinks* links);
