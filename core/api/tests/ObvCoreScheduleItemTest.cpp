/*
 * Checks what a newly built schedule record holds and how the special record it may own is copied.
 * Copies of a schedule item are made by constructor and by assignment, then read after the source
 * is deleted, so shared storage would show up. CopySpecialScheduleItem is then driven directly on
 * one reused slot, first with records it accepts and then with a null source and records it
 * refuses. The derived type of each result is recovered by dynamic_cast, because the slot holds
 * only a base pointer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreScheduleItem.h"
#include "core/runtime/DateTime.h"

namespace {

TEST(ObvCoreScheduleItem, NewRecordRecordsTheWholeDayEveryDay) {
  // The clock is read before the record is built, so the day compared below comes from outside the
  // record. Without a valid reading the comparison would mean nothing, hence the ASSERT.
  os::SSystemTime today{};
  ASSERT_TRUE(CDateTime::Now().ToLocalSystemTime(&today));
  const SObvCoreScheduleItem item;
  EXPECT_EQ(item.Type, 1);
  EXPECT_EQ(item.SpecialKind, 0);
  // 0x7F has its seven lowest bits set, one for each weekday, and 86400 is 24 * 3600 seconds, a
  // whole day.
  EXPECT_EQ(item.Weekdays, 0x7F);
  EXPECT_EQ(item.Duration, 86400);
  EXPECT_TRUE(item.Inputs.empty());
  EXPECT_EQ(item.CarriedNumber, 0);
  EXPECT_EQ(item.GroupId, 0);
  EXPECT_TRUE(item.Enable);
  EXPECT_EQ(item.EventType, 1);
  EXPECT_TRUE(item.Schedule);
  EXPECT_FALSE(item.Alarm);
  EXPECT_FALSE(item.Event);
  EXPECT_FALSE(item.PreRecordingEnable);
  EXPECT_EQ(item.PreRecordingDuration, 5);
  EXPECT_FALSE(item.PostRecordingType);
  EXPECT_EQ(item.PostRecordingDuration, 10);
  EXPECT_TRUE(item.Resolution.empty() && item.Framerate.empty() && item.Quality.empty() && item.Name.empty());
  EXPECT_EQ(item.Special, nullptr);
  // Today at local midnight (unless the day changed meanwhile), and midnight of 2000-01-01.
  EXPECT_EQ(item.StartDateTime.GetDay(), today.Day);
  EXPECT_EQ(item.StartDateTime.GetHour() * 3600 + item.StartDateTime.GetMinute() * 60 + item.StartDateTime.GetSecond(),
            0);
  EXPECT_EQ(item.StartDateTime.Microseconds, 0);
  EXPECT_EQ(item.StartTime.GetYear(), 2000);
  EXPECT_EQ(item.StartTime.GetDay(), 1);
  EXPECT_EQ(item.StartTime.GetHour() + item.StartTime.GetMinute() + item.StartTime.GetSecond(), 0);
}

TEST(ObvCoreScheduleItem, CopiesOwnTheirInputsAndSpecialRecord) {
  // Held by pointer so that it can be destroyed in the middle of the test, while the copies live
  // on.
  auto original = std::make_unique<SObvCoreScheduleItem>();
  original->Name = "Night";
  original->Inputs.emplace_back(SObvCoreExtendedId(0, 12, "server"), 3);
  auto cleanup = std::make_unique<SObvCoreCleanupJobSpecialScheduleItem>();
  cleanup->CleanupType = 2;
  cleanup->Target = true;
  cleanup->ManualOlderThanDays = 1;
  cleanup->ScheduleOlderThanDays = 2;
  cleanup->AlarmOlderThanDays = 3;
  cleanup->EventOlderThanDays = 4;
  original->Special = std::move(cleanup);

  SObvCoreScheduleItem copy(*original);
  SObvCoreScheduleItem assigned;
  assigned = copy;
  original.reset();  // deleting one copy leaves the others intact
  for (const SObvCoreScheduleItem* item : {&copy, &assigned}) {
    EXPECT_EQ(item->Name, "Night");
    ASSERT_EQ(item->Inputs.size(), 1u);
    EXPECT_EQ(item->Inputs[0].IoBoxId.RemoteId, 12);
    EXPECT_EQ(item->Inputs[0].IoBoxId.RemoteServerName, "server");
    EXPECT_EQ(item->Inputs[0].PinNumber, 3);
    const auto* job = dynamic_cast<const SObvCoreCleanupJobSpecialScheduleItem*>(item->Special.get());
    ASSERT_NE(job, nullptr);
    // The test never sets Kind on the cleanup record, so 2 comes from its own construction and has
    // to survive both copies.
    EXPECT_EQ(job->Kind, 2);
    EXPECT_EQ(job->CleanupType, 2);
    EXPECT_TRUE(job->Target);
    // Each field gets its own decimal place, 1 + 20 + 300 + 4000 = 4321, so two swapped fields
    // would change the sum.
    EXPECT_EQ(job->ManualOlderThanDays + job->ScheduleOlderThanDays * 10 + job->AlarmOlderThanDays * 100 +
                  job->EventOlderThanDays * 1000,
              4321);
  }
  EXPECT_NE(copy.Special.get(), assigned.Special.get());
}

TEST(ObvCoreScheduleItem, SpecialRecordsCopyByTheirKind) {
  SObvCoreRetailSpecialScheduleItem retail;
  retail.Processing = 2;
  retail.IpPort = 8080;
  retail.IpAddress = "10.0.0.9";
  retail.PresetName = "Till";
  SObvCoreMotionDetectionSpecialScheduleItem motion;
  motion.InfoName = "Door";
  std::unique_ptr<SObvCoreSpecialScheduleItem> slot;

  ASSERT_EQ(CopySpecialScheduleItem(slot, &retail), OBV_OK);
  const auto* retailCopy = dynamic_cast<const SObvCoreRetailSpecialScheduleItem*>(slot.get());
  ASSERT_NE(retailCopy, nullptr);
  EXPECT_EQ(retailCopy->Processing, 2);
  EXPECT_EQ(retailCopy->IpPort, 8080);
  EXPECT_EQ(retailCopy->IpAddress, "10.0.0.9");
  EXPECT_EQ(retailCopy->PresetName, "Till");
  // The slot still holds the retail record here. The copy replaces it, so retailCopy must not be
  // used after this call.
  ASSERT_EQ(CopySpecialScheduleItem(slot, &motion), OBV_OK);
  const auto* motionCopy = dynamic_cast<const SObvCoreMotionDetectionSpecialScheduleItem*>(slot.get());
  ASSERT_NE(motionCopy, nullptr);
  EXPECT_EQ(motionCopy->InfoName, "Door");

  // Refusals leave the slot empty.
  SObvCoreSpecialScheduleItem unknown;
  unknown.Kind = 4;
  SObvCoreSpecialScheduleItem mislabelled;
  mislabelled.Kind = 1;
  // Kind 2 is the cleanup record's kind, so label and actual type now disagree.
  motion.Kind = 2;
  struct SCase {
    const char* Name;
    const SObvCoreSpecialScheduleItem* Source;
    int32_t Expected;
  };
  const SCase cases[] = {
      {"no source", nullptr, OBV_OK},
      {"kind 4", &unknown, OBV_ERR_APP_PARAM_ERROR},
      {"a base record of kind 1", &mislabelled, OBV_ERR_APP_PARAM_ERROR},
      {"a motion-detection record of kind 2", &motion, OBV_ERR_APP_PARAM_ERROR},
  };
  for (const SCase& c : cases) {
    // The slot is refilled before each case, so a null slot afterwards proves that the call
    // cleared it, including for the null source, which counts as success.
    ASSERT_EQ(CopySpecialScheduleItem(slot, &retail), OBV_OK);
    EXPECT_EQ(CopySpecialScheduleItem(slot, c.Source), c.Expected) << c.Name;
    EXPECT_EQ(slot, nullptr) << c.Name;
  }
}

}  // namespace
