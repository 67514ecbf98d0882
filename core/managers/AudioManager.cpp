/*
 * Builds the audio devices, keeps the groups that tie an audio device to its cameras, and reads
 * and writes those groups and the storage locations as details XML. Groups come in through parsed
 * details or through a remote server's data in OnNotify, and both ways end in SetAudioGroup, which
 * files them as local or remote by the audio id. Lookups answer from these lists and turn to the
 * server's data when a remote id finds nothing. The timer uses the groups to keep a microphone
 * open while one of its cameras is kept active. The group lock is released before devices, other
 * managers or server data are asked.
 */
#include "core/managers/AudioManager.h"

#include <algorithm>

#include "core/camera/AudioDevice.h"
#include "core/camera/BarixMp3Instreamer.h"
#include "core/camera/CorvellModelMicrophone.h"
#include "core/camera/CorvellVtzQ32Microphone.h"
#include "core/device/DeviceCategory.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/managers/CameraManagerServices.h"
#include "core/managers/DetailsCameras.h"
#include "core/managers/DeviceTypeTables.h"
#include "core/managers/RemotePcServices.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextRoutines.h"
#include "core/runtime/TimeInterval.h"
#include "core/runtime/UseLock.h"

namespace {

// Compares with Equals and keeps the first occurrence in its place, so A, B, A ends as A, B.
void AppendUnique(std::vector<SObvCoreDeviceId>& keys, const SObvCoreDeviceId& key) {
  const bool known =
      std::any_of(keys.begin(), keys.end(), [&](const SObvCoreDeviceId& other) { return other.Equals(key); });
  if (!known) keys.push_back(key);
}

}  // namespace

// The filter triple has to match the one OnNotify tests for. Registering as the devices' audio
// links comes last, when the manager is otherwise set up.
CAudioManager::CAudioManager() {
  SetCategory(eDeviceCategoryAudio);
  SetManagerName("Audio Manager");
  SetAutoOpen(false);
  AddFilterTriple(2, eDeviceCategoryRemotePc, 1);
  ListenForRemoteReplies();
  SetDeviceAudioLinks(this);
}

CAudioManager::~CAudioManager() {
  // Another object may have been registered as the links in the meantime. Its registration must
  // survive, so the pointer is cleared only while it still names this manager.
  if (GetDeviceAudioLinks() == this) SetDeviceAudioLinks(nullptr);
  NotifyRemoveListener(this);
}

std::vector<SObvCoreDeviceId> CAudioManager::GetAudioGroupList(const SObvCoreDeviceId& camera) {
  std::vector<SObvCoreDeviceId> audioDevices;
  GetAudioGroupList(camera, audioDevices);
  return audioDevices;
}

void CAudioManager::UseDeviceById(const SObvCoreDeviceId& id, const std::function<void(CDevice*)>& use) {
  // The device is held, not the list: a use that records takes the device deletion lock,
  // which a removal holds while it waits for the list's write lock.
  CObvCoreDeviceHolds holds;
  // The callback runs in either case. An id without a local part, or one that is not found, hands
  // it nullptr, so it has to test its argument.
  use(id.LocalId != 0 ? FindDeviceById(id, true) : nullptr);
}

int32_t CAudioManager::TypeFromName(const char* name) { return GetManagerTypeFromName(eDeviceCategoryAudio, name); }

CStdStr CAudioManager::NameFromType(int32_t type) { return GetManagerTypeName(eDeviceCategoryAudio, type); }

