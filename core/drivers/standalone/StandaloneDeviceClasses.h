#pragma once
// Registers this room's devices with the managers' factories: the JQM-Q18 (camera 15), the
// auto-connect camera (camera 62) and the recorder control device (external control 22).
// The start-up calls it before any manager creates a device.

void RegisterStandaloneDeviceClasses();
