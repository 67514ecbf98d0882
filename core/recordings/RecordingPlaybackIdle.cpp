// The device thread's side of the playback: the idle pass that keeps the ring buffer filled
// around the playback point, the header of each file, and the moves between the files.

#include <algorithm>

#include "core/device/DeviceStorageLocations.h"
#include "core/device/RingBuffer.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/device/ports/FilePort.h"
#include "core/recordings/RecordingMedia.h"
#include "core/recordings/RecordingPlayback.h"
#include "core/runtime/ErrorText.h"
#include "core/runtime/LogRouter.h"

namespace {

constexpr int64_t kStorageCheckInterval = 2 * kTicksPerSecond;
// Idle passes after which a cue that cannot move ends.
constexpr int32_t kCuePassLimit = 4999;
// The search by time of the files not known yet looks at least this far.
constexpr int32_t kFileSearchLimit = 10002;

// The file port as the header reader reads it.
class CPortSource : public IRecordingSource {
 public:
  explicit CPortSource(CFilePort& port) : m_Port(port) {}
  int32_t Read(CDataArray& bytes, int32_t count) override { return m_Port.Receive(bytes, count, nullptr); }
  bool Seek(uint64_t position) override { return m_Port.SetFilePosition(position); }
  uint64_t GetPosition() override { return m_Port.GetFilePosition(); }
  int64_t GetSize() override {
    const uint32_t size = m_Port.GetFileSize(false);
    return size == CFilePort::kNoSize ? -1 : int64_t{size};
  }

 private:
  CFilePort& m_Port;
};

}  // namespace

void CRecordingPlayback::QueueRequest() {
  CFilePort* port = m_Host.GetPlaybackPort();
  m_RequestedOffset = port != nullptr ? port->GetFilePosition() : 0;
  m_ClearedSinceRequest = false;
  m_Host.QueueFrameRequest();
}

bool CRecordingPlayback::ReadFileHeader(os::CEvent* stopEvent) {
  m_LoadState = 0;
  CFilePort* port = m_Host.GetPlaybackPort();
  if (port == nullptr) return false;
  if (!port->IsOpen()) port->Open(stopEvent, false);
  if (!port->IsOpen()) return false;
  CPortSource source(*port);
  SRecordingHeader header;
  CStdStr error;
  const RecordingLog log = [this](const char* text, uint32_t level) { Log(text, level); };
  if (!ReadRecordingHeader(source, m_Media, m_Masking, m_Series.FirstFileReached, log, header, error)) {
    Log(error.c_str(), eLogError);
    return false;
  }
  m_FileHeader = header.FileHeader;
  m_Locked = header.Locked;
  m_Host.OnRecordingHeader(m_FileHeader.Version, header.HasMaskingBlock);
  m_Series.RecordHeader = header.RecordHeader;
  m_Series.Index = std::move(header.Index);
  m_AlarmTimes = std::move(header.AlarmTimes);
  m_FirstFramePosition = header.FirstFramePosition;
  WidenTimeRange(m_Series.MinimumTime, m_Series.MaximumTime, header.ScanMinimumTime, header.ScanMaximumTime);
  m_LastFramePosition = header.LastFramePosition;
  if (m_Series.FileNumber > 0) m_Series.AddOpenFile();
  m_Series.WidenByOpenFile();
  if (m_CueTime.IsZero()) m_CueTime = m_Series.RecordHeader.FirstFrameTime;
  m_ReadingStopped = false;
  m_StoppedIndex = -1;
  m_FailedIndex = -1;
  m_LoadState = 2;
  return true;
}

bool CRecordingPlayback::ReopenPort(const CStdStr& path, int32_t number, os::CEvent* stopEvent) {
  m_Series.RecordHeader = SRecordingRecordHeader();
  m_Series.Index.clear();
  CFilePort* port = m_Host.GetPlaybackPort();
  if (port == nullptr) return false;
  port->Close();
  port->SetFileName(path.c_str());
  port->Open(stopEvent, false);
  if (!port->IsOpen()) {
    m_LoadState = 0;
    return false;
  }
  m_LoadState = 1;
  m_Series.FileNumber = number;
  return true;
}

