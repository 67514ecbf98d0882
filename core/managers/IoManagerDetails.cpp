/*
 * Carries the camera links, positions and limits of the I/O boxes into and out of the device
 * details, and keeps two sources of detection from working on one camera. Export hangs a "cameras"
 * element under every pin, and parsing turns those elements back into links, collecting a server's
 * cameras for a further request. Notifications enter through OnNotify, which starts schedule
 * checks, clears a storage alert or lets the box pins follow a camera's metadata setting. Both
 * directions of the exclusion match devices by name or by server address and port. Where both list
 * locks are needed, the camera manager's is taken first.
 */
#include <algorithm>
#include <cstdlib>

#include "core/camera/Camera.h"
#include "core/device/DeviceCategory.h"
#include "core/device/DeviceInfo.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/iobox/IoBox.h"
#include "core/managers/DetailsCameras.h"
#include "core/managers/IoManager.h"
#include "core/managers/PropertyLookup.h"
#include "core/runtime/HostNames.h"
#include "core/runtime/Property.h"
#include "core/runtime/StructuredElement.h"

namespace {

// Export and parsing share this test, so a type that gets a "Positions" section also has it read
// back. It is narrower than IsPlatformBox: type 52, for instance, is a platform box without a
// position list.
bool HasPositionList(int32_t type) {
  return type == 50 || type == 51 || type == 58 || type == 59 || type == 60 || type == 61;
}

// The camera-platform boxes whose library pins follow the camera's metadata.
bool IsPlatformBox(int32_t type) {
  switch (type) {
    case 50: case 51: case 52: case 53: case 54: case 58: case 59: case 60: case 61: case 63: return true;
    default: return false;
  }
}

// A device without a TCP/IP port matches nothing, not even another one without a port, because
// both casts must succeed.
bool SamePort(CDevice& a, CDevice& b) {
  auto* first = dynamic_cast<CTcpIpPort*>(a.GetPort());
  auto* second = dynamic_cast<CTcpIpPort*>(b.GetPort());
  return first != nullptr && second != nullptr && first->GetServerName() == second->GetServerName() &&
         first->GetServerPort() == second->GetServerPort();
}

}  // namespace

// Looks for the exact word and does not expand "all"; a caller that wants "all" to count must ask
// for it separately.
bool IncludesSection(const std::vector<CStdStr>& include, const char* text) {
  return std::find(include.begin(), include.end(), CStdStr(text)) != include.end();
}

// The camera of a pin link or audio group in the details: this PC's address for a camera
// of this PC, else its server.
void AppendCameraElement(CStructuredElement& cameras, const SObvCoreDeviceId& camera) {
  // Camera (7, 0) is written as ID 7 with this PC's address, camera (0, 12, "srv") as ID 12 with
  // "srv". Writing a real address lets another PC read the first one as a camera of this server,
  // while this PC recognises it as its own.
  CStructuredElement element("camera");
  element.AddAttribute("ServerName",
                       camera.LocalId != 0 ? GetPreferredLocalIpAddress().c_str() : camera.ServerName.c_str());
  element.AddAttribute("ID", static_cast<long>(camera.LocalId != 0 ? camera.LocalId : camera.RemoteId));
  cameras.AddChild(element);
}

void CIoManager::ExportDeviceDetails(CStructuredElement* element, CDevice* device,
                                     const std::vector<CStdStr>& include) {
  auto* box = dynamic_cast<CIoBox*>(device);
  if (element == nullptr || box == nullptr || device->GetCategory() != eDeviceCategoryIoBox) return;
  const int32_t type = device->GetTypeCode();
  // This section is written only when asked for by name and does not depend on "all" or "details",
  // so it comes before the return below.
  if (IncludesSection(include, "genericinfo") && type == 60) {
    CStructuredElement generic("genericinfo");
    SDeviceInfo info;
    device->GetDeviceInfo(info);
    info.XmlExchange(generic, true);
    SGenericObjectDetectionLimit limit;
    box->GetObjectDetectionRecord(limit);
    limit.SerializeToXml(generic, true);
    device->XmlExchangeGenericVersions(generic, true);
    element->AddChild(generic);
  }
  if (!IncludesSection(include, "all") && !IncludesSection(include, "details")) return;
  CStructuredElement* pins = element->FindChild("pins");
  // The pins may already be in the element and are then reused. Otherwise they are looked up again
  // after being added, because the local object ends with this block and the cameras must go into
  // the element's own child.
  if (pins == nullptr) {
    CStructuredElement made("pins");
    box->SerializePins(made, true);
    element->AddChild(made);
    pins = element->FindChild("pins");
    if (pins == nullptr) return;
  }
  const SObvCoreDeviceId id = device->GetDeviceId();
  // GetCameraList goes by position, so the children of "pins" must stand in the order of the box's
  // pin list, or cameras land under the wrong pin. A pin without cameras still gets an empty
  // "cameras" element, which clears its links when read back.
  for (int32_t index = 0; index < pins->GetChildCount(); ++index) {
    CStructuredElement cameras("cameras");
    for (const SObvCoreDeviceId& camera : GetCameraList(id, index)) AppendCameraElement(cameras, camera);
    pins->GetChild(index)->AddChild(cameras);
  }
  // Reached only with "all" or "details", and "positions" must be named besides: "all" alone
  // writes no positions.
  if (IncludesSection(include, "positions") && HasPositionList(type)) {
    CStructuredElement positions("Positions");
    box->SerializePositionList(positions, true, id.LocalId == 0);
    element->AddChild(positions);
  }
}

