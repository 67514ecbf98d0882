/*
 * Checks the text functions with tables of inputs and exact results, above all at their edges:
 * null pointers, number limits, damaged UTF-8 and buffers that just fit. The conversions treat
 * damaged input differently, and the tables fix that: DecodeUtf8String puts an underscore or stops
 * with a log line, MakeValidUtf8 reads the stray byte as Windows-1252, and Utf8ToWide puts U+FFFD.
 */
#include "core/runtime/TextRoutines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/runtime/tests/RuntimeLogCapture.h"

namespace {

// Reduces a comparison result to -1, 0 or 1, so that the table depends on its sign and not on its
// size.
int Sign(int32_t value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

TEST(TextRoutines, CompareTextOrdersBytesUnsignedAndFoldsOnlyAsciiLetters) {
  // "B" is 0x42 and "a" is 0x61, so B comes first until case is ignored. The "[" case shows that
  // folding goes to lower case: 0x5B is below "a" but above "A". Null compares like an empty
  // string, and a text sorts after its own beginning.
  const struct {
    const char* a;
    const char* b;
    bool ignoreCase;
    int sign;
  } cases[] = {
      {"abc", "abc", false, 0},   {"abc", "abd", false, -1}, {"B", "a", false, -1},
      {"B", "a", true, 1},        {"ABC", "abc", true, 0},   {"ABC", "abc", false, -1},
      {"ab", "abc", false, -1},   {"abc", "ab", true, 1},    {"\xE9", "z", false, 1},
      {"\xC9", "\xE9", true, -1},  // not an ASCII letter: no folding
      {"[", "a", true, -1},        // '[' sorts after 'A' but before 'a'
      {nullptr, "", false, 0},    {nullptr, "a", true, -1},
  };
  for (const auto& c : cases) {
    // Only the first text is null in the table, so only that one needs a substitute before it is
    // streamed.
    EXPECT_EQ(Sign(CompareText(c.a, c.b, c.ignoreCase)), c.sign)
        << (c.a ? c.a : "(null)") << " / " << c.b << " " << c.ignoreCase;
  }
}

TEST(TextRoutines, LowerCaseAndCharacterReplacement) {
  EXPECT_EQ(ToLowerText("AbC-\xC9z"), "abc-\xC9z");
  EXPECT_EQ(ToLowerText(nullptr), "");
  // Characters are replaced one by one, so a \r\n pair leaves two underscores.
  EXPECT_EQ(ReplaceChars("a\r\nb", "\r\n", '_'), "a__b");
  EXPECT_EQ(ReplaceChars("abc", nullptr, '_'), "abc");
  EXPECT_EQ(MakeValidFileName("Camera: Door/Gate"), "Camera_ Door_Gate");
  EXPECT_EQ(MakeValidFileName("a\\b*c?d\"e<f>g|h"), "a_b_c_d_e_f_g_h");
  // A path keeps its backslashes, which a file name loses; the slash and the colon are replaced in
  // both.
  EXPECT_EQ(MakeValidPathName("rec\\Camera: Door/Gate*"), "rec\\Camera_ Door_Gate_");
}

TEST(TextRoutines, ScanDecimalNumberReadsLikePercentDWithinWidthAndRange) {
  constexpr int64_t kMin = INT32_MIN, kMax = INT32_MAX;
  // A number outside the range is set to the nearest limit, but all its digits still count as
  // used: "150" with a maximum of 99 gives 99 and 3. A width of 0 sets no limit. With width 2,
  // "-123" is read as -1, because the sign takes one place; with width 1 only the sign is left,
  // which is no number. 4611686018427387904 is one above INT64_MAX / 2, so it is cut to the value
  // that the next case reads exactly.
  const struct {
    std::string text;
    int64_t minimum, maximum;
    int32_t width;
    size_t used;  // 0: no number, the value stays 7
    int64_t value;
  } cases[] = {
      {"42", kMin, kMax, 0, 2, 42},
      {" \t\n\v\f\r-42x", kMin, kMax, 0, 9, -42},
      {"+7 8", kMin, kMax, 0, 2, 7},
      {"0012", kMin, kMax, 0, 4, 12},
      {"", kMin, kMax, 0, 0, 7},
      {"  ", kMin, kMax, 0, 0, 7},
      {"-", kMin, kMax, 0, 0, 7},
      {"+-1", kMin, kMax, 0, 0, 7},
      {"- 1", kMin, kMax, 0, 0, 7},
      {"x1", kMin, kMax, 0, 0, 7},
      {"2147483648", kMin, kMax, 0, 10, kMax},
      {"-2147483649", kMin, kMax, 0, 11, kMin},
      {"-2147483648", kMin, kMax, 0, 11, kMin},
      {"99999999999999999999999999", kMin, kMax, 0, 26, kMax},
      {"-99999999999999999999999999", kMin, kMax, 0, 27, kMin},
      // Past 2^64 by a little: a value that wrapped round would come out as a small number.
      {"18446744073709551620", kMin, kMax, 0, 20, kMax},
      {"-18446744073709551621", kMin, kMax, 0, 21, kMin},
      {"18446744073709551616000", kMin, kMax, 0, 23, kMax},
      {"4611686018427387904", INT64_MIN / 2, INT64_MAX / 2, 0, 19, INT64_MAX / 2},
      {"4611686018427387903", INT64_MIN / 2, INT64_MAX / 2, 0, 19, 4611686018427387903},
      {"-5", -int64_t{UINT32_MAX}, UINT32_MAX, 0, 2, -5},
      {"5000000000", -int64_t{UINT32_MAX}, UINT32_MAX, 0, 10, UINT32_MAX},
      {"150", 0, 99, 0, 3, 99},
      {"20140611", kMin, kMax, 4, 4, 2014},
      {"  20140611", kMin, kMax, 2, 4, 20},  // blanks do not count
      {"-123", kMin, kMax, 2, 2, -1},         // the sign does
      {"-123", kMin, kMax, 1, 0, 7},
  };
  for (const auto& c : cases) {
    // Starts at a value that shows whether the call wrote to it: without a number, 7 must still be
    // there.
    int64_t value = 7;
    EXPECT_EQ(ScanDecimalNumber(c.text, value, c.minimum, c.maximum, c.width), c.used)
        << "'" << c.text << "' width " << c.width;
    EXPECT_EQ(value, c.value) << "'" << c.text << "' width " << c.width;
  }
  // The view ends the number, whatever follows it in memory.
  int64_t value = 0;
  EXPECT_EQ(ScanDecimalNumber(std::string_view("12345", 3), value), 3u);
  EXPECT_EQ(value, 123);
}

TEST(TextRoutines, DecodeUtf8StringGivesLatin1BytesAndStopsAtBrokenSequences) {
  const std::string illegalLength = "DecodeUtf8String: Illegal UTF-8 length";
  const std::string notEnough = "DecodeUtf8String: Not enough UTF-8 characters available";
  const std::string illegalFollowing = "DecodeUtf8String: Illegal following UTF-8 characters";
  // A length of -1 reads up to the terminating zero, while a given length also covers zero bytes
  // inside the text. A complete sequence that stands for no valid character becomes one
  // underscore, whatever its size, and decoding goes on. A sequence that is cut off or has a wrong
  // byte ends the decoding: what came before it is returned and one line is logged.
  const struct {
    std::string input;
    int32_t length;
    std::string expected;
    std::string message;  // empty: nothing logged
  } cases[] = {
      {"A\xC3\xA9", -1, "A\xE9", ""},
      {"\xC2\x80\xC3\xBF", -1, "\x80\xFF", ""},
      // Beyond U+00FF there is no 8-bit form: the character keeps its UTF-8 bytes.
      {"A\xE2\x82\xAC", -1, "A\xE2\x82\xAC", ""},
      {"\xF0\x9F\x8E\xA5!", -1, "\xF0\x9F\x8E\xA5!", ""},
      {"A\xF8\x88\x80\x80\x80" "B", -1, "A_B", ""},  // five bytes
      {"A\xFC\x84\x80\x80\x80\x80" "B", -1, "A_B", ""},  // six bytes
      {"\xC0\x80x", -1, "_x", ""},  // overlong
      {"\xED\xA0\x80x", -1, "_x", ""},  // surrogate
      {"\xF4\x90\x80\x80x", -1, "_x", ""},  // beyond U+10FFFF
      {"A\xC3", -1, "A", notEnough},
      {"A\xC3\xA9", 2, "A", notEnough},
      {"A\x80" "B", -1, "A", illegalLength},
      {"A\xFE", -1, "A", illegalLength},
      {"A\xC3(B", -1, "A", illegalFollowing},
      {"A\xE2\x82(", -1, "A", illegalFollowing},
      {std::string("a\0b", 3), 3, std::string("a\0b", 3), ""},
      {"abc", 0, "", ""},
  };
  CRuntimeLogCapture capture;
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeUtf8String(c.input.c_str(), c.length), c.expected) << c.input;
    // Taken in every round, also when nothing is expected, so that a line from one case cannot be
    // counted in the next.
    const std::vector<SCapturedLine> lines = capture.Take();
    if (c.message.empty()) {
      EXPECT_TRUE(lines.empty()) << c.input;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.input;
    EXPECT_EQ(lines[0].Text, c.message);
    EXPECT_EQ(lines[0].Key, nullptr);
    EXPECT_EQ(lines[0].Level, 1u);
    EXPECT_EQ(lines[0].Component, "Global Routines");
  }
  EXPECT_EQ(DecodeUtf8String(nullptr), "");
}

// Each byte that starts no well-formed sequence is taken as a Windows-1252 character.
TEST(TextRoutines, MakeValidUtf8KeepsSequencesAndReadsOtherBytesAsWindows1252) {
  // The literals are split before "d" because a hex escape takes in all hex digits that follow it.
  // In the surrogate case the three bytes are read one by one: ED and A0 as in Latin-1, and 80 as
  // the euro sign.
  const std::pair<const char*, const char*> cases[] = {
      {"K\xE4mera S\xFC" "d", "K\xC3\xA4mera S\xC3\xBC" "d"},                       // Latin-1
      {"\x80 \x9C \x81", "\xE2\x82\xAC \xC5\x93 \xEF\xBF\xBD"},                    // Windows-1252, one it lacks
      {"Caf\xC3", "Caf\xC3\x83"},                                                      // a sequence cut at the end
      {"\xC3(", "\xC3\x83("},                                                           // a lead without its follower
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                                                  // an overlong form
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},                                   // a surrogate
      {"K\xC3\xA4 \xE5\x8C\x97 \xF0\x9F\x8E\xA5", "K\xC3\xA4 \xE5\x8C\x97 \xF0\x9F\x8E\xA5"},  // valid stays
      {nullptr, ""},
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(text != nullptr ? text : "(null)");
    EXPECT_EQ(MakeValidUtf8(text), valid);
  }
}

