#pragma once
// The core's process-wide objects. Every program that links Initialize gets them, however
// it is linked: Initialize names ObvCoreProcessObjects.cpp (ObvCoreProcessObjectsPresent.h),
// whose own static object builds them before the entry function runs (test binaries and
// benchmarks that make stand-ins of their own opt out in their build). A program whose own process-wide objects (the application object)
// use the core includes this header in the unit of its entry function, ahead of them: the
// object below then builds the core's objects in one fixed order before the program's
// own, whatever order the linker gives the units, and each object's destruction joins the
// exit list right after it is built, so that exit destroys them in the reverse order,
// after the application object and before the shared services (the text table, the
// routers and the application manager), which this header's includes build first.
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