// On failure the key is left as it was and the error text begins with the caller's name; logging
// is left to the caller.
bool ReadDetailsCamera(const CStructuredElement* child, const char* caller, CStdStr& error, SObvCoreDeviceId& key) {
  if (child == nullptr) {
    error.Format("%s: Error retrieving camera element", caller);
    return false;
  }
  if (child->GetName() != "camera") {
    error.Format("%s: Incorrect camera element found", caller);
    return false;
  }
  int32_t id = 0;
  // Zero is refused because it marks the unused half of a device key.
  if (!child->GetAttributeLong("ID", id) || id == 0) {
    error.Format("%s: No or invalid ID in camera element", caller);
    return false;
  }
  // The name decides which half of the key is filled: ID 7 under a name of this PC becomes local
  // id 7, under any other name remote id 7 on that server.
  const CStdStr server = child->GetAttribute("ServerName");
  // Every name of this PC, "127.0.0.1" among them, gives a camera of this PC.
  key = IsLocalHostName(server.c_str()) ? SObvCoreDeviceId(id, 0, "") : SObvCoreDeviceId(0, id, server.c_str());
  return true;
}

void CIoManager::ParseExtraDeviceDetails(CStructuredElement* element, CDevice* device,
                                         std::vector<SRemoteDetailsRequest>& requests) {
  auto* box = dynamic_cast<CIoBox*>(device);
  if (element == nullptr || box == nullptr || device->GetCategory() != eDeviceCategoryIoBox) return;
  const SObvCoreDeviceId id = device->GetDeviceId();
  // An empty id counts as neither local nor remote: it gets no pin links and leads to no camera
  // request.
  const bool remote = id.LocalId == 0 && !id.IsEmpty();
  const int32_t type = device->GetTypeCode();

  // The limits first: the self-describing box learns from them how many positions it keeps.
  if (CStructuredElement* generic = element->FindChild("genericinfo", true); generic != nullptr && type == 60) {
    SDeviceInfo info;
    // Information and limits are stored only when the device information could be read; otherwise
    // the box keeps both. The limits are read over the box's present ones.
    if (info.XmlExchange(*generic, false)) {
      device->SetDeviceInfo(info);
      SGenericObjectDetectionLimit limit;
      box->GetObjectDetectionRecord(limit);
      limit.SerializeToXml(*generic, false);
      box->SetObjectDetectionRecord(limit);
    }
  }
  if (CStructuredElement* positions = element->FindChild("Positions"); positions != nullptr && HasPositionList(type)) {
    if (id.LocalId != 0) {
      box->SerializePositionList(*positions, false, true);
      box->SetAllInitialParameters();
    } else {
      box->SerializePositionList(*positions, false, false);
      box->SerializePositionList(*positions, false, true);
      box->SetPositionsReceived(true);
    }
  }
  if (type == 48) {
    int32_t channel = 0;
    element->GetAttributeInt("Channel", channel);
    box->SetChannel(channel);
  }

  std::vector<SObvCoreDeviceId> remoteCameras;
  if (CStructuredElement* pins = element->FindChild("pins")) {
    for (int32_t index = 0; index < pins->GetChildCount(); ++index) {
      const CStructuredElement* pin = pins->GetChild(index);
      if (pin == nullptr) {
        Log("ParseExtraDeviceDetails: Error retrieving pin element", eLogError);
        continue;
      }
      if (pin->GetName() != "pin") {
        Log("ParseExtraDeviceDetails: Incorrect pin element found", eLogError);
        continue;
      }
      int32_t pinNumber = 0;
      int32_t pinType = 0;
      pin->GetAttributeInt("PinNumber", pinNumber);
      pin->GetAttributeInt("Type", pinType);
      const CStructuredElement* cameras = pin->FindChild("cameras");
      // A pin without a "cameras" element keeps its links, whereas an empty element passes an
      // empty list on and so removes them.
      if (cameras == nullptr || id.IsEmpty()) continue;
      std::vector<SObvCoreDeviceId> keys;
      for (int32_t cameraIndex = 0; cameraIndex < cameras->GetChildCount(); ++cameraIndex) {
        SObvCoreDeviceId key;
        CStdStr error;
        // A faulty camera costs only itself: of three elements with one ID of 0, the pin still
        // gets the other two.
        if (!ReadDetailsCamera(cameras->GetChild(cameraIndex), "ParseExtraDeviceDetails", error, key)) {
          Log(error.c_str(), eLogError);
          continue;
        }
        keys.push_back(key);
        // A camera triggered by several pins is requested once. The pin's own list may hold
        // repeats, as SetCameraList drops them.
        const bool known = std::any_of(remoteCameras.begin(), remoteCameras.end(),
                                       [&](const SObvCoreDeviceId& other) { return other.Equals(key); });
        if (remote && !known) remoteCameras.push_back(key);
      }
      SetCameraList(id, pinNumber, pinType, keys);
    }
  }
  // The cameras are asked for only when the details carry a "port" element, and in one request for
  // all pins together.
  if (remote && element->FindChild("port") != nullptr) {
    SRemoteDetailsRequest request;
    request.Category = eDeviceCategoryCamera;
    request.Keys = remoteCameras;
    request.Include = {"details", "port", "masks", "tours"};
    requests.push_back(request);
  }
}

