// The engine's settings, statuses, point conversions and pixel handling.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "platform/lens/IMV_CameraInterface.h"
#include "platform/lens/LensDescriptions.h"
#include "platform/lens/tests/TestPictures.h"

namespace {

using lens_test::RenderFisheye;
using lens_test::SDirection;
using lens_test::SPicture;

// Tests drive the engine the way a player does: choose a lens, hand over an input and an output
// record with SetVideoParams, turn the views with SetPosition, call Update and read pixels from
// the output picture. Inputs are mostly synthetic fisheyes coloured by direction, so one output
// pixel tells which way a view looks. The rest checks returned statuses, that a refused call
// leaves earlier settings alone, and that points convert to directions and back. The order
// matters: without a lens the video parameters are refused, and without video parameters Update
// is.
constexpr uint32_t kRgb24 = IMV_COLOR_RGB24;  // rows top-down

// Gives each test a fresh engine with its lens chosen but no video parameters set, so a test that
// needs pixels or point conversions calls Configure first.
class CameraInterfaceTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests can rely on the lens being
  // set.
  void SetUp() override {
    char lens[] = "A8TRT";
    ASSERT_EQ(m_Engine.SetLens(lens), IMV_OK);
  }
  // Returns the status instead of asserting it, so that each caller decides whether a failure is
  // fatal. The engine gets the addresses of the fixture's own records and reads them again on
  // later updates.
  uint32_t Configure(uint32_t viewType, uint32_t cameraPosition, uint32_t format = kRgb24) {
    return m_Engine.SetVideoParams(&m_Input.buffer, &m_Output.buffer, format, viewType,
                                   cameraPosition);
  }
  // SetPosition writes the applied values back through its pointers; here they land in the
  // by-value parameters and are dropped. The failing ASSERT leaves only this helper, not the test
  // that called it.
  void Look(float pan, float tilt, float zoom, uint32_t view = 1) {
    ASSERT_EQ(m_Engine.SetPosition(&pan, &tilt, &zoom, 0, view), IMV_OK);
  }

  IMV_CameraInterface m_Engine;
  SPicture m_Input{640, 480};
  SPicture m_Output{320, 240};
};

// Colours the fisheye by the side of the lens axis a direction lies on: first byte for
// right (200) or left (50), second for down (200) or up (50).
void RenderSides(SPicture& picture) {
  // Zero counts as left or up because the comparisons are strict. The third byte is the same for
  // the whole lens picture, so other tests use 128 to recognise plain background.
  RenderFisheye(picture, [](const SDirection& d, unsigned char* rgb) {
    rgb[0] = d.x > 0 ? 200 : 50;
    rgb[1] = d.y > 0 ? 200 : 50;
    rgb[2] = 128;
  });
}

// An engine without a lens reports a count of 0 and a null description, and a failed SetLens keeps
// the lens chosen before.
TEST_F(CameraInterfaceTest, LensSelection) {
  IMV_CameraInterface fresh;
  EXPECT_EQ(fresh.GetLensDescriptionCount(), 0);
  EXPECT_EQ(fresh.GetLensDescription(), nullptr);
  char unknown[] = "XYZ";
  EXPECT_EQ(fresh.SetLens(unknown), IMV_ERR_UNKNOWN_LENS);
  EXPECT_EQ(fresh.SetLens(nullptr), IMV_ERR_UNKNOWN_LENS);
  // All arguments are valid here, so the missing lens is the only reason left for the refusal.
  EXPECT_EQ(fresh.SetVideoParams(&m_Input.buffer, &m_Output.buffer, kRgb24, 0, 0), IMV_ERR_NO_LENS);

  ASSERT_EQ(m_Engine.GetLensDescriptionCount(), 1);
  EXPECT_STREQ(m_Engine.GetLensDescription()->code, "A8TRT");
  EXPECT_EQ(m_Engine.SetLens(unknown), IMV_ERR_UNKNOWN_LENS);
  EXPECT_STREQ(m_Engine.GetLensDescription()->code, "A8TRT");

  ASSERT_GE(IMV_CameraInterface::StaticGetLensDescriptionCount(), 1);
  EXPECT_STREQ(IMV_CameraInterface::StaticGetLensDescription()[0].code, "A8TRT");
  EXPECT_NE(IMV_CameraInterface::GetVersion(), nullptr);
}

