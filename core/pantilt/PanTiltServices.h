#pragma once
// Makes the pan/tilt heads and their tables known to the camera drivers: the Zuvo head as
// their maker of kind 1 and the per-model zoom table. Call once at start, before cameras are
// built. Answers the tables the core interface converts zoom positions with; the start-up
// hands them on.

class IObvCorePanTiltTables;

IObvCorePanTiltTables& RegisterCorvellPanTiltServices();
