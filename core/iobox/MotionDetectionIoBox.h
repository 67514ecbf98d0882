#pragma once
// The I/O box of the recorder's own motion detection (type 44, "Motion Detection"): one
// input of type 1001 per camera, numbered by the camera's id and named after it.

#include "core/iobox/IoBox.h"

class CMotionDetectionIoBox : public CIoBox {
 public:
  explicit CMotionDetectionIoBox(bool quiet) : CIoBox(quiet, 44) {}
  // Sets the camera's detection input and posts the change; false without such an input.
  bool SetInput(int32_t pinNumber, int32_t value, std::vector<SPinNotification>* deferred = nullptr) {
    return SetInputState(pinNumber, value, true, deferred);
  }
};
