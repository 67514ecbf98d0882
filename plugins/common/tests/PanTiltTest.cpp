// Pan, tilt, zoom and focus commands against the fake camera: the scaling of positions and
// speeds into the camera's ranges in both command dialects, and the field of view of a zoom
// position.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "plugins/common/tests/TestCamera.h"
#include "plugins/tests/support/CameraTest.h"

namespace {

// Tables of these cases run movement calls on a connected camera and compare the result and the
// command path of each. Run works through a table in order, and since the requests are read in the
// same order, a command sent by a refused case would be noticed. The fixture starts without
// ranges; UseDomeRanges fills them, and tests change single fields of the same record between two
// runs. The last two tests use no table: one sends a command to a port without a listener, the
// other converts zoom positions without any request.
struct SCommandCase {
  const char* Name;
  std::function<int32_t(CTestCamera&)> Call;
  int32_t Result;
  const char* Path;  // nullptr: nothing is sent
};

class PanTiltTest : public CameraTest {
 protected:
  // The one route answers everything with an empty body, so the outcome of a command depends on
  // the camera object alone. The ranges stay unset here because one test needs the camera without
  // them.
  void SetUp() override {
    StartCamera({{"*", Body("")}});
    Connect(m_Camera);
  }

  // The ranges of the pan/tilt camera among the maker's models.
  void UseDomeRanges() {
    // A reference to the camera's own record: the ranges take effect at once and stay for the rest
    // of the test.
    SLibDPanTiltInfo& info = m_Camera.PanTiltInfo();
    info.panSpeed = {1, 100, 1};
    info.tiltSpeed = {1, 100, 1};
    info.panSpan = {0, 4896, 0};
    info.tiltSpan = {0, 1656, 0};
    info.zoomSpeed = {1, 8, 1};
    info.zoomPosition = {0, 16384, 0};
    info.zoomPositionEnd = {16384, 30464, 0};
    info.focusSpeed = {1, 8, 1};
    info.focusPosition = {4096, 49152, 0};
  }

  // Takes a pointer and a count because the tables differ in length. It ends with no request
  // outstanding, so a test can change the ranges and run a second table.
  void Run(const SCommandCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const SCommandCase& test = cases[i];
      SCOPED_TRACE(test.Name);
      EXPECT_EQ(test.Call(m_Camera), test.Result);
      if (test.Path != nullptr) {
        EXPECT_EQ(NextPath(), test.Path);
      }
    }
    // Refused commands sent nothing in between.
    EXPECT_TRUE(m_Peer.NothingRequested());
  }

  CTestCamera m_Camera;
};

// At namespace scope, so that the lambdas below can use it without capturing it.
const SLibDImageArea kVga{"", 640, 480};

