// The camera manager's periodic pass and the switching of analytics packages by schedule.

#include <algorithm>

#include "core/camera/Camera.h"
#include "core/device/DeviceCategory.h"
#include "core/managers/CameraDiscovery.h"
#include "core/managers/CameraManager.h"
#include "core/managers/IoManager.h"
#include "core/managers/PropertyLookup.h"
#include "core/runtime/TypedProperty.h"

namespace {

constexpr int64_t kTicksPerMs = 10000;
// The camera's "Default Active WQZ ID" and "Active WQZ ID".
constexpr uint16_t kDefaultPackageItem = 44;
constexpr uint16_t kActivePackageItem = 45;

TProperty<int32_t>* PackageProperty(CDevice& camera, uint16_t item) {
  return dynamic_cast<TProperty<int32_t>*>(FindPropertyByItem(camera, eDeviceCategoryCamera, item));
}

int32_t ReadPackage(CDevice& camera, uint16_t item) {
  TProperty<int32_t>* property = PackageProperty(camera, item);
  return property != nullptr ? property->GetValue() : 0;
}

// Makes the package the camera's active one.
void ActivatePackage(CCamera& camera, int32_t package) {
  if (TProperty<int32_t>* property = PackageProperty(camera, kActivePackageItem)) property->SetValue(package);
  camera.UpdateActiveWqzPackage(true);
}

}  // namespace

void CCameraManager::OnTimer(const CDateTime& now) {
  ApplyPackageSchedules(now);

  if (CIoManager* io = dynamic_cast<CIoManager*>(GetDeviceManager(eDeviceCategoryIoBox))) {
    std::vector<SPinAlarmEvent> events;
    if (io->TakeAlarmEvents(events)) {
      for (const SPinAlarmEvent& event : events) {
        CReadLockGuard guard(m_ListLock);
        for (CDevice* device : m_Devices) {
          if (auto* camera = dynamic_cast<CCamera*>(device))
            camera->AddInputAlarmTime(event.IoBox, event.PinNumber, event.Time);
        }
      }
    }
  }

  {
    // The schedule and the recording checks start and stop recordings.
    bool restarted = false;
    ForEachListedDevice([&](CDevice& device) {
      auto* camera = dynamic_cast<CCamera*>(&device);
      if (camera == nullptr) return;
      camera->NotifyTimeSynchronization(now);
      // The camera counts in a copy: other threads release cameras meanwhile.
      int32_t raised = m_RaisedBufferCount.load(std::memory_order_relaxed);
      const int32_t before = raised;
      camera->AdjustFrameBufferSize(now, raised < GetRaiseLimit(), &raised);
      if (raised != before) m_RaisedBufferCount.fetch_add(raised - before, std::memory_order_relaxed);
      camera->ProcessSchedule(now);
      m_Discovery->Check(*camera, now);
      camera->ProcessTour(now);
      // One restart per pass is enough: the next pass checks the others.
      if (!restarted) restarted = camera->ProcessCheckRecording(now);
    });
  }
  m_Discovery->AskDescriptions();
  {
    CReadLockGuard guard(m_CacheLock);
    for (const SCachedDeviceEntry& entry : m_CachedDevices) {
      if (auto* camera = dynamic_cast<CCamera*>(entry.Device)) camera->ProcessSchedule(now);
    }
  }
  {
    CReadLockGuard guard(m_RemoteLock);
    for (const SRemoteDeviceEntry& entry : m_RemoteDevices) {
      auto* camera = dynamic_cast<CCamera*>(entry.Device);
      if (camera != nullptr && camera->IsRunning()) camera->ProcessTour(now);
    }
  }
}

void CCameraManager::ApplyPackageSchedules(const CDateTime& now) {
  const CDateTime last = m_LastPackageSchedule;
  if (!last.IsZero() && last <= now && now < last + CTimeInterval(kPackageScheduleIntervalMs * kTicksPerMs)) return;
  ApplyScheduledPackages(now, false);
  ApplyScheduledPackages(now, true);
  RestoreDefaultPackages();
  m_LastPackageSchedule = now;
}

