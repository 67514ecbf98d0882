// The packages' pins on the metadata-filter I/O box and the application of a package to the
// analytics engine.
#include <algorithm>

#include "core/camera/CameraIoManager.h"
#include "core/device/DeviceCategory.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/iobox/WqzIoBox.h"
#include "core/managers/CameraManager.h"
#include "core/managers/IoManager.h"
#include "core/metadata/cameras/MetaDataCamera.h"
#include "core/metadata/cameras/WqzPackageApply.h"
#include "core/metadata/library/ControlMetaData.h"

namespace {

// Keeps a camera's list of packages in step with their pins on the shared I/O box, and loads one
// package into the analytics engine. Packages are matched by ID and the stored pin number outranks
// the caller's, so a pin survives edits of its package. The methods that change pins hold
// m_ReplaceLock throughout but m_PackageLock only while they copy or store the list, never during
// box work. SetWqzPackageConfiguration is the way into the engine for the active package in slot 0
// and the preview in slot 1.
CCameraManager* CameraManager() { return dynamic_cast<CCameraManager*>(GetDeviceManager(eDeviceCategoryCamera)); }

SObvCoreDeviceId WqzBoxId() { return SObvCoreDeviceId(CMetaDataCameraCore::kWqzIoBoxId, 0, ""); }

}  // namespace

// A camera with the full name "Gate" and a package "Line" give "Gate - Line", which tells apart
// packages of the same name on different cameras.
CStdStr CMetaDataCameraCore::PinName(const CStdStr& packageName) {
  return m_Host.Camera->GetFullName() + " - " + packageName;
}

// Works in two passes: the old packages first hand their pins on or give them up, then each
// package in the new list keeps a pin of its own or gets a fresh one. Finally the active and
// default ids are checked against the new list.
bool CMetaDataCameraCore::SetWqzPackageList(std::vector<SWqzPackage> list) {
  if (!m_Host.Camera->CanMetaData()) {
    Log(kNotSupported);
    return false;
  }
  // Two replacements must not interleave their pin work.
  CSimpleLockGuard replacing(m_ReplaceLock);
  std::vector<SWqzPackage> old;
  {
    CSimpleLockGuard guard(m_PackageLock);
    old = m_Packages;
  }
  // A camera without a device number gets no pin work; its list is still stored and its ids are
  // still checked.
  CIoManager* io = m_Host.Camera->GetDeviceIdNumber() != 0 ? FindIoManager() : nullptr;
  for (const SWqzPackage& previous : old) {
    auto it = std::find_if(list.begin(), list.end(), [&](const SWqzPackage& p) { return p.ID == previous.ID; });
    // Whatever number the caller sent for a known ID is replaced, since the pin belongs to the
    // stored package.
    if (it != list.end()) it->PinNumber = previous.PinNumber;
    if (io == nullptr) continue;
    io->WithWqzIoBox([&](CWqzIoBox* box) {
      if (box == nullptr) return;
      if (it == list.end()) {
        if (box->HasPin(previous.PinNumber, PinType(previous))) {
          box->RemovePin(previous.PinNumber, PinType(previous));
          box->SetDirtyDevice(true);
        }
        return;
      }
      if (it->DetectionType != previous.DetectionType) {
        // The type changes before the name, because the rename below addresses the pin by number
        // and new type.
        box->SetPinType(previous.PinNumber, PinType(*it));
        box->SetDirtyDevice(true);
      }
      if (it->Name != previous.Name) {
        box->SetPinName(previous.PinNumber, PinType(*it), PinName(it->Name).c_str());
        box->SetDirtyDevice(true);
      }
    });
  }
  {
    CSimpleLockGuard guard(m_PackageLock);
    m_Packages = list;
    // Rebuilt from the whole list: with packages 1 and 3, id 2 is marked free again. Index 0 is
    // not touched, as ids start at 1.
    for (int32_t id = 1; id <= kMaxPackageId; ++id) {
      m_FreeIds[id] = std::none_of(list.begin(), list.end(), [id](const SWqzPackage& p) { return p.ID == id; });
    }
  }

  const int32_t active = m_Host.ActiveWqzId->GetValue();
  const int32_t fallback = m_Host.DefaultActiveWqzId->GetValue();
  bool activeFound = false;
  bool fallbackFound = false;
  CCameraManager* cameras = CameraManager();
  for (SWqzPackage& package : list) {
    activeFound = activeFound || package.ID == active;
    fallbackFound = fallbackFound || package.ID == fallback;
    if (io == nullptr) continue;
    const int32_t type = PinType(package);
    int32_t added = -1;
    io->WithWqzIoBox([&](CWqzIoBox* box) {
      if (box == nullptr) return;
      const CIoBox::CIoPin pin = box->GetPin(package.PinNumber, type);
      // A number alone does not prove ownership, because the box is shared by cameras. A pin that
      // belongs to another camera is left as it is and this package looks for a free one.
      const bool own = cameras != nullptr && cameras->FindCameraWithPackagePin(package.PinNumber) == m_Host.Camera;
      if (pin.PinNumber >= 1 && own) {
        if (pin.Name != PinName(package.Name)) {
          box->SetPinName(package.PinNumber, type, PinName(package.Name).c_str());
          box->SetDirtyDevice(true);
        }
        return;
      }
      const int32_t number = box->FindFreePinNumber(type);
      if (number == -1 || box->GetPin(number, type).PinNumber != -1) return;
      CIoBox::CIoPin fresh;
      fresh.PinNumber = number;
      fresh.Type = type;
      fresh.Name = PinName(package.Name);
      box->AddPin(fresh);
      box->SetDirtyDevice(true);
      added = number;
    });
    // Stands for no box, a pin that was kept, or no free number; in each case the package keeps
    // the number it had.
    if (added == -1) continue;
    // Bound after the box's list lock is let go: the link lock comes first.
    io->SetCameraList(WqzBoxId(), added, type, {m_Host.Camera->GetDeviceId()});
    package.PinNumber = added;
  }
  {
    CSimpleLockGuard guard(m_PackageLock);
    // Stored a second time because the loop above may have given out new pin numbers.
    m_Packages = list;
  }
  // An id whose package is gone falls back to 0, which stands for no active package.
  if (!activeFound && active != 0) {
    m_Host.ActiveWqzId->SetValue(0);
    m_Host.Camera->SetDirtyDevice(true);
  }
  if (!fallbackFound && fallback != 0) {
    m_Host.DefaultActiveWqzId->SetValue(0);
    m_Host.Camera->SetDirtyDevice(true);
  }
  return true;
}

