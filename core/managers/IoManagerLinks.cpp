/*
 * Keeps the table that ties I/O pins to cameras, held as four vectors: links of local and of
 * remote boxes, each split into input-class pins and the rest. m_LinkLock guards all four, and a
 * pin's type and its box's LocalId decide which vector is used, so a caller must pass the same
 * type when it stores and when it looks up. Calls to camera managers, the remote services or pin
 * state are made only after the link lock is released, working from copies or from a removal
 * result. Where a box must also be looked up in the device list, that lock is taken and released
 * before the link lock.
 */
#include <algorithm>

#include "core/camera/Camera.h"
#include "core/device/DeviceCategory.h"
#include "core/iobox/IoBox.h"
#include "core/managers/CameraManagerServices.h"
#include "core/managers/IoManager.h"
#include "core/managers/RemotePcServices.h"

namespace {

bool IsLinkOf(const SPinCameraLink& link, const SObvCoreDeviceId& box, int32_t pinNumber) {
  return link.PinNumber == pinNumber && link.IoBox.Equals(box);
}

}  // namespace

// Hands out a reference to the member vector itself, so the caller must hold m_LinkLock for as
// long as it uses the result. A box with LocalId 5 and an input-class pin gives
// m_LocalSwitchingLinks; LocalId 0 with the same pin gives m_RemoteSwitchingLinks.
std::vector<SPinCameraLink>& CIoManager::SelectLinks(const SObvCoreDeviceId& box, int32_t pinType) {
  const bool switching = CIoBox::IsInputClass(pinType);
  if (box.LocalId != 0) return switching ? m_LocalSwitchingLinks : m_LocalRawLinks;
  return switching ? m_RemoteSwitchingLinks : m_RemoteRawLinks;
}

// Replaces the pin's whole camera list; an empty `cameras` just clears it. Links stored for the
// same pin under a type of the other class sit in another vector and stay untouched.
void CIoManager::SetCameraList(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType,
                               const std::vector<SObvCoreDeviceId>& cameras) {
  std::vector<SObvCoreDeviceId> unique;
  for (const SObvCoreDeviceId& camera : cameras) {
    // The first occurrence wins and order is kept: cameras 4, 7, 4 become 4, 7 with one error
    // logged.
    const bool repeated = std::any_of(unique.begin(), unique.end(),
                                      [&](const SObvCoreDeviceId& earlier) { return earlier.Equals(camera); });
    if (repeated) {
      CStdStr text;
      text.Format("SetCameraList: Duplicate camera ID %ld", static_cast<long>(camera.LocalId));
      Log(text.c_str(), eLogError);
      continue;
    }
    unique.push_back(camera);
  }
  size_t removed = 0;
  {
    CSimpleLockGuard links(m_LinkLock);
    std::vector<SPinCameraLink>& list = SelectLinks(box, pinType);
    // Old links go before the new ones are appended; the other way round, this erase would take
    // the new ones too.
    removed = std::erase_if(list, [&](const SPinCameraLink& link) { return IsLinkOf(link, box, pinNumber); });
    for (const SObvCoreDeviceId& camera : unique) list.push_back(SPinCameraLink{camera, box, pinNumber});
  }
  // Clearing a pin that had no links changes nothing, so nothing is marked for saving.
  if (removed > 0 || !unique.empty()) {
    // After the link lock: boxes drop links while the list lock is held.
    MarkBoxDirty(box);
    SetDirty(true);
  }
}

