/*
 * Turns a cue point, a speed and the running clock into a frame of the ring buffer, over a series
 * of numbered recording files. LoadFile chooses a file and leaves a cue; cues, play and steps then
 * only move the playback point. OnFrameReceived parses packages into the ring, widens the known
 * time range and indexes files without an index table. TakeCurrentFrame works out the point at the
 * moment of the call and remembers the frame it hands out. Locked methods call one another, so
 * m_Lock must allow the same thread in again; helpers such as StartTime and PickFrame rely on
 * their caller's lock.
 */
#include "core/recordings/RecordingPlayback.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/device/RingBuffer.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/device/ports/FilePort.h"
#include "core/recordings/FramePackage.h"
#include "core/recordings/RecordingMedia.h"
#include "core/runtime/FileRoutines.h"
#include "core/runtime/LogRouter.h"

namespace {

// Speeds are fixed point: 10,000,000 is normal, 20,000,000 double, a negative speed runs backwards
// and 0 stands still.
constexpr int64_t kNormalSpeed = 10000000;

CStdStr ClockText(CDateTime time) { return time.Format("%H:%M:%S.%03L"); }

}  // namespace

CRecordingPlayback::CRecordingPlayback(const SRecordingMedia& media, IRecordingPlaybackHost& host,
                                       CFrameRingBuffer& ring, MaskingBlockReader masking)
    : m_Media(media), m_Host(host), m_Ring(ring), m_Masking(std::move(masking)), m_Series(media) {
  m_FileHeader.BlockCount = kUntaggedFirstFramePosition;
  // No readable file has this version, since the header reader refuses those above 2, so
  // GetFileVersion shows that no header is in yet.
  m_FileHeader.Version = 0xFFFF;
  // A microphone reports a reached cue until its first cue; a camera one under way.
  m_CueStatus = media.Audio ? eCueReached : eCueUnderWay;
}

CRecordingPlayback::~CRecordingPlayback() { m_TimeRangeSignal->Bump(); }

// Settled also means that nothing is loaded (state 0): no range will come then, and waiting for
// one would not end.
bool CRecordingPlayback::IsTimeRangeSettled() {
  CSimpleLockGuard guard(m_Lock);
  return (!StartTime().IsZero() && !EndTime().IsZero()) || m_LoadState == 0;
}

// Position arithmetic: media time at millisecond resolution, and in index mode ten frames
// per second of media time. The products are taken in 128 bits: hours of fast play, or a
// speed set long ago, would overflow 64.

int64_t CRecordingPlayback::Elapsed(CDateTime now) const {
  // A clock that was set back counts as no time passed; the unsigned subtraction below would
  // otherwise wrap to a huge value.
  if (m_Speed == 0 || now <= m_SpeedSetTime) return 0;
  return static_cast<int64_t>(now.GetValue() - m_SpeedSetTime.GetValue());
}

CDateTime CRecordingPlayback::AdvancedCueTime(CDateTime now) const {
  if (m_CueTime.IsZero()) return m_CueTime;
  // Dividing the speed first gives milliseconds of media per second of clock, and the result is
  // whole milliseconds. 2.5 s at double speed: 25,000,000 * 2000 / 10,000,000 = 5000 ms, times
  // 10000 = 50,000,000 ticks, or 5 s.
  const __int128 moved = __int128{Elapsed(now)} * (m_Speed / 10000) / kNormalSpeed * 10000;
  const __int128 time = __int128{m_CueTime.GetValue()} + moved;
  // Played back past the start of time: the earliest time there is.
  return CDateTime(static_cast<uint64_t>(std::clamp<__int128>(time, 1, INT64_MAX)));
}

int32_t CRecordingPlayback::AdvancedIndex(CDateTime now) const {
  // 3 s at normal speed: 30,000,000 * 10 * 10,000,000, divided twice by 10,000,000, moves 30
  // frames on. Fractions of a frame are cut off towards zero.
  const __int128 moved = __int128{Elapsed(now)} * 10 * m_Speed / kNormalSpeed / kNormalSpeed;
  return SaturateIndex(static_cast<int64_t>(std::clamp<__int128>(__int128{m_CurrentIndex} + moved, INT64_MIN, INT64_MAX)));
}

