#pragma once
// The device managers of the core (core/managers) as the core interface asks for them.
// CObvCoreApiSystem::Initialize registers this adapter unless another one is registered,
// and Finalize withdraws it.

#include "core/api/ObvCoreDeviceManagers.h"

// The one adapter; it lives as long as the process.
IObvCoreDeviceManagers* GetObvCoreManagerAdapter();
