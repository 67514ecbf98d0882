#pragma once
// Byte-text routines shared by the whole core: comparison and lower-casing of ASCII letters,
// character replacement and file-name cleaning, and the conversions between UTF-8, 8-bit
// text and UTF-16. A null text counts as empty everywhere. Reentrant.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/runtime/StdStr.h"

// A view of a zero-terminated text; null gives an empty view.
inline std::string_view TextView(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// Appends the byte as two hexadecimal digits, upper case unless lowerCase.
inline void AppendHexByte(std::string& out, uint8_t byte, bool lowerCase = false) {
  const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

// Below 0, 0 or above 0 as a sorts before, equal to or after b, byte by byte as unsigned
// values; with ignoreCase the ASCII letters compare as lower case (other bytes as they are).
int32_t CompareText(const char* a, const char* b, bool ignoreCase);

// Reads the decimal number at the start of text as scanf's "%d" and atol do: white space
// (blank, tab, LF, VT, FF, CR) skipped, an optional sign, then digits up to the first other
// character, or up to `width` characters of sign and digits when width is above 0. The value
// is clamped to [minimum, maximum] (a range within +-2^62). Returns the number of characters
// read, white space included; 0 when no digit follows (value unchanged).
size_t ScanDecimalNumber(std::string_view text, int64_t& value, int64_t minimum = INT32_MIN,
                         int64_t maximum = INT32_MAX, int32_t width = 0);

// The leading decimal number as atol reads it into 32 bits: clamped, 0 when there is none.
inline int32_t ScanInt32(std::string_view text) {
  int64_t value = 0;
  ScanDecimalNumber(text, value);
  return static_cast<int32_t>(value);
}

// A copy with the ASCII letters lowered.
CStdStr ToLowerText(const char* text);

// A copy in which every byte that occurs in `set` is replaced by `replacement`.
CStdStr ReplaceChars(const char* text, const char* set, char replacement);

// Each of \ / : * ? " < > | becomes '_' (for one name, such as a camera's, as a file name).
CStdStr MakeValidFileName(const char* text);
// As MakeValidFileName but backslashes stay, so folder separators survive.
CStdStr MakeValidPathName(const char* text);

// UTF-8 into 8-bit text: ASCII and U+0080..U+00FF become one byte each (Latin-1), other
// characters keep their UTF-8 bytes, and five- or six-byte forms and invalid sequences
// (overlong, surrogates, beyond U+10FFFF) become '_'. A broken lead byte, a sequence cut off
// by the end or a bad following byte is logged (component "Global Routines") and ends the
// text there. length -1: up to the terminating zero.
CStdStr DecodeUtf8String(const char* text, int32_t length = -1);

// Valid UTF-8: well-formed sequences stay as they are, and every byte that starts none is
// taken as a Windows-1252 character (U+FFFD for the five bytes that code page leaves out), so
// a text in an 8-bit code page, or one cut inside a sequence, stays readable.
CStdStr MakeValidUtf8(const char* text);

// UTF-8 into UTF-16; invalid sequences become U+FFFD. A null text gives true and leaves
// `out` alone.
bool Utf8ToWide(const char* text, std::u16string& out);
// UTF-16 into the zero-terminated UTF-8 form in buffer; unpaired surrogates become U+FFFD.
// True with nothing written when text or buffer is null. A result that does not fit with its
// zero is refused: false, and the buffer holds an empty text.
bool WideToUtf8(const char16_t* text, char* buffer, size_t bufferSize);