TEST_F(PanTiltTest, MoveDialectScalesSpeedsIntoTheCameraRanges) {
  UseDomeRanges();
  // Negative pan is left and positive tilt is up. One speed serves both axes, the larger: 2500 and
  // -10000 scale to 25 and 100, and 100 is sent. Zoom and focus scale to 1 to 8, so -5000 gives 4.
  // A zoom or focus speed of 1 still sends the lowest speed, 1, whereas a tiny pan or tilt becomes
  // a stop.
  const SCommandCase cases[] = {
      {"stop", [](CTestCamera& c) { return c.MovePanTilt(0, 0); }, 1, "/command/ptzf.cgi?Move=stop,motor"},
      {"up-left", [](CTestCamera& c) { return c.MovePanTilt(-5000, 10000); }, 1, "/command/ptzf.cgi?Move=up-left,100"},
      {"down-right", [](CTestCamera& c) { return c.MovePanTilt(2500, -10000); }, 1,
       "/command/ptzf.cgi?Move=down-right,100"},
      {"right", [](CTestCamera& c) { return c.MovePanTilt(3000, 0); }, 1, "/command/ptzf.cgi?Move=right,30"},
      {"down", [](CTestCamera& c) { return c.MovePanTilt(0, -700); }, 1, "/command/ptzf.cgi?Move=down,7"},
      // Below one step of the camera on both axes: a stop.
      {"tiny", [](CTestCamera& c) { return c.MovePanTilt(99, -99); }, 1, "/command/ptzf.cgi?Move=stop,motor"},
      {"pan too fast", [](CTestCamera& c) { return c.MovePanTilt(10001, 0); }, -101, nullptr},
      {"tilt too fast", [](CTestCamera& c) { return c.MovePanTilt(0, -10001); }, -101, nullptr},
      {"zoom stop", [](CTestCamera& c) { return c.MoveZoom(0); }, 1, "/command/ptzf.cgi?Move=stop,zoom"},
      {"zoom wide", [](CTestCamera& c) { return c.MoveZoom(-10000); }, 1, "/command/ptzf.cgi?Move=wide,8"},
      {"zoom tele", [](CTestCamera& c) { return c.MoveZoom(1); }, 1, "/command/ptzf.cgi?Move=tele,1"},
      {"zoom too fast", [](CTestCamera& c) { return c.MoveZoom(-10001); }, -101, nullptr},
      {"focus stop", [](CTestCamera& c) { return c.MoveFocus(0); }, 1, "/command/ptzf.cgi?Move=stop,focus"},
      {"focus near", [](CTestCamera& c) { return c.MoveFocus(1); }, 1, "/command/ptzf.cgi?Move=near,1"},
      {"focus far", [](CTestCamera& c) { return c.MoveFocus(-5000); }, 1, "/command/ptzf.cgi?Move=far,4"},
      {"focus too fast", [](CTestCamera& c) { return c.MoveFocus(10001); }, -101, nullptr},
  };
  Run(cases, std::size(cases));

  // Changed only after the first table has run. The direction is still worked out from the signs,
  // but the speed sent is 0.
  m_Camera.PanTiltInfo().fixedSpeed = true;
  const SCommandCase fixed[] = {
      {"fixed speed", [](CTestCamera& c) { return c.MovePanTilt(-5000, 10000); }, 1,
       "/command/ptzf.cgi?Move=up-left,0"},
  };
  Run(fixed, std::size(fixed));
}

TEST_F(PanTiltTest, ContinuousDialectSendsSignedPercentages) {
  UseDomeRanges();
  // Switches the dialect by hand, without a system inquiry.
  m_Camera.SetContinuousPanTiltZoom(true);
  // Speeds are hundredths of a percent with the fraction dropped: 4321 sends 43, and 50 and -99
  // send 0. The zoom range of 1 to 8 plays no part, as -10000 sends -100. Fields left empty
  // between the commas belong to the axes the call does not move.
  const SCommandCase cases[] = {
      {"stop", [](CTestCamera& c) { return c.MovePanTilt(0, 0); }, 1, "/command/ptzf.cgi?ContinuousPanTiltZoom=0,0,"},
      {"below a percent", [](CTestCamera& c) { return c.MovePanTilt(50, -99); }, 1,
       "/command/ptzf.cgi?ContinuousPanTiltZoom=0,0,"},
      {"up-left", [](CTestCamera& c) { return c.MovePanTilt(-5000, 10000); }, 1,
       "/command/ptzf.cgi?ContinuousPanTiltZoom=-50,100,"},
      {"one axis", [](CTestCamera& c) { return c.MovePanTilt(0, -10000); }, 1,
       "/command/ptzf.cgi?ContinuousPanTiltZoom=0,-100,"},
      {"zoom stop", [](CTestCamera& c) { return c.MoveZoom(0); }, 1, "/command/ptzf.cgi?ContinuousPanTiltZoom=,,0"},
      {"zoom wide", [](CTestCamera& c) { return c.MoveZoom(-10000); }, 1,
       "/command/ptzf.cgi?ContinuousPanTiltZoom=,,-100"},
      {"zoom tele", [](CTestCamera& c) { return c.MoveZoom(4321); }, 1, "/command/ptzf.cgi?ContinuousPanTiltZoom=,,43"},
      // Focus has no continuous command.
      {"focus", [](CTestCamera& c) { return c.MoveFocus(-10000); }, 1, "/command/ptzf.cgi?Move=far,8"},
      {"focus stop", [](CTestCamera& c) { return c.MoveFocus(0); }, 1, "/command/ptzf.cgi?Move=stop,focus"},
  };
  Run(cases, std::size(cases));
}

