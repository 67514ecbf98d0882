#pragma once
// Text forms of the property value types; for the property implementation files only.

#include <cstdint>
#include <string>

#include "core/runtime/Rectangle.h"
#include "core/runtime/StdStr.h"

namespace property_text {

enum class EValueKind { eNumber, eString, eRectangle };
constexpr EValueKind KindOf(const int32_t*) { return EValueKind::eNumber; }
constexpr EValueKind KindOf(const uint32_t*) { return EValueKind::eNumber; }
constexpr EValueKind KindOf(const bool*) { return EValueKind::eNumber; }
constexpr EValueKind KindOf(const CStdStr*) { return EValueKind::eString; }
constexpr EValueKind KindOf(const std::string*) { return EValueKind::eString; }
constexpr EValueKind KindOf(const TRectangle<int32_t>*) { return EValueKind::eRectangle; }

// The format a property of the kind keeps: the given one when it prints and scans the value
// safely (numbers and booleans: exactly one integer conversion d i o u x X; strings: one
// "%s"; rectangles: four integer conversions; "%%" anywhere; an "l" length is dropped, a
// long being 32 bits); otherwise "%d" for numbers and empty for the rest, with a warning.
// An empty format stays empty.
CStdStr CheckFormat(const CStdStr& format, EValueKind kind);

// The value printed with the format into a buffer of textLength + 33 characters; an empty
// text when nothing was printed. Without a format (or a text length below 1) numbers print
// in decimal, booleans as 0 or 1, strings as themselves and rectangles as "l,t,r,b".
CStdStr Format(int32_t value, const CStdStr& format, int32_t textLength);
// Unsigned values go to the format as their 32 bits, so "%d" prints them signed.
CStdStr Format(uint32_t value, const CStdStr& format, int32_t textLength);
CStdStr Format(bool value, const CStdStr& format, int32_t textLength);
CStdStr Format(const CStdStr& value, const CStdStr& format, int32_t textLength);
CStdStr Format(const std::string& value, const CStdStr& format, int32_t textLength);
CStdStr Format(const TRectangle<int32_t>& value, const CStdStr& format, int32_t textLength);

// The value a text stands for; false (value untouched) when it gives none. Numbers are
// scanned with the format ("%d" when empty) as sscanf scans them, and need exactly one
// converted field in range: a signed conversion gives -2^31 to 2^31 - 1 (an unsigned value
// also up to 2^32 - 1), an unsigned one 0 to 2^32 - 1 without a minus sign; booleans always
// with "%d"; strings take the text itself; rectangles need "%d,%d,%d,%d".
bool Parse(const CStdStr& text, const CStdStr& format, int32_t& value);
bool Parse(const CStdStr& text, const CStdStr& format, uint32_t& value);
bool Parse(const CStdStr& text, const CStdStr& format, bool& value);
bool Parse(const CStdStr& text, const CStdStr& format, CStdStr& value);
bool Parse(const CStdStr& text, const CStdStr& format, std::string& value);
bool Parse(const CStdStr& text, const CStdStr& format, TRectangle<int32_t>& value);

// The integer form of a list item: numbers as their 32 bits, strings read as a decimal
// number (0 when they do not start with one).
int32_t ToInt(int32_t value);
int32_t ToInt(uint32_t value);
int32_t ToInt(const CStdStr& value);

}  // namespace property_text
