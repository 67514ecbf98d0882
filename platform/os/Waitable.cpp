#include "platform/os/Waitable.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/os/Error.h"
#include "platform/os/KernelObject.h"

namespace os {
namespace detail {

std::mutex& KernelLock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: waits may run during exit
  return *lock;
}

void CKernelObject::OfferToWaiters() {
  size_t i = 0;
  while (i < m_Waiters.size() && IsSignalled()) {
    SWaiter& waiter = *m_Waiters[i];
    if (TrySatisfy(waiter)) {
      Unregister(waiter);  // removes it from m_Waiters: i now names the next one
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t written = write(waiter.WakeFd, &one, sizeof one);
    } else {
      ++i;
    }
  }
}

bool TrySatisfy(SWaiter& waiter) {
  if (waiter.WaitAll) {
    for (CKernelObject* object : waiter.Objects) {
      if (!object->IsSignalled()) return false;
    }
    for (CKernelObject* object : waiter.Objects) object->Acquire();
    waiter.Result = 0;
    waiter.Granted = true;
    return true;
  }
  for (size_t i = 0; i < waiter.Objects.size(); ++i) {
    if (waiter.Objects[i]->IsSignalled()) {
      waiter.Objects[i]->Acquire();
      waiter.Result = static_cast<uint32_t>(i);
      waiter.Granted = true;
      return true;
    }
  }
  return false;
}

void Unregister(SWaiter& waiter) {
  for (CKernelObject* object : waiter.Objects) {
    auto& list = object->m_Waiters;
    list.erase(std::remove(list.begin(), list.end(), &waiter), list.end());
  }
}

size_t CountWaitersForTesting(const CWaitable& waitable) {
  CKernelObject* object = SWaitAccess::Get(waitable);
  if (object == nullptr) return 0;
  std::lock_guard<std::mutex> guard(KernelLock());
  return object->m_Waiters.size();
}

}  // namespace detail

