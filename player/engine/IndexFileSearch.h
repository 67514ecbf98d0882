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

// The file at `t` among the loaded ones, switching `current` to it. A time before a file
// (in a gap, or before the first) keeps the current file. `onFailed(i)` is asked for each
// file that did not load; true ends the search with no file. Without `switchOpen` the file
// is only named: nothing is opened or closed and `current` stays.
template <typename File, typename OnFailed>
File* FindFileAtTime(const std::vector<CQlvFilePtr<File>>& files, const SObvCoreTime& t, File*& current,
                     OnFailed onFailed, bool switchOpen = true) {
  for (size_t i = 0; i < files.size(); ++i) {
    File* file = files[i].Get();
    if (files[i].IsLoaded()) {
      if (t.IsBefore(file->GetBeginTime())) return current;
      if (t.IsNotAfter(file->GetEndTime())) {
        if (!switchOpen) return file;
        if (file != current && SwitchOpenFile(current, file)) current = file;
        return current;
      }
      continue;
    }
    if (onFailed(i)) return nullptr;
  }
  return nullptr;
}
