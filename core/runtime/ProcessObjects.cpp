#include "core/runtime/ProcessObjects.h"

namespace {

constexpr int32_t kCapacity = 128;

// Zero before any start-up code runs; written only during start-up and exit, on one thread.
constinit SProcessObjectEvent g_Events[kCapacity] = {};
constinit int32_t g_Total = 0;

}  // namespace

void RecordProcessObjectEvent(const char* name, bool created) {
  if (g_Total < kCapacity) g_Events[g_Total] = SProcessObjectEvent{name, created};
  ++g_Total;
}

const SProcessObjectEvent* GetProcessObjectEvents(int32_t& kept, int32_t& total) {
  total = g_Total;
  kept = g_Total < kCapacity ? g_Total : kCapacity;
  return g_Events;
}
