/*
 * Creates, finds and removes cameras, keeps the list of device groups, and carries video-loss
 * alerts between the cameras' ports and the system I/O box. Setting changes reach OnNotify through
 * the filters added in the constructor and lead to alert handling or to commands sent to the
 * camera. Where the alert lock and the device list lock are both needed, the alert lock is taken
 * first. The group lock is used apart from these two, and one thread may take it several times
 * over. Device details, limitations and discovery are left to helpers.
 */
#include "core/managers/CameraManager.h"

#include <algorithm>

#include "core/camera/Camera.h"
#include "core/camera/WqzPackage.h"
#include "core/device/DeviceCategory.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/device/RingBuffer.h"
#include "core/device/ports/Port.h"
#include "core/iobox/SystemIoBox.h"
#include "core/managers/AudioManager.h"
#include "core/managers/CameraDetailsXml.h"
#include "core/managers/CameraDiscovery.h"
#include "core/managers/CorvellJqmCommands.h"
#include "core/managers/DeviceTypeTables.h"
#include "core/managers/GenericLimitationStore.h"
#include "core/managers/IoManager.h"
#include "core/managers/PropertyLookup.h"
#include "core/managers/RemotePcServices.h"
#include "core/runtime/HostNames.h"
#include "core/runtime/NotifyRouter.h"
#include "core/runtime/TypedProperty.h"

namespace {

// The camera's event items (category 9) and the system box's (category 10) that the
// manager reacts to.
constexpr int32_t kVideoCodecItem = 30;
constexpr int32_t kAlertVideoLossItem = 32;
constexpr int32_t kSystemAlertPinDisabled = 39;
constexpr int32_t kUseAlarmBufferItem = 40;
constexpr int32_t kTriggerAlarmBufferItem = 41;
constexpr int32_t kTimeSynchronizationItem = 42;
// The Data of a property notification whose value was set.
constexpr uint16_t kPropertySet = 16;

CAudioManager* GetAudioManager() { return dynamic_cast<CAudioManager*>(GetDeviceManager(eDeviceCategoryAudio)); }

// A camera setting by its event item.
bool ReadBool(CDevice& device, int32_t item) {
  // An absent property, or one of another value type, reads as false.
  auto* property = dynamic_cast<TProperty<bool>*>(FindPropertyByItem(device, eDeviceCategoryCamera, item));
  return property != nullptr && property->GetValue();
}

// Returns -1 when the camera has no such property, a value that OnUseAlarmBufferSet treats like
// any platform it does not handle.
int32_t ReadPlatform(CDevice& device) {
  auto* property = dynamic_cast<TProperty<int32_t>*>(device.FindProperty("Camera Platform", false, false));
  return property != nullptr ? property->GetValue() : -1;
}

}  // namespace

CCameraManager::CCameraManager()
    : m_LimitationStore(std::make_unique<CGenericLimitationStore>(*this)),
      m_Discovery(std::make_unique<CCameraDiscovery>(*this)) {
  SetCategory(eDeviceCategoryCamera);
  SetManagerName("Camera Manager");
  SetAutoOpen(false);
  Log("Created", eLogDebug);
  // The list is still empty, so this appends a group with id 1; on a filled list the same call
  // would only rename the first group.
  AddGroup("Root", 0, 0, -1);
  AddFilterTriple(2, eDeviceCategoryIoBox, kSystemAlertPinDisabled);
  AddFilterTriple(2, eDeviceCategoryCamera, kAlertVideoLossItem);
  AddFilterTriple(2, eDeviceCategoryCamera, kUseAlarmBufferItem);
  AddFilterTriple(2, eDeviceCategoryCamera, kTriggerAlarmBufferItem);
  AddFilterTriple(2, eDeviceCategoryCamera, kTimeSynchronizationItem);
  AddFilterTriple(2, eDeviceCategoryCamera, kVideoCodecItem);
  ListenForRemoteReplies();
  // Published last, when the groups and filters are in place.
  SetCameraManagerServices(this);
}