TEST_F(PanTiltTest, AbsolutePositionsAreScaledAndPrintedInHex) {
  // Runs before UseDomeRanges: without ranges a valid position is still sent, as zero.
  const SCommandCase unranged[] = {
      {"no ranges", [](CTestCamera& c) { return c.SetPanTiltPosition(10000, 5000); }, 1,
       "/command/ptzf.cgi?AbsolutePanTilt=0000,0000,0"},
      {"zoom without range", [](CTestCamera& c) { return c.SetZoomPosition(10000); }, 1,
       "/command/ptzf.cgi?AbsoluteZoom=0000"},
  };
  Run(unranged, std::size(unranged));

  UseDomeRanges();
  // Pan 10000 gives 0990 hex, 2448, which is half of the span of 4896. Zoom runs through to the
  // end of the second range, 30464 or 7700 hex. Focus starts at its lower bound: 4096 + 45056 / 2
  // = 26624, or 6800 hex. A relative zoom of 100 is 4096 steps, so 50 gives 0800 hex and -50, as a
  // negative 32-bit number, FFFFF800.
  const SCommandCase cases[] = {
      {"pan tilt", [](CTestCamera& c) { return c.SetPanTiltPosition(10000, 10000); }, 1,
       "/command/ptzf.cgi?AbsolutePanTilt=0990,033C,100"},
      {"negative pan", [](CTestCamera& c) { return c.SetPanTiltPosition(-1, 0); }, -101, nullptr},
      {"tilt too far", [](CTestCamera& c) { return c.SetPanTiltPosition(0, 10001); }, -101, nullptr},
      {"zoom end", [](CTestCamera& c) { return c.SetZoomPosition(10000); }, 1, "/command/ptzf.cgi?AbsoluteZoom=7700"},
      {"zoom start", [](CTestCamera& c) { return c.SetZoomPosition(0); }, 1, "/command/ptzf.cgi?AbsoluteZoom=0000"},
      {"zoom negative", [](CTestCamera& c) { return c.SetZoomPosition(-5); }, -101, nullptr},
      {"focus middle", [](CTestCamera& c) { return c.SetFocusPosition(5000); }, 1,
       "/command/ptzf.cgi?AbsoluteFocus=6800"},
      {"focus start", [](CTestCamera& c) { return c.SetFocusPosition(0); }, 1, "/command/ptzf.cgi?AbsoluteFocus=1000"},
      {"focus too far", [](CTestCamera& c) { return c.SetFocusPosition(10001); }, -101, nullptr},
      {"relative out", [](CTestCamera& c) { return c.SetZoomRelative(-50); }, 1,
       "/command/ptzf.cgi?RelativeZoom=FFFFF800"},
      {"relative most", [](CTestCamera& c) { return c.SetZoomRelative(-100); }, 1,
       "/command/ptzf.cgi?RelativeZoom=FFFFF000"},
      {"relative in", [](CTestCamera& c) { return c.SetZoomRelative(50); }, 1, "/command/ptzf.cgi?RelativeZoom=0800"},
      {"relative too far", [](CTestCamera& c) { return c.SetZoomRelative(101); }, -101, nullptr},
      {"focus auto", [](CTestCamera& c) { return c.SetFocusMode(true); }, 1, "/command/camera.cgi?FocusMode=auto"},
      {"focus manual", [](CTestCamera& c) { return c.SetFocusMode(false); }, 1,
       "/command/camera.cgi?FocusMode=manual"},
  };
  Run(cases, std::size(cases));

  // An origin that takes a value past the 16-bit sign prints as eight digits.
  m_Camera.PanTiltInfo().panOrigin = -2448;
  // Only the low 16 bits of an origin count, read as a signed number. Position 0 sends the origin
  // itself: -2448 is FFFFF670 and -1 is FFFFFFFF.
  m_Camera.PanTiltInfo().tiltOrigin = 0x1FFFF;  // its low 16 bits: -1
  const SCommandCase signed16[] = {
      {"below origin", [](CTestCamera& c) { return c.SetPanTiltPosition(0, 0); }, 1,
       "/command/ptzf.cgi?AbsolutePanTilt=FFFFF670,FFFFFFFF,100"},
  };
  Run(signed16, std::size(signed16));
}

