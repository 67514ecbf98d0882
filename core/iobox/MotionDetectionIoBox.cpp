#include "core/iobox/MotionDetectionIoBox.h"

#include <atomic>

#include "core/device/DeviceCategory.h"

namespace {
std::atomic<CMotionDetectionIoBox::FCameraDetectionExclusion> g_Exclusion{nullptr};
}  // namespace

void CMotionDetectionIoBox::SetCameraDetectionExclusion(FCameraDetectionExclusion exclusion) {
  g_Exclusion.store(exclusion);
}

CMotionDetectionIoBox::CMotionDetectionIoBox(bool quiet) : CIoBox(quiet, 44) {
  m_Name.InitValue(CStdStr("[ VMD (Recorder) IO-Box ]"));
}

bool CMotionDetectionIoBox::SetPin(const CIoPin& pin) {
  const FCameraDetectionExclusion exclusion = g_Exclusion.load();
  if (pin.Type == kMotionDetectionPin && GetDeviceIdNumber() > 0 && pin.Enable && exclusion != nullptr) {
    exclusion(pin);
  }
  return CIoBox::SetPin(pin);
}

bool CMotionDetectionIoBox::SetInput(int32_t pinNumber, int32_t level, std::vector<SPinNotification>* deferred) {
  bool changed = false;
  {
    CSimpleLockGuard guard(m_PinLock);
    const int32_t index = IndexOfPin(pinNumber, kInputPin, false);
    if (index < 0) return false;
    CIoPin& pin = m_Pins[index];
    if (pin.Enable) {
      const int32_t value = level >= 2 ? level : 0;
      const int32_t state = ((level > 0) != pin.Invert) ? 1 : 0;
      if (value != pin.Value1 || state != pin.State) {
        pin.Value1 = value;
        pin.State = state;
        pin.Changed = true;
        changed = true;
      }
    }
  }
  if (changed) {
    if (deferred != nullptr) {
      DeferNotification(*deferred, GetNotifyGroup(), 3, static_cast<uint32_t>(pinNumber), "Set Input");
    } else {
      OnPropertyChanged(eDeviceCategoryIoBox, 3, pinNumber, "Set Input");
    }
  }
  return true;
}
