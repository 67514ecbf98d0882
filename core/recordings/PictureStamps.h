#pragma once
// Picture stamps: a row of decoded key frames at evenly spaced times between the first and
// the last frame of a series of ".cam" files, for thumbnails of a recording. The files are
// read directly, independent of any file camera; the recording's privacy masks are drawn
// into the pictures. Nothing is written and no file is left open.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/DateTime.h"

struct SDecodedFrame;
struct HWND__;
using HWND = HWND__*;

struct SPictureStamp {
  SPictureStamp();
  SPictureStamp(SPictureStamp&&) noexcept;
  SPictureStamp& operator=(SPictureStamp&&) noexcept;
  ~SPictureStamp();

  std::unique_ptr<SDecodedFrame> Frame;
  CDateTime Time;
  // The file's index base plus the frame's position in the file's index table.
  int32_t Index = 0;
};

// baseName: the series' path up to the space before the file numbers (or a string-resource
// id below 0x10000). lastFileHint: where the search for the last file starts. maskOption
// goes to the masked decoding. Stamps in the order of their target times; a target without
// a decodable frame has none. A frame whose picture data passes the stamp size limit is
// passed over like a predicted frame.
std::vector<SPictureStamp> GetPictureStamps(const char* baseName, int32_t count, int32_t lastFileHint,
                                            HWND maskOption);
