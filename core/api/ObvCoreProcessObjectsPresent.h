#pragma once
// Whether the program holds the core's process-wide objects (managers, tables, routers).
// ObvCoreProcessObjects.cpp defines it, so that whatever links Initialize, which calls it,
// also links that unit and the objects its static object builds; a binary that makes
// stand-ins of its own defines it itself and keeps the real ones out.

extern "C" bool ObvCoreProcessObjectsPresent();