// Types whose class is known here are built in the switch and named at the end. Types 38, 60 and
// 61 return early, because the registered creator is given the name itself. An unknown type gives
// nullptr.
CDevice* CAudioManager::CreateNew(int32_t type, const char* model, bool quiet, const char* name, int32_t) {
  CDevice* device = nullptr;
  switch (type) {
    case 31: device = new CBarixMp3Instreamer(quiet); break;
    case 32:
      device = new CBarixMp3Instreamer(quiet);
      // Types 31 and 32 share one class whose constructor is not told the type, so the code is set
      // right after construction.
      InitTypeCode(*device, 32);
      break;
    case 40: device = new CCorvellJqmQ10Microphone(quiet); break;
    case 42: device = new CCorvellJqmQ05Microphone(quiet); break;
    case 45: device = new CCorvellJqmQ07Microphone(quiet); break;
    case 47: device = new CCorvellJqmQ15Microphone(quiet); break;
    case 48: device = new CCorvellVtzQ32Microphone(quiet, false); break;
    case 49: device = new CCorvellJqmQ11Microphone(quiet); break;
    case 50: device = new CCorvellJqmQ13Microphone(quiet); break;
    case 51: device = new CCorvellJqmQ17Microphone(quiet); break;
    case 52: device = new CCorvellJqmQ04Microphone(quiet); break;
    case 53: device = new CCorvellJqmQ06Microphone(quiet); break;
    case 54: device = new CCorvellJqmQ08Microphone(quiet); break;
    case 56: device = new CCorvellJqmQ03Microphone(quiet); break;
    case 58: device = new CCorvellJqmQ12Microphone(quiet); break;
    case 59: device = new CCorvellJqmQ14Microphone(quiet); break;
    case 63: device = new CCorvellJqmQ09Microphone(quiet); break;
    // The remote server's, the self-describing camera's and the plug-in's microphones come
    // from the layers above.
    case 38: return CreateRegisteredDevice(type, model, quiet, name);
    case 60: {
      // A model text equal to the type's own name tells nothing about the model, so it is passed
      // on as an empty text.
      const CStdStr given(model);
      return CreateRegisteredDevice(type, given == NameFromType(60) ? "" : given.c_str(), quiet, name);
    }
    case 61: return CreateRegisteredDevice(type, model, quiet, name);
    default: return nullptr;
  }
  // A null or empty name leaves the device with the name it was constructed with.
  if (name != nullptr && *name != '\0') device->SetName(name);
  return device;
}

int32_t CAudioManager::FindAudioGroup(const SObvCoreDeviceId& audio, std::vector<SObvCoreDeviceId>& cameras,
                                      bool askServer) {
  // Cleared first, so a caller that reuses its vector gets no cameras of an earlier device when
  // there is no group.
  cameras.clear();
  {
    CSimpleLockGuard guard(m_GroupLock);
    // The search can stop at the first match, because SetAudioGroup replaces an existing group and
    // never adds a second one for the same device.
    for (const SAudioGroup& group : SelectGroups(audio)) {
      if (group.AudioDevice.Equals(audio)) {
        cameras = group.Cameras;
        break;
      }
    }
  }
  // Reached after the group lock is released, as the server's data must not be asked under a leaf
  // lock. A remote group that exists but holds no cameras also gets here, not just a missing one.
  if (audio.LocalId == 0 && cameras.empty() && askServer) {
    if (IRemotePcServices* services = GetRemotePcServices()) services->GetAudioGroupCameras(audio, cameras);
  }
  return static_cast<int32_t>(cameras.size());
}

int32_t CAudioManager::GetAudioGroupList(const SObvCoreDeviceId& camera, std::vector<SObvCoreDeviceId>& audioDevices) {
  audioDevices.clear();
  {
    CSimpleLockGuard guard(m_GroupLock);
    // A camera may belong to several groups, so both lists are walked to the end. Using any_of
    // adds a device once even if its group names the camera twice.
    for (const auto* groups : {&m_LocalGroups, &m_RemoteGroups}) {
      for (const SAudioGroup& group : *groups) {
        const bool holds = std::any_of(group.Cameras.begin(), group.Cameras.end(),
                                       [&](const SObvCoreDeviceId& key) { return key.Equals(camera); });
        if (holds) audioDevices.push_back(group.AudioDevice);
      }
    }
  }
  // A local camera with no group is a final answer. For a remote one the server's own data may
  // still know the microphones.
  if (camera.LocalId == 0 && audioDevices.empty()) {
    if (IRemotePcServices* services = GetRemotePcServices()) services->GetCameraAudioDevices(camera, audioDevices);
  }
  return static_cast<int32_t>(audioDevices.size());
}

// The camera list replaces the old one as a whole and is not merged: a group of A and B set to B
// and C loses A. An empty list leaves a group without cameras and does not remove it.
void CAudioManager::SetAudioGroup(const SObvCoreDeviceId& audio, const std::vector<SObvCoreDeviceId>& cameras) {
  bool changed;
  {
    CSimpleLockGuard guard(m_GroupLock);
    std::vector<SAudioGroup>& groups = SelectGroups(audio);
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const SAudioGroup& group) { return group.AudioDevice.Equals(audio); });
    // Remembers whether the group existed before, which decides below how the device is looked up.
    changed = it != groups.end();
    if (changed) {
      it->Cameras = cameras;
    } else {
      groups.push_back(SAudioGroup{audio, cameras});
    }
  }
  // The changed group is saved with the configuration.
  CReadLockGuard list(m_ListLock);
  // The list lock is taken after the group lock has gone, because nothing may be taken inside a
  // leaf. It stays held while the found device is marked. A device that is not found is no error:
  // the group is kept without it.
  CDevice* device = changed ? FindDevice(audio, true, false, true) : FindDeviceById(audio, true);
  if (device != nullptr) device->SetDirtyDevice(true);
}

