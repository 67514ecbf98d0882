#pragma once
// The file microphone's flow controller: one frame package of a ".aud" recording per request.

#include <cstdint>

#include "core/recordings/RecordingFlowControl.h"

class CFileMicrophoneFlowController : public CRecordingFlowController {
 public:
  static constexpr int32_t kType = 10;

  // "File Microphone Flow Controller", kind 10.
  explicit CFileMicrophoneFlowController(bool loggingOff = false);

  CFlowController* Clone() const override;
};
