/*
 * Gives threads a message queue that other threads fill by thread id. The owning thread keeps its
 * queue alive through t_Current, while Registry holds plain pointers that let posters find it, so
 * a queue must be unregistered before its last owner lets go. Posting, peeking and unregistering
 * run under the one kernel lock. GetMessage is built from PeekMessage and a wait on the calling
 * thread's queue.
 */
#include "platform/os/MessageQueue.h"

#include <deque>
#include <unordered_map>
#include <utility>

#include "platform/os/Error.h"
#include "platform/os/KernelObject.h"
#include "platform/os/Thread.h"

namespace os {
namespace {

class CMessageQueueObject : public detail::CKernelObject {
 public:
  explicit CMessageQueueObject(uint32_t threadId) : m_ThreadId(threadId) {}

  bool IsSignalled() const override { return !m_Messages.empty(); }  // a wait never takes one

  const uint32_t m_ThreadId;
  std::deque<SMessage> m_Messages;  // under the kernel lock
};

// Thread id -> queue of a running thread; under the kernel lock.
std::unordered_map<uint32_t, CMessageQueueObject*>& Registry() {
  // Not deleted, so a thread_local destructor that runs late in process exit still finds a live
  // map.
  static auto* registry = new std::unordered_map<uint32_t, CMessageQueueObject*>;
  return *registry;
}

void UnregisterLocked(CMessageQueueObject* queue) {
  auto it = Registry().find(queue->m_ThreadId);
  // Thread ids can be reused, so the entry goes only if it still points at this queue and not at a
  // newer one.
  if (it != Registry().end() && it->second == queue) Registry().erase(it);
  queue->m_Messages.clear();
}

// The calling thread's queue; a thread that ends without CThread retires it here.
struct SCurrentQueue {
  ~SCurrentQueue() {
    if (!Queue) return;
    std::lock_guard<std::mutex> guard(detail::KernelLock());
    UnregisterLocked(Queue.get());
    Queue.reset();
  }
  std::shared_ptr<CMessageQueueObject> Queue;
};

thread_local SCurrentQueue t_Current;

CMessageQueueObject* CurrentQueue() {
  if (!t_Current.Queue) {
    auto queue = std::make_shared<CMessageQueueObject>(GetCurrentThreadId());
    std::lock_guard<std::mutex> guard(detail::KernelLock());
    Registry()[queue->m_ThreadId] = queue.get();
    t_Current.Queue = std::move(queue);
  }
  return t_Current.Queue.get();
}

}  // namespace

namespace detail {

std::shared_ptr<CKernelObject> CurrentThreadQueue() {
  CurrentQueue();
  return t_Current.Queue;
}

// Registers the queue before the thread adopts it, so posts made in between are kept. The caller
// must hold the returned pointer, as the map does not own the queue.
std::shared_ptr<CKernelObject> CreateThreadQueue(uint32_t threadId) {
  auto queue = std::make_shared<CMessageQueueObject>(threadId);
  std::lock_guard<std::mutex> guard(KernelLock());
  Registry()[threadId] = queue.get();
  return queue;
}

void DropThreadQueue(const std::shared_ptr<CKernelObject>& queue) {
  std::lock_guard<std::mutex> guard(KernelLock());
  UnregisterLocked(static_cast<CMessageQueueObject*>(queue.get()));
}

void AdoptThreadQueue(std::shared_ptr<CKernelObject> queue) {
  t_Current.Queue = std::static_pointer_cast<CMessageQueueObject>(std::move(queue));
}

// Expects the kernel lock to be held already, as the mutex is not recursive. The reset leaves
// SCurrentQueue's destructor nothing to do.
void RetireThreadQueueLocked() {
  if (!t_Current.Queue) return;
  UnregisterLocked(t_Current.Queue.get());
  t_Current.Queue.reset();
}

}  // namespace detail

bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Done before the lock is taken, because CurrentQueue may lock the same non-recursive mutex.
  if (threadId == GetCurrentThreadId()) CurrentQueue();
  std::lock_guard<std::mutex> guard(detail::KernelLock());
  auto it = Registry().find(threadId);
  if (it == Registry().end()) {
    SetLastError(kErrorInvalidThreadId);
    return false;
  }
  CMessageQueueObject* queue = it->second;
  if (queue->m_Messages.size() >= kMaxQueuedMessages) {
    SetLastError(kErrorNotEnoughQuota);
    return false;
  }
  queue->m_Messages.push_back(SMessage{message, wParam, lParam});
  queue->OfferToWaiters();
  return true;
}

bool PeekMessage(SMessage* message, EPeekMessage remove) {
  CMessageQueueObject* queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(detail::KernelLock());
  if (queue->m_Messages.empty()) return false;
  *message = queue->m_Messages.front();
  if (remove == EPeekMessage::Remove) queue->m_Messages.pop_front();
  return true;
}

bool GetMessage(SMessage* message) {
  // Waiting takes no message, so the loop peeks again after each wait.
  while (!PeekMessage(message, EPeekMessage::Remove)) {
    if (MsgWaitForMultipleObjects(std::span<CWaitable* const>(), kInfinite) == kWaitFailed) {
      *message = SMessage{};
      return false;
    }
  }
  return message->Message != kWmQuit;
}

}  // namespace os
