#pragma once
// The base of every file microphone: an audio device whose frames come from ".aud"
// recordings instead of a live source. It declares the file-device interface that the
// core's audio-file table drives (load, play, step, cue, time queries), in the order the
// file cameras have it.
//
// Life: the audio-file table creates the microphone and calls LoadFile; when the last
// reader leaves (RemoveReader), the microphone unloads its file and deletes itself.

#include <cstdint>

#include "core/camera/AudioDevice.h"
#include "core/runtime/DeviceId.h"

class CTimeInterval;

class CFileMicrophone : public CAudioDevice {
 public:
  // Type 37, "File Microphone".
  explicit CFileMicrophone(bool quiet);
  ~CFileMicrophone() override;

  // One reader less; the last one unloads the file and deletes the microphone. The count left.
  int32_t RemoveReader() override;

  // The file-device interface.
  virtual bool LoadRecording(const SObvCoreDeviceId& recording, int32_t options);
  virtual bool LoadFile(const char* fileName, const char* displayName, const CDateTime* startTime,
                        const CDateTime* endTime, const CDateTime* desiredTime, int32_t numberOfFiles,
                        bool singleFile);
  // Closes the device and empties its ring buffer.
  virtual void UnloadFile();
  virtual void Play(const CTimeInterval* speed) = 0;
  virtual void Step(int32_t frames) = 0;
  virtual void CueToBegin(const CTimeInterval* speed, bool clearBuffer) = 0;
  virtual void CueToTime(const CDateTime* cueTime, const CTimeInterval* speed, bool clearBuffer) = 0;
  virtual void CueToBeforeCurrent(const int32_t* seconds, const CTimeInterval* speed, bool clearBuffer) = 0;
  virtual void SetTimelapse(bool on) = 0;
  virtual CDateTime GetStartTime() = 0;
  virtual CDateTime GetEndTime() = 0;
  virtual CDateTime GetPlaybackTime() = 0;
  virtual CDateTime GetCurrentFrameTime() = 0;
  virtual bool IsAtBegin() = 0;
  virtual bool IsAtEnd() = 0;
  virtual float GetFrameRate() = 0;
  virtual bool IsPlaybackReady();

  // The playback state the file tables report: the cue status (0 under way, 1 ended at a
  // limit, 2 reached; 2 here), the time-lapse flag, the play speed in 100 ns per second,
  // the earliest and latest frame times read, and the name the file was loaded with.
  virtual int32_t GetCueStatus();
  virtual bool IsTimelapse();
  virtual int64_t GetPlaySpeed();
  virtual CDateTime GetMinimumTime();
  virtual CDateTime GetMaximumTime();
  virtual CStdStr GetLoadFileName();
  // Hands the password of a locked recording to the file port: 1 set, 0 the port has one
  // already (or there is no file port, as here), 2200 no key could be derived.
  virtual int32_t SetPassword(const char* password);

  // Identifiers and a value the audio-file table attaches; the microphone never reads them.
  SObvCoreDeviceId AttachedIds[4];
  int32_t AttachedValue = 0;
};
