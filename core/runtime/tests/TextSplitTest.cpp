/*
 * Checks how delimited text is split into strings or 32-bit integers and how unwanted characters
 * are stripped from a text. The split tests reuse one output list between calls, so a call that
 * failed to clear it would show.
 */
#include <gtest/gtest.h>

#include "core/runtime/TextSplit.h"

namespace {

using Strings = std::vector<std::string>;
using Integers = std::vector<int32_t>;

TEST(TextSplit, Strings) {
  Strings list = {"old"};
  EXPECT_TRUE(SplitToStrings(",a,,b c,", ", ", list));
  EXPECT_EQ(list, (Strings{"a", "b", "c"}));
  EXPECT_TRUE(SplitToStrings("", ",", list));
  EXPECT_TRUE(list.empty());
  SplitToStrings(nullptr, ",", list);
  EXPECT_TRUE(list.empty());
  SplitToStrings("a,b", nullptr, list);
  EXPECT_EQ(list, (Strings{"a,b"}));
  SplitToStrings(",,,", ",", list);
  EXPECT_TRUE(list.empty());
}

TEST(TextSplit, Integers) {
  Integers list = {9};
  EXPECT_TRUE(SplitToIntegers("1,2,x,-4", ",", list));
  // A field without digits such as "x" still counts, as 0, while the empty field in the next input
  // is dropped.
  EXPECT_EQ(list, (Integers{1, 2, 0, -4}));
  SplitToIntegers(" 12abc; +7 ;;99999999999;-99999999999", ";", list);
  EXPECT_EQ(list, (Integers{12, 7, INT32_MAX, INT32_MIN}));
  SplitToIntegers("", ",", list);
  EXPECT_TRUE(list.empty());
}

TEST(TextSplit, RemoveCharacters) {
  EXPECT_EQ(RemoveCharacters("12:34:56", ":"), "123456");
  EXPECT_EQ(RemoveCharacters("a-b c", "- "), "abc");
  EXPECT_EQ(RemoveCharacters("abc", ""), "abc");
  EXPECT_EQ(RemoveCharacters("abc", nullptr), "abc");
  EXPECT_EQ(RemoveCharacters(nullptr, ":"), "");
}

}  // namespace
