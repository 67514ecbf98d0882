// The readers that the device framing and the plug-in libraries' camera clients share:
// status lines of HTTP and RTSP, header ends, length fields, multipart part headers and
// boundaries, and the Basic authorisation line.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/device/framing/HttpFraming.h"
#include "core/device/framing/MediaFraming.h"

namespace {

using namespace HttpFraming;

// Gives a view into the string, not a copy. It is valid only while the string lives unchanged,
// which is why the tests keep their data in named strings.
const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }
int32_t Size(const std::string& text) { return static_cast<int32_t>(text.size()); }

TEST(ProtocolReaders, StatusLines) {
  struct SCase {
    const char* Line;
    const char* Protocol;
    bool Read;
    // Status and Reason are compared only for lines that are read; the table says nothing about
    // the outputs after a refusal.
    int32_t Status;
    const char* Reason;
  };
  // The version may lack its minor part ("HTTP/1") but not end in a dot ("HTTP/1."). The status
  // must be a number that fits 32 bits, so 99999999999 is refused. The reason may be missing and
  // stops at the line end.
  const SCase cases[] = {
      {"HTTP/1.0 200 OK\r\n", "HTTP", true, 200, "OK"},
      {"HTTP/1.1 204 No Content\r\nX: 1\r\n", "HTTP", true, 204, "No Content"},
      {"HTTP/1.0 401\r\n", "HTTP", true, 401, ""},
      {"HTTP/1 302 Found", "HTTP", true, 302, "Found"},
      {"RTSP/1.0 401 Unauthorized\r\n", "RTSP", true, 401, "Unauthorized"},
      {"RTSP/1.0\t454  Session Not Found\n", "RTSP", true, 454, "Session Not Found"},
      {"RTSP/1.0 200 OK\r\n", "HTTP", false, 0, ""},
      {"HTTP/1.0200 OK\r\n", "HTTP", false, 0, ""},
      {"HTTP/x 200 OK\r\n", "HTTP", false, 0, ""},
      {"HTTP/1. 200 OK\r\n", "HTTP", false, 0, ""},
      {"HTTP/1.0 OK\r\n", "HTTP", false, 0, ""},
      {"HTTP/1.0 99999999999 Big\r\n", "HTTP", false, 0, ""},
      {"xHTTP/1.0 200 OK\r\n", "HTTP", false, 0, ""},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Line);
    const std::string line = test.Line;
    int32_t status = 0;
    // Starts non-empty so that the row without a reason proves that the reader clears it.
    std::string reason = "unchanged";
    EXPECT_EQ(ParseStatusLine(Bytes(line), 0, Size(line), test.Protocol, &status, &reason), test.Read);
    if (test.Read) {
      EXPECT_EQ(status, test.Status);
      EXPECT_EQ(reason, test.Reason);
    }
  }
}

TEST(ProtocolReaders, HeaderEndIsTheFirstBlankLine) {
  struct SCase {
    const char* Data;
    int32_t Begin;
    // Offset just behind the blank line, counted from the start of the data and not from Begin; -1
    // if there is none. "A: 1" with two CRLFs gives 4 + 4 = 8.
    int32_t End;
  };
  // A blank line is two equal line breaks in a row, CRLF CRLF or LF LF. LF followed by CRLF does
  // not count, as the sixth row shows.
  const SCase cases[] = {
      {"A: 1\r\n\r\nbody", 0, 8},
      {"A: 1\n\nbody\r\n\r\n", 0, 6},
      {"A: 1\r\nB: 2\n\nC\r\n\r\n", 0, 12},
      {"\r\n\r\nA: 1\r\n\r\n", 0, 4},
      {"\r\n\r\nA: 1\r\n\r\n", 1, 12},  // the search starts behind a leading line break
      {"A: 1\n\r\nB", 0, -1},
      {"A: 1\r\n", 0, -1},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Data);
    const std::string data = test.Data;
    EXPECT_EQ(FindHeaderEnd(Bytes(data), test.Begin, Size(data)), test.End);
  }
}

TEST(ProtocolReaders, LengthFields) {
  // Names match whatever their case and may have a space before the colon, but they must match
  // whole: "Length" is Absent although two names end in it. A field with an unreadable number is
  // Invalid, which callers can tell from Absent.
  const std::string header = "--b\r\ncontent-length : 1234\r\nDataLen:x\r\nFrameSize: 2000000000\r\nXContent-Length: 7\r\n\r\n";
  int64_t value = -1;
  EXPECT_EQ(ReadContentLength(Bytes(header), 0, Size(header), &value), EFieldValue::Found);
  EXPECT_EQ(value, 1234);
  EXPECT_EQ(ReadLengthField(Bytes(header), 0, Size(header), "FrameSize", &value), EFieldValue::Found);
  EXPECT_EQ(value, 2000000000);
  EXPECT_EQ(ReadLengthField(Bytes(header), 0, Size(header), "DataLen", &value), EFieldValue::Invalid);
  EXPECT_EQ(ReadLengthField(Bytes(header), 0, Size(header), "Length", &value), EFieldValue::Absent);
}

