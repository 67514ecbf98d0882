/*
 * Checks the text routines for URLs and HTTP headers: escaping and unescaping, reading numbers
 * from a query, reading and removing header lines, and picking parameters out of a header value.
 * The tests mainly run tables of inputs and expected outputs. Output arguments start with a marker
 * value, which shows whether a failed search leaves them alone.
 */
#include "core/runtime/UrlRoutines.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Without strict the punctuation of a URL passes, so a path with its query can be encoded in one
// go. Even then ~ : @ and % are escaped, although UrlEncodeComponent keeps ~.
TEST(UrlRoutines, UrlEncodeKeepsLettersDigitsAndUnlessStrictTheUrlPunctuation) {
  const struct {
    const char* text;
    bool strict;
    const char* encoded;
  } cases[] = {
      {"a b/c", false, "a%20b/c"},
      {"a b/c", true, "a%20b%2Fc"},
      {"caf\xE9", false, "caf%E9"},
      {"$-_.+!*'(),/?&#=", false, "$-_.+!*'(),/?&#="},
      {"$-_.+!*'(),/?&#=", true, "%24%2D%5F%2E%2B%21%2A%27%28%29%2C%2F%3F%26%23%3D"},
      {"~:@%\x01\xFF", false, "%7E%3A%40%25%01%FF"},
      {nullptr, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UrlEncode(c.text, c.strict), c.encoded) << (c.text ? c.text : "(null)") << " " << c.strict;
  }
}

TEST(UrlRoutines, ComponentEncoderEscapesEverythingThatCouldChangeTheUrl) {
  EXPECT_EQ(UrlEncodeComponent("p&ss=w?r#d+1/2:x@y z"), "p%26ss%3Dw%3Fr%23d%2B1%2F2%3Ax%40y%20z");
  EXPECT_EQ(UrlEncodeComponent("Az09-._~"), "Az09-._~");
  // Zero is left out because the encoder takes a C string, which would end there.
  std::string every;
  for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
  const CStdStr encoded = UrlEncodeComponent(every.c_str());
  EXPECT_EQ(encoded.find_first_of("&=?#+/:@ "), CStdStr::npos);
  EXPECT_EQ(UrlDecode(encoded.c_str()), every);
}

// Decoding is a single pass: %2541 becomes %41 and not A. A plus sign stays a plus, and an escape
// without two hex digits is copied as it stands. The explicit length in the %00x case keeps the
// zero byte, which would otherwise end the string.
TEST(UrlRoutines, UrlDecodeTurnsOnlyCompleteEscapesIntoBytes) {
  const struct {
    const char* text;
    std::string decoded;
  } cases[] = {
      {"%41%4", "A%4"},   {"a+b", "a+b"},        {"%e9%E9", "\xE9\xE9"}, {"%zz%4g", "%zz%4g"},
      {"%", "%"},         {"100%", "100%"},      {"%00x", std::string("\0x", 2)},
      {"%2541", "%41"},   {nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.text), c.decoded) << (c.text ? c.text : "(null)");
}

