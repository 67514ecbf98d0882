// The JQM-Q24 library's parameter CGI against the fake camera: the quoted values it reads
// within the first 128 bytes of a reply, the settings it writes, the operations that send
// nothing, and the driver texts and slice rule of the model.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plugins/models/CorvellJqmQ24.h"
#include "plugins/models/CorvellVtzKb71.h"
#include "plugins/models/tests/ModelTest.h"

namespace {

const std::string kGetParam = "/cgi-bin/admin/getparam.cgi?";
const std::string kSetParam = "/cgi-bin/admin/setparam.cgi?";
// The first two read paths ask for a single parameter; the day/night path asks for two at once,
// because the mode is worked out from both values.
const std::string kMountType = kGetParam + "videoin_c0_mounttype";
const std::string kRendil = kGetParam + "videoin_c0_wdrc_mode";
const std::string kDayNight = kGetParam + "ircutcontrol_bwmode&ircutcontrol_mode";

// A reply whose first line fills the bytes before the parameter line.
std::string After(size_t bytes, const std::string& line) { return std::string(bytes - 1, 'x') + "\n" + line; }

// Loads a new device for each test but does not connect it, since every test first has to script
// its own camera. A failed load in SetUp is fatal, so the test body does not run with a null
// device.
class JqmQ24DialectTest : public ModelTest {
 protected:
  void SetUp() override {
    m_Device = Load("CorvellJqmQ24");
    ASSERT_NE(m_Device, nullptr);
  }

