/*
 * Keeps the process's I/O boxes, local and remote, and carries pin states, system alerts and
 * camera motion to them. A key with a nonzero local id is looked up in the device list; other keys
 * go to the remote entries or the remote services. Hooks installed by the constructor let alert,
 * pin and detection code reach the manager through an atomic pointer. Methods that set inputs or
 * remove pins work under a read lock on the list, collect the resulting notifications and
 * camera-list removals, and handle them once that lock is released. Alarm events, settings and
 * camera links have locks of their own.
 */
#include "core/managers/IoManager.h"

#include <algorithm>
#include <atomic>

#include "core/camera/Camera.h"
#include "core/device/DeviceCategory.h"
#include "core/device/ports/SystemAlert.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/iobox/CorvellJqmWithAudioOutputIoBox.h"
#include "core/iobox/MotionDetectionIoBox.h"
#include "core/iobox/SystemIoBox.h"
#include "core/iobox/WqzIoBox.h"
#include "core/managers/CameraManagerServices.h"
#include "core/managers/DeviceTypeTables.h"
#include "core/managers/PropertyLookup.h"
#include "core/managers/RemotePcServices.h"
#include "core/runtime/StructuredElement.h"

namespace {

// The manager the ports' alert link reaches while it exists.
std::atomic<CIoManager*> g_AlertManager{nullptr};
std::atomic<SSystemAlertSettings::FRecordCounts> g_RecordCountSource{nullptr};
// Set while this thread removes a pin under the list lock: the pin's cameras are dropped
// after the lock is let go, since the cameras then ask this manager.
thread_local std::vector<SIoPinRef>* t_DeferredPinRemovals = nullptr;

// Without a manager the video loss alert counts as on; otherwise the answer comes from a copy of
// the settings, so no settings lock is held while the caller acts on it.
bool AlertVideoLossOn() {
  CIoManager* manager = g_AlertManager.load(std::memory_order_acquire);
  return manager == nullptr || manager->GetSystemAlertSettings().UseVideoLoss;
}

CStdStr AlertCameraName(int32_t localId) {
  CDeviceManager* cameras = GetDeviceManager(eDeviceCategoryCamera);
  return cameras != nullptr ? cameras->GetDeviceName(SObvCoreDeviceId(localId, 0, "")) : CStdStr();
}

bool AlertSetPinState(int32_t code, bool raise, const SObvCoreDeviceId& box, int32_t pin) {
  CIoManager* manager = g_AlertManager.load(std::memory_order_acquire);
  return manager != nullptr && manager->SetPinState(code, raise, box, pin);
}

// DeleteDevice calls this after its own lock guards have ended and the box was handed to
// RemoveDevice, so the cameras look at a list without it.
void AfterBoxesWent() {
  if (ICameraManagerServices* cameras = GetCameraManagerServices()) {
    cameras->RemoveInvalidScheduleInputs();
    cameras->PurgeGroupMembers();
  }
}

// Where the system box sends a linked camera's output request: the camera's port.
bool CameraAddress(const SObvCoreDeviceId& key, CSystemIoBox::SCameraAddress& address) {
  CDeviceManager* cameras = GetDeviceManager(eDeviceCategoryCamera);
  if (cameras == nullptr) return false;
  // The camera list lock covers both the look-up and the reading of the port, since the port
  // belongs to a camera that could go once the lock is released. The caller gets only the copied
  // values.
  CReadLockGuard guard(cameras->GetListLock());
  CDevice* camera = cameras->FindDevice(key, true, false, true);
  auto* port = camera != nullptr ? dynamic_cast<CTcpIpPort*>(camera->GetPort()) : nullptr;
  if (port == nullptr) return false;
  address.ServerName = port->GetServerName();
  address.ServerPort = port->GetServerPort();
  address.UseProxy = port->GetUseProxy();
  address.ProxyServerName = port->GetProxyServerName();
  address.ProxyPort = port->GetProxyPort();
  return true;
}

}  // namespace

// Null when no I/O box manager is registered or the registered one is of another class, so callers
// have to test the result.
CIoManager* FindIoManager() { return dynamic_cast<CIoManager*>(GetDeviceManager(eDeviceCategoryIoBox)); }

void SSystemAlertSettings::SetRecordCountSource(FRecordCounts source) { g_RecordCountSource.store(source); }

