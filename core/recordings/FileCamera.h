#pragma once
// The base of every file camera: a camera whose frames come from recordings instead of a
// live source (the player's pictures). It has the file-device interface that the core's
// movie-file table drives (IFileDevice: load, play, step, cue, time queries), and the ten
// metadata operations, whose defaults here do nothing. It keeps what the recording's masking
// block says: the block itself, its privacy masks as the camera's mask list (so they are
// drawn into the pictures), whether to mask the whole picture of a frame without camera
// position, and the flip angle.
//
// Life: the movie-file table creates the camera and calls LoadFile; when the last reader
// leaves (RemoveReader), the camera unloads its file and deletes itself.

#include <cstdint>
#include <vector>

#include "core/camera/Camera.h"
#include "core/recordings/FileDevice.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/SimpleLock.h"

struct SRecordingItem;
struct SWqzPackage;

class CFileCamera : public CCamera, public IFileDevice {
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

  // Closes the device and empties its ring buffer.
  void UnloadFile() override;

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

  // The audio recordings that go with the one played (a remote server's answer), in the
  // order the player offers them.
  std::vector<SRecordingItem> GetAssociatedRecordings();
  void SetAssociatedRecordings(std::vector<SRecordingItem> recordings);

 protected:
  // Takes a file's masking block and its masks: false, with no masks, when it is too short
  // to be one or its masks run past its end.
  bool ApplyMaskingBlock(const CDataArray& block);
  // A file without masking block: no masks, the other settings as before.
  void ClearMaskingBlock();

 private:
  CSimpleLock m_MaskingLock{"CFileCamera::m_MaskingLock"};
  CDataArray m_MaskingBlock;
  bool m_MaskWithoutPosition = true;
  bool m_MaskSetting = false;
  int32_t m_FlipAngle = 0;
  CSimpleLock m_AssociatedLock{"CFileCamera::m_AssociatedLock"};
  std::vector<SRecordingItem> m_AssociatedRecordings;
};
