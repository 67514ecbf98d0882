#include <gtest/gtest.h>

#include <cmath>

#include "player/app/export/MaskPolygons.h"
#include "player/app/export/tests/ExportTestSupport.h"

namespace {

using exporttest::FillPicture;
using exporttest::PixelAt;
using Pixel = std::array<uint8_t, 3>;

SRecordingMask::SAngles Angles(int32_t pan, int32_t tilt) { return {pan, tilt}; }

TEST(MaskPolygons, PointsWithoutACameraViewLieAroundTheCentre) {
  struct SCase {
    int32_t Pan;
    int32_t Tilt;
    int Rotation;
    int X;
    int Y;
  };
  // 704 × 480 seen with the default 45-degree view: 22.5 degrees of pan reach the side edges,
  // 16.875 degrees of tilt the top and bottom.
  const SCase cases[] = {
      {0, 0, 0, 352, 240},         {225000, 0, 0, 704, 240},   {-225000, 0, 0, 0, 240},
      {0, 168750, 0, 352, 0},      {0, -168750, 0, 352, 480},  {100000, 50000, 180, 704 - 508, 480 - 169},
      {0, 0, 90, 704 - 352, 240},  {225000, 0, 90, 704 - 352, 480}, {225000, 0, 270, 352, 480 - 480},
  };
  for (const SCase& c : cases) {
    SPoint p;
    ASSERT_TRUE(ConvertMaskPoint(Angles(c.Pan, c.Tilt), 704, 480, c.Rotation, SCameraView(), p));
    EXPECT_EQ(c.X, p.x) << c.Pan << "," << c.Tilt << " r" << c.Rotation;
    EXPECT_EQ(c.Y, p.y) << c.Pan << "," << c.Tilt << " r" << c.Rotation;
  }
}

TEST(MaskPolygons, PointsFollowTheCameraView) {
  // Looking at pan 20, tilt 10 with a 60 × 45 degree view: that direction is the centre, and a
  // point half the view to the right lies on the right edge.
  const SCameraView view{200000, 100000, 600000, 450000};
  SPoint p;
  ASSERT_TRUE(ConvertMaskPoint(Angles(200000, 100000), 640, 480, 0, view, p));
  EXPECT_NEAR(320, p.x, 1);
  EXPECT_NEAR(240, p.y, 1);
  const SCameraView level{0, 0, 600000, 450000};
  ASSERT_TRUE(ConvertMaskPoint(Angles(300000, 0), 640, 480, 0, level, p));
  EXPECT_NEAR(640, p.x, 1);
  EXPECT_NEAR(240, p.y, 1);
  // Behind the camera, or almost beside it, there is no point.
  EXPECT_FALSE(ConvertMaskPoint(Angles(1800000, 0), 640, 480, 0, level, p));
  EXPECT_FALSE(ConvertMaskPoint(Angles(900000, 0), 640, 480, 0, level, p));

  // A frame's polygons leave out masks that cannot be converted or miss the picture.
  const std::vector<SRecordingMask> masks = {
      {kMaskFill, 0xFF, {Angles(-50000, -50000), Angles(50000, -50000), Angles(50000, 50000)}},
      {kMaskFill, 0xFF, {Angles(1700000, 0), Angles(1750000, 0), Angles(1750000, 10000)}},
      {kMaskFill, 0xFF, {Angles(290000, 0), Angles(295000, 0), Angles(295000, 10000)}},
  };
  const std::vector<SPolygon> polygons = MakeFramePolygons(masks, 640, 480, 0, SCameraView{0, 0, 400000, 300000});
  ASSERT_EQ(1u, polygons.size());
  EXPECT_EQ(3u, polygons[0].Points.size());
}

SPolygon Square(uint8_t type, uint32_t value, int left, int top, int right, int bottom) {
  return {type, value, {{left, top}, {right, top}, {right, bottom}, {left, bottom}}};
}

// A grey picture with a bright left half; effects change only the pixels inside the polygon.
void TestPicture(SDecodedFrame& picture) {
  FillPicture(picture, 40, 30, [](int x, int y) {
    const auto v = static_cast<uint8_t>(x < 20 ? 128 : 60 + (x * 7 + y * 3) % 40);
    return Pixel{v, v, v};
  });
}

Pixel OriginalAt(int x, int y) {
  SDecodedFrame picture;
  TestPicture(picture);
  return PixelAt(picture, x, y);
}

bool Inside(const SPolygon& square, int x, int y) {
  return x >= square.Points[0].x && x < square.Points[1].x && y >= square.Points[0].y && y < square.Points[2].y;
}

TEST(MaskPolygons, EffectsChangeOnlyThePixelsInsideThePolygon) {
  struct SCase {
    const char* Name;
    SPolygon Mask;
    // Expected value of an inside pixel from the original (nullptr: only "changed somewhere").
    int (*Expected)(int original);
  };
  const SCase cases[] = {
      {"fill", Square(kMaskFill, 0x00204060, 5, 5, 15, 12), nullptr},
      {"luminance 200", Square(kMaskLuminance, 200, 2, 2, 18, 28), [](int v) { return v == 128 ? 181 : -1; }},
      {"luminance 100", Square(kMaskLuminance, 100, 2, 2, 18, 28), [](int v) { return v; }},
      {"mosaic averaged", Square(kMaskMosaicAveraged, 0, 15, 0, 25, 30), nullptr},
      {"mosaic sampled", Square(kMaskMosaicSampled, 0x00040004, 15, 0, 25, 30), nullptr},
      {"blur", Square(kMaskBlur, 3, 10, 10, 30, 20), nullptr},
      // A radius the blur cannot use still hides the area.
      {"blur of radius 0", Square(kMaskBlur, 0, 10, 10, 30, 20), nullptr},
      {"blur of radius 19", Square(kMaskBlur, 19, 10, 10, 30, 20), nullptr},
      {"noise", Square(kMaskNoise, 20, 10, 10, 30, 20), nullptr},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SDecodedFrame original;
    TestPicture(original);
    SDecodedFrame picture;
    TestPicture(picture);
    ASSERT_TRUE(DrawMaskPolygons(picture, {c.Mask}));
    bool changed = false;
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        const Pixel before = PixelAt(original, x, y);
        const Pixel after = PixelAt(picture, x, y);
        if (!Inside(c.Mask, x, y)) {
          ASSERT_EQ(before, after) << x << "," << y;
          continue;
        }
        changed = changed || before != after;
        if (c.Expected && c.Expected(before[0]) >= 0) {
          ASSERT_EQ(c.Expected(before[0]), after[0]) << x << "," << y;
        }
      }
    }
    if (!c.Expected) {
      EXPECT_TRUE(changed);
    }
  }
}