  CLibraryHost::DevicePtr m_Device;
};

// Each case scripts one reply and calls one getter. It checks the return code, the value left with
// the caller and the path asked for, so a getter that answered from memory would fail as well.
TEST_F(JqmQ24DialectTest, ParameterReadsTakeQuotedValuesFromTheFirst128Bytes) {
  struct SCase {
    const char* Name;
    // A reference and not a copy, because the replies are sorted below by the address of the path
    // constant. A case must therefore name one of the three constants.
    const std::string& Path;
    std::function<int32_t(CLibraryDevice&, int32_t*)> Read;
    std::string Reply;
    int32_t Result;
    int32_t Value;  // the caller's 77 stays when nothing is read
  };
  const auto mount = [](CLibraryDevice& d, int32_t* v) { return d.GetMountType(v); };
  const auto rendil = [](CLibraryDevice& d, int32_t* v) { return d.GetRendilMode(v); };
  const auto dayNight = [](CLibraryDevice& d, int32_t* v) { return d.GetDayNightMode(v); };
  // This line is 27 characters long, which the byte 128 cases build on. After(101, wall) puts its
  // closing quote exactly at byte 128, and the value is read. Two more filler bytes cut off the
  // last letter and the quote, and After(128, wall) starts the line at byte 129; both find
  // nothing.
  const std::string wall = "videoin_c0_mounttype='wall'";
  // For day/night, black and white '0' gives 0 whatever the mode says. With '1' or no such key the
  // mode decides: auto 10, day 20, night 30. Anything unknown gives -1, whereas the other two
  // getters leave the caller's 77. The zero byte case passes a length of 5 to the string, as the
  // literal would otherwise end at the zero.
  const SCase cases[] = {
      {"wall", kMountType, mount, wall + "\r\n", kLibDDone, 1},
      {"floor at the end", kMountType, mount, "videoin_c0_mounttype='floor'", kLibDDone, 2},
      {"ceiling", kMountType, mount, "a='1'\nvideoin_c0_mounttype='ceiling'\nb='2'\n", kLibDDone, 0},
      {"unquoted", kMountType, mount, "videoin_c0_mounttype=ceiling\r\n", kLibDNothingDone, 77},
      {"other case", kMountType, mount, "videoin_c0_mounttype='WALL'\r\n", kLibDNothingDone, 77},
      {"empty value", kMountType, mount, "videoin_c0_mounttype=\r\n'wall'", kLibDNothingDone, 77},
      {"absent", kMountType, mount, "videoin_c0_flip='wall'\r\n", kLibDNothingDone, 77},
      {"ends at byte 128", kMountType, mount, After(128 - wall.size(), wall) + "\r\n", kLibDDone, 1},
      {"cut by byte 128", kMountType, mount, After(128 - wall.size() + 2, wall), kLibDNothingDone, 77},
      {"after byte 128", kMountType, mount, After(128, wall), kLibDNothingDone, 77},
      {"zero byte ends the text", kMountType, mount, std::string("a=1\n\0", 5) + wall, kLibDNothingDone, 77},
      {"rendil on", kRendil, rendil, "videoin_c0_wdrc_mode='2'\r\n", kLibDDone, 1},
      {"rendil off", kRendil, rendil, "videoin_c0_wdrc_mode='0'\r\n", kLibDDone, 0},
      {"rendil unknown", kRendil, rendil, "videoin_c0_wdrc_mode='1'\r\n", kLibDNothingDone, 77},
      {"night", kDayNight, dayNight, "ircutcontrol_bwmode='1'\r\nircutcontrol_mode='night'\r\n", kLibDDone, 30},
      {"auto", kDayNight, dayNight, "ircutcontrol_mode='auto'\r\nircutcontrol_bwmode='1'\r\n", kLibDDone, 10},
      {"day without black and white", kDayNight, dayNight, "ircutcontrol_mode='day'\r\n", kLibDDone, 20},
      {"black and white off", kDayNight, dayNight, "ircutcontrol_bwmode='0'\r\nircutcontrol_mode='night'\r\n",
       kLibDDone, 0},
      {"black and white unknown", kDayNight, dayNight, "ircutcontrol_bwmode='2'\r\nircutcontrol_mode='night'\r\n",
       kLibDNothingDone, -1},
      {"mode missing", kDayNight, dayNight, "ircutcontrol_bwmode='1'\r\n", kLibDNothingDone, -1},
      {"mode unknown", kDayNight, dayNight, "ircutcontrol_bwmode='1'\r\nircutcontrol_mode='dusk'\r\n",
       kLibDNothingDone, -1},
  };
  std::vector<std::string> mountReplies, rendilReplies, dayNightReplies;
  for (const SCase& test : cases) {
    // Each path has its own queue of replies, filled in case order, so the cases of one getter can
    // stand anywhere in the table as long as their own order is kept.
    std::vector<std::string>& replies =
        &test.Path == &kMountType ? mountReplies : &test.Path == &kRendil ? rendilReplies : dayNightReplies;
    replies.push_back(Body(test.Reply));
  }
  StartCamera({{kMountType, Turns(mountReplies)}, {kRendil, Turns(rendilReplies)}, {kDayNight, Turns(dayNightReplies)}});
  Connect(*m_Device);
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Name);
    int32_t value = 77;
    EXPECT_EQ(test.Read(*m_Device, &value), test.Result);
    EXPECT_EQ(value, test.Value);
    // Every read asks the camera.
    EXPECT_EQ(NextPath(), test.Path);
  }
}

// Separates three kinds of failure: a refusal, a server error and a reply that never ends. The
// code of each comes back to the caller instead of a value.
TEST_F(JqmQ24DialectTest, FailedParameterReadsReturnTheRequestCode) {
  StartCamera({{kMountType, Status(401, "Unauthorized")},
               {kDayNight, Status(500, "Internal Server Error")},
               // Fewer than 128 bytes, and the connection kept open.
               {kRendil, "{\"body\": \"videoin_c0_wdrc_mode='2'\", \"hold\": true}"}});
  Connect(*m_Device, 500);
  int32_t value = 77;
  EXPECT_EQ(m_Device->GetMountType(&value), kLibDUnauthorized);
  EXPECT_EQ(value, 77);
  // Status 500 gives the general code, and the reason is then available as the last error text.
  // The day/night getter writes -1 here too, as it does for an unreadable reply.
  EXPECT_EQ(m_Device->GetDayNightMode(&value), kLibDNothingDone);
  EXPECT_EQ(value, -1);
  std::string text;
  m_Device->GetLastErrorText(&text);
  EXPECT_EQ(text, "Internal Server Error");
  // The day/night call left -1 behind, so the marker is set again before the next check.
  value = 77;
  // The 24 bytes sent already hold a complete parameter, yet the read must end in a timeout and
  // not use them, because neither 128 bytes nor the end of the connection was reached.
  EXPECT_EQ(m_Device->GetRendilMode(&value), kLibDTimeout);
  EXPECT_EQ(value, 77);
  EXPECT_EQ(m_Device->GetMountType(nullptr), kLibDOutOfRange);
}