// Reading expects the "SystemAlert" element itself and ignores an element of another name; writing
// takes the parent and adds a "SystemAlert" child to it.
void SSystemAlertSettings::Serialize(CStructuredElement& element, bool write) {
  if (!write && element.GetName() != "SystemAlert") return;
  // Runs before both directions: a written element carries the counts the source gives at that
  // moment, while on reading the attributes are applied after the source and so have the last
  // word.
  if (const FRecordCounts source = g_RecordCountSource.load()) source(CurrentRecordCount, MaximumRecordCount);
  if (!write) {
    element.GetAttributeBool("UseVideoLoss", UseVideoLoss);
    element.GetAttributeBool("UseDiskUsage", UseDiskUsage);
    element.GetAttributeBool("UseRecordCount", UseRecordCount);
    element.GetAttributeBool("UseSystemError", UseSystemError);
    element.GetAttributeInt("RecordCount", RecordCount);
    element.GetAttributeInt("CurrentRecordCount", CurrentRecordCount);
    element.GetAttributeInt("MaximumRecordCount", MaximumRecordCount);
    return;
  }
  CStructuredElement alert("SystemAlert");
  alert.AddAttribute("UseVideoLoss", static_cast<int32_t>(UseVideoLoss ? 1 : 0));
  alert.AddAttribute("UseDiskUsage", static_cast<int32_t>(UseDiskUsage ? 1 : 0));
  alert.AddAttribute("UseRecordCount", static_cast<int32_t>(UseRecordCount ? 1 : 0));
  alert.AddAttribute("UseSystemError", static_cast<int32_t>(UseSystemError ? 1 : 0));
  alert.AddAttribute("RecordCount", RecordCount);
  alert.AddAttribute("CurrentRecordCount", CurrentRecordCount);
  alert.AddAttribute("MaximumRecordCount", MaximumRecordCount);
  element.AddChild(alert);
}

// The hooks set here are process-wide, so the manager constructed last is the one they reach. The
// pointer is published before the alert handler is installed; a callback arriving right after that
// already finds the manager.
CIoManager::CIoManager() {
  SetCategory(eDeviceCategoryIoBox);
  SetManagerName("IO Manager");
  SSystemAlertHandler handler;
  handler.IsVideoLossAlertOn = AlertVideoLossOn;
  handler.GetCameraName = AlertCameraName;
  handler.SetPinState = AlertSetPinState;
  g_AlertManager.store(this, std::memory_order_release);
  SetSystemAlertHandler(handler);
  CSystemIoBox::SetCameraAddressLookup(CameraAddress);
  CIoBox::SetPinCameraListRemoval([](const SIoPinRef& pin) {
    // A thread that is removing pins under the list lock has set the vector, and the pin is only
    // noted there. On other threads, or outside such a removal, the camera list is dropped at
    // once.
    if (t_DeferredPinRemovals != nullptr) {
      t_DeferredPinRemovals->push_back(pin);
    } else if (CIoManager* manager = g_AlertManager.load(std::memory_order_acquire)) {
      manager->RemovePinCameraList(pin);
    }
  });
  CMotionDetectionIoBox::SetCameraDetectionExclusion([](const CIoBox::CIoPin& pin) {
    if (CIoManager* manager = g_AlertManager.load(std::memory_order_acquire)) manager->ExcludeCameraDetection(pin.Name);
  });
  SetRecorderDetectionExclusion([](CIoBox& box) {
    if (CIoManager* manager = g_AlertManager.load(std::memory_order_acquire)) manager->ExcludeRecorderDetection(box);
  });
  SetCameraIoManager(this);
  AddFilterTriple(2, eDeviceCategoryIoBox, 3);
  AddFilterTriple(10, 15, 2);
  AddFilterTriple(1, eDeviceCategoryIoBox, 39);
  AddFilterTriple(2, eDeviceCategoryCamera, 43);
  ListenForRemoteReplies();
}

// Hooks are withdrawn only if the pointer still names this manager; if a later one has taken over,
// the exchange fails and its hooks stay. The pin removal hook remains installed, but finds a null
// pointer and does nothing. The devices go last, after the hooks no longer lead here.
CIoManager::~CIoManager() {
  NotifyRemoveListener(this);
  if (GetCameraIoManager() == this) SetCameraIoManager(nullptr);
  CIoManager* self = this;
  if (g_AlertManager.compare_exchange_strong(self, nullptr)) {
    SetSystemAlertHandler(SSystemAlertHandler());
    CSystemIoBox::SetCameraAddressLookup(nullptr);
    CMotionDetectionIoBox::SetCameraDetectionExclusion(nullptr);
    SetRecorderDetectionExclusion(nullptr);
  }
  ResetDevices(true, true);
}

