/*
 * Converts a detected object to and from the 17-byte record and the bracketed text. Unpack and
 * Parse take a position and return the one after the record, or -1, so a caller can walk a run of
 * objects by passing each result on. Pack and Unpack must keep the same field order and widths.
 */
#include "core/camera/DetectedObject.h"

#include "core/runtime/TextRoutines.h"

CDataArray SDetectedObject::Pack() const {
  CDataArray data(0, -1, kPackedSize);
  data.AppendDword(static_cast<uint32_t>(id));
  data.AppendDword(static_cast<uint32_t>(age));
  data.AppendByte(colorChange);
  // Only the low 16 bits are stored: a coordinate of 70000 is packed as 4464.
  for (int32_t coordinate : {x0, y0, x1, y1}) data.AppendWord(static_cast<uint16_t>(coordinate));
  return data;
}

int32_t SDetectedObject::Unpack(const CDataArray& data, int32_t position) {
  if (position < 0 || data.GetLength() - position < kPackedSize) return -1;
  id = static_cast<int32_t>(data.GetDword(position));
  age = static_cast<int32_t>(data.GetDword(position + 4));
  colorChange = data.GetByte(position + 8);
  x0 = data.GetWord(position + 9);
  y0 = data.GetWord(position + 11);
  x1 = data.GetWord(position + 13);
  y1 = data.GetWord(position + 15);
  return position + kPackedSize;
}

int32_t SDetectedObject::Parse(std::string_view text, int32_t position) {
  // The shortest text form, "0,0,0,(0,0),(0,0)", is also 17 characters long, so the packed size
  // serves as the lower limit here too.
  if (position < 0 || static_cast<int64_t>(text.size()) - position < kPackedSize) return -1;
  const std::string_view record = text.substr(static_cast<size_t>(position));

  // As scanf reads the form: blanks before a number are skipped, every other character of
  // the form must be there.
  static constexpr std::string_view kSeparators[] = {"", ",", ",", ",(", ",", "),(", ","};
  // The null entry stands for the colour change, a single byte that an int32_t pointer cannot
  // address.
  int32_t* const fields[] = {&id, &age, nullptr, &x0, &y0, &x1, &y1};
  size_t at = 0;
  for (size_t i = 0; i < 7; ++i) {
    if (record.substr(at, kSeparators[i].size()) != kSeparators[i]) return -1;
    at += kSeparators[i].size();
    int64_t value = 0;
    const size_t used = ScanDecimalNumber(record.substr(at), value);
    if (used == 0) return -1;
    at += used;
    if (fields[i] != nullptr) {
      *fields[i] = static_cast<int32_t>(value);
    } else {
      colorChange = static_cast<uint8_t>(value);
    }
  }

  // The loop ends after y1, so the closing bracket is looked for here. The first ')' is the one
  // matched in "),("; text between y1 and the second is skipped. "7,3,20,(10,40),(30,5)" read from
  // 0 gives 21.
  const size_t first = record.find(')');
  const size_t second = first == std::string_view::npos ? first : record.find(')', first + 1);
  if (second == std::string_view::npos) return -1;
  return position + static_cast<int32_t>(second) + 1;
}
