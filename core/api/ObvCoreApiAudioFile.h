#pragma once
// Playback of recorded sound through the core interface: LoadAudFile (or LoadFile for a
// series) opens a ".aud" recording and returns an id whose AudioFileId (1 to 256) names it
// in every later call; the calls play, step, cue and query it. Behind the id stands a file
// microphone of the core's audio-file table; a decoder reaches it through
// CObvCoreUtility::GetDevice while it holds the id's use lock.
//
// Every call returns an EObvCoreReturnCode: OBV_OK, or 106 for an id that names no open file,
// 402 for a recording that is not ready yet, 400 when 256 files are open, 401 when the file
// cannot be loaded. A question (IsPlaybackReady, GetTimelapseMode, IsReachedBegin,
// IsReachedEnd) answers 1 or 0, or one of those codes: compare with
// OBV_OK. Times are interface times; a speed is an interface time in span form (a normal
// forward play is one second per second).
//
// Threads: any thread may call; calls on one file never see it unloaded under them.

#include <cstdint>

#include "core/runtime/StdStr.h"

struct SObvCoreExtendedId;
struct SObvCoreRecordingItem;
struct SObvCoreTime;

class CObvCoreApiAudioFile {
 public:
  CObvCoreApiAudioFile() = delete;

  static int32_t UnLoadAllRecordings();
  // A file of a series: the series is found from the name and, when numberOfFiles is 0 or
  // more, from the times (see the file microphone). The id is cleared first; its AudioFileId
  // names the file after OBV_OK.
  static int32_t LoadFile(SObvCoreExtendedId& id, const char* fileName, const char* displayName,
                          const SObvCoreTime& startTime, const SObvCoreTime& endTime,
                          const SObvCoreTime& desiredTime, int32_t numberOfFiles);
  // One file and its numbered neighbours, without times: the player's load.
  static int32_t LoadAudFile(SObvCoreExtendedId& id, const char* fileName);
  // An audio recording of the recording system: one a recording server streams (no local
  // id, Access 1) plays through the server; any other gives 401. Zero times take the item's
  // available start (start, desired) and its end.
  static int32_t LoadRecording(SObvCoreExtendedId& id, const SObvCoreRecordingItem& item, const char* displayName,
                               const SObvCoreTime& startTime, const SObvCoreTime& endTime,
                               const SObvCoreTime& desiredTime, int32_t autoStep);
  static int32_t IsPlaybackReady(const SObvCoreExtendedId& id);
  static int32_t UnloadFile(const SObvCoreExtendedId& id);

  static int32_t PlayAtSpeed(const SObvCoreExtendedId& id, const SObvCoreTime& speed);
  static int32_t GetPlaySpeed(const SObvCoreExtendedId& id, SObvCoreTime& speed);
  // Steps by frames (negative: back) and stops.
  static int32_t StepFrames(const SObvCoreExtendedId& id, int32_t count);
  static int32_t CueToBegin(const SObvCoreExtendedId& id, const SObvCoreTime& speed, bool clearBuffer);
  static int32_t Cue(const SObvCoreExtendedId& id, const SObvCoreTime& cueTime, const SObvCoreTime& speed,
                     bool clearBuffer);
  static int32_t CueToBeforeCurrent(const SObvCoreExtendedId& id, int32_t seconds, const SObvCoreTime& speed,
                                    bool clearBuffer);
  // 0 a cue is under way, 1 it ended at a limit of the recording, 2 it reached its point;
  // 2 also when the call fails.
  static int32_t GetCueStatus(const SObvCoreExtendedId& id, int32_t& status);
  static int32_t SetTimelapseMode(const SObvCoreExtendedId& id, bool mode);
  static int32_t GetTimelapseMode(const SObvCoreExtendedId& id);

  // The playable range (the load's limits where given), the frame times read so far, the
  // playback point and the time of the frame shown there.
  static int32_t GetStartTime(const SObvCoreExtendedId& id, SObvCoreTime& time);
  static int32_t GetEndTime(const SObvCoreExtendedId& id, SObvCoreTime& time);
  // Waits at most `milliseconds` until both ends of the range are known or the file's reading
  // has ended (the range then stays as it is): OBV_OK, or OBV_FALSE when that did not happen
  // in time (or cannot be told: ask the times again later).
  static int32_t WaitForTimeRange(const SObvCoreExtendedId& id, int32_t milliseconds);
  static int32_t GetFileStartTime(const SObvCoreExtendedId& id, SObvCoreTime& time);
  static int32_t GetFileEndTime(const SObvCoreExtendedId& id, SObvCoreTime& time);
  static int32_t GetCurrentTime(const SObvCoreExtendedId& id, SObvCoreTime& time);
  static int32_t GetCurrentFrameTime(const SObvCoreExtendedId& id, SObvCoreTime& time);
  static int32_t IsReachedBegin(const SObvCoreExtendedId& id);
  static int32_t IsReachedEnd(const SObvCoreExtendedId& id);
  static int32_t GetFileName(const SObvCoreExtendedId& id, CStdStr& fileName);

  // Identifiers and a value an application keeps with the file (local id, remote id and
  // server name of each identifier).
  static int32_t SetAttachedId1(const SObvCoreExtendedId& id, const SObvCoreExtendedId& attached);
  static int32_t SetAttachedId2(const SObvCoreExtendedId& id, const SObvCoreExtendedId& attached);
  static int32_t SetAttachedId3(const SObvCoreExtendedId& id, const SObvCoreExtendedId& attached);
  static int32_t SetAttachedId4(const SObvCoreExtendedId& id, const SObvCoreExtendedId& attached);
  static int32_t GetAttachedId1(const SObvCoreExtendedId& id, SObvCoreExtendedId& attached);
  static int32_t GetAttachedId2(const SObvCoreExtendedId& id, SObvCoreExtendedId& attached);
  static int32_t GetAttachedId3(const SObvCoreExtendedId& id, SObvCoreExtendedId& attached);
  static int32_t GetAttachedId4(const SObvCoreExtendedId& id, SObvCoreExtendedId& attached);
  static int32_t SetAttachedValue(const SObvCoreExtendedId& id, int32_t value);
  static int32_t GetAttachedValue(const SObvCoreExtendedId& id, int32_t& value);

  // Frames per second over the files read so far.
  static int32_t GetFrameRate(const SObvCoreExtendedId& id, float& rate);

  // 1 when the file is not locked or the password opens it, 0 when it does not, 2200 when the
  // file cannot be read or no key can be derived.
  static int32_t CheckPassword(const char* fileName, const char* password);
  // The file's begin and end as a load of it alone learns them, read from its header and
  // index without opening it in a device: OBV_OK (zero where it tells none), 401 when there
  // is no such file.
  static int32_t ReadTimeRange(const char* fileName, SObvCoreTime& start, SObvCoreTime& end);
  // The password of a locked file loaded before it was known: OBV_OK when the file's port
  // took it, OBV_FALSE when it already had one or the file cannot take one, 2200 when no
  // key can be derived.
  static int32_t SetPassword(const SObvCoreExtendedId& id, const char* password);
};
