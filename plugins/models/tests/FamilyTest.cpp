// The Kestu and Tolva families against the fake camera: the video output kept on IP by the
// system inquiry, the video output mode of the listed models, and no exposure modes by name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/models/CorvellKestuCommon.h"
#include "plugins/models/tests/ModelTest.h"

namespace {

// The request that switches the camera's video output to IP; the tests look for it among the
// recorded paths to tell whether a switch took place.
const std::string kVideoOutIp = "/command/system.cgi?VideoOutMode=ip";
const std::string kNetwork = "MacAddress=00:11:22:33:44:55";

// A Kestu camera whose model is on the family's list.
class CListedKestuCamera : public CCorvellKestuCommon {
 public:
  // Runs after the family's own constructor, so this name is the one in force when the inquiries
  // look at the model.
  CListedKestuCamera() { m_DeviceInfo.modelName = "JQM-Q67"; }
};

using FamilyTest = ModelTest;

// Runs one inquiry per case on a freshly loaded library and compares the exact order of requests.
// The table shows when the switch is sent: the reply has the key, its value does not contain "ip"
// (an empty value counts as such), and the stream option is unset or 1. Options 0 and 256 both
// suppress it.
TEST_F(FamilyTest, SystemInquiryKeepsTheVideoOutputOnIp) {
  struct SCase {
    const char* Library;
    const char* VideoOutMode;  // nullptr: no key
    int32_t StreamOption;      // -1: not set
    bool Switched;
  };
  const SCase cases[] = {
      {"CorvellJqmQ21", "ip", -1, false},     {"CorvellJqmQ21", "ntsc", -1, true},
      {"CorvellJqmQ21", "pal", -1, true},     {"CorvellJqmQ21", "", -1, true},
      {"CorvellJqmQ21", "auto-ip", -1, false}, {"CorvellJqmQ21", nullptr, -1, false},
      {"CorvellJqmQ21", "ntsc", 0, false},    {"CorvellJqmQ21", "ntsc", 256, false},
      {"CorvellJqmQ21", "ntsc", 1, true},     {"CorvellJqmQ22", "pal", -1, true},
      {"CorvellJqmQ23", "pal", -1, true},     {"CorvellJqmQ20", "ntsc", -1, true},
      {"CorvellJqmQ20", "ip", -1, false},     {"CorvellJqmQ20", "ntsc", 0, false},
      // No family: the flag has no effect.
      {"CorvellJqmQ24", "ntsc", -1, false},   {"CorvellVtzKb71", "ntsc", -1, false},
  };
  std::vector<std::string> systemReplies;
  for (const SCase& test : cases) {
    // A null mode leaves the key out of the reply, while an empty one sends "VideoOutMode=&"; the
    // table expects a switch only for the second.
    const std::string mode = test.VideoOutMode == nullptr ? "" : std::string("VideoOutMode=") + test.VideoOutMode + "&";
    systemReplies.push_back(Body("ModelName=JQM-Q99&" + mode + "Serial=42"));
  }
  // The system replies are handed out in the order of the cases, so each case has to make exactly
  // one system inquiry or the later ones get the wrong reply.
  StartCamera({{InquiryPath("system"), Turns(systemReplies)}, {InquiryPath("network"), Body(kNetwork)},
               {kVideoOutIp, Body("")}});

  for (const SCase& test : cases) {
    SCOPED_TRACE(std::string(test.Library) + " " + (test.VideoOutMode ? test.VideoOutMode : "(none)") + " option " +
                 std::to_string(test.StreamOption));
    auto device = Load(test.Library);
    ASSERT_NE(device, nullptr);
    Connect(*device);
    // The -1 of the table is not passed on; such a case tests the option the device starts with.
    if (test.StreamOption != -1) {
      EXPECT_EQ(device->SetStreamOption(test.StreamOption), kLibDDone);
    }
    SLibDSystemInfo info;
    ASSERT_EQ(device->InquireSystemInfo(&info), kLibDDone);
    EXPECT_EQ(info.maker, "Corvell Corporation");
    EXPECT_EQ(info.modelName, "JQM-Q99");
    EXPECT_EQ(info.serialNumber, "42");
    EXPECT_EQ(info.macAddress, "00:11:22:33:44:55");

    // Kestu switches before the network inquiry, Tolva after it.
    std::vector<std::string> expected = {InquiryPath("system"), InquiryPath("network")};
    const bool tolva = std::string(test.Library) == "CorvellJqmQ20";
    // Kestu's expected order becomes system, switch, network, because the path goes in at index 1;
    // Tolva's becomes system, network, switch.
    if (test.Switched) expected.insert(tolva ? expected.end() : expected.begin() + 1, kVideoOutIp);
    for (const std::string& path : expected) EXPECT_EQ(NextPath(), path);
    // Catches a switch that was sent although the case expects none, since the loop above only
    // checks the paths it knows of.
    EXPECT_TRUE(m_Peer.NothingRequested());
  }
}

// The camera goes on answering "pal" after the switch, so the second round must send it again. A
// device that remembered having switched would skip it and fail here.
TEST_F(FamilyTest, EveryInquiryAppliesTheRuleAnew) {
  StartCamera({{InquiryPath("system"), Body("VideoOutMode=pal")}, {InquiryPath("network"), Body(kNetwork)},
               {kVideoOutIp, Body("")}});
  auto device = Load("CorvellJqmQ21");
  ASSERT_NE(device, nullptr);
  Connect(*device);
  for (int32_t round = 0; round < 2; ++round) {
    SLibDSystemInfo info;
    ASSERT_EQ(device->InquireSystemInfo(&info), kLibDDone);
    EXPECT_EQ(NextPath(), InquiryPath("system"));
    EXPECT_EQ(NextPath(), kVideoOutIp);
    EXPECT_EQ(NextPath(), InquiryPath("network"));
  }
}

// The switch is refused with 401, and the inquiry must return that code even though the system
// reply itself was good. What was read before the failure stays in the caller's record.
TEST_F(FamilyTest, FailedSwitchEndsTheInquiryWithItsCode) {
  StartCamera({{InquiryPath("system"), Body("ModelName=JQM-Q99&VideoOutMode=ntsc")},
               {InquiryPath("network"), Body(kNetwork)},
               {kVideoOutIp, Status(401, "Unauthorized")}});
  // Kestu has not asked the network group yet; Tolva has filled the whole record.
  struct SCase {
    const char* Library;
    std::vector<std::string> Paths;
    const char* MacAddress;
  };
  const SCase cases[] = {
      {"CorvellJqmQ21", {InquiryPath("system"), kVideoOutIp}, "Unknown"},
      {"CorvellJqmQ20", {InquiryPath("system"), InquiryPath("network"), kVideoOutIp}, "00:11:22:33:44:55"},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Library);
    auto device = Load(test.Library);
    ASSERT_NE(device, nullptr);
    Connect(*device);
    SLibDSystemInfo info;
    EXPECT_EQ(device->InquireSystemInfo(&info), kLibDUnauthorized);
    EXPECT_EQ(info.modelName, "JQM-Q99");
    // Kestu fails before the network request, so the address is still "Unknown"; Tolva switches
    // last and has the address by then.
    EXPECT_EQ(info.macAddress, test.MacAddress);
    std::string text;
    device->GetLastErrorText(&text);
    EXPECT_EQ(text, "Unauthorized");
    for (const std::string& path : test.Paths) EXPECT_EQ(NextPath(), path);
    EXPECT_TRUE(m_Peer.NothingRequested());
  }
}

