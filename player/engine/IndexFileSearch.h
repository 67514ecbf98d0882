#pragma once
// The search of an index entry's movie or audio files for the one at a clock time, with the
// switch that keeps one of them open in the core, and the file play comes to next opened
// beside it ahead of time. Times compare by whole milliseconds.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/runtime/ObvCoreTime.h"
#include "player/engine/QlvFilePtr.h"

// Closes `previous` and opens `next`; false keeps `previous` the open one.
template <typename File>
bool SwitchOpenFile(File* previous, File* next) {
  if (next == nullptr || next == previous) return false;
  if (previous != nullptr && (!previous->IsOpenInCore() || !previous->CloseInCore())) return false;
  return next->IsOpenInCore() || next->OpenInCore();
}

// How far ahead of the clock, in recording time at normal speed, play opens the file it
// comes to next: the core has that long to make it ready, so that its first picture and
// its sound follow on at once.
inline constexpr int64_t kQlvOpenAheadMs = 1000;

// Makes `next` the file opened ahead beside `current`; one opened ahead before for another
// file is closed, unless play has entered it meanwhile. Null only closes it. True when
// `next` was opened just now (the caller stands it where play will enter it).
template <typename File>
bool KeepOpenAhead(File* current, File*& ahead, File* next) {
  if (next == ahead) return false;
  if (ahead != nullptr && ahead != current) ahead->CloseInCore();
  ahead = nullptr;
  if (next == nullptr || next->IsOpenInCore() || !next->OpenInCore()) return false;
  ahead = next;
  return true;
}

// What a time in a gap between two files gives: the current file, the file before the gap
// (the current one before the first file) or the file after it.
enum class EQlvGapFile { Current, Earlier, Later };

// The file at `t` among the loaded ones, switching `current` to it; a time in a gap, or
// before the first file, gives the file `gap` says. `onFailed(i)` is asked for each file
// that did not load; true ends the search with no file. Without `switchOpen` the file is
// only named: nothing is opened or closed and `current` stays.
template <typename File, typename OnFailed>
File* FindFileAtTime(const std::vector<CQlvFilePtr<File>>& files, const SObvCoreTime& t, File*& current,
                     OnFailed onFailed, bool switchOpen = true, EQlvGapFile gap = EQlvGapFile::Current) {
  File* earlier = nullptr;
  for (size_t i = 0; i < files.size(); ++i) {
    File* file = files[i].Get();
    if (files[i].IsLoaded()) {
      File* found = nullptr;
      if (t.IsBefore(file->GetBeginTime())) {
        found = gap == EQlvGapFile::Later                            ? file
                : gap == EQlvGapFile::Earlier && earlier != nullptr ? earlier
                                                                     : current;
      } else if (t.IsNotAfter(file->GetEndTime())) {
        found = file;
      } else {
        earlier = file;
        continue;
      }
      if (!switchOpen || found == nullptr) return found;
      if (found != current && SwitchOpenFile(current, found)) current = found;
      return current;
    }
    if (onFailed(i)) return nullptr;
  }
  return nullptr;
}
