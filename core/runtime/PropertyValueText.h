#pragma once
// Text forms of the property value types; for the property implementation files only.

#include <cstdint>
#include <string>

#include "core/runtime/Rectangle.h"
#include "core/runtime/StdStr.h"

namespace property_text {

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
// scanned with the format ("%d" when empty) and need exactly one converted field; booleans
// always with "%d"; strings take the text itself; rectangles need "%d,%d,%d,%d".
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