// Brings the cue time and the index, each on its own, into what the ring holds. An empty ring
// leaves both alone, so a cue set before any frame arrived survives.
void CRecordingPlayback::ClampToRingBuffer() {
  const int32_t count = m_Ring.GetCount();
  if (count <= 0) return;
  const CDateTime oldestTime = m_Ring.GetOldestTime();
  const CDateTime newestTime = m_Ring.GetNewestTime();
  if (!m_CueTime.IsZero()) {
    if (!oldestTime.IsZero() && m_CueTime < oldestTime) {
      m_CueTime = oldestTime;
    } else if (!newestTime.IsZero() && m_CueTime > newestTime) {
      m_CueTime = newestTime;
    }
  }
  const int32_t oldest = m_Ring.GetOldestIndex();
  const int32_t newest = m_Ring.GetNewestIndex();
  if (m_CurrentIndex < oldest) {
    m_CurrentIndex = oldest;
  } else if (m_CurrentIndex > newest) {
    // Beyond the newest frame, sound goes to the oldest frame held, while a movie stays at the
    // newest.
    m_CurrentIndex = m_Media.Audio ? oldest : newest;
  }
}

void CRecordingPlayback::SetCueStatus(int32_t status) {
  m_PreviousCueStatus = m_CueStatus;
  m_CueStatus = status;
}

// The earlier of the requested start and the earliest frame found, where zero means unknown.
// Requested 10:00 with frames from 10:05 gives 10:00; a frame of 9:58 moves it to 9:58.
CDateTime CRecordingPlayback::StartTime() const {
  const CDateTime minimum = m_Series.MinimumTime;
  if (!m_StartTime.IsZero() && (minimum.IsZero() || m_StartTime < minimum)) return m_StartTime;
  return minimum.IsZero() ? m_StartTime : minimum;
}

// The later of the requested end and the latest frame found. An unknown maximum is zero and so
// below any end that is set, which is why it needs no test of its own in the first condition.
CDateTime CRecordingPlayback::EndTime() const {
  const CDateTime maximum = m_Series.MaximumTime;
  if (!m_EndTime.IsZero() && m_EndTime > maximum) return m_EndTime;
  return maximum.IsZero() ? m_EndTime : maximum;
}

bool CRecordingPlayback::Exists(const CStdStr& path) const {
  return GetFileAttributesUtf8(path.c_str()) != os::kInvalidFileAttributes;
}

// The first listed file of the series not written before the start, else the last listed.
void CRecordingPlayback::ChooseFirstFile(const CDateTime& startTime, CStdStr& path) {
  const CStdStr pattern = m_Series.BaseName + " *." + m_Series.Extension;
  SFindDataUtf8 data;
  FindHandleUtf8 find = FindFirstFileUtf8(pattern.c_str(), &data);
  // With no match the path stays as it was, and LoadFile then fails on its own check that the file
  // exists.
  if (find == nullptr) return;
  CStdStr chosen;
  do {
    chosen = data.FileName;
    if (CDateTime(data.LastWriteTime) >= startTime) break;
  } while (FindNextFileUtf8(find.get(), &data));
  CStdStr drive;
  CStdStr folder;
  SplitPathUtf8(m_Series.BaseName.c_str(), &drive, &folder, nullptr, nullptr);
  path = MakePathUtf8(drive.c_str(), folder.c_str(), chosen.c_str(), nullptr);
  // The 5 stands for the space, the dot and a three-letter extension. "C:\Rec\Cam 000012.cam" has
  // 21 characters and its base name 10, which leaves 6 digits; they start at position 11 and give
  // file number 12.
  const int64_t digitCount = static_cast<int64_t>(path.size()) - static_cast<int64_t>(m_Series.BaseName.size()) - 5;
  if (digitCount < 0) return;
  m_Series.DigitCount = static_cast<int32_t>(digitCount);
  const size_t at = m_Series.BaseName.size() + 1;
  const int32_t number = at < path.size() ? std::atoi(path.substr(at, static_cast<size_t>(digitCount)).c_str()) : 0;
  m_Series.FileNumber = m_Series.FirstFileNumber = std::max(number, 1);
}

