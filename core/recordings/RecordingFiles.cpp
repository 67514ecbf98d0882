/*
 * Gets file numbers out of recording file names and reads the record header of a finished
 * recording. The name functions work on the text alone and answer -1 for a name that does not fit;
 * the header function walks the file from its start and tells by its result how far it came.
 */
#include "core/recordings/RecordingFiles.h"

#include <algorithm>

#include "core/recordings/RecordingFormat.h"
#include "core/runtime/FileRoutines.h"

namespace {

bool IsDigits(const CStdStr& text, size_t from, size_t count) {
  if (count == 0 || from + count > text.size()) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                     text.begin() + static_cast<std::ptrdiff_t>(from + count),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Takes exactly six digits between a space and a three-character extension: "Door 000042.cam"
// gives 42.
int32_t GetFileNumberFromName(const CStdStr& name) {
  const size_t length = name.size();
  if (length <= 10 || name[length - 4] != '.' || name[length - 11] != ' ' || !IsDigits(name, length - 10, 6)) return -1;
  return std::stoi(name.substr(length - 10, 6));
}

// Accepts three to nine digits, which fit an int32_t, and up to five characters after the dot.
// Number 0 gives -1.
int32_t ParseFileNumber(const CStdStr& name) {
  const size_t length = name.size();
  const size_t dot = name.rfind('.');
  if (dot == CStdStr::npos || dot + 6 < length) return -1;
  const size_t space = name.rfind(' ', dot);
  if (space == CStdStr::npos) return -1;
  const size_t count = dot - space - 1;
  if (count <= 2 || count > 9 || !IsDigits(name, space + 1, count)) return -1;
  const int32_t number = std::stoi(name.substr(space + 1, count));
  return number > 0 ? number : -1;
}

ERecordHeaderRead ReadClosedRecordHeader(const char* path, bool acceptUntagged, SRecordingRecordHeader& record) {
  os::CFile file = CreateFileUtf8(path, os::kGenericRead, os::kFileShareRead | os::kFileShareWrite,
                                  os::ECreationDisposition::OpenExisting);
  if (!file.IsOpen()) return ERecordHeaderRead::NotOpened;
  uint64_t position = 0;
  CDataArray bytes;
  const auto read = [&](int32_t count) {
    bytes.SetLength(count);
    uint32_t got = 0;
    if (!file.ReadAt(position, bytes.GetData(), static_cast<uint32_t>(count), &got) ||
        got != static_cast<uint32_t>(count))
      return false;
    position += got;
    return true;
  };
  SRecordingFileHeader header;
  if (!read(kRecordingFileHeaderSize) || !header.Read(bytes) || header.Magic != kRecordingFileMagic ||
      header.Version > kRecordingMaxVersion)
    return ERecordHeaderRead::NoFileHeader;
  if (header.Version < 2) {
    if (!acceptUntagged) return ERecordHeaderRead::NoRecordHeader;
  } else {
    // Skips block by block using each length; running out of file ends the loop.
    for (;;) {
      SRecordingBlockHeader block;
      if (!read(kRecordingBlockHeaderSize) || !block.Read(bytes)) return ERecordHeaderRead::NoRecordHeader;
      if (block.Tag == eRecordingTagRecordHeader) break;
      position += block.Length;
    }
  }
  // An unfinished recording has no frame count or index offset yet, and a short read here is
  // reported the same way.
  if (!read(kRecordingRecordHeaderSize) || !record.Read(bytes) || static_cast<int32_t>(record.FrameCount) <= 0 ||
      record.IndexOffset == 0)
    return ERecordHeaderRead::NotClosed;
  return ERecordHeaderRead::Read;
}