// Each case spoils one argument and leaves the rest valid, so the expected status names exactly
// that argument.
TEST_F(CameraInterfaceTest, VideoParamsAreAllOrNothing) {
  IMV_Buffer outside = m_Output.buffer;
  // The frame is as wide as the picture, so moving it by one pixel makes it end at 1 + 320 = 321
  // of 320 columns.
  outside.frameX = 1;  // frame reaches past the total width
  IMV_Buffer empty = m_Output.buffer;
  empty.frameHeight = 0;
  struct SCase {
    IMV_Buffer* input;
    IMV_Buffer* output;
    uint32_t format, viewType, cameraPosition, status;
  } cases[] = {
      {&m_Input.buffer, &m_Output.buffer, 2, 0, 0, IMV_ERR_COLOR_FORMAT},
      {&m_Input.buffer, &m_Output.buffer, IMV_COLOR_RGB24 | IMV_FLAG_RGB32_BOTTOM_UP, 0, 0,
       IMV_ERR_COLOR_FORMAT},
      {&m_Input.buffer, &m_Output.buffer, kRgb24, 3, 0, IMV_ERR_VIEW_TYPE},
      {&m_Input.buffer, &m_Output.buffer, kRgb24, 0, 3, IMV_ERR_CAMERA_POSITION},
      {nullptr, &m_Output.buffer, kRgb24, 0, 0, IMV_ERR_INVALID_BUFFER},
      {&m_Input.buffer, &outside, kRgb24, 0, 0, IMV_ERR_INVALID_BUFFER},
      {&m_Input.buffer, &empty, kRgb24, 0, 0, IMV_ERR_INVALID_BUFFER},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(m_Engine.SetVideoParams(c.input, c.output, c.format, c.viewType, c.cameraPosition),
              c.status);
  }
  // Had any of the refused calls above stored part of its arguments, the engine might now count as
  // configured.
  EXPECT_EQ(m_Engine.Update(), IMV_ERR_NOT_CONFIGURED);
  EXPECT_EQ(m_Engine.SetOutputVideoParams(&m_Output.buffer), IMV_ERR_NOT_CONFIGURED);

  ASSERT_EQ(Configure(IMV_VIEW_QUAD, IMV_POSITION_GROUND), IMV_OK);
  // 9 is neither a view type nor a camera position used here, so a getter that wrote nothing would
  // show up below.
  uint32_t viewType = 9, cameraPosition = 9;
  EXPECT_EQ(m_Engine.GetViewType(&viewType), IMV_OK);
  EXPECT_EQ(m_Engine.GetCameraPosition(&cameraPosition), IMV_OK);
  EXPECT_EQ(viewType, IMV_VIEW_QUAD);
  EXPECT_EQ(cameraPosition, IMV_POSITION_GROUND);
  // The refused output must not replace the working one, which is why the Update after it still
  // succeeds.
  EXPECT_EQ(m_Engine.SetOutputVideoParams(&outside), IMV_ERR_INVALID_BUFFER);
  EXPECT_EQ(m_Engine.Update(), IMV_OK);
}

// Pan wraps around the circle, while tilt and zoom are cut off at their limits. The caller's
// variables and GetPosition must both show the applied values.
TEST_F(CameraInterfaceTest, PositionsAreClampedAndWrittenBack) {
  ASSERT_EQ(m_Engine.SetZoomLimits(24.0f, 180.0f), IMV_OK);
  struct SCase {
    float pan, tilt, zoom;
    float appliedPan, appliedTilt, appliedZoom;
  } cases[] = {
      {10, -20, 60, 10, -20, 60},
      {190, 100, 10, -170, 90, 24},
      {-540, -95, 200, -180, -90, 180},
      {180, 0, 24, 180, 0, 24},
  };
  // Pan 190 becomes 190 - 360 = -170 and -540 becomes -540 + 360 = -180. Both -180 and 180 count
  // as in range and keep their sign, so a wrap that folded one end onto the other would fail the
  // last two cases.
  for (const SCase& c : cases) {
    float pan = c.pan, tilt = c.tilt, zoom = c.zoom;
    ASSERT_EQ(m_Engine.SetPosition(&pan, &tilt, &zoom, 0, 2), IMV_OK);
    EXPECT_FLOAT_EQ(pan, c.appliedPan);
    EXPECT_FLOAT_EQ(tilt, c.appliedTilt);
    EXPECT_FLOAT_EQ(zoom, c.appliedZoom);
    float p = 0, t = 0, z = 0;
    ASSERT_EQ(m_Engine.GetPosition(&p, &t, &z, 2), IMV_OK);
    EXPECT_FLOAT_EQ(p, c.appliedPan);
    EXPECT_FLOAT_EQ(t, c.appliedTilt);
    EXPECT_FLOAT_EQ(z, c.appliedZoom);
  }
  float pan = 0, tilt = 0, zoom = 90, nan = NAN;
  // Views are numbered 1 to 4, so 0 and 5 are the nearest wrong numbers on either side.
  EXPECT_EQ(m_Engine.SetPosition(&pan, &tilt, &zoom, 0, 0), IMV_ERR_VIEW_NUMBER);
  EXPECT_EQ(m_Engine.SetPosition(&pan, &tilt, &zoom, 0, 5), IMV_ERR_VIEW_NUMBER);
  EXPECT_EQ(m_Engine.SetPosition(&pan, &tilt, &zoom, 1, 1), IMV_ERR_INVALID_PARAMETER);
  EXPECT_EQ(m_Engine.SetPosition(&nan, &tilt, &zoom, 0, 1), IMV_ERR_INVALID_PARAMETER);
  EXPECT_EQ(m_Engine.SetPosition(nullptr, &tilt, &zoom, 0, 1), IMV_ERR_INVALID_PARAMETER);

  // Narrower limits pull the views' zoom in.
  ASSERT_EQ(m_Engine.SetZoomLimits(30.0f, 100.0f), IMV_OK);
  float p = 0, t = 0, z = 0;
  ASSERT_EQ(m_Engine.GetPosition(&p, &t, &z, 2), IMV_OK);
  // View 2 was left at zoom 24 by the last case, below the new minimum, so it moves up to 30
  // without another SetPosition.
  EXPECT_FLOAT_EQ(z, 30.0f);
  // Refused are a minimum of 0, a minimum above the maximum and a maximum beyond 180. The limits
  // read back afterwards must still be 30 and 100.
  for (auto [minimum, maximum] : {std::pair{0.0f, 90.0f}, {90.0f, 80.0f}, {10.0f, 181.0f}}) {
    EXPECT_EQ(m_Engine.SetZoomLimits(minimum, maximum), IMV_ERR_INVALID_PARAMETER);
  }
  float minimum = 0, maximum = 0;
  ASSERT_EQ(m_Engine.GetZoomLimits(&minimum, &maximum), IMV_OK);
  EXPECT_FLOAT_EQ(minimum, 30.0f);
  EXPECT_FLOAT_EQ(maximum, 100.0f);
}

