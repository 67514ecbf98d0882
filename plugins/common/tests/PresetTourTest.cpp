// Presets, tours and shadow tours against the fake camera: numbering, the preset name's
// encoding and list parse, and the checks and text of the tour commands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/common/tests/TestCamera.h"
#include "plugins/tests/support/CameraTest.h"

namespace {

const std::string kPresetPosition = "/command/presetposition.cgi?";

class PresetTourTest : public CameraTest {
 protected:
  // Queues one reply per presetposition inquiry, in the order given. Other requests fall to the
  // "*" route and get an empty body, which the commands here take as success. Later inquiries
  // depend on how many came before, so a test must make them in the order of its replies.
  void StartWith(const std::vector<std::string>& presetReplies) {
    std::vector<std::string> bodies;
    for (const std::string& reply : presetReplies) bodies.push_back(Body(reply));
    StartCamera({{InquiryPath("presetposition"), Turns(bodies)}, {"*", Body("")}});
    Connect(m_Camera);
    // The upper values differ, 100 for pan and 80 for tilt, so a test can see which one a command
    // used: CallPreset sends 80.
    m_Camera.PanTiltInfo().panSpeed = {1, 100, 1};
    m_Camera.PanTiltInfo().tiltSpeed = {1, 80, 1};
  }

  static SLibDTour Tour(bool on, std::vector<int32_t> sequence, int32_t stayTime, int32_t speed) {
    SLibDTour tour;
    tour.on = on;
    tour.sequence = std::move(sequence);
    tour.stayTime = stayTime;
    tour.speed = speed;
    return tour;
  }

