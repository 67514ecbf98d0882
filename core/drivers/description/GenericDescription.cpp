/*
 * Turns the entries of a camera's reply text into flags, numbers, lists and small structures. The
 * work is layered: ExtractReplyValue finds a key and cuts out its value, ReadListValue splits that
 * value at commas, ReadNumbers converts the pieces, and the structure readers deal the numbers out
 * by position. Positions wrap around in those structures, so a longer list overwrites fields and a
 * shorter one leaves the remaining fields as they were. Nothing is held between calls; the caller
 * supplies the lower-case copy and the storage for the result.
 */
#include "core/drivers/description/GenericDescription.h"

#include <string_view>

#include "core/runtime/TextRoutines.h"

namespace {

// As atoi: 0 when no digit follows; out-of-range values are held to 32 bits.
int32_t ToNumber(std::string_view piece) {
  int64_t value = 0;
  ScanDecimalNumber(piece, value);
  return static_cast<int32_t>(value);
}

// Empty pieces are kept because the readers give a piece its meaning by position: "4,,6" gives
// "4", "" and "6", and "4," gives "4" and "". Without the early return an empty value would yield
// one empty piece, which would then be read as the number 0.
std::vector<CStdStr> SplitPieces(const CStdStr& value) {
  std::vector<CStdStr> pieces;
  if (value.empty()) return pieces;
  size_t start = 0;
  for (;;) {
    const size_t comma = value.find(',', start);
    if (comma == CStdStr::npos) {
      pieces.emplace_back(value.substr(start));
      return pieces;
    }
    pieces.emplace_back(value.substr(start, comma - start));
    start = comma + 1;
  }
}

// The value's pieces as numbers; false when the key is absent.
bool ReadNumbers(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue,
                 std::vector<int32_t>& numbers) {
  std::vector<CStdStr> pieces;
  if (!ReadListValue(lowerText, text, key, emptyValue, pieces)) return false;
  numbers.clear();
  // An empty piece becomes 0 and keeps its place, so "1,,3" gives 1, 0, 3 and the 3 still reaches
  // the third field.
  for (const CStdStr& piece : pieces) numbers.push_back(ToNumber(piece));
  return true;
}

CStdStr SizeText(int32_t width, int32_t height) {
  CStdStr size;
  size.Format("%dx%d", width, height);
  return size;
}

}  // namespace

bool ExtractReplyValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue,
                       CStdStr& value) {
  value.clear();
  const CStdStr lowerKey = ToLowerText(key);
  // The match need not begin an entry: "Model=" is also found inside "&CameraModel=". A key
  // written with its leading "&" matches only where an entry starts, but then never the first
  // entry of a text that has no "&" before it.
  const size_t found = lowerText.find(lowerKey);
  if (lowerKey.empty() || found == CStdStr::npos) return false;
  // The two texts have the same length unless a caller mixed them up; then the value is cut.
  const size_t start = found + lowerKey.size();
  if (start < text.size()) {
    const size_t end = text.find('&', start);
    value = text.substr(start, end == CStdStr::npos ? CStdStr::npos : end - start);
  }
  // Set here but never cleared, so one mark passed through several reads tells whether any of them
  // met an empty value.
  if (value.empty()) emptyValue = true;
  return true;
}

bool ReadNumberValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue,
                     int32_t& value) {
  CStdStr piece;
  if (!ExtractReplyValue(lowerText, text, key, emptyValue, piece)) return false;
  value = ToNumber(piece);
  return true;
}

bool ReadFlagValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue, bool& value) {
  CStdStr piece;
  if (!ExtractReplyValue(lowerText, text, key, emptyValue, piece)) return false;
  // The piece is cut from the text as received, so case counts here: "True" reads as false.
  value = piece == "true";
  return true;
}

bool ReadListValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue,
                   std::vector<CStdStr>& values) {
  values.clear();
  CStdStr value;
  if (!ExtractReplyValue(lowerText, text, key, emptyValue, value)) return false;
  values = SplitPieces(value);
  return true;
}

bool ReadRangeValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue,
                    SGenericRange& value) {
  std::vector<int32_t> numbers;
  if (!ReadNumbers(lowerText, text, key, emptyValue, numbers)) return false;
  int32_t* const fields[] = {&value.Minimum, &value.Maximum, &value.Step};
  // "0,100,5" fills all three fields; "0,100" leaves Step alone; in "1,2,3,4" the 4 wraps round
  // and replaces the 1 in Minimum.
  for (size_t i = 0; i < numbers.size(); ++i) *fields[i % 3] = numbers[i];
  return true;
}

bool ReadAreaRangeValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue,
                        SGenericAreaRange& value) {
  std::vector<int32_t> numbers;
  if (!ReadNumbers(lowerText, text, key, emptyValue, numbers)) return false;
  // This array follows the order of the text, which differs from the order of the members in the
  // structure: "-170,170,-30,90" puts 170 into XMaximum, not YMinimum.
  int32_t* const fields[] = {&value.XMinimum, &value.XMaximum, &value.YMinimum, &value.YMaximum};
  for (size_t i = 0; i < numbers.size(); ++i) *fields[i % 4] = numbers[i];
  return true;
}

bool ReadSizeValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue,
                   SGenericSize& value) {
  std::vector<int32_t> numbers;
  if (!ReadNumbers(lowerText, text, key, emptyValue, numbers)) return false;
  // With "640,480,320" the lone third number replaces the width only, giving 320 and 480.
  for (size_t i = 0; i < numbers.size(); ++i) (i % 2 == 0 ? value.Width : value.Height) = numbers[i];
  return true;
}

bool ReadZoomRangeValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue,
                        SGenericZoomRange& value) {
  std::vector<int32_t> numbers;
  if (!ReadNumbers(lowerText, text, key, emptyValue, numbers)) return false;
  int32_t width = 0;
  for (size_t i = 0; i < numbers.size(); ++i) {
    const size_t field = i % 5;
    if (field < 3) {
      value.Values[field] = numbers[i];
    } else if (field == 3) {
      // Held until the height arrives with the next number; a list ending here leaves Size
      // unchanged. "1,2,3,640,480" gives the values 1, 2, 3 and the size "640x480".
      width = numbers[i];
    } else {
      value.Size = SizeText(width, numbers[i]);
    }
  }
  return true;
}

bool ReadNumberedListValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue,
                           std::vector<int32_t>& ids, std::vector<CStdStr>& texts, bool sizeForm) {
  ids.clear();
  texts.clear();
  std::vector<CStdStr> pieces;
  if (!ReadListValue(lowerText, text, key, emptyValue, pieces)) return false;
  const size_t group = sizeForm ? 3 : 2;
  // The bound checks the whole group before its pieces are indexed: "1,A,2" gives one id and one
  // text, and the 2 is dropped.
  for (size_t i = 0; i + group <= pieces.size(); i += group) {
    ids.push_back(ToNumber(pieces[i]));
    texts.push_back(sizeForm ? SizeText(ToNumber(pieces[i + 1]), ToNumber(pieces[i + 2])) : pieces[i + 1]);
  }
  return true;
}

bool ReadPairTableValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue,
                        std::vector<int32_t>& first, std::vector<int32_t>& second) {
  first.clear();
  second.clear();
  std::vector<int32_t> numbers;
  if (!ReadNumbers(lowerText, text, key, emptyValue, numbers)) return false;
  // An odd count leaves first one longer than second: "1,10,2" gives {1, 2} and {10}. Code that
  // walks both by one index must stop at the shorter.
  for (size_t i = 0; i < numbers.size(); ++i) (i % 2 == 0 ? first : second).push_back(numbers[i]);
  return true;
}
