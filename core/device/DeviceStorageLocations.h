#pragma once
// The part of the storage-location manager that the device base calls. The manager lives
// in a layer above the devices; it registers itself here while it exists, and the devices
// call it only through this interface (nothing when none is registered).

#include "core/runtime/DeviceId.h"

class IDeviceStorageLocations {
 public:
  virtual ~IDeviceStorageLocations() = default;

  // Removes, from the entry of the device (equal id and category), the item with the given
  // id; an empty item id removes every item and so the entry. A device without an entry is
  // left alone.
  virtual void RemoveStorageLocationItem(const STypedExtendedId& device, const SObvCoreDeviceId& item) = 0;
};

// Null while no manager is registered. The manager unregisters (null) before it is
// destroyed; registration happens during start-up and shutdown, on one thread.
IDeviceStorageLocations* GetDeviceStorageLocations();
void SetDeviceStorageLocations(IDeviceStorageLocations* locations);