CCameraManager::~CCameraManager() {
  // Stops notifications before the members that OnNotify uses are destroyed.
  NotifyRemoveListener(this);
  // Cleared only while it still points here, so that a manager registered later keeps its place.
  if (GetCameraManagerServices() == this) SetCameraManagerServices(nullptr);
  Log("Destroyed", eLogDebug);
}

int32_t CCameraManager::TypeFromName(const char* name) { return GetManagerTypeFromName(eDeviceCategoryCamera, name); }

CStdStr CCameraManager::NameFromType(int32_t type) { return GetManagerTypeName(eDeviceCategoryCamera, type); }

void CCameraManager::ExportDeviceDetails(CStructuredElement* element, CDevice* device,
                                         const std::vector<CStdStr>& include) {
  ExportCameraDetails(element, device, include);
}

void CCameraManager::ParseExtraDeviceDetails(CStructuredElement* element, CDevice* device,
                                             std::vector<SRemoteDetailsRequest>& /*requests*/) {
  ParseCameraDetails(element, device);
}

void CCameraManager::ExportIncludeSections(const std::vector<SObvCoreDeviceId>& keys,
                                           const std::vector<CStdStr>& include) {
  ExportCameraIncludeSections(keys, include);
}

bool CCameraManager::RequestLimitation(const char* serverName, int32_t* jobId, const SObvCoreDeviceId& camera) {
  return m_LimitationStore->RequestLimitation(serverName, jobId, camera);
}

// Chooses by type code how a camera is made; a code that is not listed is refused. The result is
// null when the creation fails, and only types 21, 41 and 48 are adjusted afterwards.
CDevice* CCameraManager::CreateNew(int32_t type, const char* model, bool quiet, const char* name, int32_t) {
  CDevice* device = nullptr;
  switch (type) {
    case eDeviceTypeGenericCamera: {
      // The generic model name means no particular model.
      const CStdStr given(model);
      return CreateRegisteredDevice(type, given == NameFromType(type) ? "" : given.c_str(), quiet, name);
    }
    case 21:
    case 41:
    case 48:
      device = CreateRegisteredDevice(type, model, quiet, name);
      if (device == nullptr) return nullptr;
      // One class serves 21 and 41; the code tells them apart afterwards.
      if (type != 48) InitTypeCode(*device, type);
      // Types 41 and 48 get their video source marked as supported; type 21 keeps the property as
      // its class made it.
      if (type != 21) {
        if (IProperty* source = device->FindProperty("Video Source", false, false)) source->SetSupported(true);
      }
      return device;
    case 15: case 16: case 17: case 20: case 24: case 26: case 40: case 42: case 45: case 47: case 49:
    case 50: case 51: case 52: case 53: case 54: case 55: case 56: case 58: case 59: case 61: case 62:
    case 63:
      return CreateRegisteredDevice(type, model, quiet, name);
    default:
      return RefuseUnsupportedType(name);
  }
}

bool CCameraManager::DeleteDevice(CDevice* device) {
  if (device == nullptr) return false;
  return ReleaseCamera(device->GetDeviceId());
}

bool CCameraManager::DeleteDevice(const SObvCoreDeviceId& key) { return ReleaseCamera(key); }

