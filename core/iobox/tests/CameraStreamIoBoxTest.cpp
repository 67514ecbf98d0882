/*
 * Checks the camera boxes that learn of motion from a stream the camera keeps sending. Most tests
 * drive a box by hand: they set properties, ask for their requests, read the queue, and feed in
 * stream parts, replies and errors at chosen times. The two peer tests at the end let the box run
 * its own worker threads against a fake camera process, and read the requests from the peer's log.
 * A setting stays pending until it is requested, and a failed request makes it pending again or is
 * queued anew. The motion pin has type 1002 on the JQM boxes and type 1 on the VTZ ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "core/device/ports/TcpIpPort.h"
#include "core/iobox/CorvellJqmMpeg4IoBox.h"
#include "core/iobox/CorvellVtzMpeg4IoBox.h"
#include "core/iobox/tests/CameraIoBoxTestSupport.h"
#include "core/iobox/tests/CameraPeerTestSupport.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

using SEvents = std::vector<std::tuple<int32_t, int32_t, std::string>>;
using SStrings = std::vector<std::string>;

// The stream boxes driven by hand, with the model's pins: inputs, outputs, then the
// detection pin (number 2 on both). Their id stays 0 unless a test needs the camera side.
template <class TBox>
class TTestStreamBox : public TDrivenCameraBox<TBox> {
 public:
  bool Pass(CDateTime now) { return this->RunIdlePass(now); }
  // Reports the command as lost while receiving, the way a broken connection would; the box
  // decides by its description what to repeat.
  void Fail(const CCommandBlock& command) { this->OnError(command, eDeviceErrorReceiving); }
  bool IsPending(const char* name) { return this->FindProperty(name, false, false)->IsRequestPending(); }
  // What the box queued: "target|description".
  SStrings Queued() {
    // Hides the base class method of the same name: it drops the leading "GET " and does not fill
    // Last. A test that needs the header lines has to call Targets() instead. A command without a
    // target must not be in the queue, as substr(4) throws on an empty address.
    SStrings queued;
    CCommandBlock command;
    while (this->PopCommand(command))
      queued.push_back(Text(command.GetAddress()).substr(4) + "|" + command.GetDescription().c_str());
    return queued;
  }
  std::vector<int32_t> Values(int32_t number, int32_t type) {
    int32_t values[4] = {};
    this->GetPinValues(number, type, values[0], values[1], values[2], values[3]);
    return {values[0], values[1], values[2], values[3]};
  }
};

class CTestMpeg4 : public TTestStreamBox<CCorvellJqmMpeg4IoBox> {
 public:
  CTestMpeg4() {
    // The detection pin is numbered after the inputs and the outputs do not count, so one input
    // makes it number 2.
    AddInputPins(1);
    AddOutputPins(1, false);
    AddMotionPins(1, "VMD (Camera)");
  }
  // Goes straight to the parser with a time of the test's choosing and so passes by the stream
  // handling that Received() goes through, such as dropping a part after a settings change.
  bool Part(const std::string& body, CDateTime now) { return ApplyMotionData(CDataArray(body.c_str()), now); }
  // A part as the raw-data device hands it over.
  bool Received(const std::string& body) {
    CCommandBlock reply;
    reply.Data = CDataArray(body.c_str());
    CCommandBlock command;
    command.SetDescription(kStreamDescription);
    return OnChildReceived(&m_RawData, reply, command);
  }
  // Answers the combined settings request. Until that reply the box counts its settings as not
  // sent; after it, settings go out one at a time.
  void SettingsTaken() {
    Reply(kAllSettingsDescription, "");
    Take();
  }
};

class CTestVtz : public TTestStreamBox<CCorvellVtzMpeg4IoBox> {
 public:
  CTestVtz() {
    AddInputPins(1);
    AddOutputPins(1, false);
    AddActivityPins(1, "VMD (Camera)");
  }
  bool Part(const std::string& body, CDateTime now) { return ApplyActivityData(CDataArray(body.c_str()), now); }
  std::vector<std::string> Played;

 protected:
  // Keeps the path instead of sending the file, so a test can check which sounds were played and
  // in what order.
  void SendAudioFile(const CStdStr& path) override { Played.push_back(path); }
};

TEST(CameraStreamIoBox, OutputsAndSensorsSpeakEachModelsDialect) {
  // The same action is asked of both boxes, with the station's output inverted, so that "on"
  // becomes alarmout1on for the one and AlarmOut1off for the other.
  CTestMpeg4 motion;
  CTestVtz station;
  EXPECT_EQ(motion.GetName(), "JQM Mpeg4 IO-Box");
  EXPECT_EQ(station.GetName(), "VTZ Mpeg4 IO-Box");
  EXPECT_EQ(motion.GetPin(2, 1002).Name, "VMD (Camera)");
  EXPECT_EQ(station.GetPin(2, 1).Name, "VMD (Camera)");
  motion.Enable(1, 3);
  station.Enable(1, 3, true);
  ASSERT_TRUE(motion.SetOutput(1, 1, {}));
  ASSERT_TRUE(station.SetOutput(1, 1, {}));
  EXPECT_FALSE(motion.Pass(kNoon));
  EXPECT_FALSE(station.Pass(kNoon));
  EXPECT_EQ(motion.Targets(), SStrings{"/command/main.cgi?Trigger=alarmout1on"});
  EXPECT_EQ(station.Targets(), SStrings{"/command/trigger.cgi?AlarmOut1off"});

  motion.Enable(1, 0);
  // The output has been sent by now, so this pass is free to poll the input.
  EXPECT_FALSE(motion.Pass(kNoon));
  EXPECT_EQ(motion.Targets(), SStrings{"/command/inquiry.cgi?inq=sensor"});
  motion.Take();
  EXPECT_TRUE(motion.Reply("IO Sense", "Sensor1=1"));
  EXPECT_EQ(motion.Take(), (SEvents{{3, 1, "Input Change"}}));
}

// Sound outputs differ from the switched ones, which go out one per pass: a single idle call plays
// every waiting file and raises an event for each.
TEST(CameraStreamIoBox, TheStationPlaysTwoSoundFilesInOnePass) {
  CTestVtz station;
  for (int32_t number : {7, 8}) {
    CIoBox::CIoPin pin;
    pin.Type = CCorvellJqmWithAudioOutputIoBox::kAudioOutputPin;
    pin.PinNumber = number;
    station.AddPin(pin);
    // The sound record is tied to the pin added above by the number they share.
    SAudioOutputPin record;
    record.PinNumber = number;
    record.SoundFile = number == 7 ? "bell.g711" : "horn.g711";
    ASSERT_TRUE(station.SetAudioOutputPin(record));
    ASSERT_TRUE(station.SetOutput(number, 1, {}));
  }
  station.Take();
  EXPECT_FALSE(station.OnIdleCommand(nullptr));
  EXPECT_EQ(station.Played, (SStrings{"bell.g711", "horn.g711"}));
  EXPECT_EQ(station.Take(), (SEvents{{4, 7, "Set Output"}, {4, 8, "Set Output"}}));
}

TEST(CameraStreamIoBox, MotionSettingsGoOutCombinedFirstThenAlone) {
  CTestMpeg4 unnamed;
  unnamed.SetValue("Threshold1", "300");
  EXPECT_FALSE(unnamed.Request("Threshold1")) << "a box without id sends nothing";

  CTestMpeg4 box;
  box.SetDeviceId(7);
  box.SetValue("Threshold2", "350");
  // The corner 0,0 goes out as 1,1, as the request below shows: the camera's coordinates start at
  // 1.
  box.SetValue("DetectionArea1", "0,0,320,240");
  // Asking for one setting sends all the pending ones together as long as the camera has not
  // answered a combined request, so the area goes along with the threshold.
  ASSERT_TRUE(box.Request("Threshold2"));
  EXPECT_EQ(box.Queued(), SStrings{"/command/motiondetection.cgi?MdWin2Threshold=350&MdWin1Area=1,1,320,240|"
                                   "All Camera Motion Detection"});
  // Queueing the request is not enough; only the camera's reply marks the settings as sent.
  EXPECT_FALSE(box.AreMotionSettingsSent());
  box.SettingsTaken();
  ASSERT_TRUE(box.AreMotionSettingsSent());

  struct SCase {
    const char* Name;
    const char* Value;
    const char* Target;
  };
  // From here on each setting has a request of its own, described by its name. The disable
  // duration is turned into a count of 30 for each unit, so 2 goes out as 60.
  const SCase cases[] = {
      {"Sensitivity4", "7", "/command/motiondetection.cgi?MdWin4Sensitivity=7|Sensitivity4Request"},
      {"MDDisableDuration", "2", "/command/motiondetection.cgi?MdDisableCount=60|MDDisableDurationRequest"},
      {"Area2Enable", "1", "/command/motiondetection.cgi?MdWin2=on|Area2EnableRequest"},
      {"Area1Enable", "0", "/command/motiondetection.cgi?MdWin1=off|Area1EnableRequest"},
  };
  for (const SCase& c : cases) {
    box.SetValue(c.Name, c.Value);
    EXPECT_TRUE(box.Request(c.Name));
    EXPECT_EQ(box.Queued(), SStrings{c.Target});
  }
  EXPECT_FALSE(box.Request("AlarmStreamType")) << "not a camera setting";
  EXPECT_FALSE(box.Request("Threshold1")) << "nothing pending";

  // Settings the camera never confirmed fall back to their initial values, all seventeen
  // sent in one request.
  EXPECT_TRUE(box.SetAllInitialParameters());
  // The values set earlier are gone as well: Threshold2 is back from 350 to 400 and the first area
  // covers 640 by 480 again. The request bears the name of its first setting, although it carries
  // four thresholds, four sensitivities, four areas, four switches and the disable count.
  const SStrings queued = box.Queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0],
            "/command/motiondetection.cgi?MdWin1Threshold=400&MdWin2Threshold=400&MdWin3Threshold=400"
            "&MdWin4Threshold=400&MdWin1Sensitivity=5&MdWin2Sensitivity=5&MdWin3Sensitivity=5&MdWin4Sensitivity=5"
            "&MdWin1Area=1,1,640,480&MdWin2Area=1,200,100,300&MdWin3Area=200,1,300,100&MdWin4Area=200,200,300,300"
            "&MdWin1=on&MdWin2=off&MdWin3=off&MdWin4=off&MdDisableCount=30|Threshold1Request");
}

TEST(CameraStreamIoBox, FailedMotionRequestsAreSentAgain) {
  CTestMpeg4 box;
  box.SetDeviceId(7);
  box.SetValue("Threshold1", "300");
  ASSERT_TRUE(box.Request("Threshold1"));
  CCommandBlock combined;
  // Popping the command stands for its being sent, so it is no longer in the queue when it fails.
  ASSERT_TRUE(box.PopCommand(combined));
  // Other work waits in the queue meanwhile; the credentials change before the retry.
  box.Enable(1, 0);
  box.Enable(1, 3);
  ASSERT_TRUE(box.SetOutput(1, 1, {}));
  // The passes are not read in between, so the output request and the input poll pile up in the
  // queue; the third pass finds nothing more to send.
  box.Pass(kNoon);
  box.Pass(kNoon);
  box.Pass(kNoon);
  box.SetValue("User Name", "admin");
  box.SetValue("Password", "secret");
  box.Fail(combined);
  box.Fail(combined);
  // Two failures lead to one retry only, and it goes ahead of the work that was already waiting.
  EXPECT_EQ(box.Queued(), (SStrings{"/command/motiondetection.cgi?MdWin1Threshold=300|All Camera Motion Detection",
                                    "/command/main.cgi?Trigger=alarmout1on|IO Output",
                                    "/command/inquiry.cgi?inq=sensor|IO Sense"}));
  // The queue is empty again, so this failure queues the request once more. Its header lines are
  // built anew and carry the credentials set after the first attempt.
  box.Fail(combined);
  box.Targets();
  EXPECT_EQ(Text(box.Last.GetCommand()), "Host: 0.0.0.0:80\r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\n");

  // A lost single request puts its setting back; it goes out again later.
  box.SettingsTaken();
  // The reply to the settings releases the switch. It says "off" because the detection pin of this
  // box was never enabled.
  EXPECT_EQ(box.Queued(), SStrings{"/command/motiondetection.cgi?MdAlarmData=off|MdAlarmDataOff"})
      << "the switch the failures left to send";
  box.SetValue("Sensitivity3", "8");
  ASSERT_TRUE(box.Request("Sensitivity3"));
  CCommandBlock single;
  ASSERT_TRUE(box.PopCommand(single));
  // Sending clears the pending mark, without waiting for the reply; that is why a failure has to
  // set it again.
  EXPECT_FALSE(box.IsPending("Sensitivity3"));
  // The setting is found again by the description of the failed command, so Threshold3, which
  // belongs to the same window, is left alone.
  box.Fail(single);
  EXPECT_TRUE(box.IsPending("Sensitivity3"));
  EXPECT_FALSE(box.IsPending("Threshold3"));

  // A failed switch is sent again, as the pin is now, after the next good reply.
  CCommandBlock switchOn;
  switchOn.SetDescription("MdAlarmDataOn");
  // The switch that failed said "on", but the pin is disabled, so what is sent later is "off".
  box.Fail(switchOn);
  // Clears the queue, so that what is found next can only come from the good reply.
  box.Queued();
  EXPECT_TRUE(box.Reply("IO Output", ""));
  EXPECT_EQ(box.Queued(), SStrings{"/command/motiondetection.cgi?MdAlarmData=off|MdAlarmDataOff"});
  // The first good reply used up the retry; a second one sends nothing.
  EXPECT_TRUE(box.Reply("IO Output", ""));
  EXPECT_TRUE(box.Queued().empty());
}

TEST(CameraStreamIoBox, MotionPartsDriveThePin) {
  struct SCase {
    int32_t StreamType;
    std::string Part;
    bool Parsed;
    int32_t State;
    std::vector<int32_t> Values;
    SEvents Events;
  };
  // With stream type 0 the camera judges by itself and a value other than 0 turns the pin on; an
  // event comes only when the state changes. With type 1 the box compares each level with its
  // window's threshold, 400 at first: 401 is on and 400 is still off, and the part raises a level
  // event either way. A part with a missing window or a bad number is refused as a whole, leaving
  // state and values as they were.
  const SCase cases[] = {
      {0, "MdWin1=0\r\nMdWin2=2\r\nMdWin3=0\r\nMdWin4=0\r\n", true, 1, {0, 2, 0, 0}, {{3, 2, "Activity Input Change"}}},
      // The last line needs no line end from the camera's alarms, but does from its levels.
      {0, "MdWin1=0\r\nMdWin2=2\r\nMdWin3=0\r\nMdWin4=3", true, 1, {0, 2, 0, 3}, {{3, 2, "Activity Input Change"}}},
      {1, "Window1=10\r\nWindow2=401\r\nWindow3=0\r\nWindow4=0", false, 0, {0, 0, 0, 0}, {}},
      {1, "Window1=10\r\nWindow2=401\r\nWindow3=0\r\nWindow4=0\r\n", true, 1, {10, 401, 0, 0}, {{5, 2, "Activity Change"}}},
      {1, "Window1=10\r\nWindow2=400\r\nWindow3=0\r\nWindow4=0\r\n", true, 0, {10, 400, 0, 0}, {{5, 2, "Activity Change"}}},
      // Off and staying off with the camera's alarms changes nothing.
      {0, "MdWin1=0\r\nMdWin2=0\r\nMdWin3=0\r\nMdWin4=0\r\n", true, 0, {0, 0, 0, 0}, {}},
      {0, "Window1=1\r\n", false, 0, {0, 0, 0, 0}, {}},
      {0, "MdWin1=1\r\nMdWin2=1\r\nMdWin4=1\r\n", false, 0, {0, 0, 0, 0}, {}},
      {0, "MdWin1=1\r\nMdWin2=x\r\nMdWin3=1\r\nMdWin4=1\r\n", false, 0, {0, 0, 0, 0}, {}},
  };
  for (const SCase& c : cases) {
    // Each case gets a new box, so state and values start at 0 and nothing carries over from the
    // case before.
    CTestMpeg4 box;
    box.Enable(2, 1002);
    box.SetValue("AlarmStreamType", c.StreamType == 0 ? "0" : "1");
    box.Take();
    EXPECT_EQ(box.Part(c.Part, kNoon), c.Parsed) << c.Part;
    EXPECT_EQ(box.GetPin(2, 1002).State, c.State) << c.Part;
    EXPECT_EQ(box.Values(2, 1002), c.Values) << c.Part;
    EXPECT_EQ(box.Take(), c.Events) << c.Part;
  }

  // A disabled pin takes nothing; an inverted one is on while the windows are quiet.
  CTestMpeg4 box;
  // The part counts as read, although the disabled pin ignores it.
  EXPECT_TRUE(box.Part("MdWin1=5\r\nMdWin2=0\r\nMdWin3=0\r\nMdWin4=0\r\n", kNoon));
  EXPECT_EQ(box.GetPin(2, 1002).State, 0);
  box.Enable(2, 1002, true);
  EXPECT_TRUE(box.Part("MdWin1=0\r\nMdWin2=0\r\nMdWin3=0\r\nMdWin4=0\r\n", kNoon));
  EXPECT_EQ(box.GetPin(2, 1002).State, 1);
}

TEST(CameraStreamIoBox, ASettingsChangeOnTheLevelStreamRestartsIt) {
  CTestMpeg4 box;
  box.Enable(2, 1002);
  box.SetDeviceId(7);
  box.SetValue("AlarmStreamType", "1");
  // Takes the first combined request out of the way, so that the threshold below is a change to
  // settings the camera already has.
  box.SettingsTaken();
  const std::string high = "Window1=900\r\nWindow2=0\r\nWindow3=0\r\nWindow4=0\r\n";
  box.SetValue("Threshold1", "950");
  // On the level stream the request also marks the stream for a restart, and the next part
  // received pays for it.
  ASSERT_TRUE(box.Request("Threshold1"));
  // The part after the change is dropped unread; the stream is asked for anew.
  EXPECT_TRUE(box.Received(high));
  EXPECT_EQ(box.Values(2, 1002), (std::vector<int32_t>{0, 0, 0, 0}));
  // Only one part is dropped; the same part sent again is read as usual.
  EXPECT_TRUE(box.Received(high));
  EXPECT_EQ(box.Values(2, 1002), (std::vector<int32_t>{900, 0, 0, 0}));
  EXPECT_EQ(box.GetPin(2, 1002).State, 0) << "900 is below the new threshold";

  // With the camera's own alarms a change does not touch the stream.
  box.SetValue("AlarmStreamType", "0");
  box.SetValue("Threshold1", "100");
  ASSERT_TRUE(box.Request("Threshold1"));
  // The very first part after the change is read, which shows that no restart was asked for.
  EXPECT_TRUE(box.Received("MdWin1=1\r\nMdWin2=0\r\nMdWin3=0\r\nMdWin4=0\r\n"));
  EXPECT_EQ(box.GetPin(2, 1002).State, 1);
}

TEST(CameraStreamIoBox, AMotionPinIsHeldForItsPulseDuration) {
  CTestMpeg4 box;
  box.Enable(2, 1002, false, 3000);
  box.Take();
  const std::string on = "MdWin1=4\r\nMdWin2=0\r\nMdWin3=0\r\nMdWin4=0\r\n";
  const std::string off = "MdWin1=0\r\nMdWin2=0\r\nMdWin3=0\r\nMdWin4=0\r\n";
  ASSERT_TRUE(box.Part(on, kNoon));
  // Off after 1000 of the 3000 ms: the state is held at 1 and raises no event, but the values
  // already follow the part and drop to 0.
  ASSERT_TRUE(box.Part(off, AfterMs(kNoon, 1000)));
  EXPECT_EQ(box.GetPin(2, 1002).State, 1);
  EXPECT_EQ(box.Values(2, 1002), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(box.Take(), (SEvents{{3, 2, "Activity Input Change"}}));
  // The hold ends at exactly 3000 ms after the last "on", and only now is the change to off
  // reported.
  ASSERT_TRUE(box.Part(off, AfterMs(kNoon, 3000)));
  EXPECT_EQ(box.GetPin(2, 1002).State, 0);
  EXPECT_EQ(box.Take(), (SEvents{{3, 2, "Activity Input Change"}}));
}

TEST(CameraStreamIoBox, StationSettingsNameTheChannel) {
  CTestVtz box;
  box.SetValue("Area2Enable", "1");
  EXPECT_FALSE(box.Request("Area2Enable")) << "no channel yet";
  // The refused request leaves the setting pending, so it is not lost and can go out once the
  // channel is known.
  EXPECT_TRUE(box.IsPending("Area2Enable"));
  box.SetChannel(3);
  EXPECT_TRUE(box.IsChannel(3));
  struct SCase {
    const char* Name;
    const char* Value;
    const char* Target;
  };
  // The cases build on each other: window 2 must be enabled first, as each later request for a
  // window repeats its switch as Available. The coordinates of window 2 are padded to three
  // digits, 5 becoming 005, while those of window 1 go out as they are.
  const SCase cases[] = {
      {"Area2Enable", "1", "/command/activitydetection.cgi?ChannelNo=3&PartNo=2&Available=1|Area2Enable Request"},
      {"DetectionArea2", "5,10,99,100",
       "/command/activitydetection.cgi?ChannelNo=3&PartNo=2&Available=1&StartX=005&StartY=010&EndX=099&EndY=100|"
       "DetectionArea2 Request"},
      {"DetectionArea1", "5,10,99,100",
       "/command/activitydetection.cgi?ChannelNo=3&PartNo=1&Available=1&StartX=5&StartY=10&EndX=99&EndY=100|"
       "DetectionArea1 Request"},
      {"Sensitivity1", "9",
       "/command/activitydetection.cgi?ChannelNo=3&PartNo=1&Available=1&Sensitivity=9|Sensitivity1 Request"},
  };
  for (const SCase& c : cases) {
    box.SetValue(c.Name, c.Value);
    EXPECT_TRUE(box.Request(c.Name));
    EXPECT_EQ(box.Queued(), SStrings{c.Target});
  }
  EXPECT_FALSE(box.Request("Channel"));
  box.Queued();

  // Sent again, then dropped before they go.
  box.SetAllInitialParameters();
  for (const char* name : {"Area1Enable", "Area2Enable", "Sensitivity1", "Sensitivity2", "DetectionArea1"})
    EXPECT_TRUE(box.IsPending(name)) << name;
  // Clears the pending marks without queueing anything, for settings that need not reach the
  // camera.
  box.CommitAllParameters();
  for (const char* name : {"Area1Enable", "Area2Enable", "Sensitivity1", "Sensitivity2", "DetectionArea1"})
    EXPECT_FALSE(box.IsPending(name)) << name;

  // Without an activity pin the channel stays.
  CTestVtz bare;
  // Removes the detection pin the constructor added, leaving a box that has nothing to tie a
  // channel to; -1 stands for no channel.
  bare.RemovePin(2, 1);
  bare.SetChannel(4);
  EXPECT_EQ(bare.GetChannel(), -1);
}

TEST(CameraStreamIoBox, StationAreasFollowTheResolution) {
  struct SCase {
    const char* Before;
    int32_t Old[2];
    int32_t New[2];
    const char* After;
  };
  // Each coordinate is multiplied by the new size and divided by the old one, dropping the
  // fraction. From 640 by 480 to 320 by 240, 3 becomes 1 and 1 becomes 0, while 700 would become
  // 350 and is cut to the new width of 320. An old width of 0 would mean a division by zero, so
  // the area is left alone.
  const SCase cases[] = {
      {"1,1,320,240", {320, 240}, {640, 480}, "2,2,640,480"},
      {"3,1,700,480", {640, 480}, {320, 240}, "1,0,320,240"},
      // Nothing to scale from: the area stays.
      {"3,1,700,480", {0, 480}, {320, 240}, "3,1,700,480"},
  };
  for (const SCase& c : cases) {
    CTestVtz box;
    box.SetValue("DetectionArea1", c.Before);
    box.SetValue("DetectionArea2", c.Before);
    box.SetActivityArea(c.Old[0], c.Old[1], c.New[0], c.New[1]);
    EXPECT_EQ(box.FindProperty("DetectionArea1", false, false)->GetValueText(), c.After) << c.Before;
    EXPECT_EQ(box.FindProperty("DetectionArea2", false, false)->GetValueText(), c.After) << c.Before;
  }
}

TEST(CameraStreamIoBox, ActivityPartsDriveTheStationPin) {
  CTestVtz box;
  box.Enable(2, 1);
  box.Take();
  // The station sends two windows, which fill the first two of the four pin values; the others
  // stay 0.
  EXPECT_TRUE(box.Part("AdWin1=0\r\nAdWin2=7\r\n", kNoon));
  EXPECT_EQ(box.GetPin(2, 1).State, 1);
  EXPECT_EQ(box.Values(2, 1), (std::vector<int32_t>{0, 7, 0, 0}));
  EXPECT_EQ(box.Take(), (SEvents{{3, 2, "Activity Input Change"}}));
  // Missing second key, empty value, missing line end and bad number: each refuses the whole part,
  // so the values 0 and 7 of the good part survive.
  for (const char* bad : {"AdWin1=0\r\n", "AdWin1=0\r\nAdWin2=", "AdWin1=0\r\nAdWin2=3", "AdWin1=0\r\nAdWin2=x\r\n"}) {
    EXPECT_FALSE(box.Part(bad, kNoon)) << bad;
    EXPECT_EQ(box.Values(2, 1), (std::vector<int32_t>{0, 7, 0, 0})) << bad;
  }
  // With the values as the events, until an error returns the box to state events.
  box.SetValue("AlarmStreamType", "1");
  EXPECT_TRUE(box.Part("AdWin1=2\r\nAdWin2=0\r\n", kNoon));
  EXPECT_TRUE(box.Part("AdWin1=0\r\nAdWin2=0\r\n", kNoon));
  EXPECT_EQ(box.Take(), (SEvents{{5, 2, "Activity Change"}, {5, 2, "Activity Change"}}));
  // Even an error for an empty command sets the stream type back, so the command's description
  // plays no part here. The pin is off at this point, so the next part with a 1 raises a state
  // event again.
  box.Fail(CCommandBlock());
  EXPECT_EQ(box.GetAlarmStreamType(), 0);
  EXPECT_TRUE(box.Part("AdWin1=1\r\nAdWin2=0\r\n", kNoon));
  EXPECT_EQ(box.Take(), (SEvents{{3, 2, "Activity Input Change"}}));

  EXPECT_TRUE(box.SetActivityPinState(2, 0, 4, 5));
  EXPECT_EQ(box.Values(2, 1), (std::vector<int32_t>{4, 5, 0, 0}));
  // The box has no detection pin with number 3, so the call is refused.
  EXPECT_FALSE(box.SetActivityPinState(3, 0, 4, 5));
}

TEST(CameraStreamIoBox, AFailedStationSwitchIsRetriedWhileItMatchesThePin) {
  CTestVtz box;
  CCommandBlock on;
  // The address names channel 3 although the box has no channel, so what turns up in the queue
  // below is the failed command itself, not one built anew.
  on.Address = CDataArray("GET /command/system.cgi?adalarmdata3=on");
  on.SetDescription("AlarmDataOn");
  CCommandBlock off;
  off.Address = CDataArray("GET /command/system.cgi?adalarmdata3=off");
  off.SetDescription("AlarmDataOff");
  // The pin is still disabled, so a lost "on" is no longer wanted and is let go, while the lost
  // "off" is repeated.
  box.Fail(on);
  box.Fail(off);
  EXPECT_EQ(box.Queued(), SStrings{"/command/system.cgi?adalarmdata3=off|AlarmDataOff"});
  box.Enable(2, 1);
  box.Fail(off);
  // With the pin enabled it is the other way round, and failing twice still queues the command
  // only once.
  box.Fail(on);
  box.Fail(on);
  EXPECT_EQ(box.Queued(), SStrings{"/command/system.cgi?adalarmdata3=on|AlarmDataOn"});
}

// A model's box driven by hand.
class CTestMpeg4Model : public CCorvellJqmMpeg4ModelIoBox {
 public:
  // The type must be one that FindModel() knows, as its result is dereferenced unchecked.
  explicit CTestMpeg4Model(int32_t type) : CCorvellJqmMpeg4ModelIoBox(true, *FindModel(type)) {
    Create(nullptr, nullptr, nullptr);
  }
  // Runs one pass and returns the first target it queued, or an empty string when there was
  // nothing to send.
  std::string PassTarget() {
    RunIdlePass(kNoon);
    CCommandBlock command;
    return PopCommand(command) ? Text(command.GetAddress()).substr(4) : std::string();
  }
};

TEST(CameraStreamIoBox, ModelsFixTheirIdentityPinsAndKeys) {
  struct SCase {
    int32_t Type;
    const char* Name;
    int32_t Inputs;
    int32_t Outputs;
    const char* Trigger;
    const char* SenseKey;
  };
  // The number of pins decides the wording. A single output is "alarmout" without a number, and
  // the first of two is "alarmout1"; in the same way a single input answers as "Sensor" and the
  // first of two as "Sensor1". Type 49, with two inputs and one output, shows that the two are
  // settled separately.
  const SCase cases[] = {
      {40, "JQM-Q10 IO-Box", 1, 1, "/command/main.cgi?Trigger=alarmouton", "Sensor"},
      {42, "JQM-Q05 IO-Box", 1, 2, "/command/main.cgi?Trigger=alarmout1on", "Sensor"},
      {45, "JQM-Q07 IO-Box", 1, 2, "/command/main.cgi?Trigger=alarmout1on", "Sensor"},
      {47, "JQM-Q15 IO-Box", 2, 2, "/command/main.cgi?Trigger=alarmout1on", "Sensor1"},
      {49, "JQM-Q11 IO-Box", 2, 1, "/command/main.cgi?Trigger=alarmouton", "Sensor1"},
      {55, "JQM-Q02 IO-Box", 1, 1, "/command/main.cgi?Trigger=alarmouton", "Sensor"},
      {56, "JQM-Q03 IO-Box", 1, 1, "/command/main.cgi?Trigger=alarmouton", "Sensor"},
  };
  for (const SCase& c : cases) {
    CTestMpeg4Model box(c.Type);
    EXPECT_EQ(box.GetTypeCode(), c.Type);
    EXPECT_EQ(box.GetName(), c.Name);
    EXPECT_EQ(box.GetPinsOfType(0).size(), static_cast<size_t>(c.Inputs)) << c.Name;
    EXPECT_EQ(box.GetPinsOfType(3).size(), static_cast<size_t>(c.Outputs)) << c.Name;
    // The motion pin follows the inputs, disabled.
    const CIoBox::CIoPin motion = box.GetPin(c.Inputs + 1, 1002);
    EXPECT_EQ(motion.Type, 1002) << c.Name;
    EXPECT_FALSE(motion.Enable);
    CIoBox::CIoPin output = box.GetPin(1, 3);
    output.Enable = true;
    box.SetPin(output);
    ASSERT_TRUE(box.SetOutput(1, 1, {}));
    // The input is not enabled yet, so the output's trigger is the only request this pass can
    // make; the poll is checked in a pass of its own below.
    EXPECT_EQ(box.PassTarget(), c.Trigger) << c.Name;
    CIoBox::CIoPin input = box.GetPin(1, 0);
    input.Enable = true;
    box.SetPin(input);
    EXPECT_EQ(box.PassTarget(), "/command/inquiry.cgi?inq=sensor");
    CCommandBlock reply;
    reply.Data = CDataArray((std::string(c.SenseKey) + "=1").c_str());
    CCommandBlock command;
    command.SetDescription("IO Sense");
    box.OnReceived(reply, command);
    EXPECT_EQ(box.GetPinState(1), 1) << c.Name;
  }

  // The station arms its alarm output with the output's Enable.
  TDrivenCameraBox<CCorvellVtzQ32IoBox> station;
  EXPECT_EQ(station.GetTypeCode(), 48);
  EXPECT_EQ(station.GetName(), "VTZ-Q32 IO-Box");
  EXPECT_EQ(station.GetPinsOfType(3).size(), 4u);
  EXPECT_EQ(station.GetPin(5, 1).Name, "VMD (Camera)");
  station.Enable(2, 3);
  station.Disable(2, 3);
  // No idle pass is run here: changing the pin's Enable queues the request by itself, with Mode 1
  // for armed and 0 for disarmed.
  EXPECT_EQ(station.Targets(),
            (SStrings{"/command/alarm.cgi?AoSelect=2&Mode=1", "/command/alarm.cgi?AoSelect=2&Mode=0"}));
  // The station camera reaches the box through its link only.
  auto* link = dynamic_cast<IStationChannelLink*>(static_cast<CDevice*>(&station));
  ASSERT_NE(link, nullptr);
  link->SetChannel(3);
  EXPECT_EQ(station.GetChannel(), 3);
}

TEST(CameraStreamIoBoxPeer, EnablingTheMotionPinSendsTheSettingsThenSwitchesTheStreamOn) {
  CTempFolder folder;
  // The backslashes are doubled because the text goes into the peer's JSON routes file, where \r
  // and \n are escapes that turn into the real line ends.
  const std::string part = "MdWin1=0\\r\\nMdWin2=2\\r\\nMdWin3=0\\r\\nMdWin4=0\\r\\n";
  // The stream has a route of its own and keeps its connection open; the "*" route answers all
  // other requests with a plain OK, which the box takes as the camera's confirmation.
  CCameraPeer camera(folder, "{" + StreamRoute("/command/alarmdata.cgi?interval=7", {part, part}) +
                                 ", \"*\": {\"body\": \"OK\"}}");
  // The port stays 0 when the peer never reported one, and there is nothing to connect to.
  ASSERT_NE(camera.Port, 0);
  TPeerBox<CCorvellJqmMpeg4IoBox> box(camera.Port);
  // This box has no inputs, so its motion pin gets number 1 rather than 2.
  box.AddMotionPins(1, "VMD (Camera)");
  box.SetEnable(1, 1002, true);
  // The whole list is compared, so the order counts: first the settings in one request, then the
  // switch, and the stream last.
  EXPECT_EQ(camera.Until("/command/alarmdata.cgi?interval=7"),
            (SStrings{"/command/motiondetection.cgi?MdWin1Threshold=400&MdWin2Threshold=400&MdWin3Threshold=400"
                      "&MdWin4Threshold=400&MdWin1Sensitivity=5&MdWin2Sensitivity=5&MdWin3Sensitivity=5"
                      "&MdWin4Sensitivity=5&MdWin1Area=1,1,640,480&MdWin2Area=1,200,100,300&MdWin3Area=200,1,300,100"
                      "&MdWin4Area=200,200,300,300&MdWin1=on&MdWin2=off&MdWin3=off&MdWin4=off&MdDisableCount=30",
                      "/command/motiondetection.cgi?MdAlarmData=on", "/command/alarmdata.cgi?interval=7"}));
  // The box works on its own threads, so the test has to wait for the event before reading the
  // values. An event that came earlier counts too, as the box keeps them all.
  ASSERT_TRUE(box.WaitForEvent({3, 1, "Activity Input Change"}));
  int32_t values[4] = {};
  box.GetPinValues(1, 1002, values[0], values[1], values[2], values[3]);
  EXPECT_EQ(std::vector<int32_t>(values, values + 4), (std::vector<int32_t>{0, 2, 0, 0}));
  EXPECT_TRUE(box.AreMotionSettingsSent());

  // Switched off, the camera is told so.
  box.SetEnable(1, 1002, false);
  // Other requests may come before the switch, so only the last target is compared.
  EXPECT_EQ(camera.Until("/command/motiondetection.cgi?MdAlarmData=off").back(),
            "/command/motiondetection.cgi?MdAlarmData=off");
}

TEST(CameraStreamIoBoxPeer, TheStationAsksForItsChannelAndReportsARefusedLogin) {
  CTempFolder folder;
  const std::string part = "AdWin1=0\\r\\nAdWin2=7\\r\\n";
  // Only the "*" route asks for a login. The settings go through it, so a box without credentials
  // is refused there.
  CCameraPeer station(folder, "{" + StreamRoute("/command/alarmdata.cgi?interval=7&ChannelNo=2", {part, part}) +
                                  ", \"*\": {\"body\": \"OK\", \"basic\": \"admin:secret\"}}");
  ASSERT_NE(station.Port, 0);
  TPeerBox<CCorvellVtzMpeg4IoBox> box(station.Port);
  box.AddActivityPins(1, "VMD (Camera)");
  // The channel has to be set before the pin is enabled, as the requests cannot be built without
  // it.
  box.SetChannel(2);
  box.SetEnable(1, 1, true);
  ASSERT_TRUE(box.WaitForEvent({34, 0, "IO Box Authentication Failure"}));

  // With the right login every activity setting of the channel goes out, and its stream.
  box.SetCredentials("admin", "secret");
  // Await() does not look at the order and passes over other requests, which suits a log that also
  // holds the refused attempts; an empty result means that every target has come. Window 2 is off
  // at first, so its requests say Available=0.
  EXPECT_EQ(station.Await(SStrings{
                "/command/activitydetection.cgi?ChannelNo=2&PartNo=1&Available=1",
                "/command/activitydetection.cgi?ChannelNo=2&PartNo=1&Available=1&Sensitivity=5",
                "/command/activitydetection.cgi?ChannelNo=2&PartNo=1&Available=1&StartX=1&StartY=1&EndX=320&EndY=240",
                "/command/activitydetection.cgi?ChannelNo=2&PartNo=2&Available=0",
                "/command/activitydetection.cgi?ChannelNo=2&PartNo=2&Available=0&Sensitivity=5",
                "/command/activitydetection.cgi?ChannelNo=2&PartNo=2&Available=0&StartX=001&StartY=001&EndX=100&EndY=100",
                "/command/system.cgi?adalarmdata2=on", "/command/alarmdata.cgi?interval=7&ChannelNo=2"}),
            SStrings{});
  ASSERT_TRUE(box.WaitForEvent({3, 1, "Activity Input Change"}));
  int32_t values[4] = {};
  box.GetPinValues(1, 1, values[0], values[1], values[2], values[3]);
  EXPECT_EQ(values[1], 7);
}

}  // namespace