// A negative numberOfFiles means fileName is a file's own name; 0 or more means it is the base
// name of a series. A missing file returns false with the load state at 0. An empty name returns
// before the reset, so apart from the name the former load's state stays.
bool CRecordingPlayback::LoadFile(const char* fileName, const char* displayName, const CDateTime* startTime,
                                  const CDateTime* endTime, const CDateTime* desiredTime, int32_t numberOfFiles,
                                  bool singleFile, CStdStr& deviceName) {
  CSimpleLockGuard guard(m_Lock);
  if (fileName == nullptr || *fileName == '\0') {
    m_FileName.clear();
    Log("LoadFile: Empty file name", eLogError);
    return false;
  }
  const CDateTime start = startTime != nullptr ? *startTime : CDateTime();
  const CDateTime end = endTime != nullptr ? *endTime : CDateTime();
  const CDateTime desired = desiredTime != nullptr ? *desiredTime : CDateTime();
  m_FileName = fileName;
  m_StepMode = false;
  m_Series = SRecordingSeries(m_Media);
  m_Reverse = false;
  m_RequestedIndex = -1;
  m_ClearBuffer = false;
  m_CueClearPending = false;
  m_StartTime = start;
  m_EndTime = end;
  m_LastFrameTime = CDateTime();
  m_LastFrameIndex = -1;
  m_HandedSinceCue = false;
  // With a single file both ends of the series count as reached from the start; IsAtBegin and
  // IsAtEnd need that before they can answer true.
  m_Series.FirstFileReached = m_Series.LastFileReached = singleFile;
  m_LoadState = 0;
  // Written directly and not through SetCueStatus, so the previous status is not touched by a
  // load.
  m_CueStatus = eCueUnderWay;
  m_CueWatch = false;
  m_CueTime = desired;
  m_AlarmTimes.clear();
  m_LastFramePosition = -1;
  m_ReadingStopped = false;
  m_StoppedIndex = -1;
  m_FailedIndex = -1;

  CStdStr path = m_FileName;
  bool hasDot = false;
  bool numbered = false;
  if (numberOfFiles < 0) {
    numbered = ParseRecordingFileName(m_FileName, m_Series.BaseName, m_Series.Extension, m_Series.DigitCount,
                                      m_Series.FileNumber, &hasDot);
    if (numbered) m_Series.FirstFileNumber = m_Series.FileNumber;
  }
  // A name without a dot is treated as a base name too. A name with a dot is opened as it stands,
  // whether or not a number could be parsed from it.
  if (numberOfFiles >= 0 || !hasDot) {
    m_Series.BaseName = m_FileName;
    m_Series.Extension = m_Media.DefaultExtension;
    m_Series.DigitCount = 6;
    int64_t number = 1;
    if (numberOfFiles >= 1 && !desired.IsZero() && !start.IsZero() && !end.IsZero() && end != start) {
      // Guesses the file by assuming that the files share the range evenly: 20 files from 10:00 to
      // 12:00 and a desired time of 11:00 give 20 * 1 h / 2 h = file 10. A desired time before the
      // start comes out negative and is raised to 1.
      number = MultiplyDivide(numberOfFiles, static_cast<int64_t>(desired.GetValue() - start.GetValue()),
                              static_cast<int64_t>(end.GetValue() - start.GetValue()));
      number = std::clamp<int64_t>(number, 1, INT32_MAX);
    }
    m_Series.FileNumber = m_Series.FirstFileNumber = static_cast<int32_t>(number);
    path = m_Series.MakePath(m_Series.FileNumber);
    if (!Exists(path)) {
      Log(("LoadFile: File " + path + " doesn't exist, seeking matching base file").c_str(), eLogWarning);
      ChooseFirstFile(start, path);
    }
  }

  const int32_t number = m_Series.FileNumber;
  m_Series.ChooseIndexBase(number);
  // Frames are numbered across the whole series, so the file's number decides where its own
  // indexes start; a file without a number counts as file 1.
  m_Series.FileFirstIndex = SaturateIndex(m_Series.NominalFirstIndex(number > 0 ? number : 1));
  m_CurrentIndex = m_Series.FileFirstIndex;
  if (m_Media.Audio) {
    m_Series.MinimumIndex = m_Series.MaximumIndex = m_Series.FileFirstIndex;
  } else {
    // An empty range, minimum above maximum, so that no index counts as known before one is taken
    // in.
    m_Series.MinimumIndex = INT32_MAX;
    m_Series.MaximumIndex = 0;
  }
  if (!Exists(path)) {
    Log(("LoadFile: File " + path + " doesn't exist").c_str(), eLogError);
    return false;
  }
  // File 7 is the first of its series when no file 6 exists. OnFrameReceived depends on this flag
  // when it decides whether a predicted frame may set the earliest time.
  if (!m_Media.Audio && (number <= 1 || !Exists(m_Series.MakePath(number - 1)))) m_Series.FirstFileReached = true;
  if (CFilePort* port = m_Host.GetPlaybackPort()) {
    // A port still open on the file of an earlier load would be read instead.
    port->Close();
    port->SetFileName(path.c_str());
  }
  m_Series.RecordHeader = SRecordingRecordHeader();
  m_Series.Index.clear();
  m_LoadState = 1;
  // The load's own cue is no cue of a caller: while this is set, the cue calls neither change the
  // status nor start the cue watch or the quick search.
  m_KeepCueStatus = true;
  const CTimeInterval still;
  if (!m_CueTime.IsZero()) {
    const CDateTime cue = m_CueTime;
    CueToTime(&cue, &still, false);
  } else {
    CueToBegin(&still, false);
  }
  m_KeepCueStatus = false;

  deviceName = "Playback ";
  if (displayName != nullptr) {
    deviceName += displayName;
  } else {
    deviceName += MakePlaybackDisplayName(path, m_Media.TriggerLetters);
  }
  m_TimeRangeSignal->Bump();
  return true;
}