// Works in two stages. While the camera is still listed, its alert, package pins, motion
// detection, buffer count and package flag are withdrawn, since these steps need the living
// object. After RemoveDevice, the groups, I/O links, audio groups and storage locations drop what
// they still hold of it. A key that matches no listed camera skips the first stage, and
// RemoveDevice decides the result.
bool CCameraManager::ReleaseCamera(const SObvCoreDeviceId& key) {
  CIoManager* io = FindIoManager();
  const bool videoLossOn = io != nullptr && io->GetSystemAlertSettings().UseVideoLoss;
  {
    CSimpleLockGuard alerts(m_AlertLock);
    CReadLockGuard guard(m_ListLock);
    for (CDevice* device : m_Devices) {
      if (!device->GetDeviceId().Equals(key)) continue;
      if (videoLossOn && ReadBool(*device, kAlertVideoLossItem)) {
        LogVideoLoss(device);
        SwitchVideoLossAlert(device, false);
      }
      if (auto* camera = dynamic_cast<CCamera*>(device)) {
        // Its package pins go with it.
        if (camera->CanMetaData()) camera->SetWqzPackageList({});
        camera->ApplyMotionDetectionInfo({});
      }
      CFrameRingBuffer* frames = device->GetRingBuffer(0);
      // The size of the buffer is the mark that this camera was counted among those with a raised
      // buffer.
      if (frames != nullptr && frames->GetMaxBytes() == CCamera::kLargeFrameBufferBytes) {
        int32_t count = m_RaisedBufferCount.load(std::memory_order_relaxed);
        // Lowers the count without a lock and never below zero. A failed exchange loads the
        // current value into count: of two releases that both read 1, one stores 0, the other then
        // sees 0 and stops.
        while (count > 0 && !m_RaisedBufferCount.compare_exchange_weak(count, count - 1)) {
        }
      }
      SetPackageFlag(device, false);
      break;
    }
  }
  if (!RemoveDevice(key)) return false;
  // Has to follow the removal, because a camera that can still be found counts as known and would
  // stay in its groups.
  PurgeGroupMembers();
  if (io != nullptr) io->RemoveStaleCameraLinks();
  if (CAudioManager* audio = GetAudioManager()) audio->PruneAudioGroups();
  if (IDeviceStorageLocations* locations = GetDeviceStorageLocations()) locations->PurgeUnknownDevices();
  return true;
}

void CCameraManager::CheckDevicesStreaming() {
  CReadLockGuard guard(m_ListLock);
  for (CDevice* device : m_Devices) {
    auto* camera = dynamic_cast<CCamera*>(device);
    if (camera != nullptr && camera->CanMetaData()) camera->CheckMetaDataStreaming();
  }
}

CDevice* CCameraManager::FindCameraWithPackagePin(int32_t pin) {
  CReadLockGuard guard(m_ListLock);
  for (CDevice* device : m_Devices) {
    auto* camera = dynamic_cast<CCamera*>(device);
    // Only an id above zero counts as a package on this pin.
    if (camera != nullptr && camera->CanMetaData() && camera->GetWqzPackageIdByPinNumber(pin) > 0) return camera;
  }
  return nullptr;
}

bool CCameraManager::IsInputUsedBySchedule(const SObvCoreDeviceId& box, int32_t pin) {
  CReadLockGuard guard(m_ListLock);
  for (CDevice* device : m_Devices) {
    auto* camera = dynamic_cast<CCamera*>(device);
    if (camera != nullptr && camera->UsesInputPin(box, pin)) return true;
  }
  return false;
}

// A name of another host goes to the server's cameras. For the local host, a negative id is a
// position among the shared devices, so -1 gives index 0 and -3 gives index 2; other ids are
// looked up as local device ids. The cache flag is false for both local cases.
CDevice* CCameraManager::FindCameraByServer(const char* server, int32_t id, bool* cacheReference) {
  if (cacheReference != nullptr) *cacheReference = false;
  if (!IsLocalHostName(server)) return GetServerCamera(server, id, cacheReference);
  if (id < 0) return GetSharedDeviceAt(-id - 1);
  return FindCachedDeviceByServer(SObvCoreDeviceId(id, 0, ""));
}

bool CCameraManager::RemoveInvalidScheduleInputs() {
  bool changed = false;
  CReadLockGuard guard(m_ListLock);
  for (CDevice* device : m_Devices) {
    auto* camera = dynamic_cast<CCamera*>(device);
    if (camera == nullptr) continue;
    const std::vector<CCameraSchedule::SInput> invalid = camera->GetSchedule().FindInvalidInputs();
    if (invalid.empty()) continue;
    // Only cameras with something to remove enter an update. The count is checked again inside it,
    // so inputs that have gone in the meantime are not reported as a change.
    if (camera->UpdateSchedule([&](CCameraSchedule& schedule) { return schedule.RemoveInputs(invalid) > 0; }))
      changed = true;
  }
  return changed;
}

// Groups.