namespace {

using detail::CKernelObject;
using Clock = std::chrono::steady_clock;

// The calling thread's wake-up descriptor: written by whoever satisfies its wait. The
// number lives in a plain thread_local, which stays valid while the thread's other objects
// are destroyed; a wait after the owner below closed it (a destructor that joins a thread
// during exit) gets a descriptor of its own, never the old number that another open may hold.
thread_local int t_WakeFd = -1;
thread_local bool t_WakeClosed = false;

struct SWakeOwner {
  ~SWakeOwner() {
    if (t_WakeFd >= 0) close(t_WakeFd);
    t_WakeFd = -1;
    t_WakeClosed = true;
  }
  void Keep() {}
};

thread_local SWakeOwner t_WakeOwner;

class CWakeDescriptor {
 public:
  CWakeDescriptor() {
    if (t_WakeClosed) {
      m_Fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      m_Own = true;
      return;
    }
    if (t_WakeFd < 0) {
      t_WakeOwner.Keep();  // registers the owner's destructor for this thread
      t_WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    m_Fd = t_WakeFd;
  }
  // The signal that satisfied the wait is written under the kernel lock, before the wait
  // could see it: closing a descriptor of its own at the wait's end loses nothing.
  ~CWakeDescriptor() {
    if (m_Own && m_Fd >= 0) close(m_Fd);
  }
  CWakeDescriptor(const CWakeDescriptor&) = delete;
  CWakeDescriptor& operator=(const CWakeDescriptor&) = delete;

  int Get() const { return m_Fd; }
  void Drain() {
    uint64_t value;
    [[maybe_unused]] ssize_t got = read(m_Fd, &value, sizeof value);
  }

 private:
  int m_Fd = -1;
  bool m_Own = false;
};

uint32_t FailWait(uint32_t code) {
  SetLastError(code);
  return kWaitFailed;
}

uint32_t Wait(std::span<CWaitable* const> objects, EWaitMode mode, uint32_t timeoutMs, bool withQueue) {
  const bool waitAll = mode == EWaitMode::All;
  if (objects.empty() && !withQueue) return FailWait(kErrorInvalidParameter);

  // Held for the whole wait, so that an object destroyed meanwhile stays valid here.
  std::vector<std::shared_ptr<CKernelObject>> held;
  held.reserve(objects.size() + 1);
  for (CWaitable* waitable : objects) {
    if (waitable == nullptr || !waitable->IsValid()) return FailWait(kErrorInvalidHandle);
    held.push_back(detail::SWaitAccess::Share(*waitable));
  }
  if (withQueue) held.push_back(detail::CurrentThreadQueue());

  detail::SWaiter waiter;
  waiter.WaitAll = waitAll;
  std::vector<pollfd> polls(1);
  std::vector<uint32_t> pollIndex(1);  // wait index of each descriptor in polls
  for (size_t i = 0; i < held.size(); ++i) {
    short events = 0;
    const int fd = held[i]->GetDescriptor(&events);
    if (fd >= 0) {
      if (waitAll) return FailWait(kErrorInvalidParameter);
      polls.push_back(pollfd{fd, events, 0});
      pollIndex.push_back(static_cast<uint32_t>(i));
    }
    waiter.Objects.push_back(held[i].get());
  }
  if (waitAll) {
    std::vector<CKernelObject*> sorted = waiter.Objects;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return FailWait(kErrorInvalidParameter);
  }

  CWakeDescriptor wake;
  waiter.WakeFd = wake.Get();
  if (waiter.WakeFd < 0) return FailWait(ErrorFromErrno(errno));
  wake.Drain();  // a token left by an earlier wait that was satisfied as it timed out
  polls[0] = pollfd{waiter.WakeFd, POLLIN, 0};

  const bool infinite = timeoutMs == kInfinite;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
  // Descriptors ready from the start compete with the objects by index.
  uint32_t firstReady = kWaitFailed;
  if (polls.size() > 1 && poll(polls.data() + 1, polls.size() - 1, 0) > 0) {
    for (size_t p = 1; p < polls.size() && firstReady == kWaitFailed; ++p) {
      if (polls[p].revents != 0) firstReady = pollIndex[p];
    }
  }
  {
    std::lock_guard<std::mutex> guard(detail::KernelLock());
    if (firstReady != kWaitFailed) {
      for (uint32_t i = 0; i < firstReady; ++i) {
        if (waiter.Objects[i]->IsSignalled()) {
          waiter.Objects[i]->Acquire();
          return i;
        }
      }
      return firstReady;
    }
    if (detail::TrySatisfy(waiter)) return waiter.Result;
    for (CKernelObject* object : waiter.Objects) {
      if (std::find(object->m_Waiters.begin(), object->m_Waiters.end(), &waiter) == object->m_Waiters.end()) {
        object->m_Waiters.push_back(&waiter);
      }
    }
  }

  for (;;) {
    int pollTimeout = -1;
    if (!infinite) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollTimeout = left > 0 ? static_cast<int>(std::min<int64_t>(left, 0x7FFFFFFF)) : 0;
    }
    for (pollfd& entry : polls) entry.revents = 0;
    const int ready = poll(polls.data(), polls.size(), pollTimeout);
    const int pollErrno = errno;

    std::lock_guard<std::mutex> guard(detail::KernelLock());
    if (waiter.Granted) return waiter.Result;  // already unregistered by the signal
    if (ready < 0 && pollErrno != EINTR) {
      detail::Unregister(waiter);
      return FailWait(ErrorFromErrno(pollErrno));
    }
    for (size_t p = 1; p < polls.size() && ready > 0; ++p) {
      if (polls[p].revents != 0) {  // readiness, or an error or hang-up that the next call reports
        detail::Unregister(waiter);
        return pollIndex[p];
      }
    }
    if (!infinite && Clock::now() >= deadline) {
      detail::Unregister(waiter);
      return kWaitTimeout;
    }
    if (polls[0].revents != 0) wake.Drain();
  }
}

}  // namespace

CWaitable::CWaitable(std::shared_ptr<detail::CKernelObject> object) : m_Object(std::move(object)) {}
CWaitable::~CWaitable() = default;
CWaitable::CWaitable(CWaitable&& other) noexcept = default;
CWaitable& CWaitable::operator=(CWaitable&& other) noexcept = default;

uint32_t WaitForMultipleObjects(std::span<CWaitable* const> objects, EWaitMode mode, uint32_t timeoutMs) {
  return Wait(objects, mode, timeoutMs, false);
}

uint32_t WaitForMultipleObjects(std::initializer_list<CWaitable*> objects, EWaitMode mode, uint32_t timeoutMs) {
  return Wait(std::span<CWaitable* const>(objects.begin(), objects.size()), mode, timeoutMs, false);
}

uint32_t WaitForSingleObject(CWaitable& object, uint32_t timeoutMs) {
  CWaitable* const list[1] = {&object};
  return Wait(list, EWaitMode::Any, timeoutMs, false);
}

uint32_t MsgWaitForMultipleObjects(std::span<CWaitable* const> objects, uint32_t timeoutMs) {
  return Wait(objects, EWaitMode::Any, timeoutMs, true);
}

uint32_t MsgWaitForMultipleObjects(std::initializer_list<CWaitable*> objects, uint32_t timeoutMs) {
  return Wait(std::span<CWaitable* const>(objects.begin(), objects.size()), EWaitMode::Any, timeoutMs, true);
}

}  // namespace os
