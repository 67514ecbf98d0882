/*
 * Locates the pieces of an HTTP reply in a receive buffer: header fields, status line, stream part
 * headers, chunked bodies and JPEG ends. The searches take a range of offsets and return offsets
 * from the start of the same buffer, with -1 for "not found". For a multipart stream,
 * SStreamBoundary::ReadResponse has to see the reply header first; FrameLengthlessPart then gets
 * its token from DelimiterFor, in the form that FindPartDelimiter searches for. ScanChunks and
 * ScanJpeg keep their progress in a scan struct, so they can be called again as data arrive,
 * provided the buffer keeps its start and only grows at its end.
 */
#include "core/device/framing/HttpFraming.h"

#include <algorithm>
#include <cstring>

#include "core/runtime/Base64.h"
#include "core/runtime/DataArray.h"

namespace HttpFraming {

namespace {

// Longest chunk-size or trailer line accepted before the body counts as invalid.
constexpr int32_t kMaxChunkLine = 8192;
// ParseDecimal stops counting here: 2^62 is above any real length, and a 32-bit buffer offset can
// still be added without overflowing int64_t.
constexpr int64_t kSaturated = int64_t{1} << 62;

// ASCII only and independent of the locale; other bytes pass unchanged.
uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

bool MatchesAt(const uint8_t* data, int32_t position, int32_t end, const char* text, size_t length,
               bool ignoreCase) {
  // Subtracting in 64 bits keeps the test right for a position behind the end too: the difference
  // is negative and nothing is read.
  if (static_cast<int64_t>(end) - position < static_cast<int64_t>(length)) return false;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t a = data[position + static_cast<int32_t>(i)];
    const auto b = static_cast<uint8_t>(text[i]);
    if (ignoreCase ? Lower(a) != Lower(b) : a != b) return false;
  }
  return true;
}

int32_t FindByte(const uint8_t* data, int32_t begin, int32_t end, uint8_t byte) {
  if (begin >= end) return -1;
  const void* hit = std::memchr(data + begin, byte, static_cast<size_t>(end - begin));
  return hit != nullptr ? static_cast<int32_t>(static_cast<const uint8_t*>(hit) - data) : -1;
}

int32_t HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The end of the line starting at position without its CR, and the offset behind its LF;
// false when no LF is there yet.
bool ReadLine(const uint8_t* data, int32_t position, int32_t length, int32_t* contentEnd,
              int32_t* next) {
  // The search goes no further than the bytes received, so a line cut off by the end of the buffer
  // is reported as missing, not as a short line.
  const int32_t lf = FindByte(data, position, length, '\n');
  if (lf < 0) return false;
  *contentEnd = lf > position && data[lf - 1] == '\r' ? lf - 1 : lf;
  *next = lf + 1;
  return true;
}

}  // namespace

// Returns the first match that lies wholly before end. An empty text matches nowhere, so callers
// need not exclude it.
int32_t FindText(const uint8_t* data, int32_t begin, int32_t end, const char* text,
                 bool ignoreCase) {
  const size_t length = std::strlen(text);
  if (data == nullptr || length == 0 || begin < 0) return -1;
  for (int32_t i = begin; static_cast<int64_t>(i) + static_cast<int64_t>(length) <= end; ++i) {
    if (!ignoreCase) {
      // For exact matches memchr jumps to the next possible first byte. The hit may be too near
      // the end for the whole text; MatchesAt checks that again.
      const int32_t hit = FindByte(data, i, end, static_cast<uint8_t>(text[0]));
      if (hit < 0) return -1;
      i = hit;
    }
    if (MatchesAt(data, i, end, text, length, ignoreCase)) return i;
  }
  return -1;
}

// Compares the name only at line starts, without regard to case, and the first matching line wins.
// On success the value range starts behind the blanks after the colon and stops before the line
// break, with trailing blanks still in it. The outputs are untouched on failure.
bool FindHeaderField(const uint8_t* data, int32_t begin, int32_t end, const char* name,
                     int32_t* valueBegin, int32_t* valueEnd) {
  const size_t length = std::strlen(name);
  if (data == nullptr || begin < 0 || length == 0) return false;
  int32_t line = begin;
  while (line < end) {
    if (MatchesAt(data, line, end, name, length, true)) {
      int32_t p = line + static_cast<int32_t>(length);
      while (p < end && (data[p] == ' ' || data[p] == '\t')) ++p;
      // Demanding the colon keeps a longer name from matching: a search for "Content" passes over
      // "Content-Type: x".
      if (p < end && data[p] == ':') {
        ++p;
        while (p < end && (data[p] == ' ' || data[p] == '\t')) ++p;
        int32_t q = p;
        while (q < end && data[q] != '\r' && data[q] != '\n') ++q;
        *valueBegin = p;
        *valueEnd = q;
        return true;
      }
    }
    const int32_t lf = FindByte(data, line, end, '\n');
    if (lf < 0) break;
    line = lf + 1;
  }
  return false;
}