TEST(TextRoutines, WideConversionsRoundTripAndReplaceWhatCannotBeConverted) {
  // A null source counts as success and leaves the target as it was.
  std::u16string wide = u"unchanged";
  EXPECT_TRUE(Utf8ToWide(nullptr, wide));
  EXPECT_EQ(wide, u"unchanged");
  ASSERT_TRUE(Utf8ToWide("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5", wide));
  EXPECT_EQ(wide, u"caf\u00E9 \u20AC \U0001F3A5");
  // E9 would start a sequence of three bytes, but z does not continue it: E9 alone is replaced and
  // z is kept. The overlong pair gives two replacements, one for each byte.
  ASSERT_TRUE(Utf8ToWide("a\xE9z\xC0\x80", wide));
  EXPECT_EQ(wide, u"a\uFFFDz\uFFFD\uFFFD");

  char buffer[16];
  ASSERT_TRUE(WideToUtf8(u"caf\u00E9 \U0001F3A5", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "caf\xC3\xA9 \xF0\x9F\x8E\xA5");
  ASSERT_TRUE(WideToUtf8(u"a\xD800z", buffer, sizeof buffer));  // unpaired surrogate
  EXPECT_STREQ(buffer, "a\xEF\xBF\xBDz");
  // Exactly fitting with its zero, and one byte short.
  char small[4];
  EXPECT_FALSE(WideToUtf8(u"ab\u00E9", small, sizeof small));
  EXPECT_STREQ(small, "");
  EXPECT_TRUE(WideToUtf8(u"a\u00E9", small, sizeof small));
  EXPECT_STREQ(small, "a\xC3\xA9");
  EXPECT_TRUE(WideToUtf8(nullptr, small, sizeof small));
  // Without a buffer and with size 0 the call reports success as well, although there is nowhere
  // to store the text.
  EXPECT_TRUE(WideToUtf8(u"x", nullptr, 0));
}

}  // namespace
