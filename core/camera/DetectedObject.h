#pragma once
// One object found by the recorder's motion detection, as frames and remote streams carry it.

#include <cstdint>
#include <string_view>

#include "core/runtime/DataArray.h"

struct SDetectedObject {
  // The size of the packed form.
  static constexpr int32_t kPackedSize = 17;

  // Tracking id, never 0 in the detector's output.
  int32_t id = 0;
  // Consecutive frames in which the object was found.
  int32_t age = 0;
  // Mean absolute colour difference to the oldest frame of the detector's history.
  uint8_t colorChange = 0;
  // The box in frame pixels with rows counted from the bottom of the picture: x0 the left
  // column, x1 the column after the right edge; y0 and y1 the frame height minus the first row
  // and minus the row after the last row of the bitmap.
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;

  // id (4), age (4), colour change (1), x0, y0, x1, y1 (2 each, cut to 16 bits), big-endian.
  CDataArray Pack() const;
  // Reads the packed form at a position; the position after it, or -1 when fewer than 17 bytes
  // are left there.
  int32_t Unpack(const CDataArray& data, int32_t position);
  // Reads "%d,%d,%d,(%d,%d),(%d,%d)" (id, age, colour change, x0, y0, x1, y1) at a position;
  // the position after the second ')', or -1 when the position is negative, fewer than 17
  // characters are left, a number is missing or no second ')' follows. The colour change keeps
  // the low 8 bits of its number. A failure may leave the record partly filled.
  int32_t Parse(std::string_view text, int32_t position);
};
