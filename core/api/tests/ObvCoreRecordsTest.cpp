/*
 * Checks the records that the core interface hands to applications and the CObvCoreUtility
 * conversions that fill them from the core's own types. Several target records get other contents
 * before a conversion, so that a field the conversion left out would show. The two PairsOf
 * overloads bring the points of either side to one pair type, which lets a single EXPECT_EQ
 * compare whole polygons.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/api/ObvCoreFrameInfo.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/api/ObvCoreUtility.h"
#include "core/camera/ImageInfo.h"
#include "core/media/MaskPolygon.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/tests/ScopedTimeZone.h"

namespace {

std::vector<std::pair<int32_t, int32_t>> PairsOf(const SObvCorePolygon& polygon) {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (const SObvCorePoint& point : polygon.Points) pairs.emplace_back(point.x, point.y);
  return pairs;
}

std::vector<std::pair<int32_t, int32_t>> PairsOf(const CPolygon& points) {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (const SPolygonPoint& point : points) pairs.emplace_back(point.x, point.y);
  return pairs;
}

TEST(ObvCoreRecords, NewRecordsHoldTheirDefaults) {
  const SObvCoreSize size(640, 480);
  EXPECT_EQ(size.Width, 640);
  EXPECT_EQ(size.Height, 480);

  // Everything but the head is zero, padding included, as applications read the 64 bytes.
  const SObvCoreFrameInfo info;
  // Compared as raw bytes, because a comparison of fields cannot see padding. The first four bytes
  // are 0x1A216948 stored low byte first, the magic number that the frame header test expects.
  unsigned char bytes[sizeof info];
  std::memcpy(bytes, &info, sizeof info);
  const unsigned char head[8] = {0x48, 0x69, 0x21, 0x1A, 64, 0, 0, 1};
  EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
  for (size_t i = sizeof head; i < sizeof bytes; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(ObvCoreRecords, PolygonsKeepTheirPointsKindAndValueBothWays) {
  SMaskPolygon mask;
  mask.Points = {{-5, 3}, {700, 3}, {700, 10000}, {-5, 3}};  // nothing is clipped or closed
  // Kind and value differ from the 0 of an empty polygon. The value comes to 0x03FF8040, with bits
  // in all four bytes, so narrowing it on the way would fail the test.
  mask.Kind = 6;
  mask.Value = (3u << 24) | 0x00FF8040;

  SObvCorePolygon polygon;
  // The point already there must be replaced, not added to.
  polygon.Points = {SObvCorePoint(1, 1)};
  CObvCoreUtility::PolygonToApiPolygon(mask, polygon);
  EXPECT_EQ(PairsOf(polygon), PairsOf(mask.Points));
  EXPECT_EQ(polygon.Kind, 6);
  EXPECT_EQ(polygon.Value, mask.Value);

  SMaskPolygon back;
  back.Points = {{9, 9}};
  CObvCoreUtility::ApiPolygonToPolygon(polygon, back);
  EXPECT_EQ(PairsOf(back.Points), PairsOf(mask.Points));
  EXPECT_EQ(back.Kind, 6);
  EXPECT_EQ(back.Value, mask.Value);

  // A default polygon resets the target: the four points go and kind 6 becomes 0.
  CObvCoreUtility::ApiPolygonToPolygon(SObvCorePolygon(), back);
  EXPECT_TRUE(back.Points.empty());
  EXPECT_EQ(back.Kind, 0);
}

TEST(ObvCoreRecords, APointListBecomesAPolygonWithoutKindOrValue) {
  SObvCorePolygon polygon;
  // Three points against the two of the list, so a leftover third one would show.
  polygon.Points = {SObvCorePoint(1, 1), SObvCorePoint(2, 2), SObvCorePoint(3, 3)};
  polygon.Kind = 4;
  polygon.Value = 0xFF;
  const CPolygon points = {{10, 20}, {30, 40}};
  CObvCoreUtility::PointListToApiPolygon(points, polygon);
  EXPECT_EQ(PairsOf(polygon), PairsOf(points));
  EXPECT_EQ(polygon.Kind, 0);
  EXPECT_EQ(polygon.Value, 0u);
}

TEST(ObvCoreRecords, FrameHeadersCarryTheImageInformationOfTheFrame) {
  // Pins the time zone while the test runs, so that turning calendar fields into Unix time does
  // not depend on the machine.
  CScopedTimeZone zone("Europe/Berlin");
  SImageInfo info;  // as read from a recording: a record of 48 bytes
  info.Version = 2;
  info.Time.SetFromFields(2022, 3, 4, 5, 6, 7, 890, 0, true);
  info.FrameType = 5;
  info.Width = 1920;
  info.Height = 1080;
  info.Rotation = 180;
  info.ImageSetting1 = -3;
  info.ImageSetting2 = 7;
  info.DataLength = 123456;

  SObvCoreFrameInfo frameInfo;
  frameInfo.Time.Span = -1;
  CObvCoreUtility::ImageInfoToApiFrameInfo(info, frameInfo);
  EXPECT_EQ(frameInfo.Magic, 0x1A216948u);
  // Size and version come from the source record, so 48 replaces the 64 that a new frame info
  // states.
  EXPECT_EQ(frameInfo.Size, 48);
  EXPECT_EQ(frameInfo.Zero, 0);
  EXPECT_EQ(frameInfo.Version, 2);
  EXPECT_EQ(frameInfo.Time.Seconds, info.Time.ToUnixTime());
  // The 890 milliseconds become 890000 microseconds, beside the whole seconds.
  EXPECT_EQ(frameInfo.Time.Microseconds, 890000);
  EXPECT_EQ(frameInfo.Time.Span, 0);
  EXPECT_EQ(frameInfo.FrameType, 5);
  EXPECT_EQ(frameInfo.Width, 1920);
  EXPECT_EQ(frameInfo.Height, 1080);
  EXPECT_EQ(frameInfo.Rotation, 180);
  EXPECT_EQ(frameInfo.ImageSetting1, -3);
  EXPECT_EQ(frameInfo.ImageSetting2, 7);
  EXPECT_EQ(frameInfo.DataLength, 123456u);

  // A frame without a time has the all-zero time.
  CObvCoreUtility::ImageInfoToApiFrameInfo(SImageInfo(), frameInfo);
  EXPECT_TRUE(frameInfo.Time.IsZero());

  SCameraPosition position;
  // Each field has a value of its own, so swapped axes or view angles would fail; the numbers pass
  // through unscaled.
  position.Pan = -1800000;
  position.Tilt = 450000;
  position.HorizontalView = 600000;
  position.VerticalView = 337500;
  position.Moving = 1;
  SObvCoreCameraPosition apiPosition;
  CObvCoreUtility::CopyCameraPosition(position, apiPosition);
  EXPECT_EQ(apiPosition.CenterPan, -1800000);
  EXPECT_EQ(apiPosition.CenterTilt, 450000);
  EXPECT_EQ(apiPosition.ViewHorizontal, 600000);
  EXPECT_EQ(apiPosition.ViewVertical, 337500);
  EXPECT_EQ(apiPosition.Moving, 1);
}

}  // namespace
