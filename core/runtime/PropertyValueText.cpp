/*
 * Turns property values into text and back, by an optional printf-style format. CheckFormat vets a
 * format for a kind of value and replaces one that does not fit. Format passes the format on to
 * snprintf, so it has to be one that CheckFormat returned for the same kind. Parse reads integers
 * through ScanInt, which follows the format but checks the range; the other types ignore the
 * format when read. A failed integer or bool parse leaves the target value untouched.
 */
#include "core/runtime/PropertyValueText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "core/runtime/LogRouter.h"

namespace property_text {
namespace {

// A text length below 1 also means plain output, which keeps a negative length away from the size
// computed in Print.
bool UsesFormat(const CStdStr& format, int32_t textLength) { return !format.empty() && textLength >= 1; }

template <class... Args>
CStdStr Print(const CStdStr& format, int32_t textLength, Args... args) {
  // The buffer has room for the text length plus 32 characters and the terminating zero: a length
  // of 8 gives 41 bytes.
  std::vector<char> buffer(static_cast<size_t>(textLength) + 33);
  const int printed = std::snprintf(buffer.data(), buffer.size(), format.c_str(), args...);
  if (printed < 1) return {};
  // snprintf returns the length the whole text would have had, so a cut text needs the smaller
  // number: with 41 bytes, a result of 50 yields 40 characters.
  return CStdStr(buffer.data(), std::min(static_cast<size_t>(printed), buffer.size() - 1));
}

// The cast is needed because isspace is undefined for negative char values.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// One printf conversion (not "%%"): where it starts and ends in the format.
struct SConversion {
  size_t Start;
  size_t End;       // one past the conversion character
  size_t LengthAt;  // position of an "l" length, or npos
  size_t Width;     // 0: none
  char Type;
};

// The conversions of a format; false for one this code does not print or scan safely: a
// "*" width, a length other than "l", or a type other than d i o u x X s.
bool SplitFormat(const std::string& format, std::vector<SConversion>& conversions) {
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
      continue;
    }
    SConversion conversion{i, 0, std::string::npos, 0, 0};
    size_t at = i + 1;
    while (at < format.size() && std::strchr("-+ #0'", format[at]) != nullptr) ++at;
    while (at < format.size() && std::isdigit(static_cast<unsigned char>(format[at])) != 0) {
      // Builds the width digit by digit, "12" giving 1 and then 12; the cap at 4096 keeps a long
      // run of digits from overflowing.
      conversion.Width = std::min<size_t>(conversion.Width * 10 + static_cast<size_t>(format[at] - '0'), 4096);
      ++at;
    }
    if (at < format.size() && format[at] == '.') {
      ++at;
      while (at < format.size() && std::isdigit(static_cast<unsigned char>(format[at])) != 0) ++at;
    }
    // Takes a single "l": in "%lld" the second one is then no valid type, and the format is
    // refused.
    if (at < format.size() && format[at] == 'l') conversion.LengthAt = at++;
    // Also refuses a format that ends in the middle of a conversion.
    if (at >= format.size() || std::strchr("dioxXus", format[at]) == nullptr) return false;
    conversion.Type = format[at];
    conversion.End = at + 1;
    conversions.push_back(conversion);
    // Stops on the conversion character; the loop's own increment steps past it.
    i = at;
  }
  return true;
}

bool IsIntegerType(char type) { return std::strchr("dioxXu", type) != nullptr; }
bool IsSignedType(char type) { return type == 'd' || type == 'i'; }