// Checks the exact path each setter sends. An empty path means that the call must not reach the
// camera, either because the argument is refused or because the operation does nothing on this
// model.
TEST_F(JqmQ24DialectTest, SettingsAreWrittenThroughTheParameterCgi) {
  struct SCase {
    const char* Name;
    std::function<int32_t(CLibraryDevice&)> Call;
    int32_t Result;
    std::string Path;  // empty: nothing is sent
  };
  // The outer lambda takes the mode and returns a call that holds a copy of it, so the table can
  // list arguments only. Mode 5 turns black and white on without naming a filter mode; 10, 20 and
  // 30 send both parameters.
  const auto dayNight = [](int32_t mode) { return [=](CLibraryDevice& d) { return d.SetDayNightMode(mode); }; };
  // On is written as 2, the same value the getter reads back as 1; the argument 2 itself is out of
  // range.
  const auto rendil = [](int32_t mode) { return [=](CLibraryDevice& d) { return d.SetRendilMode(mode); }; };
  const SCase cases[] = {
      {"day/night 5", dayNight(5), kLibDDone, kSetParam + "ircutcontrol_bwmode=1"},
      {"day/night 0", dayNight(0), kLibDDone, kSetParam + "ircutcontrol_bwmode=0"},
      {"day/night 10", dayNight(10), kLibDDone, kSetParam + "ircutcontrol_bwmode=1&ircutcontrol_mode=auto"},
      {"day/night 20", dayNight(20), kLibDDone, kSetParam + "ircutcontrol_bwmode=1&ircutcontrol_mode=day"},
      {"day/night 30", dayNight(30), kLibDDone, kSetParam + "ircutcontrol_bwmode=1&ircutcontrol_mode=night"},
      {"day/night -1", dayNight(-1), kLibDOutOfRange, ""},
      {"rendil on", rendil(1), kLibDDone, kSetParam + "videoin_c0_wdrc_mode=2"},
      {"rendil off", rendil(0), kLibDDone, kSetParam + "videoin_c0_wdrc_mode=0"},
      {"rendil 2", rendil(2), kLibDOutOfRange, ""},
      {"rendil -1", rendil(-1), kLibDOutOfRange, ""},
      {"backlight on", [](CLibraryDevice& d) { return d.SetBacklightCompensation(true); }, kLibDDone,
       kSetParam + "exposurewin_c0_mode=custom"},
      {"backlight off", [](CLibraryDevice& d) { return d.SetBacklightCompensation(false); }, kLibDDone,
       kSetParam + "exposurewin_c0_mode=auto"},
      {"video channel", [](CLibraryDevice& d) {
         // The video channel goes to a different CGI from the parameters above. The size is sent
         // from the item's numbers as "640,480", not from its label, and the codec name in lower
         // case.
         SLibDVideoSettings settings;
         settings.codecName = "JPEG";
         settings.imageSize = {"640x480", 640, 480, 0};
         settings.frameRate = {"5fps", 5};
         settings.quality = {"Level 7", 7};
         return d.SetVideoChannel(&settings);
       },
       kLibDDone, "/command/camera.cgi?ImageCodec1=jpeg&ImageSize1=640,480&FrameRate1=5&JpegQuality1=7"},
      // Operations of this model that send nothing.
      {"stop video channel", [](CLibraryDevice& d) { return d.StopVideoChannel(2); }, kLibDDone, ""},
      {"detection settings", [](CLibraryDevice& d) {
         SLibDDetectionParam param;
         return d.SetDetectionParam(&param);
       },
       kLibDDone, ""},
      {"start detection data", [](CLibraryDevice& d) { return d.StartDetectionRawData(); }, kLibDDone, ""},
      {"stop detection data", [](CLibraryDevice& d) { return d.StopDetectionRawData(); }, kLibDDone, ""},
  };
  StartCamera({{"*", Body("")}});
  Connect(*m_Device);
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Name);
    EXPECT_EQ(test.Call(*m_Device), test.Result);
    // Paths are taken off as they are checked, so this also fails if an earlier case sent more
    // than one request.
    if (test.Path.empty()) {
      EXPECT_TRUE(m_Peer.NothingRequested());
    } else {
      EXPECT_EQ(NextPath(), test.Path);
    }
  }
}

