#pragma once
// Registers this room's classes with the managers' factories: the VTZ-Q30 (camera 16), the
// VTZ-Q32 station (camera 48) and the VTZ-Q32 encoder (encoder 48). The start-up calls it
// before any manager creates a device.

void RegisterEncoderClasses();