// Two statuses sharing a text would make the set smaller than the number of statuses. The loop
// ends at IMV_ERR_NOT_PANOMORPH, so a status added behind it has to become the new end of the loop
// and of the count.
TEST_F(CameraInterfaceTest, TextsForEveryStatus) {
  std::set<std::string> texts;
  for (int status = IMV_OK; status <= static_cast<int>(IMV_ERR_NOT_PANOMORPH); ++status) {
    ASSERT_NE(m_Engine.GetErrorString(status), nullptr);
    texts.insert(m_Engine.GetErrorString(status));
  }
  EXPECT_EQ(texts.size(), IMV_ERR_NOT_PANOMORPH + 1u);
  EXPECT_STREQ(m_Engine.GetErrorString(-1), "Unknown status");
  EXPECT_STREQ(m_Engine.GetErrorString(999), "Unknown status");
  EXPECT_EQ(m_Engine.GetACSStatus(), IMV_ACS_OK);
  EXPECT_STRNE(m_Engine.GetACSStatusString(0), m_Engine.GetACSStatusString(1));
}

// Each view of the quad shows the side of the scene it is turned to, in its own quarter:
// views 1 | 2 over 3 | 4, row 0 first. The table pins which way pan and tilt turn.
TEST_F(CameraInterfaceTest, QuadViewsShowTheirSides) {
  RenderSides(m_Input);
  struct SCase {
    uint32_t cameraPosition;
    float pan, tilt;
    unsigned char right, down;
  };
  // Four rows per camera position, in view order. On the ceiling pan 135 looks right and down in
  // the lens picture; on the ground the pan is mirrored, so the same place needs pan -135 and pan
  // 135 lands on the left.
  const SCase cases[] = {
      {IMV_POSITION_WALL, -45, 30, 50, 50},       {IMV_POSITION_WALL, 45, 30, 200, 50},
      {IMV_POSITION_WALL, -45, -30, 50, 200},     {IMV_POSITION_WALL, 45, -30, 200, 200},
      {IMV_POSITION_CEILING, -45, -45, 50, 50},   {IMV_POSITION_CEILING, 45, -45, 200, 50},
      {IMV_POSITION_CEILING, -135, -45, 50, 200}, {IMV_POSITION_CEILING, 135, -45, 200, 200},
      {IMV_POSITION_GROUND, 45, 45, 50, 50},      {IMV_POSITION_GROUND, -45, 45, 200, 50},
      {IMV_POSITION_GROUND, 135, 45, 50, 200},    {IMV_POSITION_GROUND, -135, 45, 200, 200},
  };
  // The step of 4 takes one camera position at a time; view 3 of the ceiling group, for instance,
  // is cases[4 + 3 - 1].
  for (size_t group = 0; group < std::size(cases); group += 4) {
    ASSERT_EQ(Configure(IMV_VIEW_QUAD, cases[group].cameraPosition), IMV_OK);
    for (uint32_t view = 1; view <= 4; ++view) {
      const SCase& c = cases[group + view - 1];
      Look(c.pan, c.tilt, 40, view);
    }
    ASSERT_EQ(m_Engine.Update(), IMV_OK);
    // The 320 by 240 output splits into quarters of 160 by 120, whose middles lie at 80 or 240
    // across and 60 or 180 down.
    const uint32_t centres[4][2] = {{80, 60}, {240, 60}, {80, 180}, {240, 180}};
    for (uint32_t view = 0; view < 4; ++view) {
      const SCase& c = cases[group + view];
      // The views look well away from the borders between the colours, so a blended sample at the
      // centre still has the exact value.
      const unsigned char* pixel = m_Output.At(centres[view][0], centres[view][1]);
      EXPECT_EQ(pixel[0], c.right) << "position " << c.cameraPosition << " view " << view + 1;
      EXPECT_EQ(pixel[1], c.down) << "position " << c.cameraPosition << " view " << view + 1;
    }
  }
}

// The same picture stored bottom-up: row 0 in memory is the picture's bottom row.
void TurnRowsOver(const SPicture& from, SPicture& to) {
  // Only the pixel bytes of a row are copied, and At finds the start of each row. Both pictures
  // must have the same size and pixel format.
  const size_t row = static_cast<size_t>(from.width) * from.bytesPerPixel;
  for (uint32_t y = 0; y < from.height; ++y)
    std::memcpy(to.At(0, from.height - 1 - y), from.At(0, y), row);
}