TEST_F(PanTiltTest, AreaZoomIsInPixelsFromThePictureCentre) {
  // Local to this test, so the lambda that needs it has to capture a copy.
  const SLibDImageArea flat{"", 0, 480};
  // Half the picture is taken off a point: 5000 of 640 is 320, less 320 is 0, and 2500 of 480 is
  // 120, less 240 is -120. The far corner is the last pixel, 639 - 320 = 319. Sizes are not
  // shifted, so 5000 and 10000 give 320 and 480. An area without a width, or no record at all, is
  // refused.
  const SCommandCase cases[] = {
      {"corner", [](CTestCamera& c) { return c.ZoomToPoint(10000, 10000, &kVga); }, 1,
       "/command/ptzf.cgi?AreaZoom=319,239,0,0,image1"},
      {"origin", [](CTestCamera& c) { return c.ZoomToPoint(0, 0, &kVga); }, 1,
       "/command/ptzf.cgi?AreaZoom=-320,-240,0,0,image1"},
      {"area", [](CTestCamera& c) { return c.ZoomToArea(5000, 2500, 5000, 10000, &kVga); }, 1,
       "/command/ptzf.cgi?AreaZoom=0,-120,320,480,image1"},
      {"no picture", [flat](CTestCamera& c) { return c.ZoomToPoint(0, 0, &flat); }, -101, nullptr},
      {"no record", [](CTestCamera& c) { return c.ZoomToArea(0, 0, 1, 1, nullptr); }, -101, nullptr},
      {"point outside", [](CTestCamera& c) { return c.ZoomToPoint(10001, 0, &kVga); }, -101, nullptr},
      {"size outside", [](CTestCamera& c) { return c.ZoomToArea(0, 0, 1, -1, &kVga); }, -101, nullptr},
  };
  Run(cases, std::size(cases));
}

TEST_F(PanTiltTest, FailedCommandReturnsTheLastErrorCode) {
  // A camera of its own, as m_Camera is already connected to the peer by SetUp.
  CTestCamera camera;
  const SLibDConnectInfo info = [this] {
    SLibDConnectInfo connect = ConnectInfo(2000);
    connect.portNumber = socket_peers::FindFreePort();  // nobody listens
    return connect;
  }();
  ASSERT_EQ(camera.SetConnectInfo(&info), kLibDDone);
  // A stop is valid without any ranges, so only the connection can make it fail.
  EXPECT_EQ(camera.MovePanTilt(0, 0), kLibDNothingDone);
  std::string text;
  camera.GetLastErrorText(&text);
  EXPECT_FALSE(text.empty());
}

TEST_F(PanTiltTest, ZoomPositionGivesTheFieldOfView) {
  int32_t first = -7;
  int32_t second = -7;
  // Nothing to convert with yet: the call fails and leaves both outputs at -7.
  EXPECT_FALSE(m_Camera.ConvertZoomPosition(100, &first, &second));
  EXPECT_EQ(first, -7);
  EXPECT_EQ(second, -7);

  m_Camera.PanTiltInfo().zoomReferenceA = {0, 4200, 0};
  m_Camera.PanTiltInfo().zoomReferenceB = {0, 3150, 0};
  // Pairs of ratio and position, in rising order of position. Position 3000 lies halfway between
  // 1000 and 5000, so its ratio is 2 + 8 / 2 = 6, and 4200 x 10000 / 6 = 7000000.
  m_Camera.SetZoomTable({{1, 0}, {2, 1000}, {10, 5000}});
  struct SCase {
    int32_t Position;
    int32_t First;
  };
  // C x 10000 / the ratio at the position, interpolated between the pairs.
  const SCase cases[] = {
      {-5, 42000000},  // before the table: its first ratio
      {0, 42000000},   {500, 28000000},  // ratio 1.5
      {1000, 21000000}, {3000, 7000000},  // ratio 6
      {5000, 4200000}, {9000, 4200000},  // past the table: its last ratio
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Position);
    ASSERT_TRUE(m_Camera.ConvertZoomPosition(test.Position, &first, &second));
    EXPECT_EQ(first, test.First);
    // Both outputs share the ratio and differ only by their reference, 3150 to 4200. The product
    // needs 64 bits: 42000000 x 3150 is far beyond 32.
    EXPECT_EQ(second, int64_t{test.First} * 3150 / 4200);
  }
  // A table the camera model got wrong divides by nothing.
  m_Camera.SetZoomTable({{0, 0}, {0, 1000}});
  // Between two ratios of 0 the interpolated one is 0 as well, and the call fails instead of
  // dividing by it.
  EXPECT_FALSE(m_Camera.ConvertZoomPosition(500, &first, &second));
  // One reference of 0 is enough to fail, even with a usable ratio of 1 and the other reference
  // still set.
  m_Camera.PanTiltInfo().zoomReferenceA = {0, 0, 0};
  m_Camera.SetZoomTable({{1, 0}});
  EXPECT_FALSE(m_Camera.ConvertZoomPosition(0, &first, &second));
}

}  // namespace
