/*
 * Compares, cleans and parses byte texts and converts them between UTF-8, 8-bit text and UTF-16.
 * The decoders share one path: the lead byte gives a sequence length, the following bytes are
 * checked, then the character is assembled and its range tested. They differ in how they treat bad
 * input: DecodeUtf8String logs and stops at a broken sequence, while MakeValidUtf8 and Utf8ToWide
 * substitute a character and carry on one byte later. Both encoding directions to UTF-8 go through
 * AppendUtf8.
 */
#include "core/runtime/TextRoutines.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/runtime/LogRouter.h"

namespace {

constexpr const char* kRoutinesComponent = "Global Routines";

// Independent of the C locale; bytes from 0x80 up pass unchanged, so UTF-8 sequences survive
// lowering.
unsigned char LowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c; }

void LogRoutineError(const char* text) {
  // Without a router the message is dropped, and the calling routine carries on as usual.
  if (CLogRouter* router = CLogRouter::GetInstance()) router->Log(nullptr, text, eLogError, kRoutinesComponent);
}

// The length of the sequence that a lead byte announces (1 to 6), or 0 for a byte that
// cannot start one.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  if ((lead & 0xFC) == 0xF8) return 5;
  if ((lead & 0xFE) == 0xFC) return 6;
  // What remains is 0x80 to 0xBF (following bytes), 0xFE and 0xFF.
  return 0;
}

bool IsFollowing(unsigned char c) { return (c & 0xC0) == 0x80; }

// The character of a complete sequence of `length` bytes whose following bytes are of the
// form 10xxxxxx; false for forms that name no character (five or six bytes, overlong,
// surrogates, beyond U+10FFFF).
bool CharacterOf(const unsigned char* p, size_t length, uint32_t& character) {
  // Indexed by sequence length: a smaller value would have fitted a shorter form. C0 80 gives 0,
  // below 0x80, and is refused as overlong.
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (length < 2 || length > 4) return false;
  // The shift leaves just the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // E2 82 AC gives 2, then 0x82, then 0x20AC.
  uint32_t value = p[0] & (0x7Fu >> length);
  for (size_t k = 1; k < length; ++k) value = (value << 6) | (p[k] & 0x3Fu);
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  character = value;
  return true;
}

// The length of the valid UTF-8 character at p (at most `available` bytes), or 0.
size_t NextCharacter(const unsigned char* p, size_t available, uint32_t& character) {
  // Reads p[0] before looking at `available`, so callers must pass at least one byte.
  const size_t length = SequenceLength(p[0]);
  if (length == 1) {
    character = p[0];
    return 1;
  }
  // Must come before the loop below, which would otherwise read past the end of a cut-off
  // sequence.
  if (length == 0 || length > available) return 0;
  for (size_t k = 1; k < length; ++k) {
    if (!IsFollowing(p[k])) return 0;
  }
  return CharacterOf(p, length, character) ? length : 0;
}

// Encodes without checking: callers pass values up to 0x10FFFF and replace surrogates beforehand.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Windows-1252 for the bytes 0x80 to 0x9F; 0 where the code page has no character.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

CStdStr MakeValidUtf8(const char* text) {
  const std::string_view bytes = TextView(text);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string valid;
  valid.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    uint32_t character = 0;
    const size_t length = NextCharacter(p + i, bytes.size() - i, character);
    if (length > 0) {
      valid.append(bytes.data() + i, length);
      i += length;
      continue;
    }
    // Just one byte is consumed, so the bytes after a false lead are tried again as starts of
    // their own.
    const unsigned char byte = p[i++];
    // ASCII was accepted above, so the byte is at least 0x80 and the index stays within 0 to 31.
    // From 0xA0 up the byte equals its code point: a lone E9 becomes U+00E9, written as C3 A9.
    const uint32_t mapped = byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
    AppendUtf8(valid, mapped != 0 ? mapped : 0xFFFD);
  }
  return valid;
}

size_t ScanDecimalNumber(std::string_view text, int64_t& value, int64_t minimum, int64_t maximum,
                         int32_t width) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  // The width counts from after the white space and includes the sign: "  -123" with width 3 reads
  // "-12" and returns 5.
  const size_t limit = width > 0 ? std::min(text.size(), i + static_cast<size_t>(width))
                                 : text.size();
  bool negative = false;
  if (i < limit && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t digits = i;
  // Saturates well beyond any range asked for, so that clamping gives the nearest value.
  constexpr uint64_t kSaturated = uint64_t{1} << 62;
  uint64_t magnitude = 0;
  for (; i < limit && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    // Tested before multiplying: ten times the saturated value no longer fits 64 bits.
    magnitude = magnitude > (kSaturated - digit) / 10 ? kSaturated : magnitude * 10 + digit;
  }
  // Blanks or a sign without a digit also count as nothing read, so 0 is returned rather than
  // their length.
  if (i == digits) return 0;
  // The magnitude is at most 2^62, so neither the cast nor the negation can overflow.
  const auto number = static_cast<int64_t>(magnitude);
  value = std::clamp(negative ? -number : number, minimum, maximum);
  return i;
}

