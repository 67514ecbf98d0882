#pragma once
// The playback of a recording series by a file device (the file camera, the file
// microphone): loading, the playback point (play at a speed, step, cue, time-lapse), the
// time queries, and the device thread's side that keeps the device's ring buffer filled
// around the playback point: one frame package per idle pass, read forward after the
// newest frame or backwards before the oldest, jumping by the files' index tables and on to
// the neighbouring files of the series.
//
// Threads and locks: the device's own thread runs OnIdle, OnFrameReceived and OnReadError;
// the threads of the core interface run the rest. Every operation takes the playback lock
// (the file device's lock) for its whole run; the ring buffer's lock is taken inside it,
// never around it. The host's operations are called under the playback lock, except the
// storage manager's question, which is asked before it is taken. Nothing here opens,
// closes or wakes the device: the device does that after the call returns.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/device/Device.h"
#include "core/recordings/RecordingHeaderReader.h"
#include "core/recordings/RecordingSeries.h"
#include "core/recordings/TimeRangeSignal.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TimeInterval.h"

class CFilePort;
struct SRecordingMedia;
namespace os {
class CEvent;
}

// What the playback needs of its device.
class IRecordingPlaybackHost {
 public:
  virtual ~IRecordingPlaybackHost() = default;
  virtual void PlaybackLog(const char* text, uint32_t level) = 0;
  virtual bool IsPlaybackLogEnabled(uint32_t level) = 0;
  // The device's file port; null when it has none.
  virtual CFilePort* GetPlaybackPort() = 0;
  // A file header was read: the flow controller frames packages of this version, and a
  // file without masking block has no masks.
  virtual void OnRecordingHeader(int32_t version, bool hasMaskingBlock) = 0;
  virtual void SetPlaybackIdleWait(int32_t milliseconds) = 0;
  // Queues one "Request Frame" command.
  virtual void QueueFrameRequest() = 0;
  virtual void RecordPlaybackFrame(int32_t bytes) = 0;
  // The info record of a frame about to be stored, under the playback lock.
  virtual void OnPlaybackFrameInfo(const CDataArray& /*info*/) {}
  // The device thread is to end (its file was claimed for overwriting).
  virtual void RequestPlaybackFinish() = 0;
};

// The cue status the core interface reports: 0 a cue is under way, 1 it ended at a limit
// of the recording, 2 it reached its point.
enum ECueStatus : int32_t {
  eCueUnderWay = 0,
  eCueAtLimit = 1,
  eCueReached = 2,
};

class CRecordingPlayback {
 public:
  static constexpr const char* kRequestFrame = "Request Frame";

  // The masking reader interprets a movie file's masking block (null: skipped).
  CRecordingPlayback(const SRecordingMedia& media, IRecordingPlaybackHost& host, CFrameRingBuffer& ring,
                     MaskingBlockReader masking);
  ~CRecordingPlayback();
  CRecordingPlayback(const CRecordingPlayback&) = delete;
  CRecordingPlayback& operator=(const CRecordingPlayback&) = delete;

  // The file device's lock: hold it to combine calls (a frame pick and its delivery).
  CSimpleLock& GetLock() { return m_Lock; }

  // The file-device operations. LoadFile fills the name the device is to take; the device
  // then marks itself in use, empties its ring and opens.
  bool LoadFile(const char* fileName, const char* displayName, const CDateTime* startTime, const CDateTime* endTime,
                const CDateTime* desiredTime, int32_t numberOfFiles, bool singleFile, CStdStr& deviceName);
  void UnloadFile();
  void Play(const CTimeInterval* speed);
  void Step(int32_t frames);
  void CueToBegin(const CTimeInterval* speed, bool clearBuffer);
  void CueToTime(const CDateTime* cueTime, const CTimeInterval* speed, bool clearBuffer);
  void CueToBeforeCurrent(const int32_t* seconds, const CTimeInterval* speed, bool clearBuffer);
  void SetTimelapse(bool on);
  CDateTime GetStartTime();
  CDateTime GetEndTime();
  CDateTime GetPlaybackTime();
  CDateTime GetCurrentFrameTime();
  bool IsAtBegin();
  // At the recording's last frame: the one its range ends with, or the last that can be read
  // of a file cut short (the rest of what its header claims is not there).
  bool IsAtEnd();
  float GetFrameRate();
  int32_t GetCueStatus();
  int32_t GetPreviousCueStatus();
  // 100 ns of media time per second of play; 0 stopped.
  int64_t GetSpeed();
  bool IsTimelapse();
  // Bumped whenever the time range may have moved or the reading ended.
  std::shared_ptr<CTimeRangeSignal> GetTimeRangeSignal() { return m_TimeRangeSignal; }
  // Both ends of the time range known, or nothing more read that could tell them.
  bool IsTimeRangeSettled();
  // The earliest and latest frame times seen in the series so far; 0 none.
  CDateTime GetMinimumTime();
  CDateTime GetMaximumTime();

