/*
 * Turns a byte array into Base64 text, three bytes to four characters, with a separate step for
 * the one or two bytes left at the end; no bytes give an empty text.
 */
#include "core/runtime/Base64.h"

#include "core/runtime/DataArray.h"

std::string EncodeBase64(const CDataArray& data) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const int32_t length = data.GetLength();
  std::string text;
  if (length <= 0) return text;
  const uint8_t* bytes = data.GetData();
  text.reserve((static_cast<size_t>(length) + 2) / 3 * 4);
  int32_t i = 0;
  for (; i + 2 < length; i += 3) {
    const uint32_t group = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    text += kAlphabet[group >> 6 & 63];
    text += kAlphabet[group & 63];
  }
  if (i < length) {
    const bool two = i + 1 < length;
    // Absent bytes count as zero bits: the two bytes 4D 61 give "TWE=", and 4D alone gives "TQ==".
    const uint32_t group = uint32_t{bytes[i]} << 16 | (two ? uint32_t{bytes[i + 1]} << 8 : 0);
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    text += two ? kAlphabet[group >> 6 & 63] : '=';
    text += '=';
  }
  return text;
}