int32_t CIoManager::TypeFromName(const char* name) { return GetManagerTypeFromName(eDeviceCategoryIoBox, name); }

CStdStr CIoManager::NameFromType(int32_t type) { return GetManagerTypeName(eDeviceCategoryIoBox, type); }

// Types 33, 44 and 57 are the virtual boxes and are built here only for a quiet request; a request
// that is not quiet gets null for them. The other known types go to CreateRegisteredDevice, which
// receives the name itself, and an unknown type gives null. The caller owns the result.
CDevice* CIoManager::CreateNew(int32_t type, const char* model, bool quiet, const char* name, int32_t) {
  CDevice* device = nullptr;
  switch (type) {
    case 33:
      if (quiet) device = new CSystemIoBox(true);
      break;
    case 44:
      if (quiet) device = new CMotionDetectionIoBox(true);
      break;
    case 57:
      if (quiet) device = new CWqzIoBox(true);
      break;
    case 60: {
      // A model that merely repeats the display name of type 60 says nothing about the model, so
      // it is passed on as an empty text.
      const CStdStr given(model);
      return CreateRegisteredDevice(type, given == NameFromType(60) ? "" : given.c_str(), quiet, name);
    }
    case 21:
    case 41:
      device = CreateRegisteredDevice(type, model, quiet, name);
      // One class serves both variants; the code tells them apart afterwards.
      if (device != nullptr) InitTypeCode(*device, type);
      return device;
    case 15: case 16: case 17: case 20: case 24: case 30: case 40: case 42: case 45: case 47: case 48:
    case 49: case 50: case 51: case 52: case 53: case 54: case 55: case 56: case 58: case 59: case 61:
    case 63:
      return CreateRegisteredDevice(type, model, quiet, name);
    default:
      return nullptr;
  }
  // Reached only by the three virtual types; the other cases have returned already.
  if (device != nullptr && name != nullptr && *name != '\0') device->SetName(name);
  return device;
}

// Adds the box with the fixed id unless one is listed, so repeated calls leave a single box. The
// check is made twice because the list is unlocked while the new box is built, and another thread
// may add the same id in between.
template <class TBox>
void CIoManager::CreateVirtualBox(int32_t localId, const char* name) {
  auto listed = [&] {
    return std::any_of(m_Devices.begin(), m_Devices.end(),
                       [&](CDevice* device) { return device->GetDeviceIdNumber() == localId; });
  };
  {
    CReadLockGuard guard(m_ListLock);
    if (listed()) return;
  }
  // Made outside the lock: creating and naming it posts notifications.
  auto* box = new TBox(false);
  box->Create(nullptr, nullptr, nullptr);
  box->SetDeviceId(SObvCoreDeviceId(localId, 0, ""));
  box->SetName(name);
  {
    // The second check and the insertion share one write lock, so two threads that both passed the
    // first check cannot both insert.
    CWriteLockGuard guard(m_ListLock);
    if (!listed()) {
      m_Devices.push_back(box);
      return;
    }
  }
  // Only the thread that lost the race gets here: its box was never listed, so nobody else holds
  // it and it is closed and deleted again.
  box->Close(true, false);
  delete box;
}

void CIoManager::CreateSystemIoBox() { CreateVirtualBox<CSystemIoBox>(kSystemIoBoxId, " [System IO] "); }

void CIoManager::CreateMotionDetectionIoBox() {
  CreateVirtualBox<CMotionDetectionIoBox>(kMotionDetectionIoBoxId, " [Motion Detection IO] ");
}

void CIoManager::CreateWqzIoBox() { CreateVirtualBox<CWqzIoBox>(kWqzIoBoxId, " [WQZ IO] "); }