bool CCameraManager::PurgeGroupMembers() {
  std::vector<CDeviceGroup> groups = GetGroups();
  CDeviceManager* audio = GetDeviceManager(eDeviceCategoryAudio);
  IRemotePcServices* services = GetRemotePcServices();
  // Asked without the group lock. A question only: a device of a server counts while it is
  // mirrored, cached or described, and asking makes no cached device.
  auto isKnown = [&](const SObvCoreDeviceId& key) {
    // A key with a local id is looked up among this core's own cameras and audio devices; a key
    // without one belongs to a server.
    if (key.LocalId != 0) {
      return FindDeviceById(key, true) != nullptr || (audio != nullptr && audio->FindDeviceById(key, true) != nullptr);
    }
    return HasDevice(key, true, true, true) || (audio != nullptr && audio->HasDevice(key, true, true, true)) ||
           (services != nullptr && services->GetRemoteDeviceCategory(key) != 0);
  };
  std::vector<SObvCoreDeviceId> gone;
  for (const CDeviceGroup& group : groups) {
    for (const SObvCoreDeviceId& member : group.Devices) {
      if (!isKnown(member)) gone.push_back(member);
    }
  }
  if (gone.empty()) return false;
  bool removed = false;
  CSimpleLockGuard guard(m_GroupLock);
  for (CDeviceGroup& group : m_Groups) {
    for (const SObvCoreDeviceId& member : gone) {
      while (group.RemoveDevice(member)) removed = true;
    }
  }
  return removed;
}

// Gives the lowest free id from 1 up: with 1, 2 and 4 taken it returns 3, so ids of removed groups
// are used again. Zero is never returned, as AddGroup reads it as "no id yet". The id is not
// reserved; a caller must hold the group lock until its group is stored.
int32_t CCameraManager::GetNextGroupId() {
  CSimpleLockGuard guard(m_GroupLock);
  for (int32_t id = 1;; ++id) {
    const bool taken =
        std::any_of(m_Groups.begin(), m_Groups.end(), [&](const CDeviceGroup& group) { return group.Id == id; });
    if (!taken) return id;
  }
}

void CCameraManager::AddGroup(const CDeviceGroup& group, int32_t position) {
  CDeviceGroup copy = group;
  CSimpleLockGuard guard(m_GroupLock);
  // GetNextGroupId takes the group lock again, so the lock has to allow the same thread in twice.
  if (copy.Id == 0) copy.Id = GetNextGroupId();
  // Only the name and first attribute are taken over; the first group keeps its id and its
  // devices.
  if (!m_Groups.empty() && copy.SecondAttribute == 0) {
    // One top group: it takes the new name and first attribute.
    m_Groups.front().Name = copy.Name;
    m_Groups.front().FirstAttribute = copy.FirstAttribute;
    return;
  }
  // The position counts only groups with the same second attribute. With second attributes 0, 1,
  // 2, 1 in the list, a new group with 1 at position 1 goes before the fourth entry. A negative
  // position, or one past the last such group, appends.
  if (position >= 0) {
    int32_t count = 0;
    for (auto it = m_Groups.begin(); it != m_Groups.end(); ++it) {
      if (it->SecondAttribute != copy.SecondAttribute) continue;
      if (count == position) {
        m_Groups.insert(it, std::move(copy));
        return;
      }
      ++count;
    }
  }
  m_Groups.push_back(std::move(copy));
}

int32_t CCameraManager::AddGroup(const char* name, int32_t firstAttribute, int32_t secondAttribute,
                                 int32_t position) {
  // Held over both calls, so that no other thread can be given the same id in between.
  CSimpleLockGuard guard(m_GroupLock);
  const int32_t id = GetNextGroupId();
  AddGroup(CDeviceGroup(id, name, firstAttribute, secondAttribute), position);
  return id;
}

void CCameraManager::ResetGroups() {
  CSimpleLockGuard guard(m_GroupLock);
  // Cleared first, so that AddGroup makes a new group with id 1. The lock covers both steps, and
  // no reader sees the list empty.
  m_Groups.clear();
  AddGroup("Root", 0, 0, -1);
}

std::vector<CDeviceGroup> CCameraManager::GetGroups() {
  // The copy is made under the lock, so callers can walk it while the live list changes.
  CSimpleLockGuard guard(m_GroupLock);
  return m_Groups;
}

