/*
 * Checks the rules of a recording schedule: when an item is active, what a new or copied item
 * holds, which differences make items unequal, how items are ordered and which inputs are dropped.
 * Small builders make recurrent and one-off items, and tables of cases run them through the
 * schedule's methods. Recurrent windows follow the local wall clock, so the tests that depend on
 * it fix the time zone to Berlin and give their times in UTC. Dropping inputs depends on an I/O
 * manager being present, which the last test shows by calling it before and after one exists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/camera/CameraSchedule.h"
#include "core/camera/tests/CameraTestSupport.h"
#include "core/runtime/tests/ScopedTimeZone.h"

namespace {

using CItem = CCameraSchedule::CScheduleItem;

// 2024-01-15 00:00 UTC, a Monday; Berlin is UTC+1 in winter and UTC+2 in summer.
constexpr CDateTime kMonday(133497504000000000ULL);

// The true at the end marks the fields as UTC, so the result is the same in any time zone.
CDateTime Utc(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second = 0,
              int32_t millisecond = 0) {
  CDateTime time;
  time.SetFromFields(year, month, day, hour, minute, second, millisecond, 0, true);
  return time;
}

CTimeInterval Hours(int32_t hours) { return CTimeInterval(0, 0, hours, 0, 0, 0); }

// The start is a time of day counted from local midnight. In the weekday mask bit 0 is Monday and
// bit 6 is Sunday, so 0x7F covers the whole week and 0x1F means Monday to Friday.
CItem Recurrent(int32_t startHour, int32_t hours, int32_t weekdays = 0x7F) {
  CItem item;
  item.StartTime = Hours(startHour);
  item.Duration = Hours(hours);
  item.Weekdays = weekdays;
  return item;
}

CItem OneOff(CDateTime start, int32_t hours) {
  CItem item;
  item.Type = CItem::eTypeDateTime;
  item.StartDateTime = start;
  item.Duration = Hours(hours);
  return item;
}

// A box on this PC has a local id and no server; a box elsewhere has local id 0 and a remote id
// together with its server.
CCameraSchedule::SInput Input(int32_t localId, int32_t remoteId, const char* server, int32_t pin) {
  CCameraSchedule::SInput input;
  input.IoBoxId = SObvCoreDeviceId(localId, remoteId, server);
  input.PinNumber = pin;
  return input;
}

struct SActiveCase {
  const char* Name;
  CItem Item;
  CDateTime Time;
  bool Active;
};

TEST(CameraSchedule, ItemsCoverTheirWindowsInBerlinTime) {
  CScopedTimeZone zone("Europe/Berlin");
  constexpr int32_t kMondayOnly = 0x01;
  constexpr int32_t kSundayOnly = 0x40;
  // The names give Berlin time and the values UTC: 22:30 UTC in January is 23:30 in Berlin. A
  // window includes its start and excludes its end. It is measured on the wall clock and not in
  // elapsed time: on the spring day, 01:00 + 2 h is already over at 03:00, one real hour after it
  // began, while in autumn both passes through 02:30 fall inside 02:00 + 1 h.
  const SActiveCase cases[] = {
      // A window past midnight covers the evening of its day only, whatever the next day's bit.
      {"22:00 + 4 h at 23:30", Recurrent(22, 4), Utc(2024, 1, 15, 22, 30), true},
      {"22:00 + 4 h at 01:00 next day", Recurrent(22, 4), Utc(2024, 1, 16, 0, 0), false},
      {"Mondays at Monday 23:30", Recurrent(0, 24, kMondayOnly), Utc(2024, 1, 15, 22, 30), true},
      {"Mondays at Tuesday 00:30", Recurrent(0, 24, kMondayOnly), Utc(2024, 1, 15, 23, 30), false},
      {"Mondays at Monday 00:00:00.000", Recurrent(0, 24, kMondayOnly), Utc(2024, 1, 14, 23, 0), true},
      {"Mondays at Sunday 23:59:59.999", Recurrent(0, 24, kMondayOnly), Utc(2024, 1, 14, 22, 59, 59, 999), false},
      {"Mondays at Sunday noon", Recurrent(0, 24, kMondayOnly), Utc(2024, 1, 14, 11, 0), false},
      // 2024-03-31: the clocks skip from 02:00 to 03:00.
      {"spring 02:00 + 1 h at 01:59:59", Recurrent(2, 1, kSundayOnly), Utc(2024, 3, 31, 0, 59, 59), false},
      {"spring 02:00 + 1 h at 03:30", Recurrent(2, 1, kSundayOnly), Utc(2024, 3, 31, 1, 30), false},
      {"spring 03:00 + 1 h at 03:00", Recurrent(3, 1, kSundayOnly), Utc(2024, 3, 31, 1, 0), true},
      {"spring 01:00 + 2 h at 03:00", Recurrent(1, 2, kSundayOnly), Utc(2024, 3, 31, 1, 0), false},
      // 2024-10-27: 02:00 to 03:00 comes twice.
      {"autumn 02:00 + 1 h, first 02:30", Recurrent(2, 1, kSundayOnly), Utc(2024, 10, 27, 0, 30), true},
      {"autumn 02:00 + 1 h, second 02:30", Recurrent(2, 1, kSundayOnly), Utc(2024, 10, 27, 1, 30), true},
      {"autumn 02:00 + 1 h at 03:00", Recurrent(2, 1, kSundayOnly), Utc(2024, 10, 27, 2, 0), false},
      {"one-off at its start", OneOff(kMonday, 1), kMonday, true},
      {"one-off just before", OneOff(kMonday, 1), Ms(kMonday, -1), false},
      {"one-off at its end", OneOff(kMonday, 1), kMonday + Hours(1), false},
      {"one-off just before its end", OneOff(kMonday, 1), Ms(kMonday + Hours(1), -1), true},
  };
  for (const SActiveCase& c : cases) EXPECT_EQ(c.Item.IsActiveAt(c.Time), c.Active) << c.Name;

  CItem other = Recurrent(0, 24);
  other.Type = 3;
  EXPECT_FALSE(other.IsActiveAt(kMonday)) << "an unknown type is never active";
  CItem disabled = Recurrent(0, 24);
  // IsActiveAt looks at the time window alone, so whoever calls it has to test Enable as well.
  disabled.Enable = false;
  EXPECT_TRUE(disabled.IsActiveAt(kMonday)) << "Enable is the callers' test";
}

TEST(CameraSchedule, NewItemsAndCopies) {
  CScopedTimeZone zone("Europe/Berlin");
  const CItem item;
  EXPECT_TRUE(item.Enable);
  EXPECT_EQ(item.Type, CItem::eTypeRecurrent);
  EXPECT_EQ(item.Weekdays, 0x7F);
  EXPECT_EQ(item.Duration, Hours(24));
  EXPECT_EQ(item.EventType, 1);
  EXPECT_EQ(item.PreRecordingDuration, 5);
  EXPECT_TRUE(item.PostRecordingType);
  EXPECT_EQ(item.PostRecordingDuration, 10);
  EXPECT_TRUE(item.CarriedFlag);
  // The one-off start is today's local midnight.
  os::SSystemTime start;
  ASSERT_TRUE(item.StartDateTime.ToLocalSystemTime(&start));
  // None of these fields is negative, so a sum of zero means that each of them is zero.
  EXPECT_EQ(start.Hour + start.Minute + start.Second + start.Milliseconds, 0);
  // The limit is 25 hours and not 24 because the day on which the clocks go back lasts 25 hours.
  EXPECT_LT(CDateTime::Now() - item.StartDateTime, Hours(25));

  CItem original = Recurrent(8, 2);
  auto retail = std::make_unique<CCameraSchedule::CRetailScheduleItem>();
  retail->IpPort = 8080;
  // The item owns its special part through a pointer. Copying has to clone it, so that the copy
  // compares equal but holds its own object; changing the port in the copy below must not reach
  // the original.
  original.Special = std::move(retail);
  CItem copy = original;
  ASSERT_NE(copy.Special, nullptr);
  EXPECT_NE(copy.Special.get(), original.Special.get());
  EXPECT_TRUE(copy == original);
  static_cast<CCameraSchedule::CRetailScheduleItem&>(*copy.Special).IpPort = 81;
  EXPECT_FALSE(copy == original);
  CItem assigned;
  assigned = original;
  EXPECT_TRUE(assigned == original);
  // Assigning an item to itself must keep the special part. An assignment that released the old
  // part before cloning the source would lose it here.
  assigned = assigned;
  ASSERT_NE(assigned.Special, nullptr);
}

TEST(CameraSchedule, EqualityLooksAtWhatTheItemMeans) {
  // The base has two inputs, a set of weekdays and a special part, so that each change in the
  // table has something to alter. Each case works on a fresh copy of it.
  const CItem base = [] {
    CItem item = Recurrent(6, 3, 0x1F);
    item.Name = "Weekdays";
    item.Inputs = {Input(5, 0, nullptr, 1), Input(0, 7, "192.0.2.7", 2)};
    item.Special = std::make_unique<CCameraSchedule::CCleanupJobScheduleItem>();
    return item;
  }();
  struct SCase {
    const char* Name;
    void (*Change)(CItem&);
    bool Equal;
  };
  // Group id, carried number and carried flag don't count for equality, and inputs compare as a
  // set without order. The other changes listed must make the items unequal, down to the letter
  // case of the name and a single field of the special part.
  const SCase cases[] = {
      {"group id", [](CItem& item) { item.GroupId = 9; }, true},
      {"carried number and flag",
       [](CItem& item) {
         item.CarriedNumber = 4;
         item.CarriedFlag = false;
       },
       true},
      {"inputs in another order", [](CItem& item) { std::swap(item.Inputs[0], item.Inputs[1]); }, true},
      {"an input on another pin", [](CItem& item) { item.Inputs[0].PinNumber = 3; }, false},
      {"one input less", [](CItem& item) { item.Inputs.pop_back(); }, false},
      {"weekdays", [](CItem& item) { item.Weekdays = 0x7F; }, false},
      {"start time", [](CItem& item) { item.StartTime = Hours(7); }, false},
      {"duration", [](CItem& item) { item.Duration = Hours(4); }, false},
      {"name", [](CItem& item) { item.Name = "weekdays"; }, false},
      {"enable", [](CItem& item) { item.Enable = false; }, false},
      {"alarm flag", [](CItem& item) { item.AlarmRecording = true; }, false},
      {"pre-recording", [](CItem& item) { item.PreRecordingDuration = 6; }, false},
      {"no special item", [](CItem& item) { item.Special.reset(); }, false},
      {"another kind of special item",
       [](CItem& item) { item.Special = std::make_unique<CCameraSchedule::CRetailScheduleItem>(); }, false},
      {"a special field",
       [](CItem& item) { static_cast<CCameraSchedule::CCleanupJobScheduleItem&>(*item.Special).Target = true; },
       false},
  };
  for (const SCase& c : cases) {
    CItem changed = base;
    c.Change(changed);
    // Both directions are compared because a check that merely looked up one side's inputs in the
    // other would accept a missing input in one direction.
    EXPECT_EQ(changed == base, c.Equal) << c.Name;
    EXPECT_EQ(base == changed, c.Equal) << c.Name;
  }

  // A one-off item's weekdays and start time of day mean nothing.
  CItem oneOff = OneOff(kMonday, 1);
  CItem other = oneOff;
  // Weekdays and start time would make recurrent items differ. For a one-off item the start date
  // decides, and a millisecond is enough.
  other.Weekdays = 1;
  other.StartTime = Hours(3);
  EXPECT_TRUE(oneOff == other);
  other.StartDateTime = Ms(kMonday, 1);
  EXPECT_FALSE(oneOff == other);
}

TEST(CameraSchedule, OrderingAndAdding) {
  auto named = [](CItem item, const char* name) {
    item.Name = name;
    return item;
  };
  CItem unknown = named(Recurrent(0, 1), "unknown");
  unknown.Type = 7;
  std::vector<CItem> items = {
      named(OneOff(kMonday + Hours(2), 1), "later one-off"),
      unknown,
      named(Recurrent(9, 1), "b nine"),
      named(OneOff(kMonday, 1), "earlier one-off"),
      named(Recurrent(9, 1), "a nine"),
      named(Recurrent(7, 1), "seven"),
  };
  // Recurrent items come first, by start time and then by name, so "a nine" precedes "b nine"
  // although it was listed later. One-off items follow by date, and items of an unknown type go
  // last.
  std::sort(items.begin(), items.end());
  std::vector<std::string> order;
  for (const CItem& item : items) order.push_back(item.Name);
  EXPECT_EQ(order, (std::vector<std::string>{"seven", "a nine", "b nine", "earlier one-off", "later one-off",
                                             "unknown"}));

  // AddItem puts the item at its sorted place and returns that index. The recurrent "weekly" is
  // added last but lands at 0, which moves "first" and "second" to 1 and 2.
  CCameraSchedule schedule;
  EXPECT_EQ(schedule.AddItem(named(OneOff(kMonday, 1), "first")), 0);
  EXPECT_EQ(schedule.AddItem(named(OneOff(kMonday, 1), "second")), 1);
  EXPECT_EQ(schedule.AddItem(named(Recurrent(1, 1), "weekly")), 0);
  ASSERT_EQ(schedule.Items.size(), 3U);
  EXPECT_EQ(schedule.Items[0].Name, "weekly");
  EXPECT_EQ(schedule.Items[2].Name, "second");

  // Schedules compare item by item, in order, and not by their carried value.
  CCameraSchedule copy = schedule;
  copy.CarriedValue = 12;
  EXPECT_TRUE(copy == schedule);
  std::swap(copy.Items[1], copy.Items[2]);
  EXPECT_FALSE(copy == schedule);
}

// The return value is the number of inputs removed over all items. Both items carry the same five
// inputs and lose two each, box 6 and pin 2 of box 5, which makes 4. The three that stay keep
// their order.
TEST(CameraSchedule, InputsOfBoxesThatAreGoneAreDropped) {
  CCameraSchedule schedule;
  CItem item = Recurrent(0, 24);
  item.Inputs = {Input(5, 0, nullptr, 1), Input(6, 0, nullptr, 1), Input(5, 0, nullptr, 2), Input(0, 9, "192.0.2.7", 4),
                 Input(5, 0, nullptr, 3)};
  schedule.Items = {item, item};

  // With no manager the boxes can't be looked up, and a missing answer must not be taken for a
  // missing box: all inputs stay.
  EXPECT_EQ(schedule.RemoveInvalidInputs(), 0) << "without an I/O manager nothing can be known";
  ASSERT_EQ(schedule.Items[0].Inputs.size(), 5U);

  // Creating the manager is enough for the schedule to find it; it isn't passed to
  // RemoveInvalidInputs.
  CFakeCameraIoManager manager;
  manager.Pins = {{SObvCoreDeviceId(5, 0, nullptr), 1, kInputPinType, ""},
                  {SObvCoreDeviceId(5, 0, nullptr), 2, 1, ""},
                  {SObvCoreDeviceId(5, 0, nullptr), 3, kInputPinType, ""}};
  // Box 6 is unknown, pin 2 of box 5 is no input; the remote box is not this PC's to judge.
  EXPECT_EQ(schedule.RemoveInvalidInputs(), 4);
  for (const CItem& kept : schedule.Items) {
    ASSERT_EQ(kept.Inputs.size(), 3U);
    EXPECT_EQ(kept.Inputs[0].PinNumber, 1);
    EXPECT_EQ(kept.Inputs[1].IoBoxId.RemoteId, 9);
    EXPECT_EQ(kept.Inputs[2].PinNumber, 3);
  }
}

}  // namespace
