/*
 * Sends a metadata sample from the core model to its interface record and back, and checks what
 * survives. Sample builds the input with the help of Box, choosing values and orders that reveal a
 * swap or a sort. The round-trip test looks at the interface record first and then compares the
 * returned sample with the original, using SameBytes for the plain arrays. Two losses are
 * expected: the raw buffer comes back empty and the alert times come back zero. A second test does
 * the same with a sample that holds nothing.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/api/ObvCoreMetaDataRecords.h"
#include "core/api/ObvCoreUtility.h"
#include "core/metadata/library/MetaDataSample.h"
#include "core/runtime/DateTime.h"

namespace {

// Derives the fields from the id so that they differ from one another: id 108 gives the edges 109,
// 110, 111 and 112, a reserved value of 756 and a value of 324.
SHkqMetaBinaryObjectData Box(uint32_t id) {
  SHkqMetaBinaryObjectData box;
  box.m_ObjectId = id;
  box.m_Left = static_cast<uint16_t>(id + 1);
  box.m_Top = static_cast<uint16_t>(id + 2);
  box.m_Right = static_cast<uint16_t>(id + 3);
  box.m_Bottom = static_cast<uint16_t>(id + 4);
  box.m_Reserved = id * 7;
  box.m_Value = static_cast<uint16_t>(id * 3);
  box.m_Extra[0] = 1;
  box.m_Extra[1] = 2;
  return box;
}

// Two groups, three alert records with lists in several orders and a raw buffer.
SMetaDataAllData Sample() {
  SMetaDataAllData sample;
  sample.FirstTime.SetFromFields(2026, 12, 14, 10, 20, 30, 250, 0, true);
  // Half a second before FirstTime, across a change of second, so that exchanged times or lost
  // milliseconds show.
  sample.SecondTime.SetFromFields(2026, 12, 14, 10, 20, 29, 750, 0, true);
  sample.Evaluated = true;
  sample.CamTime = 1765707629;
  sample.TimeStamp = 4000000001u;
  sample.PcTime = 1765707630;
  sample.Length = 3;
  sample.RawData = {1, 2, 3};
  sample.Objects.Seconds = 11;
  sample.Objects.Milliseconds = 12;
  sample.Objects.GroupCount = 2;
  for (uint16_t g = 0; g < 2; ++g) {
    SMetaObjectGroup group;
    group.Kind = static_cast<uint16_t>(0x0100 + g);
    group.ObjectCount = 2 + g;
    group.BlockType = static_cast<uint16_t>(g * 9);
    // The ids run downwards, 10 and 9 in the first group and 110, 109 and 108 in the second, so a
    // conversion that sorts them is noticed.
    for (uint32_t k = 0; k < static_cast<uint32_t>(2 + g); ++k) group.Objects.push_back(Box(100 * g + 10 - k));
    sample.Objects.Groups.push_back(group);
  }
  for (int32_t a = 0; a < 3; ++a) {
    SMetaAlertRecord alert;
    // The pattern starts with 0 for the first and third alert and with 1 for the second, so
    // neighbouring records differ.
    for (int32_t k = 0; k < SMetaAlertRecord::kFilters; ++k) alert.FilterActive[k] = static_cast<uint8_t>((a + k) % 2);
    for (int32_t l = 0; l < SMetaAlertRecord::kLists; ++l) {
      alert.Lists[l].CumulativeCount = a * 10 + l;
      alert.Lists[l].AlarmCount = l % 3;
      // Lists hold 0, 1 or 2 objects in turn, to mix empty and filled ones. For o = 0 the product
      // -1.5f * o is negative zero, whose sign bit the byte comparison also sees.
      for (int32_t o = 0; o < l % 3; ++o) {
        alert.Lists[l].Objects.push_back({static_cast<uint32_t>(50 - o), -1.5f * o, 2.25f, 0.125f,
                                          static_cast<uint32_t>(a), o});
      }
    }
    // Needs a real time here, or the later check that it comes back zero would prove nothing.
    alert.Time = sample.FirstTime;
    sample.Alerts.push_back(alert);
  }
  return sample;
}

// An empty vector may return a null data pointer, which memcmp must not be given even for size 0,
// so that case is answered first.
bool SameBytes(const void* a, const void* b, size_t size) { return size == 0 || std::memcmp(a, b, size) == 0; }

TEST(ObvCoreUtilityMetaData, ARoundTripKeepsEveryOrderAndLosesTheRawBytesAndAlertTimes) {
  const SMetaDataAllData original = Sample();
  const SObvCoreMetaDataAllData record = CObvCoreUtility::MetaDataAllDataToApi(original);
  ASSERT_EQ(record.Objects.Groups.size(), 2u);
  ASSERT_EQ(record.Alerts.size(), 3u);
  for (const SObvCoreMetaAlertRecord& alert : record.Alerts) {
    EXPECT_EQ(alert.Reserved, 0);
    for (uint32_t value : alert.Trailing) EXPECT_EQ(value, 0u);
  }
  // Third object of the second group: 100 * 1 + 10 - 2 = 108.
  EXPECT_EQ(record.Objects.Groups[1].Objects[2].ObjectId, 108u);
  EXPECT_EQ(record.Alerts[2].Lists[2].Objects[1].Dx, -1.5f);

  const SMetaDataAllData back = CObvCoreUtility::ApiToMetaDataAllData(record);
  EXPECT_EQ(back.FirstTime, original.FirstTime);
  EXPECT_EQ(back.SecondTime, original.SecondTime);
  EXPECT_EQ(back.Evaluated, original.Evaluated);
  EXPECT_EQ(back.CamTime, original.CamTime);
  EXPECT_EQ(back.TimeStamp, original.TimeStamp);
  EXPECT_EQ(back.PcTime, original.PcTime);
  // Length comes back as 3 although RawData is empty, so it must not be taken for the size of the
  // returned buffer.
  EXPECT_EQ(back.Length, original.Length);
  EXPECT_TRUE(back.RawData.empty()) << "the interface does not carry the raw bytes";
  EXPECT_EQ(back.Objects.Seconds, 11);
  EXPECT_EQ(back.Objects.Milliseconds, 12);
  EXPECT_EQ(back.Objects.GroupCount, 2);
  ASSERT_EQ(back.Objects.Groups.size(), original.Objects.Groups.size());
  for (size_t g = 0; g < back.Objects.Groups.size(); ++g) {
    const SMetaObjectGroup& got = back.Objects.Groups[g];
    const SMetaObjectGroup& want = original.Objects.Groups[g];
    EXPECT_EQ(got.Kind, want.Kind);
    EXPECT_EQ(got.ObjectCount, want.ObjectCount);
    EXPECT_EQ(got.BlockType, want.BlockType);
    // Guards the byte comparison below, which reads as many bytes from got as want holds.
    ASSERT_EQ(got.Objects.size(), want.Objects.size());
    EXPECT_TRUE(SameBytes(got.Objects.data(), want.Objects.data(), want.Objects.size() * sizeof(want.Objects[0])));
  }
  ASSERT_EQ(back.Alerts.size(), original.Alerts.size());
  for (size_t a = 0; a < back.Alerts.size(); ++a) {
    const SMetaAlertRecord& got = back.Alerts[a];
    const SMetaAlertRecord& want = original.Alerts[a];
    EXPECT_TRUE(SameBytes(got.FilterActive, want.FilterActive, sizeof(want.FilterActive)));
    EXPECT_TRUE(got.Time.IsZero()) << "the record's trailing values come back zero";
    for (int32_t l = 0; l < SMetaAlertRecord::kLists; ++l) {
      EXPECT_EQ(got.Lists[l].CumulativeCount, want.Lists[l].CumulativeCount);
      EXPECT_EQ(got.Lists[l].AlarmCount, want.Lists[l].AlarmCount);
      ASSERT_EQ(got.Lists[l].Objects.size(), want.Lists[l].Objects.size());
      EXPECT_TRUE(SameBytes(got.Lists[l].Objects.data(), want.Lists[l].Objects.data(),
                            want.Lists[l].Objects.size() * sizeof(SJvxAlertObject)));
    }
  }
}

TEST(ObvCoreUtilityMetaData, AnEmptySampleStaysEmpty) {
  // The braces stand for a default sample. Both conversions have to accept empty groups and alerts
  // without inventing entries.
  const SMetaDataAllData back = CObvCoreUtility::ApiToMetaDataAllData(CObvCoreUtility::MetaDataAllDataToApi({}));
  EXPECT_TRUE(back.FirstTime.IsZero());
  EXPECT_TRUE(back.Objects.Groups.empty());
  EXPECT_TRUE(back.Alerts.empty());
  EXPECT_FALSE(back.Evaluated);
}

}  // namespace