// A ceiling camera's picture handed over bottom-up, as the player hands its bitmaps: every
// pane stays where memory order puts it (views 1 | 2 over 3 | 4 from row 0, which the
// player shows as 3 | 4 over 1 | 2) and shows its view upright in bottom-up rows, so that
// turned over it is the pane of the same picture handed over top-down. Points are memory
// coordinates of the bottom-up pictures.
TEST_F(CameraInterfaceTest, BottomUpRowsOfACeilingCamera) {
  RenderSides(m_Input);
  // Something to tell up from down in every view: a bright band across the upper half of the
  // lens picture.
  for (uint32_t y = 150; y < 170; ++y)
    for (uint32_t x = 0; x < m_Input.width; ++x) m_Input.At(x, y)[2] = 250;
  SPicture input(640, 480), output(320, 240);
  // The copy is taken after the band is drawn, so both engines see the same scene and differ only
  // in row order.
  TurnRowsOver(m_Input, input);
  IMV_CameraInterface bottomUp;
  char lens[] = "A8TRT";
  ASSERT_EQ(bottomUp.SetLens(lens), IMV_OK);
  const float views[4][2] = {{-45, -45}, {45, -45}, {-135, -45}, {135, -45}};
  for (uint32_t viewType : {IMV_VIEW_QUAD, IMV_VIEW_PTZ}) {
    SCOPED_TRACE(viewType == IMV_VIEW_QUAD ? "quad" : "one view");
    ASSERT_EQ(Configure(viewType, IMV_POSITION_CEILING), IMV_OK);
    ASSERT_EQ(bottomUp.SetVideoParams(&input.buffer, &output.buffer,
                                      IMV_COLOR_RGB24 | IMV_FLAG_RGB24_BOTTOM_UP, viewType,
                                      IMV_POSITION_CEILING),
              IMV_OK);
    // All four positions are set in the one-view layout too, where only view 1 is shown.
    for (uint32_t view = 1; view <= 4; ++view) {
      float pan = views[view - 1][0], tilt = views[view - 1][1], zoom = 60;
      Look(pan, tilt, zoom, view);
      ASSERT_EQ(bottomUp.SetPosition(&pan, &tilt, &zoom, 0, view), IMV_OK);
    }
    ASSERT_EQ(m_Engine.Update(), IMV_OK);
    ASSERT_EQ(bottomUp.Update(), IMV_OK);

    // Pane by pane (memory order), rows turned over within the pane.
    const uint32_t paneHeight = viewType == IMV_VIEW_QUAD ? 120 : 240;
    int worst = 0;
    size_t banded = 0;
    // The quad has two rows of panes, starting at 0 and 120; the single view is one pane of 240
    // rows.
    for (uint32_t top = 0; top < 240; top += paneHeight) {
      for (uint32_t v = 0; v < paneHeight; ++v) {
        for (uint32_t x = 0; x < 320; ++x) {
          const unsigned char* expected = m_Output.At(x, top + v);
          // Rows are mirrored within the pane, not within the whole output. In the lower quad
          // panes row 120 pairs with row 239, which agrees with CViewPane::Upright: 2 * 120 + 120
          // - 120.5 = 239.5, the middle of row 239.
          const unsigned char* got = output.At(x, top + paneHeight - 1 - v);
          for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(expected[c] - got[c]));
          // Only pixels that lie fully in the band reach 250, since blending with the 128 around
          // it gives less.
          banded += expected[2] == 250;
        }
      }
    }
    EXPECT_GT(banded, 100u);  // the band shows, so a picture upside down would differ
    // Mirrored coordinates may round differently in the two engines, so tiny differences are
    // allowed; a shifted or upside-down pane would miss by far more at the band's edge.
    EXPECT_LE(worst, 2);

    // The centre of view 1 is where memory order puts it, in bottom-up rows too.
    int x = 0, y = 0;
    ASSERT_EQ(bottomUp.GetOutputVideoPointFromPosition(-45, -45, &x, &y, 1), IMV_OK);
    EXPECT_NEAR(x, viewType == IMV_VIEW_QUAD ? 80 : 160, 1);
    EXPECT_NEAR(y, viewType == IMV_VIEW_QUAD ? 60 : 120, 1);
  }
  // Input points are memory rows too: pan 0 of a ceiling camera is the top of the picture,
  // which bottom-up lies at the far end of memory.
  int x = 0, y = 0, topDownY = 0;
  // Both engines are still configured from the last round of the loop, and an input point does not
  // depend on which layout that was.
  ASSERT_EQ(bottomUp.GetInputVideoPointFromPosition(0, -30, &x, &y), IMV_OK);
  ASSERT_EQ(m_Engine.GetInputVideoPointFromPosition(0, -30, &x, &topDownY), IMV_OK);
  EXPECT_GT(y, 240);
  // Row y of a 480-row picture is row 479 - y when it is stored the other way up; the extra pixel
  // covers rounding.
  EXPECT_NEAR(y, 479 - topDownY, 1);
}

