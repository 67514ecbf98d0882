#pragma once
// Makes the pan/tilt heads and their tables known to the camera drivers: the makers of
// kind 1 (Zuvo), 2 (ASCII) and 3 (station), and the per-model zoom table. Call once at
// start, before cameras are built. Answers the tables the core interface converts zoom
// positions with; the start-up hands them on.

class IObvCorePanTiltTables;

IObvCorePanTiltTables& RegisterCorvellPanTiltServices();