// The camera would answer "ntsc" to anything, which a listed model reports as 2. Getting 0 with no
// request recorded shows that the answer does not come from the camera.
TEST_F(FamilyTest, UnlistedModelsAnswerIpOutputWithoutAsking) {
  StartCamera({{"*", Body("VideoOutMode=ntsc")}});
  for (const char* library : {"CorvellJqmQ21", "CorvellJqmQ22", "CorvellJqmQ23", "CorvellJqmQ20"}) {
    SCOPED_TRACE(library);
    auto device = Load(library);
    ASSERT_NE(device, nullptr);
    Connect(*device);
    // 7 is none of the modes, so the check for 0 proves that the call wrote the result.
    int32_t mode = 7;
    EXPECT_EQ(device->GetVideoOutMode(&mode), kLibDDone);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(device->GetVideoOutMode(nullptr), kLibDOutOfRange);
    EXPECT_TRUE(m_Peer.NothingRequested());
  }
}

// The value must match in full and in case: "ip", "pal" and "ntsc" give 0, 1 and 2, while "NTSC"
// and "ipx" match nothing and leave the caller's 7 in place. A failed request leaves it too.
TEST_F(FamilyTest, ListedModelReadsTheVideoOutputModeAndIsNeverSwitched) {
  struct SCase {
    const char* Reply;  // nullptr: the inquiry fails
    int32_t Result;
    int32_t Mode;
  };
  const SCase cases[] = {
      {"VideoOutMode=ntsc", kLibDDone, 2},      {"A=1&VideoOutMode=pal&B=2", kLibDDone, 1},
      {"VideoOutMode=ip&B=2", kLibDDone, 0},    {"VideoOutMode=NTSC", kLibDNothingDone, 7},
      {"VideoOutMode=ipx", kLibDNothingDone, 7}, {"ModelName=JQM-Q67", kLibDNothingDone, 7},
      {nullptr, kLibDUnauthorized, 7},
  };
  std::vector<std::string> replies;
  for (const SCase& test : cases) replies.push_back(test.Reply ? Body(test.Reply) : Status(401, "Unauthorized"));
  StartCamera({{InquiryPath("system"), Turns(replies)}, {InquiryPath("network"), Body(kNetwork)}});
  // The class exists only in this test, so the object is made directly instead of being loaded
  // from a library. It serves all the cases, and each call must ask the camera again.
  CListedKestuCamera camera;
  Connect(camera);
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Reply ? test.Reply : "(refused)");
    int32_t mode = 7;
    EXPECT_EQ(camera.GetVideoOutMode(&mode), test.Result);
    EXPECT_EQ(mode, test.Mode);
    EXPECT_EQ(NextPath(), InquiryPath("system"));
  }
}

