/*
 * Holds the sink in one atomic pointer, loaded once per line so the null test and the call see the
 * same function.
 */
#include "core/runtime/LogSeam.h"

#include <atomic>

namespace {
std::atomic<RuntimeLogSink> g_Sink{nullptr};
}

RuntimeLogSink SetRuntimeLogSink(RuntimeLogSink sink) { return g_Sink.exchange(sink); }

void RuntimeLog(const void* key, const char* text, uint32_t level, const char* component) {
  if (RuntimeLogSink sink = g_Sink.load()) sink(key, text, level, component);
}