// Needs a digit after optional blanks, so a sign or an empty range fails and leaves the value
// unset. Parsing stops at the first other byte: "12; x" gives 12.
bool ParseDecimal(const uint8_t* data, int32_t begin, int32_t end, int64_t* value) {
  int32_t p = begin;
  while (p < end && (data[p] == ' ' || data[p] == '\t')) ++p;
  if (p >= end || data[p] < '0' || data[p] > '9') return false;
  int64_t result = 0;
  for (; p < end && data[p] >= '0' && data[p] <= '9'; ++p) {
    // The limit is tested before multiplying, so the product cannot overflow. Once saturated, the
    // result stays at 2^62 for all further digits.
    result = result >= kSaturated / 10 ? kSaturated : result * 10 + (data[p] - '0');
  }
  *value = result;
  return true;
}

// Returns the offset behind the blank line that ends a header, or -1 while it is not there. For
// "A: 1\r\n\r\n" the first LF is at 5, CR and LF follow at 6 and 7, and the result is 8.
int32_t FindHeaderEnd(const uint8_t* data, int32_t begin, int32_t end) {
  if (data == nullptr || begin < 0) return -1;
  for (int32_t lf = FindByte(data, begin, end, '\n'); lf >= 0 && lf + 1 < end;
       lf = FindByte(data, lf + 1, end, '\n')) {
    if (data[lf + 1] == '\n') return lf + 2;
    if (lf - 1 >= begin && data[lf - 1] == '\r' && lf + 2 < end && data[lf + 1] == '\r' && data[lf + 2] == '\n')
      return lf + 3;
  }
  return -1;
}

// Accepts protocol "/" digits, optionally "." digits, then blanks and a code: "HTTP/1.1 200 OK"
// gives 200 and "OK". The protocol is matched with its case, and the reason may be empty. The end
// of the range counts as the end of the line, so the whole line must be in, or a code cut after
// "20" would be read as 20.
bool ParseStatusLine(const uint8_t* data, int32_t begin, int32_t end, const char* protocol, int32_t* status,
                     std::string* reason) {
  const size_t length = std::strlen(protocol);
  if (data == nullptr || begin < 0 || !MatchesAt(data, begin, end, protocol, length, false)) return false;
  int32_t p = begin + static_cast<int32_t>(length);
  const auto isDigit = [&](int32_t i) { return i < end && data[i] >= '0' && data[i] <= '9'; };
  const auto digits = [&]() {
    const int32_t start = p;
    while (isDigit(p)) ++p;
    return p > start;
  };
  const auto blanks = [&]() {
    const int32_t start = p;
    while (p < end && (data[p] == ' ' || data[p] == '\t')) ++p;
    return p > start;
  };
  if (p >= end || data[p] != '/') return false;
  ++p;
  if (!digits()) return false;
  if (p < end && data[p] == '.') {
    ++p;
    if (!digits()) return false;
  }
  if (!blanks() || !isDigit(p)) return false;
  int64_t code = 0;
  ParseDecimal(data, p, end, &code);
  // Also catches a saturated code, so the cast to int32_t below keeps the value.
  if (code > INT32_MAX) return false;
  digits();
  blanks();
  int32_t q = p;
  while (q < end && data[q] != '\r' && data[q] != '\n') ++q;
  *status = static_cast<int32_t>(code);
  if (reason != nullptr) reason->assign(reinterpret_cast<const char*>(data + p), static_cast<size_t>(q - p));
  return true;
}

bool ParseStatusCode(const uint8_t* data, int32_t begin, int32_t end, int32_t* status) {
  return ParseStatusLine(data, begin, end, "HTTP", status, nullptr);
}

// Keeps a missing field apart from one whose value is no number; the value is written only for
// Found.
EFieldValue ReadLengthField(const uint8_t* data, int32_t begin, int32_t end, const char* name, int64_t* value) {
  int32_t valueBegin = 0;
  int32_t valueEnd = 0;
  if (!FindHeaderField(data, begin, end, name, &valueBegin, &valueEnd)) return EFieldValue::Absent;
  return ParseDecimal(data, valueBegin, valueEnd, value) ? EFieldValue::Found : EFieldValue::Invalid;
}

