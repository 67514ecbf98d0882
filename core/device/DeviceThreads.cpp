// Starting and ending a device's threads, and the thread list.

#include <vector>

#include "core/device/Device.h"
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

}  // namespace

void CDevice::BeginMainThread() {
  CSimpleLockGuard lifecycle(m_LifecycleLock);
  Log("BeginMainThread: Starting main thread", eLogDebug);
  std::shared_ptr<os::CEvent> stopEvent;
  std::shared_ptr<os::CEvent> commandAvailable;
  {
    CSimpleLockGuard guard(m_EventLock);
    if (m_ThreadStopEvent == nullptr || !m_ThreadStopEvent->IsValid())
      m_ThreadStopEvent = std::make_shared<os::CEvent>(os::EResetPolicy::Manual);
    if (m_hCommandAvailableEvent == nullptr || !m_hCommandAvailableEvent->IsValid())
      m_hCommandAvailableEvent = std::make_shared<os::CEvent>(os::EResetPolicy::Manual);
    stopEvent = m_ThreadStopEvent;
    commandAvailable = m_hCommandAvailableEvent;
  }
  if (!stopEvent->IsValid() || !commandAvailable->IsValid()) {
    Log("BeginMainThread: ThreadStop or CommandAvailable Event is Null", eLogError);
    return;
  }
  stopEvent->Reset();
  commandAvailable->Reset();
  m_StopRequested.store(false, std::memory_order_release);
  m_FinishRequested.store(false, std::memory_order_release);
  CleanupFinishedThreads(false);
  if (IsRunning()) {
    // The running thread takes the empty command as a wake-up.
    QueueCommand(CCommandBlock(), false);
    return;
  }

  // The thread-list lock is held until the thread is listed, so that the body finds itself
  // among the device's threads from its first step.
  CSimpleLockGuard threads(m_ThreadListLock);
  m_MainThreadStarted.store(true, std::memory_order_release);
  std::function<uint32_t()> body;
  SServerThreadParameter* serverParameter = nullptr;
  switch (m_DeviceMode) {
    case eDeviceModeClient:
      body = [this] { return ClientThread(this); };
      break;
    case eDeviceModeServer:
      serverParameter = new SServerThreadParameter{this, nullptr};
      body = [serverParameter] { return ServerThread(serverParameter); };
      break;
    case eDeviceModeListener:
      body = [this] { return ListenerThread(this); };
      break;
    case eDeviceModeCommandOnlyClient:
      body = [this] { return CommandOnlyClientThread(this); };
      break;
    default:
      Log("BeginMainThread: Unknown device mode", eLogError);
      return;
  }
  auto thread = std::make_shared<os::CThread>();
  if (!thread->Start(std::move(body))) {
    delete serverParameter;
    m_MainThreadStarted.store(false, std::memory_order_release);
    Log(GetSystemErrorText("BeginMainThread: Error starting thread (", ")").c_str(), eLogError);
    return;
  }
  // The platform's threads have one priority; a device's priority setting has no effect.
  AddThread(thread, thread->GetId());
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
      }
      it->Handle->Close();
      m_Threads.erase(it);
      removed = true;
      break;
    }
  }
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
      return;
    }
  }
  if (graceful) {
    m_FinishRequested.store(true, std::memory_order_release);
    if (const std::shared_ptr<os::CEvent> event = GetCommandAvailableEvent()) event->Set();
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
  std::vector<os::CWaitable*> waitables;
  for (const auto& handle : handles) waitables.push_back(handle.get());
  const uint32_t timeout = m_EndThreadsWait < 0 ? os::kInfinite : static_cast<uint32_t>(m_EndThreadsWait);
  const uint32_t result = os::WaitForMultipleObjects(waitables, os::EWaitMode::All, timeout);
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
      m_Threads.clear();
    }
  }
  // The forced attempt waits again; the thread-list lock must be free for the threads then.
  if (leftOver && graceful) {
    Log("EndThreads: Thread list not empty after graceful attempt to close threads", eLogError);
    EndThreads(false);
    return;
  }
  closeEvents();
}

void CDevice::OnThreadStart() {}

void CDevice::OnPacketSent(const CCommandBlock& command, const CDataArray& packet) {}

bool CDevice::CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command,
                             CDateTime& time, bool& key) {
  return false;
}
