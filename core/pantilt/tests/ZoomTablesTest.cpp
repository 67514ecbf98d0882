#include <gtest/gtest.h>

#include "core/pantilt/tests/PanTiltTestSupport.h"

namespace {

TEST(ZoomTables, PositionToViewAngleByModel) {
  struct SCase {
    int32_t Type;
    int32_t TvStandard;
    int32_t Position;
    int32_t Horizontal;
    int32_t Vertical;
  };
  const SCase cases[] = {
      {51, 0, 0, 420000, 321000},                                   // the wide end
      {51, 0, -5, 420000, 321000},                                  // below the first position
      {51, 0, 16384, 16153, 12345},                                 // ratio 2600 exactly
      {51, 0, 20000, 10982, 8393},                                  // between 16384 and 24064
      {51, 1, 20000, 11040, 8437},                                  // between 16384 and 24192
      {51, 0, 31000, 1346, 1028},                                   // beyond the last position: 420000 x 100 / 31200
      {58, 1, 0, 480000, 360000},   {49, 0, 1031, 186000, 144333},  // the JQM-Q11's last row, ratio 300
  };
  for (const SCase& c : cases) {
    int32_t horizontal = -1;
    int32_t vertical = -1;
    EXPECT_TRUE(CCorvellPanTilt::ZoomPositionToViewAngle(c.Position, horizontal, vertical, c.TvStandard, c.Type));
    EXPECT_EQ(horizontal, c.Horizontal) << c.Type << " " << c.TvStandard << " " << c.Position;
    EXPECT_EQ(vertical, c.Vertical) << c.Type << " " << c.TvStandard << " " << c.Position;
  }
  // An unknown model or TV standard writes nothing.
  for (const auto& [type, standard] : {std::pair{51, 2}, std::pair{60, 0}, std::pair{99, 0}, std::pair{51, -1}}) {
    int32_t horizontal = -7;
    int32_t vertical = -7;
    EXPECT_FALSE(CCorvellPanTilt::ZoomPositionToViewAngle(0, horizontal, vertical, standard, type)) << type;
    EXPECT_EQ(horizontal, -7);
    EXPECT_EQ(vertical, -7);
  }
}

TEST(ZoomTables, ViewAngleToPositionByModel) {
  struct SCase {
    int32_t Type;
    int32_t TvStandard;
    int32_t Angle;
    int32_t Position;
  };
  const SCase cases[] = {
      {58, 0, 480000, 0},                         // the wide angle
      {58, 0, 900000, 0},                         // wider than the lens
      {58, 0, 1, 31424},                          // narrower than full zoom
      {58, 0, 240000, 5638},                      // ratio 200 exactly
      {51, 0, 16153, 16384},                      // ratio 2600, back
      {47, 1, 1, 30656},                          // the NTSC column
      {47, 0, 1, 31424},     {60, 0, 240000, 0},  // the generic camera has no built-in table
      {99, 0, 240000, 0},    {58, 2, 240000, 0},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(CCorvellPanTilt::ViewAngleToZoomPosition(c.Angle, c.TvStandard, c.Type), c.Position)
        << c.Type << " " << c.Angle;
}

TEST(ZoomTables, HeldTableFromTheCamerasDescription) {
  CTestZuvoHead head;
  std::vector<CCorvellPanTilt::SZoomRow> table;
  head.BuildZoomTable({0, 8000, 16384}, {16384, 24576}, table);
  ASSERT_EQ(table.size(), 4U);
  const CCorvellPanTilt::SZoomRow expected[] = {{100, 0}, {200, 8000}, {300, 16384}, {600, 24576}};
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].Ratio, expected[i].Ratio) << i;
    EXPECT_EQ(table[i].Position, expected[i].Position) << i;
  }
  head.BuildZoomTable({0, 1000}, {}, table);
  EXPECT_EQ(table.size(), 4U) << "an empty list keeps the table";

  int32_t horizontal = -1;
  int32_t vertical = -1;
  EXPECT_FALSE(head.ZoomPositionToViewAngleByTable(0, horizontal, vertical)) << "no table yet";
  EXPECT_EQ(head.ViewAngleToZoomPositionByTable(1000), 0);

  head.SetZoomTable({0, 8000, 16384}, {16384, 24576});
  // Without limits both wide angles are 0: every angle is 0, the vertical is left alone.
  EXPECT_TRUE(head.ZoomPositionToViewAngleByTable(8000, horizontal, vertical));
  EXPECT_EQ(horizontal, 0);
  EXPECT_EQ(vertical, -1);
  EXPECT_EQ(head.ViewAngleToZoomPositionByTable(123456), 0);

  head.SetPanTiltLimits({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6000, 4500});
  EXPECT_TRUE(head.ZoomPositionToViewAngleByTable(8000, horizontal, vertical));
  EXPECT_EQ(horizontal, 300000);  // ratio 200
  EXPECT_EQ(vertical, 225000);
  EXPECT_TRUE(head.ZoomPositionToViewAngleByTable(24576, horizontal, vertical));
  EXPECT_EQ(horizontal, 100000);  // ratio 600
  EXPECT_EQ(head.ViewAngleToZoomPositionByTable(300000), 8000);
  EXPECT_EQ(head.ViewAngleToZoomPositionByTable(150000), 19114);  // between ratio 300 and 600
  EXPECT_EQ(head.ViewAngleToZoomPositionByTable(1), 24576);
}

