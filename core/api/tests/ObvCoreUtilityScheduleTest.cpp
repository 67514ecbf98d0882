/*
 * Converts privacy masks and camera recording schedules between the core model and the interface
 * records and checks both directions. Single items are tried first: a new record, then items with
 * their fields filled, whose losses are written into the expected value. Special items travel
 * through base pointers and are told apart by their kind. The last test converts whole lists,
 * which replace the schedule's contents and leave them sorted. Tests that deal with start times
 * fix the local time zone before they convert anything.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/api/ObvCoreMask.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreScheduleItem.h"
#include "core/api/ObvCoreUtility.h"
#include "core/camera/PrivacyMask.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/tests/ScopedTimeZone.h"

namespace {

using CSchedule = CCameraSchedule;
using CItem = CCameraSchedule::CScheduleItem;

// Passes the hours on as they are, so Hours(30) is an interval longer than a day, which the
// duration cases below rely on.
CTimeInterval Hours(int32_t hours, int32_t minutes = 0, int32_t seconds = 0) {
  return CTimeInterval(0, 0, hours, minutes, seconds, 0);
}

TEST(ObvCoreUtilitySchedule, MasksCarryTypeDataAndPairsBothWays) {
  // The pair values reach both ends of the 32-bit range. The lowest is written as a difference
  // because 2147483648 alone does not fit an int.
  const SPrivacyMask mask{-1, 0xFF00FF, {{450000, -1}, {-2147483647 - 1, 2147483647}}};
  SObvCoreMask apiMask;
  // A leftover pair in the target. The conversion has to replace the list, giving 2 pairs and not
  // 3; the prefilled mask below checks the same for the way back.
  apiMask.Pairs.emplace_back(9, 9);
  CObvCoreUtility::MaskToApiMask(mask, apiMask);
  EXPECT_EQ(apiMask.Type, -1);
  EXPECT_EQ(apiMask.Data, 0xFF00FFu);
  ASSERT_EQ(apiMask.Pairs.size(), 2u);
  EXPECT_EQ(apiMask.Pairs[1].Horizontal, -2147483647 - 1);
  SPrivacyMask back{5, 5, {{5, 5}}};
  CObvCoreUtility::ApiMaskToMask(apiMask, back);
  EXPECT_EQ(back, mask);

  const SPrivacyMask bare{3, 7, {}};
  // Both targets still hold two pairs from the first half, so this also shows that an empty list
  // clears them.
  CObvCoreUtility::MaskToApiMask(bare, apiMask);
  CObvCoreUtility::ApiMaskToMask(apiMask, back);
  EXPECT_EQ(back, bare) << "a mask without pairs keeps its type and data";
}

// A new record becomes a model item recording the whole day every day by schedule.
TEST(ObvCoreUtilitySchedule, NewRecordIsAWholeDayScheduleItem) {
  const CScopedTimeZone zone("Europe/Berlin");
  const CItem item = CObvCoreUtility::ApiToScheduleItem(SObvCoreScheduleItem());
  EXPECT_EQ(item.Type, CItem::eTypeRecurrent);
  EXPECT_TRUE(item.ScheduleRecording);
  EXPECT_FALSE(item.PostRecordingType);
  // Seven bits set, one for each day of the week.
  EXPECT_EQ(item.Weekdays, 0x7F);
  EXPECT_EQ(item.StartTime, CTimeInterval());
  EXPECT_EQ(item.Duration, Hours(24));
  CStructuredElement element("Schedule");
  CItem(item).SerializeXml(element, true);
  ASSERT_EQ(element.GetChildCount(), 1);
  EXPECT_EQ(element.GetChild(0)->GetAttribute("RecordingType"), "Schedule");
  // The start is a local time of day. A shift by the zone's offset would turn midnight into
  // another hour.
  EXPECT_EQ(element.GetChild(0)->GetAttribute("StartTime"), "00:00:00");
}

TEST(ObvCoreUtilitySchedule, EveryFieldSurvivesTheTripToTheInterfaceAndBack) {
  const CScopedTimeZone zone("America/Sao_Paulo");
  struct SCase {
    const char* Name;
    int32_t Type;
    CTimeInterval Duration;
    int32_t ApiDuration;
  };
  // A recurrent item is cut to one day, so 30 hours become 86400 seconds. A one-off item keeps its
  // full length of 30 * 3600 = 108000 seconds, and 90 minutes are below the limit and stay 5400.
  const SCase cases[] = {
      {"recurrent of 30 hours", CItem::eTypeRecurrent, Hours(30), 86400},
      {"one-off of 30 hours", CItem::eTypeDateTime, Hours(30), 108000},
      {"recurrent of 90 minutes", CItem::eTypeRecurrent, Hours(1, 30), 5400},
  };
  for (const SCase& c : cases) {
    CItem item;
    item.Enable = false;
    item.CarriedNumber = 17;
    item.GroupId = 4;
    item.Name = c.Name;
    item.Type = c.Type;
    item.StartDateTime.SetFromFields(2026, 3, 9, 7, 30, 15, 0, 0, false);
    item.StartTime = Hours(7, 30, 15);
    item.Duration = c.Duration;
    // Sets bits 0, 2 and 4. This and the false ScheduleRecording below differ from what a new
    // record gives, so a field that the conversion skips would show.
    item.Weekdays = 0x15;
    item.EventType = 3;
    item.ScheduleRecording = false;
    item.AlarmRecording = true;
    item.EventRecording = true;
    item.Resolution = "1280x720";
    item.Framerate = "15";
    item.Quality = "High";
    item.PreRecordingEnable = true;
    item.PreRecordingDuration = 8;
    item.PostRecordingType = false;
    item.PostRecordingDuration = 30;
    // One input on a local device and one on a remote device with a server name, to cover both
    // forms of the key.
    item.Inputs = {{SObvCoreDeviceId(5, 0, nullptr), 2}, {SObvCoreDeviceId(0, 44, "server"), 7}};
    auto retail = std::make_unique<CSchedule::CRetailScheduleItem>();
    retail->IpAddress = "10.1.1.1";
    retail->IpPort = 8081;
    retail->PresetName = "Tills";
    retail->Processing = 2;
    item.Special = std::move(retail);

    const SObvCoreScheduleItem apiItem = CObvCoreUtility::ScheduleItemToApi(item);
    EXPECT_EQ(apiItem.Duration, c.ApiDuration) << c.Name;
    EXPECT_EQ(apiItem.SpecialKind, 1) << c.Name;
    EXPECT_EQ(apiItem.CarriedNumber, 17) << c.Name;
    ASSERT_EQ(apiItem.Inputs.size(), 2u) << c.Name;
    EXPECT_EQ(apiItem.Inputs[1].IoBoxId.RemoteId, 44) << c.Name;
    // The model's device key has no file ids, so the interface's longer id must have them at 0.
    EXPECT_EQ(apiItem.Inputs[1].IoBoxId.MovieFileId + apiItem.Inputs[1].IoBoxId.AudioFileId, 0) << c.Name;
    if (c.Type == CItem::eTypeRecurrent) {
      // Packs the time of day into one number for a single comparison: 7 * 10000 + 30 * 100 + 15 =
      // 73015.
      EXPECT_EQ(apiItem.StartTime.GetHour() * 10000 + apiItem.StartTime.GetMinute() * 100 +
                    apiItem.StartTime.GetSecond(),
                73015)
          << c.Name;
    } else {
      EXPECT_EQ(apiItem.StartDateTime.GetSeconds(), item.StartDateTime.ToUnixTime()) << c.Name;
    }

    const CItem back = CObvCoreUtility::ApiToScheduleItem(apiItem);
    // Starts from the original and changes only what the interface is known to lose: the cut
    // duration, and whichever of the two start fields the item's type does not use.
    CItem expected(item);
    if (c.Type == CItem::eTypeRecurrent) {
      expected.Duration = CTimeInterval(int64_t{c.ApiDuration} * kTicksPerSecond);
      expected.StartDateTime = back.StartDateTime;  // not carried
    } else {
      expected.StartTime = back.StartTime;  // not carried
    }
    EXPECT_TRUE(back == expected) << c.Name;
    // Compared separately, so that the result does not depend on whether operator== looks at these
    // two fields.
    EXPECT_EQ(back.CarriedNumber, 17) << c.Name;
    EXPECT_EQ(back.GroupId, 4) << c.Name;
  }
}

TEST(ObvCoreUtilitySchedule, SpecialItemsConvertByKind) {
  CSchedule::CCleanupJobScheduleItem cleanup;
  cleanup.Target = true;
  cleanup.ManualOlderThanDays = 1;
  cleanup.ScheduleOlderThanDays = 2;
  cleanup.AlarmOlderThanDays = 3;
  cleanup.EventOlderThanDays = 4;
  cleanup.CleanupType = 5;
  CSchedule::CMotionDetectionScheduleItem motion;
  motion.InfoName = "Gate";
  // The list type is spelled out because the two addresses have different pointer types, from
  // which a braced list cannot deduce a common one.
  for (const CSchedule::CSpecialScheduleItem* special :
       std::initializer_list<const CSchedule::CSpecialScheduleItem*>{&cleanup, &motion}) {
    std::unique_ptr<SObvCoreSpecialScheduleItem> apiItem;
    EXPECT_EQ(CObvCoreUtility::SpecialItemToApiSpecialItem(special, apiItem), OBV_OK);
    ASSERT_NE(apiItem, nullptr);
    EXPECT_EQ(apiItem->Kind, special->GetKind());
    std::unique_ptr<CSchedule::CSpecialScheduleItem> back;
    EXPECT_EQ(CObvCoreUtility::ApiSpecialItemToSpecialItem(apiItem.get(), back), OBV_OK);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->Equals(*special));
  }

  // The kind decides on the way in, and SpecialKind is not read.
  SObvCoreScheduleItem apiItem;
  apiItem.SpecialKind = 3;
  apiItem.Special = std::make_unique<SObvCoreCleanupJobSpecialScheduleItem>();
  // The 2 comes from the cleanup record itself; the 3 in SpecialKind has no effect.
  EXPECT_EQ(CObvCoreUtility::ApiToScheduleItem(apiItem).Special->GetKind(), 2);
  SObvCoreSpecialScheduleItem unknown;
  unknown.Kind = 4;
  // Starts out filled, to show that an unknown kind empties the target. The call still returns
  // OBV_OK, so a caller has to test the pointer.
  std::unique_ptr<CSchedule::CSpecialScheduleItem> none = std::make_unique<CSchedule::CRetailScheduleItem>();
  EXPECT_EQ(CObvCoreUtility::ApiSpecialItemToSpecialItem(&unknown, none), OBV_OK);
  EXPECT_EQ(none, nullptr);
  unknown.Kind = 1;  // a base record claiming to be a retail job
  // The kind number alone is not enough: the record must also be of the matching type, or the
  // result is empty.
  EXPECT_EQ(CObvCoreUtility::ApiSpecialItemToSpecialItem(&unknown, none), OBV_OK);
  EXPECT_EQ(none, nullptr);
}

TEST(ObvCoreUtilitySchedule, ListsReplaceTheScheduleSorted) {
  const CScopedTimeZone zone("Europe/Berlin");
  std::vector<SObvCoreScheduleItem> apiItems(4);
  apiItems[0].Type = CItem::eTypeDateTime;
  apiItems[0].Name = "once";
  apiItems[1].StartTime = SObvCoreTime::FromSpan(0, 0, 8, 0, 0, 0);
  apiItems[1].Name = "b";
  apiItems[2].StartTime = SObvCoreTime::FromSpan(0, 0, 8, 0, 0, 0);
  apiItems[2].Name = "a";
  apiItems[3].StartTime = SObvCoreTime::FromSpan(0, 0, 6, 0, 0, 0);
  apiItems[3].Name = "early";

  EXPECT_EQ(CObvCoreUtility::ApiItemListToSchedule(apiItems, nullptr), OBV_ERR_APP_PARAM_ERROR);
  CSchedule schedule;
  // Two items already in the schedule, which must be gone afterwards: the result holds the four
  // new ones only.
  schedule.Items.resize(2);
  ASSERT_EQ(CObvCoreUtility::ApiItemListToSchedule(apiItems, &schedule), OBV_OK);
  std::vector<std::string> names;
  for (const CItem& item : schedule.Items) names.push_back(item.Name);
  // Recurrent items come before the one-off, then the start time decides, then the name: "early"
  // at 6:00, "a" and "b" both at 8:00, and "once" last although it was first in the input.
  EXPECT_EQ(names, (std::vector<std::string>{"early", "a", "b", "once"}));

  const std::vector<SObvCoreScheduleItem> out = CObvCoreUtility::ScheduleToApiItemList(schedule);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].Name, "early");
  EXPECT_EQ(out[3].Type, CItem::eTypeDateTime);
}

}  // namespace