bool CRecordingPlayback::OpenRecordingFile(int32_t number, os::CEvent* stopEvent) {
  SRecordingSeries& series = m_Series;
  const int32_t current = series.FileNumber;
  if (current <= 0) return false;
  if (number <= 0) {
    if (current == number + 1) series.FirstFileReached = true;
    return false;
  }
  if (!series.FileList.empty() && ((series.FirstFileReached && number < series.FileList.front().FileNumber) ||
                                   (series.LastFileReached && number > series.FileList.back().FileNumber)))
    return false;
  const CStdStr path = series.MakePath(number);
  const bool next = int64_t{number} == int64_t{current} + 1;
  if (!Exists(path)) {
    Log(GetSystemErrorText(("OpenRecordingFile: File " + path + " doesn't exist (").c_str(), ")").c_str(), eLogDebug);
    if (int64_t{current} == int64_t{number} + 1) series.FirstFileReached = true;
    if (next && CurrentFrameTime() >= m_EndTime) series.LastFileReached = true;
    return false;
  }
  if (!ReopenPort(path, number, stopEvent)) {
    // A file that will not open ends the series on that side; nothing more is read.
    if (int64_t{current} == int64_t{number} + 1) series.FirstFileReached = true;
    if (next) series.LastFileReached = true;
  }
  return true;
}

bool CRecordingPlayback::OpenRecordingFileByTime(CDateTime time, os::CEvent* stopEvent) {
  SRecordingSeries& series = m_Series;
  if (time.IsZero() || series.FileNumber <= 0 || m_Host.GetPlaybackPort() == nullptr) return false;
  int64_t low = 0;
  int64_t high = static_cast<int64_t>(series.FileList.size()) - 1;
  while (low <= high) {
    const int64_t middle = low + (high - low) / 2;
    const SFileInfo file = series.FileList[static_cast<size_t>(middle)];
    if (file.FirstFrameTime > time) {
      high = middle - 1;
    } else if (file.LastFrameTime >= time) {
      if (ReopenPort(series.MakePath(file.FileNumber), file.FileNumber, stopEvent)) return true;
      break;
    } else {
      low = middle + 1;
    }
  }

  // The files not read yet: bisection over the file numbers. The upper end reaches past the
  // last file there is, however long the series.
  const int32_t original = series.FileNumber;
  int64_t lower = std::max(series.FirstFileNumber, 1);
  int64_t upper = std::max<int64_t>({lower, kFileSearchLimit, series.FileList.empty() ? 0 : series.FileList.back().FileNumber});
  while (upper < INT32_MAX && Exists(series.MakePath(static_cast<int32_t>(upper))))
    upper = std::min<int64_t>(upper * 2, INT32_MAX);
  while (lower <= upper) {
    const auto number = static_cast<int32_t>(lower + (upper - lower) / 2);
    if (!Exists(series.MakePath(number))) {
      upper = number - 1;
      continue;
    }
    if (!OpenRecordingFile(number, stopEvent) || m_LoadState != 1) {
      Log("OpenRecordingFile(time): open file error.", eLogError);
      upper = number - 1;
      continue;
    }
    series.FileNumber = number;
    if (!ReadFileHeader(stopEvent)) {
      lower = int64_t{number} + 1;
      continue;
    }
    if (series.RecordHeader.FirstFrameTime > time) {
      upper = int64_t{number} - 1;
    } else if (series.RecordHeader.LastFrameTime >= time) {
      return ReopenPort(series.MakePath(number), number, stopEvent);
    } else {
      lower = int64_t{number} + 1;
    }
  }
  series.RecordHeader = SRecordingRecordHeader();
  series.Index.clear();
  // The search moved the port: back to the file the playback was in.
  if (series.FileNumber != original) ReopenPort(series.MakePath(original), original, stopEvent);
  return false;
}