void CRecordingPlayback::UnloadFile() {
  {
    CSimpleLockGuard guard(m_Lock);
    // Only the name goes; the load state, the series and the ring keep what they hold.
    m_FileName.clear();
  }
  m_TimeRangeSignal->Bump();
}

// Makes the present point the new starting point and counts the new speed from there; a null speed
// stands still. The old speed and its set time must be used up before they are overwritten: a cue
// of 10:00:00 played for 4 s at double speed becomes 10:00:08.
void CRecordingPlayback::Play(const CTimeInterval* speed) {
  CSimpleLockGuard guard(m_Lock);
  const CDateTime now = Now();
  if (m_Speed != 0) {
    // Playing, a new speed goes on from where the clock has come to, also when it is set
    // within the millisecond of the one before: the frame handed out last lies up to a frame
    // ahead of the clock, and going on from there would pass over the time in between.
    m_CueTime = AdvancedCueTime(now);
    m_CurrentIndex = AdvancedIndex(now);
  } else if (!m_LastFrameTime.IsZero() && m_HandedSinceCue) {
    // From a standstill play goes on from the frame last shown; after a cue, from the cue:
    // the frame shown before it (one read ahead of the sound heard, say) is no place to go
    // back to.
    m_CueTime = m_LastFrameTime;
  }
  ClampToRingBuffer();
  m_SpeedSetTime = now;
  m_Speed = speed != nullptr ? speed->GetValue() : 0;
  m_StepMode = false;
}

// Moves by frame index from the frame last handed out, or, without one, from where the clock has
// brought the index. Play stops, and step mode makes PickFrame go by m_CurrentIndex instead of by
// time.
void CRecordingPlayback::Step(int32_t frames) {
  CSimpleLockGuard guard(m_Lock);
  const CDateTime now = Now();
  if (m_LastFrameIndex != -1) {
    m_CurrentIndex = m_LastFrameIndex;
  } else if (!m_StepMode) {
    m_CurrentIndex = AdvancedIndex(now);
  }
  ClampToRingBuffer();
  m_SpeedSetTime = now;
  m_Speed = 0;
  // Added after the clamp, so the target may lie outside the ring: one step from a newest frame
  // 120 gives 121, and PickFrame limits it to what the ring holds.
  m_CurrentIndex = SaturateIndex(int64_t{m_CurrentIndex} + frames);
  m_StepMode = true;
}

// The start time may still be unknown; the cue time is then zero, and index 0 alone marks the
// beginning.
void CRecordingPlayback::CueToBegin(const CTimeInterval* speed, bool clearBuffer) {
  CSimpleLockGuard guard(m_Lock);
  m_CueTime = StartTime();
  m_CurrentIndex = 0;
  m_SpeedSetTime = Now();
  m_Speed = speed != nullptr ? speed->GetValue() : 0;
  m_StepMode = false;
  if (clearBuffer) AskToClearBuffer();
  m_LastIdleIndex = -1;
  m_IdlePasses = 0;
  // Tells Play to start from the cue and not from the frame shown before it, and IsAtBegin not to
  // judge by that older frame.
  m_HandedSinceCue = false;
  if (!m_KeepCueStatus) {
    SetCueStatus(eCueUnderWay);
    m_CueWatch = true;
  }
}

void CRecordingPlayback::CueToTime(const CDateTime* cueTime, const CTimeInterval* speed, bool clearBuffer) {
  CSimpleLockGuard guard(m_Lock);
  // Without a time the call changes nothing at all, not even the speed.
  if (cueTime == nullptr || cueTime->IsZero()) return;
  CDateTime cue = *cueTime;
  const CDateTime start = StartTime();
  const CDateTime end = EndTime();
  // Only known ends limit the cue: with an end of 12:00 a cue to 12:30 becomes 12:00.
  if (!start.IsZero() && cue < start) {
    cue = start;
  } else if (!end.IsZero() && cue > end) {
    cue = end;
  }
  m_CueTime = cue;
  m_SpeedSetTime = Now();
  m_Speed = speed != nullptr ? speed->GetValue() : 0;
  m_StepMode = false;
  // Steps and timelapse go by index while normal play goes by time, so the index has to be
  // estimated to match the new cue time.
  m_CurrentIndex = EstimateIndexFromTime(m_Series, MakeRingView(m_Ring.GetCount()), cue,
                                         [this](const char* text, uint32_t level) { Log(text, level); });
  if (clearBuffer) AskToClearBuffer();
  m_LastIdleIndex = -1;
  m_IdlePasses = 0;
  m_HandedSinceCue = false;
  if (!m_KeepCueStatus) {
    SetCueStatus(eCueUnderWay);
    m_CueWatch = true;
    m_Series.QuickSearch = true;
    m_Series.QuickSearchInFileList = true;
  }
}

