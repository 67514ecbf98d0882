#pragma once
// Thread message queues: any thread may post to a thread by its id; only the owning thread
// reads its queue, in the order the messages were posted (first in, first out; the quit
// message included). A posted message is seen by the receiver after everything the poster
// did before posting. Messages still queued when the thread ends are dropped, so a poster
// that passes ownership of memory in a parameter must accept that it may leak then.
//
// Threads of CThread have a queue from the start; any other thread gets one on its first
// call of a function below (a post to its own id included) or of MsgWaitForMultipleObjects.

#include <cstdint>

namespace os {

constexpr uint32_t kWmQuit = 0x0012;
constexpr uint32_t kWmUser = 0x0400;
// Posts beyond this many waiting messages fail (error 1816), as a stuck receiver's queue
// must not grow without bound.
constexpr uint32_t kMaxQueuedMessages = 10000;

struct SMessage {
  uint32_t Message = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
};

enum class EPeekMessage { NoRemove, Remove };

// False when no running thread has that id (error 1444) or its queue is full (1816).
bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The first message of the calling thread's queue, if any, without waiting.
bool PeekMessage(SMessage* message, EPeekMessage remove);
// Waits for the first message and removes it; false when it is kWmQuit. Also false when the
// wait itself fails (no descriptor to wait with, for one): the message is then all zero and
// the last error says why, so a loop ends instead of spinning.
bool GetMessage(SMessage* message);

}  // namespace os