int32_t CRecordingPlayback::AdviseJumpLogged(int32_t desired, const SRingView& ring, int32_t* fileNumber,
                                             int32_t* localIndex) {
  CStdStr words;
  const int32_t advice = AdviseJump(m_Series, ring, desired, fileNumber, localIndex, words);
  CStdStr text;
  if (m_Host.IsPlaybackLogEnabled(eLogInfo)) {
    text.Format("AdviseJump: Current file %d, index %d, desired index %d, ringbuffer size %d, advise %s",
                m_Series.FileNumber, m_CurrentIndex, desired, ring.Count, words.c_str());
    Log(text.c_str(), eLogInfo);
  }
  return advice;
}

int32_t CRecordingPlayback::AdviseJumpToTime(CDateTime time, const SRingView& ring, int32_t* fileNumber,
                                             int32_t* localIndex) {
  if (time.IsZero()) return eJumpNot;
  const int32_t desired =
      EstimateIndexFromTime(m_Series, ring, time, [this](const char* text, uint32_t level) { Log(text, level); });
  return AdviseJumpLogged(desired, ring, fileNumber, localIndex);
}

void CRecordingPlayback::WatchCue(int32_t advice, CDateTime now) {
  if (!(m_Media.Audio || m_CueWatch) || m_CueStatus != eCueUnderWay) return;
  ++m_IdlePasses;
  int32_t decided = -1;
  // While the frames held are about to make way for others (a jump, another file, a ring to
  // be emptied), what they show is not the cue's frame.
  if (advice == eJumpNot && !m_ClearBuffer) {
    int64_t window = kTicksPerSecond;
    const float rate = GetFrameRate();
    if (rate > 0 && static_cast<int64_t>(1000.0 / rate) * 10000 > window) window = static_cast<int64_t>(1000.0 / rate) * 10000;
    const CDateTime current = CurrentFrameTime();
    const CDateTime cue = m_Media.Audio ? AdvancedCueTime(now) : m_CueTime;
    const bool stuck = m_CurrentIndex == m_LastIdleIndex && m_IdlePasses > kCuePassLimit;
    if (!current.IsZero() && !cue.IsZero()) {
      const uint64_t c = current.GetValue();
      const uint64_t t = cue.GetValue();
      // While frames up to the cue time are known to follow the newest one held, they are
      // still to be read: the cue is on its way, neither reached by a frame before them nor at
      // a limit, however near the beginning the frames held are.
      const bool pending = !m_Media.Audio && IsFrameKnownAfterNewestUpTo(cue);
      // Past a broken frame nothing more is read: a cue beyond the frames held ends there.
      const bool cut = IsPastReadingStop(int64_t{m_Ring.GetNewestIndex()} + 1) && cue > m_Ring.GetNewestTime();
      const bool reached = m_Media.Audio ? (c > t ? c - t : t - c) <= static_cast<uint64_t>(window)
                                         : (c >= t && c <= t + 10 * kTicksPerSecond) ||
                                               (t >= c && t <= c + window && !pending);
      // At the beginning too the frame handed out must be the cue's: one up to a second
      // after the first frame, read before the cue, is not.
      const bool held = HoldsFrameStart(RingIndexOfTime(cue));
      if (reached && held) {
        decided = eCueReached;
      } else if (!pending && (cut || (IsAtBegin() && held) || (IsAtEnd() && m_IdlePasses > kCuePassLimit))) {
        decided = eCueAtLimit;
      } else if (stuck) {
        decided = eCueReached;
      }
    } else if (stuck) {
      decided = eCueReached;
    }
  }
  if (advice != eJumpToOtherFile) m_LastIdleIndex = m_CurrentIndex;
  if (decided == -1 && m_IdlePasses > kCuePassLimit) decided = eCueAtLimit;
  if (decided == -1) return;
  SetCueStatus(decided);
  m_CueWatch = false;
  m_LastIdleIndex = -1;
  m_IdlePasses = 0;
}

int32_t CRecordingPlayback::RingIndexOfTime(CDateTime time) {
  if (m_Ring.GetCount() <= 0) return -1;
  // Before the oldest frame: frames not read yet may lie between.
  if (time < m_Ring.GetOldestTime()) return m_Ring.GetOldestIndex() - 1;
  return m_Ring.GetIndexByTime(time);
}

