#pragma once
// Byte-level helpers shared by the HTTP packetisers and flow controllers: header lookups
// on received bytes, bounded number parsing and the walk over a chunked body. Everything
// here reads only inside the range it is given.

#include <cstdint>
#include <string>

namespace HttpFraming {

// Position of the first occurrence of text in data[begin, end), -1 when there is none.
int32_t FindText(const uint8_t* data, int32_t begin, int32_t end, const char* text,
                 bool ignoreCase = false);

// Finds a header field whose line starts at or after begin and before end: the name at the
// start of a line (begin counts as one), ASCII case ignored, blanks allowed before the
// colon. The value runs from behind the colon and its leading blanks and tabs up to the
// line's CR or LF (or end). False when no line carries the field.
bool FindHeaderField(const uint8_t* data, int32_t begin, int32_t end, const char* name,
                     int32_t* valueBegin, int32_t* valueEnd);

// Reads a decimal number of digits only at data[begin, end), after blanks and tabs.
// Values beyond 2^62 are saturated there, so callers compare them in 64 bits safely.
// False when no digit follows.
bool ParseDecimal(const uint8_t* data, int32_t begin, int32_t end, int64_t* value);

// Reads an HTTP status line's code: "HTTP/" digits "." digits, white space, digits.
bool ParseStatusCode(const uint8_t* data, int32_t begin, int32_t end, int32_t* status);

// The header value holds the token "chunked" (Transfer-Encoding).
bool IsChunkedCoding(const uint8_t* data, int32_t begin, int32_t end);

enum class EChunkResult {
  Complete,  // the last chunk and the trailer are in; *endOrNeeded = offset behind them
  NeedMore,  // *endOrNeeded = the buffer length that lets the walk go on; 0: unknown yet
  Invalid,   // not a chunked body
  TooLarge,  // a chunk would end beyond the limit
};

// Where the walk over a chunked body stands; starts at the body's offset.
struct SChunkScan {
  int32_t Position = 0;    // offset of the next chunk-size or trailer line
  int64_t Decoded = 0;     // data bytes of the chunks passed so far
  bool InTrailer = false;  // the last (empty) chunk has been passed
};

// Walks the chunks in data[0, length) from scan.Position, appending their data to sink when
// it is given. No chunk may end beyond limit (an offset into the buffer). The scan can be
// resumed with more bytes after NeedMore.
EChunkResult ScanChunks(const uint8_t* data, int32_t length, SChunkScan& scan, int64_t limit,
                        int64_t* endOrNeeded, std::string* sink = nullptr);

// "host[:port]" of "scheme://[user@]host[:port][/...]", empty when the text is no such URL
// or the authority holds characters that cannot go into a header line.
std::string GetUrlAuthority(const std::string& url);

}  // namespace HttpFraming
