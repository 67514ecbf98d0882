/*
 * Drives input pins from analytics alerts and keeps them on for a hold time after the alert ends.
 * SetInput applies the level and disarms the pin's record; when the alert ends it stamps
 * HoldStart, and IdlePass later switches the pin off and arms the record again. A pin and its
 * record are separate entries joined by pin number, so both are read and changed under m_PinLock.
 * OnNotify is a side path that carries new camera names over to the pin names.
 */
#include "core/iobox/WqzIoBox.h"

#include <algorithm>

#include "core/camera/Camera.h"
#include "core/camera/WqzPackage.h"
#include "core/device/DeviceCategory.h"
#include "core/runtime/TimeInterval.h"

CWqzIoBox::CWqzIoBox(bool quiet) : CIoBox(quiet, 57), CObvCoreNotifyListener(false) {
  CDevice::m_Name.InitValue(CStdStr("[ WQZ IO-Box ]"));
  CObvCoreNotifyListener::m_Name = "Notify Listener";
  SetIdleWait(250);
  // Must agree with the check at the top of OnNotify. A quiet box adds no filter.
  if (!quiet) AddFilterTriple(2, 1, 3);
}

CWqzIoBox::~CWqzIoBox() { NotifyRemoveListener(this); }

SWqzFilterPinInfo* CWqzIoBox::FindRecordLocked(int32_t pinNumber) {
  for (SWqzFilterPinInfo& record : m_Records) {
    if (record.PinNumber == pinNumber) return &record;
  }
  return nullptr;
}

int32_t CWqzIoBox::AddPin(const CIoPin& pin) {
  CSimpleLockGuard guard(m_PinLock);
  const int32_t index = AddPinLocked(pin);
  if (CIoBox::IsFilterType(pin.Type)) {
    // A new record starts armed and without a hold, so the first alert can switch the pin.
    SWqzFilterPinInfo record;
    record.PinNumber = pin.PinNumber;
    m_Records.push_back(record);
  }
  return index;
}

bool CWqzIoBox::RemovePin(const SIoPinRef& ref) {
  if (!CIoBox::RemovePin(ref)) return false;
  // Pins of other types have no record here; removing one that shares its number with a filter pin
  // leaves that pin's record in place.
  if (!CIoBox::IsFilterType(ref.PinType)) return true;
  CSimpleLockGuard guard(m_PinLock);
  const auto found = std::find_if(m_Records.begin(), m_Records.end(),
                                  [&](const SWqzFilterPinInfo& record) { return record.PinNumber == ref.PinNumber; });
  if (found == m_Records.end()) return false;
  m_Records.erase(found);
  return true;
}

bool CWqzIoBox::SetInput(int32_t pinNumber, int32_t level, const char* text, std::vector<SPinNotification>* deferred) {
  bool found = false;
  bool changed = false;
  {
    CSimpleLockGuard guard(m_PinLock);
    const CDateTime now = CDateTime::Now();
    for (CIoPin& pin : m_Pins) {
      if (pin.PinNumber != pinNumber || !IsInputClass(pin.Type)) continue;
      SWqzFilterPinInfo* record = FindRecordLocked(pinNumber);
      if (record == nullptr) {
        if (!CIoBox::IsFilterType(pin.Type)) continue;
        SWqzFilterPinInfo added;
        added.PinNumber = pinNumber;
        m_Records.push_back(added);
        // The pointer is taken after push_back, which may move the records; it must not be kept
        // past the lock.
        record = &m_Records.back();
      }
      found = true;
      bool armed = record->Armed;
      const int32_t hold = pin.PulseDuration;
      const int32_t active = pin.Invert ? (level <= 0 ? 1 : 0) : level;
      auto apply = [&] { changed = ApplyLevel(pin, level) || changed; };
      // IdlePass skips pins without a hold time, so a pin whose duration became 0 while it was
      // disarmed is armed again here; otherwise it would stay locked.
      if (hold == 0 && !armed) {
        armed = true;
        record->HoldStart = CDateTime();
        record->Armed = true;
      }
      if (pin.Enable && armed) apply();
      // With a hold of 5000 ms, level 1 switches an enabled, non-inverted pin on and disarms it. A
      // following 0 is not applied but stamps HoldStart, and a further 0 stamps it anew, so the
      // time counts from the latest one. A 1 before the end clears HoldStart and the pin stays on.
      if (hold != 0) {
        if (active > 0 && armed) {
          record->HoldStart = CDateTime();
          record->Armed = false;
        } else if (active == 0 && !armed) {
          record->HoldStart = now;
          record->Armed = false;
        } else if (pin.State != 0 && active > 0 && !armed) {
          record->HoldStart = CDateTime();
          record->Armed = false;
        } else if (pin.State == 0 && active > 0 && !armed) {
          // The armed check above skipped this level, so a pin that is off has to be switched
          // here.
          apply();
          record->HoldStart = CDateTime();
          record->Armed = false;
        }
      }
      if (changed) record->Comment = (text != nullptr && *text != '\0') ? CStdStr("[") + text + "]" : CStdStr();
      break;
    }
  }
  if (!found) return false;
  if (changed) PostSetInput(pinNumber, deferred);
  return true;
}

