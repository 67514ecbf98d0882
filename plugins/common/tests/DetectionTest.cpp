// Detection settings, the detection raw data stream and the tampering and audio detection
// switches against the fake camera.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "plugins/common/tests/TestCamera.h"
#include "plugins/tests/support/CameraTest.h"

namespace {

// Checks the requests the detection calls send and how the replies are read. Each test scripts the
// fake camera, connects, makes its calls and takes the requested paths in order with NextPath;
// NothingRequested then shows that a refused or stopped call sent nothing more. Settings travel as
// numbered sets of four windows or, after SetLodDetection, as one size class and one sensitivity.
// The raw data stream is pulled part by part, and its time-out runs on the clock that the fixture
// supplies.
const std::string kObjectDetection = "/command/objectdetection.cgi?";

// Builds a valid set whose windows can be told apart: window k spans (10k, 20k) to (10k + 5, 20k +
// 5), so index 2 gives 20,40,25,45. Threshold and object sizes are filled in the first window
// only, because the set command sends them once for the whole set.
SLibDDetectionParam Windowed(int32_t number) {
  SLibDDetectionParam param;
  param.number = number;
  for (int32_t k = 0; k < 4; ++k) {
    SLibDDetectionWindow& window = param.windows[static_cast<size_t>(k)];
    window.points = {{10 * k, 20 * k}, {10 * k + 5, 20 * k + 5}};
    window.on = 1;
    window.mode = 0;
  }
  SLibDDetectionWindow& first = param.windows[0];
  first.threshold = 50;
  first.minimumWidth = 10;
  first.minimumHeight = 10;
  first.maximumWidth = 200;
  first.maximumHeight = 100;
  return param;
}

// A 64-byte raw data part.
std::string RawPart(const std::string& text) {
  std::string body = text;
  // Pads with blanks to the length of a full part; a text over 64 bytes would be cut.
  // RawDataPartCutShortIsAnError shows what happens to a shorter part.
  body.resize(64, ' ');
  return "{\"body\": " + JsonText(body) + ", \"headers\": [\"Content-Type: text/plain\"]}";
}

class DetectionTest : public CameraTest {
 protected:
  DetectionTest() { m_Camera.SetSecondsClock([this] { return m_Now.load(); }); }

  // Answers the inquiry of the group with the given replies in turn, one per call, and every other
  // request with an empty body.
  void StartWith(const std::vector<std::string>& detectionReplies, const std::string& group = "objectdetection") {
    std::vector<std::string> bodies;
    for (const std::string& reply : detectionReplies) bodies.push_back(Body(reply));
    StartCamera({{InquiryPath(group), Turns(bodies)}, {"*", Body("")}});
    Connect(m_Camera, 1000);
  }