// Works on local boxes only: a key without a local id returns false. The local links to the box
// are erased first, even if the box then turns out not to be listed.
bool CIoManager::DeleteDevice(const SObvCoreDeviceId& key) {
  {
    CSimpleLockGuard links(m_LinkLock);
    for (auto* list : {&m_LocalSwitchingLinks, &m_LocalRawLinks}) {
      std::erase_if(*list, [&](const SPinCameraLink& link) { return link.IoBox.Equals(key); });
    }
  }
  {
    CReadLockGuard guard(m_ListLock);
    CIoBox* box = key.LocalId != 0 ? FindBoxLocked(key) : nullptr;
    if (box == nullptr) return false;
    // Every active input and output ends before the box goes.
    const int32_t count = box->GetPinCount();
    for (int32_t index = 0; index < count; ++index) {
      // The pin is a copy, so the changes count only once SetPin writes it back. Pins that are
      // disabled already, or are neither input nor output, are left as they are.
      CIoBox::CIoPin pin = box->GetPinByIndex(index);
      if (!pin.Enable || !(CIoBox::IsInputClass(pin.Type) || CIoBox::IsOutputClass(pin.Type))) continue;
      pin.State = 0;
      pin.Value1 = pin.Value2 = pin.Value3 = pin.Value4 = 0;
      pin.Enable = false;
      box->SetPin(pin);
    }
  }
  // The read lock ended with the block above, so the removal does not run inside this method's own
  // guard.
  const bool removed = RemoveDevice(key);
  AfterBoxesWent();
  return removed;
}

// After a reset that is not final the system box is created anew, so the manager does not stay
// without it. The destructor passes final and gets no new box.
void CIoManager::ResetDevices(bool withCache, bool final) {
  CDeviceManager::ResetDevices(withCache, final);
  {
    CSimpleLockGuard links(m_LinkLock);
    m_LocalSwitchingLinks.clear();
    m_LocalRawLinks.clear();
    SetDirty(false);
  }
  // Made without the link lock: a new box posts its creation.
  if (!final) CreateSystemIoBox();
}

void CIoManager::DeleteManagedDevices() {
  CDeviceManager::DeleteManagedDevices();
  CSimpleLockGuard links(m_LinkLock);
  m_RemoteSwitchingLinks.clear();
  m_RemoteRawLinks.clear();
}

// The caller holds the list lock and keeps it for as long as it uses the pointer. A nonzero local
// id decides alone: if it is not listed, the remote entries are not tried. The remote lock is
// taken inside the list lock, and that order has to be kept elsewhere.
CIoBox* CIoManager::FindBoxLocked(const SObvCoreDeviceId& box) {
  if (box.LocalId != 0) {
    for (CDevice* device : m_Devices) {
      if (device->GetDeviceIdNumber() == box.LocalId) return dynamic_cast<CIoBox*>(device);
    }
    return nullptr;
  }
  CReadLockGuard remote(m_RemoteLock);
  for (const SRemoteDeviceEntry& entry : m_RemoteDevices) {
    if (entry.Key.Equals(box)) return dynamic_cast<CIoBox*>(entry.Device);
  }
  return nullptr;
}

CIoBox* CIoManager::FindBoxBySenderLocked(void* sender, bool withRemote) {
  if (sender == nullptr) return nullptr;
  for (CDevice* device : m_Devices) {
    // The sender arrives as an untyped pointer to the CPropertyManager part of a device. The cast
    // brings the listed device to that same base address; comparing the CDevice pointer directly
    // could miss when the two addresses differ.
    if (static_cast<CPropertyManager*>(device) == sender) return dynamic_cast<CIoBox*>(device);
  }
  if (!withRemote) return nullptr;
  CReadLockGuard remote(m_RemoteLock);
  for (const SRemoteDeviceEntry& entry : m_RemoteDevices) {
    if (static_cast<CPropertyManager*>(entry.Device) == sender) return dynamic_cast<CIoBox*>(entry.Device);
  }
  return nullptr;
}

void CIoManager::MarkBoxDirty(const SObvCoreDeviceId& box) {
  CReadLockGuard guard(m_ListLock);
  if (CIoBox* found = FindBoxLocked(box)) found->SetDirtyDevice(true);
}

// A result of 0 can mean that the pin is off, but also that the box is not listed or no remote
// services exist; HasPin tells these apart for boxes known here.
int32_t CIoManager::GetPinState(const SObvCoreDeviceId& box, int32_t pinNumber) {
  if (box.LocalId != 0) {
    CReadLockGuard guard(m_ListLock);
    CIoBox* found = FindBoxLocked(box);
    return found != nullptr ? found->GetPinState(pinNumber) : 0;
  }
  IRemotePcServices* services = GetRemotePcServices();
  return services != nullptr ? services->GetRemotePinState(box, pinNumber) : 0;
}

bool CIoManager::HasPin(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType) {
  CReadLockGuard guard(m_ListLock);
  CIoBox* found = FindBoxLocked(box);
  return found != nullptr && found->HasPin(pinNumber, pinType);
}

