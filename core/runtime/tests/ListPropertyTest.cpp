/*
 * Exercises list, bit set and rectangle properties: how values become text, how text becomes
 * values, and what the owner is told about it. The fixtures register a property with a recording
 * owner, fill in its items and then drain the record with Take, so a later Take shows only what
 * the test itself caused. Item texts come from one shared text table, which has to be filled
 * before texts are compared. A recurring distinction is between initialising a value, which the
 * owner does not hear of, and setting it, which it does.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/runtime/BitmapProperty.h"
#include "core/runtime/ListProperty.h"
#include "core/runtime/RectangleProperty.h"
#include "core/runtime/TextTable.h"
#include "core/runtime/tests/RecordingPropertyOwner.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr int32_t kQualityId = 29020;
constexpr int32_t kLowId = 29021;
constexpr int32_t kHighId = 29022;
constexpr int32_t kBitAId = 29023;
constexpr int32_t kBitBId = 29024;
// No text is added here for this id; the tests expect the table to give "OK" for it already.
constexpr int32_t kOkId = 8;
// An item with this id is shown by its own value instead of a text from the table.
constexpr int32_t kCustomId = 13;

void AddTestTexts() {
  CTextTable* table = CTextTable::GetInstance();
  table->AddText(kQualityId, "Quality");
  table->AddText(kLowId, "Low");
  table->AddText(kHighId, "High");
  table->AddText(kBitAId, "A");
  table->AddText(kBitBId, "B");
}

// A registered list {1 Low, 2 High, 5 Custom}, no format unless given.
struct SQualityList {
  CRecordingPropertyOwner Owner;
  TListProperty<int32_t> Quality;

  // The property is registered before it gets items, and the first item added replaces the initial
  // 0, so each test starts with the value 1.
  explicit SQualityList(const char* format = nullptr, int32_t textLength = 0)
      : Quality(0, 7, 20, kQualityId, format, textLength) {
    AddTestTexts();
    Owner.AddProperty(&Quality, false, true, true, true);
    Quality.AddItem(1, kLowId);
    Quality.AddItem(2, kHighId);
    Quality.AddItem(5, kCustomId);
    // Drops what registration and filling recorded.
    Owner.Take();
  }
};

TEST(ListProperty, ItemsAndTheirTexts) {
  SQualityList list("%d", 10);
  EXPECT_EQ(list.Quality.GetKind(), ePropertyKindList);
  EXPECT_EQ(list.Quality.GetItemCount(), 3);
  EXPECT_EQ(list.Quality.GetValue(), 1);  // the first item added became the value
  EXPECT_EQ(list.Quality.GetItemText(0), "Low");
  EXPECT_EQ(list.Quality.GetItemText(2), "5");  // "Custom" shows its formatted value
  EXPECT_EQ(list.Quality.FindItem("5"), 2);
  EXPECT_EQ(list.Quality.FindItem("High"), 1);
  // Indexes outside the list are answered with 0 or an empty text. With three items, index 3
  // further down is the first one past the end.
  EXPECT_EQ(list.Quality.GetItemTextId(99), 0);
  EXPECT_EQ(list.Quality.GetItemText(99), "");
  EXPECT_EQ(list.Quality.GetItemText(-1), "");
  EXPECT_EQ(list.Quality.GetItemValue(99), 0);
  EXPECT_EQ(list.Quality.GetItemValueAsInt(1), 2);
  EXPECT_EQ(list.Quality.GetItemValueAsInt(3), 0);
  EXPECT_EQ(list.Quality.IndexOfValue(5), 2);
  EXPECT_EQ(list.Quality.IndexOfValue(4), -1);

  list.Quality.SetValue(5);
  EXPECT_EQ(list.Quality.GetValueText(), "5");
  // The value is accepted although no item has it; only its text is empty.
  list.Quality.SetValue(4);  // not in the list
  EXPECT_EQ(list.Quality.GetValueText(), "");
  list.Quality.SetSupported(false);
  EXPECT_EQ(list.Quality.GetValueText(), "Not Applicable");
}

TEST(ListProperty, TextNamingNoItemIsNotFound) {
  SQualityList list;
  // The value 2 sits at index 1, so a search that fell back to the current item would return 1
  // instead of -1.
  list.Quality.SetValue(2);
  EXPECT_EQ(list.Quality.FindItem("Medium"), -1);  // not the index of the current value
  EXPECT_EQ(list.Quality.FindItem(nullptr), -1);
  EXPECT_EQ(list.Quality.ValueFromText("Medium"), 2);  // the confirmed value
  EXPECT_EQ(list.Quality.ValueFromText("Low"), 1);
}

// Without a format, text is matched against the item texts. With "%d" it is parsed as a number
// instead, so "7" is taken though no item has it, while "High" is no number and leaves the 7 in
// place.
TEST(ListProperty, ValueFromTextWithAndWithoutFormat) {
  SQualityList plain;
  plain.Quality.InitValueFromText("High");
  EXPECT_EQ(plain.Quality.GetValue(), 2);
  plain.Quality.InitValueFromText("5");  // the Custom item's formatted value
  EXPECT_EQ(plain.Quality.GetValue(), 5);
  plain.Quality.InitValueFromText("7");  // names no item
  EXPECT_EQ(plain.Quality.GetValue(), 5);
  plain.Quality.SetValueFromText("Low");
  EXPECT_EQ(plain.Quality.GetValue(), 1);
  // These two records belong to SetValueFromText alone; the three InitValueFromText calls before
  // it told the owner nothing.
  EXPECT_THAT(plain.Owner.Take(), ElementsAre("16 Set Value - Status", "set"));

  SQualityList formatted("%d", 10);
  formatted.Quality.InitValueFromText("7");  // numbers parse, in the list or not
  EXPECT_EQ(formatted.Quality.GetValue(), 7);
  formatted.Quality.InitValueFromText("High");
  EXPECT_EQ(formatted.Quality.GetValue(), 7);
}

TEST(ListProperty, SelectItemOutOfRangeSetsZero) {
  SQualityList list;
  list.Quality.SelectItem(1);
  EXPECT_EQ(list.Quality.GetValue(), 2);
  list.Owner.Take();
  // Index 7 is past the three items, so the value becomes 0, and the owner is told as for any
  // other selection.
  list.Quality.SelectItem(7);
  EXPECT_EQ(list.Quality.GetValue(), 0);
  EXPECT_THAT(list.Owner.Take(), ElementsAre("16 Set Value - Status", "set"));
}

TEST(ListProperty, BuildingTheList) {
  TListProperty<int32_t> list(9, kQualityId, nullptr, 0);
  list.AppendItem(1, kLowId);
  EXPECT_EQ(list.GetValue(), 9);  // appending does not touch the value
  list.ClearItems(true);
  EXPECT_TRUE(list.IsEmpty());
  list.ClearItems(false);  // nothing to keep
  EXPECT_TRUE(list.IsEmpty());
  // The first item added to an empty list overwrites both the value and the requested value, here
  // 9 with 3. AppendItem above did not.
  list.AddItem(3, kLowId);
  EXPECT_EQ(list.GetValue(), 3);
  EXPECT_EQ(list.GetRequestedValue(), 3);
  list.AddItem(4, kHighId);
  list.AddItem(6, kCustomId);
  // Of the items 3, 4 and 6 only 3 is left, the one that matches the current value.
  list.ClearItems(false);
  EXPECT_EQ(list.GetItemCount(), 1);
  EXPECT_EQ(list.GetItemValue(0), 3);

  list.InitValueWithItem(8, kHighId);  // the list is not empty: only the value
  EXPECT_EQ(list.GetItemCount(), 1);
  EXPECT_EQ(list.GetValue(), 8);
  // On an empty list the same call also adds the item, so the count becomes 1.
  TListProperty<int32_t> fresh(0, kQualityId, nullptr, 0);
  fresh.InitValueWithItem(8, kHighId);
  EXPECT_EQ(fresh.GetItemCount(), 1);
  EXPECT_EQ(fresh.GetValue(), 8);

  SQualityList source;
  source.Quality.SetValue(2);
  TListProperty<int32_t> copy(0, kQualityId, nullptr, 0);
  // Copies the current value along with the items, and the copy does not count as changed.
  EXPECT_TRUE(copy.AssignItems(source.Quality));
  EXPECT_EQ(copy.GetItemCount(), 3);
  EXPECT_EQ(copy.GetItemText(1), "High");
  EXPECT_EQ(copy.GetValue(), 2);
  EXPECT_FALSE(copy.IsDirty());

  TListProperty<int32_t> assigned(0, kQualityId, nullptr, 0);
  assigned = source.Quality;
  EXPECT_EQ(assigned.GetItemCount(), 3);
  EXPECT_EQ(assigned.GetValue(), 2);
}

TEST(ListProperty, UnsignedAndStringItems) {
  AddTestTexts();
  TListProperty<uint32_t> numbers(0, kQualityId, "%d", 10);
  // All 32 bits set read as -1 when taken as a signed int, both by GetItemValueAsInt and by the
  // "%d" format.
  numbers.AddItem(0xFFFFFFFFu, kCustomId);
  EXPECT_EQ(numbers.GetItemValueAsInt(0), -1);
  EXPECT_EQ(numbers.GetItemText(0), "-1");

  TListProperty<CStdStr> names("", 7, 21, kQualityId, nullptr, 0);
  names.SetSupported(true);
  names.AddItem("42", kCustomId);
  names.AddItem("low", kLowId);
  // String items are converted by their digits: "42" gives 42, and "low", which has none, gives 0.
  EXPECT_EQ(names.GetItemValueAsInt(0), 42);
  EXPECT_EQ(names.GetItemValueAsInt(1), 0);
  EXPECT_EQ(names.GetItemText(0), "42");
  // The item's text is what gets matched, but its value is what gets stored: "Low" selects the
  // item holding "low".
  names.SetValueFromText("Low");
  EXPECT_EQ(names.GetValue(), "low");
  EXPECT_EQ(names.GetValueText(), "Low");
  EXPECT_EQ(names.GetItemValue(5), "");
}

TEST(ListProperty, SetItemReplacesAnItemInRange) {
  AddTestTexts();
  TListProperty<CStdStr> names("", 7, 21, kQualityId, nullptr, 0);
  names.AddItem("a", kCustomId);
  names.AddItem("low", kLowId);
  CRecordingPropertyOwner owner;
  names.SetOwner(&owner);
  names.SetItem(0, "b", -1);
  EXPECT_EQ(names.GetItemValue(0), "b");
  EXPECT_EQ(names.GetItemTextId(0), kCustomId) << "-1 keeps the text id";
  names.SetItem(1, "high", kHighId);
  EXPECT_EQ(names.GetItemValue(1), "high");
  EXPECT_EQ(names.GetItemText(1), "High");
  // With two items, -1 and 2 are the nearest indexes outside the list; both calls must change
  // nothing.
  for (int32_t index : {-1, 2}) names.SetItem(index, "x", kCustomId);
  EXPECT_EQ(names.GetItemCount(), 2);
  EXPECT_EQ(names.GetItemValue(0), "b");
  EXPECT_EQ(names.GetItemValue(1), "high");
  EXPECT_EQ(names.GetValue(), "a") << "the value is not an item";
  EXPECT_TRUE(owner.Take().empty());
  // The owner was declared after the property and is destroyed before it, so the property must let
  // go of it first.
  names.SetOwner(nullptr);
}

TEST(ListProperty, SupportedEmptyListShowsEmptyText) {
  TListProperty<int32_t> list(0, kQualityId, nullptr, 0);
  // An unsupported property would show "Not Applicable", which would hide the empty text tested
  // here.
  list.SetSupported(true);
  EXPECT_EQ(list.GetValueText(), "");
}

// A bit set {0 OK, 1 A, 2 B}.
struct SStatus {
  CRecordingPropertyOwner Owner;
  TBitmapProperty<uint32_t> Status;

  // The value of each item is a mask, not a bit number: 1 and 2 are separate bits, and 3 is both
  // of them together.
  SStatus() : Status(0, kQualityId, "%d", 10) {
    AddTestTexts();
    Owner.AddProperty(&Status, false, true, true, true);
    Status.AddItem(0, kOkId);
    Status.AddItem(1, kBitAId);
    Status.AddItem(2, kBitBId);
    Owner.Take();
  }
};

TEST(BitmapProperty, NamesTheSetBits) {
  SStatus status;
  EXPECT_EQ(status.Status.GetKind(), ePropertyKindBitmap);
  // Bits without an item are ignored: 7 is 4+2+1 and shows only "A,B". The zero item stands for no
  // named bit being set, so 4 shows "OK" just as 0 does.
  const struct {
    uint32_t Value;
    const char* Text;
  } cases[] = {{0, "OK"}, {1, "A"}, {2, "B"}, {3, "A,B"}, {4, "OK"}, {7, "A,B"}};
  for (const auto& row : cases) {
    status.Status.InitValue(row.Value);
    EXPECT_EQ(status.Status.GetValueText(), row.Text) << row.Value;
  }
  status.Status.SetSupported(false);
  EXPECT_EQ(status.Status.GetValueText(), "Not Applicable");

  TBitmapProperty<int32_t> zeroBit(5, kQualityId, "%d", 10);
  zeroBit.SetSupported(true);
  EXPECT_EQ(zeroBit.GetValueText(), "");  // no items: the empty text
  zeroBit.AddItem(0, kOkId);
  zeroBit.AddItem(0, kBitAId);
  zeroBit.InitValue(0);
  EXPECT_EQ(zeroBit.GetValueText(), "A");  // a zero mask is always contained
}

// Setting acts only if no bit of the mask is set yet: 0x3 on 0x1 leaves 0x1. Clearing acts as soon
// as one of them is set: 0x3 on 0x1 gives 0x0.
TEST(BitmapProperty, SetAndClearBits) {
  const struct {
    uint32_t Start;
    bool Set;
    uint32_t Mask;
    uint32_t Expected;
  } cases[] = {
      {0x1, true, 0x3, 0x1},   // some of the bits already set: nothing
      {0x1, true, 0x2, 0x3},
      {0x0, true, 0x3, 0x3},
      {0x1, false, 0x3, 0x0},
      {0x3, false, 0x1, 0x2},
      {0x2, false, 0x1, 0x2},  // none set: nothing
  };
  for (const auto& row : cases) {
    // A new fixture for each row, so that a change made by one row cannot make the next one dirty.
    SStatus status;
    status.Status.InitValue(row.Start);
    if (row.Set) {
      status.Status.SetBits(row.Mask);
    } else {
      status.Status.ClearBits(row.Mask);
    }
    EXPECT_EQ(status.Status.GetValue(), row.Expected) << row.Start << (row.Set ? " | " : " & ~") << row.Mask;
    EXPECT_EQ(status.Status.IsDirty(), row.Start != row.Expected);
  }
  SStatus status;
  // The order of the arguments matters: the first must contain every bit of the second. 3 & 1 is
  // 1, which matches the second; 1 & 3 is also 1, which is not 3.
  EXPECT_TRUE(status.Status.ValuesEqual(3, 1));
  EXPECT_FALSE(status.Status.ValuesEqual(1, 3));
}

// Two threads set and clear different bits at once; no change of one is lost to the other.
TEST(BitmapProperty, BitsChangedFromTwoThreadsAllTakeEffect) {
  SStatus status;
  for (int32_t round = 0; round < 50; ++round) {
    status.Status.InitValue(0);
    // Each thread handles 16 neighbouring bits, 0 to 15 or 16 to 31, so together they make
    // 0xFFFFFFFF. A read and write back that was not one step would overwrite a bit of the other
    // thread and leave it clear.
    auto setHalf = [&status](uint32_t first) {
      for (uint32_t bit = first; bit < first + 16; ++bit) status.Status.SetBits(uint32_t{1} << bit);
    };
    std::thread low(setHalf, 0);
    std::thread high(setHalf, 16);
    low.join();
    high.join();
    ASSERT_EQ(status.Status.GetValue(), 0xFFFFFFFFu) << "round " << round;

    // Starts from the full value checked just above, so any bit left over at the end is a lost
    // clear.
    auto clearHalf = [&status](uint32_t first) {
      for (uint32_t bit = first; bit < first + 16; ++bit) status.Status.ClearBits(uint32_t{1} << bit);
    };
    std::thread clearLow(clearHalf, 0);
    std::thread clearHigh(clearHalf, 16);
    clearLow.join();
    clearHigh.join();
    ASSERT_EQ(status.Status.GetValue(), 0u) << "round " << round;
  }
}

// A box is smallest x, smallest y, largest x, largest y: (3,9) and (7,2) give 3,2,7,9. Without
// points it is all zeros. Width and height ignore the order of the edges, so 10 to 4 is 6 wide.
TEST(Rectangle, SizeAndBoundingBox) {
  struct SPoint {
    int32_t x;
    int32_t y;
  };
  EXPECT_EQ(TRectangle<int32_t>::BoundingBox(std::vector<SPoint>{{3, 9}}), (TRectangle<int32_t>{3, 9, 3, 9}));
  EXPECT_EQ(TRectangle<int32_t>::BoundingBox(std::vector<SPoint>{{3, 9}, {7, 2}}), (TRectangle<int32_t>{3, 2, 7, 9}));
  EXPECT_EQ(TRectangle<int32_t>::BoundingBox(std::vector<SPoint>{}), (TRectangle<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ((TRectangle<int32_t>{10, 0, 4, 0}.GetWidth()), 6);
  EXPECT_EQ((TRectangle<int32_t>{0, -5, 0, 5}.GetHeight()), 10);
  EXPECT_EQ(TRectangleToText({1, 1, 640, 480}), "1,1,640,480");
}

TEST(RectangleProperty, ThreeNumbersKeepTheConfirmedRectangle) {
  AddTestTexts();
  CRecordingPropertyOwner owner;
  TRectangleProperty<int32_t> area(0, 0, 640, 480, 7, 30, kQualityId, nullptr, 0);
  owner.AddProperty(&area, true, true, true, true);
  // The initial rectangle is to count as already read, so that reading the same one back is no
  // news to the owner.
  area.SetNeverRead(false);
  owner.Take();

  // Text with only three numbers is no rectangle; the confirmed one stands in for it.
  area.MarkValueRead("1,1,640");
  EXPECT_EQ(area.GetValueText(), "0,0,640,480");
  EXPECT_THAT(owner.Take(), IsEmpty());  // the known value read back: nothing new
  area.MarkValueRead("1,2,3,4");
  EXPECT_EQ(area.GetConfirmedValue(), (TRectangle<int32_t>{1, 2, 3, 4}));
  EXPECT_THAT(owner.Take(), ElementsAre("8 Set Value Read - Valid"));

  // Again three numbers fall back to the confirmed rectangle. Four numbers change the value at
  // once, but the confirmed rectangle stays 1,2,3,4, since nothing has been read back.
  area.SetValueFromText("5,6,7");
  EXPECT_EQ(area.GetValue(), (TRectangle<int32_t>{1, 2, 3, 4}));
  area.SetValueFromText("5,6,7,8");
  EXPECT_EQ(area.GetValue(), (TRectangle<int32_t>{5, 6, 7, 8}));
  EXPECT_EQ(area.GetConfirmedValue(), (TRectangle<int32_t>{1, 2, 3, 4}));
  // Unlike the list and the bit set, a rectangle still shows its numbers when it is not supported.
  area.SetSupported(false);
  EXPECT_EQ(area.GetValueText(), "5,6,7,8");
}

}  // namespace