// Works in three steps: copy the member cameras under the group lock, ask the camera manager
// without it, then lock again and erase. Returns true only if a camera was really erased.
bool CAudioManager::PruneAudioGroups() {
  CDeviceManager* cameraManager = GetDeviceManager(eDeviceCategoryCamera);
  // Without a camera manager no camera can be judged gone.
  if (cameraManager == nullptr) return false;
  std::vector<SObvCoreDeviceId> members;
  {
    CSimpleLockGuard guard(m_GroupLock);
    for (const SAudioGroup& group : m_LocalGroups) members.insert(members.end(), group.Cameras.begin(), group.Cameras.end());
  }
  // Asked without the group lock, which is a leaf. Only listed or mirrored cameras: asking
  // must not make a cached one.
  std::vector<SObvCoreDeviceId> gone;
  for (const SObvCoreDeviceId& camera : members) {
    // A camera in several groups may be noted here more than once, which does no harm to the
    // erasing below.
    if (cameraManager->FindDevice(camera, true, false, true) == nullptr) gone.push_back(camera);
  }
  if (gone.empty()) return false;
  bool removed = false;
  CSimpleLockGuard guard(m_GroupLock);
  for (SAudioGroup& group : m_LocalGroups) {
    // The groups may have changed while the lock was free, so cameras are erased by key and not by
    // a remembered position. A group that loses its last camera stays in the list, empty.
    removed |= std::erase_if(group.Cameras, [&](const SObvCoreDeviceId& camera) {
                 return std::any_of(gone.begin(), gone.end(),
                                    [&](const SObvCoreDeviceId& other) { return other.Equals(camera); });
               }) > 0;
  }
  return removed;
}

bool CAudioManager::DeleteDevice(const SObvCoreDeviceId& key) {
  // The removal comes first: the purges below drop what belongs to devices no longer known, so
  // they must run when this one has already left the list.
  if (!RemoveDevice(key)) return false;
  {
    CSimpleLockGuard guard(m_GroupLock);
    // Only the local list is cleaned here; groups of remote audio devices are not touched.
    std::erase_if(m_LocalGroups, [&](const SAudioGroup& group) { return group.AudioDevice.Equals(key); });
  }
  if (ICameraManagerServices* cameras = GetCameraManagerServices()) cameras->PurgeGroupMembers();
  if (IDeviceStorageLocations* locations = GetDeviceStorageLocations()) locations->PurgeUnknownDevices();
  return true;
}

void CAudioManager::OnTimer(const CDateTime& now) {
  {
    // Devices that left the list leave the record of checks too.
    CReadLockGuard guard(m_ListLock);
    CSimpleLockGuard usage(m_UsageLock);
    // The record is keyed by the device's address. A stale entry could be matched by a new device
    // created at the same address, which would then skip its first check.
    std::erase_if(m_LastUsageCheck, [&](const auto& entry) {
      return std::find(m_Devices.begin(), m_Devices.end(), entry.first) == m_Devices.end();
    });
  }
  // Stopped recorders end here.
  ForEachListedDevice([&](CDevice& device) {
    // A listed device that is not a CAudioDevice is passed over.
    if (auto* audio = dynamic_cast<CAudioDevice*>(&device)) UpdateLinkedUsage(*audio, now);
  });
}

void CAudioManager::UpdateLinkedUsage(CAudioDevice& device, const CDateTime& now) {
  {
    CSimpleLockGuard usage(m_UsageLock);
    auto it = m_LastUsageCheck.find(&device);
    // With a check noted at 10:00:00.000, a call at 10:00:00.400 returns here and one at
    // 10:00:01.000 goes on. If the clock was set back to 09:00, the noted time is later than now
    // and the check runs, instead of waiting an hour.
    if (it != m_LastUsageCheck.end() && !it->second.IsZero() && it->second <= now &&
        now < it->second + CTimeInterval(kUsageCheckIntervalMs * kTicksPerMillisecond)) {
      return;
    }
    // Noted before the work and under the same lock as the test, so a second thread arriving
    // meanwhile returns early.
    m_LastUsageCheck[&device] = now;
  }
  device.DeleteStoppedRecorders();
  std::vector<SObvCoreDeviceId> cameras;
  // Fetched before the camera list is locked, since this call may go to the server's data.
  FindAudioGroup(device.GetDeviceId(), cameras, true);
  bool wanted = false;
  if (CDeviceManager* cameraManager = GetDeviceManager(eDeviceCategoryCamera); cameraManager != nullptr) {
    CReadLockGuard guard(cameraManager->GetListLock());
    for (const SObvCoreDeviceId& key : cameras) {
      CDevice* camera = cameraManager->FindDevice(key, true, false, false);
      if (camera != nullptr && camera->IsKeptActive()) {
        // One camera that is kept active is enough, so the rest need not be asked.
        wanted = true;
        break;
      }
    }
  }
  // Set after the camera list lock is released. Without cameras or a camera manager the wish is
  // false, which withdraws an earlier one. The usage is updated afterwards so that it sees the new
  // value.
  device.SetKeptActive(wanted);
  device.UpdateUsage(false);
}

