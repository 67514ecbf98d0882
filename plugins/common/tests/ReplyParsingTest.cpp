// Reading keys and numbers out of inquiry replies ("k=v&k=v").

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/common/CorvellCommon.h"

namespace {

TEST(ReplyParsingTest, KeyIsFoundByPlainSearchAndItsValueRunsToTheNextAmpersand) {
  struct SCase {
    const char* Reply;
    const char* Key;
    bool Found;       // FindReplyValue
    bool Read;        // ReadReplyValue: found and not empty
    const char* Value;  // what both leave in the value
  };
  // The search knows nothing of where a key begins, so looking for "Serial=" in
  // "MySerial=7&Serial=8" yields 7. A caller whose key may end another key has to include the
  // ampersand in the search text. Values come back undecoded and untrimmed.
  const SCase cases[] = {
      {"ModelName=JQM-Q21&Serial=7", "ModelName=", true, true, "JQM-Q21"},
      {"ModelName=JQM-Q21&Serial=7", "Serial=", true, true, "7"},
      {"A=1&Serial=&B=2", "Serial=", true, false, "before"},
      {"A=1&Serial=", "Serial=", true, false, "before"},
      {"A=1&B=2", "Serial=", false, false, "before"},
      {"serial=7", "Serial=", false, false, "before"},           // case counts
      {"MySerial=7&Serial=8", "Serial=", true, true, "7"},      // the first occurrence, inside another key
      {"Name=a%20b c\r\n", "Name=", true, true, "a%20b c\r\n"},  // as it stands
      {"Empty=", "Empty=", true, false, "before"},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(std::string(test.Reply) + " / " + test.Key);
    // The starting text makes an untouched output visible: ReadReplyValue must leave "before" in
    // place when the key is absent or its value empty.
    std::string found = "before";
    EXPECT_EQ(CCorvellCommon::FindReplyValue(test.Reply, test.Key, found), test.Found);
    std::string read = "before";
    EXPECT_EQ(CCorvellCommon::ReadReplyValue(test.Reply, test.Key, read), test.Read);
    EXPECT_EQ(read, test.Value);
    // The found text is compared only where a value was read. For an empty value the two functions
    // already differ in their result: FindReplyValue reports the key as found, ReadReplyValue does
    // not.
    if (test.Read) {
      EXPECT_EQ(found, test.Value);
    }
  }
}

TEST(ReplyParsingTest, NumbersAreReadAsAtoiDoesWithinThirtyTwoBits) {
  struct SCase {
    const char* Reply;
    bool Read;
    int32_t Value;  // -7 when left alone
  };
  // Both ends of the 32-bit range are read; one past the top, 2147483648, is refused and not cut
  // to the limit.
  const SCase cases[] = {
      {"N=42", true, 42},
      {"N=-15&M=1", true, -15},
      {"N=12abc", true, 12},
      {"N= 8", true, 8},
      {"N=abc", true, 0},  // a text without digits reads as 0
      {"N=", false, -7},
      {"M=1", false, -7},
      {"N=2147483647", true, 2147483647},
      {"N=-2147483648", true, INT32_MIN},
      {"N=2147483648", false, -7},
      {"N=99999999999999999999999", false, -7},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Reply);
    // Starting from -7 tells a failed read, which leaves the value alone, from "N=abc", which
    // succeeds and writes 0.
    int32_t value = -7;
    EXPECT_EQ(CCorvellCommon::ReadReplyInt(test.Reply, "N=", value), test.Read);
    EXPECT_EQ(value, test.Value);
  }
}

TEST(ReplyParsingTest, ShutterAndIrisKeysNeedTheAmpersandBeforeThem) {
  struct SCase {
    const char* Reply;
    int32_t Shutter;
    int32_t Iris;
  };
  // The last case shows the two kinds of bad value: an empty one leaves -1 standing, while "x"
  // counts as read and gives 0.
  const SCase cases[] = {
      {"Mode=1&Shutter=12&Iris=4", 12, 4},
      {"Shutter=12&Iris=4", -1, 4},  // the first key starts the reply: not found
      {"Mode=1", -1, -1},
      {"Mode=1&Shutter=&Iris=x", -1, 0},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Reply);
    int32_t shutter = -1;
    int32_t iris = -1;
    CCorvellCommon::ReadShutterValue(test.Reply, shutter);
    CCorvellCommon::ReadIrisValue(test.Reply, iris);
    EXPECT_EQ(shutter, test.Shutter);
    EXPECT_EQ(iris, test.Iris);
  }
}

TEST(ReplyParsingTest, IntListNeedsACommaAndAppends) {
  struct SCase {
    const char* Text;
    bool Result;
    std::vector<int32_t> Appended;
  };
  // An empty text succeeds and adds nothing, but a single number fails for want of a comma. An
  // empty place between or after commas counts as 0. One number too large for 32 bits fails the
  // whole text, and the 1 read before it is not added either.
  const SCase cases[] = {
      {"1,2,3", true, {1, 2, 3}},
      {"5", false, {}},
      {"", true, {}},
      {"-4,10", true, {-4, 10}},
      {"1,2,", true, {1, 2, 0}},
      {"1,,2", true, {1, 0, 2}},
      {"7x,8y", true, {7, 8}},  // each number ends at its first other character
      {"1,99999999999,3", false, {}},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Text);
    // The 100 is there beforehand, so the comparison shows that numbers are added behind it and
    // that a failure leaves the list as it was.
    std::vector<int32_t> out = {100};
    EXPECT_EQ(CCorvellCommon::ParseIntList(test.Text, out), test.Result);
    std::vector<int32_t> expected = {100};
    expected.insert(expected.end(), test.Appended.begin(), test.Appended.end());
    EXPECT_EQ(out, expected);
  }
}

TEST(ReplyParsingTest, IntPairReadsTwoNumbersWithACommaBetween) {
  struct SCase {
    const char* Text;
    bool Read;
    int32_t First;
    int32_t Second;
  };
  // White space may follow the comma but not precede it, and text after the second number does not
  // matter. In the failing cases both outputs stay 0, even for "1280," where the first number
  // could be read.
  const SCase cases[] = {
      {"1280,720", true, 1280, 720},
      {"1280, 720\r\n", true, 1280, 720},
      {"-1,-1", true, -1, -1},
      {"1280", false, 0, 0},
      {"1280,", false, 0, 0},
      {"1280 ,720", false, 0, 0},
      {",720", false, 0, 0},
      {"1280x720", false, 0, 0},
      {"3000000000,720", false, 0, 0},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Text);
    int32_t first = 0;
    int32_t second = 0;
    EXPECT_EQ(CCorvellCommon::ReadIntPair(test.Text, first, second), test.Read);
    EXPECT_EQ(first, test.First);
    EXPECT_EQ(second, test.Second);
  }
}

}  // namespace
