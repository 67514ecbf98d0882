// Starting and ending a device's threads, and the thread list.
//
// Threads are never killed. A thread that a forced end cannot stop leaves the list (the
// device then reads as stopped) but is kept aside, told to stop and joined by the
// destructor, because it still uses the device.

#include <algorithm>
#include <new>
#include <vector>

#include "core/device/Device.h"
#include "core/device/ports/Port.h"
#include "core/runtime/ErrorText.h"
#include "core/runtime/LogRouter.h"
#include "platform/os/Event.h"
#include "platform/os/Thread.h"
#include "platform/os/Waitable.h"

namespace {

// Threads have no numeric handle here; the low bits of the handle object's address stand
// in for one in the messages.
uint32_t HandleNumber(const std::shared_ptr<os::CThread>& handle) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle.get()));
}

// How long the destructor waits for a thread before it says so (and waits on), and the
// longest a new main thread waits for threads left aside earlier.
constexpr uint32_t kDestructionJoinWait = 5000;

uint32_t WaitForThreads(const std::vector<std::shared_ptr<os::CThread>>& handles, uint32_t timeoutMs) {
  std::vector<os::CWaitable*> waitables;
  for (const auto& handle : handles) waitables.push_back(handle.get());
  return os::WaitForMultipleObjects(waitables, os::EWaitMode::All, timeoutMs);
}

}  // namespace

void CDevice::BeginMainThread() {
  CSimpleLockGuard lifecycle(m_LifecycleLock);
  Log("BeginMainThread: Starting main thread", eLogDebug);
  {
    // A main thread that still runs gets an empty command as a wake-up. An idle thread
    // decides to end under this lock, after looking at the queue, so it takes the command.
    CSimpleLockGuard threads(m_ThreadListLock);
    if (IsRunning()) {
      EnqueueCommand(CCommandBlock(), false);
      SignalCommandAvailable();
      return;
    }
  }
  // Threads of an earlier run (asked to stop or finish, or ended by the idle time-out) end
  // first, so that two threads never drive one port.
  FinishEarlierThreads();
  // Each run has events of its own: a thread left from before keeps its stop event
  // signalled, whatever the new thread's events do.
  auto stopEvent = std::make_shared<os::CEvent>(os::EResetPolicy::Manual);
  auto commandAvailable = std::make_shared<os::CEvent>(os::EResetPolicy::Manual);
  if (!stopEvent->IsValid() || !commandAvailable->IsValid()) {
    Log("BeginMainThread: ThreadStop or CommandAvailable Event is Null", eLogError);
    return;
  }
  // The new generation begins before the flags are cleared, so that no thread left from
  // before takes them as its own, and never while such a thread leaves the port.
  RetireThreads();
  {
    CSimpleLockGuard guard(m_EventLock);
    m_ThreadStopEvent = stopEvent;
    m_hCommandAvailableEvent = commandAvailable;
  }

  // The thread-list lock is held until the thread is listed, so that the body finds itself
  // among the device's threads from its first step.
  CSimpleLockGuard threads(m_ThreadListLock);
  m_StopRequested.store(false, std::memory_order_release);
  m_FinishRequested.store(false, std::memory_order_release);
  m_MainThreadStarted.store(true, std::memory_order_release);
  const SThreadContext context = MakeThreadContext();
  std::function<uint32_t()> body;
  SServerThreadParameter* serverParameter = nullptr;
  switch (m_DeviceMode) {
    case eDeviceModeClient:
      body = [context] { return ClientThread(context); };
      break;
    case eDeviceModeServer:
      serverParameter = new (std::nothrow) SServerThreadParameter{this, nullptr, context};
      body = [serverParameter] { return ServerThread(serverParameter); };
      break;
    case eDeviceModeListener:
      body = [context] { return ListenerThread(context); };
      break;
    case eDeviceModeCommandOnlyClient:
      body = [context] { return CommandOnlyClientThread(context); };
      break;
    default:
      Log("BeginMainThread: Unknown device mode", eLogError);
      return;
  }
  auto thread = std::make_shared<os::CThread>();
  if (!thread->Start(std::move(body))) {
    // The server record is the thread's to free; without a thread it is ours.
    delete serverParameter;
    m_MainThreadStarted.store(false, std::memory_order_release);
    Log(GetSystemErrorText("BeginMainThread: Error starting thread (", ")").c_str(), eLogError);
    return;
  }
  if (m_ThreadPriority != 0 && !thread->SetPriority(m_ThreadPriority))
    Log(GetSystemErrorText("BeginMainThread: Error setting thread priority (", ")").c_str(), eLogWarning);
  AddThread(thread, thread->GetId());
}