bool CRecordingPlayback::IsFrameKnownAfterNewestUpTo(CDateTime time) {
  if (m_Ring.GetCount() <= 0) return false;
  const int64_t next = int64_t{m_Ring.GetNewestIndex()} + 1;
  if (IsPastReadingStop(next)) return false;
  const SRecordingSeries& series = m_Series;
  const int64_t local = next - series.FileFirstIndex;
  if (local >= 0 && local < static_cast<int64_t>(series.Index.size()))
    return series.Index[static_cast<size_t>(local)].Time <= time;
  for (const SFileInfo& file : series.FileList) {
    if (file.FirstIndex == next && file.FrameCount > 0) return file.FirstFrameTime <= time;
  }
  return false;
}

bool CRecordingPlayback::HoldsFrameStart(int32_t index) {
  if (m_Ring.GetCount() <= 0) return false;
  const int32_t oldest = m_Ring.GetOldestIndex();
  if ((m_Series.FileNumber == -1 || m_Series.FirstFileReached) && oldest <= m_Series.MinimumIndex) return true;
  if (index < oldest) return false;
  if (m_Media.Audio) return true;
  for (int64_t at = std::min(index, m_Ring.GetNewestIndex()); at >= oldest; --at) {
    bool key = false;
    if (m_Ring.GetEntryInfo(static_cast<int32_t>(at), nullptr, &key) && key) return true;
  }
  return false;
}

bool CRecordingPlayback::ChooseDirection(int32_t count, int32_t oldest, int32_t desiredIndex, CDateTime desiredTime,
                                         os::CEvent* stopEvent) {
  const int32_t capacity = m_Media.RingCapacity;
  const int64_t middle = int64_t{oldest} + count / 2;
  bool reverse = false;
  if (m_StepMode || m_Timelapse) {
    if (count >= capacity / 2) {
      if (count == capacity && desiredIndex >= middle - 3 && desiredIndex <= middle + 3) return false;
      reverse = desiredIndex < middle;
    }
  } else if (!desiredTime.IsZero() && count >= capacity / 2) {
    CDateTime low;
    CDateTime high;
    CDateTime middleTime;
    m_Ring.GetEntryInfo(static_cast<int32_t>(middle - 3), &low, nullptr);
    m_Ring.GetEntryInfo(static_cast<int32_t>(middle + 3), &high, nullptr);
    m_Ring.GetEntryInfo(static_cast<int32_t>(middle), &middleTime, nullptr);
    if (count == capacity && desiredTime >= low && desiredTime <= high) return false;
    reverse = desiredTime < middleTime;
  }
  // A playback point whose frame needs frames before the oldest held (itself, or the key
  // frame it is decoded from) is reached only by reading backwards, however few are held.
  if (count >= 1 && !reverse) {
    if (m_StepMode || m_Timelapse) {
      reverse = !HoldsFrameStart(desiredIndex);
    } else if (!desiredTime.IsZero()) {
      reverse = !HoldsFrameStart(RingIndexOfTime(desiredTime));
    }
  }

  SRecordingSeries& series = m_Series;
  if (count >= 1) {
    const int64_t before = int64_t{oldest} - 1;
    const int64_t after = int64_t{oldest} + count;
    const int64_t fileEnd = int64_t{series.FileFirstIndex} + series.RecordHeader.FrameCount;
    const bool lonely = series.FileList.size() < 2 && series.FirstFileReached && series.LastFileReached;
    bool forced = false;
    if (series.FileNumber >= 1 && !lonely) {
      if (reverse && series.FirstFileReached && before < series.MinimumIndex) {
        if (count >= capacity || (series.LastFileReached && series.MaximumIndex < after)) return false;
        reverse = false;
        forced = true;
      }
      if (!reverse && series.LastFileReached && AllFramesKnown() && series.MaximumIndex < after) {
        if (count >= capacity || (series.FirstFileReached && before < series.MinimumIndex)) return false;
        reverse = true;
        forced = true;
      }
    }
    if (!lonely && series.FileNumber > 0) {
      if (reverse && before < series.FileFirstIndex) {
        if (OpenRecordingFile(series.FileNumber - 1, stopEvent)) {
          m_Host.SetPlaybackIdleWait(0);
          return false;
        }
      } else if (!reverse && after >= fileEnd && AllFramesKnown()) {
        if (OpenRecordingFile(series.FileNumber + 1, stopEvent)) {
          m_Host.SetPlaybackIdleWait(0);
          return false;
        }
      }
    }
    if (series.RecordHeader.FrameCount > 0 && AllFramesKnown()) {
      if (reverse && before < series.FileFirstIndex) {
        if (forced || count >= capacity || after >= fileEnd) return false;
        reverse = false;
      } else if (!reverse && after >= fileEnd) {
        if (forced || count >= capacity || before < series.FileFirstIndex) return false;
        reverse = true;
      }
    }
  }
  m_Reverse = reverse;
  return true;
}

