// Straight lines of a scene, seen through the fisheye, come out straight in a perspective
// view, and lines along the lens axis come out upright in the panorama.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/lens/IMV_CameraInterface.h"
#include "platform/lens/tests/TestPictures.h"

namespace {

using lens_test::RenderFisheye;
using lens_test::SDirection;
using lens_test::SPicture;

constexpr double kPi = 3.14159265358979323846;

// How far sampled points of a thin red line lie from the straight line fitted to them.
struct SLineFit {
  size_t points = 0;
  double maxDistance = 0.0;
  double span = 0.0;  // pixels between the first and last sample along the scan
};

// Red minus green: the line is (255, 0, 0) on white, the nothing outside the lens is black.
double Signal(const SPicture& p, uint32_t x, uint32_t y) {
  const unsigned char* px = p.At(x, y);
  return std::max(0, static_cast<int>(px[0]) - static_cast<int>(px[1]));
}

// Scans across the line (rows for a steep line, columns for a flat one), takes the
// signal-weighted centre of the line on each scan, and fits a straight line to the centres.
SLineFit MeasureLine(const SPicture& p, uint32_t frameX = 0, uint32_t frameY = 0,
                     uint32_t frameW = 0, uint32_t frameH = 0) {
  if (frameW == 0) frameW = p.width;
  if (frameH == 0) frameH = p.height;
  // Orientation from the weighted covariance of the line's pixels.
  double m = 0, mx = 0, my = 0, mxx = 0, myy = 0, mxy = 0;
  for (uint32_t y = frameY; y < frameY + frameH; ++y) {
    for (uint32_t x = frameX; x < frameX + frameW; ++x) {
      const double s = Signal(p, x, y);
      m += s;
      mx += s * x;
      my += s * y;
      mxx += s * x * x;
      myy += s * y * y;
      mxy += s * x * y;
    }
  }
  SLineFit fit;
  if (m == 0) return fit;
  const double cxx = mxx / m - (mx / m) * (mx / m);
  const double cyy = myy / m - (my / m) * (my / m);
  const bool steep = cyy >= cxx;

  std::vector<std::pair<double, double>> samples;  // (scan position, centre across)
  const uint32_t scans = steep ? frameH : frameW;
  const uint32_t across = steep ? frameW : frameH;
  for (uint32_t i = 0; i < scans; ++i) {
    double weight = 0, centre = 0;
    int runs = 0;
    bool inRun = false;
    for (uint32_t j = 0; j < across; ++j) {
      const uint32_t x = steep ? frameX + j : frameX + i;
      const uint32_t y = steep ? frameY + i : frameY + j;
      const double s = Signal(p, x, y);
      const bool on = s > 8;
      if (on && !inRun) ++runs;
      inRun = on;
      weight += s;
      centre += s * j;
    }
    // One clear crossing of the line, away from the picture's edges.
    if (runs != 1 || weight < 200) continue;
    centre /= weight;
    if (centre < 3 || centre > across - 4) continue;
    samples.emplace_back(i, centre);
  }
  fit.points = samples.size();
  if (samples.size() < 2) return fit;
  double n = samples.size(), st = 0, sc = 0, stt = 0, stc = 0;
  for (auto [t, c] : samples) {
    st += t;
    sc += c;
    stt += t * t;
    stc += t * c;
  }
  const double slope = (n * stc - st * sc) / (n * stt - st * st);
  const double offset = (sc - slope * st) / n;
  for (auto [t, c] : samples) {
    fit.maxDistance =
        std::max(fit.maxDistance, std::fabs(c - (slope * t + offset)) / std::hypot(1.0, slope));
  }
  fit.span = samples.back().first - samples.front().first;
  return fit;
}

// A white plane one unit in front of the lens (z = 1) with one red line on it: the points
// whose plane coordinates (X, Y) satisfy cos(a) X + sin(a) Y = offset.
void RenderPlaneLine(SPicture& picture, double angleDegrees, double offset) {
  const double a = angleDegrees * kPi / 180.0;
  RenderFisheye(picture, [&](const SDirection& d, unsigned char* rgb) {
    rgb[0] = rgb[1] = rgb[2] = 255;
    if (d.z <= 1e-6) return;
    const double distance = std::cos(a) * d.x / d.z + std::sin(a) * d.y / d.z - offset;
    // A line of constant width on the plane, thinned towards the horizon so that it stays
    // a few pixels wide on the fisheye.
    if (std::fabs(distance) < 0.008 / d.z) rgb[1] = rgb[2] = 0;
  });
}

struct SLineCase {
  const char* name;
  uint32_t cameraPosition;
  float pan, tilt, zoom;
  double lineAngle;  // of the line's normal on the plane, degrees
  double lineOffset;
};

void PrintTo(const SLineCase& c, std::ostream* os) { *os << c.name; }

class StraightLinesTest : public ::testing::TestWithParam<SLineCase> {};

TEST_P(StraightLinesTest, PerspectiveViewKeepsLinesStraight) {
  const SLineCase& c = GetParam();
  SPicture input(800, 800);
  SPicture output(640, 480);
  IMV_CameraInterface engine;
  char lens[] = "A8TRT";
  ASSERT_EQ(engine.SetLens(lens), IMV_OK);
  ASSERT_EQ(
      engine.SetVideoParams(&input.buffer, &output.buffer, IMV_COLOR_RGB24,
                            IMV_VIEW_PTZ, c.cameraPosition),
      IMV_OK);
  float pan = c.pan, tilt = c.tilt, zoom = c.zoom;
  ASSERT_EQ(engine.SetPosition(&pan, &tilt, &zoom, 0, 1), IMV_OK);

  // The line runs through the plane near the point the view looks at.
  int cx = 0, cy = 0;
  ASSERT_EQ(engine.GetInputVideoPointFromPosition(c.pan, c.tilt, &cx, &cy), IMV_OK);
  const double dx = cx + 0.5 - 400.0, dy = cy + 0.5 - 400.0;
  const double r = std::hypot(dx, dy);
  const double theta = r / 400.0 * kPi / 2.0;
  const double planeX = r > 0 ? std::tan(theta) * dx / r : 0.0;
  const double planeY = r > 0 ? std::tan(theta) * dy / r : 0.0;
  const double a = c.lineAngle * kPi / 180.0;
  RenderPlaneLine(input, c.lineAngle, std::cos(a) * planeX + std::sin(a) * planeY + c.lineOffset);

  ASSERT_EQ(engine.Update(), IMV_OK);
  const SLineFit fit = MeasureLine(output);
  EXPECT_GT(fit.points, 150u);
  EXPECT_GT(fit.span, 150.0);
  EXPECT_LT(fit.maxDistance, 1.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Views, StraightLinesTest,
    ::testing::Values(SLineCase{"WallAhead", IMV_POSITION_WALL, 0, 0, 80, 90, 0.4},
                      SLineCase{"WallTurned", IMV_POSITION_WALL, 35, -20, 60, 0, 0.05},
                      SLineCase{"WallDiagonal", IMV_POSITION_WALL, -40, 25, 70, 45, 0.0},
                      SLineCase{"CeilingDown", IMV_POSITION_CEILING, 10, -90, 50, 30, 0.1},
                      SLineCase{"CeilingOblique", IMV_POSITION_CEILING, 30, -40, 70, 120, 0.0},
                      SLineCase{"GroundOblique", IMV_POSITION_GROUND, -45, 50, 90, 80, 0.05}),
    [](const ::testing::TestParamInfo<SLineCase>& info) { return std::string(info.param.name); });

// The same measure on the fisheye picture itself finds the bend the view removes: the
// check above would catch a view that left the lens's curvature in.
TEST(StraightLinesCheck, FisheyeBendsTheLine) {
  SPicture input(800, 800);
  RenderPlaneLine(input, 0, 0.6);
  EXPECT_GT(MeasureLine(input).maxDistance, 10.0);
}

// Lines along the lens axis of a camera on the ceiling (the room's upright edges) are
// radial on the fisheye and come out as upright columns in the panorama.
TEST(PerimeterView, UprightEdgesStayUpright) {
  SPicture input(800, 600);
  SPicture output(720, 480);
  // Radial line towards the top of the picture (pan 0 of a ceiling camera) and one
  // towards the right (pan 90).
  for (uint32_t y = 0; y < input.height; ++y) {
    for (uint32_t x = 0; x < input.width; ++x) {
      unsigned char* p = input.At(x, y);
      const double dx = x + 0.5 - 400.0, dy = y + 0.5 - 300.0;
      const bool inside = std::hypot(dx, dy) < 300.0;
      p[0] = p[1] = p[2] = inside ? 255 : 0;
      const bool upLine = dy < -20 && std::fabs(dx) < 1.5;
      const bool rightLine = dx > 20 && std::fabs(dy) < 1.5;
      if (inside && (upLine || rightLine)) p[1] = p[2] = 0;
    }
  }
  IMV_CameraInterface engine;
  char lens[] = "A8TRT";
  ASSERT_EQ(engine.SetLens(lens), IMV_OK);
  ASSERT_EQ(engine.SetVideoParams(&input.buffer, &output.buffer, IMV_COLOR_RGB24,
                                  IMV_VIEW_PERIMETER, IMV_POSITION_CEILING),
            IMV_OK);
  float pan = 45, tilt = -45, zoom = 180;
  ASSERT_EQ(engine.SetPosition(&pan, &tilt, &zoom, 0, 1), IMV_OK);
  ASSERT_EQ(engine.Update(), IMV_OK);

  // Upper strip: pan -45 .. 135, so pan 0 lies a quarter in and pan 90 three quarters in.
  std::vector<double> columns[2];
  for (uint32_t y = 0; y < 240; ++y) {
    for (int half = 0; half < 2; ++half) {
      double weight = 0, centre = 0;
      for (uint32_t x = half * 360u; x < half * 360u + 360u; ++x) {
        const double s = Signal(output, x, y);
        weight += s;
        centre += s * x;
      }
      if (weight > 200) columns[half].push_back(centre / weight);
    }
  }
  for (int half = 0; half < 2; ++half) {
    const double expected = half == 0 ? 180.0 : 540.0;
    ASSERT_GT(columns[half].size(), 100u) << half;
    for (double column : columns[half]) EXPECT_NEAR(column, expected, 1.5) << half;
  }
}

}  // namespace