  // Declared before the camera, so it is destroyed after the camera whose clock reads it.
  std::atomic<int64_t> m_Now{500};
  CTestCamera m_Camera;
};

TEST_F(DetectionTest, SetDetectionParamWritesTheSetInThreeCommands) {
  StartWith({""});
  SLibDDetectionParam param = Windowed(1);
  // Values other than 0 and 1 are sent as words too: 2 becomes off here, and mode 5 in the last
  // window becomes mask.
  param.windows[1].on = 2;
  param.windows[3].mode = 5;
  EXPECT_EQ(m_Camera.SetDetectionParam(&param), kLibDDone);
  EXPECT_EQ(NextPath(), kObjectDetection +
                            "Od01ThresholdR=50&Od01ThresholdG=50&Od01ThresholdB=50&Od01MinObjectSize=10,10"
                            "&Od01MaxObjectSize=200,100");
  EXPECT_EQ(NextPath(), kObjectDetection +
                            "Od01Win1=on&Od01Win1Area=0,0,5,5&Od01Win1Mode=det"
                            "&Od01Win2=off&Od01Win2Area=10,20,15,25&Od01Win2Mode=det");
  EXPECT_EQ(NextPath(), kObjectDetection +
                            "Od01Win3=on&Od01Win3Area=20,40,25,45&Od01Win3Mode=det"
                            "&Od01Win4=on&Od01Win4Area=30,60,35,65&Od01Win4Mode=mask");

  // A window needs exactly two corner points. The bad window is the third, which belongs to the
  // last command, so the check must cover all windows before the first command goes out.
  for (const size_t points : {size_t{1}, size_t{3}, size_t{0}}) {
    SLibDDetectionParam wrong = Windowed(99);
    wrong.windows[2].points.resize(points);
    EXPECT_EQ(m_Camera.SetDetectionParam(&wrong), kLibDOutOfRange);
  }
  EXPECT_TRUE(m_Peer.NothingRequested());
}

TEST_F(DetectionTest, FailedDetectionCommandStopsTheRest) {
  StartCamera({{kObjectDetection + "*", Turns({Body(""), Status(500, "Busy")})}});
  Connect(m_Camera, 1000);
  const SLibDDetectionParam param = Windowed(2);
  EXPECT_EQ(m_Camera.SetDetectionParam(&param), kLibDNothingDone);
  // Takes the two commands that were sent. The camera has accepted the first, so kLibDNothingDone
  // does not mean that its settings are as before.
  NextPath();
  NextPath();
  EXPECT_TRUE(m_Peer.NothingRequested());
}

TEST_F(DetectionTest, GetDetectionParamSplitsTheSets) {
  const std::string reply =
      "PositionMode=preset&ODPreDef=1&Od01Mode=on&Od01ThresholdR=30&Od01Win1=on&Od01Win1Area=1,2,3,4"
      "&Od02ThresholdG=40&Od02Win2Mode=mask&Junk=1&Od02MinObjectSize=5,6"
      "&Od99Win1Mode=det&Od99Win4=off&Od99MaxObjectSize=70,80&Od99CandidateFrame=3";
  // One reply for each of the four calls below. The first two are the same, so their different
  // results come from presetCount alone.
  StartWith({reply, reply, "PositionMode=current&ODPreDef=1&Od01ThresholdR=30", "PositionMode=current"});
  m_Camera.PanTiltInfo().presetCount = 16;
  std::vector<SLibDDetectionParam> list(3);
  int32_t positionMode = -1;
  ASSERT_EQ(m_Camera.GetDetectionParam(&list, &positionMode), kLibDDone);
  EXPECT_EQ(positionMode, 0);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].number, 1);
  // ThresholdR and ThresholdG of a set end in the same field: 30 comes from R here, 40 from G in
  // set 2.
  EXPECT_EQ(list[0].windows[0].threshold, 30);
  EXPECT_EQ(list[0].windows[0].on, 1);
  // -1 marks a value that neither this set nor an earlier one reported.
  EXPECT_EQ(list[0].windows[1].mode, -1);
  EXPECT_EQ(list[1].number, 2);
  EXPECT_EQ(list[1].windows[3].threshold, 40);  // every window group
  EXPECT_EQ(list[1].windows[1].mode, 1);
  EXPECT_EQ(list[1].windows[0].on, 1);  // inherited from set 1
  EXPECT_EQ(list[1].windows[2].minimumHeight, 6);
  EXPECT_EQ(list[2].number, 99);
  EXPECT_EQ(list[2].windows[3].on, 0);
  EXPECT_EQ(list[2].windows[0].mode, 0);
  EXPECT_EQ(list[2].windows[1].maximumWidth, 70);
  const std::vector<SLibDPoint>& points = list[2].windows[0].points;
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].x, 3);
  EXPECT_EQ(points[1].y, 4);

  // Without presets only the current position's set is kept, with all sets merged into it.
  m_Camera.PanTiltInfo().presetCount = 0;
  ASSERT_EQ(m_Camera.GetDetectionParam(&list, &positionMode), kLibDDone);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].number, 99);
  // Set 1 gave 30 and set 2 replaced it with 40; set 99 names no threshold, so the 40 remains.
  EXPECT_EQ(list[0].windows[0].threshold, 40);
  EXPECT_EQ(list[0].windows[1].mode, 1);
  EXPECT_EQ(list[0].windows[3].on, 0);

  ASSERT_EQ(m_Camera.GetDetectionParam(&list, &positionMode), kLibDDone);
  EXPECT_EQ(positionMode, 99);
  EXPECT_TRUE(list.empty());  // the last set is not 99
  // Reset so that the 99 expected below must come from this call and not from the one before.
  positionMode = -1;
  ASSERT_EQ(m_Camera.GetDetectionParam(&list, &positionMode), kLibDDone);
  EXPECT_EQ(positionMode, 99);
  EXPECT_TRUE(list.empty());  // no "ODPreDef"
  EXPECT_EQ(m_Camera.ReleaseDetectionParam(&list), kLibDDone);
}