void CAudioManager::ExportDeviceDetails(CStructuredElement* element, CDevice* device,
                                        const std::vector<CStdStr>& include) {
  if (element == nullptr || device == nullptr || device->GetCategory() != eDeviceCategoryAudio) return;
  const int32_t type = device->GetTypeCode();
  // Written whatever sections were asked for, straight into the element and not into a section of
  // its own.
  if (type == 61) device->XmlExchangeLibraryParameters(*element, true);
  const bool all = IncludesSection(include, "all");
  if (all || IncludesSection(include, "details")) {
    std::vector<SObvCoreDeviceId> keys;
    // Answers from the groups held here and does not ask the server, so a remote device without a
    // group exports an empty "cameras" element.
    FindAudioGroup(device->GetDeviceId(), keys, false);
    CStructuredElement cameras("cameras");
    for (const SObvCoreDeviceId& key : keys) AppendCameraElement(cameras, key);
    element->AddChild(cameras);
  }
  if (all || IncludesSection(include, "storagelocation")) {
    CStructuredElement locations("storagelocation");
    if (IDeviceStorageLocations* store = GetDeviceStorageLocations()) {
      for (const SStorageLocationItem& item : store->GetStorageLocationItemList(device->GetTypedExtendedId())) {
        CStructuredElement location("location");
        const SObvCoreDeviceId& key = item.Location;
        // A location has either a local or a remote id, and the one in use is written.
        // ParseExtraDeviceDetails restores the kind from the device the locations belong to.
        location.AddAttribute("ID", static_cast<long>(key.LocalId != 0 ? key.LocalId : key.RemoteId));
        location.AddAttribute("Trigger", item.Trigger);
        locations.AddChild(location);
      }
    }
    element->AddChild(locations);
  }
  // Not covered by "all": the section has to be named, and the device has to be of type 60.
  if (IncludesSection(include, "genericinfo") && type == 60) {
    CStructuredElement generic("genericinfo");
    SDeviceInfo info;
    device->GetDeviceInfo(info);
    info.XmlExchange(generic, true);
    device->XmlExchangeGenericVersions(generic, true);
    element->AddChild(generic);
  }
}

std::vector<SObvCoreDeviceId> CAudioManager::ReadCameras(const CStructuredElement& cameras, const char* caller) {
  std::vector<SObvCoreDeviceId> keys;
  for (int32_t index = 0; index < cameras.GetChildCount(); ++index) {
    SObvCoreDeviceId key;
    CStdStr error;
    if (!ReadDetailsCamera(cameras.GetChild(index), caller, error, key)) {
      // A faulty camera is logged and skipped, and the others still count. Storage locations are
      // stricter: there one faulty entry rejects the whole list.
      Log(error.c_str(), eLogError);
      continue;
    }
    keys.push_back(key);
  }
  return keys;
}

