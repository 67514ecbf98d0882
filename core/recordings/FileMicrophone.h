#pragma once
// The base of every file microphone: an audio device whose frames come from ".aud"
// recordings instead of a live source. It declares the file-device interface that the
// core's audio-file table drives (IFileDevice: load, play, step, cue, time queries).
//
// Life: the audio-file table creates the microphone and calls LoadFile; when the last
// reader leaves (RemoveReader), the microphone unloads its file and deletes itself.

#include <cstdint>

#include "core/camera/AudioDevice.h"
#include "core/recordings/FileDevice.h"

class CFileMicrophone : public CAudioDevice, public IFileDevice {
 public:
  // Type 37, "File Microphone".
  explicit CFileMicrophone(bool quiet);
  ~CFileMicrophone() override;

  // One reader less; the last one unloads the file and deletes the microphone. The count left.
  int32_t RemoveReader() override;

  // Closes the device and empties its ring buffer.
  void UnloadFile() override;
};