// A description may repeat positions, or give a first digital position other than the last
// optical one at the same ratio: the segments of no width are never divided by.
TEST(ZoomTables, HeldTableWithSegmentsOfNoWidth) {
  CTestZuvoHead head;
  head.SetPanTiltLimits({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6000, 4500});
  head.SetZoomTable({0, 0, 16384}, {20000, 30000});  // rows 100:0 200:0 300:16384 300:20000 600:30000
  struct SCase {
    int32_t Position;
    int32_t Horizontal;
  };
  for (const SCase& c : {SCase{0, 600000}, SCase{16384, 200000}, SCase{18000, 200000}, SCase{20000, 200000},
                         SCase{25000, 133333}, SCase{30000, 100000}}) {
    int32_t horizontal = -1;
    int32_t vertical = -1;
    EXPECT_TRUE(head.ZoomPositionToViewAngleByTable(c.Position, horizontal, vertical)) << c.Position;
    EXPECT_EQ(horizontal, c.Horizontal) << c.Position;
  }
  EXPECT_EQ(head.ViewAngleToZoomPositionByTable(200000), 16384);
  EXPECT_EQ(head.ViewAngleToZoomPositionByTable(600000), 0);
}

TEST(ZoomTables, SpeedFactorFollowsTheCamerasViewAngle) {
  struct SCase {
    int32_t Type;
    int32_t ViewAngle;
    int32_t Factor;
  };
  const SCase cases[] = {
      {51, 420000, 15},  // the wide end
      {51, 16153, 1},    // position 16384: 16384 >> 8 = 64
      {51, 1, 1},        // full digital zoom, position 30464
      {49, 558000, 7},   // JQM-Q11 at the wide end
      {49, 186000, 3},   // JQM-Q11 at position 1031
  };
  for (const SCase& c : cases) {
    CHeadCamera camera;
    camera.SetType(c.Type);
    camera.Position.HorizontalView = c.ViewAngle;
    CTestZuvoHead head;
    head.AttachTo(camera);
    EXPECT_EQ(head.GetZoomSpeedFactor(), c.Factor) << c.Type << " " << c.ViewAngle;
    camera.RemoveChildDevice(&head);
  }
}

// Positions past the factor table (31744 and more, or 32768 and more, negative as 16 bits)
// take its first or last entry.
TEST(ZoomTables, SpeedFactorBeyondTheTable) {
  CHeadCamera camera;
  camera.SetType(60);
  CTestZuvoHead head;
  head.AttachTo(camera);
  head.SetPanTiltLimits({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6000, 4500});
  head.SetZoomTable({0, 16384}, {32000});
  camera.Position.HorizontalView = 1;
  EXPECT_EQ(head.GetZoomSpeedFactor(), 0);
  head.SetZoomTable({0, 16384}, {40000});
  EXPECT_EQ(head.GetZoomSpeedFactor(), 15);
  camera.RemoveChildDevice(&head);
}

}  // namespace