void CIoManager::OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) {
  CDeviceManager::OnNotify(pCaller, Group, Category, NotifyID, Data);
  if (pCaller == nullptr) return;
  // These three tests check each number on its own, so a pair such as group 2, category 9 with
  // number 3 also passes and ends at the sender lookup unless a box posted it. A new event needs
  // its numbers admitted here as well as a branch below.
  if (Group != 1 && Group != 2 && Group != 10) return;
  if (Category != 9 && Category != 10 && Category != 15) return;
  if (NotifyID != 2 && NotifyID != 3 && NotifyID != 39 && NotifyID != 43) return;

  if (Group == 2 && Category == eDeviceCategoryCamera && NotifyID == 43) {
    // Group 2 is posted by the devices' property managers; the camera posts in its own
    // thread and is alive meanwhile.
    if (auto* camera = dynamic_cast<CCamera*>(static_cast<CPropertyManager*>(pCaller))) FollowMetaData(camera);
    return;
  }
  if (Group == 10 && Category == 15 && NotifyID == 2) {
    // Data is part of the alert code, so only the alert of that location is cleared, and the pin
    // stays on while others are held. The five parts must give the same code as when the alert was
    // raised.
    SetPinState(MakeErrorCode(1, 15, Data, 3, 1), false, SObvCoreDeviceId(kSystemIoBoxId, 0, ""), kSystemAlertPinNumber);
    return;
  }
  // A pin event of one of this manager's boxes; the sender is looked up by address first,
  // as the box may have gone since it posted.
  SObvCoreDeviceId box;
  {
    // Only the id leaves this block: the box pointer holds no longer than the lock, and the
    // schedule checks run with the lock released.
    CReadLockGuard guard(m_ListLock);
    CIoBox* sender = FindBoxBySenderLocked(pCaller, true);
    if (sender == nullptr) return;
    box = sender->GetDeviceId();
  }
  ForceScheduleChecks(box, Data);
}

void CIoManager::DisableRecorderDetectionPins(const CStdStr& cameraName) {
  std::vector<SObvCoreDeviceId> boxes;
  GetDeviceIdList(boxes, true);
  // The ids are collected first and each box is looked up again under its own lock, so one deleted
  // in between is simply passed over.
  for (const SObvCoreDeviceId& key : boxes) {
    CReadLockGuard guard(m_ListLock);
    CIoBox* box = FindBoxLocked(key);
    if (box == nullptr) continue;
    for (CIoBox::CIoPin pin : box->GetPinsOfType(CIoBox::kMotionDetectionPin)) {
      if (pin.Name != cameraName || pin.PinNumber == -1 || !pin.Enable) continue;
      // The loop variable is a copy; nothing changes in the box until SetPin stores it.
      pin.Enable = false;
      box->SetPin(pin);
      box->SetDirtyDevice(true);
    }
  }
}

