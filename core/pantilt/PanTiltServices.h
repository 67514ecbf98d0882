#pragma once
// Makes the pan/tilt heads and their tables known to the rest of the core: the Zuvo head as
// the camera drivers' maker of kind 1, the per-model zoom table of the drivers' seam, and
// the core interface's pan/tilt tables. Call once at start, before cameras are built.

void RegisterCorvellPanTiltServices();
