/*
 * Tests how fisheye pictures become straightened views: first the view arithmetic of
 * QLVPanomorphDewarper on its own, with a null module, then the same class driving the real
 * libraries. The CPanoramic fixture loads both libraries and hooks the lens engine, so a test can
 * compare the exact calls a frame causes or look at the pixels that come out. Fisheye() paints a
 * picture whose colours tell directions, Dewarp() sends it through a dewarper and RegionColour()
 * names the colour that arrived. The last tests take libraries, exports or arguments away and
 * expect frames to pass through.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "core/api/ObvCoreApiTrace.h"
#include "core/runtime/LogListener.h"
#include "core/runtime/LogRouter.h"
#include "expand/QlvExpand.h"
#include "platform/lens/LensLibrary.h"
#include "platform/lens/LensTestHook.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/tests/support/TempFolder.h"
#include "player/app/DewarpLibrary.h"
#include "player/app/DewarpPreset.h"
#include "player/app/NullDewarper.h"
#include "player/app/PictureFrame.h"
#include "player/app/QLVPanomorphDewarper.h"
#include "PictureTestSupport.h"

namespace {

const std::string kLibraryFolder = std::string(REELVANT_BINARY_DIR) + "/lib";

// Two types are used in these tests: 1 shows a single view, 3 shows four views, one in each
// quarter of the picture. The rest of the preset keeps its defaults.
SDewarpPreset PresetOfType(int type) {
  SDewarpPreset preset;
  preset.Type = type;
  return preset;
}

TEST(Dewarper, PassThroughHandsTheSourceBack) {
  NullDewarper dewarper;
  const uint8_t pixels[12] = {};
  // Starts as null so that a pass-through which left it unset would fail: the result is false, yet
  // the caller still gets a picture to show, its own.
  const uint8_t* output = nullptr;
  int width = 2, height = 2;
  RECT picture{1, 2, 30, 40};
  EXPECT_FALSE(dewarper.Dewarp(pixels, &output, &width, &height, &picture));
  EXPECT_EQ(output, pixels);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(picture.right, 30);
}

// Views are steered in counts of half degrees; what MoveView reports is what was applied.
TEST(Dewarper, MovesStopOrWrapAtTheirLimits) {
  // The first three numbers are the move asked for, the last three what must be reported back. The
  // steps of a case build on each other: at the wall, 178 and then 4 run into the limit of 180
  // counts, so 2 of the 4 are applied and the next 10 give 0.
  struct SStep {
    int dx, dy, dzoom;
    int panDone, tiltDone, zoomDone;
  };
  struct {
    const char* name;
    int mount;
    // A wrapping pan lands on the opposite limit and drops the overshoot: from 358, a move of 4
    // would give 362, goes to -360 instead and reports -718; one count further down lands on 360
    // and reports 720. Zoom is not shortened to fit, unlike the pan at the wall: from 31, a move
    // of -32 is refused whole and reports 0, while -31 goes through.
    std::vector<SStep> steps;
  } cases[] = {
      {"wall mount pans stop at 90 degrees", 1, {{178, 0, 0, 178, 0, 0}, {4, 0, 0, 2, 0, 0}, {10, 0, 0, 0, 0, 0}, {-362, 0, 0, -360, 0, 0}}},
      {"ceiling mount pans wrap past 180 degrees", 0, {{358, 0, 0, 358, 0, 0}, {4, 0, 0, -718, 0, 0}, {-1, 0, 0, 720, 0, 0}}},
      {"ground mount keeps exactly 180 degrees", 2, {{360, 0, 0, 360, 0, 0}, {-720, 0, 0, -720, 0, 0}}},
      {"tilt stops short of 90 degrees", 0, {{0, -178, 0, 0, -178, 0}, {0, -1, 0, 0, -1, 0}, {0, -1, 0, 0, 0, 0}, {0, 358, 0, 0, 358, 0}, {0, 1, 0, 0, 0, 0}}},
      // From the widest view (180 degrees) only narrower views are possible.
      {"zoom stays within 24 and 180 degrees", 0, {{0, 0, -1, 0, 0, 0}, {0, 0, 31, 0, 0, 31}, {0, 0, 1, 0, 0, 0}, {0, 0, -32, 0, 0, 0}, {0, 0, -31, 0, 0, -31}}},
  };
  for (const auto& c : cases) {
    // No module is needed here: the counts live in the dewarper itself, and MoveView works and
    // returns true without a library.
    QLVPanomorphDewarper dewarper(nullptr, 3);
    dewarper.Initialize(PresetOfType(1), c.mount);
    dewarper.ResetView();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const SStep& s = c.steps[i];
      // -1 is a mark: where a case expects 0, a value that MoveView left unwritten would show.
      int pan = -1, tilt = -1, zoom = -1;
      EXPECT_TRUE(dewarper.MoveView(s.dx, s.dy, s.dzoom, &pan, &tilt, &zoom));
      EXPECT_EQ(pan, s.panDone) << c.name << ", step " << i;
      EXPECT_EQ(tilt, s.tiltDone) << c.name << ", step " << i;
      EXPECT_EQ(zoom, s.zoomDone) << c.name << ", step " << i;
    }
  }
}

TEST(Dewarper, EachViewKeepsItsOwnCounts) {
  QLVPanomorphDewarper dewarper(nullptr, 3);
  // Views are numbered 0 to 3, and a number outside that range is refused.
  EXPECT_FALSE(dewarper.SelectView(4));
  EXPECT_FALSE(dewarper.SelectView(-1));
  ASSERT_TRUE(dewarper.SelectView(2));
  int pan = 0, tilt = 0, zoom = 0;
  dewarper.MoveView(100, 0, 0, &pan, &tilt, &zoom);
  ASSERT_TRUE(dewarper.SelectView(0));
  dewarper.MoveView(100, 0, 0, &pan, &tilt, &zoom);
  EXPECT_EQ(pan, 100) << "view 0 started from its own count";
  ASSERT_TRUE(dewarper.SelectView(2));
  // This step is the proof. With one count shared by the views, 100 + 100 + 250 would be 450, past
  // the limit of 360, and the report could not be 250. With its own count, view 2 goes from 100 to
  // 350.
  dewarper.MoveView(250, 0, 0, &pan, &tilt, &zoom);
  EXPECT_EQ(pan, 250) << "view 2 at 50 degrees goes on to 175";
}

// The libraries as the player loads them, and the lens engine's calls as its test hook sees
// them.
class CPanoramic : public ::testing::Test {
 protected:
  // The lens library is also opened directly, to reach IMV_SetTestHook in the engine that the
  // dewarping library calls. The hook gets this fixture as its context, so it must not outlive the
  // fixture.
  void SetUp() override {
    ASSERT_TRUE(LoadDewarpLibrary(m_Module, kLibraryFolder));
    ASSERT_TRUE(m_Lens.Load(kLibraryFolder + "/" + lens::kLensLibraryFileName)) << m_Lens.GetErrorText();
    m_SetHook = reinterpret_cast<decltype(&IMV_SetTestHook)>(m_Lens.GetSymbol("IMV_SetTestHook"));
    ASSERT_NE(m_SetHook, nullptr);
    m_SetHook(&CPanoramic::Hook, this);
  }
  // GoogleTest calls this even when SetUp stopped at a failed assertion, hence the null check.
  void TearDown() override {
    if (m_SetHook) m_SetHook(nullptr, nullptr);
  }

  // Empties the list as it hands it over, so a check sees just the calls since the previous one.
  std::vector<std::string> TakeCalls() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(m_Calls, {});
  }

  // A fisheye picture whose image circle is coloured by direction around its centre: red,
  // green, blue and yellow quarters turned by 45 degrees, so that views a quarter turn apart
  // each see one colour.
  static STestFrame Fisheye(int size) {
    return MakeFrame(size, size, [size](int x, int y) {
      // Half a pixel is added to measure from pixel centres, which keeps the circle symmetrical
      // for even and odd sizes.
      const double dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0;
      if (dx * dx + dy * dy > size * size / 4.0) return QColor(Qt::black);
      // atan2 gives -180 to 180, so after the turn by 45 a negative angle needs 360 added before
      // it is divided into quarters. With dy = 0 and dx positive the angle is 0 + 45 = 45, which
      // is red; with dx = 0 and dy negative it is -90 + 45 = -45, becomes 315 and is yellow.
      const double degrees = std::atan2(dy, dx) * 180.0 / M_PI + 45.0;
      // The remainder catches an angle a hair below zero, which can round to exactly 360 when 360
      // is added: quarter 4 is quarter 0 again.
      const int quarter = static_cast<int>(std::floor((degrees < 0 ? degrees + 360.0 : degrees) / 90.0)) % 4;
      const QColor colours[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
      return colours[quarter];
    });
  }

  os::CDynamicLibrary m_Module;

 private:
  // The hook takes a plain function pointer, so the fixture comes back through the context.
  // Recording entries alone lists a call once, in the order the calls began.
  static void Hook(void* context, const IMV_CameraInterface*, const char* method, bool entering) {
    auto* self = static_cast<CPanoramic*>(context);
    if (!entering) return;
    std::lock_guard<std::mutex> guard(self->m_Mutex);
    self->m_Calls.emplace_back(method);
  }

  os::CDynamicLibrary m_Lens;
  decltype(&IMV_SetTestHook) m_SetHook = nullptr;
  std::mutex m_Mutex;
  std::vector<std::string> m_Calls;
};

// Which of the fisheye's quarter colours a region of a 24-bit picture shows (nearest to its
// mean, 0 red, 1 green, 2 blue, 3 yellow), and the share of its pixels that are exactly one
// of them.
struct SRegionColour {
  int nearest;
  double pureShare;
};

// Reads rows of width * 3 bytes without padding, which fits the widths used here: 200 and 400
// pixels give 600 and 1200 bytes, already multiples of four. The bytes run blue, green, red. The
// caller must keep the square inside the picture, as no bounds are checked.
SRegionColour RegionColour(const uint8_t* pixels, int width, int x0, int y0, int size) {
  const QColor colours[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
  double sum[3] = {};
  int pure = 0;
  for (int y = y0; y < y0 + size; ++y) {
    for (int x = x0; x < x0 + size; ++x) {
      const uint8_t* pixel = pixels + (static_cast<size_t>(y) * width + x) * 3;
      for (int channel = 0; channel < 3; ++channel) sum[channel] += pixel[channel];
      // The four colours differ, so a pixel matches one at most and the share cannot exceed 1.
      for (const QColor& c : colours) {
        if (pixel[0] == c.blue() && pixel[1] == c.green() && pixel[2] == c.red()) ++pure;
      }
    }
  }
  const double count = static_cast<double>(size) * size;
  SRegionColour result{-1, pure / count};
  // Squared distances are enough for comparing, and none can exceed 3 * 255 * 255, so the -1 in
  // the result is always replaced.
  double bestDistance = 1e18;
  for (int i = 0; i < 4; ++i) {
    const double d = std::pow(sum[0] / count - colours[i].blue(), 2) + std::pow(sum[1] / count - colours[i].green(), 2) +
                     std::pow(sum[2] / count - colours[i].red(), 2);
    if (d < bestDistance) {
      bestDistance = d;
      result.nearest = i;
    }
  }
  return result;
}

struct SDewarped {
  bool dewarped;
  const uint8_t* output;
  int width, height;
  RECT picture;
};

// Gives the input size first, since the library refuses a picture without it. Width, height and
// rectangle go in as the caller's and come back as the dewarper left them. The output points to
// memory the result does not own, on a pass-through the frame's own bits; with a temporary frame
// it may be read only after checking that the picture was dewarped.
SDewarped Dewarp(Dewarper& dewarper, const STestFrame& frame, RECT picture) {
  SDewarped result{false, nullptr, frame.Header.biWidth, frame.Header.biHeight, picture};
  dewarper.SetInputSize(RECT{0, 0, frame.Header.biWidth, frame.Header.biHeight});
  result.dewarped = dewarper.Dewarp(frame.Bits.data(), &result.output, &result.width, &result.height, &result.picture);
  return result;
}

TEST_F(CPanoramic, CallsTheLibraryInItsOrder) {
  const STestFrame frame = Fisheye(240);
  {
    QLVPanomorphDewarper dewarper(&m_Module, 3);
    ASSERT_TRUE(dewarper.HasLibraryObject());
    // Creating the dewarper makes these three calls; the video parameters wait for the first
    // frame.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"IMV_CameraInterface", "SetLens", "SetZoomLimits"}));

    dewarper.Initialize(PresetOfType(3), 0);
    EXPECT_TRUE(Dewarp(dewarper, frame, RECT{0, 0, 200, 100}).dewarped);
    // Five positions: one for each of the four views while configuring, and the one that goes with
    // Update on later frames too.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetVideoParams", "SetFiltering", "SetPosition", "SetPosition",
                                                     "SetPosition", "SetPosition", "SetPosition", "Update"}))
        << "configured once, with all four views";
    EXPECT_TRUE(Dewarp(dewarper, frame, RECT{0, 0, 200, 100}).dewarped);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetPosition", "Update"}));
    EXPECT_TRUE(Dewarp(dewarper, frame, RECT{0, 0, 300, 200}).dewarped);
    // A new output size needs just SetOutputVideoParams; the input setup and the views are not
    // sent again.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetOutputVideoParams", "SetPosition", "Update"}));

    dewarper.Initialize(PresetOfType(1), 1);
    EXPECT_TRUE(Dewarp(dewarper, frame, RECT{0, 0, 300, 200}).dewarped);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetVideoParams", "SetFiltering", "SetPosition", "Update"}))
        << "a new preset configures again";
  }
  // The inner block has ended the dewarper's life, and the engine's object must go with it.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"~IMV_CameraInterface"}));
}

TEST_F(CPanoramic, RefusedParametersAreSentAgainOnTheNextFrame) {
  QLVPanomorphDewarper dewarper(&m_Module, 3);
  // Drops the constructor's calls, so that the list compared below holds the two attempts alone.
  TakeCalls();
  const STestFrame frame = Fisheye(240);
  const uint8_t mine = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // No input size: the library refuses the input picture.
    const uint8_t* output = &mine;
    int width = 240, height = 240;
    RECT picture{0, 0, 200, 100};
    EXPECT_FALSE(dewarper.Dewarp(frame.Bits.data(), &output, &width, &height, &picture));
    EXPECT_EQ(output, &mine) << "no picture: the caller's value stays";
    EXPECT_EQ(picture.right, 200);
  }
  // A refusal ends the frame before any position or update, and must not count as a finished
  // setup: the second attempt sends the same pair again.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetVideoParams", "SetFiltering", "SetVideoParams", "SetFiltering"}));
}

TEST_F(CPanoramic, OutputIsThePictureRoundedDownToMultiplesOfFour) {
  QLVPanomorphDewarper dewarper(&m_Module, 3);
  // The rectangle is 643 by 481, which rounds down to 640 by 480. Its top left corner stays, so
  // right becomes 10 + 640 and bottom 20 + 480.
  const SDewarped result = Dewarp(dewarper, Fisheye(240), RECT{10, 20, 653, 501});
  ASSERT_TRUE(result.dewarped);
  EXPECT_EQ(result.width, 640);
  EXPECT_EQ(result.height, 480);
  EXPECT_EQ(result.picture.right, 650);
  EXPECT_EQ(result.picture.bottom, 500);
}

TEST_F(CPanoramic, PaddedRowsAreReadAsTheFrameShowsThem) {
  // 241 pixels a row carry a padding byte: read as unpadded rows, every row would shift by one
  // more byte and turn the quarters' colours into stripes of every colour.
  for (int size : {240, 241}) {
    QLVPanomorphDewarper dewarper(&m_Module, 3);
    SDewarpPreset one = PresetOfType(1);
    // With a tilt of 90 counts, which is 45 degrees, the middle of the view falls within one
    // colour.
    one.Position[0] = SDewarpPosition{0, 90, 5};
    dewarper.Initialize(one, 0);
    const SDewarped result = Dewarp(dewarper, Fisheye(size), RECT{0, 0, 200, 200});
    ASSERT_TRUE(result.dewarped);
    const SRegionColour region = RegionColour(result.output, 200, 50, 50, 100);
    EXPECT_GT(region.pureShare, 0.9) << size << " pixels a row";
  }
}

// The quarter of the control a click picks (top-left 0, top-right 1, bottom-left 2,
// bottom-right 3) shows the view of the same number.
TEST_F(CPanoramic, FourViewsLandInTheQuartersThatSelectThem) {
  const STestFrame frame = Fisheye(400);
  SDewarpPreset quad = PresetOfType(3);
  const int pans[4] = {0, 180, 360, -180};  // 0, 90, 180 and -90 degrees
  for (int view = 0; view < 4; ++view) quad.Position[view] = SDewarpPosition{pans[view], 90, 5};

  // Each view is rendered alone first and its colour noted, so the four-view picture is checked
  // against the engine's own result and not against an assumed direction.
  int single[4];
  for (int view = 0; view < 4; ++view) {
    SDewarpPreset one = PresetOfType(1);
    one.Position[0] = quad.Position[view];
    QLVPanomorphDewarper dewarper(&m_Module, 3);
    dewarper.Initialize(one, 0);
    const SDewarped result = Dewarp(dewarper, frame, RECT{0, 0, 200, 200});
    ASSERT_TRUE(result.dewarped);
    single[view] = RegionColour(result.output, 200, 50, 50, 100).nearest;
  }
  // With fewer than four colours, two swapped quarters could pass unnoticed below.
  ASSERT_EQ(std::set<int>(single, single + 4).size(), 4U) << "each view sees its own colour";

  QLVPanomorphDewarper dewarper(&m_Module, 3);
  dewarper.Initialize(quad, 0);
  const SDewarped result = Dewarp(dewarper, frame, RECT{0, 0, 400, 400});
  ASSERT_TRUE(result.dewarped);
  KeepPicture(FrameImage(frame), "fisheye.png");
  KeepPicture(DibImage(result.output, 400, 400), "four-views.png");
  // Rows are bottom-up: memory rows 200 to 399 are the top of the picture.
  const int quarterX[4] = {0, 200, 0, 200};
  const int quarterMemoryY[4] = {200, 200, 0, 0};
  for (int view = 0; view < 4; ++view) {
    // Samples the middle of a quarter, 50 pixels in from its sides. View 0 is top-left, so its
    // sample starts at column 50 and memory row 250.
    EXPECT_EQ(RegionColour(result.output, 400, quarterX[view] + 50, quarterMemoryY[view] + 50, 100).nearest, single[view]) << "view " << view;
  }
}

TEST_F(CPanoramic, SteeringTheSelectedViewMovesOnlyItsQuarter) {
  const STestFrame frame = Fisheye(400);
  QLVPanomorphDewarper dewarper(&m_Module, 3);
  SDewarpPreset quad = PresetOfType(3);
  // All views start alike, so the quarter that changes depends on the selection alone.
  for (int view = 0; view < 4; ++view) quad.Position[view] = SDewarpPosition{0, 90, 5};
  dewarper.Initialize(quad, 0);
  const SDewarped before = Dewarp(dewarper, frame, RECT{0, 0, 400, 400});
  ASSERT_TRUE(before.dewarped);
  // A copy is needed: the next Dewarp may draw into the same buffer, and the picture would then be
  // compared with itself.
  const std::vector<uint8_t> first(before.output, before.output + 400 * 400 * 3);
  // The point 300, 300 lies right of and below the middle of a 400 by 400 control, which picks
  // view 3. The move of 180 counts then turns it by 90 degrees.
  dewarper.SelectView(ChooseView(300, 300, 400, 400, true));
  int pan = 0, tilt = 0, zoom = 0;
  dewarper.MoveView(180, 0, 0, &pan, &tilt, &zoom);
  const SDewarped after = Dewarp(dewarper, frame, RECT{0, 0, 400, 400});
  ASSERT_TRUE(after.dewarped);
  // Takes the quarter's first column and first memory row, so row 0 means the bottom half, and
  // compares 200 rows of 600 bytes exactly.
  const auto quarterChanged = [&](int x0, int memoryY0) {
    for (int y = memoryY0; y < memoryY0 + 200; ++y) {
      if (std::memcmp(first.data() + (y * 400 + x0) * 3, after.output + (y * 400 + x0) * 3, 200 * 3) != 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(quarterChanged(200, 0)) << "bottom-right quarter (view 3) turned";
  EXPECT_FALSE(quarterChanged(0, 0));
  EXPECT_FALSE(quarterChanged(0, 200));
  EXPECT_FALSE(quarterChanged(200, 200));
}

// The warnings the player's core-interface key carries while in scope.
class CWarnings : public CObvCoreLogListener {
 public:
  CWarnings() {
    SetLevelMask(0x1F);
    // The file-log listener registers this caller in the program.
    CLogRouter::GetInstance()->AddCaller(CObvCoreApiTrace::GetLogCallerKey(), "Core API", 0x1F, true);
    CLogRouter::GetInstance()->AddListener(this);
    CLogRouter::GetInstance()->SetLevels(CObvCoreApiTrace::GetLogCallerKey(), this, 0x1F);
  }
  // The router was given a pointer to this object, so it has to let go before the members are
  // destroyed.
  ~CWarnings() override { CLogRouter::GetInstance()->RemoveListener(this); }
  void OnLog(const void*, const SObvCoreTime&, const char*, const char*, const char* text) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    // A std::string must not be built from a null pointer; a missing text is kept as an empty line
    // and still counts.
    m_Lines.emplace_back(text ? text : "");
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(m_Lines, {});
  }

 private:
  std::mutex m_Mutex;
  std::vector<std::string> m_Lines;
};

// Loading fails in two ways: the empty folder has nothing to open, while the other has a file of
// the right name that lacks the exports. In both, the module must end up unloaded, and
// MakeDewarper must fall back even though its last argument asks for dewarping.
TEST(DewarpLibrary, MissingLibrariesOrExportsLeaveThePassThroughDewarper) {
  CWarnings warnings;
  CTempFolder empty;
  CTempFolder impostor;
  // A dewarping library without its exports: the lens library under the other name.
  std::filesystem::copy_file(kLibraryFolder + "/" + lens::kLensLibraryFileName, impostor / lens::kLensLibraryFileName);
  std::filesystem::copy_file(kLibraryFolder + "/" + lens::kLensLibraryFileName, impostor / kQlvExpandLibraryFileName);
  for (const std::string& folder : {empty.Path(), impostor.Path()}) {
    os::CDynamicLibrary module;
    EXPECT_FALSE(LoadDewarpLibrary(module, folder)) << folder;
    EXPECT_FALSE(module.IsLoaded());
    const std::vector<std::string> lines = warnings.Take();
    ASSERT_EQ(lines.size(), 1U) << "one line, no message box";
    EXPECT_NE(lines[0].find("pictures are shown undewarped"), std::string::npos) << lines[0];
    EXPECT_FALSE(IsPanoramic(MakeDewarper(SDewarpPresetList{}, &module, true).get()));
  }

  // A module without LoadQlvExpand handed in anyway: no object, frames pass through.
  os::CDynamicLibrary lensOnly;
  // This module does load, so testing IsLoaded() alone would accept it; the missing export has to
  // be noticed as well.
  ASSERT_TRUE(lensOnly.Load(kLibraryFolder + "/" + lens::kLensLibraryFileName));
  QLVPanomorphDewarper dewarper(&lensOnly, 3);
  EXPECT_FALSE(dewarper.HasLibraryObject());
  const STestFrame frame = SolidFrame(8, 8, Qt::white);
  const SDewarped result = Dewarp(dewarper, frame, RECT{0, 0, 8, 8});
  EXPECT_FALSE(result.dewarped);
  EXPECT_EQ(result.output, frame.Bits.data());
  EXPECT_FALSE(IsPanoramic(MakeDewarper(SDewarpPresetList{}, &lensOnly, true).get()));
}

// The second and third calls each change one argument of the first, the flag and then the module,
// and either is enough to lose the panoramic dewarper.
TEST(DewarpLibrary, PresetsAndALoadedLibraryChooseThePanoramicDewarper) {
  os::CDynamicLibrary module;
  ASSERT_TRUE(LoadDewarpLibrary(module, kLibraryFolder));
  SDewarpPresetList presets;
  EXPECT_TRUE(IsPanoramic(MakeDewarper(presets, &module, true).get())) << "an empty list starts from a default preset";
  EXPECT_FALSE(IsPanoramic(MakeDewarper(presets, &module, false).get()));
  EXPECT_FALSE(IsPanoramic(MakeDewarper(presets, nullptr, true).get()));
}

}  // namespace
