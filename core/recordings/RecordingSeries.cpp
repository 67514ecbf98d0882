/*
 * Places the numbered files of one recording on a shared 32-bit frame index and finds where a
 * wanted index or time lies on it. AddOpenFile enters the open file into FileList and sets
 * FileFirstIndex, which WidenByOpenFile then reads, so the two run in that order.
 * EstimateIndexFromTime turns a time into an index, and AdviseJump turns an index into a frame of
 * the open file, the number of another file, or no jump. Both rely on FileList ascending by file
 * number. The estimate leaves the series as it is, while AdviseJump may clear the quick search
 * flags.
 */
#include "core/recordings/RecordingSeries.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/recordings/RecordingMedia.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TimeInterval.h"

namespace {

// Both values are made signed before the subtraction, so a later time that is really the earlier
// one gives a negative span instead of a huge one.
int64_t Span(CDateTime later, CDateTime earlier) {
  return static_cast<int64_t>(later.GetValue()) - static_cast<int64_t>(earlier.GetValue());
}

// The global indexes a file of `count` frames spans: the media's span, more for longer files.
int64_t FileWidth(const SRecordingMedia& media, int64_t count) {
  if (media.Audio) return count > media.FileSpan ? count : media.FileSpan;
  return count >= media.FileSpan ? count : media.FileSpan;
}

// The step by which whole files are counted past a file: its width for movies, the span for audio.
int64_t FileStep(const SRecordingMedia& media, int64_t count) { return media.Audio ? media.FileSpan : FileWidth(media, count); }

// Times less than a second apart still pass, so callers that divide by whole seconds check for
// that themselves.
bool HasUsableTimes(const SFileInfo& file) {
  return file.FrameCount > 0 && !file.FirstFrameTime.IsZero() && !file.LastFrameTime.IsZero() &&
         file.FirstFrameTime != file.LastFrameTime;
}

// Frames f counted on from a file: whole files of its width, then the rest.
int64_t CountOn(const SRecordingMedia& media, int64_t count, double frames) {
  // Converting a double beyond the 64-bit range is undefined, so huge counts are caught just below
  // that limit.
  const int64_t f = frames >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(frames);
  // With a span of 10000 and a movie file of 4000 frames, 9000 frames are two whole files and 1000
  // frames over: 2 x 10000 + 1000 = 21000. The count must not be zero; the callers pass files that
  // went through HasUsableTimes.
  return static_cast<int64_t>(std::clamp<__int128>(__int128{f / count} * FileStep(media, count) + f % count,
                                                   INT64_MIN, INT64_MAX));
}

int64_t AddSaturated(int64_t a, int64_t b) {
  return static_cast<int64_t>(std::clamp<__int128>(__int128{a} + b, INT64_MIN, INT64_MAX));
}

// The skip of a quick search: fewer files than the distance suggests, so that the search
// does not overshoot the file it is after.
int64_t QuickSearchFiles(int64_t files) {
  // 300 files become 270, 1000 become 940, 5000 become 4500, and from 10000 on the cut stays at
  // 1000. Fewer than 30 files give a negative result, which the callers raise to 1.
  if (files <= 499) return files - 30;
  if (files > 1000) return files - std::min<int64_t>(static_cast<int64_t>(files * 0.1), 1000);
  return files - 60;
}

}  // namespace

int64_t MultiplyDivide(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  // Multiplying before dividing keeps the fraction: 3 x 10 / 4 gives 7, where dividing first would
  // give 0. The quotient is cut towards zero.
  return static_cast<int64_t>(std::clamp<__int128>(__int128{a} * b / c, INT64_MIN, INT64_MAX));
}