// Video-loss alerts.

void CCameraManager::LogVideoLoss(CDevice* camera) {
  const CStdStr line = "CameraName=" + camera->GetFullName() + " Video loss";
  CLogRouter::GetInstance()->Log(nullptr, line.c_str(), 64, "0000-0000");
}

// Sets or clears the camera's alert on the alert pin of the system box. Returns true when the pin
// accepted the change, or when switching on finds the alert already held; without an I/O manager
// it returns false.
bool CCameraManager::SwitchVideoLossAlert(CDevice* camera, bool on) {
  CIoManager* io = FindIoManager();
  if (io == nullptr) return false;
  // Built from the camera's id and otherwise fixed values, so switching off names the same alert
  // that was switched on.
  const int32_t code = MakeErrorCode(1, eDeviceCategoryCamera, camera->GetDeviceIdNumber(), 3, 1);
  const SObvCoreDeviceId systemBox(CIoManager::kSystemIoBoxId, 0, "");
  if (io->SetPinState(code, on, systemBox, CIoManager::kSystemAlertPinNumber)) return true;
  if (!on) return false;
  // The port may have raised the same alert itself: held is as good as switched on.
  CReadLockGuard guard(io->GetListLock());
  CSystemIoBox* system = io->GetSystemIoBox(systemBox);
  if (system == nullptr) return false;
  const std::vector<SSystemAlertInfo> held = system->GetAlertInfoList();
  return std::any_of(held.begin(), held.end(), [&](const SSystemAlertInfo& alert) { return alert.Code == code; });
}

// Visits the cameras whose port is not armed. With video-loss alerts turned off, the alert is
// withdrawn and the port armed, so the next call passes over it. Otherwise the camera is opened
// again and the state of its port decides whether the alert is switched on.
void CCameraManager::ReportVideoLoss() {
  CIoManager* io = FindIoManager();
  const bool videoLossOn = io != nullptr && io->GetSystemAlertSettings().UseVideoLoss;
  CSimpleLockGuard alerts(m_AlertLock);
  CReadLockGuard guard(m_ListLock);
  for (CDevice* device : m_Devices) {
    CPort* port = device->GetPort();
    if (port == nullptr || port->IsAlertArmed()) continue;
    if (!videoLossOn) {
      // Withdrawn: the camera counts as not raised from now on.
      port->SetSystemAlertDevice(-1, -1, -1);
      port->SetAlertArmed(true);
      LogVideoLoss(device);
      SwitchVideoLossAlert(device, false);
      continue;
    }
    device->Open();
    // Unarmed ports alone come this far, so the alert goes on only if the port has become armed
    // since the check above, as during Open.
    if (!port->HasSystemAlertDevice() || !port->IsAlertArmed()) continue;
    // Read again because the first value was taken before the locks and before Open. The pointer
    // is valid here, since videoLossOn is true only with an I/O manager.
    if (!io->GetSystemAlertSettings().UseVideoLoss) continue;
    LogVideoLoss(device);
    // A failed switch leaves the alert to be raised on the next call.
    if (SwitchVideoLossAlert(device, true)) port->SetAlertArmed(false);
  }
}

// Follows the camera's own setting. Switched on, the port is told which device to name in an
// alert, and nothing is raised yet; switched off, that device is cleared, the port is armed and a
// standing alert is withdrawn.
void CCameraManager::OnAlertVideoLossChanged(CCamera* camera) {
  CPort* port = camera->GetPort();
  if (port == nullptr) return;
  CSimpleLockGuard alerts(m_AlertLock);
  if (ReadBool(*camera, kAlertVideoLossItem)) {
    port->SetSystemAlertDevice(camera->GetDeviceIdNumber(), camera->GetCategory(), camera->GetTypeCode());
    return;
  }
  port->SetSystemAlertDevice(-1, -1, -1);
  port->SetAlertArmed(true);
  LogVideoLoss(camera);
  SwitchVideoLossAlert(camera, false);
}

// Notifications.