bool CIoManager::HasPinOfType(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType) {
  CReadLockGuard guard(m_ListLock);
  CIoBox* found = FindBoxLocked(box);
  return found != nullptr && found->HasPinOfType(pinNumber, pinType);
}

// A box that is found settles the answer, even if it lacks the pin: the name is then empty and
// nothing is logged. Only when the box itself is not found are the remote services asked, and the
// error is logged if they cannot name the pin either.
CStdStr CIoManager::GetPinName(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType) {
  {
    CReadLockGuard guard(m_ListLock);
    if (CIoBox* found = FindBoxLocked(box)) {
      const CIoBox::CIoPin pin = found->GetPin(pinNumber, pinType);
      return pin.PinNumber == -1 ? CStdStr() : pin.Name;
    }
  }
  CStdStr name;
  IRemotePcServices* services = GetRemotePcServices();
  if (services != nullptr && services->GetRemotePinName(box, pinNumber, pinType, name)) return name;
  Log("GetPinName: IoBox not found", eLogError);
  return CStdStr();
}

// Also serves local boxes, whose output is set directly under the list lock. For a remote box a
// command is sent: remote id 7, pin 3, state 1 and cameras 4 and 9 give
// "/io/set?id=7&pinnumber=3&state=1&deviceid=4,9". With a null or empty camera list the deviceid
// part is left out.
bool CIoManager::SendRemotePinState(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t state,
                                    const std::vector<SObvCoreDeviceId>* cameras) {
  static const std::vector<SObvCoreDeviceId> kNone;
  if (box.LocalId != 0) {
    CReadLockGuard guard(m_ListLock);
    CIoBox* found = FindBoxLocked(box);
    return found != nullptr && found->SetOutput(pinNumber, state, cameras != nullptr ? *cameras : kNone);
  }
  CStdStr request;
  request.Format("/io/set?id=%ld&pinnumber=%d&state=%d", static_cast<long>(box.RemoteId), pinNumber, state);
  if (cameras != nullptr) {
    for (size_t index = 0; index < cameras->size(); ++index) {
      request += CStdStr().Format(index == 0 ? "&deviceid=%d" : ",%d", (*cameras)[index].RemoteId);
    }
  }
  IRemotePcServices* services = GetRemotePcServices();
  // True means that the command was accepted for sending, not that the pin has changed.
  return services != nullptr && services->SendMessengerCommand(box.ServerName.c_str(), request.c_str(), "") != -1;
}

// The box fills the vector instead of posting under the list lock; the notifications go out after
// the block, when listeners can call back into this manager.
bool CIoManager::SetSystemInput(int32_t pinNumber, int32_t value) {
  std::vector<SPinNotification> deferred;
  bool done = false;
  {
    CReadLockGuard guard(m_ListLock);
    CIoBox* box = FindBoxLocked(SObvCoreDeviceId(kSystemIoBoxId, 0, ""));
    done = box != nullptr && box->GetTypeCode() == 33 && box->SetInputState(pinNumber, value, true, &deferred);
  }
  PostPinNotifications(deferred);
  return done;
}

bool CIoManager::SetMotionDetectionPin(int32_t pinNumber, int32_t value) {
  std::vector<SPinNotification> deferred;
  bool done = false;
  {
    CReadLockGuard guard(m_ListLock);
    auto* box = dynamic_cast<CMotionDetectionIoBox*>(FindBoxLocked(SObvCoreDeviceId(kMotionDetectionIoBoxId, 0, "")));
    done = box != nullptr && box->GetTypeCode() == 44 && box->SetInput(pinNumber, value, &deferred);
  }
  PostPinNotifications(deferred);
  return done;
}

// The lock taken here ends on return and does not protect the pointer. The methods here that use
// the result hold the list lock themselves around the call and the use.
CSystemIoBox* CIoManager::GetSystemIoBox(const SObvCoreDeviceId& box) {
  const bool systemId = box.LocalId == kSystemIoBoxId || (box.LocalId == 0 && box.RemoteId == kSystemIoBoxId);
  if (!systemId) return nullptr;
  CReadLockGuard guard(m_ListLock);
  CIoBox* found = FindBoxLocked(box);
  if (found == nullptr || found->GetTypeCode() != 33) return nullptr;
  return dynamic_cast<CSystemIoBox*>(found);
}

