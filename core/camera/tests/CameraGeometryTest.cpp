/*
 * Checks the conversions between directions seen from a camera and pixels of its picture, both
 * ways, along with turning by a mount angle and the polygons built from privacy masks. The first
 * test runs a Python script that writes a table of inputs and expected results, feeds its lines to
 * the matching conversions and collects what differs. The later tests hold small cases worked out
 * by hand. Directions and the view inside a camera position count in 1/10000 degree, while viewing
 * angles passed separately count in 1/100 degree, so 450000 and 4500 both mean 45 degrees.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "core/camera/CameraGeometry.h"
#include "core/camera/ImageInfo.h"
#include "core/camera/tests/CameraTestSupport.h"
#include "core/media/MaskPolygon.h"

namespace {

SCameraPosition Position(int32_t pan, int32_t tilt, int32_t horizontalView, int32_t verticalView) {
  SCameraPosition position;
  position.Pan = pan;
  position.Tilt = tilt;
  position.HorizontalView = horizontalView;
  position.VerticalView = verticalView;
  return position;
}

const SCameraPosition kStraightAhead = Position(0, 0, 450000, 337500);
const SCameraPosition kNoView;

// The pair starts at 7, 7, which no check here expects, so a conversion that leaves its output
// untouched can't pass for a zero result. The last two arguments, 45 and 33.75 degrees, matter
// when the position carries no view of its own, as with kNoView.
SPrivacyMask::SAnglePair AnglePairOf(const SPolygonPoint& point, const SPictureSize& size, int32_t mountAngle,
                                     const SCameraPosition& position) {
  SPrivacyMask::SAnglePair pair{7, 7};
  ConvertPointToAnglePair(pair, point, size, mountAngle, position, 4500, 3375);
  return pair;
}

// A camera whose picture is flipped by the given angle.
class CFlippedCamera : public CTestCamera {
 public:
  // GetPolygonList takes neither viewing angles nor a flip angle as arguments, so the camera has
  // to hold both before it is asked for polygons.
  CFlippedCamera(int32_t flip, int32_t hv, int32_t vv) : m_Flip(flip) { SetViewingAngles(hv, vv); }
  int32_t GetFlipAngle() override { return m_Flip; }

 private:
  int32_t m_Flip;
};

// Writes points as "10,20;30,40", the form used in the oracle's table, so whole polygons compare
// as text. An empty polygon gives an empty text.
std::string PointsText(const CPolygon& points) {
  std::string text;
  for (const SPolygonPoint& point : points)
    text += (text.empty() ? "" : ";") + std::to_string(point.x) + "," + std::to_string(point.y);
  return text;
}

// The inputs before "->" and the expected text after it.
struct SOracleLine {
  std::istringstream Inputs;
  std::string Expected;
};

// For "S 640 480 90 -> 480 640" the arrow is found at index 12: the inputs are the 10 characters
// from index 2, past the kind letter and its space, and the expected text starts at index 16. A
// line with nothing after the arrow expects an empty text, as when no mask is left.
bool SplitLine(const std::string& line, SOracleLine& out) {
  const size_t arrow = line.find(" ->");
  if (arrow == std::string::npos) return false;
  out.Inputs.str(line.substr(2, arrow - 2));
  // Setting a new text doesn't reset the stream's end-of-file state, so a reused SOracleLine would
  // read nothing without this.
  out.Inputs.clear();
  out.Expected = line.size() > arrow + 4 ? line.substr(arrow + 4) : "";
  return true;
}

// Counts every mismatch but keeps the text of the first ten, so one wrong formula doesn't flood
// the output. The expected value needs no line of its own, because the table line already ends
// with it.
struct SMismatches {
  int Count = 0;
  std::ostringstream First;
  void Check(const std::string& line, const std::string& got, const std::string& expected) {
    if (got == expected) return;
    if (++Count <= 10) First << "  " << line << "\n    got: " << got << "\n";
  }
};

// Every conversion over the oracle's table of sizes, mount angles, camera positions, viewing
// angles and directions. The oracle is written from the formulas independently of this code;
// results must agree to the pixel and to the 1/10000 degree.
TEST(CameraGeometry, AgreesWithTheOracleOverItsTable) {
  // The process id keeps test processes that run at the same time from writing to one table.
  const std::string table = testing::TempDir() + "reelvant_geometry_" + std::to_string(getpid()) + ".txt";
  const std::string command =
      "/usr/bin/python3 '" REELVANT_SOURCE_DIR "/core/camera/tests/CameraGeometryOracle.py' > '" + table + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(table);
  ASSERT_TRUE(in.good());

  std::vector<SPrivacyMask> masks;
  std::map<std::tuple<int32_t, int32_t, int32_t>, std::unique_ptr<CFlippedCamera>> cameras;
  std::map<char, int> counts;
  SMismatches mismatches;
  std::string line;
  while (std::getline(in, line)) {
    // An empty line gets the kind ' ' and then fails in SplitLine, since it holds no arrow.
    const char kind = line.empty() ? ' ' : line[0];
    ++counts[kind];
    // A 'K' line defines a mask and has no expected result, so it is handled before SplitLine. 'M'
    // and 'G' lines work with the masks gathered so far, which means the table must list the masks
    // first. The index is read just to step over it.
    if (kind == 'K') {
      std::istringstream fields(line.substr(2));
      SPrivacyMask mask;
      int32_t index = 0;
      fields >> index >> mask.Type >> mask.Data;
      std::string corner;
      while (fields >> corner) {
        const size_t comma = corner.find(',');
        mask.Corners.push_back({std::stoi(corner.substr(0, comma)), std::stoi(corner.substr(comma + 1))});
      }
      masks.push_back(mask);
      continue;
    }
    SOracleLine oracle;
    ASSERT_TRUE(SplitLine(line, oracle)) << line;
    // From here to the end of the loop body this name hides the file stream: it reads the inputs
    // of the current line.
    std::istringstream& in = oracle.Inputs;
    std::ostringstream got;
    if (kind == 'S') {
      SPictureSize size;
      int32_t angle = 0;
      in >> size.Width >> size.Height >> angle;
      RotateSizeForMountAngle(size, angle);
      got << size.Width << " " << size.Height;
    } else if (kind == 'R') {
      SPolygonPoint point;
      SPictureSize size;
      int32_t angle = 0;
      in >> point.x >> point.y >> size.Width >> size.Height >> angle;
      RotatePointForMountAngle(point, size, angle);
      got << point.x << " " << point.y;
    } else if (kind == 'P' || kind == 'A' || kind == 'M' || kind == 'G') {
      int32_t first = 0, second = 0, flip = 0, angle = 0, hv = 0, vv = 0;
      SPictureSize size;
      SCameraPosition position;
      // The fields come in a fixed order: two leading numbers for 'P' (a direction) and 'A' (a
      // pixel), then size and mount angle, the flip angle for 'G', the four position values and
      // the two viewing angles. Reading them in another order would shift everything after.
      if (kind == 'P' || kind == 'A') in >> first >> second;
      in >> size.Width >> size.Height >> angle;
      if (kind == 'G') in >> flip;
      in >> position.Pan >> position.Tilt >> position.HorizontalView >> position.VerticalView >> hv >> vv;
      if (kind == 'P') {
        SPolygonPoint point;
        const bool placed = ConvertAnglePairToPoint({first, second}, point, size, angle, position, hv, vv);
        // The flag prints as 0 or 1. The point is printed even when it could not be placed, so its
        // value in that case is compared too.
        got << placed << " " << point.x << " " << point.y;
      } else if (kind == 'A') {
        SPrivacyMask::SAnglePair pair{7, 7};
        ConvertPointToAnglePair(pair, {first, second}, size, angle, position, hv, vv);
        got << pair.Horizontal << " " << pair.Vertical;
      } else if (kind == 'M') {
        std::vector<SMaskPolygon> polygons(1);  // emptied first
        BuildMaskPolygonsFromList(polygons, masks, size, angle, position, hv, vv);
        for (size_t i = 0; i < polygons.size(); ++i) {
          // The oracle names each kept mask by its place in the list; kind and value tell
          // the table's masks apart.
          int32_t index = 0;
          // A polygon that fits none of the masks ends with the index masks.size(), which no mask
          // has, and so shows up as a mismatch.
          while (index < static_cast<int32_t>(masks.size()) &&
                 !(static_cast<uint8_t>(masks[index].Type) == polygons[i].Kind &&
                   masks[index].Data == polygons[i].Value))
            ++index;
          // The int{} makes the kind print as a number; a byte-sized integer would go into the
          // stream as a character.
          got << (i == 0 ? "" : " | ") << index << ":" << int{polygons[i].Kind} << ":" << polygons[i].Value << ":"
              << PointsText(polygons[i].Points);
        }
      } else {
        // The flip angle comes from the camera.
        std::unique_ptr<CFlippedCamera>& slot = cameras[std::make_tuple(flip, hv, vv)];
        // Flip and viewing angles are fixed at construction, so each combination gets its own
        // camera on first use and later lines share it. The masks are set again for each line.
        if (slot == nullptr) slot = std::make_unique<CFlippedCamera>(flip, hv, vv);
        CFlippedCamera& camera = *slot;
        camera.SetMaskList(masks);
        // Two entries beforehand show whether old content is dropped: leftovers would change the
        // text.
        CPolygonList polygons(2);
        camera.GetPolygonList(polygons, size, angle, position);
        std::string text;
        for (size_t i = 0; i < polygons.size(); ++i) text += (i == 0 ? "" : " | ") + PointsText(polygons[i]);
        got << text;
        CPolygonList preview;
        // The preview gets the masks as an argument instead of using the camera's own list. Given
        // the same masks, it must yield the same polygons in the same places.
        camera.GetPolygonListPreview(preview, size, angle, position, masks);
        ASSERT_EQ(preview.size(), polygons.size()) << line;
        for (size_t i = 0; i < preview.size(); ++i) EXPECT_EQ(PointsText(preview[i]), PointsText(polygons[i])) << line;
      }
    } else {
      FAIL() << "unknown line: " << line;
    }
    mismatches.Check(line, got.str(), oracle.Expected);
  }
  std::remove(table.c_str());
  EXPECT_EQ(mismatches.Count, 0) << mismatches.First.str();
  // A table without lines of some kind would leave the mismatch count at zero and prove nothing
  // about that conversion.
  for (char kind : {'S', 'R', 'P', 'A', 'K', 'M', 'G'}) EXPECT_GT(counts[kind], 0) << kind;
}

TEST(CameraGeometry, RotationsTurnPointsAndSizes) {
  struct SCase {
    int32_t Angle;
    SPolygonPoint Expected;
    bool Swapped;
  };
  // The point 10, 20 turned by 90 gives x = 640 - 20 = 620 and y = 10; by 270 it gives x = 20 and
  // y = 480 - 10 = 470. So the size passed is that of the picture the result lies in. Angles wrap,
  // with -270 and 450 acting as 90, and 45, which is no quarter turn, changes nothing.
  const SCase cases[] = {
      {0, {10, 20}, false},   {90, {620, 10}, true},  {-270, {620, 10}, true}, {450, {620, 10}, true},
      {180, {630, 460}, false}, {270, {20, 470}, true}, {-90, {20, 470}, true},  {45, {10, 20}, false},
  };
  for (const SCase& c : cases) {
    SPolygonPoint point{10, 20};
    RotatePointForMountAngle(point, {640, 480}, c.Angle);
    EXPECT_EQ(point.x, c.Expected.x) << c.Angle;
    EXPECT_EQ(point.y, c.Expected.y) << c.Angle;
    SPictureSize size{640, 480};
    RotateSizeForMountAngle(size, c.Angle);
    EXPECT_EQ(size.Width, c.Swapped ? 480 : 640) << c.Angle;
  }
}

TEST(CameraGeometry, DirectionsLandWhereTheViewPutsThem) {
  SPolygonPoint point;
  // 4.5 degrees of a 45-degree view without view angles in the position: a tenth of the width.
  ASSERT_TRUE(ConvertAnglePairToPoint({45000, 0}, point, {640, 480}, 0, kNoView, 4500, 3375));
  EXPECT_EQ(point.x, 320 + 64);
  EXPECT_EQ(point.y, 240);
  // Straight ahead is the centre, whatever the view.
  ASSERT_TRUE(ConvertAnglePairToPoint({0, 0}, point, {640, 480}, 0, kStraightAhead, 4500, 3375));
  EXPECT_EQ(point.x, 320);
  EXPECT_EQ(point.y, 240);
  // The edge of a 45-degree view is the edge of the picture.
  ASSERT_TRUE(ConvertAnglePairToPoint({225000, 0}, point, {640, 480}, 0, kStraightAhead, 4500, 3375));
  // 22.5 degrees is half of the 45-degree view, so the point lies half a width from the centre:
  // 320 + 320 = 640. One pixel of tolerance allows for rounding.
  EXPECT_NEAR(point.x, 640, 1);
  // A pan of 90 degrees brings a direction 90 degrees aside to the centre.
  ASSERT_TRUE(ConvertAnglePairToPoint({900000, 0}, point, {640, 480}, 0, Position(900000, 0, 450000, 337500), 0, 0));
  EXPECT_EQ(point.x, 320);
  // 100 degrees aside, or behind, cannot be placed.
  EXPECT_FALSE(ConvertAnglePairToPoint({1000000, 0}, point, {640, 480}, 0, kStraightAhead, 4500, 3375));
  EXPECT_FALSE(ConvertAnglePairToPoint({1800000, 0}, point, {640, 480}, 0, kStraightAhead, 4500, 3375));
}

TEST(CameraGeometry, NoViewingAngleMeansNoPointAndNoCrash) {
  struct SCase {
    int32_t Hv;
    int32_t Vv;
  };
  for (const SCase& c : {SCase{0, 0}, SCase{0, 3375}, SCase{4500, 0}}) {
    SPolygonPoint point{5, 6};
    EXPECT_FALSE(ConvertAnglePairToPoint({1000, 1000}, point, {640, 480}, 0, kNoView, c.Hv, c.Vv));
    // A failed conversion must leave the caller's point as it was.
    EXPECT_EQ(point.x, 5);
    SPrivacyMask::SAnglePair pair{7, 7};
    ConvertPointToAnglePair(pair, {100, 100}, {640, 480}, 0, kNoView, c.Hv, c.Vv);
    // A missing horizontal angle yields the direction 0, 0. For the case with just the vertical
    // angle missing, nothing is claimed about the pair; the call merely has to return.
    if (c.Hv == 0) {
      EXPECT_EQ(pair, (SPrivacyMask::SAnglePair{0, 0}));
    }
  }
  // Both zero: the mask polygons fall back on the default viewing angles.
  const std::vector<SPrivacyMask> masks = {{1, 2, {{-1000, 1000}, {1000, 1000}, {0, -1000}}}};
  std::vector<SMaskPolygon> polygons, defaults;
  BuildMaskPolygonsFromList(polygons, masks, {640, 480}, 0, kNoView, 0, 0);
  BuildMaskPolygonsFromList(defaults, masks, {640, 480}, 0, kNoView, 4500, 3375);
  ASSERT_EQ(polygons.size(), 1u);
  EXPECT_EQ(PointsText(polygons[0].Points), PointsText(defaults[0].Points));
}

TEST(CameraGeometry, PointToAnglePairInvertsTheProjection) {
  // The centre pixel is the direction the head points in. A zero or negative picture size gives 0,
  // 0 instead of a division by zero or a mirrored result.
  EXPECT_EQ(AnglePairOf({320, 240}, {640, 480}, 0, kStraightAhead), (SPrivacyMask::SAnglePair{0, 0}));
  EXPECT_EQ(AnglePairOf({320, 240}, {0, 0}, 0, kStraightAhead), (SPrivacyMask::SAnglePair{0, 0}));
  EXPECT_EQ(AnglePairOf({320, 240}, {640, -480}, 0, kStraightAhead), (SPrivacyMask::SAnglePair{0, 0}));
  // Points of the picture come back to themselves within a pixel, for every mount angle and
  // for heads turned anywhere, also behind the pan axis.
  for (const SCameraPosition& position : {kStraightAhead, Position(900000, -300000, 600000, 400000),
                                          Position(-1700000, 450000, 200000, 150000), kNoView}) {
    for (int32_t mount : {0, 90, 180, 270}) {
      for (const SPolygonPoint& point : {SPolygonPoint{10, 10}, SPolygonPoint{320, 240}, SPolygonPoint{600, 50},
                                         SPolygonPoint{37, 470}}) {
        const SPrivacyMask::SAnglePair pair = AnglePairOf(point, {640, 480}, mount, position);
        SPolygonPoint back;
        // The way back needs the same mount angle, position and viewing angles that AnglePairOf
        // used. For kNoView the 4500 and 3375 alone decide the scale, so changing them in one
        // place would break the round trip.
        ASSERT_TRUE(ConvertAnglePairToPoint(pair, back, {640, 480}, mount, position, 4500, 3375));
        EXPECT_NEAR(back.x, point.x, 1) << mount << " " << position.Pan << " " << point.x << "," << point.y;
        EXPECT_NEAR(back.y, point.y, 1) << mount << " " << position.Pan << " " << point.x << "," << point.y;
      }
    }
  }
}

}  // namespace
