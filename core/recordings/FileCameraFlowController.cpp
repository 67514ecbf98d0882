/*
 * Configures the shared recording flow controller for movie recordings; Clone returns a new copy
 * that the caller owns.
 */
#include "core/recordings/FileCameraFlowController.h"

#include "core/recordings/RecordingMedia.h"

CFileCameraFlowController::CFileCameraFlowController(bool loggingOff)
    : CRecordingFlowController(MovieRecordingMedia(), loggingOff) {
  SetName("File Camera Flow Controller");
  SetType(kType);
}

CFlowController* CFileCameraFlowController::Clone() const { return new CFileCameraFlowController(*this); }