bool CIoManager::HasSystemAlertPin(const SObvCoreDeviceId& box) {
  CReadLockGuard guard(m_ListLock);
  CSystemIoBox* system = GetSystemIoBox(box);
  if (system == nullptr) return false;
  const CIoBox::CIoPin pin = system->GetPin(kSystemAlertPinNumber, kSystemAlertPinType);
  return pin.PinNumber == kSystemAlertPinNumber && pin.Type == kSystemAlertPinType && pin.Enable;
}

// For a remote box the fixed box id and pin number are enough and no box is looked up. A local
// system box is asked whether the pin has the alert type.
bool CIoManager::IsSystemAlertPin(const SObvCoreDeviceId& box, int32_t pinNumber) {
  if (box.LocalId == 0) return box.RemoteId == kSystemIoBoxId && pinNumber == kSystemAlertPinNumber;
  CReadLockGuard guard(m_ListLock);
  CSystemIoBox* system = GetSystemIoBox(box);
  return system != nullptr && system->HasPinOfType(pinNumber, kSystemAlertPinType);
}

// Raises or clears one alert on the system box, whose input shows the code of a standing alert.
// With codes 5 and 9 raised in turn the input holds 9; clearing 9 brings back 5, and clearing 5
// sets it to 0. False when the alert pin is absent or disabled, or the box refuses the alert.
bool CIoManager::SetPinState(int32_t code, bool raise, const SObvCoreDeviceId& box, int32_t pinNumber) {
  if (!HasSystemAlertPin(box)) return false;
  std::vector<SPinNotification> deferred;
  {
    CReadLockGuard guard(m_ListLock);
    CSystemIoBox* system = GetSystemIoBox(box);
    if (system == nullptr) return false;
    CStdStr text;
    GetSystemAlertCategoryText(code, text);
    if (raise) {
      if (!system->AddSystemAlertInfo(code, pinNumber, text.c_str(), &deferred)) return false;
      // The input goes on with the first alert; alerts that join it only change its value.
      const bool first = system->GetAlertInfoList().size() <= 1;
      system->SetInputState(pinNumber, code, first, &deferred);
    } else {
      if (!system->RemoveSystemAlert(code, pinNumber, text.c_str(), &deferred)) return false;
      const std::vector<SSystemAlertInfo> left = system->GetAlertInfoList();
      if (left.empty()) {
        system->SetInputState(pinNumber, 0, true, &deferred);
      } else {
        // Other alerts still stand, so the input stays on and only takes over the code of the last
        // one in the list; the false flag sets this apart from going off.
        system->SetInputState(pinNumber, left.back().Code, false, &deferred);
      }
    }
  }
  // Posted with no lock of this manager held: the listeners take them.
  PostPinNotifications(deferred);
  return true;
}

bool CIoManager::AddAlarmEvent(const SObvCoreDeviceId& box, int32_t pinNumber, const CDateTime& time) {
  CSimpleLockGuard guard(m_EventLock);
  m_AlarmEvents.push_back(SPinAlarmEvent{box, pinNumber, time});
  return true;
}

// Appends to what the caller already holds and empties the queue under the same lock, so an event
// is handed out once. False, with the vector unchanged, when nothing waits.
bool CIoManager::TakeAlarmEvents(std::vector<SPinAlarmEvent>& events) {
  CSimpleLockGuard guard(m_EventLock);
  if (m_AlarmEvents.empty()) return false;
  events.insert(events.end(), m_AlarmEvents.begin(), m_AlarmEvents.end());
  m_AlarmEvents.clear();
  return true;
}

SSystemAlertSettings CIoManager::GetSystemAlertSettings() {
  CSimpleLockGuard guard(m_SettingsLock);
  return m_Settings;
}

void CIoManager::SetSystemAlertSettings(const SSystemAlertSettings& settings) {
  CSimpleLockGuard guard(m_SettingsLock);
  m_Settings = settings;
}

void CIoManager::SetSystemAlertRecordCount(int32_t count) {
  CSimpleLockGuard guard(m_SettingsLock);
  m_Settings.RecordCount = count;
}

bool CIoManager::IsKnownDevice(const SObvCoreDeviceId& id) { return FindDeviceById(id, true) != nullptr; }