void CAudioManager::ParseExtraDeviceDetails(CStructuredElement* element, CDevice* device,
                                            std::vector<SRemoteDetailsRequest>& requests) {
  if (element == nullptr || device == nullptr || device->GetCategory() != eDeviceCategoryAudio) return;
  const SObvCoreDeviceId id = device->GetDeviceId();
  const bool remote = id.LocalId == 0;
  // A missing "cameras" element leaves the group alone, while an empty one empties it.
  if (const CStructuredElement* cameras = element->FindChild("cameras")) {
    const std::vector<SObvCoreDeviceId> keys = ReadCameras(*cameras, "ParseExtraDeviceDetails");
    SetAudioGroup(id, keys);
    if (remote) {
      SRemoteDetailsRequest request;
      request.Category = eDeviceCategoryCamera;
      // The group keeps the cameras as read, but the request names each of them once.
      for (const SObvCoreDeviceId& key : keys) AppendUnique(request.Keys, key);
      request.Include = {"details", "port", "masks", "tours"};
      requests.push_back(request);
    }
  }
  if (const CStructuredElement* locations = element->FindChild("storagelocation", true)) {
    std::vector<SStorageLocationItem> items;
    bool valid = true;
    for (int32_t index = 0; index < locations->GetChildCount() && valid; ++index) {
      const CStructuredElement* child = locations->GetChild(index);
      int32_t locationId = 0;
      int32_t trigger = 0;
      // The checks run left to right, so the null test protects the ones after it. ID 0 is refused
      // because it would name no location.
      valid = child != nullptr && child->GetName() == "location" && child->GetAttributeLong("ID", locationId) &&
              locationId != 0 && child->GetAttributeInt("Trigger", trigger);
      if (!valid) break;
      SStorageLocationItem item;
      // The location takes the kind of its device. ID 7 becomes local id 7 for a local device, and
      // remote id 7 on the same server for a remote one.
      item.Location = id.LocalId != 0 ? SObvCoreDeviceId(locationId, 0, "")
                                      : SObvCoreDeviceId(0, locationId, id.ServerName.c_str());
      item.Trigger = trigger;
      items.push_back(item);
    }
    // A faulty entry leaves the device's locations as they were.
    IDeviceStorageLocations* store = GetDeviceStorageLocations();
    if (valid && store != nullptr) {
      const STypedExtendedId typed = device->GetTypedExtendedId();
      // The old locations go only after the whole list was read, so the new ones replace them and
      // do not add to them.
      store->RemoveStorageLocationItem(typed, SObvCoreDeviceId());
      for (const SStorageLocationItem& item : items) store->AddStorageLocationItem(typed, item.Location, item.Trigger);
    }
  }
  if (CStructuredElement* generic = element->FindChild("genericinfo", true);
      generic != nullptr && device->GetTypeCode() == 60) {
    SDeviceInfo info;
    if (info.XmlExchange(*generic, false)) device->SetDeviceInfo(info);
  }
}

void CAudioManager::SetRemoteError(const char* text, uint32_t level) {
  {
    CWriteLockGuard guard(m_RemoteLock);
    // The text is stored without the prefix that the log line gets, and logging waits until the
    // lock is released.
    m_LastRemoteError = text;
  }
  Log((CStdStr("OnNotify: ") + text).c_str(), level);
}

void CAudioManager::OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) {
  if (Group != 2 || Category != eDeviceCategoryRemotePc || NotifyID != 1) {
    CDeviceManager::OnNotify(pCaller, Group, Category, NotifyID, Data);
    return;
  }
  IRemotePcServices* services = GetRemotePcServices();
  CStructuredElement server;
  // The data is copied out, so the loop below works on its own element and does not depend on the
  // interrogator. Without a copy the event is dropped silently.
  if (services == nullptr || !services->CopyServerData(pCaller, server)) return;
  if (ToLowerText(server.GetName().c_str()) != "server") {
    SetRemoteError("Didn't receive valid remote device server data", eLogWarning);
    return;
  }
  const CStdStr keyword = GetDeviceCategoryKey(eDeviceCategoryAudio);
  for (int32_t index = 0; index < server.GetChildCount(); ++index) {
    const CStructuredElement* child = server.GetChild(index);
    if (child == nullptr) {
      SetRemoteError("No remote device element", eLogError);
      return;
    }
    // Children of other device categories are normal in the server data and are skipped without an
    // error.
    if (child->GetName() != keyword) continue;
    const CStdStr host = server.GetAttribute("IP");
    const CStdStr idText = child->GetAttribute("ID");
    if (host.empty() || idText.empty()) {
      SetRemoteError("Remote device servername or device ID not found", eLogError);
      continue;
    }
    int32_t remoteId = 0;
    child->GetAttributeLong("ID", remoteId);
    // The text "0" passes the test for an empty ID above and is stopped here, since a key needs a
    // remote id.
    if (remoteId == 0) {
      SetRemoteError("Remote device ID is zero", eLogError);
      continue;
    }
    const SObvCoreDeviceId key(0, remoteId, host.c_str());
    if (child->FindAttribute("type") == nullptr) {
      SetRemoteError("Remote device type not found", eLogError);
      continue;
    }
    // TypeFromName gives 0 for a name it does not know.
    if (TypeFromName(child->GetAttribute("type").c_str()) == 0) {
      SetRemoteError("Unknown remote device type", eLogError);
      continue;
    }
    const CStructuredElement* cameras = child->FindChild("cameras");
    if (cameras == nullptr) return;
    // The key has no local id, so the group goes to the remote list and replaces what earlier
    // server data gave for this device.
    SetAudioGroup(key, ReadCameras(*cameras, "OnNotify"));
  }
}
