/*
 * Writes two log messages for the ring buffer: a warning for frames dropped before a recorder read
 * them, and an error when recorder handles run out. Both fetch the log router on each call and do
 * nothing without one.
 */
#include "core/device/RingBuffer.h"

#include <cinttypes>

#include "core/runtime/LogRouter.h"

void LogRingBufferDrop(const CStdStr& name, int64_t dropped, int64_t droppedInAll) {
  CLogRouter* router = CLogRouter::GetInstance();
  if (router == nullptr) return;
  router->LogFormatted(CLogRouter::MakeKey(eLogCallerRingBuffer), eLogWarning,
                       "Store: Dropped %" PRId64 " frame(s) of %s that a recorder had not read yet (%" PRId64
                       " in all)",
                       dropped, name.c_str(), droppedInAll);
}

void LogRingBufferNoHandle() {
  CLogRouter* router = CLogRouter::GetInstance();
  if (router == nullptr) return;
  router->Log(CLogRouter::MakeKey(eLogCallerRingBuffer), "AddRecorder: No more recorder handles",
              eLogError);
}
