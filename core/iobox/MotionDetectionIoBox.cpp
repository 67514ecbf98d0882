/*
 * Handles the pins and inputs of the recorder's per-camera motion detection. SetPin calls the
 * registered exclusion callback before the base class gets an enabled detection pin, and SetInput
 * applies a level under the pin lock.
 */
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
  // Without a registered callback, or with a device id of 0 or less, the pin goes straight to the
  // base class.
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
    changed = pin.Enable && ApplyLevel(pin, level);
  }
  // Posted once the lock is released; a disabled pin posts nothing, yet the call still returns
  // true.
  if (changed) PostSetInput(pinNumber, deferred);
  return true;
}