TEST(UrlRoutines, UrlParameterNumbers) {
  const struct {
    const char* url;
    const char* name;
    bool ignoreCase;
    int32_t occurrence;
    bool found;
    int32_t value;
  } cases[] = {
      {"/cgi?id=12&id=34", "id", false, 1, true, 12},
      {"/cgi?id=12&id=34", "id", false, 2, true, 34},
      {"/cgi?id=12&id=34", "id", false, 3, false, 0},
      {"/cgi?id=12&id=34", "id", false, 0, true, 12},
      {"/cgi?ID=5", "id", false, 1, false, 0},
      {"/cgi?ID=5", "Id", true, 1, true, 5},
      {"/cgi?x=1&a=-7&b=2", "a", false, 1, true, -7},
      {"/cgi?a=+8x", "a", false, 1, true, 8},
      {"/cgi?a=abc", "a", false, 1, false, 0},
      {"/cgi?a=+-", "a", false, 1, false, 0},
      {"/cgi?a=", "a", false, 1, false, 0},
      {"/cgi?ba=3", "a", false, 1, false, 0},
      {"/cgi?a=99999999999", "a", false, 1, true, INT32_MAX},
      {"/cgi?a=-99999999999", "a", false, 1, true, INT32_MIN},
      {"/cgi/a=1", "a", false, 1, false, 0},
  };
  // The name must follow ? or & directly, so neither ba=3 nor /cgi/a=1 matches a. Occurrences
  // count from 1, and 0 acts as 1. A value needs a digit: +8x gives 8, while abc and +- count as
  // not found. Numbers beyond 32 bits stop at the limits.
  for (const auto& c : cases) {
    int32_t value = 4711;
    EXPECT_EQ(GetUrlParameterLong(c.url, c.name, value, c.ignoreCase, c.occurrence), c.found)
        << c.url << " " << c.name << " #" << c.occurrence;
    EXPECT_EQ(value, c.found ? c.value : 4711) << c.url << " " << c.name << " #" << c.occurrence;
  }
}

TEST(UrlRoutines, HeaderFields) {
  const char* reply = "HTTP/1.1 200 OK\r\nContent-Length:  512\r\nServer :\tcam server 2\r\n\r\nbody";
  const struct {
    const char* message;
    const char* name;
    bool ignoreCase;
    bool found;
    const char* value;
  } cases[] = {
      {reply, "Content-Length", false, true, "512"},
      {reply, "content-length", true, true, "512"},
      {reply, "content-length", false, false, ""},
      {reply, "Server", false, true, "cam server 2"},
      {reply, "Length", false, false, ""},
      {reply, "HTTP/1.1 200 OK", false, false, ""},
      {"Content-Length :7\r\nA: b", "Content-Length", false, true, "7"},
      {"Content-Length:7", "Content-Length", false, true, "7"},
      {"A: 1\nB:two words  \nC: 3", "B", false, true, "two words  "},
      {"A: 1\r\nB: last", "B", false, true, "last"},
      {"A: 1\r\nB:\r\n", "B", false, true, ""},
      // A line after the first wins over the first line.
      {"A: first\r\nA: second\r\n", "A", false, true, "second"},
      {"A: 1\r\nB: 2", "", false, false, ""},
      {nullptr, "A", false, false, ""},
  };
  // A name must fill the line from its start to the colon, so Length does not match
  // Content-Length; blanks before the colon are allowed. Blanks in front of the value go, those
  // behind it stay.
  for (const auto& c : cases) {
    CStdStr value = "unchanged";
    EXPECT_EQ(GetHeaderField(c.message, c.name, value, c.ignoreCase), c.found) << c.name;
    EXPECT_EQ(value, c.found ? c.value : "unchanged") << c.name;
  }

  int32_t number = -1;
  EXPECT_TRUE(GetHeaderFieldInt(reply, "Content-Length", number, false));
  EXPECT_EQ(number, 512);
  // Unlike a URL parameter, a field without digits counts as found and yields 0.
  EXPECT_TRUE(GetHeaderFieldLong("X: abc\r\n", "X", number, false));
  EXPECT_EQ(number, 0);
  number = -1;
  EXPECT_FALSE(GetHeaderFieldLong(reply, "Missing", number, false));
  EXPECT_EQ(number, -1);
  bool flag = true;
  EXPECT_TRUE(GetHeaderFieldBool("Keep: 0\r\n", "keep", flag, true));
  EXPECT_FALSE(flag);
  // Not just 1 counts as true: -3 does as well.
  EXPECT_TRUE(GetHeaderFieldBool("Keep: -3\r\n", "Keep", flag, false));
  EXPECT_TRUE(flag);
}

