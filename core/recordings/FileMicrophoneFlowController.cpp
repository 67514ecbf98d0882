/*
 * Sets the general recording flow controller up for audio by handing it the audio recording media;
 * a clone copies the whole object.
 */
#include "core/recordings/FileMicrophoneFlowController.h"

#include "core/recordings/RecordingMedia.h"

CFileMicrophoneFlowController::CFileMicrophoneFlowController(bool loggingOff)
    : CRecordingFlowController(AudioRecordingMedia(), loggingOff) {
  SetName("File Microphone Flow Controller");
  SetType(kType);
}

CFlowController* CFileMicrophoneFlowController::Clone() const { return new CFileMicrophoneFlowController(*this); }
