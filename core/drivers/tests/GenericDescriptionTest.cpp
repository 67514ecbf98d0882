// The readers of the self-describing devices' key and value texts, and the rules for their
// discovery replies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/drivers/description/GenericDescription.h"
#include "core/drivers/description/GenericDiscovery.h"
#include "core/runtime/TextRoutines.h"

namespace {

// Chooses the reader that Read() calls and the form its result is printed in. NumberedList and
// SizeList share one reader, told apart by its last argument.
enum class EKind { Text, Number, Flag, List, Range, AreaRange, Size, ZoomRange, NumberedList, SizeList, PairTable };

// The comma goes in front of each number but the first, so an empty vector gives an empty text;
// that is why two emptied columns of a pair table print as a bare "/".
std::string Join(const std::vector<int32_t>& numbers) {
  std::string out;
  for (size_t i = 0; i < numbers.size(); ++i) out += (i > 0 ? "," : "") + std::to_string(numbers[i]);
  return out;
}

// The outcome of one read in a form that fits every kind: Found is the reader's return value,
// EmptyValue its mark, and Result the value printed as text, so one table can hold the
// expectations for all of them.
struct SRead {
  bool Found = false;
  bool EmptyValue = false;
  std::string Result;
};

// Reads the key with the reader of the kind into a result that holds an earlier value (the
// 9s and "old"), so that a kept value shows.
SRead Read(EKind kind, const std::string& received, const char* key) {
  // The readers take the text twice, in lower case and as received. This is how "Model=" can be
  // found in "model=XY-1" while the value still comes back as "XY-1".
  const CStdStr text(received);
  const CStdStr lower = ToLowerText(text.c_str());
  SRead read;
  // A reference into the result, so the mark a reader sets lands in read.EmptyValue without a copy
  // after each call.
  bool& mark = read.EmptyValue;
  switch (kind) {
    case EKind::Text: {
      CStdStr value = "old";
      read.Found = ExtractReplyValue(lower, text, key, mark, value);
      read.Result = value;
      break;
    }
    case EKind::Number: {
      // The 9 tells two failures apart: an absent key leaves it, while a key found with "abc"
      // behind it gives 0.
      int32_t value = 9;
      read.Found = ReadNumberValue(lower, text, key, mark, value);
      read.Result = std::to_string(value);
      break;
    }
    case EKind::Flag: {
      // Starts as true because a found value other than "true" gives false; an absent key that
      // left the flag alone would not show with false as the start.
      bool value = true;
      read.Found = ReadFlagValue(lower, text, key, mark, value);
      read.Result = value ? "true" : "false";
      break;
    }
    case EKind::List: {
      // The brackets make empty pieces visible: "a,,b," becomes [a][][b][], four pieces, the last
      // one from the trailing comma.
      std::vector<CStdStr> values{"old"};
      read.Found = ReadListValue(lower, text, key, mark, values);
      for (const CStdStr& value : values) read.Result += "[" + value + "]";
      break;
    }
    case EKind::Range: {
      SGenericRange value{9, 9, 9};
      read.Found = ReadRangeValue(lower, text, key, mark, value);
      read.Result = Join({value.Minimum, value.Maximum, value.Step});
      break;
    }
    case EKind::AreaRange: {
      // The text gives both x limits and then both y limits, but the result is printed minimum
      // corner first. So "0,639,0,479" prints as 0,0,639,479, and a fifth number, 7, goes round to
      // XMinimum.
      SGenericAreaRange value{9, 9, 9, 9};
      read.Found = ReadAreaRangeValue(lower, text, key, mark, value);
      read.Result = Join({value.XMinimum, value.YMinimum, value.XMaximum, value.YMaximum});
      break;
    }
    case EKind::Size: {
      SGenericSize value{9, 9};
      read.Found = ReadSizeValue(lower, text, key, mark, value);
      read.Result = Join({value.Width, value.Height});
      break;
    }
    case EKind::ZoomRange: {
      // A group is three numbers and a size. A later complete group replaces the earlier one, and
      // a size without its height is dropped: "1,2,3,640" sets the numbers but keeps "9x9".
      SGenericZoomRange value{{9, 9, 9}, "9x9"};
      read.Found = ReadZoomRangeValue(lower, text, key, mark, value);
      read.Result = Join({value.Values[0], value.Values[1], value.Values[2]}) + "," + value.Size;
      break;
    }
    case EKind::NumberedList:
    case EKind::SizeList: {
      std::vector<int32_t> ids{9};
      std::vector<CStdStr> texts{"old"};
      // The last argument decides how many fields make an entry: three as a size list (1,640,480
      // is 1:640x480), two as a numbered list (1:640, then 480:2). An entry cut short at the end
      // is left out.
      read.Found = ReadNumberedListValue(lower, text, key, mark, ids, texts, kind == EKind::SizeList);
      // The loop below indexes texts by the count of ids, so vectors of different lengths must not
      // reach it; the message then fails the case by its Result.
      if (ids.size() != texts.size()) {
        read.Result = "ids and texts differ";
        break;
      }
      for (size_t i = 0; i < ids.size(); ++i)
        read.Result += (i > 0 ? " " : "") + std::to_string(ids[i]) + ":" + texts[i];
      break;
    }
    case EKind::PairTable: {
      // The numbers go to the two columns in turn, so 1,2,3 gives 1,3 and 2. The columns may
      // differ in length, hence no size check here.
      std::vector<int32_t> first{9};
      std::vector<int32_t> second{9};
      read.Found = ReadPairTableValue(lower, text, key, mark, first, second);
      read.Result = Join(first) + "/" + Join(second);
      break;
    }
  }
  return read;
}

// One read and its expected outcome; Name is printed when a check fails, since the rows share the
// same lines of test code.
struct SReaderCase {
  const char* Name;
  EKind Kind;
  const char* Text;
  const char* Key;
  bool Found;
  bool EmptyValue;
  const char* Result;
};

// Most keys are given with a leading "&" and the "=", so that they match a whole name. "Model="
// has no "&" because it may start the text, and so it is also found inside "XModel=".
const SReaderCase kReaderCases[] = {
    // Keys ignore case, values keep theirs.
    {"key case", EKind::Text, "model=XY-1&Revision=3", "Model=", true, false, "XY-1"},
    {"flag case", EKind::Flag, "Model=a&bitmap=TRUE", "&Bitmap=", true, false, "false"},
    {"flag true", EKind::Flag, "Model=a&Bitmap=true&x=1", "&Bitmap=", true, false, "true"},
    {"flag 1", EKind::Flag, "Model=a&Bitmap=1", "&Bitmap=", true, false, "false"},
    // The first occurrence counts, also inside a longer key; "=" and blanks stay.
    {"first occurrence", EKind::Text, "XModel=a&Model=b", "Model=", true, false, "a"},
    {"value with = and blanks", EKind::Text, "Model=a = b &c=d", "Model=", true, false, "a = b "},
    // Numbers as atoi reads them.
    {"number", EKind::Number, "Model=a&Revision= -12ab", "&Revision=", true, false, "-12"},
    {"not a number", EKind::Number, "Model=a&Revision=abc", "&Revision=", true, false, "0"},
    {"number too large", EKind::Number, "Model=a&Revision=99999999999", "&Revision=", true, false, "2147483647"},
    // Lists: every piece counts.
    {"list", EKind::List, "Model=a&List=a,,b,", "&List=", true, false, "[a][][b][]"},
    // Ranges cycle; missing fields keep.
    {"range cycles", EKind::Range, "Model=a&R=1,2,3,4", "&R=", true, false, "4,2,3"},
    {"range short", EKind::Range, "Model=a&R=5,10", "&R=", true, false, "5,10,9"},
    {"area order", EKind::AreaRange, "Model=a&A=0,639,0,479", "&A=", true, false, "0,0,639,479"},
    {"area cycles", EKind::AreaRange, "Model=a&A=0,639,0,479,7", "&A=", true, false, "7,0,639,479"},
    {"size", EKind::Size, "Model=a&S=640,480,320", "&S=", true, false, "320,480"},
    {"zoom range last group", EKind::ZoomRange, "Model=a&Z=1,2,3,640,480,4,5,6,320,240", "&Z=", true, false,
     "4,5,6,320x240"},
    {"zoom range without height", EKind::ZoomRange, "Model=a&Z=1,2,3,640", "&Z=", true, false, "1,2,3,9x9"},
    // The same value as a size list and as a numbered list.
    {"size list", EKind::SizeList, "Model=a&L=1,640,480,2,320,240", "&L=", true, false, "1:640x480 2:320x240"},
    {"numbered list", EKind::NumberedList, "Model=a&L=1,640,480,2,320,240", "&L=", true, false,
     "1:640 480:2 320:240"},
    {"numbered list incomplete", EKind::NumberedList, "Model=a&L=1,a,2", "&L=", true, false, "1:a"},
    {"size list incomplete", EKind::SizeList, "Model=a&L=1,640,480,2,320", "&L=", true, false, "1:640x480"},
    {"pair table", EKind::PairTable, "Model=a&T=1,2,3", "&T=", true, false, "1,3/2"},
    // The empty-value mark: a key found with nothing behind "=".
    {"empty at the end", EKind::Number, "Model=a&Revision=", "&Revision=", true, true, "0"},
    {"empty text", EKind::Text, "Model=&Revision=1", "Model=", true, true, ""},
    {"empty list", EKind::List, "Model=a&List=&x=1", "&List=", true, true, ""},
    {"empty range keeps", EKind::Range, "Model=a&R=&x=1", "&R=", true, true, "9,9,9"},
    // Absent keys: texts, lists and tables are emptied, the others keep.
    {"absent text", EKind::Text, "Revision=1", "Model=", false, false, ""},
    {"absent list", EKind::List, "Model=a", "&List=", false, false, ""},
    {"absent numbered list", EKind::NumberedList, "Model=a", "&L=", false, false, ""},
    {"absent pair table", EKind::PairTable, "Model=a", "&T=", false, false, "/"},
    {"absent number", EKind::Number, "Model=a", "&Revision=", false, false, "9"},
    {"absent flag", EKind::Flag, "Model=a", "&Bitmap=", false, false, "true"},
    {"absent range", EKind::Range, "Model=a", "&R=", false, false, "9,9,9"},
    {"absent area", EKind::AreaRange, "Model=a", "&A=", false, false, "9,9,9,9"},
    {"absent size", EKind::Size, "Model=a", "&S=", false, false, "9,9"},
    {"absent zoom range", EKind::ZoomRange, "Model=a", "&Z=", false, false, "9,9,9,9x9"},
};

// The checks are EXPECT, not ASSERT, so a wrong row does not hide the rows behind it.
TEST(GenericDescription, Readers) {
  for (const SReaderCase& c : kReaderCases) {
    const SRead read = Read(c.Kind, c.Text, c.Key);
    EXPECT_EQ(read.Found, c.Found) << c.Name;
    EXPECT_EQ(read.EmptyValue, c.EmptyValue) << c.Name;
    EXPECT_EQ(read.Result, c.Result) << c.Name;
  }
}

// One mark goes through three reads: the empty Revision sets it, then Model is found with "a" and
// Absent is not found, and neither resets it. A caller can thus read many keys and look at the
// mark once, but must start it as false.
TEST(GenericDescription, TheEmptyValueMarkIsOnlyEverSet) {
  const CStdStr text = "Model=a&Revision=";
  const CStdStr lower = ToLowerText(text.c_str());
  bool mark = false;
  CStdStr value;
  ExtractReplyValue(lower, text, "&Revision=", mark, value);
  ExtractReplyValue(lower, text, "Model=", mark, value);
  ExtractReplyValue(lower, text, "&Absent=", mark, value);
  EXPECT_TRUE(mark) << "a later read that finds a value does not clear it";
}

// A reply counts only if both names stand in it in this exact case and both values are non-empty;
// the order of the keys and further keys such as Serial do not matter.
TEST(GenericDiscovery, ModelAndVersionReply) {
  struct SCase {
    const char* Body;
    bool Taken;
    const char* Model;
    const char* Version;
  };
  const SCase cases[] = {
      {"ModelName=XY-1&SoftVersion=1.20&Serial=77", true, "XY-1", "1.20"},
      {"Serial=77&SoftVersion=2.0&ModelName=ZZ", true, "ZZ", "2.0"},
      // The presence test is case-sensitive, although the reads are not.
      {"modelname=XY-1&SoftVersion=1.20", false, "", ""},
      {"ModelName=XY-1&softversion=1.20", false, "", ""},
      {"ModelName=&SoftVersion=1.20", false, "", ""},
      {"ModelName=XY-1&SoftVersion=", false, "", ""},
      {"", false, "", ""},
  };
  // Both texts start as "old", so the empty texts expected for refused replies show that a refusal
  // clears them, even when one of the two values was there.
  for (const SCase& c : cases) {
    CStdStr model = "old";
    CStdStr version = "old";
    EXPECT_EQ(ReadModelVersionReply(CDataArray(c.Body), model, version), c.Taken) << c.Body;
    EXPECT_EQ(model, c.Model) << c.Body;
    EXPECT_EQ(version, c.Version) << c.Body;
  }
}

// No data at all is None, which differs from wrong data. Valid needs a capital "BM" and at least
// four bytes: "BMx" has the right letters but is one byte short. What follows the letters is not
// looked at in these cases.
TEST(GenericDiscovery, BitmapCheck) {
  struct SCase {
    std::string Data;
    EGenericBitmap Result;
  };
  // The length 4 is passed for the zero bytes: from the literal alone the string would end at the
  // first zero and be the two-byte "BM", which is Invalid.
  const SCase cases[] = {
      {"", EGenericBitmap::None},
      {"BMx", EGenericBitmap::Invalid},
      {"BM", EGenericBitmap::Invalid},
      {"BM..", EGenericBitmap::Valid},
      {std::string("BM\0\0", 4), EGenericBitmap::Valid},
      {"XM..", EGenericBitmap::Invalid},
      {"bm..", EGenericBitmap::Invalid},
  };
  for (const SCase& c : cases) {
    // Built from pointer and size, so that zero bytes within the data count towards its length.
    const CDataArray data(c.Data.data(), static_cast<int32_t>(c.Data.size()));
    EXPECT_EQ(CheckGenericBitmap(data), c.Result) << c.Data;
  }
}

TEST(GenericDiscovery, DescriptionFormatVersion) {
  // The major number must be 1, with leading zeros allowed, and a minor number must follow; a
  // third part does no harm.
  for (const char* accepted : {"1.0", "1.12", "01.5", "1.0.3"}) {
    EXPECT_TRUE(IsSupportedGenericVersion(accepted)) << accepted;
  }
  // "1" and "1." are refused although their major number fits, because the minor number is
  // missing.
  for (const char* refused : {"2.0", "0.9", "1", "1.", "abc", ""}) {
    EXPECT_FALSE(IsSupportedGenericVersion(refused)) << refused;
  }
}

TEST(GenericDiscovery, TextsEndAtAZeroByte) {
  EXPECT_EQ(GenericText(CDataArray("Model=a")), "Model=a");
  // The 20 bytes are 7 for "Model=a", the zero byte and 12 for "&Bitmap=true". Keys behind the
  // zero byte are therefore never seen by the readers.
  EXPECT_EQ(GenericText(CDataArray(std::string("Model=a\0&Bitmap=true", 20).data(), 20)), "Model=a");
}

}  // namespace