bool CWqzIoBox::GetFilterPinInfo(int32_t pinNumber, SWqzFilterPinInfo& info) {
  CSimpleLockGuard guard(m_PinLock);
  const SWqzFilterPinInfo* record = FindRecordLocked(pinNumber);
  if (record == nullptr) return false;
  info = *record;
  return true;
}

bool CWqzIoBox::OnIdleCommand(os::CEvent* stopEvent) {
  IdlePass(CDateTime::Now());
  return true;
}

void CWqzIoBox::IdlePass(CDateTime now) {
  std::vector<int32_t> ended;
  {
    CSimpleLockGuard guard(m_PinLock);
    for (CIoPin& pin : m_Pins) {
      if (!pin.Enable || !CIoBox::IsFilterType(pin.Type) || pin.PulseDuration <= 0) continue;
      const SWqzFilterPinInfo* record = FindRecordLocked(pin.PinNumber);
      // Disarmed with a zero HoldStart means the alert is still on, so the pin must not time out.
      if (record == nullptr || record->HoldStart.IsZero() || record->Armed) continue;
      const CDateTime end = record->HoldStart + CTimeInterval(pin.PulseDuration * kTicksPerMillisecond);
      // A clock set back before HoldStart ends the hold at once instead of stretching it.
      if (now.GetValue() < end.GetValue() && now.GetValue() >= record->HoldStart.GetValue()) continue;
      pin.State = 0;
      ended.push_back(pin.PinNumber);
    }
  }
  // The event goes out without the lock, so records may move or vanish meanwhile; each is looked
  // up again by number.
  for (const int32_t pinNumber : ended) {
    OnPropertyChanged(eDeviceCategoryIoBox, 3, pinNumber, "Set Input");
    CSimpleLockGuard guard(m_PinLock);
    if (SWqzFilterPinInfo* record = FindRecordLocked(pinNumber)) {
      record->HoldStart = CDateTime();
      record->Armed = true;
    }
  }
}

void CWqzIoBox::OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) {
  if (Group != 2 || Category != 1 || NotifyID != 3 || pCaller == nullptr) return;
  // Group 2 comes from the devices' property managers; the renamed device is alive meanwhile.
  auto* camera = dynamic_cast<CCamera*>(static_cast<CPropertyManager*>(pCaller));
  if (camera == nullptr || camera->GetCategory() != 9 || !camera->CanMetaData() || camera->GetDeviceIdNumber() == 0) {
    return;
  }
  const CStdStr prefix = camera->GetFullName() + " - ";
  std::vector<SWqzPackage> packages;
  camera->GetWqzPackageList(packages);
  bool renamed = false;
  for (const SWqzPackage& package : packages) {
    if (package.PinNumber <= 0) continue;
    const int32_t type = package.DetectionType == 0 ? kFilterPinA : kFilterPinB;
    // SetPinName stands first so that an earlier success does not short-circuit the remaining
    // renames.
    renamed = SetPinName(package.PinNumber, type, (prefix + package.Name).c_str()) || renamed;
  }
  if (renamed) SetDirtyDevice(true);
}
