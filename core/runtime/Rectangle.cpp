/*
 * Turns rectangles into comma-separated text and back; the parser gathers all four numbers before
 * it writes to the caller's rectangle, so a failed parse leaves that unchanged.
 */
#include "core/runtime/Rectangle.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

CStdStr TRectangleToText(const TRectangle<int32_t>& rectangle) {
  CStdStr text;
  text.Format("%d,%d,%d,%d", rectangle.left, rectangle.top, rectangle.right, rectangle.bottom);
  return text;
}

bool TRectangleFromText(const char* text, TRectangle<int32_t>& rectangle) {
  // As sscanf("%d,%d,%d,%d") reads it, but a number outside 32 bits fails.
  if (text == nullptr) return false;
  int32_t fields[4] = {};
  const char* at = text;
  for (int32_t i = 0; i < 4; ++i) {
    if (i > 0) {
      // Spaces may follow a comma but not precede it: "1, 2,3,4" parses, "1 ,2,3,4" fails.
      if (*at != ',') return false;
      ++at;
    }
    char* end = nullptr;
    // strtoll leaves errno alone on success, so an old ERANGE would reject a good number.
    errno = 0;
    const long long number = std::strtoll(at, &end, 10);
    if (end == at || errno == ERANGE || number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<int32_t>::max())
      return false;
    fields[i] = static_cast<int32_t>(number);
    at = end;
  }
  rectangle = {fields[0], fields[1], fields[2], fields[3]};
  return true;
}
