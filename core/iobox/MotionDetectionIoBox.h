#pragma once
// The I/O box of the recorder's own motion detection (type 44, id 2147483646): one input of
// type 1001 per camera, numbered by the camera's id and named after it. No device stands
// behind it: it has no transport and never opens.

#include <vector>

#include "core/iobox/IoBox.h"

class CMotionDetectionIoBox : public CIoBox {
 public:
  // Switches the camera-side detection of the camera the pin names off (its I/O box's
  // detection pins and its metadata analytics). Registered by the layer that owns the
  // cameras and the boxes.
  using FCameraDetectionExclusion = void (*)(const CIoPin& pin);
  static void SetCameraDetectionExclusion(FCameraDetectionExclusion exclusion);

  explicit CMotionDetectionIoBox(bool quiet);

  using CIoBox::GetName;
  void SetName(const char* name) override {}
  void Open() override {}
  // An enabled recorder pin excludes the camera's own detection first.
  bool SetPin(const CIoPin& pin) override;
  // Sets the camera's detection input and posts a change; false without such an input.
  bool SetInput(int32_t pinNumber, int32_t level, std::vector<SPinNotification>* deferred = nullptr);
};
