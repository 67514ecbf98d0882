#pragma once
// Small helpers over whole recording files that the storage side uses: the numbers in their
// names and the record header of a file read on its own.

#include <cstdint>

#include "core/runtime/StdStr.h"

struct SRecordingRecordHeader;

// The six digits in front of a three-character extension (" 000012.cam"); -1 when none.
int32_t GetFileNumberFromName(const CStdStr& name);
// The number after the last space before a dot among the last six characters, when it has
// more than two digits and is above 0; else -1.
int32_t ParseFileNumber(const CStdStr& name);

enum class ERecordHeaderRead {
  Read,
  NotOpened,       // the file does not open
  NoFileHeader,    // short, wrong magic or a version above 2
  NoRecordHeader,  // version 2 without a tag 200 block before the end (or an untagged version refused)
  NotClosed,       // short record header, no frames or no index table yet
};

// The record header of a closed recording file, read shared for reading and writing. A
// version 0 or 1 file is read only when untagged versions are accepted.
ERecordHeaderRead ReadClosedRecordHeader(const char* path, bool acceptUntagged, SRecordingRecordHeader& record);