  CTestCamera m_Camera;  // 20 presets
};

TEST_F(PresetTourTest, PresetCommandsNumberFromOne) {
  StartWith({""});
  // The host counts presets from 0 and the camera from 1: index 0 goes out as 1, and index 19, the
  // last of 20, as 20.
  EXPECT_EQ(m_Camera.ClearPreset(0), kLibDDone);
  EXPECT_EQ(NextPath(), kPresetPosition + "PresetClear=1");
  EXPECT_EQ(m_Camera.CallPreset(19), kLibDDone);
  EXPECT_EQ(NextPath(), kPresetPosition + "PresetCall=20,80");

  struct SCase {
    int32_t Index;
    const char* Name;
    const char* Sent;
  };
  // The name is percent-encoded byte by byte, so the two UTF-8 bytes C3 BC become %C3%BC. The
  // comma inside a name must become %2C because plain commas separate the number, the name and
  // "on" in the command.
  const SCase sets[] = {
      {0, "Gate 2", "PresetSet=1,Gate%202,on"},
      {4, "&", "PresetSet=5,%26,on"},
      {19, "Tor\xC3\xBC/1,x", "PresetSet=20,Tor%C3%BC%2F1%2Cx,on"},
  };
  for (const SCase& test : sets) {
    const SLibDPreset preset{test.Index, test.Name};
    EXPECT_EQ(m_Camera.SetPreset(&preset), kLibDDone);
    EXPECT_EQ(NextPath(), kPresetPosition + test.Sent);
  }

  // Each of these breaks a single rule: the first has a good index but no name, the other two have
  // a good name but an index just outside 0 to 19.
  const SLibDPreset unnamed{0, ""};
  const SLibDPreset beyond{20, "Gate"};
  const SLibDPreset negative{-1, "Gate"};
  EXPECT_EQ(m_Camera.SetPreset(&unnamed), kLibDOutOfRange);
  EXPECT_EQ(m_Camera.SetPreset(&beyond), kLibDOutOfRange);
  EXPECT_EQ(m_Camera.SetPreset(&negative), kLibDOutOfRange);
  EXPECT_EQ(m_Camera.ClearPreset(20), kLibDOutOfRange);
  EXPECT_EQ(m_Camera.CallPreset(-1), kLibDOutOfRange);
  // With no presets at all even index 0 is refused, so the limit is read from the table at each
  // call and not fixed at 20.
  m_Camera.PanTiltInfo().presetCount = 0;
  EXPECT_EQ(m_Camera.CallPreset(0), kLibDOutOfRange);
  // The refusals must come before anything is sent. This check works because NextPath has already
  // taken the request of each accepted command above.
  EXPECT_TRUE(m_Peer.NothingRequested());
}

TEST_F(PresetTourTest, SetPresetWaitsLongerWithoutChangingTheTimeOut) {
  // The camera takes its time to store a preset: longer than the connection's time-out.
  StartCamera({{kPresetPosition + "PresetSet=1,Slow,on", "{\"delay_ms\": 2000}"}, {"*", Body("")}});
  // The scripted delay of 2000 ms is twice this time-out, so SetPreset can only succeed if it
  // waits longer than the connection's setting.
  Connect(m_Camera, 1000);
  const SLibDPreset preset{0, "Slow"};
  EXPECT_EQ(m_Camera.SetPreset(&preset), kLibDDone);
  EXPECT_EQ(NextPath(), kPresetPosition + "PresetSet=1,Slow,on");
  SLibDConnectInfo info;
  ASSERT_EQ(m_Camera.GetConnectInfo(&info), kLibDDone);
  // The longer wait belongs to the one command; the stored time-out must still read 1000
  // afterwards.
  EXPECT_EQ(info.timeoutMs, 1000);
}

TEST_F(PresetTourTest, PresetNamesAreParsedInPairs) {
  struct SCase {
    const char* Reply;
    int32_t Result;
    std::vector<std::pair<size_t, std::string>> Named;
  };
  // The value is a run of number,name pairs, and the numbers count from 1, so "3,Door" lands at
  // index 2. An empty name, a number that is no number or one above 20 ends the parse with 0. A
  // last number without a name, as the 7 in the fourth case, is dropped without failing. Names are
  // kept as sent, so %20 is not decoded.
  const SCase cases[] = {
      {"PresetName=1,Gate,3,Door&Other=1", 1, {{0, "Gate"}, {2, "Door"}}},
      {"PresetName=1,,3,Door", 0, {}},
      {"PresetName=1,Gate,21,Door", 0, {{0, "Gate"}}},  // parsed before the stop stays
      {"PresetName=20,Last%20one,7", 1, {{19, "Last%20one"}}},
      {"PresetName=x,Gate", 0, {}},
      {"PresetName=&A=1", 0, {}},
      {"NoNames=1", 0, {}},
  };
  std::vector<std::string> replies;
  for (const SCase& test : cases) replies.push_back(test.Reply);
  // The replies are queued in the order of the cases, so the loop below has to make one inquiry
  // per case, or the later cases would be compared with the wrong reply.
  StartWith(replies);
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Reply);
    // The stale entry shows that the list is rebuilt, even when the parse fails: 20 entries come
    // back, each with its own position as index and an empty name unless the reply named it.
    std::vector<SLibDPreset> list{{5, "stale"}};
    EXPECT_EQ(m_Camera.GetPresetList(&list), test.Result);
    ASSERT_EQ(list.size(), 20u);
    std::vector<std::pair<size_t, std::string>> named;
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].index, static_cast<int32_t>(i));
      if (!list[i].name.empty()) named.emplace_back(i, list[i].name);
    }
    EXPECT_EQ(named, test.Named);
    EXPECT_EQ(m_Camera.ReleasePresetList(&list), kLibDDone);
  }
}

