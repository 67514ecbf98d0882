#pragma once
// The time range of one recording file, as its file camera or microphone learns it when it
// loads the file alone, read from the file's header and index without a device.

#include "core/runtime/DateTime.h"

struct SRecordingMedia;

enum class ERecordingTimeRange {
  Read,     // the range, zero where the file tells no frame time
  Missing,  // no such file: a load fails
};

// The header's errors are logged under the name the device would take.
ERecordingTimeRange ReadRecordingTimeRange(const char* path, const SRecordingMedia& media, CDateTime* start,
                                           CDateTime* end);
