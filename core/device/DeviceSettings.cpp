// The device's settings exchange, names, status, logging and small locked accessors.

#include "core/device/Device.h"
#include "core/device/framing/FlowController.h"
#include "core/device/framing/Packetiser.h"
#include "core/device/ports/Port.h"
#include "core/device/RingBuffer.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextRoutines.h"
#include "core/runtime/TextTable.h"
#include "platform/os/Event.h"

// Storing wraps the properties in a new "Device" child of the element, while loading reads them
// straight from the element passed in, so a loading caller has to hand over the "Device" element
// itself.
void CDevice::XmlExchange(CStructuredElement& element, bool store) {
  if (!store) {
    XmlExchangeProperties(element, false);
    return;
  }
  CStructuredElement device("Device");
  XmlExchangeProperties(device, true);
  element.AddChild(device);
}

// Like XmlExchange, this adds a child only when storing; when loading, the element given must
// already be the device's own.
void CDevice::XmlExchangeAttributes(CStructuredElement& element, bool store) {
  if (!store) {
    XmlExchangePropertyAttributes(element, false);
    return;
  }
  // The element name rule drops what is not a name character: "IO Box" gives "iobox".
  CStructuredElement device(ToLowerText(m_Category.GetValueText().c_str()).c_str());
  XmlExchangePropertyAttributes(device, true);
  element.AddChild(device);
}

void CDevice::XmlExchangeProperties(CStructuredElement& element, bool store) {
  SerializeElements(element, store);
  // The port writes into the same element as the device, so the two sets of element names share
  // one space and must not collide.
  if (m_Port != nullptr) m_Port->SerializeElements(element, store);
}

void CDevice::XmlExchangePropertyAttributes(CStructuredElement& element, bool store) {
  // The ID is written but not read back here, so loading stored attributes does not renumber the
  // device through this line.
  if (store) element.AddAttribute("ID", GetDeviceIdNumber());
  SerializeAttributes(element, store);
  if (m_Port != nullptr) m_Port->SerializeAttributes(element, store);
}

// Store only: the versions describe the running device, and a load leaves them untouched.
void CDevice::XmlExchangeGenericVersions(CStructuredElement& element, bool store) {
  if (!store) return;
  element.AddAttribute("GenericVersion", m_GenericVersion.GetValue().c_str());
  element.AddAttribute("LimitationRevision", m_LimitationRevision.GetValue());
  element.AddAttribute("ParameterRevision", m_ParameterRevision.GetValue());
}

void CDevice::XmlExchangeLibraryParameters(CStructuredElement& element, bool store) {}

void CDevice::XmlExportQueryParameters(CStructuredElement& element) {}

// The event text is the device name, followed by the detail if there is one: "Door" with "open"
// gives "Door - open", and a null or empty text gives "Door" alone. The base class is told first,
// then the device reacts itself, and the children hear of it last.
void CDevice::OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) {
  CStdStr eventText = m_Name.GetValue();
  if (text != nullptr && *text != '\0') eventText += CStdStr(" - ") + text;
  CPropertyManager::OnPropertyChanged(groupId, itemId, code, eventText.c_str());

  if (groupId == 1 && itemId == 10) {
    if (m_ErrorStatus.GetValue() != 0) {
      // Logged as a warning, not an error, because Log keeps only eLogError texts as the last
      // error; a status change therefore does not overwrite the text of the failure behind it.
      Log(m_ErrorStatus.GetValueText().c_str(), eLogWarning);
    } else {
      ClearLastError();
    }
  }
  if (groupId == 1 && itemId == 3 && code == ePropertyChangeStatus) SetName(m_Name.GetValue().c_str());
  CChildWalk children(*this);
  while (CDevice* child = children.Next()) child->OnParentPropertyChanged(this, groupId, itemId);
}

int32_t CDevice::OnParentPropertyChanged(CDevice* parent, uint16_t groupId, uint16_t itemId) { return 0; }