TEST(MaskPolygons, FillMosaicAndOutlineResults) {
  SDecodedFrame picture;
  TestPicture(picture);
  ASSERT_TRUE(DrawMaskPolygons(picture, {Square(kMaskFill, 0x00204060, 5, 5, 15, 12)}));
  EXPECT_EQ((Pixel{0x20, 0x40, 0x60}), PixelAt(picture, 5, 5));  // stored blue, green, red
  EXPECT_EQ((Pixel{0x20, 0x40, 0x60}), PixelAt(picture, 14, 11));

  // Block size 0 × 0: the whole rectangle is one block, cut to the triangle.
  SDecodedFrame triangle;
  TestPicture(triangle);
  const SPolygon cut{kMaskMosaicAveraged, 0, {{20, 0}, {40, 0}, {40, 30}}};
  ASSERT_TRUE(DrawMaskPolygons(triangle, {cut}));
  const Pixel block = PixelAt(triangle, 38, 2);
  EXPECT_EQ(block, PixelAt(triangle, 39, 28));
  EXPECT_EQ(OriginalAt(21, 28), PixelAt(triangle, 21, 28));  // below the diagonal

  // The outline's edges, a pen 3 wide, and nothing inside.
  SDecodedFrame outlined;
  TestPicture(outlined);
  ASSERT_TRUE(DrawMaskPolygons(outlined, {Square(kMaskOutline, 0x030000FF, 10, 10, 30, 20)}));
  EXPECT_EQ((Pixel{0, 0, 255}), PixelAt(outlined, 20, 10));
  EXPECT_EQ((Pixel{0, 0, 255}), PixelAt(outlined, 20, 9));
  EXPECT_EQ((Pixel{0, 0, 255}), PixelAt(outlined, 30, 15));
  EXPECT_EQ(OriginalAt(20, 15), PixelAt(outlined, 20, 15));
  // An outline reaching far outside the picture is drawn where it crosses it.
  SDecodedFrame far;
  TestPicture(far);
  ASSERT_TRUE(DrawMaskPolygons(far, {SPolygon{kMaskOutline, 0x010000FF, {{-100000000, 15}, {100000000, 15}, {0, 25}}}}));
  EXPECT_EQ((Pixel{0, 0, 255}), PixelAt(far, 0, 15));
  EXPECT_EQ((Pixel{0, 0, 255}), PixelAt(far, 39, 15));
}

TEST(MaskPolygons, TheFirstMaskEndsOnTop) {
  SDecodedFrame picture;
  TestPicture(picture);
  ASSERT_TRUE(DrawMaskPolygons(picture, {Square(kMaskFill, 0x000000FF, 0, 0, 20, 20), Square(kMaskFill, 0x0000FF00, 10, 10, 30, 30)}));
  EXPECT_EQ((Pixel{0, 0, 255}), PixelAt(picture, 15, 15));
  EXPECT_EQ((Pixel{0, 255, 0}), PixelAt(picture, 25, 25));
}

// A mask that cannot be drawn is reported, and the others are still drawn.
TEST(MaskPolygons, MasksThatCannotBeDrawnAreReported) {
  SDecodedFrame picture;
  TestPicture(picture);
  std::vector<std::string> failures;
  EXPECT_FALSE(DrawMaskPolygons(picture, {Square(9, 0, 0, 0, 10, 10), Square(kMaskFill, 0x000000FF, 20, 20, 30, 30)}, &failures));
  ASSERT_EQ(1u, failures.size());
  EXPECT_NE(std::string::npos, failures[0].find("mask 1 (type 9)")) << failures[0];
  EXPECT_EQ((Pixel{0, 0, 255}), PixelAt(picture, 25, 25));

  SDecodedFrame wide;
  wide.header.biWidth = 4;
  wide.header.biHeight = 4;
  wide.header.biBitCount = 32;
  wide.bitmap = CDataArray(64, 0, 64);
  failures.clear();
  EXPECT_FALSE(DrawMaskPolygons(wide, {Square(kMaskFill, 0, 0, 0, 2, 2)}, &failures));
  EXPECT_EQ(1u, failures.size());
  EXPECT_TRUE(DrawMaskPolygons(wide, {}));
}

}  // namespace
