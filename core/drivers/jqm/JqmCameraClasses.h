#pragma once
// Registers the camera classes of this room with the camera manager's factory (category 9):
// JQM-Q16 (17), JQM-Q01 (20), VTZ-Q31 (21 and 41) and JQM-Q19 (24). The start-up calls it
// before any manager creates a device.

void RegisterJqmCameraClasses();
