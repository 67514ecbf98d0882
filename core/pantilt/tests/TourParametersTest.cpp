/*
 * Feeds tour texts, written as key=value pairs joined by "&", to ParseCameraTourText and checks
 * the record that comes back. The number passed after the text picks which keys are understood and
 * whether values land in a single tour or in the record itself. Most tests start from a new
 * SCameraTourInfo, so a field no key names shows its starting value. The last test goes through a
 * head attached to a camera and reads the result back from the camera's stored record.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/pantilt/TourParameters.h"
#include "core/pantilt/tests/PanTiltTestSupport.h"
#include "platform/os/LocalTime.h"

namespace {

// "HH:MM" of a schedule time, in local time.
std::string Clock(const CDateTime& time) {
  os::SSystemTime fields;
  // A failed conversion gives "?", which matches no expected time, so the comparison fails with a
  // readable text.
  if (!time.ToLocalSystemTime(&fields)) return "?";
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", fields.Hour, fields.Minute, fields.Second);
  return text;
}

const std::vector<int32_t> kNone;

// The state of a tour that no key has touched. Stay time 10 and speed 1 are the starting values,
// so zeroed fields would not pass.
bool IsNewTour(const SCameraTourPosition& tour) {
  return !tour.Enable && tour.Sequence.empty() && tour.StayTime == 10 && tour.Period == 0 && tour.Speed == 1 &&
         !tour.Schedules[0].Enable;
}

TEST(TourParameters, ZuvoKeysOfType2) {
  const SCameraTourInfo record = ParseCameraTourText(
      "TourSelect=b&TourSequenceA=1,2,3&TourStaytimeA=30&TourSpeedA=12,8&TourResume=on&TourRsmTime=20"
      "&TourPeriod=always",
      2, SCameraTourInfo());
  // Tours are selected by letter and counted from 1, so "b" gives 2; 0 means none.
  EXPECT_EQ(record.Select, 2);
  ASSERT_EQ(record.Positions.size(), 5U);
  EXPECT_EQ(record.Positions[0].Sequence, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(record.Positions[0].StayTime, 30);
  // Two speeds share one integer, the first in the upper 16 bits: 12 * 65536 + 8 = 786440.
  EXPECT_EQ(record.Positions[0].Speed, 12 << 16 | 8);
  for (size_t tour = 1; tour < 5; ++tour) EXPECT_TRUE(IsNewTour(record.Positions[tour])) << tour;
  EXPECT_TRUE(record.Resume);
  EXPECT_EQ(record.RsmTime, 20);
  EXPECT_EQ(record.Period, 0);
  EXPECT_FALSE(record.Enable);

  EXPECT_EQ(ParseCameraTourText("a=1&TourSelect=ab&TourSpeedA=7", 2, SCameraTourInfo()).Select, 0);
  EXPECT_EQ(ParseCameraTourText("TourSpeedA=7", 2, SCameraTourInfo()).Positions[0].Speed, 7);
  // Of three numbers the last two count: 2 * 65536 + 3 = 131075. A single number, as above, fills
  // only the lower half.
  EXPECT_EQ(ParseCameraTourText("TourSpeedA=1,2,3", 2, SCameraTourInfo()).Positions[0].Speed, 2 << 16 | 3);
}

TEST(TourParameters, Type1ToursWithSchedules) {
  const SCameraTourInfo record = ParseCameraTourText(
      "Tour=on&TourB=on&TourBPeriod=always&TourBSchedule=1,930,1800,0,0,2400,1,30,45&TourBSpeed=4"
      "&TourBStaytime=15&TourBSequence=4,5",
      1, SCameraTourInfo());
  EXPECT_TRUE(record.Enable);
  const SCameraTourPosition& tour = record.Positions[1];
  EXPECT_TRUE(tour.Enable);
  EXPECT_EQ(tour.Period, 0);
  EXPECT_EQ(tour.Speed, 4);
  EXPECT_EQ(tour.StayTime, 15);
  EXPECT_EQ(tour.Sequence, (std::vector<int32_t>{4, 5}));
  // The schedule list is read in threes: on flag, start, end. So 1,930,1800 is an enabled slot
  // from 09:30 to 18:00, and the nine numbers fill three slots, leaving the fourth disabled.
  EXPECT_TRUE(tour.Schedules[0].Enable);
  EXPECT_EQ(Clock(tour.Schedules[0].StartTime), "09:30:00");
  EXPECT_EQ(Clock(tour.Schedules[0].EndTime), "18:00:00");
  EXPECT_FALSE(tour.Schedules[1].Enable);
  EXPECT_EQ(Clock(tour.Schedules[1].StartTime), "00:00:00");
  EXPECT_EQ(Clock(tour.Schedules[1].EndTime), "00:00:00") << "the end 2400 becomes 0";
  EXPECT_EQ(Clock(tour.Schedules[2].StartTime), "00:00:00") << "30 is no time of day";
  EXPECT_FALSE(tour.Schedules[3].Enable);
  EXPECT_TRUE(IsNewTour(record.Positions[0]));

  EXPECT_EQ(ParseCameraTourText("TourAPeriod=daily", 1, SCameraTourInfo()).Positions[0].Period, 1);
  // Only the exact "on" enables.
  EXPECT_FALSE(ParseCameraTourText("Tour=onx&TourA=ON", 1, SCameraTourInfo()).Enable);
  EXPECT_FALSE(ParseCameraTourText("Tour=onx&TourA=ON", 1, SCameraTourInfo()).Positions[0].Enable);
  // A key is found at the start or after "&", not inside another key.
  EXPECT_FALSE(ParseCameraTourText("XTour=on", 1, SCameraTourInfo()).Enable);
}

TEST(TourParameters, SequenceLists) {
  struct SCase {
    const char* Text;
    int32_t Type;
    std::vector<int32_t> Tour;
    std::vector<int32_t> Record;
  };
  // The first row gives 17 numbers and keeps 16; the last gives 9 and keeps 8. Type 4 fills the
  // record's own sequence and leaves the tour's empty.
  const SCase cases[] = {
      {"TourASequence=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17",
       1,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       kNone},
      {"TourSequenceA=&x=1", 3, {0}, kNone},         // an empty value is one 0
      {"TourSequenceA=1,,x3", 2, {1, 0, 0}, kNone},  // atoi of each item
      {"TourManualFunc=on&TourSequence=1,2,3,4,5,6,7,8,9", 4, kNone, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const SCase& c : cases) {
    const SCameraTourInfo record = ParseCameraTourText(c.Text, c.Type, SCameraTourInfo());
    // Read for type 4 as well, so the parser must always return at least one tour here.
    EXPECT_EQ(record.Positions[0].Sequence, c.Tour) << c.Text;
    EXPECT_EQ(record.Sequence, c.Record) << c.Text;
  }
  const SCameraTourInfo manual =
      ParseCameraTourText("TourManualFunc=on&TourStaytime=40&TourSpeed=3&TourResume=on", 4, SCameraTourInfo());
  EXPECT_TRUE(manual.Enable);
  EXPECT_EQ(manual.StayTime, 40);
  EXPECT_EQ(manual.Speed, 3);
  EXPECT_FALSE(manual.Resume) << "type 4 has no resume key";
}

TEST(TourParameters, Type3RecordSchedule) {
  const SCameraTourInfo record =
      ParseCameraTourText("TourSpeedB=9&TourPeriod=weekly&TourSchedule=1,800,1730", 3, SCameraTourInfo());
  EXPECT_EQ(record.Positions[1].Speed, 9);
  EXPECT_EQ(record.Period, 1);
  // Type 3 keeps its period and schedule in the record itself, while the speed above went to tour
  // B.
  EXPECT_TRUE(record.Schedules[0].Enable);
  EXPECT_EQ(Clock(record.Schedules[0].StartTime), "08:00:00");
  EXPECT_EQ(Clock(record.Schedules[0].EndTime), "17:30:00");
}

TEST(TourParameters, StationPositionsPackChannelAndPreset) {
  const SCameraTourInfo record = ParseCameraTourText(
      "TourSelect=3&Tour3Pos2Channel=2&Tour3Pos2Sequence=7&Tour3Pos3Channel=5&Tour3Pos3Sequence=7"
      "&Tour3Pos4Channel=1&Tour3Pos4Sequence=17&Tour3StayTime=25&Tour3PanSpeed=6&Tour3TiltSpeed=4"
      "&Tour2PanSpeed=6&TourResume=2&TourRsmTime=9",
      5, SCameraTourInfo());
  EXPECT_EQ(record.Select, 3);
  const SCameraTourPosition& tour = record.Positions[2];
  ASSERT_EQ(tour.Sequence.size(), 64U);
  // Position 2 is index 1. The preset sits in the lower 16 bits and the channel above it: 7 + 2 *
  // 65536 = 131079.
  EXPECT_EQ(tour.Sequence[1], 7 | 2 << 16);
  EXPECT_EQ(tour.Sequence[2], 0) << "channel 5 is no channel";
  EXPECT_EQ(tour.Sequence[3], 0) << "preset 17 is no preset";
  EXPECT_EQ(tour.StayTime, 25);
  EXPECT_EQ(tour.Speed, 6 << 16 | 4);
  EXPECT_EQ(record.Positions[1].Speed, 1) << "no tilt speed, no speed";
  EXPECT_TRUE(record.Resume);
  EXPECT_EQ(record.RsmTime, 9);
}

// The station parses into the camera's own record, whose tours may hold shorter sequences.
TEST(TourParameters, StationRecordFromTheCamera) {
  SCameraTourInfo stored;
  stored.Positions.resize(2);
  stored.Positions[0].Sequence = {5, 6};
  stored.Positions[1].Sequence = {1};
  stored.Positions[1].StayTime = 33;
  CHeadCamera camera;
  camera.StoreCameraTourInfo(stored);
  CTestZuvoHead head;
  head.AttachTo(camera);
  head.SetPanTiltType(5);
  // Only the last position is named, so the stored two-entry sequence has to grow to 64 and keep
  // its first values.
  head.ParseTourParameters("Tour1Pos64Channel=4&Tour1Pos64Sequence=16");
  SCameraTourInfo record;
  camera.CopyCameraTourInfo(record);
  ASSERT_EQ(record.Positions.size(), 2U);
  ASSERT_EQ(record.Positions[0].Sequence.size(), 64U);
  EXPECT_EQ(record.Positions[0].Sequence[0], 5);
  EXPECT_EQ(record.Positions[0].Sequence[63], 16 | 4 << 16);
  EXPECT_EQ(record.Positions[1].StayTime, 33) << "the camera's values stay";

  // Other types start from a new record.
  head.SetPanTiltType(2);
  head.ParseTourParameters("TourSelect=a");
  camera.CopyCameraTourInfo(record);
  EXPECT_EQ(record.Select, 1);
  EXPECT_EQ(record.Positions.size(), 5U);
  EXPECT_TRUE(record.Positions[0].Sequence.empty());
  // The head is destroyed before the camera, being declared later, so it is taken off the camera's
  // child list first.
  camera.RemoveChildDevice(&head);
}

}  // namespace
