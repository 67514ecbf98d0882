// Exposure and picture modes against the fake camera: stepping and rounding along the model's
// shutter and iris lists, the mode codes both ways, and the camera reply cache of the getters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/common/tests/TestCamera.h"
#include "plugins/tests/support/CameraTest.h"

namespace {

// The tests drive a camera object against a fake peer and check the returned code, the request
// paths the peer received and the values written back. A test scripts the peer's replies and
// connects with StartWith, fills the model's choices with SetModes where a call moves along them,
// and selects the current mode with SetExposureMode. NextPath takes the recorded requests in
// order, so a request left unread shifts the checks behind it, and NothingRequested shows that
// refused calls stayed silent. The choice lists include both ends: 0 to 14 gives 15 choices.
std::vector<SLibDNamedValue> Choices(int32_t first, int32_t last) {
  std::vector<SLibDNamedValue> choices;
  for (int32_t value = first; value <= last; ++value) choices.push_back({"1/" + std::to_string(value), value});
  return choices;
}

class ExposureTest : public CameraTest {
 protected:
  // The replies answer the camera inquiries in turn, so their order must stay in step with the
  // calls of the test that make an inquiry. Other paths fall to the "*" route and get an empty
  // body. The peer starts before Connect because the connection record holds its port.
  void StartWith(const std::vector<std::string>& cameraReplies) {
    std::vector<std::string> bodies;
    for (const std::string& reply : cameraReplies) bodies.push_back(Body(reply));
    StartCamera({{InquiryPath("camera"), Turns(bodies)}, {"*", Body("")}});
    Connect(m_Camera);
  }

  // The reference edits the camera's own record, so the lists apply from the next call on. Leaving
  // out the iris entry lets a test select a mode the model has no list for.
  void SetModes(bool withIris) {
    std::vector<SLibDPanTiltModeInfo>& modes = m_Camera.PanTiltInfo().exposureModes;
    modes = {{"Full auto", {}, {}, {}}, {"Shutter Priority", Choices(0, 14), {}, {}}};
    if (withIris) modes.push_back({"Iris Priority", {}, Choices(2, 6), {}});
  }

  // Goes through the settings record, which sends no request, unlike the camera's own
  // SetExposureMode; no NextPath is due after it. A failed ASSERT leaves only this helper, and the
  // calling test runs on.
  void SetExposureMode(const std::string& mode) {
    SLibDPanTiltSettings settings;
    settings.exposureMode = mode;
    ASSERT_EQ(m_Camera.SetPanTiltSettings(&settings), kLibDDone);
  }

