#pragma once
// A played recording series: the numbered files of one recording ("Gate 241225 081530 M
// 000001.cam", "... 000002.cam", ...), the files known so far, and the 32-bit global frame
// indexes that join them. File n starts near (n - 1) x the media's file span (10000 for
// movies, 200000 for audio), joined to the neighbouring files already read. The navigation
// here decides where a desired index or time lies (this file, another known file, a file
// not read yet) and estimates the index of a time from the frame rates of the known files;
// the file camera and the file microphone share it. Plain state: the owner's lock guards it.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/recordings/RecordingFormat.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/StdStr.h"

struct SRecordingMedia;

// One known file of the series.
struct SFileInfo {
  int32_t FileNumber = 0;
  int32_t FrameCount = 0;
  int32_t FirstIndex = 0;
  int32_t Reserved = 0;
  CDateTime FirstFrameTime;
  CDateTime LastFrameTime;
  int32_t Reserved2[2] = {0, 0};
};

// The frames held around the playback point, as the navigation sees them.
struct SRingView {
  int32_t Count = 0;  // 0 when the window is about to be emptied
  int32_t Oldest = -1;
  int32_t Newest = -1;
  CDateTime OldestTime;
  CDateTime NewestTime;
  // The index held for a time (the ring's own rule), -1 when none.
  std::function<int32_t(CDateTime)> IndexByTime;
};

enum EJumpAdvice : int32_t {
  eJumpNot = 0,
  eJumpInThisFile = 1,
  eJumpToOtherFile = 2,
};

struct SRecordingSeries {
  explicit SRecordingSeries(const SRecordingMedia& media) : Media(&media) {}

  const SRecordingMedia* Media;
  // File n is BaseName + " " + n in DigitCount digits + "." + Extension.
  CStdStr BaseName;
  CStdStr Extension;
  int32_t DigitCount = 0;
  int32_t FileNumber = -1;  // the open file; -1: a file without number
  int32_t FirstFileNumber = -1;
  // The file number whose nominal first index is 0. Far into a long series (n - 1) times
  // the file span would not fit 32 bits, so the load counts from a later number.
  int32_t IndexBase = 1;
  // Earliest and latest frame time seen in the series, 0: none.
  CDateTime MinimumTime;
  CDateTime MaximumTime;
  int32_t MinimumIndex = -1;
  int32_t MaximumIndex = -1;
  bool FirstFileReached = false;  // no file before the known ones
  bool LastFileReached = false;   // no file after them
  bool QuickSearch = false;       // a jump beyond the known files may skip file numbers
  bool QuickSearchInFileList = false;
  std::vector<SFileInfo> FileList;  // ascending by file number

  // The open file.
  int32_t FileFirstIndex = -1;
  SRecordingRecordHeader RecordHeader;
  std::vector<SRecordingIndexEntry> Index;

  CStdStr MakePath(int32_t number) const;
  // Where file `number` starts when no neighbour is known.
  int64_t NominalFirstIndex(int32_t number) const;
  // Picks the index base for a load of file `number`: 1 unless that file would start past
  // half the index range.
  void ChooseIndexBase(int32_t number);
  // Enters the open file (numbered above 0) into the file list, fixing its first global
  // index from its neighbours; sets FileFirstIndex.
  void AddOpenFile();
  // Widens the known times and indexes by the open file.
  void WidenByOpenFile();
};

// Widens [minimum, maximum] to hold [first, last]; a zero time is none.
void WidenTimeRange(CDateTime& minimum, CDateTime& maximum, const CDateTime& first, const CDateTime& last);

// Where the desired global index lies. eJumpInThisFile sets *localIndex (into the open
// file's index), eJumpToOtherFile *fileNumber. `text` takes the decision's words.
int32_t AdviseJump(SRecordingSeries& series, const SRingView& ring, int32_t desired, int32_t* fileNumber,
                   int32_t* localIndex, CStdStr& text);

// The global index of a time, estimated from what is known of the series; `log` takes the
// lines of estimates that found nothing to go by (text, level).
int32_t EstimateIndexFromTime(const SRecordingSeries& series, const SRingView& ring, CDateTime time,
                              const std::function<void(const char*, uint32_t)>& log);

// A recording file name's parts: "<base> <digits>.<extension>" with at least three digits
// forming a number above 0, the dot within the last six characters. False when the name
// has no such number; *hasDot tells whether a dot was found at all.
bool ParseRecordingFileName(const CStdStr& path, CStdStr& baseName, CStdStr& extension, int32_t& digitCount,
                            int32_t& number, bool* hasDot);

// The name a played file shows: the file name without folder and extension, less its
// trailing date, time, trigger letter and number fields when all four are there.
CStdStr MakePlaybackDisplayName(const CStdStr& path, const char* triggerLetters);

// a x b / c in 128 bits, saturated to the 64-bit range (0 when c is 0).
int64_t MultiplyDivide(int64_t a, int64_t b, int64_t c);
// A 64-bit value saturated to the 32-bit range.
int32_t SaturateIndex(int64_t value);
