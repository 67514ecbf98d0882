/*
 * Checks that metadata samples come out the same whether they are read from text or built from a
 * binary frame. The text tests feed comma-separated values and bracketed lists to the parsers,
 * then read the filled records back. Several of them parse twice into one record, so the order of
 * the calls matters: the second result depends on what the first left behind. The last test builds
 * samples from frame structures and follows their measured size as alerts are added and the sample
 * is cleared.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/metadata/library/MetaDataSample.h"
#include "core/metadata/library/MetaRingBuffer.h"

namespace {

TEST(MetaDataSample, TheHeaderTimesAndSliceValues) {
  SMetaDataAllData sample;
  // Dates are read day first: 14-12-2026 comes back as 2026-12-14. The three integers and the
  // evaluated flag follow the two times.
  EXPECT_TRUE(ParseMetaLongTriple(sample, "14-12-2026 10:11:12.500,14-12-2026 10:11:13.250,100,200,300,1"));
  EXPECT_EQ(sample.FirstTime.Format("%Y-%O-%D %H:%M:%S.%L", true), "2026-12-14 10:11:12.500");
  EXPECT_EQ(sample.SecondTime.Format("%S.%L", true), "13.250");
  EXPECT_EQ(sample.PcTime, 100);
  EXPECT_EQ(sample.CamTime, 200);
  EXPECT_EQ(sample.TimeStamp, 300u);
  EXPECT_TRUE(sample.Evaluated);

  // What does not parse leaves its field.
  const CDateTime first = sample.FirstTime;
  // Fields go by position, so the empty second one still counts and 7 reaches PcTime. The
  // unreadable x leaves CamTime at 200, and the call still returns true.
  EXPECT_TRUE(ParseMetaLongTriple(sample, "late,,7,x"));
  EXPECT_EQ(sample.FirstTime, first);
  EXPECT_EQ(sample.PcTime, 7);
  EXPECT_EQ(sample.CamTime, 200);
  EXPECT_TRUE(sample.Evaluated);

  SMetaObjectInfo info;
  EXPECT_TRUE(ParseMetaUIntTriple(info, "1700000000,250,2"));
  EXPECT_EQ(info.Seconds, 1700000000);
  EXPECT_EQ(info.Milliseconds, 250);
  EXPECT_EQ(info.GroupCount, 2);
  // Text that ends early is accepted too: only Seconds is replaced, and Milliseconds keeps the 250
  // of the previous call.
  EXPECT_TRUE(ParseMetaUIntTriple(info, "5"));
  EXPECT_EQ(info.Milliseconds, 250);
}

TEST(MetaDataSample, ObjectsOfAGroup) {
  SMetaObjectInfo info;
  // The group head is kind 3, two objects, block type 4. In the second object the eighth number is
  // written 9l, so the 3 after it is stored in m_Extra[1]; the first object has no such mark and
  // its closing 2 is dropped.
  EXPECT_TRUE(ParseMetaObjectList(info, "3,2,4[7,10,20,30,40,5,6,1,2][8,1,2,3,4,0,0,9l,3]"));
  ASSERT_EQ(info.Groups.size(), 1u);
  EXPECT_EQ(info.Groups[0].Kind, 3);
  EXPECT_EQ(info.Groups[0].BlockType, 4);
  ASSERT_EQ(info.Groups[0].Objects.size(), 2u);
  const SHkqMetaBinaryObjectData& a = info.Groups[0].Objects[0];
  EXPECT_EQ(a.m_ObjectId, 7u);
  EXPECT_EQ(a.m_Left, 10);
  EXPECT_EQ(a.m_Top, 20);
  EXPECT_EQ(a.m_Right, 30);
  EXPECT_EQ(a.m_Bottom, 40);
  EXPECT_EQ(a.m_Reserved, 5u);
  EXPECT_EQ(a.m_Value, 6);
  EXPECT_EQ(a.m_Extra[0], 1);
  EXPECT_EQ(a.m_Extra[1], 0) << "the ninth number follows only an 'l'";
  EXPECT_EQ(info.Groups[0].Objects[1].m_Extra[1], 3);

  // A count beyond the text ends with the text; beyond the record's room, at 1000.
  SMetaObjectInfo few;
  ParseMetaObjectList(few, "1,50,0[1,1,1,1,1,1,1,1,1]");
  EXPECT_EQ(few.Groups[0].Objects.size(), 1u);
  std::string many = "1,1500,0";
  // Builds 1200 records against an announced 1500, so neither the count nor the end of the text is
  // what stops the parser at 1000.
  for (int k = 0; k < 1200; ++k) many += "[" + std::to_string(k) + ",1,1,2,2,0,0,0,0]";
  SMetaObjectInfo full;
  ParseMetaObjectList(full, many.c_str());
  EXPECT_EQ(full.Groups[0].Objects.size(), 1000u);

  // Later groups are appended; their objects join the first group's.
  ParseMetaObjectList(few, "2,0,0");
  // Parsing does not clear the record: the group from the first call stays, and this one makes
  // two.
  EXPECT_EQ(few.Groups.size(), 2u);
}

TEST(MetaDataSample, AlertSwitchesAndLists) {
  SMetaAlertRecord alert;
  // Any non-zero number switches a filter on, so 3 is stored as 1.
  EXPECT_TRUE(ParseMetaIntSextuple(alert, "0,3,0,0,1,0"));
  const uint8_t expected[] = {0, 1, 0, 0, 1, 0};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(alert.FilterActive[k], expected[k]) << k;
  EXPECT_TRUE(ParseMetaIntSextuple(alert, "1,x"));
  EXPECT_EQ(alert.FilterActive[0], 1);
  EXPECT_EQ(alert.FilterActive[1], 1) << "an unread value keeps its flag";

  SMetaAlertRecord lists;
  EXPECT_TRUE(ParseMetaAlert(lists, "[0,5,2[11,0.5,0.25,1.5,300,1][12,1,1,1,400,0]][0,0,0][9,4,1[13,2,2,2,500,1]]"
                                    "[0,0,0][0,0,0][0,0,0][0,8,0]"));
  EXPECT_EQ(lists.Lists[0].CumulativeCount, 5);
  EXPECT_EQ(lists.Lists[0].AlarmCount, 2);
  ASSERT_EQ(lists.Lists[0].Objects.size(), 2u);
  EXPECT_EQ(lists.Lists[0].Objects[0].ObjectId, 11u);
  // 0.25 has an exact binary form, so comparing the floats for equality is sound.
  EXPECT_EQ(lists.Lists[0].Objects[0].Dy, 0.25f);
  EXPECT_EQ(lists.Lists[0].Objects[1].Duration, 400u);
  EXPECT_EQ(lists.Lists[0].Objects[1].AlertFlag, 0);
  EXPECT_EQ(lists.Lists[2].Objects.at(0).ObjectId, 13u);
  EXPECT_EQ(lists.Lists[6].CumulativeCount, 8) << "the combination comes last";

  // A count the text does not hold, and a missing bracket, end the value.
  SMetaAlertRecord cut;
  EXPECT_TRUE(ParseMetaAlert(cut, "[0,1,40000[1,1,1,1,1,1]"));
  // The announced count is kept as read, even though just one object could be stored.
  EXPECT_EQ(cut.Lists[0].AlarmCount, 40000);
  EXPECT_EQ(cut.Lists[0].Objects.size(), 1u);
  EXPECT_EQ(cut.Lists[1].CumulativeCount, 0);
}

TEST(MetaDataSample, BuiltFromAFrameAndMeasured) {
  const char bytes[] = "abcdef";
  SMetaSliceInfo slice;
  slice.camTime = 4;
  slice.pcTime = 5;
  // Leaves out the terminating zero of the string; these 6 bytes are the 6 in the sizes expected
  // below.
  slice.length = 6;
  slice.data = bytes;
  SHkqMetaBinaryObjectData objects[3];
  objects[1].m_ObjectId = 42;
  SHkqMetaGroup group;
  group.ObjectCount = 3;
  group.Objects = objects;
  SHkqMetaFrame frame;
  frame.GroupCount = 1;
  frame.Groups = &group;
  static SJvxAlertDetail details[7];
  details[6].EntryCount = 2;
  details[6].CumulativeCount = 9;
  SJvxAlertDetail* lists[7];
  for (int k = 0; k < 7; ++k) lists[k] = &details[k];
  const uint8_t active[6] = {1, 0, 0, 0, 0, 1};

  // Without alert lists and switches the sample counts as not evaluated and holds no alert record.
  const SMetaDataAllData bare(slice, &frame, nullptr, nullptr, CDateTime());
  EXPECT_FALSE(bare.Evaluated);
  EXPECT_TRUE(bare.Alerts.empty());
  EXPECT_EQ(bare.Objects.Groups.at(0).Objects.at(1).m_ObjectId, 42u);
  EXPECT_EQ(bare.GetTotalSize(), 96 + 6 + 28 + 60);

  SMetaDataAllData sample(slice, &frame, lists, active, CDateTime());
  EXPECT_TRUE(sample.Evaluated);
  ASSERT_EQ(sample.Alerts.size(), 1u);
  EXPECT_EQ(sample.Alerts[0].FilterActive[5], 1);
  EXPECT_EQ(sample.Alerts[0].Lists[6].CumulativeCount, 9);
  // The same frame measured 190 without alerts; the alert record brings it to 238.
  EXPECT_EQ(sample.GetTotalSize(), 96 + 6 + 28 + 60 + 48);

  // A group count beyond the groups present is measured by those present.
  sample.Objects.GroupCount = 5;
  EXPECT_EQ(sample.GetTotalSize(), 96 + 6 + 28 + 60 + 48);
  sample.Clear();
  EXPECT_EQ(sample.GetTotalSize(), 96);
  EXPECT_FALSE(sample.Evaluated);
}

}  // namespace