namespace {

// The camera of a camera box, when it can deliver metadata from the box's address, stops
// it ("Use Meta Data" 0): the box's detection takes over. Under the camera list lock.
void ClearUseMetaData(CDevice* device, CIoBox& box) {
  // A null device fails the cast and ends here, so callers may pass a lookup result unchecked.
  auto* camera = dynamic_cast<CCamera*>(device);
  if (camera == nullptr || !camera->CanMetaData() || !SamePort(*camera, box)) return;
  if (IProperty* useMetaData = FindPropertyByItem(*camera, eDeviceCategoryCamera, 43))
    useMetaData->SetValueFromText("0");
}

}  // namespace

void CIoManager::ExcludeRecorderDetection(CIoBox& box) {
  CDeviceManager* cameras = GetDeviceManager(eDeviceCategoryCamera);
  if (cameras == nullptr) return;
  const CStdStr name = box.GetName();
  CReadLockGuard cameraList(cameras->GetListLock());
  CDevice* camera = cameras->FindDeviceByName(name.c_str(), true, false, false);
  if (camera == nullptr) return;
  // The camera list lock is still held here, which keeps the camera pointer valid while the box
  // list lock is taken inside.
  if (SamePort(*camera, box)) DisableRecorderDetectionPins(name);
  // The camera's metadata analytics give way as well.
  ClearUseMetaData(camera, box);
  camera->SetDirtyDevice(true);
}

void CIoManager::ExcludeCameraMetaData(CIoBox& box) {
  CDeviceManager* cameras = GetDeviceManager(eDeviceCategoryCamera);
  if (cameras == nullptr) return;
  CReadLockGuard cameraList(cameras->GetListLock());
  ClearUseMetaData(cameras->FindDeviceByName(box.GetName().c_str(), true, false, false), box);
}

void CIoManager::FollowMetaData(CDevice* device) {
  auto* camera = dynamic_cast<CCamera*>(device);
  if (camera == nullptr || camera->GetCategory() != eDeviceCategoryCamera || !camera->CanMetaData() ||
      camera->GetDeviceIdNumber() == 0) {
    return;
  }
  IProperty* useMetaData = FindPropertyByItem(*camera, eDeviceCategoryCamera, 43);
  if (useMetaData == nullptr) return;
  const bool wanted = useMetaData->GetValueText() != "0";
  // Work is done only when setting and stream disagree: any text but "0" with status 0 starts it,
  // "0" with another status stops it. A repeated notification therefore changes nothing.
  const int32_t monitoring = camera->GetMetaMonitoringStatus();
  if (wanted && monitoring == 0) {
    std::vector<SObvCoreDeviceId> boxes;
    GetDeviceIdList(boxes, true);
    // The library pins of the camera's own platform box give way to the metadata stream.
    for (const SObvCoreDeviceId& key : boxes) {
      // The lock lasts for one box, so this method holds no list lock when monitoring is started
      // or stopped.
      CReadLockGuard guard(m_ListLock);
      CIoBox* box = FindBoxLocked(key);
      if (box == nullptr || !IsPlatformBox(box->GetTypeCode()) || !SamePort(*camera, *box)) continue;
      for (CIoBox::CIoPin pin : box->GetPinsOfType(CIoBox::kLibraryPin)) {
        pin.Enable = false;
        box->SetPin(pin);
        box->SetDirtyDevice(true);
      }
    }
    if (!camera->StartMetaMonitoring(0)) Log("CIoManager::OnNotify(): StartMetaMonitoring Error", eLogError);
    DisableRecorderDetectionPins(camera->GetName());
    camera->SetDirtyDevice(true);
  } else if (!wanted && monitoring != 0) {
    if (!camera->StopMetaMonitoring()) Log("CIoManager::OnNotify(): StopMetaMonitoring Error", eLogError);
    // The stopped stream ends no alarm: the active package's input goes off here.
    IProperty* active = FindPropertyByItem(*camera, eDeviceCategoryCamera, 45);
    // Item 45 holds the active package's number as text: "3" looks up package 3 and clears the
    // input of its pin. When the lookup fails, no input is touched.
    SWqzPackage package;
    if (active != nullptr && camera->GetWqzPackageInfo(std::atoi(active->GetValueText().c_str()), package)) {
      ClearPackageInput(package.PinNumber);
    }
  }
}
