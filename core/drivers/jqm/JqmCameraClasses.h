#pragma once
// Registers the camera classes of this room with the camera manager's factory (category 9):
// JQM-Q16 (17), JQM-Q01 (20), VTZ-Q31 (21 and 41), JQM-Q19 (24), the JPEG and MPEG-4 models
// (40, 42, 45, 47, 49, 55, 56) and the multi-codec models (50-54, 58, 59, 63). The start-up calls it
// before any manager creates a device.

void RegisterJqmCameraClasses();
