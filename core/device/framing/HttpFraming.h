#pragma once
// Byte-level readers of HTTP and RTSP shared by the device framing and the camera clients
// of the plug-in libraries: header ends and lookups, status lines, length fields, the part
// headers and boundaries of a multipart stream, the walk over a chunked body, and the
// Basic authorisation line. Everything here reads only inside the range it is given.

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

// The offset behind the first blank line ("\r\n\r\n" or "\n\n", whichever ends first)
// at or after begin; -1 when there is none yet.
int32_t FindHeaderEnd(const uint8_t* data, int32_t begin, int32_t end);

// A status line at begin: "<protocol>/" digits ["." digits], blanks, the code, and the reason
// phrase behind further blanks up to the line's end (it may be empty; reason may be null).
// protocol is "HTTP" or "RTSP".
bool ParseStatusLine(const uint8_t* data, int32_t begin, int32_t end, const char* protocol, int32_t* status,
                     std::string* reason);

// Reads an HTTP status line's code.
bool ParseStatusCode(const uint8_t* data, int32_t begin, int32_t end, int32_t* status);

enum class EFieldValue {
  Absent,   // no line carries the field
  Invalid,  // the field holds no number
  Found,
};

// The decimal value of a header field (FindHeaderField) whose value is a length.
EFieldValue ReadLengthField(const uint8_t* data, int32_t begin, int32_t end, const char* name, int64_t* value);
inline EFieldValue ReadContentLength(const uint8_t* data, int32_t begin, int32_t end, int64_t* value) {
  return ReadLengthField(data, begin, end, "Content-Length", value);
}

// One part header of a multipart stream: line breaks left from the part before, the
// boundary line ("--" and its token), header lines and the blank line.
struct SPartHeader {
  int32_t TokenBegin = 0;   // the boundary's token, behind its "--"
  int32_t TokenEnd = 0;
  int32_t FieldsBegin = 0;  // the first header line
  int32_t End = 0;          // behind the blank line
};

enum class EPartHeader {
  Complete,
  NeedMore,  // a part header so far, without its blank line
  NotAPart,  // no boundary line where the part must start
};

// Reads the part header at data[begin, end).
EPartHeader ScanPartHeader(const uint8_t* data, int32_t begin, int32_t end, SPartHeader* header);

// The next part's delimiter in data[begin, end): a line feed, "--" and the token (any token
// when it is empty). The offset of its line feed, or -1. *partial (when given) receives the
// offset of a line feed behind which the data end with a beginning of the delimiter, else
// end.
int32_t FindPartDelimiter(const uint8_t* data, int32_t begin, int32_t end, const std::string& token,
                          int32_t* partial = nullptr);

// The boundary a multipart stream declares and the form its own boundary lines take. A
// part that gives no length ends at the stream's next delimiter, whatever boundary line
// heads it: a stray part must not wait for a delimiter of its own that never comes.
struct SStreamBoundary {
  std::string Declared;  // the boundary parameter of the response's Content-Type
  std::string Token;     // the token of the stream's boundary lines, once one has come

  // A new response whose header is data[begin, end): what it declares, nothing learnt yet.
  void ReadResponse(const uint8_t* data, int32_t begin, int32_t end);
  // The token of the delimiter that ends a part headed by a boundary line with ownToken.
  // Servers write the declared boundary with or without its leading dashes; a line whose
  // token differs from the declaration only in those is the stream's own.
  std::string DelimiterFor(const std::string& ownToken);
};

// How a stream part whose header gives no length ends: at the next delimiter of Token (empty:
// of any boundary), and a JPEG picture (Jpeg) already at its end marker. The header is
// data[begin, end): line breaks left from the part before, the boundary line, the fields
// and the blank line. A part headed by a stray line instead of a boundary line, or with one
// before it, ends at the stream's next delimiter all the same; without a boundary line and
// a boundary of the stream's, the part is not framed (Framed false).
struct SLengthlessPart {
  bool Framed = false;
  std::string Token;
  bool Jpeg = false;
};
SLengthlessPart FrameLengthlessPart(const uint8_t* data, int32_t begin, int32_t end, SStreamBoundary& boundary);

// Where a walk over a JPEG picture stands; Position starts at the picture's first byte.
struct SJpegScan {
  int64_t Position = 0;
  bool Started = false;  // the start marker has been read
  bool InScan = false;   // in entropy-coded data
};

enum class EJpegResult {
  Complete,  // *behind = the offset behind the end marker
  NeedMore,
  Invalid,   // no JPEG, or one whose markers do not read
};

// Walks a JPEG picture in data[0, end): its segments by their lengths and its entropy-coded
// data up to the next marker, so that an end marker's bytes inside a segment or a thumbnail
// do not end it. The walk can be resumed with more bytes after NeedMore.
EJpegResult ScanJpeg(const uint8_t* data, int32_t end, SJpegScan& scan, int32_t* behind);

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

// "Authorization: Basic <Base64 of user:password>\r\n".
std::string BasicAuthorizationLine(const std::string& user, const std::string& password);

// "host[:port]" of "scheme://[user@]host[:port][/...]", empty when the text is no such URL
// or the authority holds characters that cannot go into a header line.
std::string GetUrlAuthority(const std::string& url);

}  // namespace HttpFraming
