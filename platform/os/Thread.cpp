/*
 * Starts detached threads and keeps for each a shared object with its id, exit code and end flag.
 * CThread::Start builds that object and the message queue, passes both with the body to RunThread,
 * and keeps a reference as the handle. RunThread publishes the system id, adopts the queue and
 * runs the body, then records the end and wakes waiters under the kernel lock, which readers of
 * the exit code and end flag take too. Ids come from one counter, also used by threads that first
 * ask for theirs in GetCurrentThreadId.
 */
#include "platform/os/Thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <utility>

#include "platform/os/Error.h"
#include "platform/os/KernelObject.h"

namespace os {
namespace {

class CThreadObject : public detail::CKernelObject {
 public:
  explicit CThreadObject(uint32_t id) : m_Id(id) {}

  // Call with the kernel lock held. The flag is never cleared, so an ended thread stays signalled
  // for later waits.
  bool IsSignalled() const override { return m_Ended; }

  const uint32_t m_Id;
  bool m_Ended = false;  // under the kernel lock, as is the exit code
  uint32_t m_ExitCode = kStillActive;
  // The system's id of the thread, 0 until it runs; valid while m_Ended is false.
  std::atomic<pid_t> m_SystemId{0};
};

// 0 means that no id has been given yet; NewThreadId never returns it.
thread_local uint32_t t_ThreadId = 0;

struct SStart {
  std::shared_ptr<CThreadObject> Thread;
  std::shared_ptr<detail::CKernelObject> Queue;
  std::function<uint32_t()> Body;
};

void* RunThread(void* parameter) {
  std::unique_ptr<SStart> start(static_cast<SStart*>(parameter));
  t_ThreadId = start->Thread->m_Id;
  start->Thread->m_SystemId.store(gettid());
  // Wakes a SetPriority call that is waiting for the system id.
  start->Thread->m_SystemId.notify_all();
  detail::AdoptThreadQueue(std::move(start->Queue));
  const uint32_t code = start->Body();
  start->Body = nullptr;  // captured state goes before a joiner may rely on the end
  // Outlives the guard declared below, so the kernel lock is released before this reference,
  // perhaps the last, is dropped.
  std::shared_ptr<CThreadObject> thread = std::move(start->Thread);
  start.reset();
  std::lock_guard<std::mutex> guard(detail::KernelLock());
  detail::RetireThreadQueueLocked();
  thread->m_ExitCode = code;
  thread->m_Ended = true;
  thread->OfferToWaiters();
  return nullptr;
}

// The unchecked cast relies on Start storing a CThreadObject in the handle.
CThreadObject* ThreadObject(const std::shared_ptr<detail::CKernelObject>& object) {
  return static_cast<CThreadObject*>(object.get());
}

}  // namespace

namespace detail {

uint32_t NewThreadId() {
  static std::atomic<uint32_t> next{1};
  uint32_t id = next.fetch_add(1, std::memory_order_relaxed);
  if (id == 0) id = next.fetch_add(1, std::memory_order_relaxed);  // after 2^32 threads
  return id;
}

}  // namespace detail

bool CThread::Start(std::function<uint32_t()> body) {
  m_Object.reset();
  const uint32_t id = detail::NewThreadId();
  auto start = std::make_unique<SStart>();
  start->Thread = std::make_shared<CThreadObject>(id);
  start->Queue = detail::CreateThreadQueue(id);
  start->Body = std::move(body);
  // Once pthread_create succeeds, the new thread may already have emptied and freed *start, so the
  // handle is set from this copy.
  std::shared_ptr<CThreadObject> thread = start->Thread;
  std::shared_ptr<detail::CKernelObject> queue = start->Queue;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t handle;
  const int result = pthread_create(&handle, &attributes, RunThread, start.get());
  pthread_attr_destroy(&attributes);
  // No thread took over *start, so the unique_ptr still frees it, body included.
  if (result != 0) {
    detail::DropThreadQueue(queue);
    SetLastError(result == EAGAIN ? kErrorNotEnoughMemory : ErrorFromErrno(result));
    return false;
  }
  start.release();  // owned by the new thread now
  m_Object = std::move(thread);
  return true;
}

uint32_t CThread::GetId() const { return m_Object ? ThreadObject(m_Object)->m_Id : 0; }

bool CThread::GetExitCode(uint32_t* code) const {
  if (!m_Object) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  std::lock_guard<std::mutex> guard(detail::KernelLock());
  *code = ThreadObject(m_Object)->m_ExitCode;
  return true;
}

bool CThread::IsActive() const {
  if (!m_Object) return false;
  std::lock_guard<std::mutex> guard(detail::KernelLock());
  return !ThreadObject(m_Object)->m_Ended;
}

bool CThread::Join(uint32_t timeoutMs) {
  if (!m_Object) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return WaitForSingleObject(*this, timeoutMs) == 0;
}

bool CThread::SetPriority(int priority) {
  if (!m_Object) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  int offset;
  switch (priority) {
    case kThreadPriorityIdle: offset = 19; break;
    case kThreadPriorityLowest: offset = 10; break;
    case kThreadPriorityBelowNormal: offset = 5; break;
    case kThreadPriorityNormal: offset = 0; break;
    case kThreadPriorityAboveNormal: offset = -5; break;
    case kThreadPriorityHighest: offset = -10; break;
    case kThreadPriorityTimeCritical: offset = -20; break;
    default:
      SetLastError(kErrorInvalidParameter);
      return false;
  }
  CThreadObject* thread = ThreadObject(m_Object);
  // Returns at once if the id is already stored. The kernel lock is not held while blocking here.
  thread->m_SystemId.wait(0);
  // -1 is also a valid nice value, so only errno, cleared first, tells a failure apart.
  errno = 0;
  const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  if (base == -1 && errno != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  // A base of 5 with offset -10 gives -5; a base of 5 with offset 19 gives 24, cut to 19.
  const int nice = std::clamp(base + offset, -20, 19);
  // Under the kernel lock the thread cannot end, so its system id is not yet anybody else's.
  std::lock_guard<std::mutex> guard(detail::KernelLock());
  if (thread->m_Ended) return true;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(thread->m_SystemId.load()), nice) != 0) {
    SetLastError(errno == EACCES || errno == EPERM ? kErrorAccessDenied : ErrorFromErrno(errno));
    return false;
  }
  return true;
}

uint32_t GetCurrentThreadId() {
  if (t_ThreadId == 0) t_ThreadId = detail::NewThreadId();
  return t_ThreadId;
}

}  // namespace os