// The one integer a text holds by a format with exactly one integer conversion, scanned as
// sscanf would scan it (the literal text before the conversion must match; what follows is
// not looked at) but with the number's range checked: a signed conversion takes
// [minimum, maximum], an unsigned one 0 to 2^32 - 1 and no minus sign. The result is the
// number's low 32 bits.
bool ScanInt(const std::string& text, const std::string& format, int64_t minimum, int64_t maximum,
             uint32_t& bits) {
  std::vector<SConversion> conversions;
  if (!SplitFormat(format, conversions) || conversions.size() != 1 || !IsIntegerType(conversions[0].Type))
    return false;
  const SConversion& conversion = conversions[0];
  size_t in = 0;
  for (size_t at = 0; at < conversion.Start; ++at) {
    // White space in the format matches any run of white space in the text, even an empty one.
    if (IsSpace(format[at])) {
      while (in < text.size() && IsSpace(text[in])) ++in;
      continue;
    }
    if (format[at] == '%') {  // "%%": skips white space, then matches one '%'
      while (in < text.size() && IsSpace(text[in])) ++in;
      ++at;
    }
    if (in >= text.size() || text[in] != format[at]) return false;
    ++in;
  }
  while (in < text.size() && IsSpace(text[in])) ++in;
  // The width limits how much is read: "%3d" on "12345" takes "123". At the end of the text the
  // field is empty and the scan fails below.
  std::string field = text.substr(in, conversion.Width > 0 ? conversion.Width : std::string::npos);
  const char* begin = field.c_str();
  char* end = nullptr;
  // Base 0 lets the prefix decide for "%i": "0x1F" reads as 31 and "017" as 15.
  const int base = conversion.Type == 'i' ? 0 : conversion.Type == 'o' ? 8 : conversion.Type == 'd' || conversion.Type == 'u' ? 10 : 16;
  // strtoll and strtoull set errno on overflow but do not clear it, so an old ERANGE would look
  // like a failure.
  errno = 0;
  if (IsSignedType(conversion.Type)) {
    const long long number = std::strtoll(begin, &end, base);
    // No digits at all leaves end at begin.
    if (end == begin || errno == ERANGE || number < minimum || number > maximum) return false;
    bits = static_cast<uint32_t>(number);
    return true;
  }
  // strtoull accepts a minus sign and wraps the number round, so the sign is refused beforehand.
  if (field.empty() || field[0] == '-') return false;
  const unsigned long long number = std::strtoull(begin, &end, base);
  if (end == begin || errno == ERANGE || number > std::numeric_limits<uint32_t>::max()) return false;
  bits = static_cast<uint32_t>(number);
  return true;
}

const char* KindName(EValueKind kind) {
  switch (kind) {
    case EValueKind::eNumber:
      return "number";
    case EValueKind::eString:
      return "string";
    case EValueKind::eRectangle:
      return "rectangle";
  }
  return "value";
}

}  // namespace

CStdStr CheckFormat(const CStdStr& format, EValueKind kind) {
  if (format.empty()) return format;
  std::vector<SConversion> conversions;
  bool fits = SplitFormat(format, conversions);
  if (fits) {
    // A rectangle prints four integers, one for each edge.
    const size_t wanted = kind == EValueKind::eRectangle ? 4 : 1;
    fits = conversions.size() == wanted;
    for (const SConversion& conversion : conversions) {
      if (kind == EValueKind::eString) {
        // A string with an "l" length is refused, since "%ls" expects wide characters.
        fits = fits && conversion.Type == 's' && conversion.LengthAt == std::string::npos;
      } else {
        fits = fits && IsIntegerType(conversion.Type);
      }
    }
  }
  if (!fits) {
    // The empty fallback for strings and rectangles makes Format use their plain text form.
    const CStdStr fallback = kind == EValueKind::eNumber ? CStdStr("%d") : CStdStr();
    if (CLogRouter* router = CLogRouter::GetInstance())
      router->LogFormatted(CLogRouter::MakeKey(eLogCallerUnknown), eLogWarning,
                           "CheckFormat: The format \"%s\" does not fit a %s property; using \"%s\"",
                           format.c_str(), KindName(kind), fallback.c_str());
    return fallback;
  }
  // A long is 32 bits in the system's formats: "%ld" prints what "%d" prints here.
  std::string checked = format;
  // Goes from the last conversion to the first so that an erased "l" does not shift positions
  // still to be used: in "%ld,%ld" they are 1 and 5, and erasing 1 first would move the other to
  // 4. Without the "l" the conversions match the 32-bit arguments passed to Print.
  for (auto conversion = conversions.rbegin(); conversion != conversions.rend(); ++conversion)
    if (conversion->LengthAt != std::string::npos) checked.erase(conversion->LengthAt, 1);
  return CStdStr(checked);
}

