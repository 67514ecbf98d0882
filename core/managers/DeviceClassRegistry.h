#pragma once
// The device classes the managers' factories construct. The classes live in the layers
// above the managers (drivers, I/O boxes, the remote-server client, the device-library
// bridge); each layer registers the classes it supplies, by category and type code, at
// start-up. A factory constructs a registered class and reports a code of its table whose
// class is not registered.

#include <cstdint>

class CDevice;

// Constructs a device of one class: the quiet flag and the model text (empty for none).
// The device comes back not yet created or opened, owned by the caller; null when the
// class cannot be made.
using FDeviceConstructor = CDevice* (*)(bool quiet, const char* model);

// Replaces an earlier registration of the same category and code. Any thread.
void RegisterDeviceClass(int32_t category, int32_t type, FDeviceConstructor constructor);
// Null when none is registered.
FDeviceConstructor FindDeviceClass(int32_t category, int32_t type);