// The engine reads the records again on every update: a new pixel pointer is followed
// without being set again, and only the output's frame is written.
TEST_F(CameraInterfaceTest, UpdateFollowsTheRecords) {
  SPicture red(640, 480), green(640, 480);
  RenderFisheye(red, [](const SDirection&, unsigned char* rgb) { rgb[0] = 255; });
  RenderFisheye(green, [](const SDirection&, unsigned char* rgb) { rgb[1] = 255; });
  SPicture output(100, 80);
  // 77 marks bytes that Update has not written; neither test colour uses that value.
  std::memset(output.pixels.data(), 77, output.pixels.size());
  output.buffer.frameX = 10;
  output.buffer.frameY = 5;
  output.buffer.frameWidth = 60;
  output.buffer.frameHeight = 50;
  // A copy of the red picture's record, so the test can change it freely. The engine holds its
  // address, not its contents, so it has to stay alive while updates run.
  IMV_Buffer input = red.buffer;
  ASSERT_EQ(
      m_Engine.SetVideoParams(&input, &output.buffer, kRgb24, IMV_VIEW_PTZ, IMV_POSITION_WALL),
      IMV_OK);
  Look(0, 0, 60);
  ASSERT_EQ(m_Engine.Update(), IMV_OK);
  // The frame begins at (10, 5) and measures 60 by 50, so (40, 30) is its middle.
  EXPECT_EQ(output.At(40, 30)[0], 255);
  input.data = green.pixels.data();
  ASSERT_EQ(m_Engine.Update(), IMV_OK);
  EXPECT_EQ(output.At(40, 30)[1], 255);
  EXPECT_EQ(output.At(40, 30)[0], 0);

  size_t untouched = 0, outsideFrame = 0;
  for (uint32_t y = 0; y < 80; ++y) {
    for (uint32_t x = 0; x < 100; ++x) {
      // The frame covers columns 10 to 69 and rows 5 to 54; the far edges 70 and 55 are already
      // outside.
      const bool inFrame = x >= 10 && x < 70 && y >= 5 && y < 55;
      if (inFrame) continue;
      ++outsideFrame;
      untouched += output.At(x, y)[0] == 77 && output.At(x, y)[1] == 77 && output.At(x, y)[2] == 77;
    }
  }
  EXPECT_EQ(untouched, outsideFrame);

  input.data = nullptr;
  // The null pointer was set after SetVideoParams had succeeded, so it is Update itself that has
  // to check the record.
  EXPECT_EQ(m_Engine.Update(), IMV_ERR_INVALID_BUFFER);
  input.frameWidth = 700;
  EXPECT_EQ(m_Engine.Update(), IMV_ERR_INVALID_BUFFER);

  // A new output size, announced after the video parameters.
  SPicture larger(200, 150);
  ASSERT_EQ(m_Engine.SetOutputVideoParams(&larger.buffer), IMV_OK);
  // Assigning the whole record restores both the pixel pointer and the frame width at the address
  // the engine already knows.
  input = green.buffer;
  ASSERT_EQ(m_Engine.Update(), IMV_OK);
  EXPECT_EQ(larger.At(100, 75)[1], 255);
}

// Nearest sampling only copies pixels of the input; bilinear sampling blends them.
TEST_F(CameraInterfaceTest, Filtering) {
  for (uint32_t y = 0; y < m_Input.height; ++y) {
    for (uint32_t x = 0; x < m_Input.width; ++x) {
      // Squares of 3 by 3 pixels alternate between 10 and 250, with all three bytes equal, so any
      // other value in the output must come from blending.
      std::memset(m_Input.At(x, y), (x / 3 + y / 3) % 2 ? 250 : 10, 3);
    }
  }
  ASSERT_EQ(Configure(IMV_VIEW_PTZ, IMV_POSITION_WALL), IMV_OK);
  // 30 degrees cover about 80 input pixels on this lens, spread here over 320 output columns, so
  // roughly four output pixels share each input pixel.
  Look(0, 0, 30);  // magnified, so that samples fall between pixels
  for (uint32_t filtering : {IMV_FILTER_NEAREST, IMV_FILTER_BILINEAR}) {
    ASSERT_EQ(m_Engine.SetFiltering(filtering), IMV_OK);
    uint32_t got = 9;
    ASSERT_EQ(m_Engine.GetFiltering(&got), IMV_OK);
    EXPECT_EQ(got, filtering);
    ASSERT_EQ(m_Engine.Update(), IMV_OK);
    std::set<unsigned char> values(m_Output.pixels.begin(), m_Output.pixels.end());
    if (filtering == IMV_FILTER_NEAREST) {
      // An exact match also shows that no output pixel is black, which means the whole view lies
      // inside the lens picture.
      EXPECT_EQ(values, (std::set<unsigned char>{10, 250}));
    } else {
      EXPECT_GT(values.size(), 20u);
    }
  }
  EXPECT_EQ(m_Engine.SetFiltering(2), IMV_ERR_INVALID_PARAMETER);
}

TEST_F(CameraInterfaceTest, FourBytePixels) {
  SPicture input(640, 480, 4), output(320, 240, 4);
  RenderFisheye(input, [](const SDirection&, unsigned char* rgb) { rgb[0] = 99; });
  // The fourth byte gets its own value after the render above, so that the last check can tell
  // whether it travels with the pixel.
  for (uint32_t y = 0; y < 480; ++y) {
    for (uint32_t x = 0; x < 640; ++x) input.At(x, y)[3] = 201;
  }
  // RenderFisheye writes three bytes per pixel: lay them out again as four.
  SPicture packed(640, 480);
  RenderFisheye(packed, [](const SDirection&, unsigned char* rgb) {
    rgb[0] = 99;
    rgb[2] = 7;
  });
  for (uint32_t y = 0; y < 480; ++y) {
    // Copying three of the four bytes sets the colour and leaves 201 in the fourth.
    for (uint32_t x = 0; x < 640; ++x) std::memcpy(input.At(x, y), packed.At(x, y), 3);
  }
  ASSERT_EQ(m_Engine.SetVideoParams(&input.buffer, &output.buffer,
                                    IMV_COLOR_RGB32, IMV_VIEW_PTZ,
                                    IMV_POSITION_WALL),
            IMV_OK);
  Look(0, 0, 60);
  ASSERT_EQ(m_Engine.Update(), IMV_OK);
  const unsigned char* centre = output.At(160, 120);
  // The input has one colour across the lens, so blending cannot change it and the bytes can be
  // compared exactly, including their order.
  EXPECT_EQ(centre[0], 99);
  EXPECT_EQ(centre[1], 0);
  EXPECT_EQ(centre[2], 7);
  EXPECT_EQ(centre[3], 201);
}