// The reply says "ntsc", which makes an unlisted model switch; here the two inquiries must be the
// only requests. The switch path has no scripted reply because none is expected.
TEST_F(FamilyTest, ListedModelIsNeverSwitchedToIp) {
  StartCamera({{InquiryPath("system"), Body("VideoOutMode=ntsc")}, {InquiryPath("network"), Body(kNetwork)}});
  CListedKestuCamera camera;
  Connect(camera);
  SLibDSystemInfo info;
  EXPECT_EQ(camera.InquireSystemInfo(&info), kLibDDone);
  EXPECT_EQ(NextPath(), InquiryPath("system"));
  EXPECT_EQ(NextPath(), InquiryPath("network"));
  EXPECT_TRUE(m_Peer.NothingRequested());
}

TEST_F(FamilyTest, FamiliesHaveNoExposureModesByName) {
  StartCamera({{"*", Body("")}});
  for (const char* library : {"CorvellJqmQ21", "CorvellJqmQ22", "CorvellJqmQ23", "CorvellJqmQ20"}) {
    auto device = Load(library);
    ASSERT_NE(device, nullptr);
    Connect(*device);
    // The first two names are ones that models list in their pan/tilt information, so being listed
    // there does not make a mode settable by name.
    for (const char* mode : {"Full auto", "Shutter Priority", ""}) {
      EXPECT_EQ(device->SetExposureMode(mode), kLibDNotSupported) << library << " " << mode;
    }
  }
  EXPECT_TRUE(m_Peer.NothingRequested());
}

}  // namespace