std::vector<SObvCoreDeviceId> CIoManager::GetCameraList(const SObvCoreDeviceId& box, int32_t pinIndex) {
  // A copy of the pin, so its type and number can be used once the list lock is gone. `pinIndex`
  // is a position in the box, while links are stored by PinNumber.
  CIoBox::CIoPin pin;
  bool found = false;
  {
    CReadLockGuard guard(m_ListLock);
    CIoBox* listed = FindBoxLocked(box);
    if (listed != nullptr && pinIndex >= 0 && pinIndex < listed->GetPinCount()) {
      pin = listed->GetPinByIndex(pinIndex);
      found = true;
    }
  }
  // An index outside the box's pins ends here as well as an unlisted box.
  if (!found) {
    Log("GetCameraList: IoBox not found", eLogError);
    return {};
  }
  std::vector<SObvCoreDeviceId> cameras;
  CSimpleLockGuard links(m_LinkLock);
  for (const SPinCameraLink& link : SelectLinks(box, pin.Type)) {
    if (IsLinkOf(link, box, pin.PinNumber)) cameras.push_back(link.Camera);
  }
  return cameras;
}

// A listed box is answered from the links here, with true even if the pin has no cameras. An
// unlisted local box gives false, and only an unlisted box with LocalId 0 is passed on to the
// remote services.
bool CIoManager::GetGroupDevices(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType,
                                 std::vector<SObvCoreDeviceId>& cameras) {
  cameras.clear();
  bool found;
  {
    CReadLockGuard guard(m_ListLock);
    found = FindBoxLocked(box) != nullptr;
  }
  if (found) {
    CSimpleLockGuard links(m_LinkLock);
    for (const SPinCameraLink& link : SelectLinks(box, pinType)) {
      if (IsLinkOf(link, box, pinNumber)) cameras.push_back(link.Camera);
    }
    return true;
  }
  if (box.LocalId != 0) return false;
  IRemotePcServices* services = GetRemotePcServices();
  return services != nullptr && services->GetPinCameraList(box, pinNumber, pinType, cameras);
}

// Searches the local vectors only, whatever the LocalId of the pin's box.
bool CIoManager::HasPinCameraList(const SIoPinRef& pin) {
  CSimpleLockGuard links(m_LinkLock);
  const std::vector<SPinCameraLink>& list =
      CIoBox::IsInputClass(pin.PinType) ? m_LocalSwitchingLinks : m_LocalRawLinks;
  return std::any_of(list.begin(), list.end(),
                     [&](const SPinCameraLink& link) { return IsLinkOf(link, pin.DeviceId, pin.PinNumber); });
}

// Drops a single link, the one added last for the pin, where RemovePinCameraList drops them all.
bool CIoManager::RemoveLastPinCameraLink(const SIoPinRef& pin) {
  bool removed = false;
  {
    CSimpleLockGuard links(m_LinkLock);
    std::vector<SPinCameraLink>& list = CIoBox::IsInputClass(pin.PinType) ? m_LocalSwitchingLinks : m_LocalRawLinks;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (IsLinkOf(*it, pin.DeviceId, pin.PinNumber)) {
        // A reverse iterator's base() lies one element past the one it refers to, hence the step
        // first: for a match at index 2, it.base() is index 3 and std::next(it).base() is index 2.
        // The erase invalidates `it`, so the loop must stop here.
        list.erase(std::next(it).base());
        removed = true;
        break;
      }
    }
  }
  if (!removed) return false;
  // Without the list lock: the cameras ask this manager while they hold their own locks.
  if (ICameraManagerServices* cameras = GetCameraManagerServices()) cameras->RemoveInvalidScheduleInputs();
  return true;
}

bool CIoManager::RemovePinCameraList(const SIoPinRef& pin) {
  size_t removed = 0;
  {
    CSimpleLockGuard links(m_LinkLock);
    removed = std::erase_if(SelectLinks(pin.DeviceId, pin.PinType),
                            [&](const SPinCameraLink& link) { return IsLinkOf(link, pin.DeviceId, pin.PinNumber); });
  }
  if (removed == 0) return false;
  SetDirty(true);
  if (ICameraManagerServices* cameras = GetCameraManagerServices()) cameras->RemoveInvalidScheduleInputs();
  return false;
}