// The callback runs under the list lock and only if the motion box exists, so it must not wait for
// a thread that needs this list for writing.
void CIoManager::RenameCameraPin(int32_t cameraId, const char* name, const std::function<bool()>& wanted) {
  CReadLockGuard guard(m_ListLock);
  CIoBox* box = FindBoxLocked(SObvCoreDeviceId(kMotionDetectionIoBoxId, 0, ""));
  if (box == nullptr || !wanted()) return;
  if (box->SetPinName(cameraId, kMotionDetectionPinType, name)) box->SetDirtyDevice(true);
}

// Brings the motion box in line with the wish: the pin, numbered by the camera's local id, is
// added or removed only if its presence differs, so a repeated call changes nothing.
void CIoManager::UpdateCameraMotionPin(const SObvCoreDeviceId& camera, const char* name, bool wanted) {
  const SObvCoreDeviceId boxId(kMotionDetectionIoBoxId, 0, "");
  bool added = false;
  std::vector<SIoPinRef> removed;
  {
    CReadLockGuard guard(m_ListLock);
    CIoBox* box = FindBoxLocked(boxId);
    if (box == nullptr) return;
    const bool present = box->HasPinOfType(camera.LocalId, kMotionDetectionPinType);
    if (wanted && !present) {
      CIoBox::CIoPin pin;
      pin.Name = name != nullptr ? name : "";
      pin.Type = kMotionDetectionPinType;
      pin.PinNumber = camera.LocalId;
      box->AddPin(pin);
      box->SetPin(pin);
      box->SetDirtyDevice(true);
      added = true;
    } else if (!wanted && present) {
      // Points at a vector on this stack, so it has to be reset before the method leaves; a later
      // removal on this thread would otherwise write to a dead vector.
      t_DeferredPinRemovals = &removed;
      box->RemovePin(camera.LocalId, kMotionDetectionPinType);
      t_DeferredPinRemovals = nullptr;
      box->SetDirtyDevice(true);
    }
  }
  for (const SIoPinRef& pin : removed) RemovePinCameraList(pin);
  // The new pin starts with its own camera as the only one in its list. This is done after the
  // list lock is released, like the removals above.
  if (added) SetCameraList(boxId, camera.LocalId, kMotionDetectionPinType, {camera});
}

void CIoManager::SetCameraMotionPin(int32_t cameraId, bool on) { SetMotionDetectionPin(cameraId, on ? 1 : 0); }

// The work receives null when the box does not exist, and may use the pointer only during the
// call, while the list lock is held. Pins it removes lose their camera lists afterwards.
void CIoManager::WithWqzIoBox(const std::function<void(CWqzIoBox*)>& work) {
  std::vector<SIoPinRef> removed;
  {
    CReadLockGuard guard(m_ListLock);
    t_DeferredPinRemovals = &removed;
    work(dynamic_cast<CWqzIoBox*>(FindBoxLocked(SObvCoreDeviceId(kWqzIoBoxId, 0, ""))));
    t_DeferredPinRemovals = nullptr;
  }
  for (const SIoPinRef& pin : removed) RemovePinCameraList(pin);
}

void CIoManager::ClearPackageInput(int32_t pinNumber) {
  std::vector<SPinNotification> deferred;
  WithWqzIoBox([&](CWqzIoBox* box) {
    if (box != nullptr) box->SetInput(pinNumber, 0, "", &deferred);
  });
  PostPinNotifications(deferred);
}

namespace {

// Camera models whose own I/O box carries a pin of the camera's library detection (1004).
bool IsLibraryPinModel(int32_t type) {
  return (type >= 50 && type <= 54) || (type >= 58 && type <= 61) || type == 63;
}

bool SameServer(CDevice& box, const SCameraMotionPinRequest& camera) {
  const auto* port = dynamic_cast<const CTcpIpPort*>(box.GetPort());
  return port != nullptr && camera.HasPort && port->GetServerName() == camera.ServerName &&
         port->GetServerPort() == camera.ServerPort;
}

// The first pin of the type that has a number, and, when given, the name.
CIoBox::CIoPin FirstPin(CIoBox& box, int32_t type, const CStdStr* name) {
  for (const CIoBox::CIoPin& pin : box.GetPinsOfType(type)) {
    if (pin.Type != type || pin.PinNumber == -1) continue;
    if (name == nullptr || pin.Name == *name) return pin;
  }
  // Callers take pin number -1 to mean no match and so rely on a default pin having that number.
  return {};
}

void SwitchPin(CIoBox& box, CIoBox::CIoPin pin, bool enable) {
  pin.Enable = enable;
  box.SetPin(pin);
  box.SetDirtyDevice(true);
}

}  // namespace

