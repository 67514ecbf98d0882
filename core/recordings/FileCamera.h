#pragma once
// The base of every file camera: a camera whose frames come from recordings instead of a
// live source (the player's pictures). It declares the file-device interface that the
// core's movie-file table drives (load, play, step, cue, time queries), after the camera's
// own operations, and the ten metadata operations after that, whose defaults here do
// nothing. It keeps what the recording's masking block says: the block itself, for the
// privacy masks, whether to mask the whole picture of a frame without camera position, and
// the flip angle.
//
// Life: the movie-file table creates the camera and calls LoadFile; when the last reader
// leaves (RemoveReader), the camera unloads its file and deletes itself.

#include <cstdint>

#include "core/camera/Camera.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/SimpleLock.h"

class CTimeInterval;
struct SWqzPackage;

class CFileCamera : public CCamera {
 public:
  // Type 18, "File Camera", sequential reading on.
  explicit CFileCamera(bool quiet);
  ~CFileCamera() override;

  // One reader less; the last one unloads the file and deletes the camera. The count left.
  int32_t RemoveReader() override;
  // The first byte of the masking block (1 before any file was read).
  bool GetMaskWithoutPosition() override;
  // The masking block's flip angle (0 before any file was read).
  int32_t GetFlipAngle() override;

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

  // The metadata operations; the metadata file cameras define them.
  virtual bool LoadMetaData(int32_t metaDataId);
  virtual bool UnloadMetaData();
  virtual bool StartPlaybackMetaData(CDateTime start);
  virtual bool PauseMetaData(bool pause);
  virtual bool StopPlaybackMetaData();
  virtual bool SynchronizeMetaData(CDateTime position);
  virtual bool IsPlaybackMetaData();
  virtual void SetMetaDataAlarmEvaluation(bool on);
  virtual bool SetPlaybackPackageInfo(const SWqzPackage& package);
  virtual bool GetPlaybackPackageInfo(SWqzPackage& package);

  // The masking block of the file read last (tag 201, big-endian), for the privacy masks;
  // empty when it had none.
  CDataArray GetMaskingBlock();
  // The camera's boolean mask setting at recording time (the block's second byte).
  bool GetRecordedMaskSetting();

  // Identifiers and a value the movie-file table attaches; the camera never reads them.
  SObvCoreDeviceId AttachedIds[4];
  int32_t AttachedValue = 0;

 protected:
  // Takes a file's masking block: false when it is too short to be one.
  bool ApplyMaskingBlock(const CDataArray& block);
  // A file without masking block: no masks, the settings as before.
  void ClearMaskingBlock();

 private:
  CSimpleLock m_MaskingLock;
  CDataArray m_MaskingBlock;
  bool m_MaskWithoutPosition = true;
  bool m_MaskSetting = false;
  int32_t m_FlipAngle = 0;
};