// The check works on the record and format passed to it: a lens is set, but Configure has not been
// called.
TEST_F(CameraInterfaceTest, CheckCameraType) {
  RenderSides(m_Input);
  EXPECT_EQ(m_Engine.CheckCameraType(&m_Input.buffer, kRgb24), IMV_OK);
  // A picture of one even grey has no lens circle on black to be found.
  std::memset(m_Input.pixels.data(), 180, m_Input.pixels.size());
  EXPECT_EQ(m_Engine.CheckCameraType(&m_Input.buffer, kRgb24), IMV_ERR_NOT_PANOMORPH);
  EXPECT_EQ(m_Engine.CheckCameraType(&m_Input.buffer, 7), IMV_ERR_COLOR_FORMAT);
  EXPECT_EQ(m_Engine.CheckCameraType(nullptr, kRgb24), IMV_ERR_INVALID_BUFFER);
}

TEST_F(CameraInterfaceTest, PointsAndPositionsRoundTrip) {
  float pan = 0, tilt = 0;
  int x = 0, y = 0;
  EXPECT_EQ(m_Engine.GetPositionFromInputVideoPoint(320, 240, &pan, &tilt), IMV_ERR_NOT_CONFIGURED);
  ASSERT_EQ(Configure(IMV_VIEW_PTZ, IMV_POSITION_CEILING), IMV_OK);
  Look(30, -50, 60);

  // Each direction goes to a whole pixel and back, which costs up to a pixel of accuracy. With 90
  // degrees over 240 pixels, one pixel is 0.375 degrees of tilt, within the 0.5 allowed.
  for (auto [p, t] :
       {std::pair{0.0f, -90.0f}, {30.0f, -50.0f}, {-120.0f, -10.0f}, {170.0f, -70.0f}}) {
    ASSERT_EQ(m_Engine.GetInputVideoPointFromPosition(p, t, &x, &y), IMV_OK);
    ASSERT_EQ(m_Engine.GetPositionFromInputVideoPoint(x, y, &pan, &tilt), IMV_OK);
    EXPECT_NEAR(tilt, t, 0.5);
    // Straight down all pans meet in one point, so the pan read back there means nothing. Near it
    // pan is coarse: at tilt -70 the point lies about 53 pixels from the centre, where one pixel
    // is about 1.1 degrees of pan.
    if (t > -89) {
      EXPECT_NEAR(pan, p, 1.0);
    }
  }
  // Pan 0 of a ceiling camera is the top of the picture, pan 90 its right.
  ASSERT_EQ(m_Engine.GetInputVideoPointFromPosition(0, -30, &x, &y), IMV_OK);
  EXPECT_EQ(x, 320);
  EXPECT_LT(y, 240);
  ASSERT_EQ(m_Engine.GetInputVideoPointFromPosition(90, -30, &x, &y), IMV_OK);
  EXPECT_GT(x, 320);
  EXPECT_EQ(y, 240);
  // A ceiling camera looks down, so tilt 10 is 100 degrees off its axis, beyond the half sphere
  // the lens shows.
  EXPECT_EQ(m_Engine.GetInputVideoPointFromPosition(0, 10, &x, &y), IMV_ERR_OUTSIDE_LENS);
  EXPECT_EQ(m_Engine.GetPositionFromInputVideoPoint(5, 5, &pan, &tilt), IMV_ERR_OUTSIDE_LENS);
  // Column 640 is one past the last, and the picture's bounds take precedence over the lens
  // circle: (5, 5) lies inside the picture but outside the circle.
  EXPECT_EQ(m_Engine.GetPositionFromInputVideoPoint(640, 5, &pan, &tilt), IMV_ERR_OUTSIDE_PICTURE);

  // The view's centre shows the view's position.
  ASSERT_EQ(m_Engine.GetOutputVideoPointFromPosition(30, -50, &x, &y, 1), IMV_OK);
  EXPECT_NEAR(x, 160, 1);
  EXPECT_NEAR(y, 120, 1);
  ASSERT_EQ(m_Engine.GetPositionFromOutputVideoPoint(160, 120, &pan, &tilt), IMV_OK);
  EXPECT_NEAR(pan, 30, 0.5);
  EXPECT_NEAR(tilt, -50, 0.5);
  ASSERT_EQ(m_Engine.GetPositionFromOutputVideoPoint(160, 10, &pan, &tilt), IMV_OK);
  EXPECT_GT(tilt, -50);  // higher in the view is higher in the room
  // Opposite pans at tilt -50 are 80 degrees apart, far beyond the 30 degrees the view reaches to
  // either side. Pan 210 is accepted as a direction although SetPosition would have wrapped it.
  EXPECT_EQ(m_Engine.GetOutputVideoPointFromPosition(30 + 180, -50, &x, &y, 1),
            IMV_ERR_OUTSIDE_PICTURE);
  // The single-view layout has no pane for view 2, so asking for it is a wrong view number and not
  // merely a point that does not show.
  EXPECT_EQ(m_Engine.GetOutputVideoPointFromPosition(30, -50, &x, &y, 2), IMV_ERR_VIEW_NUMBER);

  float vx = 0, vy = 0, vz = 0;
  // Pan 0 at tilt 0 is the x axis, pan 90 the y axis, and z points up.
  ASSERT_EQ(m_Engine.Get3DFromPosition(90, 0, &vx, &vy, &vz), IMV_OK);
  EXPECT_NEAR(vx, 0, 1e-6);
  EXPECT_NEAR(vy, 1, 1e-6);
  EXPECT_NEAR(vz, 0, 1e-6);
  // The vector need not have unit length: (1, -1) gives pan -45, and a height of 1.414 over a
  // horizontal length of 1.414 gives tilt 45. The zero vector below has no direction and is
  // refused.
  ASSERT_EQ(m_Engine.GetPositionFrom3D(1, -1, std::sqrt(2.0f), &pan, &tilt), IMV_OK);
  EXPECT_NEAR(pan, -45, 1e-4);
  EXPECT_NEAR(tilt, 45, 1e-4);
  EXPECT_EQ(m_Engine.GetPositionFrom3D(0, 0, 0, &pan, &tilt), IMV_ERR_INVALID_PARAMETER);
}