void CRecordingPlayback::CueToBeforeCurrent(const int32_t* seconds, const CTimeInterval* speed, bool clearBuffer) {
  CSimpleLockGuard guard(m_Lock);
  const CDateTime now = Now();
  // Counted back from the clock, not from the playback point: 30 seconds at 14:00:30 cue to
  // 14:00:00. Null counts as 0 seconds, and CueToTime limits the result to the recording's range.
  const CDateTime cue = now - CTimeInterval(int64_t{seconds != nullptr ? *seconds : 0} * kTicksPerSecond);
  CStdStr text;
  text.Format("%s::CueToBeforeCurrent: CurrentTime = %s CueTime = %s\n",
              m_Media.Audio ? "CLocalFileMicrophone" : "CLocalFileCamera", ClockText(now).c_str(),
              ClockText(cue).c_str());
  Log(text.c_str(), eLogInfo);
  CueToTime(&cue, speed, clearBuffer);
}

void CRecordingPlayback::SetTimelapse(bool on) {
  CSimpleLockGuard guard(m_Lock);
  if (on == m_Timelapse) return;
  // Timelapse picks frames by index and normal play by time, so both are set to the frame last
  // handed out before the mode changes. Play stands still until a speed is set again.
  m_CueTime = m_LastFrameTime;
  m_CurrentIndex = m_LastFrameIndex;
  m_SpeedSetTime = Now();
  m_Speed = 0;
  m_StepMode = false;
  m_Timelapse = on;
}

CDateTime CRecordingPlayback::GetStartTime() {
  CSimpleLockGuard guard(m_Lock);
  return StartTime();
}

CDateTime CRecordingPlayback::GetEndTime() {
  CSimpleLockGuard guard(m_Lock);
  return EndTime();
}

// The frame last handed out decides, even when the clock has moved past it. Until one is handed
// out, the time is worked out from the cue and kept within the known range.
CDateTime CRecordingPlayback::GetPlaybackTime() {
  CSimpleLockGuard guard(m_Lock);
  if (!m_LastFrameTime.IsZero()) return m_LastFrameTime;
  if (m_CueTime.IsZero()) return StartTime();
  CDateTime time = AdvancedCueTime(Now());
  const CDateTime start = StartTime();
  const CDateTime end = EndTime();
  if (!start.IsZero() && time < start) time = start;
  if (!end.IsZero() && time > end) time = end;
  return time;
}

// The time of the frame a caller would get now, without marking it as handed out; zero when there
// is none to give. The caller holds the lock.
CDateTime CRecordingPlayback::CurrentFrameTime() {
  const int32_t index = PickFrame(m_LastFrameIndex, Now());
  CDateTime time;
  if (index < 0 || !m_Ring.GetEntryInfo(index, &time, nullptr)) return CDateTime();
  return time;
}

CDateTime CRecordingPlayback::GetCurrentFrameTime() {
  CSimpleLockGuard guard(m_Lock);
  return CurrentFrameTime();
}

bool CRecordingPlayback::IsAtBegin() {
  CSimpleLockGuard guard(m_Lock);
  if (!(m_Series.FileNumber == -1 || m_Series.FirstFileReached) || m_Series.MinimumTime.IsZero()) return false;
  // The tolerance is one second for movies and none for sound: with an earliest frame at 10:00:00,
  // a movie frame up to 10:00:01 still counts as the beginning.
  const uint64_t limit = m_Series.MinimumTime.GetValue() + static_cast<uint64_t>(m_Media.BeginTolerance);
  const CDateTime current = CurrentFrameTime();
  if (current.IsZero() || current.GetValue() > limit) return false;
  // A caller that took frames since the cue is at the beginning once it got a frame there.
  return !m_HandedSinceCue || m_LastFrameTime.GetValue() <= limit;
}

// There is no tolerance here: the frame due now must carry the latest known time exactly, or be
// the newest in the ring while IsNewestFrameLast confirms it.
bool CRecordingPlayback::IsAtEnd() {
  CSimpleLockGuard guard(m_Lock);
  if (!(m_Series.FileNumber == -1 || m_Series.LastFileReached)) return false;
  const CDateTime current = CurrentFrameTime();
  if (current.IsZero()) return false;
  if (current == m_Series.MaximumTime) return true;
  // The header may claim frames that never reached the file: the play ends at the last one
  // there is, not at a time no frame will come at.
  return PickFrame(m_LastFrameIndex, Now()) == m_Ring.GetNewestIndex() && IsNewestFrameLast();
}

