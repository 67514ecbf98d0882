// The command queue and the transaction hooks of a device.

#include <string>

#include "core/device/Device.h"
#include "core/device/ports/Port.h"
#include "core/device/ports/TraceText.h"
#include "core/runtime/LogRouter.h"
#include "platform/os/Event.h"
#include "platform/os/Waitable.h"

namespace {

// The order of the texts has to follow the numbering of the error kinds: 0 gives "Port Open", 4
// "Receiving". A number outside the table, negative ones included, reads as "Other".
const char* ErrorKindText(int32_t kind) {
  static constexpr const char* kTexts[] = {"Port Open", "Pack",         "Sending", "Flow Controller",
                                           "Receiving", "Packet Check", "Packet",  "Unpack",
                                           "Parse",     "Command",      "Listen",  "Other"};
  return kind >= 0 && kind < static_cast<int32_t>(std::size(kTexts)) ? kTexts[kind] : "Other";
}

}  // namespace

void CDevice::QueueCommand(const CCommandBlock& command, bool atFront) {
  if (m_Port != nullptr) {
    const bool state = m_Port->GetStateFlag();
    // The exchange stores the new state and hands back the old one in a single step, so two
    // threads queueing at once cannot both claim the same change from false to true.
    if (!m_LastPortState.exchange(state) && state) OnPortConnected();
  }
  if (m_Parent != nullptr && m_Parent->m_Port != nullptr) {
    const bool state = m_Parent->m_Port->GetStateFlag();
    if (!m_LastParentPortState.exchange(state) && state) OnParentPortConnected();
  }
  EnqueueCommand(command, atFront);
  // Queued before the running test: a thread that ends for idleness at this moment either
  // still sees the command or leaves the device stopped, to be opened here.
  if ((IsAutoOpen() || IsForcedCommand()) && !IsRunning()) Open();
  SignalCommandAvailable();
}

// Changes the queue only; waking a thread is left to the caller, which does so after the lock is
// released.
void CDevice::EnqueueCommand(const CCommandBlock& command, bool atFront) {
  CSimpleLockGuard guard(m_CommandQueueLock);
  // A command put at the front overtakes all that wait, so two put there in turn come out in
  // reverse order.
  if (atFront) {
    m_CommandQueue.push_front(command);
  } else {
    m_CommandQueue.push_back(command);
  }
}

// Puts a command back at the head, so that it is the next one taken unless another is put in front
// of it.
void CDevice::ReturnCommand(const CCommandBlock& command) {
  EnqueueCommand(command, true);
  // Not SignalCommandAvailable: on a device thread that only counts an own-thread signal,
  // and the thread to wake is another one.
  m_CommandAvailableSignals.fetch_add(1, std::memory_order_acq_rel);
  if (const std::shared_ptr<os::CEvent> event = GetCommandAvailableEvent()) event->Set();
}

void CDevice::AddCommand(const CCommandBlock& command) { QueueCommand(command, false); }

// Gives false and leaves the argument untouched when nothing is queued.
bool CDevice::PopCommand(CCommandBlock& command) {
  CSimpleLockGuard guard(m_CommandQueueLock);
  bool taken = false;
  if (!m_CommandQueue.empty()) {
    command = m_CommandQueue.front();
    m_CommandQueue.pop_front();
    taken = true;
  }
  // Reset under the queue lock: a command queued later needs the same lock first, so the signal
  // that follows it comes after this reset and is not lost.
  if (m_CommandQueue.empty()) {
    if (const std::shared_ptr<os::CEvent> event = GetCommandAvailableEvent()) event->Reset();
  }
  return taken;
}

// Removes the waiting commands whose description equals the text and returns their number. Null
// counts as an empty text and so removes the commands without a description.
int32_t CDevice::PurgeCommand(const char* description) {
  const CStdStr wanted(description != nullptr ? description : "");
  int32_t removed = 0;
  {
    CSimpleLockGuard guard(m_CommandQueueLock);
    removed = static_cast<int32_t>(std::erase_if(
        m_CommandQueue, [&wanted](const CCommandBlock& command) { return command.GetDescription() == wanted; }));
  }
  // Logged after the block above, so the queue lock is not held meanwhile.
  if (removed > 0) {
    CStdStr text;
    text.Format("PurgeCommand: Purged %d commands with the description \"%s\"", removed, wanted.c_str());
    Log(text.c_str(), eLogDebug);
  }
  return removed;
}

