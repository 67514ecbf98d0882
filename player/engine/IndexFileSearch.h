#pragma once
// The search of an index entry's movie or audio files for the one at a clock time, with the
// switch that keeps only one of them open in the core. Times compare by whole milliseconds.

#include <cstddef>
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