TEST(UrlRoutines, RemoveHeaderFieldCutsTheLineAndItsBreak) {
  const struct {
    const char* message;
    const char* name;
    bool ignoreCase;
    bool found;
    const char* result;
  } cases[] = {
      {"Content-Length: 5\r\nHost: a\r\n\r\n", "Content-Length", false, true, "Host: a\r\n\r\n"},
      {"Content-Length : 5\r\nHost: a\r\n", "Content-Length", false, true, "Host: a\r\n"},
      {"GET / HTTP/1.0\r\nHost: a\r\nX: y\r\n\r\n", "Host", false, true, "GET / HTTP/1.0\r\nX: y\r\n\r\n"},
      {"GET / HTTP/1.0\r\nhost : a\r\nX: y\r\n", "HOST", true, true, "GET / HTTP/1.0\r\nX: y\r\n"},
      {"A: 1\nB: 2\nC: 3", "B", false, true, "A: 1\nC: 3"},
      {"A: 1\rB: 2", "A", false, true, "B: 2"},
      {"A: 1\r\nB: 2", "B", false, true, "A: 1\r\n"},
      {"A: 1\r\nB: 2", "C", false, false, "A: 1\r\nB: 2"},
      {"A: 1\r\nb: 2", "B", false, false, "A: 1\r\nb: 2"},
  };
  // On a miss the result becomes the whole message, whereas GetHeaderField leaves its output
  // alone. The break after the field goes with it, be it CRLF, LF or CR; the break before a last
  // line stays.
  for (const auto& c : cases) {
    CStdStr result = "unchanged";
    EXPECT_EQ(RemoveHeaderField(c.message, c.name, result, c.ignoreCase), c.found) << c.message;
    EXPECT_EQ(result, c.result) << c.message;
  }
}

TEST(UrlRoutines, HeaderParametersOfADigestChallenge) {
  const char* challenge = "realm=\"Cams\", nonce=\"5a1Bc\", cnonce=\"no\", qop=\"auth,auth-int\", algorithm=MD5";
  const struct {
    const char* text;
    const char* name;
    bool ignoreCase;
    int32_t occurrence;
    bool found;
    const char* value;
  } cases[] = {
      {challenge, "realm", false, 1, true, "Cams"},
      {challenge, "nonce", false, 1, true, "5a1Bc"},
      {challenge, "cnonce", false, 1, true, "no"},
      {challenge, "qop", false, 1, true, "auth,auth-int"},
      {challenge, "algorithm", false, 1, true, "MD5"},
      {challenge, "NONCE", false, 1, false, ""},
      {challenge, "NONCE", true, 1, true, "5a1Bc"},
      {challenge, "opaque", false, 1, false, ""},
      {challenge, "nonce", false, 2, false, ""},
      {"a=1,b=2", "b", false, 1, true, "2"},
      {"a=1, a=2, a=3", "a", false, 2, true, "2"},
      {"a=1, a=2, a=3", "a", false, 3, true, "3"},
      {"a=\"say \"\"hi\"\"\", b=1", "a", false, 1, true, "say \"\"hi\"\""},
      {"a=\"unterminated, b=1", "a", false, 1, true, ""},
      {"a=\"\", b=1", "a", false, 1, true, ""},
      {"Digest realm=\"x\"", "realm", false, 1, false, ""},
  };
  // Commas inside quotes do not separate parameters, so qop is read whole, and nonce is not found
  // inside cnonce. Doubled quotes stay doubled. A missing closing quote still counts as found,
  // with an empty value. A name behind the scheme word is not matched, so Digest has to be cut off
  // first.
  for (const auto& c : cases) {
    CStdStr value = "unchanged";
    EXPECT_EQ(GetHeaderParameter(c.text, c.name, value, c.ignoreCase, c.occurrence), c.found)
        << c.text << " " << c.name << " #" << c.occurrence;
    EXPECT_EQ(value, c.found ? c.value : "unchanged") << c.text << " " << c.name << " #" << c.occurrence;
  }
}

}  // namespace
