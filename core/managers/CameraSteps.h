#pragma once
// The camera's schedule-driven recording steps as the camera manager calls them. They come
// with the camera's recorders; a camera class that does not have them yet skips them (no
// schedule pass, no recording check, no alarm input in use), so the manager's pass works
// with the cameras as they are.

#include <cstdint>

#include "core/runtime/DateTime.h"
#include "core/runtime/DeviceId.h"

namespace camera_steps {

template <class TCamera>
void ProcessSchedule(TCamera& camera, const CDateTime& now) {
  if constexpr (requires { camera.ProcessSchedule(now); }) camera.ProcessSchedule(now);
}

// True when the check restarted a recording.
template <class TCamera>
bool ProcessCheckRecording(TCamera& camera, const CDateTime& now) {
  if constexpr (requires { static_cast<bool>(camera.ProcessCheckRecording(now)); }) {
    return static_cast<bool>(camera.ProcessCheckRecording(now));
  } else {
    return false;
  }
}

template <class TCamera>
void AddInputAlarmTime(TCamera& camera, const SObvCoreDeviceId& box, int32_t pin, const CDateTime& time) {
  if constexpr (requires { camera.AddInputAlarmTime(box, pin, time); }) camera.AddInputAlarmTime(box, pin, time);
}

template <class TCamera>
bool UsesInputPin(TCamera& camera, const SObvCoreDeviceId& box, int32_t pin) {
  if constexpr (requires { static_cast<bool>(camera.UsesInputPin(box, pin)); }) {
    return static_cast<bool>(camera.UsesInputPin(box, pin));
  } else {
    return false;
  }
}

}  // namespace camera_steps