TEST_F(CameraInterfaceTest, PolygonsGiveTheViewThatFramesThem) {
  ASSERT_EQ(Configure(IMV_VIEW_PTZ, IMV_POSITION_CEILING), IMV_OK);
  // The low minimum leaves room for the narrow zoom expected below, which must come from the
  // polygon and not from the limit.
  ASSERT_EQ(m_Engine.SetZoomLimits(10, 180), IMV_OK);
  int xs[4], ys[4];
  // The corners lie around pan 30, tilt -40.
  const float corners[4][2] = {{20, -30}, {40, -30}, {40, -50}, {20, -50}};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(m_Engine.GetInputVideoPointFromPosition(corners[i][0], corners[i][1], &xs[i], &ys[i]),
              IMV_OK);
  }
  float pan = 0, tilt = 0, zoom = 0;
  ASSERT_EQ(m_Engine.GetPositionFromInputVideoPolygon(4, xs, ys, 320, 240, &pan, &tilt, &zoom),
            IMV_OK);
  EXPECT_NEAR(pan, 30, 2);
  EXPECT_NEAR(tilt, -40, 2);
  // The bounds are loose because the polygon is not a rectangle of the view. A 4:3 view that is 20
  // degrees high is about 26 degrees wide, in between the two.
  EXPECT_GT(zoom, 15);
  EXPECT_LT(zoom, 40);

  // The four corners of a view frame that same view.
  Look(-60, -35, 60);
  // The corners are the outermost pixels, so the last column is 319 and the last row 239.
  int oxs[4] = {0, 319, 319, 0}, oys[4] = {0, 0, 239, 239};
  ASSERT_EQ(m_Engine.GetPositionFromOutputVideoPolygon(4, oxs, oys, &pan, &tilt, &zoom), IMV_OK);
  EXPECT_NEAR(pan, -60, 0.5);
  EXPECT_NEAR(tilt, -35, 0.5);
  EXPECT_NEAR(zoom, 60, 1);

  EXPECT_EQ(m_Engine.GetPositionFromInputVideoPolygon(0, xs, ys, &pan, &tilt, &zoom),
            IMV_ERR_INVALID_PARAMETER);
  EXPECT_EQ(m_Engine.GetPositionFromOutputVideoPolygon(4, oxs, oys, 0, 240, &pan, &tilt, &zoom),
            IMV_ERR_INVALID_PARAMETER);
  // The same array serves as x and y, which makes the one point (2, 2), in the corner outside the
  // lens circle.
  int outside[1] = {2};
  EXPECT_EQ(m_Engine.GetPositionFromInputVideoPolygon(1, outside, outside, &pan, &tilt, &zoom),
            IMV_ERR_OUTSIDE_LENS);
}