void CDevice::OnPropertySet() {
  // A quiet device neither wakes its thread nor opens itself when a property is set.
  if (IsQuiet()) return;
  // Signalled first: a thread ending for idleness either still counts the signal and
  // stays, or is seen stopped here and replaced.
  SignalCommandAvailable();
  if (IsAutoOpen() && !IsRunning()) Open();
}

CStdStr CDevice::GetStatusText() {
  bool noThreads;
  {
    CSimpleLockGuard guard(m_ThreadListLock);
    noThreads = m_Threads.empty();
  }
  // Having no threads outranks an error: a stopped device gives text 9 even while its error status
  // is set. With threads, a non-zero status gives 7 and zero gives 8.
  const int32_t textId = noThreads ? 9 : (m_ErrorStatus.GetValue() != 0 ? 7 : 8);
  return CTextTable::GetInstance()->GetText(textId);
}

void CDevice::SetName(const char* name) {
  const CStdStr text(name);
  // OnPropertyChanged can call SetName back with the name just stored; skipping an equal text
  // keeps that call from setting the property again.
  if (StringPropertyDiffers(m_Name, text.c_str())) m_Name.SetValue(text);
  const CStdStr fullName = GetFullName();
  m_RingBuffer->SetName(fullName.c_str());
  if (!IsQuiet()) CLogRouter::GetInstance()->SetCallerName(this, fullName.c_str());
  NameTransport(fullName, m_Port, m_Packetiser, m_FlowController);
  // A child's full name contains this device's name, so each child is given its own unchanged name
  // again to rebuild its log caller and transport names, and so on down the tree.
  CChildWalk children(*this);
  while (CDevice* child = children.Next()) child->SetName(child->GetName().c_str());
}

// Builds the names from the full name and the part's type: "Site Door" with a port type text of
// "Serial" gives "Site Door Serial Port". Null parts are skipped, and a port without a "Type"
// property gets an empty type text.
void CDevice::NameTransport(const CStdStr& fullName, CPort* port, CPacketiser* packetiser,
                            CFlowController* flowController) {
  if (port != nullptr) {
    const IProperty* type = port->FindProperty("Type", false, false);
    const CStdStr typeText = type != nullptr ? type->GetValueText() : CStdStr();
    port->SetName((fullName + " " + typeText + " Port").c_str());
  }
  if (packetiser != nullptr) packetiser->SetName((fullName + " " + packetiser->GetTypeName() + " Packetiser").c_str());
  if (flowController != nullptr)
    flowController->SetName((fullName + " " + flowController->GetTypeName() + " Flow Controller").c_str());
}

// Joins the names from the topmost parent down, so "Door" under "Site" gives "Site Door".
CStdStr CDevice::GetFullName() {
  if (m_Parent == nullptr) return m_Name.GetValue();
  return m_Parent->GetFullName() + " " + m_Name.GetValue();
}

void CDevice::RegisterLogCallers() {
  if (IsQuiet()) return;
  CLogRouter* router = CLogRouter::GetInstance();
  // A new source takes over the levels of its counterpart in the parent, so that what is
  // traced for a device is traced for its children too.
  auto registerSource = [router](const void* key, const CStdStr& name, const void* copyFrom) {
    if (router->FindCaller(key) < 0) {
      router->AddCaller(key, name.c_str(), eLogError, true, copyFrom);
    } else {
      // A known source keeps its levels and only moves. As the device, port, packetiser and flow
      // controller pass here in that order, they end up together at the end of the list.
      router->MoveCallerToEnd(key);
    }
  };
  registerSource(this, GetFullName(), m_Parent);
  // When the parent lacks the matching part, the levels come from the parent device itself;
  // without a parent this gives null and there is nothing to copy from.
  auto parentPart = [this](const void* part) -> const void* { return part != nullptr ? part : m_Parent; };
  if (m_Port != nullptr)
    registerSource(m_Port, m_Port->GetName(), parentPart(m_Parent != nullptr ? m_Parent->m_Port : nullptr));
  if (m_Packetiser != nullptr)
    registerSource(m_Packetiser, m_Packetiser->GetName(),
                   parentPart(m_Parent != nullptr ? m_Parent->m_Packetiser : nullptr));
  if (m_FlowController != nullptr)
    registerSource(m_FlowController, m_FlowController->GetName(),
                   parentPart(m_Parent != nullptr ? m_Parent->m_FlowController : nullptr));
}