TEST_F(DetectionTest, LodSettings) {
  StartWith({"LODMinObjectSize=tiny&LODSensitivity=40", "LODMinObjectSize=large&LODSensitivity=40",
             "LODSensitivity=x"},
            "lod");
  // From here on the same get and set calls use the lod group instead of the object detection
  // sets.
  m_Camera.SetLodDetection(true);
  // Starts with two entries, so the empty list below shows that a failed read clears what the
  // caller passed in. The size word tiny is unknown and fails the whole read.
  std::vector<SLibDDetectionParam> list(2);
  EXPECT_EQ(m_Camera.GetDetectionParam(&list, nullptr), kLibDNothingDone);
  EXPECT_TRUE(list.empty());
  ASSERT_EQ(m_Camera.GetDetectionParam(&list, nullptr), kLibDDone);
  // The camera reports one pair of values, which is repeated in all 17 sets. The word large
  // becomes size class 2, stored as the minimum width of the first window, and the sensitivity
  // becomes its threshold.
  ASSERT_EQ(list.size(), 17u);
  for (const SLibDDetectionParam& param : list) {
    EXPECT_EQ(param.windows[0].minimumWidth, 2);
    EXPECT_EQ(param.windows[0].threshold, 40);
  }
  EXPECT_EQ(m_Camera.GetDetectionParam(&list, nullptr), kLibDNothingDone);
  EXPECT_TRUE(list.empty());
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(NextPath(), InquiryPath("lod"));

  SLibDDetectionParam param;
  param.windows[0].minimumWidth = 2;
  param.windows[0].threshold = 40;
  EXPECT_EQ(m_Camera.SetDetectionParam(&param), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/lod.cgi?LODMinObjectSize=large&LODSensitivity=40");
  struct SCase {
    int32_t SizeClass;
    int32_t Sensitivity;
  };
  // The first two pairs differ from the accepted 2 and 40 in the size class alone. The other two
  // bring sensitivities of 0 and 101. None of them may cause a request.
  for (const SCase test : {SCase{3, 40}, SCase{-1, 40}, SCase{0, 0}, SCase{1, 101}}) {
    param.windows[0].minimumWidth = test.SizeClass;
    param.windows[0].threshold = test.Sensitivity;
    EXPECT_EQ(m_Camera.SetDetectionParam(&param), kLibDOutOfRange);
  }
  EXPECT_TRUE(m_Peer.NothingRequested());
}

TEST_F(DetectionTest, TamperingAudioDetectionAndPositionMode) {
  StartWith({""});
  // Levels 1 to 3 are the valid ones, so 0 and 4 test both ends.
  EXPECT_EQ(m_Camera.SetTamperingDetection(true, 4), kLibDOutOfRange);
  EXPECT_EQ(m_Camera.SetTamperingDetection(true, 0), kLibDOutOfRange);
  EXPECT_EQ(m_Camera.SetAudioDetection(true), kLibDNotSupported);
  EXPECT_TRUE(m_Peer.NothingRequested());
  EXPECT_EQ(m_Camera.SetTamperingDetection(false, 2), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/system.cgi?TamperingFunc=off&TamperingLevel=middle");
  // The level is sent and stored even when the detection is switched off.
  EXPECT_EQ(m_Camera.StoredTamperingLevel(), 2);
  EXPECT_EQ(m_Camera.SetTamperingDetection(true, 3), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/system.cgi?TamperingFunc=on&TamperingLevel=high");
  // Audio detection is gated by this flag of the model; without it the call above was refused and
  // sent nothing.
  m_Camera.IoInfo().audioDetection = true;
  EXPECT_EQ(m_Camera.SetAudioDetection(true), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/audiodetection.cgi?ADFunc=on");
  // Mode 0 means preset, while 5 is sent as current; GetDetectionParam reports current as 99.
  EXPECT_EQ(m_Camera.SetDetectionPositionMode(5), kLibDDone);
  EXPECT_EQ(NextPath(), kObjectDetection + "PositionMode=current");
  EXPECT_EQ(m_Camera.SetDetectionPositionMode(0), kLibDDone);
  EXPECT_EQ(NextPath(), kObjectDetection + "PositionMode=preset");
}

TEST_F(DetectionTest, RawDataPartsUpdateTheWindowsTheyName) {
  StartCamera({{"/mddata.cgi", "{\"hold\": true, \"parts\": [" + RawPart("Window2=7&Window4=9") + ", " +
                                   RawPart("Window1=5\r\nWindow3=-2\r\nWindow2=x") + "]}"},
               {"*", Body("")}});
  Connect(m_Camera, 1000);
  // The caller's array is updated in place. The first part names windows 2 and 4, so 1 and 3 keep
  // their numbers: 1, 7, 3, 9. In the second part Window2=x is no number, so the 7 stays, while -2
  // is taken as it is.
  int32_t values[4] = {1, 2, 3, 4};
  EXPECT_EQ(m_Camera.GetDetectionRawData(values), kLibDNothingDone);
  ASSERT_EQ(m_Camera.StartDetectionRawData(), kLibDDone);
  EXPECT_EQ(NextPath(), "/mddata.cgi");
  EXPECT_EQ(m_Camera.GetDetectionRawData(values), kLibDDone);
  EXPECT_EQ(std::vector<int32_t>(values, values + 4), (std::vector<int32_t>{1, 7, 3, 9}));
  EXPECT_EQ(m_Camera.GetDetectionRawData(values), kLibDDone);
  EXPECT_EQ(std::vector<int32_t>(values, values + 4), (std::vector<int32_t>{5, 7, -2, 9}));
  // Silence: -300 until it lasts longer than the time-out.
  m_Now += 1;
  EXPECT_EQ(m_Camera.GetDetectionRawData(values), kLibDNoFrame);
  // Now 2 seconds without data against the time-out of 1000 given to Connect; the single second
  // before was not yet longer than it.
  m_Now += 1;
  EXPECT_EQ(m_Camera.GetDetectionRawData(values), kLibDTimeout);
  std::string timedOut;
  EXPECT_EQ(m_Camera.GetLastErrorText(&timedOut), kLibDDone);
  EXPECT_EQ(timedOut, "Detection data stream: nothing received within the time-out");
  EXPECT_EQ(m_Camera.StopDetectionRawData(), kLibDDone);
  EXPECT_EQ(m_Camera.GetDetectionRawData(values), kLibDNothingDone);
  EXPECT_TRUE(m_Peer.NothingRequested());
}

TEST_F(DetectionTest, RawDataPartCutShortIsAnError) {
  StartCamera({{"/mddata.cgi", "{\"parts\": [{\"body\": \"Window1=3\", \"headers\": [\"X: 1\"]}]}"}});
  Connect(m_Camera, 1000);
  ASSERT_EQ(m_Camera.StartDetectionRawData(), kLibDDone);
  int32_t values[4] = {1, 2, 3, 4};
  EXPECT_EQ(m_Camera.GetDetectionRawData(values), kLibDNothingDone);
  // The 9-byte body holds a readable Window1=3, but a part that is too short is refused as a
  // whole.
  EXPECT_EQ(values[0], 1);
  std::string text;
  m_Camera.GetLastErrorText(&text);
  EXPECT_EQ(text, "Raw data part cut short");
}

}  // namespace
