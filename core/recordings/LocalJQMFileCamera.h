#pragma once
// The file camera over the RIFF recordings (form "JQMF") that the maker's network cameras
// keep in their own memory and the core downloads. It plays a list of files one after the
// other from the first, forward only, chunk by chunk: "jqmh" gives a file's start time,
// "movh" its codec, size and frame rate, each "00dc" one JPEG picture or a run of MPEG-4
// frames, which are stamped with the camera's "CamTim:" text and stored in the ring buffer;
// the generic camera frame access serves them. Audio chunks are read and ignored.
//
// Threads: the device thread reads; AddFile, the cue calls and the queries come from the
// caller's threads. The file list and the reading state are guarded by the camera's lock.

#include <cstdint>
#include <vector>

#include "core/recordings/FileCamera.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TimeInterval.h"

class CFilePort;

struct SCameraFileInfo {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t FramesPerSecond = 0;
  CStdStr Path;
  CDateTime FirstFrameTime;
  CDateTime StartTime;
  CTimeInterval FramePeriod;  // 0 until a "movh" is read
  CDateTime LastStampedTime;
  CDateTime FrameTime;
  int32_t VideoCodec = 8;  // 1 JPEG, 3 MPEG-4, 8 unknown
  int32_t AudioCodec = 3;  // 1 G.711, 2 G.726, 3 unknown
  int32_t G726Rate = 0;    // 1 40, 2 32, 3 24, 4 16 kbit/s
  // Read up to its index or its end with every picture stored; a file left for a failure
  // (its header, a chunk that cannot be read, a picture dropped) is not.
  bool ReadWhole = false;
  // A picture of it could not be stored.
  bool PictureDropped = false;
};

class CLocalJQMFileCamera : public CFileCamera {
 public:
  static constexpr int32_t kRingCapacity = 1000;

  // Type 34, "Local JQM File Camera".
  explicit CLocalJQMFileCamera(bool quiet = false);
  ~CLocalJQMFileCamera() override;

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;
  // A failed chunk (kind 3, the flow controller) moves on to the next file.
  void OnError(const CCommandBlock& command, int32_t kind) override;

  bool LoadFile(const char* fileName, const char* displayName, const CDateTime* startTime, const CDateTime* endTime,
                const CDateTime* desiredTime, int32_t numberOfFiles, bool singleFile) override;
  void Play(const CTimeInterval* speed) override;
  void Step(int32_t frames) override;
  void CueToBegin(const CTimeInterval* speed, bool clearBuffer) override;
  void CueToTime(const CDateTime* cueTime, const CTimeInterval* speed, bool clearBuffer) override;
  void CueToBeforeCurrent(const int32_t* seconds, const CTimeInterval* speed, bool clearBuffer) override;
  void SetTimelapse(bool on) override;
  CDateTime GetStartTime() override;
  CDateTime GetEndTime() override;
  CDateTime GetPlaybackTime() override;
  CDateTime GetCurrentFrameTime() override;
  bool IsAtBegin() override;
  bool IsAtEnd() override;
  float GetFrameRate() override;

  // Appends a file (with reset, after emptying the list); the first file starts playback.
  // False for an empty path or a first file that does not exist.
  virtual bool AddFile(const char* path, bool reset);
  virtual void StopPlayback();

  // On a scratch instance: the first time stamp of the file, 0 when it has none or the
  // instance already holds files (they are left alone).
  CDateTime ReadStartTime(const char* path);

  std::vector<SCameraFileInfo> GetFiles();

  // Once the recorder has written every frame replayed for it (waited for on the recorder's
  // own signal, at most timeoutMs): the frames it has written in all. -1 for an unknown
  // recorder, one that stopped, or when the time ran out.
  int32_t WaitForRecorderWrites(uint8_t id, uint32_t timeoutMs);
  // Stops the recorder's writing, which closes its last file (one that kept no picture goes),
  // and gives the files it kept; the recorder stays until it is deleted. -1 for an unknown one.
  int32_t StopRecorderFiles(uint8_t id);

 private:
  CFilePort* GetFilePort();
  bool ReadFileHeader(CFilePort& port);
  bool OpenRecordingFile(int32_t index);
  // Under the lock: the reply or failure that comes now answers a request made before the
  // current file was started; it says nothing about this file.
  bool IsRequestOfAnEarlierFile() const;
  void StoreJpeg(const CDataArray& chunk, uint32_t size);
  // False when a frame of the chunk could not be stored.
  bool StoreMpeg4(const CDataArray& chunk, uint32_t size);
  // Under the lock: the current file's end is reached where it ends.
  void EndCurrentFile();
  // Stores the bytes as one frame, timed by the stamp in `stamped`.
  void StoreFrame(const CDataArray& stored, const CDataArray& stamped, uint8_t frameType, bool key);
  CDateTime SetFrameTime(const CDataArray& bytes);
  void LogLine(const CStdStr& text, uint32_t level);

  CSimpleLock m_JqmLock{"CLocalJQMFileCamera::m_JqmLock"};
  std::vector<SCameraFileInfo> m_Files;
  int32_t m_CurrentFile = -1;
  int32_t m_LoadState = 0;  // 0 nothing to read, 1 header to read, 2 chunks
  bool m_NextFileRequest = false;
  bool m_ClearBuffer = false;
  bool m_AtBegin = false;
  bool m_AtEnd = false;
  CDateTime m_StartTime;
  CDateTime m_EarliestFrameTime;
  CDateTime m_LatestFrameTime;
};