void CDevice::FinishEarlierThreads() {
  std::vector<std::shared_ptr<os::CThread>> listed;
  std::vector<std::shared_ptr<os::CThread>> aside;
  {
    CSimpleLockGuard guard(m_ThreadListLock);
    CleanupFinishedThreads(false);
    for (const SDeviceThread& thread : m_Threads) listed.push_back(thread.Handle);
    for (const SDeviceThread& thread : m_AbandonedThreads) aside.push_back(thread.Handle);
    if (listed.empty() && aside.empty()) return;
    // They are being replaced: a thread only asked to finish would otherwise end after its
    // transaction, or never while a forced command is set.
    m_StopRequested.store(true, std::memory_order_release);
  }
  if (const std::shared_ptr<os::CEvent> event = GetThreadStopEvent()) event->Set();
  if (!listed.empty()) WaitForThreads(listed, ToWaitTime(m_EndThreadsWait));
  // Those left aside before were given up on once already.
  if (!aside.empty()) WaitForThreads(aside, std::min(ToWaitTime(m_EndThreadsWait), kDestructionJoinWait));
  CSimpleLockGuard guard(m_ThreadListLock);
  CleanupFinishedThreads(false);
  if (!m_Threads.empty() || !m_AbandonedThreads.empty()) {
    Log("BeginMainThread: Threads of the previous run did not end, starting anew beside them", eLogError);
    for (SDeviceThread& thread : m_Threads) m_AbandonedThreads.push_back(std::move(thread));
    m_Threads.clear();
  }
}

void CDevice::AddThread(const std::shared_ptr<os::CThread>& handle, uint32_t id) {
  CSimpleLockGuard guard(m_ThreadListLock);
  for (const SDeviceThread& thread : m_Threads) {
    if (thread.Handle == handle && thread.Id == id) return;
  }
  m_Threads.push_back(SDeviceThread{handle, id});
}

void CDevice::CleanupFinishedThreads(bool force) {
  CSimpleLockGuard guard(m_ThreadListLock);
  std::erase_if(m_AbandonedThreads, [](const SDeviceThread& thread) { return !thread.Handle->IsActive(); });
  bool removed = true;
  while (removed) {
    removed = false;
    for (auto it = m_Threads.begin(); it != m_Threads.end(); ++it) {
      const uint32_t handle = HandleNumber(it->Handle);
      uint32_t code = 0;
      if (it->Handle == nullptr || !it->Handle->GetExitCode(&code)) {
        CStdStr text;
        text.Format("CleanupFinishedThreads: Error obtaining exit code for thread with handle %Xh and ID %Xh", handle,
                    it->Id);
        Log(GetSystemErrorText((text + " (").c_str(), ")").c_str(), eLogError);
        continue;
      }
      if (code == os::kStillActive) {
        if (!force) continue;
        CStdStr text;
        text.Format("CleanupFinishedThreads: Closing active thread with handle %Xh and ID %Xh", handle, it->Id);
        Log(text.c_str(), eLogError);
        // It still uses the device: tell it to stop and keep it for the destructor.
        m_StopRequested.store(true, std::memory_order_release);
        if (const std::shared_ptr<os::CEvent> event = GetThreadStopEvent()) event->Set();
        m_AbandonedThreads.push_back(*it);
      }
      // Dropping the entry closes the list's handle. The thread object itself is shared
      // with whoever still waits on it (EndThreads), so it is never changed here.
      m_Threads.erase(it);
      removed = true;
      break;
    }
  }
}

bool CDevice::HasThreads() {
  CSimpleLockGuard guard(m_ThreadListLock);
  CleanupFinishedThreads(false);
  return !m_Threads.empty() || !m_AbandonedThreads.empty();
}