  // Destroyed before the inherited m_Peer, as members of a derived class go first, so the camera
  // never outlives the peer it talks to.
  CTestCamera m_Camera;
};

// SetModes is not called here, so the names are turned into codes without the model's list.
// Another case or a trailing blank makes a name unknown, which is a different result from the
// empty name.
TEST_F(ExposureTest, ExposureModeNamesAreComparedWhole) {
  StartWith({""});
  EXPECT_EQ(m_Camera.SetExposureMode("Full Auto"), kLibDNothingDone);
  EXPECT_EQ(m_Camera.SetExposureMode(""), kLibDOutOfRange);
  EXPECT_EQ(m_Camera.SetExposureMode("Shutter Priority "), kLibDNothingDone);
  EXPECT_TRUE(m_Peer.NothingRequested());
  EXPECT_EQ(m_Camera.SetExposureMode("Full auto"), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/camera.cgi?ExpMode=full");
  EXPECT_EQ(m_Camera.SetExposureMode("Iris Priority"), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/camera.cgi?ExpMode=iris");
  EXPECT_EQ(m_Camera.SetBacklightCompensation(true), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/camera.cgi?BLComp=on");
}

TEST_F(ExposureTest, ExposureValueStepsOneChoiceAlongTheList) {
  // One reply for each of the five steps below that make an inquiry. In the first, "Shutter=3" has
  // no "&" before it and is passed over, so the current value is 14.
  StartWith({"Shutter=3&Shutter=14&Iris=9", "x=1&Shutter=14", "x=1&Iris=4", "x=1&Iris=6", "x=1&Shutter=99"});
  SetModes(true);
  SetExposureMode("Full auto");
  EXPECT_EQ(m_Camera.SetExposureValue(0), kLibDOutOfRange);
  EXPECT_EQ(m_Camera.SetExposureValue(10001), kLibDOutOfRange);
  // The range of the step is checked before the mode: 0 and 10001 are out of range even in "Full
  // auto", while a valid step is refused there for the mode.
  EXPECT_EQ(m_Camera.SetExposureValue(1), kLibDWrongMode);
  SetExposureMode("Default");
  EXPECT_EQ(m_Camera.SetExposureValue(-1), kLibDWrongMode);
  EXPECT_TRUE(m_Peer.NothingRequested());

  SetExposureMode("Shutter Priority");
  struct SCase {
    int32_t Step;
    const char* Sent;  // nullptr: at the end of the list, nothing is sent
  };
  const SCase cases[] = {
      {-1, nullptr},                              // "&Shutter=" 14, the last choice
      {10000, "/command/camera.cgi?Shutter=13"},  // 14 again: a positive step goes back
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Step);
    EXPECT_EQ(m_Camera.SetExposureValue(test.Step), kLibDDone);
    EXPECT_EQ(NextPath(), InquiryPath("camera"));
    if (test.Sent != nullptr) {
      EXPECT_EQ(NextPath(), test.Sent);
    }
  }
  // The iris list runs the other way.
  SetExposureMode("Iris Priority");
  // Only the sign of the step counts: from 4 a step of 5 goes to the next choice, 5, and not to 9.
  EXPECT_EQ(m_Camera.SetExposureValue(5), kLibDDone);
  EXPECT_EQ(NextPath(), InquiryPath("camera"));
  EXPECT_EQ(NextPath(), "/command/camera.cgi?Iris=5");
  // The reply now says 6, so one choice back is 5 again, the same path as above for another
  // reason.
  EXPECT_EQ(m_Camera.SetExposureValue(-5), kLibDDone);
  EXPECT_EQ(NextPath(), InquiryPath("camera"));
  EXPECT_EQ(NextPath(), "/command/camera.cgi?Iris=5");
  // A value the list does not hold stays.
  SetExposureMode("Shutter Priority");
  // 99 is not among 0 to 14, so there is no neighbour to move to: the inquiry is made, no command
  // follows, and the call still reports success.
  EXPECT_EQ(m_Camera.SetExposureValue(1), kLibDDone);
  EXPECT_EQ(NextPath(), InquiryPath("camera"));
  EXPECT_TRUE(m_Peer.NothingRequested());
}

TEST_F(ExposureTest, ExposureLevelRoundsOntoTheListsLastValue) {
  StartWith({""});
  SetModes(false);
  SetExposureMode("Shutter Priority");
  struct SCase {
    int32_t Level;
    int32_t Result;
    const char* Sent;
  };
  // The level is a share of 10000 of the last value, 14, rounded to the nearest: 3572 x 14 / 10000
  // = 5.0008 gives 5, and 3929 x 14 / 10000 = 5.5006 gives 6. Both ends, 0 and 10000, are valid.
  const SCase cases[] = {
      {5000, 1, "/command/camera.cgi?Shutter=7"},  {3572, 1, "/command/camera.cgi?Shutter=5"},  // 5.0008
      {3929, 1, "/command/camera.cgi?Shutter=6"},                                                // 5.5006 up
      {10000, 1, "/command/camera.cgi?Shutter=14"}, {0, 1, "/command/camera.cgi?Shutter=0"},
      {10001, -101, nullptr},                      {-1, -101, nullptr},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Level);
    EXPECT_EQ(m_Camera.SetExposureLevel(test.Level), test.Result);
    if (test.Sent != nullptr) {
      EXPECT_EQ(NextPath(), test.Sent);
    }
  }
  // No entry of that name: nothing to map onto.
  SetExposureMode("Iris Priority");
  // Success without a request, because SetModes(false) left the iris entry out; "Full auto" below
  // is refused instead, although it has an entry.
  EXPECT_EQ(m_Camera.SetExposureLevel(5000), kLibDDone);
  SetExposureMode("Full auto");
  EXPECT_EQ(m_Camera.SetExposureLevel(5000), kLibDWrongMode);
  EXPECT_TRUE(m_Peer.NothingRequested());
}

TEST_F(ExposureTest, DayNightModeCodes) {
  struct SCase {
    const char* Reply;
    int32_t Result;
    int32_t Mode;
  };
  // In "auto" the DayNight value has no influence, while in "manual" it decides between 30 and 20.
  // An unknown word or a key that is not found gives result 0.
  const SCase cases[] = {
      {"a=1&DayNightMode=manual&DayNight=on", 1, 30}, {"a=1&DayNightMode=manual&DayNight=off&b=2", 1, 20},
      {"a=1&DayNightMode=auto&DayNight=on", 1, 10},   {"a=1&DayNightMode=manual&DayNight=dusk", 0, -1},
      {"a=1&DayNightMode=Auto", 0, -1},               {"DayNightMode=auto", 0, -1},  // no "&" before the key
  };
  std::vector<std::string> replies;
  for (const SCase& test : cases) replies.push_back(test.Reply);
  StartWith(replies);
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Reply);
    // Starts at a value that is no mode code, so the -1 of a failed call is seen to be written by
    // the getter.
    int32_t mode = 5;
    EXPECT_EQ(m_Camera.GetDayNightMode(&mode), test.Result);
    EXPECT_EQ(mode, test.Mode);
    EXPECT_EQ(NextPath(), InquiryPath("camera"));
  }

