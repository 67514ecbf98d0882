// Linked into every binary that makes the stand-ins of the core's process objects it needs:
// defining the link's name here keeps the real objects out of it. Its tests may make
// Initialize find nothing, as in a program linked without them.

#include <atomic>

#include "core/api/ObvCoreProcessObjectsPresent.h"
#include "core/api/tests/standin/ProcessObjectsStandIn.h"

namespace {

std::atomic<bool> g_Present{true};

}  // namespace

void SetProcessObjectsStandInPresent(bool present) { g_Present.store(present); }

extern "C" bool ObvCoreProcessObjectsPresent() { return g_Present.load(); }