// A picture placed in the scene is drawn over the view while it is shown.
TEST_F(CameraInterfaceTest, RectangleSurfaces) {
  RenderSides(m_Input);
  ASSERT_EQ(Configure(IMV_VIEW_PTZ, IMV_POSITION_WALL), IMV_OK);
  Look(0, 0, 60);
  SPicture picture(2, 2);
  const unsigned char colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  // i % 2 is the column and i / 2 the row: red and green on top, blue and white below.
  for (int i = 0; i < 4; ++i) std::memcpy(picture.At(i % 2, i / 2), colours[i], 3);

  int id = 0;
  ASSERT_EQ(m_Engine.AddRectangleSurface(&picture.buffer, &id), IMV_OK);
  float x = 0;
  // The surface exists but has not been placed yet, so there are no corners to report; one
  // variable can stand for all eight results.
  EXPECT_EQ(m_Engine.GetRectangleSurfacePosition(id, &x, &x, &x, &x, &x, &x, &x, &x),
            IMV_ERR_SURFACE);
  // Two units ahead, one unit square: top-left, top-right, bottom-right, bottom-left.
  ASSERT_EQ(m_Engine.SetRectangleSurfacePosition(id, 2, -0.5f, 0.5f, 2, 0.5f, 0.5f, 2, 0.5f, -0.5f,
                                                 2, -0.5f, -0.5f),
            IMV_OK);
  ASSERT_EQ(m_Engine.Update(), IMV_OK);
  EXPECT_EQ(m_Output.At(160, 120)[2], 128) << "hidden surfaces are not drawn";

  ASSERT_EQ(m_Engine.ShowRectangleSurface(id, true), IMV_OK);
  ASSERT_EQ(m_Engine.Update(), IMV_OK);
  // At 60 degrees over 320 columns the square reaches about 69 pixels from the centre each way.
  // The points lie 15 pixels off it, one in each quarter, and must match exactly, so the picture's
  // pixels are not blended there.
  const uint32_t points[4][2] = {{145, 105}, {175, 105}, {145, 135}, {175, 135}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(0, std::memcmp(m_Output.At(points[i][0], points[i][1]), colours[i], 3)) << i;
  }
  // This point is outside the square and keeps the background.
  EXPECT_EQ(m_Output.At(10, 10)[2], 128);

  float pans[4], tilts[4];
  ASSERT_EQ(m_Engine.GetRectangleSurfacePosition(id, &pans[0], &tilts[0], &pans[1], &tilts[1],
                                                 &pans[2], &tilts[2], &pans[3], &tilts[3]),
            IMV_OK);
  // The top-left corner is (2, -0.5, 0.5): its pan is atan(-0.5 / 2) = -14.036, and its tilt
  // atan(0.5 / 2.062) = 13.633, where 2.062 is the horizontal distance.
  EXPECT_NEAR(pans[0], -14.036, 0.01);
  EXPECT_NEAR(tilts[0], 13.633, 0.01);
  // Placing by directions keeps them.
  ASSERT_EQ(m_Engine.SetRectangleSurfacePosition(id, -10, 10, 10, 10, 10, -10, -10, -10), IMV_OK);
  float xyz[12];
  ASSERT_EQ(
      m_Engine.GetRectangleSurfacePosition(id, &xyz[0], &xyz[1], &xyz[2], &xyz[3], &xyz[4], &xyz[5],
                                           &xyz[6], &xyz[7], &xyz[8], &xyz[9], &xyz[10], &xyz[11]),
      IMV_OK);
  float pan = 0, tilt = 0;
  // Values 6 to 8 are the third corner, bottom right, which was placed at pan 10, tilt -10. Only
  // its direction is compared, as directions alone do not tell a distance.
  ASSERT_EQ(m_Engine.GetPositionFrom3D(xyz[6], xyz[7], xyz[8], &pan, &tilt), IMV_OK);
  EXPECT_NEAR(pan, 10, 1e-3);
  EXPECT_NEAR(tilt, -10, 1e-3);

  IMV_Buffer broken = picture.buffer;
  broken.data = nullptr;
  // A record without pixels is accepted here; the error comes from Update, when the picture is
  // needed.
  ASSERT_EQ(m_Engine.SetRectangleSurfaceInputBuffer(id, &broken), IMV_OK);
  EXPECT_EQ(m_Engine.Update(), IMV_ERR_INVALID_BUFFER);
  ASSERT_EQ(m_Engine.RemoveRectangleSurface(id), IMV_OK);
  // The update works again once the surface is gone, so the error before it came from the
  // surface's picture and not from the video buffers.
  EXPECT_EQ(m_Engine.Update(), IMV_OK);
  EXPECT_EQ(m_Engine.RemoveRectangleSurface(id), IMV_ERR_SURFACE);
  EXPECT_EQ(m_Engine.ShowRectangleSurface(id, true), IMV_ERR_SURFACE);
}

// At 180 degrees a view still shows the whole half sphere across its width (the player's
// widest zoom), with the corners beyond it black.
TEST_F(CameraInterfaceTest, WidestViewShowsTheHalfSphere) {
  RenderFisheye(m_Input,
                [](const SDirection&, unsigned char* rgb) { rgb[0] = rgb[1] = rgb[2] = 255; });
  ASSERT_EQ(Configure(IMV_VIEW_PTZ, IMV_POSITION_CEILING), IMV_OK);
  // Tilt -90 looks along the axis of a ceiling camera, so the view's middle is the middle of the
  // lens picture.
  Look(0, -90, 180);
  ASSERT_EQ(m_Engine.Update(), IMV_OK);
  EXPECT_EQ(m_Output.At(160, 120)[0], 255);
  // This wide the view is stereographic, with 90 degrees at 160 pixels: the pixel's middle is
  // 143.5 pixels from the centre, and 2 * atan(143.5 / 160) is about 84 degrees.
  EXPECT_EQ(m_Output.At(16, 120)[0], 255);  // 84 degrees off the axis
  EXPECT_EQ(m_Output.At(303, 120)[0], 255);
  // The corner's middle is about 199 pixels from the centre, and 2 * atan(199 / 160) is about 102
  // degrees.
  EXPECT_EQ(m_Output.At(0, 0)[0], 0);  // beyond 90 degrees
  EXPECT_EQ(m_Output.At(319, 239)[0], 0);
}

}  // namespace