TEST_F(PresetTourTest, SetTourChecksEveryTourAndWritesThemInOneCommand) {
  StartWith({""});
  // SetTour wants exactly the tours numbered 1 to tourCount, here 1 and 2, which the command
  // writes as the letters A and B.
  m_Camera.PanTiltInfo().tourCount = 2;
  SLibDTourList list;
  list.tourOn = true;
  // A resume time of 0 means no resuming: TourResume=off is sent and TourRsmTime is left out.
  list.resumeTime = 0;
  list.tours[1] = Tour(true, {1, 2}, 10, 24);
  list.tours[2] = Tour(false, {3, 4}, 5, 1);
  EXPECT_EQ(m_Camera.SetTour(&list), kLibDDone);
  EXPECT_EQ(NextPath(), kPresetPosition +
                            "Tour=on&TourResume=off"
                            "&TourA=on&TourASequence=1,2&TourAStaytime=10&TourAPeriod=always&TourASpeed=24"
                            "&TourB=off&TourBSequence=3,4&TourBStaytime=5&TourBPeriod=always&TourBSpeed=1");
  list.tourOn = false;
  list.resumeTime = 3600;
  EXPECT_EQ(m_Camera.SetTour(&list), kLibDDone);
  // Searching backwards from position 0 can only match at the start, so this compares the
  // beginning of the path. 3600 is the longest resume time accepted, as 3601 is refused below.
  EXPECT_EQ(NextPath().rfind(kPresetPosition + "Tour=off&TourResume=on&TourRsmTime=3600&TourA=on&", 0), 0u);

  struct SCase {
    const char* Name;
    void (*Change)(SLibDTourList&);
  };
  // Each case makes one change to a list that was just accepted, so that change alone causes the
  // refusal. Some of them touch tour 2, which is off: its stay time, speed and sequence are
  // checked all the same.
  const SCase refused[] = {
      {"two on", [](SLibDTourList& l) { l.tours[2].on = true; }},
      {"resume 4", [](SLibDTourList& l) { l.resumeTime = 4; }},
      {"resume 3601", [](SLibDTourList& l) { l.resumeTime = 3601; }},
      {"stay 0", [](SLibDTourList& l) { l.tours[2].stayTime = 0; }},
      {"stay 3601", [](SLibDTourList& l) { l.tours[1].stayTime = 3601; }},
      {"speed 25", [](SLibDTourList& l) { l.tours[1].speed = 25; }},
      {"speed 0", [](SLibDTourList& l) { l.tours[2].speed = 0; }},
      {"empty sequence", [](SLibDTourList& l) { l.tours[2].sequence.clear(); }},
      {"one tour", [](SLibDTourList& l) { l.tours.erase(2); }},
      {"three tours", [](SLibDTourList& l) { l.tours[3] = l.tours[1]; }},
      {"numbers 1 and 3", [](SLibDTourList& l) {
         // The copy has to come before the erase, since at(2) would throw once the entry is gone.
         // The list still holds two tours, so a check of the count alone would let it through.
         l.tours[3] = l.tours.at(2);
         l.tours.erase(2);
       }},
  };
  for (const SCase& test : refused) {
    SCOPED_TRACE(test.Name);
    SLibDTourList changed = list;
    test.Change(changed);
    EXPECT_EQ(m_Camera.SetTour(&changed), kLibDOutOfRange);
  }
  m_Camera.PanTiltInfo().tourCount = 0;
  SLibDTourList none;
  // The empty list matches the count of 0, yet it is refused: a camera without tours takes no tour
  // command.
  EXPECT_EQ(m_Camera.SetTour(&none), kLibDOutOfRange);
  EXPECT_TRUE(m_Peer.NothingRequested());
}