bool CRecordingPlayback::AllFramesKnown() {
  if (m_ReadingStopped) return false;
  const SRecordingSeries& series = m_Series;
  if (series.RecordHeader.IndexOffset != 0) return true;
  CFilePort* port = m_Host.GetPlaybackPort();
  if (series.Index.empty() || m_LastFramePosition < 0 || port == nullptr) return false;
  const uint32_t size = port->GetFileSize(false);
  if (size == CFilePort::kNoSize) return false;
  if (m_LastFramePosition >= int64_t{size}) return true;
  // The frame after them failed, and the file has not grown since.
  const int64_t end = int64_t{series.FileFirstIndex} + series.RecordHeader.FrameCount;
  return m_FailedIndex != -1 && m_FailedIndex == end && int64_t{size} <= m_FailedFileSize;
}

bool CRecordingPlayback::IsNewestFrameLast() {
  if (m_Reverse || m_Ring.GetCount() <= 0) return false;
  const int64_t next = int64_t{m_Ring.GetNewestIndex()} + 1;
  if (IsPastReadingStop(next)) return true;
  const SRecordingSeries& series = m_Series;
  if (series.RecordHeader.IndexOffset != 0) return false;
  return next == int64_t{series.FileFirstIndex} + series.RecordHeader.FrameCount && AllFramesKnown();
}

bool CRecordingPlayback::SeekNextFrame(int32_t count, int32_t oldest) {
  SRecordingSeries& series = m_Series;
  CFilePort* port = m_Host.GetPlaybackPort();
  const int64_t first = series.FileFirstIndex;
  const int64_t end = first + series.RecordHeader.FrameCount;
  if (m_Reverse && series.Index.empty()) return false;
  if (series.Index.empty()) {
    // Frames of a file without index come in order from the first package on.
    m_RequestedIndex = SaturateIndex(end);
  } else {
    const int64_t next = count == 0 ? first : (m_Reverse ? int64_t{oldest} - 1 : int64_t{oldest} + count);
    m_RequestedIndex = SaturateIndex(next);
    if (next < first || next >= end) {
      if (series.RecordHeader.IndexOffset != 0 || IsPastReadingStop(next)) return false;
      if (next == end && m_LastFramePosition >= 0) {
        port->SetFilePosition(static_cast<uint64_t>(m_LastFramePosition));
      } else if (m_Reverse && next < first) {
        return false;
      } else {
        series.RecordHeader.FrameCount = 0;
        m_RequestedIndex = series.FileFirstIndex;
        series.Index.clear();
        m_LastFramePosition = -1;
        m_ClearBuffer = true;
        port->SetFilePosition(m_FirstFramePosition);
      }
    } else {
      if (next - first >= static_cast<int64_t>(series.Index.size())) {
        Log("OnIdleCommand: Table indexing error", eLogError);
        return false;
      }
      port->SetFilePosition(series.Index[static_cast<size_t>(next - first)].Offset);
    }
  }
  if (!m_Reverse) {
    const uint32_t size = port->GetFileSize(false);
    if (size == CFilePort::kNoSize || port->GetFilePosition() >= size) return false;
    // A frame that failed in a file that may still grow is asked for again once it grew.
    if (m_FailedIndex != -1 && m_RequestedIndex == m_FailedIndex && int64_t{size} <= m_FailedFileSize) return false;
  }
  return !IsPastReadingStop(m_RequestedIndex);
}

