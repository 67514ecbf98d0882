/*
 * Checks how CStdStr behaves at its edges: null pointers, positions outside the text, sources
 * inside the string's own buffer and the length limits of formatting. The string table registered
 * at namespace scope supplies the texts for the constructor and Load cases. The other tests build
 * their own strings and share no state.
 */
#include "core/runtime/StdStr.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Ids 2002 and 2005 must stay without an entry, since the tests use them as gaps in an existing
// block. Id 2004 differs from them: its entry is present but empty.
const os::SStringResource kStdStrTexts[] = {{2001, "Camera"}, {2004, ""}, {4096, "Block start"}};
os::CStringTableRegistration registration(nullptr, kStdStrTexts);

// Packs a number into a pointer value for the constructor; the result must not be dereferenced.
const char* Id(uintptr_t id) { return reinterpret_cast<const char*>(id); }

TEST(StdStr, ConstructorTakesTextOrResourceId) {
  EXPECT_EQ(CStdStr(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(CStdStr(Id(2001)), "Camera");
  EXPECT_EQ(CStdStr(Id(4096)), "Block start");
  EXPECT_EQ(CStdStr(Id(2002)), "");   // block exists, entry does not
  EXPECT_EQ(CStdStr(Id(30000)), "");  // no such block
  EXPECT_EQ(CStdStr("plain"), "plain");
}

TEST(StdStr, LoadReportsWhetherATextWasLoaded) {
  CStdStr s("unchanged");
  EXPECT_FALSE(s.Load(30000));
  EXPECT_EQ(s, "unchanged");  // missing block leaves the string alone
  EXPECT_FALSE(s.Load(2005));
  EXPECT_EQ(s, "");  // block exists, entry missing: emptied
  s = "x";
  EXPECT_FALSE(s.Load(2004));
  EXPECT_EQ(s, "");  // empty entry
  EXPECT_TRUE(s.Load(2001));
  EXPECT_EQ(s, "Camera");
  EXPECT_EQ(s.size(), 6u);
}

TEST(StdStr, AssignmentFromOwnCharactersKeepsTheTail) {
  CStdStr s("abcdef");
  // The source lies inside the buffer being overwritten, so the overlapping copy must still give
  // the tail from offset 2.
  s = s.c_str() + 2;
  EXPECT_EQ(s, "cdef");
  s = s.c_str() + s.size();
  EXPECT_EQ(s, "");
  s = "abc";
  s = static_cast<const char*>(nullptr);
  EXPECT_EQ(s, "");
  // No resource-id rule on assignment: only the constructor maps small pointer values.
}

TEST(StdStr, AppendingOwnTextDoublesIt) {
  CStdStr s("abc");
  s += s.c_str();
  EXPECT_EQ(s, "abcabc");
  CStdStr big(1000, 'x');
  big.shrink_to_fit();
  // The last 500 of 1000 characters are appended, giving 1500. Releasing the old buffer before
  // copying would leave the source pointer dangling.
  big.AppendText(big.c_str() + 500);  // forces the buffer to grow
  EXPECT_EQ(big, CStdStr(1500, 'x'));
  big += static_cast<const char*>(nullptr);
  EXPECT_EQ(big.size(), 1500u);
}

TEST(StdStr, FormatKeepsUpTo43008Characters) {
  // Pairs of input length and expected length: 50000 is cut to 43008, and 0 still replaces "old".
  const size_t cases[][2] = {{0, 0}, {2048, 2048}, {2049, 2049}, {3000, 3000}, {43008, 43008}, {50000, 43008}};
  for (const auto& c : cases) {
    const std::string text(c[0], 'x');
    CStdStr s("old");
    s.Format("%s", text.c_str());
    EXPECT_EQ(s.size(), c[1]) << c[0];
    EXPECT_EQ(s.find_first_not_of('x'), std::string::npos);
  }
  CStdStr s;
  // 2.25 is exact in binary, so the tie rounds to the even digit, 2.2, and the width of five pads
  // it to 002.2.
  EXPECT_EQ(s.Format("%s-%05.1f-%lld-%x", "a", 2.25, 1LL << 40, 255u), "a-002.2-1099511627776-ff");
}

TEST(StdStr, AppendFormatAppendsOnlyOneTo1023Characters) {
  // The expected length includes the three characters of "abc": 1023 gives 1026, but 1024 gives 3,
  // because a text that is too long is dropped whole instead of cut.
  const size_t cases[][2] = {{0, 3}, {1, 4}, {1023, 1026}, {1024, 3}, {5000, 3}};
  for (const auto& c : cases) {
    const std::string text(c[0], 'x');
    CStdStr s("abc");
    s.AppendFormat("%s", text.c_str());
    EXPECT_EQ(s.size(), c[1]) << c[0];
  }
}

TEST(StdStr, SubstringsClamp) {
  const CStdStr abc("abc");
  struct {
    CStdStr result;
    const char* expected;
  } cases[] = {
      {abc.Left(-1), ""},     {abc.Left(0), ""},     {abc.Left(5), "abc"},   {abc.Left(2), "ab"},
      {abc.Right(2), "bc"},   {abc.Right(9), "abc"}, {abc.Right(-4), ""},    {abc.Mid(-3, 2), "ab"},
      {abc.Mid(1, -1), ""},   {abc.Mid(3, 1), ""},   {abc.Mid(4, 1), ""},    {abc.Mid(1, 10), "bc"},
  };
  // Mid(4, 1) starts past the end and gives an empty string, where std::string::substr would
  // throw.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].result, cases[i].expected) << i;
}

TEST(StdStr, EqualityIsByteByByte) {
  const CStdStr abc("abc");
  EXPECT_TRUE(abc.Equals(CStdStr("abc")));
  EXPECT_FALSE(abc.Equals(CStdStr("ABC")));
  // The explicit length keeps the embedded null, so four characters are compared with three; a C
  // string comparison would call them equal.
  EXPECT_FALSE(abc.Equals(CStdStr(std::string("abc\0", 4))));
  EXPECT_TRUE(abc == "abc");
}

// A CStdStr stands wherever a standard string does: comparing or joining it with standard
// strings, views and texts picks one operator (clang refuses an ambiguous one, g++ warns).
TEST(StdStr, MixesWithStandardStrings) {
  const CStdStr abc("abc");
  const std::string standard("abc");
  const std::string other("abd");
  const std::string_view view("abc");
  EXPECT_TRUE(abc == standard);
  EXPECT_TRUE(standard == abc);
  EXPECT_TRUE(abc != other);
  EXPECT_TRUE(other != abc);
  EXPECT_TRUE(abc == view);
  EXPECT_TRUE(view == abc);
  EXPECT_FALSE(abc != view);
  EXPECT_TRUE(abc == std::string("abc"));
  EXPECT_TRUE(std::string("abc") == abc);
  EXPECT_TRUE(abc < other);
  EXPECT_TRUE(other > abc);
  // Standard types among themselves stay the standard library's business.
  EXPECT_TRUE(view == standard);
  EXPECT_TRUE(standard == "abc");

  const CStdStr joined[] = {
      abc + standard,      standard + abc,       abc + std::string("abc"), std::string("abc") + abc,
      CStdStr("abc") + standard, CStdStr("abc") + std::string("abc"), std::string("abc") + CStdStr("abc"),
      abc + CStdStr("abc"),
  };
  for (const CStdStr& text : joined) EXPECT_EQ(text, "abcabc");
  const std::string asStandard = abc + standard;
  EXPECT_EQ(asStandard, "abcabc");
}

TEST(StdStr, ConcatenationTreatsNullAsEmpty) {
  const CStdStr b("b");
  // A typed variable makes this a const char* operand, so the text operators are chosen.
  const char* none = nullptr;
  EXPECT_EQ(b + none, "b");
  EXPECT_EQ(none + b, "b");
  EXPECT_EQ("a" + b, "ab");
  EXPECT_EQ(b + "c", "bc");
  EXPECT_EQ(b + b, "bb");
  EXPECT_EQ(b + '!', "b!");
}

}  // namespace