// Clamping keeps a far-off estimate at the end of the range it ran past; a plain cast could wrap
// it to the other end.
int32_t SaturateIndex(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

CStdStr SRecordingSeries::MakePath(int32_t number) const {
  CStdStr path;
  // The number is padded with zeros to DigitCount and grows longer when it needs more digits: 12
  // with six digits gives "000012". This reverses ParseRecordingFileName, which drops the space
  // between base and number.
  path.Format("%s %0*d.%s", BaseName.c_str(), DigitCount, number, Extension.c_str());
  return path;
}

int64_t SRecordingSeries::NominalFirstIndex(int32_t number) const {
  // With a span of 10000 and a base of 1, file 3 starts at 20000. A number below the base gives a
  // negative index.
  return (int64_t{number} - IndexBase) * Media->FileSpan;
}

// Has to run before files are entered, since NominalFirstIndex counts from the base and entries
// made under different bases would not share one scale.
void SRecordingSeries::ChooseIndexBase(int32_t number) {
  // Half the range stays above the loaded file for the files after it.
  const int32_t room = INT32_MAX / 2 / Media->FileSpan;
  // For a span of 10000 the room is 107374 files. File 200000 then gets base 92627 and starts at
  // 107373 x 10000 = 1073730000, just under half the range.
  IndexBase = number > room ? number - room + 1 : 1;
}

// Reads FileNumber and RecordHeader, so both must already describe the file being entered.
void SRecordingSeries::AddOpenFile() {
  const int32_t number = FileNumber;
  const auto count = static_cast<int32_t>(std::min<uint32_t>(RecordHeader.FrameCount, INT32_MAX));
  int64_t first = NominalFirstIndex(number);
  if (!Media->Audio) {
    // After the file before it in the list, so that the indexes of the files keep their
    // order (a series of an empty list starts at 1).
    int64_t previousEnd = 0;
    // The list ascends, so the last match is the nearest known file before this one, even when
    // numbers are missing in between.
    for (const SFileInfo& file : FileList) {
      if (file.FileNumber < number) previousEnd = int64_t{file.FirstIndex} + file.FrameCount;
    }
    first = std::max(first, previousEnd + 1);
  }
  // A direct neighbour overrides the start found so far, so that adjoining files leave no hole.
  // The file before comes first in the list and therefore wins when both neighbours are known.
  for (const SFileInfo& file : FileList) {
    if (file.FileNumber > number + 1) break;
    if (file.FileNumber == number - 1) {
      // A file before that starts at 10000 with 9500 frames puts this one at 19500.
      first = int64_t{file.FirstIndex} + file.FrameCount;
      break;
    }
    if (file.FileNumber == number + 1) {
      // Counted back from the file after: if that starts at 40000 and this file has 9500 frames,
      // this one starts at 30500.
      first = int64_t{file.FirstIndex} - count;
      break;
    }
  }
  SFileInfo entry;
  entry.FileNumber = number;
  entry.FrameCount = count;
  entry.FirstIndex = SaturateIndex(first);
  entry.FirstFrameTime = RecordHeader.FirstFrameTime;
  entry.LastFrameTime = RecordHeader.LastFrameTime;
  // The first entry not below the number is either this file from an earlier load, which is
  // replaced, or the place where inserting keeps the list ascending.
  auto place = std::find_if(FileList.begin(), FileList.end(),
                            [number](const SFileInfo& file) { return file.FileNumber >= number; });
  if (place != FileList.end() && place->FileNumber == number) {
    *place = entry;
  } else {
    FileList.insert(place, entry);
  }
  // Taken from the entry after saturation, so that the open file and its list entry agree on the
  // start.
  FileFirstIndex = entry.FirstIndex;
}

void WidenTimeRange(CDateTime& minimum, CDateTime& maximum, const CDateTime& first, const CDateTime& last) {
  // An unset minimum needs its own test, because zero would otherwise count as the earliest time.
  // An unset maximum gives way by the comparison alone.
  if (!first.IsZero() && (minimum.IsZero() || first < minimum)) minimum = first;
  if (!last.IsZero() && last > maximum) maximum = last;
}

void SRecordingSeries::WidenByOpenFile() {
  WidenTimeRange(MinimumTime, MaximumTime, RecordHeader.FirstFrameTime, RecordHeader.LastFrameTime);
  // A MinimumIndex of -1 would survive this, so the field needs a real index before the first
  // widening.
  MinimumIndex = std::min(MinimumIndex, FileFirstIndex);
  // The maximum is the last frame itself, not the index after it: a start of 20000 with 9500
  // frames gives 29499.
  MaximumIndex = std::max(MaximumIndex, SaturateIndex(int64_t{FileFirstIndex} + RecordHeader.FrameCount - 1));
}

// The tests run from near to far: the ring, the open file, the known files, then before, beyond
// and between them. Later branches count on the earlier ones having returned. The output pointers
// are written just for the advice that uses them.
int32_t AdviseJump(SRecordingSeries& series, const SRingView& ring, int32_t desired, int32_t* fileNumber,
                   int32_t* localIndex, CStdStr& text) {
  const SRecordingMedia& media = *series.Media;
  const int64_t d = desired;
  const int32_t n = ring.Count;
  const auto advise = [&text](const char* words, int32_t advice) {
    text = words;
    return advice;
  };
  const int64_t tableLength = static_cast<int64_t>(series.Index.size());
  const int64_t first = series.FileFirstIndex;
  const int64_t frameCount = series.RecordHeader.FrameCount;
  std::vector<SFileInfo>& list = series.FileList;

  // The slack is half the ring's count on either side. A ring holding 100 to 199 treats 49 to 250
  // as near enough to reach without a jump.
  if (n > 0 && int64_t{ring.Oldest} - n / 2 - 1 <= d && d <= int64_t{ring.Newest} + n / 2 + 1)
    return advise("JumpNot, too close in range of current ringbuffer, creep towards...", eJumpNot);
  // Once the first file is known, or without a file list, nothing earlier can be loaded, so a jump
  // would gain nothing when the earliest index is already held. The next test does the same for
  // the other end.
  if (n > 0 && d < series.MinimumIndex && series.MinimumIndex >= ring.Oldest && series.MinimumIndex <= ring.Newest &&
      (list.empty() || series.FirstFileReached))
    return advise("JumpNot, we have mimumum index already in ringbuffer", eJumpNot);
  if (n > 0 && d > series.MaximumIndex && series.MaximumIndex >= ring.Oldest && series.MaximumIndex <= ring.Newest &&
      (list.empty() || series.LastFileReached))
    return advise("JumpNot, we have maximum index already in ringbuffer", eJumpNot);
  if (tableLength > 0 && d >= first && d < first + frameCount) {
    // The header's frame count can exceed the entries read into the table, so being inside the
    // file does not yet mean that there is an entry to jump to.
    if (d - first < tableLength) {
      *localIndex = static_cast<int32_t>(d - first);
      return advise("JumpInThisFile, desired index lies in index table for current file", eJumpInThisFile);
    }
    return advise("JumpNot, in case index table wasn't read correctly", eJumpNot);
  }
  for (const SFileInfo& file : list) {
    if (d >= file.FirstIndex && d < int64_t{file.FirstIndex} + file.FrameCount) {
      *fileNumber = file.FileNumber;
      return advise("JumpToOtherFile, desired index lies in known other file", eJumpToOtherFile);
    }
  }
  if (!list.empty() && d < list.front().FirstIndex) {
    // While the start of the series is not known, the search steps one number back from the
    // earliest known file.
    if (!series.FirstFileReached) {
      *fileNumber = list.front().FileNumber - 1;
      return advise("JumpToOtherFile, before first file", eJumpToOtherFile);
    }
    // With the first file known but not open, the advice is to open it; asked again with that file
    // open, the same index leads to its frame 0.
    if (series.FileNumber != list.front().FileNumber) {
      *fileNumber = list.front().FileNumber;
      return advise("JumpToOtherFile, goto first file", eJumpToOtherFile);
    }
    if (tableLength == 0) return advise("JumpNot, index table wasn't read correctly (2)", eJumpNot);
    *localIndex = 0;
    return advise("JumpInThisFile, goto first frame in first file", eJumpInThisFile);
  }
  if (!list.empty() && d >= int64_t{list.back().FirstIndex} + list.back().FrameCount) {
    const SFileInfo& last = list.back();
    if (series.LastFileReached) {
      if (series.FileNumber != last.FileNumber) {
        *fileNumber = last.FileNumber;
        return advise("JumpToOtherFile, goto last file", eJumpToOtherFile);
      }
      // The list's frame count is checked against the open table, which may be shorter.
      if (last.FrameCount - 1 >= 0 && last.FrameCount - 1 < tableLength) {
        *localIndex = last.FrameCount - 1;
        return advise("JumpInThisFile, goto last frame in last file", eJumpInThisFile);
      }
      return advise("JumpNot, index table wasn't read correctly (3)", eJumpNot);
    }
    if (series.QuickSearch) {
      // The distance is counted from the index just after the last known file.
      const int64_t beyond = d - last.FirstIndex - last.FrameCount;
      int64_t files = 0;
      if (media.Audio) {
        // Audio skips once, aiming short of the target, and then goes on file by file because the
        // flag is cleared.
        series.QuickSearch = false;
        files = QuickSearchFiles(beyond / media.FileSpan);
        files = files > 1 ? files : 1;
      } else {
        // Movies go about half the estimated distance and keep the flag, so repeated calls close
        // in. 80000 indexes beyond a 10000-frame file are 8 files, which gives a skip of 4.
        files = beyond / std::max<int64_t>(last.FrameCount, media.FileSpan);
        if (files >= 2) files = (files + 1) / 2;
        files = std::max<int64_t>(files, 1);
      }
      *fileNumber = SaturateIndex(int64_t{last.FileNumber} + files);
      text.Format("JumpToOtherFile, Quick search(beyond last file). FileNumber = %d", *fileNumber);
      return eJumpToOtherFile;
    }
    *fileNumber = last.FileNumber + 1;
    return advise("JumpToOtherFile, beyond last file", eJumpToOtherFile);
  }
  if (list.size() >= 2) {
    // In a gap between two known files.
    auto next = std::find_if(list.begin(), list.end(), [d](const SFileInfo& file) { return file.FirstIndex > d; });
    if (next == list.begin()) {
      series.QuickSearchInFileList = false;
      *fileNumber = list.front().FileNumber - 1;
      return advise("JumpToOtherFile, before first file(in FileInfo)", eJumpToOtherFile);
    }
    // The last file starting at or before the index. The index lies past its end, or the search
    // through known files above would have returned.
    const SFileInfo& previous = *(next - 1);
    if (series.QuickSearchInFileList) {
      // Cleared at the first use, so later calls for the gap go on one file at a time from the
      // file before it.
      series.QuickSearchInFileList = false;
      const int64_t files = QuickSearchFiles((d - previous.FirstIndex - previous.FrameCount) / media.FileSpan);
      int64_t candidate = int64_t{previous.FileNumber} + (files > 1 ? files : 1);
      // Moves past numbers already known. One pass is enough because the list ascends: with 5, 6
      // and 7 known, candidate 5 ends at 8.
      for (const SFileInfo& file : list) {
        if (file.FileNumber == candidate) ++candidate;
      }
      *fileNumber = SaturateIndex(candidate);
      text.Format("JumpToOtherFile, Quick search(in FileInfo). FileNumber = %d", *fileNumber);
      return eJumpToOtherFile;
    }
    *fileNumber = previous.FileNumber + 1;
    return advise("JumpToOtherFile, in FileInfo", eJumpToOtherFile);
  }
  // Without a list there is no other file to go to, so an index outside the open file is brought
  // to its first or last frame.
  if (list.empty()) {
    if (d < first) {
      if (tableLength == 0) return advise("JumpNot, index table wasn't read correctly (4)", eJumpNot);
      *localIndex = 0;
      return advise("JumpInThisFile, single file mode, goto first frame in first file", eJumpInThisFile);
    }
    if (d >= first + frameCount) {
      if (frameCount - 1 < 0 || frameCount - 1 >= tableLength)
        return advise("JumpNot, index table wasn't read correctly (5)", eJumpNot);
      *localIndex = static_cast<int32_t>(frameCount - 1);
      return advise("JumpInThisFile, single file mode, goto last frame in last file", eJumpInThisFile);
    }
  }
  // Reached by a lone file whose header covers the index while its index table is empty.
  return advise("JumpNot, fall-through", eJumpNot);
}

// Goes from the most exact source to the roughest: the ends of the series, the ring, the open
// file's index, the known files, the gap between two of them, and last a straight line across the
// whole series.
int32_t EstimateIndexFromTime(const SRecordingSeries& series, const SRingView& ring, CDateTime time,
                              const std::function<void(const char*, uint32_t)>& log) {
  const SRecordingMedia& media = *series.Media;
  const int64_t m = series.MinimumIndex;
  const int64_t M = series.MaximumIndex;
  const CDateTime tMin = series.MinimumTime;
  const CDateTime tMax = series.MaximumTime;
  // Carries the average rate of the series back before its start, not below 0. With indexes 10000
  // to 30000 over 2000 seconds, a time 500 seconds earlier gives 10000 - 20000 x 500 / 2000 =
  // 5000.
  const auto before = [&] { return SaturateIndex(std::max<int64_t>(0, m - MultiplyDivide(M - m, Span(tMin, time), Span(tMax, tMin)))); };

  if (time.IsZero()) return SaturateIndex(m);
  if (!tMin.IsZero() && time <= tMin) {
    if (series.FirstFileReached) return SaturateIndex(std::max<int64_t>(0, m));
    if (tMax.IsZero()) return 0;
    if (tMin < tMax) return before();
    return SaturateIndex(std::max<int64_t>(0, m));
  }
  if (!tMax.IsZero() && time >= tMax) {
    if (series.LastFileReached) return SaturateIndex(std::max<int64_t>(0, M - 1));
    // Without an earliest time there is no rate to apply, so the answer is a fixed distance past
    // the last known index.
    if (tMin.IsZero()) return SaturateIndex(M + 2 * int64_t{media.RingCapacity});
    if (tMax <= tMin) return SaturateIndex(std::max<int64_t>(0, M));
    const int64_t beyond = AddSaturated(M, MultiplyDivide(M - m, Span(time, tMax), Span(tMax, tMin)));
    if (series.FileList.empty()) return SaturateIndex(beyond);
    const SFileInfo& last = series.FileList.back();
    // Cut to whole seconds, so a file shorter than a second gives 0 and must not be used as a
    // divisor.
    const int64_t seconds = Span(last.LastFrameTime, last.FirstFrameTime) / kTicksPerSecond;
    if (HasUsableTimes(last) && seconds != 0) {
      const double frames =
          static_cast<double>(last.FrameCount) / static_cast<double>(seconds) * static_cast<double>(Span(time, last.LastFrameTime) / kTicksPerSecond);
      // The last file's own rate is preferred to the series average. A file at 20000 with 4000
      // frames in 400 seconds runs at 10 a second; 900 seconds after its end are 9000 frames,
      // which CountOn spreads to 21000. With a width of 10000 the result is 20000 + 10000 + 21000
      // = 51000.
      return SaturateIndex(AddSaturated(int64_t{last.FirstIndex} + FileWidth(media, last.FrameCount),
                                        CountOn(media, last.FrameCount, frames)));
    }
    log("EstimateIndexFromTime: (Time >= m_MaximumTime) Internal Error.", eLogError);
    return SaturateIndex(beyond);
  }
  // The ring's answer is returned as it is, including the -1 it gives for no match.
  if (ring.Count > 0 && time >= ring.OldestTime && time <= ring.NewestTime && ring.IndexByTime)
    return ring.IndexByTime(time);

  const CDateTime first = series.RecordHeader.FirstFrameTime;
  const CDateTime lastTime = series.RecordHeader.LastFrameTime;
  const int64_t fileFirst = series.FileFirstIndex;
  const int64_t count = series.RecordHeader.FrameCount;
  if (!first.IsZero() && !lastTime.IsZero() && first <= time && time <= lastTime) {
    if (time == first) return SaturateIndex(fileFirst);
    if (time == lastTime) return SaturateIndex(fileFirst + count - 1);
    if (series.Index.empty()) {
      if (first == lastTime) return SaturateIndex(fileFirst);
      // Without an index table the frames are taken as evenly spread between the header's two
      // times.
      return SaturateIndex(fileFirst + MultiplyDivide(Span(time, first), count, Span(lastTime, first)));
    }
    // The last entry whose time is not after the time.
    size_t low = 0;
    // Entries before low are not after the time, and entries from high on are after it. This needs
    // the table to ascend by time. With times 10, 20, 20, 30 and a search for 20, low ends at 3
    // and entry 2 is taken, the later of the equal ones.
    size_t high = series.Index.size();
    while (low < high) {
      const size_t middle = low + (high - low) / 2;
      if (series.Index[middle].Time <= time) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    // When even the first entry is later than the time, low stays 0 and the search goes on in the
    // file list.
    if (low > 0) return SaturateIndex(fileFirst + static_cast<int64_t>(low - 1));
  }
  for (const SFileInfo& file : series.FileList) {
    if (file.FirstFrameTime.IsZero() || file.LastFrameTime.IsZero()) continue;
    // Where the time ranges of files overlap, the lowest file number wins. Inside a file the index
    // is interpolated: 100 seconds into a file at 20000 with 4000 frames in 400 seconds gives
    // 21000.
    if (file.FirstFrameTime <= time && time <= file.LastFrameTime) {
      if (file.FirstFrameTime == file.LastFrameTime) return file.FirstIndex;
      return SaturateIndex(int64_t{file.FirstIndex} + MultiplyDivide(Span(time, file.FirstFrameTime), file.FrameCount,
                                                                     Span(file.LastFrameTime, file.FirstFrameTime)));
    }
  }
  const std::vector<SFileInfo>& list = series.FileList;
  if (list.size() >= 2 && time >= list.front().FirstFrameTime && time <= list.back().LastFrameTime) {
    auto next = std::find_if(list.begin(), list.end(), [time](const SFileInfo& file) { return file.FirstFrameTime > time; });
    if (next == list.begin()) {
      log("EstimateIndexFromTime: Estimate in FileInfo. Internal Error.", eLogError);
      return before();
    }
    if (next != list.end()) {
      const SFileInfo& previous = *(next - 1);
      const auto usable = [](const SFileInfo& file) {
        // The rate below divides by whole seconds, so a span under one second would divide by
        // zero.
        return HasUsableTimes(file) && Span(file.LastFrameTime, file.FirstFrameTime) >= kTicksPerSecond;
      };
      if (!usable(previous)) {
        log("EstimateIndexFromTime: Estimate in FileInfo. Internal Error(An unexpected variable)", eLogError);
      } else if (!usable(*next)) {
        log("EstimateIndexFromTime: Estimate in FileInfo. Internal Error(An unexpected variable.(nearFileInfoNext))",
            eLogError);
      } else {
        const auto rate = [](const SFileInfo& file) {
          return static_cast<double>(file.FrameCount) /
                 static_cast<double>(Span(file.LastFrameTime, file.FirstFrameTime) / kTicksPerSecond);
        };
        // The gap is estimated from both sides, each with the frame rate of the file on that side.
        const double forward = rate(previous) * static_cast<double>(Span(time, previous.LastFrameTime) / kTicksPerSecond);
        const double backward = rate(*next) * static_cast<double>(Span(next->FirstFrameTime, time) / kTicksPerSecond);
        const int64_t previousEnd = int64_t{previous.FirstIndex} + previous.FrameCount;
        // The count starts where the next file would begin if the previous one filled its width. A
        // previous file at 10000 with 4000 frames, a width of 10000 and 9000 frames forward gives
        // 20000 + 21000 = 41000.
        const int64_t g = AddSaturated(int64_t{previous.FirstIndex} + FileWidth(media, previous.FrameCount),
                                       CountOn(media, previous.FrameCount, forward));
        // A next file at 60000 with 5000 frames and 6000 frames backward gives 60000 - 11000 =
        // 49000.
        const int64_t b = AddSaturated(next->FirstIndex, -CountOn(media, next->FrameCount, backward));
        int64_t result = g;
        // When both estimates fall inside the gap their mean is taken: 41000 and 49000 give 45000.
        // If the forward one runs into the next file, the backward one is used, or the index just
        // before that file when the backward one reaches the previous file. Otherwise the forward
        // estimate stands.
        if (g < next->FirstIndex && previousEnd < b) {
          result = (b + g) / 2;
        } else if (g >= next->FirstIndex) {
          result = previousEnd < b ? b : int64_t{next->FirstIndex} - 1;
        }
        CStdStr text;
        text.Format("EstimateIndexFromTime: Estimate in FileInfo. lDesiredIndexResult = %d", SaturateIndex(result));
        log(text.c_str(), eLogDebug);
        return SaturateIndex(result);
      }
    }
  }
  // Without two different times there is no line to interpolate on, so the earliest index is
  // returned.
  if (tMin.IsZero() || tMax.IsZero() || tMin == tMax) return SaturateIndex(m);
  return SaturateIndex(AddSaturated(m, MultiplyDivide(M - m, Span(time, tMin), Span(tMax, tMin))));
}

// The parts are written after the last check, so a refused name leaves them untouched; hasDot
// alone is set earlier and may be null.
bool ParseRecordingFileName(const CStdStr& path, CStdStr& baseName, CStdStr& extension, int32_t& digitCount,
                            int32_t& number, bool* hasDot) {
  const size_t dot = path.rfind('.');
  // Allows at most five characters after the dot. A dot farther from the end counts as none.
  const bool found = dot != CStdStr::npos && dot + 6 >= path.size();
  if (hasDot != nullptr) *hasDot = found;
  if (!found) return false;
  size_t start = dot;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(path[start - 1]))) --start;
  const size_t digits = dot - start;
  // Testing start for 0 first keeps the look at the character before the digits inside the string.
  if (start == 0 || path[start - 1] != ' ' || digits < 3) return false;
  int64_t value = 0;
  for (size_t i = start; i < dot; ++i) {
    value = value * 10 + (path[i] - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the run of digits
    // is.
    if (value > INT32_MAX) return false;
  }
  if (value <= 0) return false;
  // "Gate M 000012.cam" gives base "Gate M", six digits, number 12 and extension "cam". A folder
  // in the path stays part of the base, so MakePath returns a full path again.
  baseName = path.substr(0, start - 1);
  extension = path.substr(dot + 1);
  digitCount = static_cast<int32_t>(digits);
  number = static_cast<int32_t>(value);
  return true;
}

CStdStr MakePlaybackDisplayName(const CStdStr& path, const char* triggerLetters) {
  const size_t slash = path.find_last_of("\\/");
  CStdStr name = slash == CStdStr::npos ? path : CStdStr(path.substr(slash + 1));
  const size_t dot = name.rfind('.');
  if (dot != CStdStr::npos) name.resize(dot);
  const auto digits = [](const std::string& field) {
    return !field.empty() && field.size() <= 6 &&
           std::all_of(field.begin(), field.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  };
  size_t end = name.size();
  // Fields are peeled off from the right: number, trigger letter, time, date. With M among the
  // letters, "Gate 241225 081530 M 000001" becomes "Gate".
  for (int32_t field = 0; field < 4; ++field) {
    const size_t space = end == 0 ? CStdStr::npos : name.rfind(' ', end - 1);
    // Each field needs a space before it, so a name made of the four fields alone is kept whole. A
    // mismatch also returns the full name, never a partly trimmed one.
    if (space == CStdStr::npos) return name;
    const std::string text = name.substr(space + 1, end - space - 1);
    const bool matches = field == 1 ? text.size() == 1 && std::strchr(triggerLetters, text[0]) != nullptr : digits(text);
    if (!matches) return name;
    end = space;
  }
  return CStdStr(name.substr(0, end));
}