void CDevice::Log(const char* text, uint32_t level) {
  // The last error is kept for a quiet device too; only the router is skipped. The guard ends with
  // this block, so the router is called without the error lock.
  if (level == eLogError) {
    CSimpleLockGuard guard(m_ErrorLock);
    m_LastErrorText = text;
    m_LastErrorTime = CDateTime::Now();
  }
  if (!IsQuiet()) CLogRouter::GetInstance()->Log(this, text, level);
}

void CDevice::ClearLastError() {
  {
    // Text and time change together under the lock, which is released before the port is called.
    CSimpleLockGuard guard(m_ErrorLock);
    m_LastErrorText.clear();
    m_LastErrorTime = CDateTime();
  }
  if (m_Port != nullptr) m_Port->ClearLastError();
}

CStdStr CDevice::GetLastErrorText() {
  CSimpleLockGuard guard(m_ErrorLock);
  return m_LastErrorText;
}

CDateTime CDevice::GetLastErrorTime() {
  CSimpleLockGuard guard(m_ErrorLock);
  return m_LastErrorTime;
}

bool CDevice::IsMainThreadStarted() {
  CSimpleLockGuard guard(m_ThreadListLock);
  return m_MainThreadStarted.load(std::memory_order_acquire);
}

SObvCoreDeviceId CDevice::GetDeviceId() {
  return SObvCoreDeviceId(GetDeviceIdNumber(), m_RemoteId.GetValue(), m_RemoteServerName.GetValue().c_str());
}

void CDevice::SetDeviceId(int32_t id) {
  // Sequentially consistent: a watcher set meanwhile either is seen here or sees the new id.
  if (m_DeviceIdNumber.exchange(id) == id) return;
  // Reached only when the number really changed; setting the same id again notifies nobody.
  if (IDeviceIdWatcher* watcher = m_DeviceIdWatcher.load()) watcher->OnDeviceIdChanged(*this);
}

void CDevice::SetDeviceId(const SObvCoreDeviceId& key) {
  // The local id goes first, so a watcher is notified before the remote id and server name are
  // written.
  SetDeviceId(key.LocalId);
  m_RemoteId.SetValue(key.RemoteId);
  m_RemoteServerName.SetValue(key.ServerName);
}

STypedExtendedId CDevice::GetTypedExtendedId() { return STypedExtendedId(GetDeviceId(), GetCategory()); }

int32_t CDevice::GetFramesPerSecond() {
  int32_t frames = 0;
  GetFrameRates(CDateTime::Now(), &frames, nullptr);
  return frames;
}

int32_t CDevice::GetBytesPerSecond() {
  int32_t bytes = 0;
  GetFrameRates(CDateTime::Now(), nullptr, &bytes);
  return bytes;
}