void CCameraManager::OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) {
  CDeviceManager::OnNotify(pCaller, Group, Category, NotifyID, Data);
  if (Group != 1 && Group != 2) return;
  if (Category == eDeviceCategoryIoBox) {
    if (NotifyID != kSystemAlertPinDisabled) return;
    CSimpleLockGuard alerts(m_AlertLock);
    CReadLockGuard guard(m_ListLock);
    for (CDevice* device : m_Devices) {
      CPort* port = device->GetPort();
      // With the pin disabled, ports that have an alert device are armed again, so a later loss
      // can be raised anew.
      if (port != nullptr && port->HasSystemAlertDevice()) port->SetAlertArmed(true);
    }
    return;
  }
  if (Category != eDeviceCategoryCamera || pCaller == nullptr) return;
  // The camera posts from its own call and is alive meanwhile.
  auto* camera = dynamic_cast<CCamera*>(static_cast<CPropertyManager*>(pCaller));
  if (camera == nullptr) return;
  // Null for a camera without this command interface; the alarm trigger and the time
  // synchronization then do nothing.
  auto* commands = dynamic_cast<ICorvellJqmCommands*>(camera);
  switch (NotifyID) {
    case kAlertVideoLossItem:
      OnAlertVideoLossChanged(camera);
      break;
    case kTriggerAlarmBufferItem:
      if (commands != nullptr) commands->TriggerAlarm(Data);
      break;
    case kTimeSynchronizationItem:
      if (commands != nullptr) {
        const CStdStr command = commands->GetKeyText(0) + camera->GetSynchronisationText();
        commands->SendGetCommandForced(command.c_str(), "Command Forced");
      }
      break;
    case kUseAlarmBufferItem:
      // Other notifications of this item are ignored, so commands go out only after the value was
      // set.
      if (Data == kPropertySet) OnUseAlarmBufferSet(camera);
      break;
    case kVideoCodecItem:
      if (Data == kPropertySet) camera->CheckMotionDetectionMode();
      break;
    default:
      break;
  }
}

// Turns the setting into two requests to the camera, one for its FTP server and one for its image
// memory, both on or both off. Platforms other than 2 and 3 are left alone, as is a camera whose
// platform cannot be read.
void CCameraManager::OnUseAlarmBufferSet(CCamera* camera) {
  const int32_t platform = ReadPlatform(*camera);
  if (platform != 3 && platform != 2) return;
  IProperty* useAlarmBuffer = FindPropertyByItem(*camera, eDeviceCategoryCamera, kUseAlarmBufferItem);
  // Drops the property's own request, as the change is sent by the commands below.
  if (useAlarmBuffer != nullptr) useAlarmBuffer->RemoveRequest();
  auto* commands = dynamic_cast<ICorvellJqmCommands*>(camera);
  CStdStr memory;
  CStdStr ftp;
  if (ReadBool(*camera, kUseAlarmBufferItem)) {
    memory =
        "/command/imagememory.cgi?ImageMemoryFunc=on&ImOverWrite=on&ImAlarmFunc=on&ImAlmAssignedName=&"
        "ImAlmSuffix=date&ImAlmPeriod=always&ImAlmBuffer=on";
    if (commands != nullptr) {
      // The names of these two parameters come from the camera itself, so they can be added only
      // when it has the command interface.
      memory.AppendFormat("&%s=off&%s=off", commands->GetKeyText(2).c_str(), commands->GetKeyText(1).c_str());
    }
    const int32_t type = camera->GetTypeCode();
    // Added on platform 3 for every type, but on platform 2 only for types 47 and 49; type 45 on
    // platform 2 goes without it.
    if (platform == 3 || type == 49 || type == 47) memory += "&ImAlmSensor2=off";
    ftp = "/command/ftpserver.cgi?FtpServerFunc=on";
  } else {
    memory = "/command/imagememory.cgi?ImageMemoryFunc=off";
    ftp = "/command/ftpserver.cgi?FtpServerFunc=off";
    // Done even for a camera without the command interface, as the check for that comes only
    // afterwards.
    camera->ResetTimeSynchronization();
  }
  if (commands == nullptr) return;
  commands->SendGetCommandForced(ftp.c_str(), "Command Forced");
  commands->SendGetCommandForced(memory.c_str(), "Command Forced");
}