int32_t CompareText(const char* a, const char* b, bool ignoreCase) {
  const std::string_view x = TextView(a), y = TextView(b);
  const size_t common = x.size() < y.size() ? x.size() : y.size();
  for (size_t i = 0; i < common; ++i) {
    unsigned char p = static_cast<unsigned char>(x[i]);
    unsigned char q = static_cast<unsigned char>(y[i]);
    if (ignoreCase) {
      p = LowerAscii(p);
      q = LowerAscii(q);
    }
    // Compared as unsigned bytes, so 0xE9 sorts after 'z' even where char is signed.
    if (p != q) return p < q ? -1 : 1;
  }
  // Equal over the common part: the shorter text sorts first, "ab" before "abc".
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

CStdStr ToLowerText(const char* text) {
  CStdStr result(TextView(text));
  for (char& c : result) c = static_cast<char>(LowerAscii(static_cast<unsigned char>(c)));
  return result;
}

CStdStr ReplaceChars(const char* text, const char* set, char replacement) {
  CStdStr result(TextView(text));
  const std::string_view chars = TextView(set);
  for (char& c : result) {
    if (chars.find(c) != std::string_view::npos) c = replacement;
  }
  return result;
}

// The set is pure ASCII, so no byte inside a multi-byte UTF-8 character is replaced.
CStdStr MakeValidFileName(const char* text) { return ReplaceChars(text, "\\/:*?\"<>|", '_'); }

CStdStr MakeValidPathName(const char* text) { return ReplaceChars(text, "/:*?\"<>|", '_'); }

CStdStr DecodeUtf8String(const char* text, int32_t length) {
  CStdStr result;
  if (text == nullptr) return result;
  // With an explicit length the text needs no terminating zero, and zero bytes inside it are
  // copied like other ASCII.
  const size_t size = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  result.reserve(size);
  for (size_t i = 0; i < size;) {
    const size_t sequence = SequenceLength(bytes[i]);
    if (sequence == 1) {
      result += static_cast<char>(bytes[i++]);
      continue;
    }
    if (sequence == 0) {
      LogRoutineError("DecodeUtf8String: Illegal UTF-8 length");
      break;
    }
    // Tested before the following bytes are read, which keeps bytes[i + k] within the given size.
    if (sequence > size - i) {
      LogRoutineError("DecodeUtf8String: Not enough UTF-8 characters available");
      break;
    }
    bool following = true;
    for (size_t k = 1; k < sequence && following; ++k) following = IsFollowing(bytes[i + k]);
    if (!following) {
      LogRoutineError("DecodeUtf8String: Illegal following UTF-8 characters");
      break;
    }
    uint32_t character = 0;
    // One '_' stands for the whole sequence, since i advances by its full length below.
    if (!CharacterOf(bytes + i, sequence, character)) {
      result += '_';
    } else if (character <= 0xFF) {
      // C3 A9 becomes the single byte E9, while E2 82 AC (U+20AC) takes the branch below and keeps
      // its three bytes.
      result += static_cast<char>(character);
    } else {
      // No 8-bit form: keeping the UTF-8 bytes loses nothing, unlike the low byte.
      result.append(text + i, sequence);
    }
    i += sequence;
  }
  return result;
}

bool Utf8ToWide(const char* text, std::u16string& out) {
  if (text == nullptr) return true;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const size_t size = std::strlen(text);
  std::u16string result;
  // Enough for the whole result: no sequence yields more UTF-16 units than it has bytes.
  result.reserve(size);
  for (size_t i = 0; i < size;) {
    uint32_t character = 0;
    const size_t length = NextCharacter(bytes + i, size - i, character);
    if (length == 0) {
      result += u'\uFFFD';
      // Advances a single byte, so a text ending in the cut-off sequence E2 82 gives two U+FFFD.
      ++i;
      continue;
    }
    if (character >= 0x10000) {
      // Splits the 20 bits left into two halves: U+1F600 becomes 0xF600, then D83D and DE00.
      character -= 0x10000;
      result += static_cast<char16_t>(0xD800 + (character >> 10));
      result += static_cast<char16_t>(0xDC00 + (character & 0x3FF));
    } else {
      result += static_cast<char16_t>(character);
    }
    i += length;
  }
  out = std::move(result);
  return true;
}

bool WideToUtf8(const char16_t* text, char* buffer, size_t bufferSize) {
  if (text == nullptr || buffer == nullptr) return true;
  std::string result;
  for (size_t i = 0; text[i] != 0; ++i) {
    uint32_t character = text[i];
    // Reading text[i + 1] is within bounds because text[i] is not the terminator; a terminator
    // there fails the range test and the surrogate counts as unpaired.
    if (character >= 0xD800 && character <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      character = 0x10000 + ((character - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (character >= 0xD800 && character <= 0xDFFF) {
      character = 0xFFFD;
    }
    AppendUtf8(result, character);
  }
  // The extra one is for the terminating zero. With a bufferSize of 0 not even the empty text is
  // written.
  if (result.size() + 1 > bufferSize) {
    if (bufferSize > 0) buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, result.c_str(), result.size() + 1);
  return true;
}