// The preview mode decides where the edit goes: 0 changes the stored package, 1 only the preview
// copy, 2 both. An ID that is not stored fails in modes 0 and 2, before the preview copy is
// touched.
bool CMetaDataCameraCore::SetWqzPackageInfo(const SWqzPackage& package) {
  if (!m_Host.Camera->CanMetaData()) {
    Log(kNotSupported);
    return false;
  }
  CSimpleLockGuard replacing(m_ReplaceLock);
  bool typeChanged = false;
  bool nameChanged = false;
  int32_t pinNumber = 0;
  {
    CSimpleLockGuard guard(m_PackageLock);
    const int32_t mode = m_PreviewMode.load();
    if (mode != 1) {
      SWqzPackage* stored = FindLocked(package.ID);
      if (stored == nullptr) {
        Log("MetaDataDevice: Error Can't find PackageInfo");
        return false;
      }
      // A differing pin number is logged but does not stop the edit; the stored number is put back
      // after the copy.
      if (package.PinNumber != stored->PinNumber) Log("MetaDataDevice: Error Invalid PinNumber");
      pinNumber = stored->PinNumber;
      typeChanged = stored->DetectionType != package.DetectionType;
      nameChanged = stored->Name != package.Name;
      *stored = package;
      stored->PinNumber = pinNumber;
    }
    if (mode != 0) m_PreviewPackage = package;
  }
  // In mode 1 both flags are still false, so a pure preview edit never reaches the box.
  if ((typeChanged || nameChanged) && m_Host.Camera->GetDeviceIdNumber() != 0) {
    if (CIoManager* io = FindIoManager()) {
      io->WithWqzIoBox([&](CWqzIoBox* box) {
        if (box == nullptr) return;
        if (typeChanged) {
          box->SetPinType(pinNumber, PinType(package));
          box->SetDirtyDevice(true);
        }
        if (nameChanged) {
          box->SetPinName(pinNumber, PinType(package), PinName(package.Name).c_str());
          box->SetDirtyDevice(true);
        }
      });
    }
  }
  return true;
}

// With create true it adds pins for the stored packages and binds them to this camera. With create
// false it leaves the pins alone and only refreshes this camera's server name in their links.
bool CMetaDataCameraCore::UpdateWqzPackagePins(bool create) {
  CSimpleLockGuard replacing(m_ReplaceLock);
  std::vector<SWqzPackage> list;
  {
    CSimpleLockGuard guard(m_PackageLock);
    list = m_Packages;
  }
  if (list.empty()) return true;
  CIoManager* io = FindIoManager();
  const SObvCoreDeviceId self = m_Host.Camera->GetDeviceId();
  CStdStr server;
  if (const auto* port = dynamic_cast<const CTcpIpPort*>(m_Host.Camera->GetPort())) server = port->GetServerName();
  for (SWqzPackage& package : list) {
    const int32_t type = PinType(package);
    bool hasBox = false;
    int32_t added = -1;
    if (io != nullptr) {
      io->WithWqzIoBox([&](CWqzIoBox* box) {
        if (box == nullptr) return;
        hasBox = true;
        if (!create) return;
        const bool exists = box->GetPin(package.PinNumber, type).PinNumber != -1;
        // If pin 5 is already there, the package moves to a free number; if not, pin 5 itself is
        // created.
        const int32_t number = exists ? box->FindFreePinNumber(type) : package.PinNumber;
        if (number == -1 || box->GetPin(number, type).PinNumber != -1) return;
        CIoBox::CIoPin fresh;
        fresh.PinNumber = number;
        fresh.Type = type;
        fresh.Name = package.Name;
        box->AddPin(fresh);
        box->SetDirtyDevice(true);
        added = number;
      });
    }
    // Also covers a missing I/O manager, since hasBox can only be set through it; below this line
    // io is not null.
    if (!hasBox) return false;
    if (create) {
      if (added == -1) continue;
      io->SetCameraList(WqzBoxId(), added, type, {self});
      package.PinNumber = added;
      continue;
    }
    std::vector<SObvCoreDeviceId> bound;
    io->GetGroupDevices(WqzBoxId(), package.PinNumber, type, bound);
    if (bound.empty()) continue;
    // Matched by local and remote id alone, because the server name is the part that may be out of
    // date. Other devices on the pin are written back unchanged.
    for (SObvCoreDeviceId& id : bound) {
      if (id.LocalId == self.LocalId && id.RemoteId == self.RemoteId) id.ServerName = server;
    }
    io->SetCameraList(WqzBoxId(), package.PinNumber, type, bound);
    // Marked in a box access of its own, since SetCameraList needs the link lock before the box's
    // list lock.
    io->WithWqzIoBox([](CWqzIoBox* box) {
      if (box != nullptr) box->SetDirtyDevice(true);
    });
  }
  if (create) {
    CSimpleLockGuard guard(m_PackageLock);
    m_Packages = list;
  }
  return true;
}

