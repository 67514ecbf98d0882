#pragma once
// The core's process-wide objects. The program that holds the core includes this header in
// the unit of its entry function, ahead of its own process-wide objects (the application
// object). The object below then builds the core's objects in one fixed order before the
// entry function runs, whatever order the linker gives the units, and each object's
// destruction joins the exit list right after it is built, so that exit destroys them in
// the reverse order, after the application object and before the shared services (the
// text table, the routers and the application manager), which this header's includes
// build first.
//
// Devices that still run when the entry function returns are stopped and their threads
// joined first of all the core's exit actions, while every object they may use still
// exists; their managers and tables delete them later, each in its own turn.

#include "core/runtime/ApplicationManager.h"

class ObvCoreProcessObjectsInit {
 public:
  ObvCoreProcessObjectsInit();
  ObvCoreProcessObjectsInit(const ObvCoreProcessObjectsInit&) = delete;
  ObvCoreProcessObjectsInit& operator=(const ObvCoreProcessObjectsInit&) = delete;
};

static ObvCoreProcessObjectsInit s_ObvCoreProcessObjectsInit;