// Either result pointer may be null when that rate is not wanted. The span is divided by 10000 to
// get milliseconds, and a span under 1 ms yields zeros, which also avoids dividing by zero below.
void CDevice::GetFrameRates(CDateTime now, int32_t* framesPerSecond, int32_t* bytesPerSecond) {
  CSimpleLockGuard guard(m_StatisticsLock);
  const int64_t spanMs = m_StatisticsSpan.GetValue() / 10000;
  if (spanMs < 1) {
    if (framesPerSecond != nullptr) *framesPerSecond = 0;
    if (bytesPerSecond != nullptr) *bytesPerSecond = 0;
    return;
  }
  DropExpiredFrameStatistics(now);

  const auto count = static_cast<int64_t>(m_FrameStatistics.size());
  int64_t bytes = 0;
  for (const SFrameStatistic& entry : m_FrameStatistics) bytes += entry.Bytes;
  // Frames are rounded to the nearest whole number, bytes are cut off. 25 frames in 2000 ms give
  // (25000 + 1000) / 2000 = 13, while 3001 bytes in that span give 1500.
  if (framesPerSecond != nullptr) *framesPerSecond = static_cast<int32_t>((count * 1000 + spanMs / 2) / spanMs);
  if (bytesPerSecond != nullptr) *bytesPerSecond = static_cast<int32_t>(bytes * 1000 / spanMs);
}

int32_t CDevice::GetCommandCount() {
  CSimpleLockGuard guard(m_CommandQueueLock);
  return static_cast<int32_t>(m_CommandQueue.size());
}

// Returns true when nothing was sent, which ends the client thread's walk through the properties
// for that pass. An index out of range counts as not sent.
bool CDevice::SendPropertyInquiry(int32_t index) {
  {
    CSimpleLockGuard guard(m_RequestLock);
    m_PendingRequestIndex = -1;
  }
  bool sent = false;
  if (index >= 0 && index < GetPropertyCount()) {
    // Called with neither lock held, since sending may need the queue lock itself.
    sent = SendInquiry(index);
    if (sent) {
      CSimpleLockGuard guard(m_RequestLock);
      m_PendingRequestIndex = index;
      m_RequestInFlight = false;
    }
  }
  {
    CSimpleLockGuard queueGuard(m_CommandQueueLock);
    // With no command queued, no reply can belong to the index, so it goes back to -1. The queue
    // lock is taken before the request lock; code that needs both must keep this order to avoid a
    // deadlock.
    if (m_CommandQueue.empty()) {
      CSimpleLockGuard requestGuard(m_RequestLock);
      m_PendingRequestIndex = -1;
    }
  }
  return !sent;
}

int32_t CDevice::GetPendingRequestIndex() {
  CSimpleLockGuard guard(m_RequestLock);
  return m_PendingRequestIndex;
}

bool CDevice::IsRequestInFlight() {
  CSimpleLockGuard guard(m_RequestLock);
  return m_RequestInFlight;
}

int32_t CDevice::GetErrorCount() { return m_ErrorCount.load(std::memory_order_relaxed); }

void CDevice::SetSuspended(bool suspended) {
  CSimpleLockGuard guard(m_SuspendLock);
  m_Suspended = suspended;
}

bool CDevice::IsSuspended() {
  CSimpleLockGuard guard(m_SuspendLock);
  return m_Suspended;
}

uint8_t CDevice::NextSequenceNumber() {
  // A device thread may be waited for by someone holding the lifecycle lock.
  if (IsDeviceThread()) return 0;
  CSimpleLockGuard guard(m_LifecycleLock);
  // Returns the number before the increment; being 8 bits wide, it goes from 255 back to 0.
  return m_SequenceNumber++;
}

void CDevice::SetSequenceNumber(uint8_t number) {
  // Ignored on a device thread, for the reason given in NextSequenceNumber.
  if (IsDeviceThread()) return;
  CSimpleLockGuard guard(m_LifecycleLock);
  m_SequenceNumber = number;
}

// The caller gets its own shared reference, so the event outlives a later replacement of the
// member while someone still waits on it.
std::shared_ptr<os::CEvent> CDevice::GetThreadStopEvent() {
  CSimpleLockGuard guard(m_EventLock);
  return m_ThreadStopEvent;
}

std::shared_ptr<os::CEvent> CDevice::GetCommandAvailableEvent() {
  CSimpleLockGuard guard(m_EventLock);
  return m_hCommandAvailableEvent;
}