void CCameraManager::ApplyScheduledPackages(const CDateTime& now, bool secondPass) {
  CReadLockGuard guard(m_ListLock);
  for (CDevice* device : m_Devices) {
    auto* camera = dynamic_cast<CCamera*>(device);
    if (camera == nullptr) continue;
    if (!secondPass) {
      SetPackageFlag(camera, false);
      if (!camera->CanMetaData()) continue;
    }
    // Packages are switched on a copy; only the items' carried flags go back, each to the
    // item it was read from, in one update (a schedule set meanwhile is not overwritten).
    CCameraSchedule schedule = camera->GetSchedule();
    bool changed = false;
    for (CCameraSchedule::CScheduleItem& item : schedule.Items) {
      if (!item.IsActiveAt(now)) {
        // Remembers that the item was off, so that it applies its package again when it
        // comes on.
        if (!item.CarriedFlag) {
          item.CarriedFlag = true;
          changed = true;
        }
        continue;
      }
      for (const CCameraSchedule::SInput& input : item.Inputs) {
        if (input.IoBoxId.LocalId != CIoManager::kWqzIoBoxId) continue;
        auto* owner = dynamic_cast<CCamera*>(FindCameraWithPackagePin(input.PinNumber));
        if (owner == nullptr || !owner->CanMetaData() || HasPackageFlag(owner)) continue;
        // A camera's own items choose first; other cameras' items only for the rest.
        const bool own = owner->GetDeviceIdNumber() == camera->GetDeviceIdNumber();
        if (own == secondPass) continue;
        const int32_t package = owner->GetWqzPackageIdByPinNumber(input.PinNumber);
        if (package == 0) continue;
        SetPackageFlag(owner, true);
        if (package == ReadPackage(*owner, kActivePackageItem) && !item.CarriedFlag) continue;
        if (item.CarriedFlag) {
          item.CarriedFlag = false;
          changed = true;
        }
        ActivatePackage(*owner, package);
      }
    }
    if (!changed) continue;
    camera->UpdateSchedule([&](CCameraSchedule& current) {
      for (size_t i = 0; i < current.Items.size() && i < schedule.Items.size(); ++i) {
        if (current.Items[i] == schedule.Items[i]) current.Items[i].CarriedFlag = schedule.Items[i].CarriedFlag;
      }
      return true;
    });
  }
}

void CCameraManager::RestoreDefaultPackages() {
  CReadLockGuard guard(m_ListLock);
  for (CDevice* device : m_Devices) {
    auto* camera = dynamic_cast<CCamera*>(device);
    if (camera == nullptr || !camera->CanMetaData() || HasPackageFlag(camera)) continue;
    // A camera of a server keeps what its server chose.
    const SObvCoreDeviceId key = camera->GetDeviceId();
    if (key.LocalId == 0 || key.RemoteId != 0) continue;
    const int32_t fallback = ReadPackage(*camera, kDefaultPackageItem);
    if (ReadPackage(*camera, kActivePackageItem) != fallback) ActivatePackage(*camera, fallback);
  }
}

bool CCameraManager::HasPackageFlag(CDevice* camera) {
  CSimpleLockGuard guard(m_PackageLock);
  return std::find(m_PackageFlagged.begin(), m_PackageFlagged.end(), camera) != m_PackageFlagged.end();
}

void CCameraManager::SetPackageFlag(CDevice* camera, bool flagged) {
  CSimpleLockGuard guard(m_PackageLock);
  auto it = std::find(m_PackageFlagged.begin(), m_PackageFlagged.end(), camera);
  if (flagged && it == m_PackageFlagged.end()) m_PackageFlagged.push_back(camera);
  if (!flagged && it != m_PackageFlagged.end()) m_PackageFlagged.erase(it);
}