// Skips leading line breaks, then wants "--". In "\r\n--abc\r\nX: 1\r\n\r\n" the token spans 4 to
// 7 and the fields begin at 9. NeedMore means the bytes so far could still become a part header;
// the output is filled only on Complete.
EPartHeader ScanPartHeader(const uint8_t* data, int32_t begin, int32_t end, SPartHeader* header) {
  if (data == nullptr || begin < 0) return EPartHeader::NeedMore;
  int32_t p = begin;
  while (p < end && (data[p] == '\r' || data[p] == '\n')) ++p;
  for (int32_t i = 0; i < 2; ++i, ++p) {
    if (p >= end) return EPartHeader::NeedMore;
    if (data[p] != '-') return EPartHeader::NotAPart;
  }
  const int32_t lineStart = p - 2;
  const int32_t lf = FindByte(data, p, end, '\n');
  if (lf < 0) return EPartHeader::NeedMore;
  // The search starts at the boundary line, so the line breaks skipped before it cannot pass for
  // the blank line that ends the header.
  const int32_t headerEnd = FindHeaderEnd(data, lineStart, end);
  if (headerEnd < 0) return EPartHeader::NeedMore;
  header->TokenBegin = p;
  header->TokenEnd = lf > p && data[lf - 1] == '\r' ? lf - 1 : lf;
  header->FieldsBegin = lf + 1;
  header->End = headerEnd;
  return EPartHeader::Complete;
}

// Returns the offset of the LF in front of "--" and the token; a CR before it is left to the
// caller. What follows the token is not compared, so the closing line "--token--" matches as well.
int32_t FindPartDelimiter(const uint8_t* data, int32_t begin, int32_t end, const std::string& token,
                          int32_t* partial) {
  if (partial != nullptr) *partial = end;
  if (data == nullptr || begin < 0) return -1;
  const std::string delimiter = "\n--" + token;
  for (int32_t lf = FindByte(data, begin, end, '\n'); lf >= 0; lf = FindByte(data, lf + 1, end, '\n')) {
    const auto available = static_cast<size_t>(end - lf);
    const size_t compared = std::min(available, delimiter.size());
    if (std::memcmp(data + lf, delimiter.data(), compared) != 0) continue;
    if (compared == delimiter.size()) return lf;
    // The buffer ends inside a possible delimiter. With token "ab" and the six bytes "xy\n--a",
    // partial becomes 2: the search has to resume there, and the bytes from there on may not
    // belong to the part.
    if (partial != nullptr) *partial = lf;
    return -1;
  }
  return -1;
}

namespace {

// Lets boundaries be compared by their text alone; a token made of dashes only becomes empty.
std::string WithoutLeadingDashes(const std::string& token) {
  const size_t first = token.find_first_not_of('-');
  return first == std::string::npos ? std::string() : token.substr(first);
}

}  // namespace

void SStreamBoundary::ReadResponse(const uint8_t* data, int32_t begin, int32_t end) {
  // Cleared before any early return, so a reply that declares no multipart boundary does not
  // inherit the one of an earlier stream.
  Declared.clear();
  Token.clear();
  int32_t valueBegin = 0;
  int32_t valueEnd = 0;
  if (!FindHeaderField(data, begin, end, "Content-Type", &valueBegin, &valueEnd) ||
      FindText(data, valueBegin, valueEnd, "multipart", true) < 0)
    return;
  const int32_t parameter = FindText(data, valueBegin, valueEnd, "boundary=", true);
  if (parameter < 0) return;
  int32_t p = parameter + 9;
  int32_t stop = valueEnd;
  if (p < valueEnd && data[p] == '"') {
    ++p;
    const int32_t quote = FindByte(data, p, valueEnd, '"');
    if (quote >= 0) stop = quote;
  } else {
    for (int32_t i = p; i < valueEnd; ++i) {
      if (data[i] == ';' || data[i] == ' ' || data[i] == '\t') {
        stop = i;
        break;
      }
    }
  }
  if (stop > p) Declared.assign(reinterpret_cast<const char*>(data + p), static_cast<size_t>(stop - p));
}

// Chooses the token that ends a part and learns how the stream writes it. If "--abc" is declared
// and the line is "--abc", the own token is "abc": equal but for dashes, so "abc" is remembered. A
// later part with a foreign or empty token then gets "abc", or the declared text if nothing was
// learned.
std::string SStreamBoundary::DelimiterFor(const std::string& ownToken) {
  if (Declared.empty()) return ownToken;
  if (WithoutLeadingDashes(ownToken) == WithoutLeadingDashes(Declared)) {
    Token = ownToken;
    return ownToken;
  }
  return Token.empty() ? Declared : Token;
}

