/*
 * Checks the request paths that BuildCameraTourRequests makes from a tour record for the pan/tilt
 * types 1 to 5, and for 0 and 6, which yield none. Each test fills a SCameraTourInfo, lets Paths
 * reduce the requests to their strings and compares whole paths or, through Holds, parts of them.
 * Fields a test leaves unset also show up in the expected strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pantilt/CameraTourRequests.h"

namespace {

std::vector<std::string> Paths(const SCameraTourInfo& info, int32_t type, bool* cut = nullptr) {
  bool wasCut = false;
  std::vector<std::string> paths;
  for (const SCameraTourRequest& request : BuildCameraTourRequests(info, type, wasCut)) paths.push_back(request.Path);
  if (cut != nullptr) *cut = wasCut;
  return paths;
}

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CameraTourRequests, ResumeTimeIsHeldTo5To600) {
  struct SCase {
    bool Resume;
    int32_t RsmTime;
    const char* Sent;
  };
  // A time of 0 turns resuming off although Resume is true, while -7 is only raised to 5. With
  // resuming off the time sent is 5, even for 60.
  const SCase cases[] = {{true, 3, "&TourResume=on&TourRsmTime=5"},  {true, 900, "&TourResume=on&TourRsmTime=600"},
                         {true, 0, "&TourResume=off&TourRsmTime=5"}, {false, 60, "&TourResume=off&TourRsmTime=5"},
                         {true, -7, "&TourResume=on&TourRsmTime=5"}, {true, 60, "&TourResume=on&TourRsmTime=60"}};
  for (const SCase& c : cases) {
    SCameraTourInfo info;
    info.Resume = c.Resume;
    info.RsmTime = c.RsmTime;
    for (int32_t type : {1, 2, 3, 4}) EXPECT_TRUE(Holds(Paths(info, type)[0], c.Sent)) << type << " " << c.RsmTime;
  }
}

TEST(CameraTourRequests, Dialects) {
  SCameraTourInfo info;
  info.Select = 2;
  info.Enable = true;
  info.Period = 1;
  // One tour more than the letters A to E, so that the checks for TourF and SequenceF have
  // something to catch.
  info.Positions.resize(6);
  info.Positions[0].Enable = true;
  info.Positions[0].Sequence = {1, 3, 5};
  // This is 1572884, the number types 1 and 3 send; type 2 sends the halves as 24,20.
  info.Positions[0].Speed = 24 * 65536 + 20;
  info.Positions[1].Period = 0;
  info.Sequence = {7, 8};
  info.StayTime = 4;
  info.Speed = 9;

  const std::string type1 = Paths(info, 1)[0];
  EXPECT_EQ(type1.rfind("/command/presetposition.cgi?Tour=on&TourA=on&TourASequence=1,3,5&TourAStaytime=10"
                        "&TourAPeriod=always&TourASpeed=1572884&TourB=off&TourBSequence=&",
                        0),
            0u)
      << type1;
  EXPECT_TRUE(Holds(type1, "TourESpeed")) << "tours A to E";
  EXPECT_FALSE(Holds(type1, "TourF"));

  const std::string type2 = Paths(info, 2)[0];
  EXPECT_TRUE(Holds(type2, "?TourSelect=b&TourSequenceA=1,3,5&TourStaytimeA=10&TourSpeedA=24,20&")) << type2;
  EXPECT_TRUE(Holds(type2, "&TourPeriod=schedule")) << type2;
  EXPECT_FALSE(Holds(type2, "SequenceF"));

  const std::string type3 = Paths(info, 3)[0];
  EXPECT_TRUE(Holds(type3, "?TourSelect=b&TourSequenceA=1,3,5&TourStaytimeA=10&TourSpeedA=1572884&")) << type3;

  // Type 4 sends the settings first and the trigger second; with Enable off, the trigger is left
  // out.
  EXPECT_EQ(Paths(info, 4),
            (std::vector<std::string>{"/command/presetposition.cgi?TourManualFunc=on&TourResume=off&TourRsmTime=5"
                                      "&TourSequence=7,8&TourStaytime=4&TourSpeed=9",
                                      "/command/main.cgi?Trigger=onetimetour"}));
  info.Enable = false;
  EXPECT_EQ(Paths(info, 4).size(), 1u);

  info.Select = 9;
  EXPECT_TRUE(Holds(Paths(info, 3)[0], "?TourSelect=none&")) << "no tour to select";

  // One leading request and one for each of the six tours; the limit of five does not hold here.
  EXPECT_EQ(Paths(info, 5).size(), 7u) << "the station takes all tours";
  EXPECT_TRUE(Paths(info, 0).empty());
  EXPECT_TRUE(Paths(info, 6).empty());
}

TEST(CameraTourRequests, StationPositionsEndAtTheFirstEmptyOne) {
  SCameraTourInfo info;
  info.Positions.resize(2);
  // Entries are channel * 65536 + preset. The 0 in third place ends the list, so the 1-7 behind it
  // is not sent.
  info.Positions[0].Sequence = {1 * 65536 + 3, 2 * 65536 + 5, 0, 1 * 65536 + 7};
  // 0x103 is 259, whose lowest byte is 3, hence 4-3 in the path.
  info.Positions[1].Sequence = {1 * 65536 + 1, 1 * 65536 + 2, 4 * 65536 + 0x103};
  const std::vector<std::string> paths = Paths(info, 5);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[1],
            "/command/tourset.cgi?&TourSelect=1&Pos1Sequence=1-3&Pos2Sequence=2-5&StayTime=10&PanSpeed=0&TiltSpeed=1");
  EXPECT_TRUE(Holds(paths[2], "&TourSelect=2&Pos1Sequence=1-1&Pos2Sequence=1-2&Pos3Sequence=4-3&StayTime"))
      << "the preset is the lowest byte";
}

TEST(CameraTourRequests, LongSequencesAreCut) {
  SCameraTourInfo info;
  info.Positions.resize(1);
  for (int32_t i = 1; i <= 17; ++i) info.Positions[0].Sequence.push_back(i);
  bool cut = false;
  const std::string type3 = Paths(info, 3, &cut)[0];
  EXPECT_TRUE(cut);
  // The "&" right after 16 shows that the seventeenth entry is gone.
  EXPECT_TRUE(Holds(type3, "=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16&")) << type3;

  info.Sequence = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_TRUE(Holds(Paths(info, 4, &cut)[0], "&TourSequence=1,2,3,4,5,6,7,8&"));
  EXPECT_TRUE(cut);

  info.Positions[0].Sequence.assign(65, 65536 + 1);
  const std::string station = Paths(info, 5, &cut)[1];
  EXPECT_TRUE(cut);
  EXPECT_TRUE(Holds(station, "&Pos64Sequence=1-1&StayTime"));
  EXPECT_FALSE(Holds(station, "Pos65"));

  // Sixteen entries just fit. cut is still true from the call before, so this also shows that
  // Paths overwrites it, and that the nine entries of info.Sequence do not count for type 1.
  info.Positions[0].Sequence.assign(16, 1);
  Paths(info, 1, &cut);
  EXPECT_FALSE(cut);
}

}  // namespace
