#pragma once
// Where the media routines send their log lines until the log router is in place. The calls
// have the shape of the router's IsEnabled and Log under the built-in callers "Image Global"
// and "Audio Global"; the start-up code (or a test) connects them. Unconnected, nothing is
// enabled and lines are dropped.

#include <cstdint>

enum : uintptr_t { kLogCallerImageGlobal = 2, kLogCallerAudioGlobal = 3 };
enum : uint32_t { kLogLevelError = 1, kLogLevelWarning = 2, kLogLevelInfo = 4, kLogLevelDebug = 8 };

using MediaLogSink = void (*)(uintptr_t caller, const char* text, uint32_t level);
using MediaLogFilter = bool (*)(uint32_t level, uintptr_t caller);

// Connects (or, with nulls, disconnects) the log. Without a filter every level is enabled
// while a sink is set. Any thread.
void SetMediaLog(MediaLogSink sink, MediaLogFilter filter);

bool MediaLogIsEnabled(uint32_t level, uintptr_t caller);
void MediaLog(uintptr_t caller, const char* text, uint32_t level);