SLengthlessPart FrameLengthlessPart(const uint8_t* data, int32_t begin, int32_t end, SStreamBoundary& boundary) {
  SLengthlessPart framing;
  SPartHeader part;
  bool headed = ScanPartHeader(data, begin, end, &part) == EPartHeader::Complete;
  // A stray line: the boundary line may follow it.
  for (int32_t lf = FindByte(data, begin, end, '\n'); !headed && lf >= 0 && lf + 2 < end;
       lf = FindByte(data, lf + 1, end, '\n')) {
    // Only the first later line that starts with "--" is tried, whether or not it proves to be a
    // complete part header.
    if (data[lf + 1] == '-' && data[lf + 2] == '-') {
      headed = ScanPartHeader(data, lf + 1, end, &part) == EPartHeader::Complete;
      break;
    }
  }
  int32_t fields = begin;
  if (headed) {
    framing.Token = boundary.DelimiterFor(std::string(reinterpret_cast<const char*>(data + part.TokenBegin),
                                                      static_cast<size_t>(part.TokenEnd - part.TokenBegin)));
    fields = part.FieldsBegin;
  } else if (!boundary.Declared.empty() || !boundary.Token.empty()) {
    // No boundary line was found, but the stream's boundary is known; the empty own token makes
    // DelimiterFor fall back on it.
    framing.Token = boundary.DelimiterFor(std::string());
  } else {
    return framing;
  }
  framing.Framed = true;
  int32_t valueBegin = 0;
  int32_t valueEnd = 0;
  // The value must be exactly the ten characters of "image/jpeg"; with parameters behind it the
  // part is framed by its delimiter alone.
  framing.Jpeg = FindHeaderField(data, fields, end, "Content-Type", &valueBegin, &valueEnd) &&
                 valueEnd - valueBegin == 10 && FindText(data, valueBegin, valueEnd, "image/jpeg", true) == valueBegin;
  return framing;
}

// Walks the markers to the end-of-image marker and sets behind to the offset after it. Segments
// are skipped by their length, so an end marker inside one, as in an embedded thumbnail, does not
// end the picture. On NeedMore the position is kept for the next call.
EJpegResult ScanJpeg(const uint8_t* data, int32_t end, SJpegScan& scan, int32_t* behind) {
  if (data == nullptr || scan.Position < 0) return EJpegResult::Invalid;
  int64_t p = scan.Position;
  if (!scan.Started) {
    if (p + 2 > end) return EJpegResult::NeedMore;
    if (data[p] != 0xFF || data[p + 1] != 0xD8) return EJpegResult::Invalid;
    p += 2;
    scan.Started = true;
  }
  for (;;) {
    if (scan.InScan) {
      // FF 00 is a stuffed byte, FF D0 to FF D7 a restart and FF FF fill; any other FF
      // starts the next marker.
      for (;;) {
        // A skipped segment may reach past the bytes received, so p can lie behind the end and
        // must be tested before the search.
        const int32_t ff = p < end ? FindByte(data, static_cast<int32_t>(p), end, 0xFF) : -1;
        if (ff < 0 || ff + 1 >= end) {
          // A trailing FF is looked at again, since its meaning depends on the next byte;
          // otherwise everything received is done with.
          scan.Position = ff >= 0 ? ff : std::max<int64_t>(p, end);
          return EJpegResult::NeedMore;
        }
        const uint8_t next = data[ff + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
          p = ff + 2;
        } else if (next == 0xFF) {
          p = ff + 1;
        } else {
          p = ff;
          // Back to marker parsing, because tables and further scans may follow, as in progressive
          // pictures.
          scan.InScan = false;
          break;
        }
      }
    }
    if (p + 2 > end) {
      scan.Position = p;
      return EJpegResult::NeedMore;
    }
    if (data[p] != 0xFF) return EJpegResult::Invalid;
    const uint8_t marker = data[p + 1];
    if (marker == 0xFF) {
      ++p;
      continue;
    }
    if (marker == 0xD9) {
      scan.Position = p + 2;
      *behind = static_cast<int32_t>(p + 2);
      return EJpegResult::Complete;
    }
    // These markers stand alone; reading a length after them would skip picture data.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      p += 2;
      continue;
    }
    if (marker == 0x00 || marker == 0xD8) return EJpegResult::Invalid;
    if (p + 4 > end) {
      scan.Position = p;
      return EJpegResult::NeedMore;
    }
    // The length counts its own two bytes but not the marker: 00 10 is 16, so p moves on by 18.
    const int32_t length = (data[p + 2] << 8) | data[p + 3];
    if (length < 2) return EJpegResult::Invalid;
    p += 2 + length;
    // The start of scan: entropy-coded data follow its header.
    if (marker == 0xDA) scan.InScan = true;
  }
}