void CDevice::EndThreads(bool graceful) {
  CSimpleLockGuard lifecycle(m_LifecycleLock);
  auto closeEvents = [this] {
    m_StopRequested.store(true, std::memory_order_release);
    m_FinishRequested.store(true, std::memory_order_release);
    CSimpleLockGuard guard(m_EventLock);
    m_ThreadStopEvent.reset();
    m_hCommandAvailableEvent.reset();
  };
  {
    CSimpleLockGuard guard(m_ThreadListLock);
    m_MainThreadStarted.store(false, std::memory_order_release);
    CleanupFinishedThreads(false);
    if (m_Threads.empty()) {
      closeEvents();
      // Threads given up on before may still be inside a hook.
      WaitForHookCalls("EndThreads");
      return;
    }
  }
  if (graceful) {
    m_FinishRequested.store(true, std::memory_order_release);
    SignalCommandAvailable();
  } else {
    m_StopRequested.store(true, std::memory_order_release);
    if (const std::shared_ptr<os::CEvent> event = GetThreadStopEvent()) event->Set();
  }

  std::vector<std::shared_ptr<os::CThread>> handles;
  {
    CSimpleLockGuard guard(m_ThreadListLock);
    for (const SDeviceThread& thread : m_Threads) handles.push_back(thread.Handle);
    CStdStr text;
    text.Format("EndThreads: Stopping %d thread%s", static_cast<int32_t>(handles.size()),
                handles.size() == 1 ? "" : "s");
    Log(text.c_str(), eLogDebug);
  }
  const uint32_t result = WaitForThreads(handles, ToWaitTime(m_EndThreadsWait));
  if (result == os::kWaitTimeout) {
    Log("EndThreads: Timeout during Wait", eLogError);
  } else if (result == os::kWaitFailed) {
    Log(GetSystemErrorText("EndThreads: Wait failed (", ")").c_str(), eLogError);
  } else if (result != 0) {
    Log(GetSystemErrorText("EndThreads: Unexpected WaitForMultipleObjects() return (", ")").c_str(), eLogError);
  }

  bool leftOver;
  {
    CSimpleLockGuard guard(m_ThreadListLock);
    CleanupFinishedThreads(!graceful);
    leftOver = !m_Threads.empty();
    if (leftOver && !graceful) {
      Log("EndThreads: Thread list not empty after attempt to close threads", eLogError);
      m_StopRequested.store(true, std::memory_order_release);
      for (SDeviceThread& thread : m_Threads) m_AbandonedThreads.push_back(std::move(thread));
      m_Threads.clear();
    }
  }
  // The forced attempt waits again; the thread-list lock must be free for the threads then.
  if (leftOver && graceful) {
    Log("EndThreads: Thread list not empty after graceful attempt to close threads", eLogError);
    EndThreads(false);
    return;
  }
  // Every thread of this run has ended or is given up on: those reach no hook from now on,
  // though one may still be inside a hook.
  if (!graceful) RetireThreads();
  closeEvents();
  WaitForHookCalls("EndThreads");
}

void CDevice::RetireThreads() {
  CSimpleLockGuard exit(m_ThreadExitLock);
  CSimpleLockGuard hooks(m_HookLock);
  m_ThreadGeneration.fetch_add(1, std::memory_order_acq_rel);
}

bool CDevice::EnterHook(uint32_t generation) {
  CSimpleLockGuard guard(m_HookLock);
  if (m_ThreadGeneration.load(std::memory_order_acquire) != generation) return false;
  ++m_HookCalls;
  return true;
}

void CDevice::LeaveHook() {
  CSimpleLockGuard guard(m_HookLock);
  if (--m_HookCalls == 0) m_HookCallsEnded->Set();
}

void CDevice::WaitForHookCalls(const char* caller) {
  // A hook of this device that ends its threads is one of the calls itself.
  if (t_BodyDevice == this) return;
  bool say = true;
  for (;;) {
    int32_t calls = 0;
    {
      CSimpleLockGuard guard(m_HookLock);
      calls = m_HookCalls;
      if (calls == 0) return;
      m_HookCallsEnded->Reset();
    }
    if (say) {
      CStdStr text;
      text.Format("%s: Waiting for %d hook call%s of threads given up on to return", caller, calls,
                  calls == 1 ? "" : "s");
      Log(text.c_str(), eLogError);
    }
    say = os::WaitForSingleObject(*m_HookCallsEnded, kDestructionJoinWait) != 0;
  }
}