  // The frame a caller that got `lastIndex` last time is to show now: a key frame, or the
  // frame after its last one, at the playback point (movies); the frame at the playback
  // point (audio). Its index (-1: none) with its parts and time; it becomes the last frame
  // handed out.
  int32_t TakeCurrentFrame(int32_t lastIndex, CDeviceFrame* parts, CDateTime* time);

  // The device thread. OnIdle: false after it queued a frame request. OnFrameReceived: the
  // reply to a request. OnReadError: a request failed (the device's error kind).
  bool OnIdle(os::CEvent* stopEvent);
  void OnFrameReceived(const CDataArray& bytes);
  void OnReadError(int32_t kind);
  // A new password was installed: a frame that failed may read now.
  void ForgetReadFailure();
  // Closes the port and reads nothing more (the file is claimed for overwriting).
  void TerminatePlayback();

  // Queries for the device and its tests.
  CStdStr GetFileName();
  int32_t GetFileNumber();
  int32_t GetLoadState();
  std::vector<SFileInfo> GetFileList();
  std::vector<CDateTime> GetAlarmTimes();
  int32_t GetFileVersion();
  bool IsReadingStopped();
  SRecordingSeries GetSeries();
  // Replaces the wall clock (tests of the position arithmetic).
  void SetClock(std::function<CDateTime()> clock) { m_Clock = std::move(clock); }

 private:
  CDateTime Now() const { return m_Clock ? m_Clock() : CDateTime::Now(); }
  // The elapsed play in 100 ns, 0 when it does not count.
  int64_t Elapsed(CDateTime now) const;
  CDateTime AdvancedCueTime(CDateTime now) const;
  int32_t AdvancedIndex(CDateTime now) const;
  void ClampToRingBuffer();
  // A cue's: the ring is emptied as the first frame read for the cue comes in.
  void AskToClearBuffer();
  void SetCueStatus(int32_t status);
  CDateTime StartTime() const;
  CDateTime EndTime() const;
  CDateTime CurrentFrameTime();
  // The index the current frame would come from, given the caller's last index; -1: none.
  int32_t PickFrame(int32_t lastIndex, CDateTime now);
  SRingView MakeRingView(int32_t count);
  void Log(const char* text, uint32_t level) { m_Host.PlaybackLog(text, level); }
  bool Exists(const CStdStr& path) const;
  void ChooseFirstFile(const CDateTime& startTime, CStdStr& path);