// NeedMore means that the bytes so far could still grow into a part header; NotAPart means that no
// further data can help. The scan looks only at the given offset, so picture data in front of a
// boundary is NotAPart.
TEST(ProtocolReaders, PartHeaders) {
  struct SCase {
    const char* Data;
    EPartHeader Result;
    const char* Token;
    // Offset of the first body byte. For the first row: 12 for "--myboundary", 2 for its line
    // break, 17 for the length field and 4 for the blank line make 35.
    int32_t End;
  };
  const SCase cases[] = {
      {"--myboundary\r\nContent-Length: 5\r\n\r\nhello", EPartHeader::Complete, "myboundary", 35},
      {"\r\n--b\nDataLen: 5\n\nhello", EPartHeader::Complete, "b", 18},
      {"--b\r\n\r\ndata", EPartHeader::Complete, "b", 7},
      {"--b\r\nContent-Length: 5\r\n", EPartHeader::NeedMore, "", 0},
      {"\r\n-", EPartHeader::NeedMore, "", 0},
      {"picture data\r\n\r\n--b\r\n\r\n", EPartHeader::NotAPart, "", 0},
      {"\r\n-x", EPartHeader::NotAPart, "", 0},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Data);
    const std::string data = test.Data;
    SPartHeader header;
    ASSERT_EQ(ScanPartHeader(Bytes(data), 0, Size(data), &header), test.Result);
    if (test.Result != EPartHeader::Complete) continue;
    // The token is a half-open range without the two dashes. In "\r\n--b" it runs from 4 to 5.
    EXPECT_EQ(data.substr(header.TokenBegin, header.TokenEnd - header.TokenBegin), test.Token);
    EXPECT_EQ(header.End, test.End);
  }
}

TEST(ProtocolReaders, PartDelimiters) {
  struct SCase {
    const char* Data;
    const char* Token;
    // Offset of the line feed before the dashes, so a carriage return in front of it still lies
    // before the offset. In "data\r\n--b" that is 5.
    int32_t Found;
    // Bytes before this offset are certainly data; those from it on must wait for more input. It
    // equals the size when nothing has to wait, as 4 for "data".
    int32_t Partial;  // where the data end with a beginning of the delimiter
  };
  const SCase cases[] = {
      {"data\r\n--b\r\n", "b", 5, 11},
      {"da\n-ta\r\n--b", "b", 7, 11},
      {"data\r\n--c\r\n", "b", -1, 10},  // another token is data; a line feed at the end may begin one
      {"data\r\n--c\r\n", "", 5, 11},    // no token known: any boundary
      {"data\r\n-", "b", -1, 5},
      {"data\r\n--", "b", -1, 5},
      {"data\r\n--bx", "bx", 5, 10},
      {"data\n", "b", -1, 4},
      {"data", "b", -1, 4},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Data);
    const std::string data = test.Data;
    int32_t partial = -1;
    EXPECT_EQ(FindPartDelimiter(Bytes(data), 0, Size(data), test.Token, &partial), test.Found);
    // The partial offset matters only when no delimiter was found.
    if (test.Found < 0) {
      EXPECT_EQ(partial, test.Partial);
    }
  }
}

TEST(ProtocolReaders, BasicAuthorisationLine) {
  EXPECT_EQ(BasicAuthorizationLine("admin", "s3cr3t"), "Authorization: Basic YWRtaW46czNjcjN0\r\n");
  EXPECT_EQ(BasicAuthorizationLine("", ""), "Authorization: Basic Og==\r\n");  // the lone colon
  // A byte above 127 is encoded as it stands, without conversion to UTF-8: E9 3A 78 becomes
  // "6Tp4". Sign extension of a char would spoil this result.
  EXPECT_EQ(BasicAuthorizationLine("\xE9", "x"), "Authorization: Basic 6Tp4\r\n");
}

TEST(ProtocolReaders, JpegEnds) {
  std::string picture = "\xFF\xD8" + std::string(300, 'p') + "\xFF\xD9";
  const auto* data = reinterpret_cast<const unsigned char*>(picture.data());
  // The result is the offset behind the end marker FF D9: 2 + 300 + 2 = 304, the whole picture.
  EXPECT_EQ(MediaFraming::FindJpegEnd(Size(picture), data), Size(picture));
  EXPECT_TRUE(MediaFraming::EndsWithJpegEnd(data, picture.size()));
  // One byte less cuts the marker in half. The next check passes a single byte, too short to hold
  // a marker at all.
  EXPECT_FALSE(MediaFraming::EndsWithJpegEnd(data, picture.size() - 1));
  EXPECT_FALSE(MediaFraming::EndsWithJpegEnd(data, 1));
  picture += "\r\n";
  // Appending may move the string's buffer, so the pointer has to be taken again.
  data = reinterpret_cast<const unsigned char*>(picture.data());
  // Trailing bytes are not part of the picture: of 306 bytes the end is still found at 304.
  EXPECT_EQ(MediaFraming::FindJpegEnd(Size(picture), data), Size(picture) - 2);
}

}  // namespace