// The setters must pass on the refusal; none of them may report success just because the request
// was sent.
TEST_F(JqmQ24DialectTest, RefusedSettingReturnsTheRequestCode) {
  StartCamera({{"*", Status(401, "Unauthorized")}});
  Connect(*m_Device);
  EXPECT_EQ(m_Device->SetRendilMode(1), kLibDUnauthorized);
  EXPECT_EQ(m_Device->SetDayNightMode(30), kLibDUnauthorized);
  EXPECT_EQ(m_Device->SetBacklightCompensation(true), kLibDUnauthorized);
}

// The driver's own operations and texts of the model, which only the driver's later parts
// (tampering detection, the stream reader) call.
class CJqmQ24Probe : public CCorvellJqmQ24 {
 public:
  // These members can't be reached from a test directly, so the derived class hands them out by
  // value.
  std::string DataLengthKey() const { return m_DataLengthKey; }
  std::string TamperingClearCommand() const { return m_TamperingClearCommand; }
};

// Does the same for the encoder, whose detection flag has no public getter used here.
class CVtzKb71Probe : public CCorvellVtzKb71 {
 public:
  bool LodDetection() const { return m_LodDetection; }
};

TEST_F(JqmQ24DialectTest, TamperingSettingUsesTheModelsOwnCgi) {
  struct SCase {
    bool On;
    int32_t Level;
    const char* Path;
  };
  // Levels 1, 2 and 3 become low, middle and high. Switching off still sends a level.
  const SCase cases[] = {
      {true, 2, "/command/tamper.cgi?TamperingFunc=on&TamperingLevel=middle"},
      {false, 1, "/command/tamper.cgi?TamperingFunc=off&TamperingLevel=low"},
      {true, 3, "/command/tamper.cgi?TamperingFunc=on&TamperingLevel=high"},
  };
  StartCamera({{"*", Body("")}});
  CJqmQ24Probe camera;
  Connect(camera);
  for (const SCase& test : cases) {
    EXPECT_EQ(camera.SendTamperingSetting(test.On, test.Level), kLibDDone);
    EXPECT_EQ(NextPath(), test.Path);
  }
  EXPECT_EQ(camera.TamperingClearCommand(), "/command/tamper.cgi?TamperingStatusClear=on");
  EXPECT_EQ(camera.GetQualityParamName(), "JpegQuality");
  EXPECT_EQ(camera.DataLengthKey(), "Content-Length:");
  // Choosing a video standard must not change the length key, so it is read once before and once
  // after.
  EXPECT_EQ(camera.SetVideoStandard(1), kLibDDone);
  EXPECT_EQ(camera.DataLengthKey(), "Content-Length:");
  // The other models keep the driver's texts; the encoder detects through "lod.cgi".
  CVtzKb71Probe encoder;
  // No camera is needed for this check, because the flag is already set by construction.
  EXPECT_TRUE(encoder.LodDetection());
}

TEST_F(JqmQ24DialectTest, EverySliceKeepsItsFrame) {
  // Frames from encoders that write no position unit, or the usual reference indicator 3,
  // are delivered without a position rather than all dropped.
  CCorvellJqmQ24 camera;
  // The headers combine slice types 5 and 1 in the low five bits with reference indicators from 0
  // to 3 in the two bits above: 0x65 is type 5 with indicator 3, 0x01 is type 1 with indicator 0.
  // Each is tried with and without a position seen before it.
  for (const int32_t header : {0x65, 0x41, 0x25, 0x21, 0x01, 0x05}) {
    for (const bool positionSeen : {false, true}) {
      EXPECT_TRUE(camera.AcceptH264Slice(header, positionSeen)) << std::hex << header << " " << positionSeen;
    }
  }
}

}  // namespace
