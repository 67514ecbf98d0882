/*
 * Passes the media routines' log text to one process-wide sink, with an optional filter that only
 * the enabled check asks.
 */
#include "core/media/MediaLog.h"

#include <atomic>

namespace {
std::atomic<MediaLogSink> g_Sink{nullptr};
std::atomic<MediaLogFilter> g_Filter{nullptr};
}  // namespace

void SetMediaLog(MediaLogSink sink, MediaLogFilter filter) {
  // Filter first: a thread that already sees the new sink then sees its filter too.
  g_Filter.store(filter);
  g_Sink.store(sink);
}

bool MediaLogIsEnabled(uint32_t level, uintptr_t caller) {
  if (!g_Sink.load()) return false;
  const MediaLogFilter filter = g_Filter.load();
  return filter ? filter(level, caller) : true;
}

void MediaLog(uintptr_t caller, const char* text, uint32_t level) {
  if (const MediaLogSink sink = g_Sink.load()) sink(caller, text, level);
}
