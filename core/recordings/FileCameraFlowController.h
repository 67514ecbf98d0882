#pragma once
// The file camera's flow controller: one frame package of a ".cam" recording per request.

#include <cstdint>

#include "core/recordings/RecordingFlowControl.h"

class CFileCameraFlowController : public CRecordingFlowController {
 public:
  static constexpr int32_t kType = 9;

  // "File Camera Flow Controller", kind 9.
  explicit CFileCameraFlowController(bool loggingOff = false);

  CFlowController* Clone() const override;
};