TEST_F(PresetTourTest, InquireToursReadsEachLetter) {
  StartWith({"x=0&Tour=on&TourResume=on&TourRsmTime=30&TourA=on&TourASequence=1,2,3&TourAStaytime=20"
             "&TourASpeed=12&TourB=off&TourBSequence=7&TourC=on",
             "x=0&Tour=off&TourResume=off&TourRsmTime=30"});
  m_Camera.PanTiltInfo().tourCount = 3;
  SLibDTourList list;
  // Tour 9 is not among the camera's three; the size check below shows that the inquiry drops what
  // the list held before.
  list.tours[9] = Tour(true, {1}, 1, 1);
  ASSERT_EQ(m_Camera.InquireTours(&list), kLibDDone);
  EXPECT_TRUE(list.tourOn);
  EXPECT_EQ(list.resumeTime, 30);
  ASSERT_EQ(list.tours.size(), 3u);
  EXPECT_TRUE(list.tours[1].on);
  EXPECT_EQ(list.tours[1].sequence, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(list.tours[1].stayTime, 20);
  EXPECT_EQ(list.tours[1].speed, 12);
  // A single number is no sequence; absent keys keep the defaults.
  EXPECT_FALSE(list.tours[2].on);
  EXPECT_TRUE(list.tours[2].sequence.empty());
  EXPECT_EQ(list.tours[2].stayTime, 10);
  EXPECT_EQ(list.tours[2].speed, 24);
  EXPECT_TRUE(list.tours[3].on);

  ASSERT_EQ(m_Camera.InquireTours(&list), kLibDDone);
  EXPECT_FALSE(list.tourOn);
  // The second reply still carries TourRsmTime=30, but with TourResume=off the time reads as 0,
  // the same form SetTour takes for no resuming.
  EXPECT_EQ(list.resumeTime, 0);
  EXPECT_EQ(m_Camera.ReleaseTours(&list), kLibDDone);
}

TEST_F(PresetTourTest, ShadowTours) {
  StartWith({"x=0&STour=on&STourResume=on&STourRsmTime=15&STourMaxRecordTime=120&STourA=off"
             "&STourARecordedTime=33&STourB=on"});
  SLibDShadowTourList list;
  // While shadowTourCount has not been set, the inquiry and the write report that the feature is
  // missing, but a start fails on its number instead.
  EXPECT_EQ(m_Camera.InquireShadowTours(&list), kLibDNotSupported);
  EXPECT_EQ(m_Camera.SetShadowTour(&list), kLibDNotSupported);
  EXPECT_EQ(m_Camera.StartShadowTour(1), kLibDOutOfRange);
  EXPECT_TRUE(m_Peer.NothingRequested());
  EXPECT_EQ(m_Camera.StopShadowTour(), kLibDDone);
  // Stopping needs no count: it goes out even here and switches off all four letters A to D.
  EXPECT_EQ(NextPath(), kPresetPosition + "STour=off&STourA=off&STourB=off&STourC=off&STourD=off");

  m_Camera.PanTiltInfo().shadowTourCount = 3;
  ASSERT_EQ(m_Camera.InquireShadowTours(&list), kLibDDone);
  EXPECT_EQ(NextPath(), InquiryPath("presetposition"));
  EXPECT_TRUE(list.shadowTourOn);
  EXPECT_EQ(list.resumeTime, 15);
  EXPECT_EQ(list.maximumRecordingTime, 120);
  ASSERT_EQ(list.tours.size(), 3u);
  EXPECT_EQ(list.tours[1].recordedTime, 33);
  EXPECT_TRUE(list.tours[2].on);
  // The reply has no keys for tour C, but an entry is still made for it because the count is 3.
  EXPECT_EQ(list.tours[3].recordedTime, 0);

  // The list just read can be written back as it is. The recorded times and the maximum recording
  // time are only read, so they do not appear in the command.
  EXPECT_EQ(m_Camera.SetShadowTour(&list), kLibDDone);
  EXPECT_EQ(NextPath(), kPresetPosition +
                            "STour=on&STourResume=on&STourRsmTime=15&STourA=off&STourAPeriod=always"
                            "&STourB=on&STourBPeriod=always&STourC=off&STourCPeriod=always");
  // Tour 2 is on already, and two tours on at once are refused.
  list.tours[1].on = true;
  EXPECT_EQ(m_Camera.SetShadowTour(&list), kLibDOutOfRange);
  // This removes the second tour that is on, but leaves only numbers 2 and 3 where 1 to 3 are
  // required, so the list is refused for another reason.
  list.tours.erase(1);
  EXPECT_EQ(m_Camera.SetShadowTour(&list), kLibDOutOfRange);

  EXPECT_EQ(m_Camera.StartShadowTour(4), kLibDOutOfRange);
  EXPECT_EQ(m_Camera.StartShadowTourRecord(0), kLibDOutOfRange);
  EXPECT_EQ(m_Camera.StartShadowTourPreview(4), kLibDOutOfRange);
  EXPECT_TRUE(m_Peer.NothingRequested());
  EXPECT_EQ(m_Camera.StartShadowTour(2), kLibDDone);
  // Starting one tour also switches the others off in the same command, up to the count of 3, so D
  // is not named.
  EXPECT_EQ(NextPath(), kPresetPosition + "STour=on&STourA=off&STourB=on&STourC=off");
  EXPECT_EQ(m_Camera.StartShadowTourRecord(3), kLibDDone);
  // The number becomes a letter counted from A: 1 is A, 3 is C.
  EXPECT_EQ(NextPath(), kPresetPosition + "STourRecord=C");
  EXPECT_EQ(m_Camera.StopShadowTourRecord(), kLibDDone);
  EXPECT_EQ(NextPath(), kPresetPosition + "STourRecord=stop");
  EXPECT_EQ(m_Camera.StartShadowTourPreview(1), kLibDDone);
  EXPECT_EQ(NextPath(), kPresetPosition + "STourPreview=A");
  EXPECT_EQ(m_Camera.StopShadowTourPreview(), kLibDDone);
  EXPECT_EQ(NextPath(), kPresetPosition + "STourPreview=stop");
}

}  // namespace
