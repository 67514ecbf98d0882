/*
 * Walks the format and the text side by side and stops at the first thing that does not fit, so
 * callers tell a full match by the count returned. Numbers read before that point stay written.
 */
#include "plugins/common/ReplyScan.h"

#include "core/runtime/TextRoutines.h"

namespace corvell {

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// The numbers array needs room for each "%d" in the format. "Sensor%d=%d" on "Sensor2=1" stores 2
// and 1 and returns 2; on "Sensor2" the '=' finds no text and 1 is returned.
int32_t ScanEntry(std::string_view text, std::string_view format, int32_t* numbers, std::string* word) {
  int32_t converted = 0;
  size_t at = 0;
  for (size_t f = 0; f < format.size(); ++f) {
    if (format[f] == '%' && f + 1 < format.size() && format[f + 1] == 'd') {
      ++f;
      // Wider than 32 bits, so that a number out of range is seen rather than clamped.
      int64_t value = 0;
      const size_t taken = ScanDecimalNumber(text.substr(at), value, -(int64_t{1} << 62), int64_t{1} << 62);
      if (taken == 0 || value < INT32_MIN || value > INT32_MAX) return converted;
      numbers[converted++] = static_cast<int32_t>(value);
      at += taken;
    } else if (format[f] == '%' && f + 1 < format.size() && format[f + 1] == 's') {
      ++f;
      while (at < text.size() && IsSpace(text[at])) ++at;
      const size_t start = at;
      while (at < text.size() && !IsSpace(text[at]) && text[at] != '\0') ++at;
      if (at == start || word == nullptr) return converted;
      *word = std::string(text.substr(start, at - start));
      ++converted;
    } else {
      if (at >= text.size() || text[at] != format[f]) return converted;
      ++at;
    }
  }
  return converted;
}

}  // namespace corvell
