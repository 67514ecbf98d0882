/*
 * Feeds HTTP requests and replies as raw bytes to TraceText and MaskCredentials and compares the
 * result with exact text. A masked value keeps its length, one asterisk a byte, so a trace still
 * tells how long the value was. The windows given by position and count begin and end inside names
 * and values, because the masking has to look at bytes outside the part shown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/device/ports/TraceText.h"
#include "core/runtime/DataArray.h"

namespace {

CDataArray Bytes(const std::string& text) {
  CDataArray data;
  data.AppendBytes(text.data(), static_cast<int32_t>(text.size()));
  return data;
}

// Whatever part of the bytes a trace shows, no credential of an authorisation header is
// in it; everything else shows as the plain dump would.
TEST(TraceText, CredentialsNeverShow) {
  const std::string basic = "GET / HTTP/1.1\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\nHost: cam\r\n\r\n";
  const std::string digest =
      "GET / HTTP/1.1\r\nauthorization: Digest username=\"user\", response=\"6629fae4\"\r\n\r\n";
  // Position and Count are byte offsets into Bytes; a Count of -1 runs to the end.
  struct SCase {
    const char* Name;
    std::string Bytes;
    int32_t Position;
    int32_t Count;
    std::string Shown;
  };
  // In the basic request the header name starts at byte 16 and its value at 31. A window of 15
  // bytes from 20 therefore shows "orization: " (11 bytes) and four asterisks.
  const std::vector<SCase> cases = {
      {"no header", "GET / HTTP/1.1\r\nHost: cam\r\n\r\n", 0, -1, "GET / HTTP/1.1 0D 0A Host: cam 0D 0A 0D 0A"},
      {"basic", basic, 0, -1,
       "GET / HTTP/1.1 0D 0A Authorization: ***** **************** 0D 0A Host: cam 0D 0A 0D 0A"},
      {"digest, lower case", digest, 16, 60, "authorization: ****** **************** ******************* 0D 0A ..."},
      {"proxy", "Proxy-Authorization: Basic cHJveHk6cGFzcw==", 0, -1, "Proxy-Authorization: ***** ****************"},
      {"shown from inside the value", basic, 40, 10, "********** ..."},
      {"shown from inside the name", basic, 20, 15, "orization: **** ..."},
      {"cut before the value", basic, 0, 25, "GET / HTTP/1.1 0D 0A Authoriza ..."},
      {"a value that runs to the end", "X\nAUTHORIZATION:Bearer t0k", 2, -1, "AUTHORIZATION:****** ***"},
      {"query password", "GET /p?id=7&username=op&password=t0k%26x&q=1 HTTP/1.1\r\n", 0, -1,
       "GET /p?id=7&username=op&password=*******&q=1 HTTP/1.1 0D 0A"},
      {"short query password", "GET /c?NM=op&PW=a%26b&XPW=c HTTP/1.1\r\n", 0, -1,
       "GET /c?NM=op&PW=*****&XPW=c HTTP/1.1 0D 0A"},
      {"query password last", "GET /p?Password=t0k HTTP/1.1", 0, -1, "GET /p?Password=*** HTTP/1.1"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const CDataArray data = Bytes(c.Bytes);
    const std::string shown = TraceText(data, "M .", c.Position, c.Count);
    EXPECT_EQ(shown, c.Shown);
    // A second check that does not depend on the expected texts being right.
    for (const char* secret : {"dXNlcjpzZWNyZXQ", "6629fae4", "cHJveHk6cGFzcw", "t0k"})
      EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
  }
}

// Traces that show the bytes their own way take them masked from the same routine.
TEST(TraceText, MaskedBytesKeepEverythingButTheCredential) {
  // The value covers bytes 26 to 47 of 51, so position 60 lies past the end and gives an empty
  // text.
  const CDataArray data = Bytes("401\r\nEcho: Authorization: Basic dXNlcjpzZWNyZXQ=\r\n\x01");
  EXPECT_EQ(MaskCredentials(data, 0, -1), "401\r\nEcho: Authorization: ***** ****************\r\n\x01");
  EXPECT_EQ(MaskCredentials(data, 40, 8), "********");
  EXPECT_EQ(MaskCredentials(data, 60, 8), "");
}

}  // namespace