  // Idle pass parts (RecordingPlaybackIdle.cpp).
  bool ReadFileHeader(os::CEvent* stopEvent);
  bool OpenRecordingFile(int32_t number, os::CEvent* stopEvent);
  bool OpenRecordingFileByTime(CDateTime time, os::CEvent* stopEvent);
  // Points the port at the path and opens it; load state 1 and the file number when it
  // opened.
  bool ReopenPort(const CStdStr& path, int32_t number, os::CEvent* stopEvent);
  int32_t AdviseJumpLogged(int32_t desired, const SRingView& ring, int32_t* fileNumber, int32_t* localIndex);
  int32_t AdviseJumpToTime(CDateTime time, const SRingView& ring, int32_t* fileNumber, int32_t* localIndex);
  // Decides the cue status while the cue watch is on.
  void WatchCue(int32_t advice, CDateTime now);
  // The ring index a time falls on; one before the oldest for a time before the oldest frame.
  int32_t RingIndexOfTime(CDateTime time);
  // The frame after the newest held one is known (from the open file's index table or the
  // list of known files) to come at or before the time, and is still to be read: not after
  // the reading of the file stopped at its last good frame.
  bool IsFrameKnownAfterNewestUpTo(CDateTime time);
  // Reading stopped at a broken frame at or before the frame with this global index.
  bool IsPastReadingStop(int64_t index) const { return m_ReadingStopped && index >= m_StoppedIndex; }
  // Nothing can be read after the newest frame held: the next is past a broken frame, or,
  // in a file without index, every frame there is has been read.
  bool IsNewestFrameLast();
  // The frames held reach back far enough for the frame at the ring index: to a key frame at
  // or before it (movies), to itself (sound), or to the beginning of the recording. Else a
  // frame read later would be picked instead.
  bool HoldsFrameStart(int32_t index);
  // The playback window's direction and its ends; false when nothing is to be read.
  bool ChooseDirection(int32_t count, int32_t oldest, int32_t desiredIndex, CDateTime desiredTime,
                       os::CEvent* stopEvent);
  // Seeks the port to the next frame to read; false when there is none.
  bool SeekNextFrame(int32_t count, int32_t oldest);
  // The open file's frames are all known: it has an index table, or the frames indexed so
  // far (by the scan of a file without one, or as they were read) reach the end of its data
  // or the next one cannot be read yet. A file not known to its end is read on.
  bool AllFramesKnown();
  void QueueRequest();

  const SRecordingMedia& m_Media;
  IRecordingPlaybackHost& m_Host;
  CFrameRingBuffer& m_Ring;
  MaskingBlockReader m_Masking;
  std::function<CDateTime()> m_Clock;
  CSimpleLock m_Lock{"CRecordingPlayback::m_Lock"};
  const std::shared_ptr<CTimeRangeSignal> m_TimeRangeSignal = std::make_shared<CTimeRangeSignal>();

  CStdStr m_FileName;
  SRecordingSeries m_Series;
  CDateTime m_StartTime;
  CDateTime m_EndTime;
  SRecordingFileHeader m_FileHeader;
  bool m_Locked = false;  // the open file's frames are ciphered
  std::vector<CDateTime> m_AlarmTimes;
  uint64_t m_FirstFramePosition = 0;
  // While the index is being built: after the package of its last entry; -1: none.
  int64_t m_LastFramePosition = -1;

  int64_t m_Speed = 0;  // 100 ns of media time per second
  CDateTime m_SpeedSetTime;
  CDateTime m_CueTime;
  int32_t m_CurrentIndex = -1;
  bool m_StepMode = false;
  bool m_Timelapse = false;
  CDateTime m_LastFrameTime;
  int32_t m_LastFrameIndex = -1;
  // A frame was handed out since the last load or cue.
  bool m_HandedSinceCue = false;

  int32_t m_LoadState = 0;  // 0 nothing to read, 1 header to read, 2 header read
  bool m_Reverse = false;
  int32_t m_RequestedIndex = -1;
  bool m_ClearBuffer = false;
  // A cue emptied the ring after the request in flight was made: its frame, of the place
  // before the cue, stays out of the ring.
  bool m_ClearedSinceRequest = false;
  // A cue's emptying of the ring waits for the cue's first frame: the frames held until then
  // are of the place before the cue, and none is handed out.
  bool m_CueClearPending = false;
  bool m_KeepCueStatus = false;
  bool m_CueWatch = false;
  CDateTime m_LastStorageCheck;
  int32_t m_CueStatus = eCueUnderWay;
  int32_t m_PreviousCueStatus = eCueReached;
  int32_t m_LastIdleIndex = -1;
  int32_t m_IdlePasses = 0;

  // A frame of this file failed to read: the file is read no further from that frame on
  // (or, while it may still be growing, the failed frame is asked for again only once the
  // file grew). The good frames before it stay readable, backwards and by a jump.
  bool m_ReadingStopped = false;
  int32_t m_StoppedIndex = -1;
  int32_t m_FailedIndex = -1;
  int64_t m_FailedFileSize = -1;
  // Where the package of the request in flight begins.
  uint64_t m_RequestedOffset = 0;
};
