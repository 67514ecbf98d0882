#pragma once
// The file-device interface: what the core's movie-file and audio-file tables drive on the
// device that plays a recording (load, play, step, cue, time queries, the password), and
// the identifiers and value they attach to it. The file cameras and file microphones have
// it beside their device base; the defaults are those of a device that loads nothing.

#include <cstdint>
#include <memory>

#include "core/runtime/DateTime.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/StdStr.h"

class CTimeInterval;
class CTimeRangeSignal;
struct SRecordingItem;

class IFileDevice {
 public:
  virtual ~IFileDevice() = default;

  // Only a device of a recording server loads recordings: the item's recording, named
  // "Playback " + name, within start and end, from cueTime (0: the start), stepping by
  // autostep frames (0: plays).
  virtual bool LoadRecording(const SRecordingItem& item, const char* name, const CDateTime& start,
                             const CDateTime& end, const CDateTime& cueTime, int32_t autostep);
  virtual bool LoadFile(const char* fileName, const char* displayName, const CDateTime* startTime,
                        const CDateTime* endTime, const CDateTime* desiredTime, int32_t numberOfFiles,
                        bool singleFile);
  // Closes the device and empties its ring buffer.
  virtual void UnloadFile() = 0;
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

  // The playback state the tables report: the cue status (0 under way, 1 ended at a limit,
  // 2 reached), the time-lapse flag, the play speed in 100 ns per second, the earliest and
  // latest frame times read, and the name the file was loaded with.
  virtual int32_t GetCueStatus();
  virtual bool IsTimelapse();
  virtual int64_t GetPlaySpeed();
  virtual CDateTime GetMinimumTime();
  virtual CDateTime GetMaximumTime();
  virtual CStdStr GetLoadFileName();
  // What wakes a caller that waits for the time range (see CTimeRangeSignal); null for a
  // device that cannot tell, whose caller asks the times again instead.
  virtual std::shared_ptr<CTimeRangeSignal> GetTimeRangeSignal();
  // Whether waiting cannot change the time range any more: both ends known, or the reading
  // of the file has ended.
  virtual bool IsTimeRangeSettled();
  // Hands the password of a locked recording to the file port: 1 set, 0 the port has one
  // already (or there is no file port), 2200 no key could be derived.
  virtual int32_t SetPassword(const char* password);

  // Kept for the tables; the device never reads them.
  SObvCoreDeviceId AttachedIds[4];
  int32_t AttachedValue = 0;
};