  const char* const off = "/command/camera.cgi?DayNightMode=manual&DayNight=off";
  // 0 and 20 send the same command, but the getter reports that state as 20, so a mode set as 0
  // does not read back as 0.
  const std::pair<int32_t, const char*> setters[] = {
      {0, off}, {20, off}, {10, "/command/camera.cgi?DayNightMode=auto"},
      {30, "/command/camera.cgi?DayNightMode=manual&DayNight=on"}};
  for (const auto& [mode, path] : setters) {
    EXPECT_EQ(m_Camera.SetDayNightMode(mode), kLibDDone);
    EXPECT_EQ(NextPath(), path);
  }
  EXPECT_EQ(m_Camera.SetDayNightMode(15), kLibDOutOfRange);
  EXPECT_TRUE(m_Peer.NothingRequested());
}

TEST_F(ExposureTest, PictureModeSettersSendTheModesWord) {
  StartWith({""});
  struct SCase {
    int32_t Result;
    int32_t (CCorvellCommon::*Set)(int32_t);
    int32_t Mode;
    const char* Sent;
  };
  // The codes do not run the same way: for Clarivex and Nexor 3 is off and lower codes are
  // stronger, while for Rendil 0 is off and 1 is on.
  const SCase cases[] = {
      {1, &CCorvellCommon::SetClarivexMode, 0, "/command/camera.cgi?Clarivex=high"},
      {1, &CCorvellCommon::SetClarivexMode, 3, "/command/camera.cgi?Clarivex=off"},
      {-101, &CCorvellCommon::SetClarivexMode, 4, nullptr},
      {-101, &CCorvellCommon::SetClarivexMode, -1, nullptr},
      {1, &CCorvellCommon::SetNexorMode, 1, "/command/camera.cgi?Nexor=mid"},
      {1, &CCorvellCommon::SetNexorMode, 2, "/command/camera.cgi?Nexor=low"},
      {-101, &CCorvellCommon::SetNexorMode, 4, nullptr},
      {1, &CCorvellCommon::SetRendilMode, 1, "/command/camera.cgi?Rendil=on"},
      {1, &CCorvellCommon::SetRendilMode, 0, "/command/camera.cgi?Rendil=off"},
      {-101, &CCorvellCommon::SetRendilMode, 2, nullptr},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Sent == nullptr ? "refused" : test.Sent);
    EXPECT_EQ((m_Camera.*test.Set)(test.Mode), test.Result);
    if (test.Sent != nullptr) {
      EXPECT_EQ(NextPath(), test.Sent);
    }
  }
  // Mode and strength are each checked by themselves: 7 is above the highest strength, 2 is no
  // mode, and strength 0 is refused even when the light is to be off.
  EXPECT_EQ(m_Camera.SetIrLedMode(1, 7), kLibDOutOfRange);
  EXPECT_EQ(m_Camera.SetIrLedMode(2, 3), kLibDOutOfRange);
  EXPECT_EQ(m_Camera.SetIrLedMode(0, 0), kLibDOutOfRange);
  EXPECT_TRUE(m_Peer.NothingRequested());
  // 6 and 1 are the ends of the strength range. The strength is sent along with "off" too.
  EXPECT_EQ(m_Camera.SetIrLedMode(1, 6), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/camera.cgi?IRLed=daynight&IRLedMaxStrength=6");
  EXPECT_EQ(m_Camera.SetIrLedMode(0, 1), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/camera.cgi?IRLed=off&IRLedMaxStrength=1");
}

TEST_F(ExposureTest, PictureModeGettersReadTheCachedReply) {
  // The first reply serves all getters up to the first InquireVideoSettings; each of the two
  // refreshes takes the next one.
  StartWith({"a=1&Clarivex=low&Nexor=off&Rendil=on&IRLed=daynight&IRLedMaxStrength=4&z=0",
             "a=1&Clarivex=LOW&Rendil=maybe&IRLed=off&IRLedMaxStrength=3",
             "a=1&IRLed=auto&IRLedMaxStrength=2&z=0"});
  int32_t mode = -7;
  int32_t strength = -7;
  // An empty cache is filled by the first getter; the others read it.
  EXPECT_EQ(m_Camera.GetClarivexMode(&mode), kLibDDone);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(NextPath(), InquiryPath("camera"));
  EXPECT_EQ(m_Camera.GetNexorMode(&mode), kLibDDone);
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(m_Camera.GetRendilMode(&mode), kLibDDone);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(m_Camera.GetIrLedMode(&mode, &strength), kLibDDone);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(strength, 4);
  // A setter leaves the cache as it is.
  EXPECT_EQ(m_Camera.SetRendilMode(0), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/camera.cgi?Rendil=off");
  EXPECT_EQ(m_Camera.GetRendilMode(&mode), kLibDDone);
  EXPECT_EQ(mode, 1);
  EXPECT_TRUE(m_Peer.NothingRequested());

  // The video settings inquiry refreshes it.
  SLibDVideoSettings settings;
  ASSERT_EQ(m_Camera.InquireVideoSettings(&settings), kLibDDone);
  EXPECT_EQ(NextPath(), InquiryPath("camera"));
  // Unlike GetDayNightMode, these getters leave the output alone when they fail, which the -7
  // shows.
  mode = -7;
  EXPECT_EQ(m_Camera.GetClarivexMode(&mode), kLibDNothingDone);  // case counts
  EXPECT_EQ(m_Camera.GetNexorMode(&mode), kLibDNothingDone);     // no key
  EXPECT_EQ(m_Camera.GetRendilMode(&mode), kLibDNothingDone);
  EXPECT_EQ(mode, -7);
  // The strength is the reply's last pair: the mode is set, the result 0.
  EXPECT_EQ(m_Camera.GetIrLedMode(&mode, &strength), kLibDNothingDone);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(strength, 4);

  ASSERT_EQ(m_Camera.InquireVideoSettings(&settings), kLibDDone);
  EXPECT_EQ(NextPath(), InquiryPath("camera"));
  mode = -7;
  // "auto" is no known word for this light, so the mode stays at -7, although the strength is
  // followed by another pair this time.
  EXPECT_EQ(m_Camera.GetIrLedMode(&mode, &strength), kLibDNothingDone);
  EXPECT_EQ(mode, -7);
  EXPECT_TRUE(m_Peer.NothingRequested());
}

}  // namespace