// Clears an event that is set with nothing left to take, as happens when a command is popped
// between its queueing and its signal.
void CDevice::AcknowledgeCommandAvailable() {
  CSimpleLockGuard guard(m_CommandQueueLock);
  // While commands wait the event must keep its state, or a thread could sleep beside a filled
  // queue.
  if (!m_CommandQueue.empty()) return;
  if (const std::shared_ptr<os::CEvent> event = GetCommandAvailableEvent()) {
    event->Reset();
  } else {
    Log("AcknowledgeCommandAvailable: m_hCommandAvailableEvent is NULL", eLogDebug);
  }
}

// A read-only property does not count even with a request pending, so the scan below passes over
// it.
bool CDevice::IsRequestWaiting(const IProperty& property) {
  return property.IsRequestMode() && property.IsRequestPending() && !property.IsReadOnly();
}

// Walks the properties from index 0 until null marks the end and stops at the first whose request
// goes out, so one call starts at most one request.
void CDevice::SendPendingPropertyRequests() {
  {
    CSimpleLockGuard guard(m_RequestLock);
    m_PendingRequestIndex = -1;
  }
  for (int32_t index = 0;; ++index) {
    IProperty* property = GetProperty(index);
    if (property == nullptr) break;
    if (!IsRequestWaiting(*property)) continue;
    // False means that nothing went out for this property, and the scan tries the next one.
    if (SendPropertyRequest(index)) {
      CSimpleLockGuard guard(m_RequestLock);
      m_PendingRequestIndex = index;
      m_RequestInFlight = true;
      break;
    }
  }
  // The queue lock is taken first and the request lock inside it; code that needs both has to keep
  // this order or two threads can block each other.
  CSimpleLockGuard queueGuard(m_CommandQueueLock);
  if (m_CommandQueue.empty()) {
    CSimpleLockGuard requestGuard(m_RequestLock);
    m_PendingRequestIndex = -1;
  }
}

// True tells the caller that the device is tracked, unused and without forced commands. The use is
// the one UpdateUsage stored last, read here under the same state lock.
bool CDevice::OnStartCommandCheck(os::CEvent* stopEvent) {
  CSimpleLockGuard guard(m_StateLock);
  if (!m_UsageTracked || m_InUse || IsForcedCommand()) return false;
  // Runs with the state lock held, so an implementation must not wait for another thread that
  // needs this lock.
  OnDeviceNotUsed();
  SetIdleWait(-1);
  Log("OnStartCommandCheck: Device is not used", eLogDebug);
  return true;
}

bool CDevice::SendPropertyRequest(int32_t index) { return false; }

// Idle time of a child device is offered to its parent; without a parent nothing is done and the
// result is false.
bool CDevice::OnIdleCommand(os::CEvent* stopEvent) {
  return m_Parent != nullptr ? m_Parent->OnChildIdleCommand(this, stopEvent) : false;
}

bool CDevice::SendInquiry(int32_t index) { return true; }

void CDevice::OnSend(const CCommandBlock& command) {
  // Turning the bytes into text costs time on each send, so it is done only when the message will
  // be logged.
  if (!IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogDebug, this)) {
    const CStdStr description = command.GetDescription();
    CStdStr text;
    text.Format("OnSend: %s, %d Address bytes : %s, %d Command bytes : %s, %d Data bytes : %s",
                description.empty() ? "No description" : description.c_str(), command.Address.GetLength(),
                TraceText(command.Address, nullptr, 0, 256).c_str(), command.Command.GetLength(),
                TraceText(command.Command, nullptr, 0, 32).c_str(), command.Data.GetLength(),
                TraceText(command.Data, nullptr, 0, 32).c_str());
    Log(text.c_str(), eLogDebug);
  }
  {
    CSimpleLockGuard guard(m_RequestLock);
    if (m_RequestInFlight) {
      // Looked up again by index, since the property may be gone or out of request mode by the
      // time its command is sent.
      IProperty* property = GetProperty(m_PendingRequestIndex);
      if (property != nullptr && property->IsRequestMode()) property->ConfirmRequest();
    }
  }
  if (m_Parent != nullptr) m_Parent->OnChildSend(this, command);
}