bool CMetaDataCameraCore::SetWqzPackageConfiguration(const SWqzPackage& package, bool preview, bool prepareCamera) {
  const int32_t slot = preview ? 1 : 0;
  const SWqzPackageLog log{"SetWqzPackageConfiguration", "MetaDataDevice", "MetaDataDevice", true,
                           [](void* self, const char* text) { static_cast<CMetaDataCameraCore*>(self)->Log(text); },
                           this};
  int32_t initialized = 1;
  if (!ApplyWqzPackage(*m_Control, slot, package, log, &initialized)) {
    // An engine that refused its set-up owes the pin a fresh decision.
    if (!IsMetaInitializeAccepted(initialized)) m_LastPinState.store(-1);
    return false;
  }
  // A preview ends here, so it neither prepares the camera nor touches the last applied id.
  if (preview) {
    m_LastPinState.store(-1);
    return true;
  }
  // Leaving on a failure here keeps the last applied id, so a later successful call still clears
  // the pin of the package that gave way.
  if (prepareCamera && IsMetaMonitoring() != 0) {
    const int32_t prepared = m_Control->PrepareDetectingToCamera(0, package.DetectionType == 0);
    if (prepared != 1) {
      LogCode("SetWqzPackageConfiguration: PrepareDetectingToCamera Error(Error Code = %d Error Message = %s)",
              prepared);
      m_LastPinState.store(-1);
      return false;
    }
  }
  const int32_t active = m_Host.ActiveWqzId->GetValue();
  const int32_t previous = m_LastAppliedActiveId.load();
  // With 2 applied last and 5 now active, the input of package 2 is cleared and 5 is remembered.
  // The setting is compared, not package.ID, so the empty package a preview puts in slot 0 clears
  // nothing while the active id stays the same.
  if (previous != 0 && previous != active) {
    // The package that gave way raises no alarm any more.
    const int32_t pin = GetWqzPinNumberByPackageId(previous);
    if (ICameraIoManager* io = GetCameraIoManager()) io->ClearPackageInput(pin);
  }
  m_LastAppliedActiveId.store(active);
  m_LastPinState.store(-1);
  return true;
}

bool CMetaDataCameraCore::UpdateActiveWqzPackage(bool prepareCamera) {
  if (!m_Host.Camera->CanMetaData()) {
    Log(kNotSupported);
    return false;
  }
  // With no active id this default package is applied as it is, which replaces the earlier rules.
  // A positive id that is not found applies nothing.
  SWqzPackage package;
  const int32_t active = m_Host.ActiveWqzId->GetValue();
  if (active > 0 && !GetWqzPackageInfo(active, package)) {
    Log("MetaDataDevice: Error Not Found Active Wqz Package");
    return false;
  }
  if (!SetWqzPackageConfiguration(package, false, prepareCamera)) {
    Log("MetaDataDevice: Error Failed Update Active Wqz Package");
    return false;
  }
  return true;
}

bool CMetaDataCameraCore::ClearFilterObjectCount(bool preview) {
  const int32_t counts[CControlMetaData::kAlertLists] = {};
  const int32_t result = m_Control->SetFilterCumlation(preview ? 1 : 0, counts);
  // These two negative codes count as done, like 1; other results are logged and returned as
  // failure.
  if (result == 1 || result == -2208 || result == -1013) return true;
  LogCode("ClearFilterObjectCount::SetFilterCumlation(): Error Code = %d Error Message = %s", result);
  return false;
}

void CMetaDataCameraCore::HkqApiInitialize(int32_t slot) {
  const int32_t result = m_Control->HkqApiInitialize(slot, 2);
  // A refusal is only logged, so the stream callback carries on with its slice.
  if (!IsMetaInitializeAccepted(result)) {
    LogCode("CMetaDataCamera HkqApiInitialize Error(Error Code = %d Error Message = %s)", result);
  }
}