// Copies the local links, asks about each camera without the lock, then erases under the lock
// again. The vectors may have changed meanwhile, so the erase goes by camera identity and not by
// remembered positions.
bool CIoManager::RemoveStaleCameraLinks() {
  CDeviceManager* cameraManager = GetDeviceManager(eDeviceCategoryCamera);
  // Without a camera manager no camera can be judged gone.
  if (cameraManager == nullptr) return false;
  std::vector<SPinCameraLink> copies;
  {
    CSimpleLockGuard links(m_LinkLock);
    copies = m_LocalSwitchingLinks;
    copies.insert(copies.end(), m_LocalRawLinks.begin(), m_LocalRawLinks.end());
  }
  // Asked without the link lock: the camera manager's list lock is never taken inside it.
  // A camera of a server counts as there while a device list or the server describes it;
  // asking must not make a cached camera.
  IRemotePcServices* services = GetRemotePcServices();
  std::vector<SObvCoreDeviceId> gone;
  for (const SPinCameraLink& link : copies) {
    const SObvCoreDeviceId& camera = link.Camera;
    const bool there = camera.LocalId != 0
                           ? cameraManager->FindDeviceById(camera, true) != nullptr
                           : cameraManager->HasDevice(camera, true, true, true) ||
                                 (services != nullptr && services->GetRemoteDeviceCategory(camera) != 0);
    if (!there) gone.push_back(camera);
  }
  if (gone.empty()) return false;
  // Cameras with LocalId 0 are told apart by RemoteId and ServerName, so all three fields must
  // match.
  auto isGone = [&](const SPinCameraLink& link) {
    return std::any_of(gone.begin(), gone.end(), [&](const SObvCoreDeviceId& camera) {
      return camera.LocalId == link.Camera.LocalId && camera.RemoteId == link.Camera.RemoteId &&
             camera.ServerName == link.Camera.ServerName;
    });
  };
  CSimpleLockGuard links(m_LinkLock);
  // Joined with + so that both vectors are always cleaned; a short-circuiting || could skip the
  // second.
  const size_t removed = std::erase_if(m_LocalSwitchingLinks, isGone) + std::erase_if(m_LocalRawLinks, isGone);
  return removed > 0;
}

// Only links of input-class pins on local boxes count here; when none of them is active, the
// remote services decide.
bool CIoManager::IsCameraAlarmActive(const SObvCoreDeviceId& camera) {
  std::vector<SPinCameraLink> copies;
  {
    CSimpleLockGuard links(m_LinkLock);
    copies = m_LocalSwitchingLinks;
  }
  for (const SPinCameraLink& link : copies) {
    if (!link.Camera.Equals(camera)) continue;
    const int32_t state = GetPinState(link.IoBox, link.PinNumber);
    // Both -1 and 0 count as not active; any other state ends the search.
    if (state != -1 && state != 0) return true;
  }
  IRemotePcServices* services = GetRemotePcServices();
  return services != nullptr && services->IsCameraPinActive(camera);
}

void CIoManager::ForceScheduleChecks(const SObvCoreDeviceId& box, int32_t pinNumber) {
  if (box.LocalId == 0) return;
  std::vector<SObvCoreDeviceId> cameras;
  {
    CSimpleLockGuard links(m_LinkLock);
    for (const SPinCameraLink& link : m_LocalSwitchingLinks) {
      if (IsLinkOf(link, box, pinNumber)) cameras.push_back(link.Camera);
    }
  }
  CDeviceManager* cameraManager = GetDeviceManager(eDeviceCategoryCamera);
  if (cameras.empty() || cameraManager == nullptr) return;
  // Held across the whole loop, so that a camera found in the list is not taken off it under this
  // lock while its check is forced. The link lock is already released by now.
  CReadLockGuard guard(cameraManager->GetListLock());
  for (const SObvCoreDeviceId& key : cameras) {
    // Listed or mirrored cameras only: a look-up that makes a cached camera would keep it.
    if (auto* camera = dynamic_cast<CCamera*>(cameraManager->FindDevice(key, true, false, true))) {
      camera->ForceScheduleCheck();
    }
  }
}