bool CRecordingPlayback::OnIdle(os::CEvent* stopEvent) {
  m_Host.SetPlaybackIdleWait(300);
  CFilePort* port = m_Host.GetPlaybackPort();
  CStdStr path;
  bool checkStorage = false;
  const CDateTime now = Now();
  {
    CSimpleLockGuard guard(m_Lock);
    m_Reverse = false;
    m_RequestedIndex = -1;
    if (port == nullptr || m_LoadState == 0) return true;
    checkStorage = m_LastStorageCheck.IsZero() || now < m_LastStorageCheck ||
                   now.GetValue() - m_LastStorageCheck.GetValue() >= static_cast<uint64_t>(kStorageCheckInterval);
    path = port->GetFileName();
  }
  if (checkStorage) {
    IDeviceStorageLocations* locations = GetDeviceStorageLocations();
    if (locations != nullptr && locations->ReleaseFileInUse(path.c_str())) {
      TerminatePlayback();
      return true;
    }
  }

  CSimpleLockGuard guard(m_Lock);
  if (checkStorage) m_LastStorageCheck = now;
  if (m_LoadState == 1) {
    const bool read = ReadFileHeader(stopEvent);
    // Read or not, a caller waiting for the time range may look again.
    m_TimeRangeSignal->Bump();
    if (!read) return true;
  }
  if (m_LoadState != 2) return true;
  // A locked file is loaded before its password is given: read without the key, its first
  // frame would look damaged and end the reading. Its frames wait for the key.
  if (m_Locked && !port->HasCipherContext()) return true;
  const int32_t count = m_ClearBuffer ? 0 : m_Ring.GetCount();
  const int32_t oldest = m_Ring.GetOldestIndex();
  const SRingView ring = MakeRingView(count);

  const bool quick = m_Series.QuickSearch;
  int32_t desiredIndex = m_CurrentIndex;
  CDateTime desiredTime = m_CueTime;
  int32_t advice = eJumpNot;
  int32_t fileNumber = -1;
  int32_t localIndex = -1;
  if (m_Timelapse) {
    desiredIndex = AdvancedIndex(now);
    advice = AdviseJumpLogged(desiredIndex, ring, &fileNumber, &localIndex);
  } else if (!m_StepMode) {
    desiredTime = AdvancedCueTime(now);
    advice = AdviseJumpToTime(desiredTime, ring, &fileNumber, &localIndex);
  }
  // A jump past a broken frame cannot be made: the frames held stay.
  if (advice == eJumpInThisFile && IsPastReadingStop(int64_t{m_Series.FileFirstIndex} + localIndex)) advice = eJumpNot;
  WatchCue(advice, now);

  if (advice == eJumpInThisFile) {
    if (localIndex < 0 || localIndex >= static_cast<int32_t>(m_Series.Index.size())) return true;
    port->SetFilePosition(m_Series.Index[static_cast<size_t>(localIndex)].Offset);
    m_Series.QuickSearch = false;
    m_Reverse = false;
    m_RequestedIndex = SaturateIndex(int64_t{localIndex} + m_Series.FileFirstIndex);
    m_ClearBuffer = true;
    QueueRequest();
    return false;
  }
  if (advice == eJumpToOtherFile) {
    bool opened = false;
    if (m_Series.LastFileReached && quick) opened = OpenRecordingFileByTime(desiredTime, stopEvent);
    if (!opened) opened = OpenRecordingFile(fileNumber, stopEvent);
    if (opened) {
      m_Host.SetPlaybackIdleWait(0);
      m_ClearBuffer = true;
      return true;
    }
  }
  if (!ChooseDirection(count, oldest, desiredIndex, desiredTime, stopEvent)) return true;
  if (!SeekNextFrame(count, oldest)) return true;
  QueueRequest();
  return false;
}

void CRecordingPlayback::TerminatePlayback() {
  CSimpleLockGuard guard(m_Lock);
  if (CFilePort* port = m_Host.GetPlaybackPort()) port->Close();
  Log("Playback is terminated to complete overwriting.", eLogError);
  m_LoadState = 0;
  m_Host.RequestPlaybackFinish();
  m_TimeRangeSignal->Bump();
}
