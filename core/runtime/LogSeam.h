#pragma once
// Where the runtime's own units send their log lines until the log router is in place:
// RuntimeLog takes the arguments of the router's Log (key, text, level bit, component name)
// and hands them to the sink set here, or drops them when none is set. Meant to be replaced
// by a call of the log router; tests set a sink to see the lines.

#include <cstdint>

using RuntimeLogSink = void (*)(const void* key, const char* text, uint32_t level,
                                const char* component);

// Replaces the sink (null: drop lines); returns the previous one. Any thread.
RuntimeLogSink SetRuntimeLogSink(RuntimeLogSink sink);

void RuntimeLog(const void* key, const char* text, uint32_t level, const char* component);