bool IsChunkedCoding(const uint8_t* data, int32_t begin, int32_t end) {
  return FindText(data, begin, end, "chunked", true) >= 0;
}

// Resumes at scan.Position, which moves past whole chunks only, so the sink receives each chunk
// once. For "5\r\nhello\r\n0\r\n\r\n" the first chunk ends at 10 and the result is Complete with
// 15. With only "5\r\nhe" there, it is NeedMore with 10, the buffer length required; 0 means the
// length is not known yet because a line is incomplete.
EChunkResult ScanChunks(const uint8_t* data, int32_t length, SChunkScan& scan, int64_t limit,
                        int64_t* endOrNeeded, std::string* sink) {
  *endOrNeeded = 0;
  for (;;) {
    const int32_t position = scan.Position;
    int32_t contentEnd = 0;
    int32_t next = 0;
    if (!ReadLine(data, position, length, &contentEnd, &next)) {
      return length - position > kMaxChunkLine ? EChunkResult::Invalid : EChunkResult::NeedMore;
    }
    if (contentEnd - position > kMaxChunkLine) return EChunkResult::Invalid;
    if (scan.InTrailer) {
      scan.Position = next;
      if (contentEnd == position) {
        *endOrNeeded = next;
        return EChunkResult::Complete;
      }
      continue;  // a trailer field: skipped
    }
    // chunk-size [ ";" extensions ]
    int32_t p = position;
    int64_t size = 0;
    int32_t significant = 0;
    for (; p < contentEnd && HexValue(data[p]) >= 0; ++p) {
      if (size != 0 || HexValue(data[p]) != 0) ++significant;
      // Fifteen hex digits stay below 2^60, so neither the size nor the sums with it overflow.
      // Leading zeros do not count.
      if (significant > 15) return EChunkResult::TooLarge;
      size = size * 16 + HexValue(data[p]);
    }
    if (p == position) return EChunkResult::Invalid;
    while (p < contentEnd && (data[p] == ' ' || data[p] == '\t')) ++p;
    if (p < contentEnd && data[p] != ';') return EChunkResult::Invalid;
    if (size == 0) {
      // The last chunk has no data; the empty line after it is read by the trailer branch, even
      // when there are no trailer fields.
      scan.InTrailer = true;
      scan.Position = next;
      continue;
    }
    const int64_t dataEnd = int64_t{next} + size;
    // The two extra bytes are the CR LF behind the data. Testing the limit before asking for more
    // refuses an oversized chunk as soon as its size line is in.
    if (dataEnd + 2 > limit) return EChunkResult::TooLarge;
    if (dataEnd + 2 > length) {
      *endOrNeeded = dataEnd + 2;
      return EChunkResult::NeedMore;
    }
    const auto end = static_cast<int32_t>(dataEnd);
    if (data[end] != '\r' || data[end + 1] != '\n') return EChunkResult::Invalid;
    if (sink != nullptr)
      sink->append(reinterpret_cast<const char*>(data + next), static_cast<size_t>(size));
    scan.Decoded += size;
    scan.Position = end + 2;
  }
}

// Yields a whole header line with its line break. The first colon separates the two parts for the
// receiver, so the user name must not contain one.
std::string BasicAuthorizationLine(const std::string& user, const std::string& password) {
  return "Authorization: Basic " + EncodeBase64(CDataArray((user + ":" + password).c_str())) + "\r\n";
}

std::string GetUrlAuthority(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos || scheme == 0) return {};
  for (size_t i = 0; i < scheme; ++i) {
    const char c = url[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
          c == '-' || c == '.'))
      return {};
  }
  const size_t start = scheme + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  std::string authority = url.substr(start, end - start);
  // The path is already cut off, so an "@" there has no effect; the last one counts, as the user
  // information may hold others.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  for (const char c : authority) {
    const auto b = static_cast<uint8_t>(c);
    // Blanks, control characters and non-ASCII bytes void the whole result, so it can carry no
    // line break into a header line.
    if (b <= 0x20 || b >= 0x7F) return {};
  }
  return authority;
}

}  // namespace HttpFraming