float CRecordingPlayback::GetFrameRate() {
  CSimpleLockGuard guard(m_Lock);
  const std::vector<SFileInfo>& list = m_Series.FileList;
  if (list.empty() || list.back().LastFrameTime <= list.front().FirstFrameTime) return 0;
  const int64_t milliseconds =
      static_cast<int64_t>(list.back().LastFrameTime.GetValue() - list.front().FirstFrameTime.GetValue()) / 10000;
  if (milliseconds <= 0) return 0;
  // Frames are counted by global index from the first file's start to the last file's end. First
  // indexes 0 and 10000 with 5000 frames in the last file make 15000 frames; over 600,000 ms that
  // is 25 a second.
  const int64_t frames = int64_t{list.back().FirstIndex} + list.back().FrameCount - list.front().FirstIndex;
  return static_cast<float>(static_cast<double>(frames) * 1000.0 / static_cast<double>(milliseconds));
}

int32_t CRecordingPlayback::GetCueStatus() {
  CSimpleLockGuard guard(m_Lock);
  return m_CueStatus;
}

int32_t CRecordingPlayback::GetPreviousCueStatus() {
  CSimpleLockGuard guard(m_Lock);
  return m_PreviousCueStatus;
}

int64_t CRecordingPlayback::GetSpeed() {
  CSimpleLockGuard guard(m_Lock);
  return m_Speed;
}

bool CRecordingPlayback::IsTimelapse() {
  CSimpleLockGuard guard(m_Lock);
  return m_Timelapse;
}

CDateTime CRecordingPlayback::GetMinimumTime() {
  CSimpleLockGuard guard(m_Lock);
  return m_Series.MinimumTime;
}

CDateTime CRecordingPlayback::GetMaximumTime() {
  CSimpleLockGuard guard(m_Lock);
  return m_Series.MaximumTime;
}

// The numbers are a snapshot, but IndexByTime asks the ring itself and holds this object's
// address, so a view must not outlive the object or the lock it was made under.
SRingView CRecordingPlayback::MakeRingView(int32_t count) {
  SRingView view;
  view.Count = count;
  view.Oldest = m_Ring.GetOldestIndex();
  view.Newest = m_Ring.GetNewestIndex();
  view.OldestTime = m_Ring.GetOldestTime();
  view.NewestTime = m_Ring.GetNewestTime();
  view.IndexByTime = [this](CDateTime time) { return m_Ring.GetIndexByTime(time); };
  return view;
}

int32_t CRecordingPlayback::PickFrame(int32_t lastIndex, CDateTime now) {
  // After a cue that empties the ring, the old frames are still in it until the next one is
  // stored; they must not be handed out as frames of the new place.
  if (m_Ring.GetCount() <= 0 || m_CueClearPending) return -1;
  const int32_t oldest = m_Ring.GetOldestIndex();
  const int32_t newest = m_Ring.GetNewestIndex();
  const bool byIndex = m_StepMode || m_Timelapse;
  int32_t start = byIndex ? std::clamp(m_Timelapse ? AdvancedIndex(now) : m_CurrentIndex, oldest, newest)
                          : m_Ring.GetIndexByTime(AdvancedCueTime(now));
  if (m_Media.Audio) {
    // At normal speed the frame after the caller's last one goes on seamlessly while it is
    // not far from the time's pick.
    if (byIndex || m_Speed != kNormalSpeed || lastIndex == -1) return start;
    int32_t candidate = -1;
    // The next frame if the ring has it, else the last one again: after frame 41 in a ring of 10
    // to 41 the candidate is 41.
    if (lastIndex + int64_t{1} >= oldest && lastIndex + int64_t{1} <= newest) {
      candidate = lastIndex + 1;
    } else if (lastIndex >= oldest && lastIndex <= newest) {
      candidate = lastIndex;
    }
    CDateTime picked;
    CDateTime following;
    if (candidate == -1 || candidate == start || !m_Ring.GetEntryInfo(start, &picked, nullptr) ||
        !m_Ring.GetEntryInfo(candidate, &following, nullptr))
      return start;
    // The candidate may lag up to 5,000,000 ticks, half a second, behind the clock's pick, but not
    // run ahead of it. For a pick at 10:00:05.0, a candidate at 10:00:04.6 plays on and one at
    // 10:00:04.4 gives way to the pick.
    if (following == picked || (following <= picked && picked.GetValue() - following.GetValue() <= 5000000))
      return candidate;
    return start;
  }
  // A key frame, or the caller's own last frame or the one after it, so that its decoder
  // can go on: searched from the playback point towards older frames, then newer ones.
  const auto acceptable = [this, lastIndex](int32_t index) {
    bool key = false;
    if (!m_Ring.GetEntryInfo(index, nullptr, &key)) return false;
    return key || (lastIndex != -1 && (index == lastIndex || int64_t{index} == int64_t{lastIndex} + 1));
  };
  // With key frames 50 and 60 and the playback point at 57, a caller whose last frame was 55 gets
  // 56, and a new caller (-1) gets 50.
  for (int64_t index = start; index >= oldest; --index) {
    if (acceptable(static_cast<int32_t>(index))) return static_cast<int32_t>(index);
  }
  for (int64_t index = int64_t{start} + 1; index <= newest; ++index) {
    if (acceptable(static_cast<int32_t>(index))) return static_cast<int32_t>(index);
  }
  return -1;
}