void CDevice::JoinRemainingThreads() {
  m_Destroying.store(true, std::memory_order_release);
  {
    // The listener looks at the stop under this lock before it starts a server thread, so
    // none starts once the threads are counted below.
    CSimpleLockGuard guard(m_ThreadListLock);
    m_MainThreadStarted.store(false, std::memory_order_release);
    m_StopRequested.store(true, std::memory_order_release);
    m_FinishRequested.store(true, std::memory_order_release);
  }
  RetireThreads();
  JoinThreadsLeft("~CDevice");
  CSimpleLockGuard guard(m_ThreadListLock);
  m_Threads.clear();
  m_AbandonedThreads.clear();
}

void CDevice::JoinThreadsLeft(const char* caller) {
  const uint32_t self = os::GetCurrentThreadId();
  bool told = false;
  const uint32_t wait = m_EndThreadsWait > 0 ? static_cast<uint32_t>(m_EndThreadsWait) : kDestructionJoinWait;
  for (;;) {
    std::vector<SDeviceThread> remaining;
    {
      CSimpleLockGuard guard(m_ThreadListLock);
      for (const std::vector<SDeviceThread>* list : {&m_Threads, &m_AbandonedThreads}) {
        for (const SDeviceThread& thread : *list) {
          if (thread.Handle != nullptr && thread.Id != self && thread.Handle->IsActive()) remaining.push_back(thread);
        }
      }
    }
    if (remaining.empty()) break;
    CStdStr text;
    if (!told) {
      told = true;
      if (const std::shared_ptr<os::CEvent> event = GetThreadStopEvent()) event->Set();
      SignalCommandAvailable();
      text.Format("%s: Stopping %d thread%s still running", caller, static_cast<int32_t>(remaining.size()),
                  remaining.size() == 1 ? "" : "s");
      Log(text.c_str(), eLogError);
    }
    for (SDeviceThread& thread : remaining) {
      while (!thread.Handle->Join(wait)) {
        text.Format("%s: Thread with ID %Xh has not ended, waiting for it", caller, thread.Id);
        Log(text.c_str(), eLogError);
      }
    }
  }
}

bool CDevice::IsRunning() {
  CSimpleLockGuard guard(m_ThreadListLock);
  if (!m_MainThreadStarted.load(std::memory_order_acquire) || IsStopRequested() || IsFinishRequested()) return false;
  CleanupFinishedThreads(false);
  return !m_Threads.empty();
}

bool CDevice::IsDeviceThread() {
  const uint32_t id = os::GetCurrentThreadId();
  CSimpleLockGuard guard(m_ThreadListLock);
  for (const std::vector<SDeviceThread>* list : {&m_Threads, &m_AbandonedThreads}) {
    for (const SDeviceThread& thread : *list) {
      if (thread.Id == id) return true;
    }
  }
  return false;
}

uint32_t CDevice::ToWaitTime(int64_t milliseconds) {
  if (milliseconds < 0) return os::kInfinite;
  return milliseconds >= os::kInfinite ? os::kInfinite - 1 : static_cast<uint32_t>(milliseconds);
}

thread_local const CDevice* CDevice::t_BodyDevice = nullptr;

void CDevice::SignalCommandAvailable() {
  if (t_BodyDevice == this) {
    m_OwnThreadSignals.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  m_CommandAvailableSignals.fetch_add(1, std::memory_order_acq_rel);
  if (const std::shared_ptr<os::CEvent> event = GetCommandAvailableEvent()) event->Set();
}

CDevice::SThreadContext CDevice::MakeThreadContext() {
  SThreadContext context;
  context.Device = this;
  context.Generation = m_ThreadGeneration.load(std::memory_order_acquire);
  context.StopEvent = GetThreadStopEvent();
  context.CommandAvailableEvent = GetCommandAvailableEvent();
  return context;
}

void CDevice::SetPortOpenFlag(CPort& port, bool open) { port.SetOpen(open); }

void CDevice::OnThreadStart() {}

bool CDevice::PausesAtThreadStart() const { return true; }

void CDevice::OnPacketSent(const CCommandBlock& command, const CDataArray& packet) {}

bool CDevice::CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command,
                             CDateTime& time, bool& key) {
  return false;
}