// Switches the pins that deliver one camera's motion. The ids are collected first and the list
// lock is taken anew for each box, so a box that has gone in the meantime is skipped.
void CIoManager::UpdateMotionDetectionPins(const SCameraMotionPinRequest& camera) {
  std::vector<SObvCoreDeviceId> ids;
  GetDeviceIdList(ids, true);
  for (const SObvCoreDeviceId& id : ids) {
    CReadLockGuard guard(m_ListLock);
    CIoBox* box = FindBoxLocked(id);
    if (box == nullptr) continue;
    const int32_t type = box->GetTypeCode();
    const bool matching = box->GetName() == camera.CameraName && SameServer(*box, camera);
    const bool libraryPins = IsLibraryPinModel(type) && camera.CanMetaData && SameServer(*box, camera);
    // With motion detection off, the search covers the boxes to the end and disables what it
    // finds, because several may carry a pin for the camera. It does nothing at all while meta
    // monitoring is busy.
    if (!camera.UseVmd) {
      if (!camera.MetaMonitoringIdle) return;
      CIoBox::CIoPin pin = FirstPin(*box, kMotionDetectionPinType, &camera.CameraName);
      if (pin.PinNumber != -1 && pin.Enable) SwitchPin(*box, pin, false);
      if (matching) {
        for (const int32_t pinType : {1002, 1}) {
          pin = FirstPin(*box, pinType, nullptr);
          if (pin.PinNumber != -1 && pin.Enable) SwitchPin(*box, pin, false);
        }
      }
      if (libraryPins) {
        pin = FirstPin(*box, 1004, nullptr);
        if (pin.PinNumber != -1 && pin.Enable) SwitchPin(*box, pin, false);
      }
      continue;
    }
    if (camera.LastIoBoxId == 0) return;
    CIoBox::CIoPin pin;
    // Value 2 restricts the search to the motion box, type 44, where the pin bears the camera's
    // name. Other nonzero values look at the camera's own box: type 1002 first, then 1, and 1004
    // only if neither exists.
    if (camera.LastIoBoxId == 2) {
      if (type != 44) continue;
      pin = FirstPin(*box, kMotionDetectionPinType, &camera.CameraName);
    } else {
      if (matching) {
        pin = FirstPin(*box, 1002, nullptr);
        if (pin.PinNumber == -1) pin = FirstPin(*box, 1, nullptr);
      }
      if (pin.PinNumber == -1 && libraryPins) pin = FirstPin(*box, 1004, nullptr);
    }
    if (pin.PinNumber == -1) continue;
    // The first pin that delivers the camera's motion ends the search, enabled or not.
    if (!pin.Enable) SwitchPin(*box, pin, true);
    return;
  }
}

void CIoManager::ExcludeCameraDetection(const CStdStr& pinName) {
  CDeviceManager* cameras = GetDeviceManager(eDeviceCategoryCamera);
  if (cameras == nullptr) return;
  // The camera list lock is held to the end because the camera is still used after the loop. The
  // I/O list lock is taken inside it, so code that needs both must not take them the other way
  // round.
  CReadLockGuard cameraList(cameras->GetListLock());
  auto* camera = dynamic_cast<CCamera*>(cameras->FindDeviceByName(pinName.c_str(), true, false, false));
  if (camera == nullptr) return;
  std::vector<SObvCoreDeviceId> keys;
  GetDeviceIdList(keys, true);
  for (const SObvCoreDeviceId& key : keys) {
    CReadLockGuard guard(m_ListLock);
    CIoBox* box = FindBoxLocked(key);
    if (box == nullptr || box->GetName() != pinName) continue;
    std::vector<int32_t> types = {1002, 1};
    if (IsLibraryPinModel(box->GetTypeCode())) types.push_back(1004);
    for (const int32_t type : types) {
      // Unlike UpdateMotionDetectionPins, which takes the first pin of a type, this disables each
      // numbered pin of the type on the box that bears the camera's name.
      for (CIoBox::CIoPin own : box->GetPinsOfType(type)) {
        if (own.PinNumber == -1) continue;
        own.Enable = false;
        box->SetPin(own);
        box->SetDirtyDevice(true);
      }
    }
  }
  if (camera->CanMetaData()) {
    if (IProperty* useMetaData = FindPropertyByItem(*camera, eDeviceCategoryCamera, 43)) useMetaData->SetValueFromText("0");
  }
  camera->SetDirtyDevice(true);
}