// Each caller passes its own last index, while the frame remembered here is the latest one taken
// by anyone. Without a frame it returns -1 and leaves the outputs and the playback point alone.
// The same index can come back while the clock has not moved on.
int32_t CRecordingPlayback::TakeCurrentFrame(int32_t lastIndex, CDeviceFrame* parts, CDateTime* time) {
  CSimpleLockGuard guard(m_Lock);
  const int32_t index = PickFrame(lastIndex, Now());
  CDeviceFrame frame;
  CDateTime frameTime;
  if (index < 0 || !m_Ring.GetFrameByIndex(index, frame, nullptr, &frameTime)) return -1;
  if (parts != nullptr) *parts = frame;
  if (time != nullptr) *time = frameTime;
  m_LastFrameTime = frameTime;
  m_LastFrameIndex = index;
  m_HandedSinceCue = true;
  return index;
}

void CRecordingPlayback::OnFrameReceived(const CDataArray& bytes) {
  if (bytes.IsEmpty()) return;
  int32_t version = 0;
  {
    // The lock is held only to read the version, so that parsing a package does not hold up the
    // callers that take frames.
    CSimpleLockGuard guard(m_Lock);
    version = m_FileHeader.Version;
  }
  SFramePackage frame;
  CStdStr error;
  if (!ParseFramePackage(bytes, version, m_Media, frame, error)) {
    Log(error.c_str(), eLogError);
    OnReadError(eDeviceErrorParse);
    return;
  }
  if (frame.Broken) Log("CraftStoreData: File Data Tag is broken", eLogError);
  m_Host.RecordPlaybackFrame(bytes.GetLength());

  CSimpleLockGuard guard(m_Lock);
  m_Host.OnPlaybackFrameInfo(frame.Info);
  const CDateTime time(ReadLittleEndianQword(frame.Info, 8));
  const uint8_t type = frame.Info.GetByte(16);
  // Predicted frames cannot be decoded on their own, so they enter the ring as no key frames.
  // Every sound frame counts as a key frame.
  const bool predicted = !m_Media.Audio && (type == 4 || type == 7);
  // A frame asked for before a cue that empties the ring is of the place play left: stored in
  // the emptied ring it would be the only frame a caller could take there until the cue's own
  // came. It still counts for the time range and the index table below.
  if (!m_ClearedSinceRequest) {
    // The emptying a cue asked for is done only now, when a frame is there to replace the old
    // ones; PickFrame may offer frames again from here on.
    if (m_ClearBuffer) {
      m_Ring.Clear();
      m_ClearBuffer = false;
      m_CueClearPending = false;
    }
    if (m_Reverse) {
      if (m_Ring.AddReverse(frame.Parts, time, !predicted) < 0) Log("AddReverse: Negative index created", eLogError);
    } else {
      m_Ring.Store(frame.Parts, time, !predicted);
    }
    // The first frame in the ring ties its numbering to the global index that was requested; steps
    // and timelapse count in those indexes.
    if (m_Ring.GetCount() == 1 && m_RequestedIndex >= 0) m_Ring.SetNewestIndex(m_RequestedIndex);
  }
  m_FailedIndex = -1;
  SRecordingSeries& series = m_Series;
  if (!time.IsZero()) {
    const CDateTime minimum = series.MinimumTime;
    const CDateTime maximum = series.MaximumTime;
    // In the first file a predicted frame does not set the beginning, as nothing could be shown
    // from it alone.
    if (!(predicted && series.FirstFileReached) && (series.MinimumTime.IsZero() || time < series.MinimumTime))
      series.MinimumTime = time;
    if (time > series.MaximumTime) series.MaximumTime = time;
    if (series.MinimumTime != minimum || series.MaximumTime != maximum) m_TimeRangeSignal->Bump();
  }
  if (series.RecordHeader.IndexOffset != 0 || m_ReadingStopped) return;
  // Without an index table the frames are indexed as they are read.
  SRecordingRecordHeader& record = series.RecordHeader;
  if (!time.IsZero()) {
    if (record.FirstFrameTime.IsZero() || time < record.FirstFrameTime) record.FirstFrameTime = time;
    if (time > record.LastFrameTime) record.LastFrameTime = time;
  }
  CFilePort* port = m_Host.GetPlaybackPort();
  // Where the request began: the lengths of a deciphered package are not those in the file.
  const uint64_t start = m_RequestedOffset;
  // True also for the last indexed frame read again: that refreshes the position after it but adds
  // no entry. With a last entry at offset 5000, a frame at 5000 is not counted twice, and one at
  // 5600 becomes the next entry.
  const bool last = series.Index.empty() || series.Index.back().Offset <= start;
  if (last && port != nullptr) m_LastFramePosition = static_cast<int64_t>(port->GetFilePosition());
  if (series.Index.empty() || series.Index.back().Offset < start) {
    ++record.FrameCount;
    // The third frame of a file whose first index is 10000 gets 10000 + 3 - 1 = 10002.
    const int32_t global = SaturateIndex(int64_t{series.FileFirstIndex} + record.FrameCount - 1);
    series.MaximumIndex = std::max(series.MaximumIndex, global);
    series.Index.push_back(SRecordingIndexEntry{time, static_cast<uint32_t>(start)});
    CStdStr text;
    text.Format("CraftStoreData: Added %s #%d to index table, index %d, timestamp %s, file position %d", m_Media.Word,
                static_cast<int32_t>(record.FrameCount), global, ClockText(time).c_str(), static_cast<int32_t>(start));
    Log(text.c_str(), eLogInfo);
  }
}