bool CDevice::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  // The server threads of a listening device count at the same time: never below 0.
  int32_t count = m_ErrorCount.load(std::memory_order_relaxed);
  // A failed exchange loads the current number into count, so the loop tries again with a fresh
  // value and gives up at 0.
  while (count > 0 && !m_ErrorCount.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) {
  }
  // count still holds the number from before the decrement. Without the communication bit a reply
  // takes off one failure, so 3 becomes 2; with the bit set, a single reply clears both the whole
  // count and the bit.
  if (count > 0 && (m_ErrorStatus.GetValue() & kErrorStatusCommunication) != 0) {
    m_ErrorCount.store(0, std::memory_order_relaxed);
    m_ErrorStatus.ClearBits(kErrorStatusCommunication);
  }
  if (!IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogDebug, this)) {
    const CStdStr description = command.GetDescription();
    const CStdStr response = description.empty() ? CStdStr() : "Response of " + description + ", ";
    CStdStr text;
    text.Format("OnReceived: %s%d Command bytes : %s, %d Data bytes : %s", response.c_str(), reply.Command.GetLength(),
                TraceText(reply.Command, nullptr, 0, 24).c_str(), reply.Data.GetLength(),
                TraceText(reply.Data, nullptr, 0, 24).c_str());
    Log(text.c_str(), eLogDebug);
  }
  // The parent decides the result; a device without one answers true.
  return m_Parent != nullptr ? m_Parent->OnChildReceived(this, reply, command) : true;
}

void CDevice::OnError(const CCommandBlock& command, int32_t kind) {
  {
    CSimpleLockGuard guard(m_RequestLock);
    IProperty* property = GetProperty(m_PendingRequestIndex);
    // The failed command may have been the read of this property, so its reading count is lowered
    // again before the index is dropped.
    if (property != nullptr && property->IsRequestMode() && property->IsReading()) property->DecreaseReading();
    m_PendingRequestIndex = -1;
  }
  // Sending and packet errors leave the count alone, so they never lead to the communication
  // status.
  if (kind != eDeviceErrorSending && kind != eDeviceErrorPacket) {
    // One increment per failure even when several threads fail at once.
    int32_t count = m_ErrorCount.load(std::memory_order_relaxed);
    while (count < m_ErrorThreshold &&
           !m_ErrorCount.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) {
    }
    // Only the thread whose increment reached the threshold sets the bit. With a threshold of 3,
    // the failure that finds 2 makes it 3 and sets the bit; a later one finds 3 and changes
    // neither.
    if (count < m_ErrorThreshold && count + 1 == m_ErrorThreshold) m_ErrorStatus.SetBits(kErrorStatusCommunication);
  }
  CStdStr text = CStdStr("OnError: ") + ErrorKindText(kind) + " error encountered";
  const CStdStr description = command.GetDescription();
  if (!description.empty()) text += " while sending " + description;
  Log(text.c_str(), eLogWarning);
  if (m_Parent != nullptr) m_Parent->OnChildError(this, command, kind);
}

// The qualified call runs the base handling and no override. The wait then holds the thread back
// for at most a second before it goes on, and ends early when the stop event is set; without that
// event there is no wait.
void CDevice::OnErrorWait(const CCommandBlock& command, int32_t kind) {
  CDevice::OnError(command, kind);
  if (const std::shared_ptr<os::CEvent> stop = GetThreadStopEvent()) os::WaitForSingleObject(*stop, 1000);
}

void CDevice::OnPortConnected() {}

void CDevice::OnDeviceNotUsed() {}

bool CDevice::OnChildIdleCommand(CDevice* child, os::CEvent* stopEvent) { return false; }

void CDevice::OnChildSend(CDevice* child, const CCommandBlock& command) {}

// True is also what OnReceived gives a device without a parent, so a parent that does not look at
// replies changes nothing for its children.
bool CDevice::OnChildReceived(CDevice* child, const CCommandBlock& reply, const CCommandBlock& command) { return true; }

void CDevice::OnChildError(CDevice* child, const CCommandBlock& command, int32_t kind) {}

void CDevice::OnParentPortConnected() {}