CStdStr Format(int32_t value, const CStdStr& format, int32_t textLength) {
  if (!UsesFormat(format, textLength)) return CStdStr(std::to_string(value));
  return Print(format, textLength, value);
}

CStdStr Format(uint32_t value, const CStdStr& format, int32_t textLength) {
  if (!UsesFormat(format, textLength)) return CStdStr(std::to_string(value));
  return Print(format, textLength, value);
}

CStdStr Format(bool value, const CStdStr& format, int32_t textLength) {
  if (!UsesFormat(format, textLength)) return value ? "1" : "0";
  return Print(format, textLength, value ? 1 : 0);
}

CStdStr Format(const CStdStr& value, const CStdStr& format, int32_t textLength) {
  if (!UsesFormat(format, textLength)) return value;
  return Print(format, textLength, value.c_str());
}

CStdStr Format(const std::string& value, const CStdStr& format, int32_t textLength) {
  if (!UsesFormat(format, textLength)) return CStdStr(value);
  return Print(format, textLength, value.c_str());
}

// A format receives the edges in the order left, top, right, bottom.
CStdStr Format(const TRectangle<int32_t>& value, const CStdStr& format, int32_t textLength) {
  if (!UsesFormat(format, textLength)) return TRectangleToText(value);
  return Print(format, textLength, value.left, value.top, value.right, value.bottom);
}

bool Parse(const CStdStr& text, const CStdStr& format, int32_t& value) {
  uint32_t bits = 0;
  if (!ScanInt(text, format.empty() ? "%d" : format, std::numeric_limits<int32_t>::min(),
               std::numeric_limits<int32_t>::max(), bits))
    return false;
  // An unsigned conversion can deliver the bits of a negative number: "ffffffff" read by "%x"
  // becomes -1, which is also how "%x" prints it.
  value = static_cast<int32_t>(bits);
  return true;
}

bool Parse(const CStdStr& text, const CStdStr& format, uint32_t& value) {
  // A signed conversion prints values above 2^31 - 1 negative; both forms read back.
  uint32_t bits = 0;
  // The signed range is widened at the top, so "-1" and "4294967295" both give 4294967295.
  if (!ScanInt(text, format.empty() ? "%d" : format, std::numeric_limits<int32_t>::min(),
               std::numeric_limits<uint32_t>::max(), bits))
    return false;
  value = bits;
  return true;
}

// Reads a decimal number whatever the format: "2" gives true, "0" false, and "yes" fails.
bool Parse(const CStdStr& text, const CStdStr& format, bool& value) {
  int32_t number = 0;
  if (!Parse(text, CStdStr(), number)) return false;
  value = number != 0;
  return true;
}

bool Parse(const CStdStr& text, const CStdStr& format, CStdStr& value) {
  value = text;
  return true;
}

bool Parse(const CStdStr& text, const CStdStr& format, std::string& value) {
  value = text;
  return true;
}

bool Parse(const CStdStr& text, const CStdStr& format, TRectangle<int32_t>& value) {
  return TRectangleFromText(text.c_str(), value);
}

int32_t ToInt(int32_t value) { return value; }

// Values above 2^31 - 1 come out negative: 4294967295 gives -1.
int32_t ToInt(uint32_t value) { return static_cast<int32_t>(value); }

// Text without a leading number gives 0, and numbers outside the 32-bit range are held at its
// ends: "3000000000" gives 2147483647.
int32_t ToInt(const CStdStr& value) {
  const long long number = std::strtoll(value.c_str(), nullptr, 10);
  return static_cast<int32_t>(
      std::clamp<long long>(number, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace property_text