// Leaves the ring itself untouched. The first flag has it emptied when the next frame is stored,
// the second keeps the answer to a request already under way out of it, and the third makes
// PickFrame give nothing until then.
void CRecordingPlayback::AskToClearBuffer() {
  m_ClearBuffer = true;
  m_ClearedSinceRequest = true;
  m_CueClearPending = true;
}

void CRecordingPlayback::OnReadError(int32_t kind) {
  CSimpleLockGuard guard(m_Lock);
  // Errors count only in load state 2, and a frame beyond the point where reading already stopped
  // adds nothing new.
  if (m_LoadState != 2 || IsPastReadingStop(m_RequestedIndex)) return;
  CFilePort* port = m_Host.GetPlaybackPort();
  const int64_t size = port != nullptr && port->GetFileSize(false) != CFilePort::kNoSize ? port->GetFileSize(false) : -1;
  // A file that is closed, or a broken package, will not mend: reading ends at the last good
  // frame. A file without index may still be growing: its frame is asked for again once
  // the file grew.
  if (kind == eDeviceErrorFlowController || m_Series.RecordHeader.IndexOffset != 0) {
    m_ReadingStopped = true;
    m_StoppedIndex = m_RequestedIndex;
    CStdStr text;
    // Numbered within its file from 0, as the file's frames are everywhere else.
    text.Format("OnIdleCommand: Frame %d of %s cannot be read; playback of the file ends at its last good frame",
                static_cast<int32_t>(int64_t{m_RequestedIndex} - m_Series.FileFirstIndex),
                port != nullptr ? port->GetFileName().c_str() : "");
    Log(text.c_str(), eLogError);
  }
  // The index and the file size at the failure are kept as a pair, so that growth of the file
  // since this attempt can be recognised.
  m_FailedIndex = m_RequestedIndex;
  m_FailedFileSize = size;
}

void CRecordingPlayback::ForgetReadFailure() {
  CSimpleLockGuard guard(m_Lock);
  m_ReadingStopped = false;
  m_StoppedIndex = -1;
  m_FailedIndex = -1;
}

CStdStr CRecordingPlayback::GetFileName() {
  CSimpleLockGuard guard(m_Lock);
  return m_FileName;
}

int32_t CRecordingPlayback::GetFileNumber() {
  CSimpleLockGuard guard(m_Lock);
  return m_Series.FileNumber;
}

// 0 after a load that found no file, 1 once LoadFile has chosen one; read errors are acted on only
// in state 2.
int32_t CRecordingPlayback::GetLoadState() {
  CSimpleLockGuard guard(m_Lock);
  return m_LoadState;
}

// Copied under the lock, so the caller can go through the list while playback changes its own.
std::vector<SFileInfo> CRecordingPlayback::GetFileList() {
  CSimpleLockGuard guard(m_Lock);
  return m_Series.FileList;
}

std::vector<CDateTime> CRecordingPlayback::GetAlarmTimes() {
  CSimpleLockGuard guard(m_Lock);
  return m_AlarmTimes;
}

int32_t CRecordingPlayback::GetFileVersion() {
  CSimpleLockGuard guard(m_Lock);
  return m_FileHeader.Version;
}

bool CRecordingPlayback::IsReadingStopped() {
  CSimpleLockGuard guard(m_Lock);
  return m_ReadingStopped;
}

// A copy of the whole series with its index, so it shows one moment and does not follow later
// changes.
SRecordingSeries CRecordingPlayback::GetSeries() {
  CSimpleLockGuard guard(m_Lock);
  return m_Series;
}
