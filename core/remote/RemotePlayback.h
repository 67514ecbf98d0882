#pragma once
// What the file devices of a recording server (camera and microphone) keep of a playback:
// the recording, the server's handle, the limits, position, speed, flags and frame rate
// that the part headers report and the commands change; and the file-device reads over it.
//
// Threads: the stream's thread writes from the parts, the core interface's threads from the
// commands, the controller's thread confirms. The handle is also atomic: the ready test reads
// it without the lock.
// Lock order: the playback lock is a leaf. Nothing else is taken under it, and it is taken
// with no lock of the device or its controller held: commands change the speed after the
// controller has queued them, and the controller confirms from its answer hooks.

#include <atomic>
#include <cstdint>

#include "core/remote/RemoteStream.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TimeInterval.h"

class CRemotePartHeader;
struct SRecordingItem;

class CRemotePlayback {
 public:
  // The timeout, in ms, that a playback stream asks the server for.
  static constexpr int32_t kStreamTimeout = 60000;

  explicit CRemotePlayback(int32_t cueStatus) : m_CueStatus(cueStatus) {}

  // A new load: the handle forgotten, limits and position from the load, nothing pending.
  void Reset(const SObvCoreDeviceId& recording, const CDateTime& start, const CDateTime& end, const CDateTime& cueTime,
             int32_t autostep, const char* name, bool clearCueStatus);
  // The playback fields of one part (frameTime 0: none). stopAtLimits: a part that reports
  // a limit reached stops the speed. The header's speed waits while a command's does.
  void ReadPart(const CRemotePartHeader& header, const char* cueStatusField, const CDateTime& frameTime,
                bool stopAtLimits);
  // What a new stream asks for: the recording, "&autostep=%d" (or empty), and "&time=" with
  // the time shown last (or empty).
  void GetStreamTexts(SObvCoreDeviceId& recording, CStdStr& autostepText, CStdStr& timeText);

  int32_t GetHandle() const { return m_Handle.load(); }
  void ForgetHandle() { m_Handle.store(-1); }
  // A play or cue command's speed. awaitAnswer: the speed before it comes back on a refusal.
  void ChangeSpeed(const CTimeInterval* speed, bool cue, bool awaitAnswer);
  // The server's answer to the command awaited: refused brings back the speed before it.
  void ConfirmSpeed(bool accepted);
  void SetTimelapse(bool on);

  CDateTime GetStartTime();
  CDateTime GetEndTime();
  CDateTime GetCurrentFrameTime();
  bool IsAtBegin();
  bool IsAtEnd();
  float GetFrameRate();
  int32_t GetCueStatus();
  bool IsTimelapse();
  int64_t GetPlaySpeed();
  CDateTime GetMinimumTime();
  CDateTime GetMaximumTime();
  CStdStr GetLoadName();

 private:
  CSimpleLock m_Lock{"CRemotePlayback::m_Lock"};
  std::atomic<int32_t> m_Handle{-1};
  SObvCoreDeviceId m_Recording;
  CStdStr m_LoadName;
  int32_t m_Autostep = 0;
  CDateTime m_CurrentFrameTime;
  bool m_ReachedBegin = false;
  bool m_ReachedEnd = false;
  float m_FrameRate = 0;
  CDateTime m_StartTime;
  CDateTime m_EndTime;
  CDateTime m_MinimumTime;
  CDateTime m_MaximumTime;
  CTimeInterval m_PlayingSpeed;
  CTimeInterval m_SavedSpeed;  // 0: no command awaits an answer
  bool m_Timelapse = false;
  int32_t m_CueStatus;
};

// The file-device reads, loading and unloading of a server's file device (TBase: CFileCamera
// or CFileMicrophone; made in RemotePlayback.cpp).
template <class TBase>
class TRemoteFileDevice : public TRemoteStreamDevice<TBase> {
 public:
  TRemoteFileDevice(bool quiet, int32_t cueStatus, const char* emptyReplyLog)
      : TRemoteStreamDevice<TBase>(quiet, emptyReplyLog), m_Playback(cueStatus) {}

  // Aims the device at the recording's server (the item's recording id and server) and
  // opens it; false, nothing opened, for a local recording, a server without interrogator or
  // a transport that is not TCP/IP. name: the device becomes "Playback " + name ("Stream"
  // without one); cueTime: where the stream starts (0: the server's choice).
  bool LoadRecording(const SRecordingItem& item, const char* name, const CDateTime& start, const CDateTime& end,
                     const CDateTime& cueTime, int32_t autostep) override;
  // Both forget the handle (the server is not told).
  void UnloadFile() override;
  int32_t RemoveReader() override;

  CDateTime GetStartTime() override { return m_Playback.GetStartTime(); }
  CDateTime GetEndTime() override { return m_Playback.GetEndTime(); }
  CDateTime GetPlaybackTime() override { return m_Playback.GetCurrentFrameTime(); }
  CDateTime GetCurrentFrameTime() override { return m_Playback.GetCurrentFrameTime(); }
  bool IsAtBegin() override { return m_Playback.IsAtBegin(); }
  bool IsAtEnd() override { return m_Playback.IsAtEnd(); }
  float GetFrameRate() override { return m_Playback.GetFrameRate(); }
  bool IsPlaybackReady() override { return m_Playback.GetHandle() != -1; }
  int32_t GetCueStatus() override { return m_Playback.GetCueStatus(); }
  bool IsTimelapse() override { return m_Playback.IsTimelapse(); }
  int64_t GetPlaySpeed() override { return m_Playback.GetPlaySpeed(); }
  CDateTime GetMinimumTime() override { return m_Playback.GetMinimumTime(); }
  CDateTime GetMaximumTime() override { return m_Playback.GetMaximumTime(); }
  CStdStr GetLoadFileName() override { return m_Playback.GetLoadName(); }

 protected:
  CRemotePlayback m_Playback;
};
