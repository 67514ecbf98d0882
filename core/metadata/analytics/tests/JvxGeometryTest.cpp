/*
 * Checks the integer geometry that areas, lines and masks rest on: point, segment, rectangle and
 * area tests, convexity, and the objects that pick a rectangle's reference point or its way of
 * meeting an area. Areas are built through one helper and cases run from tables in a loop, so a
 * new case is one more row. Points on an edge or node count as inside throughout, and many rows
 * sit exactly on or one unit beside such a border. The tests share just a constant square, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "core/metadata/analytics/JvxArea.h"
#include "core/metadata/analytics/JvxAreaIntersection.h"
#include "core/metadata/analytics/JvxCollisionRect.h"

namespace {

// The check does not end the test, so a refused node list is reported and an area still comes
// back.
SJvxArea Area(std::vector<SJvxPoint> nodes) {
  SJvxArea area;
  EXPECT_TRUE(area.Set(static_cast<int32_t>(nodes.size()), nodes.data()));
  return area;
}

// Shared and constant: a test that wants to change it works on a copy.
const SJvxArea kSquare = Area({{0, 0}, {100, 0}, {100, 100}, {0, 100}});

TEST(JvxArea, SetKeepsBoundingBoxAndRefusesMoreThanEightNodes) {
  // Each node sets part of the box: the first gives minY, the second maxX, the third minX and
  // maxY.
  const SJvxArea area = Area({{30, -5}, {80, 10}, {-20, 70}});
  EXPECT_EQ(area.m_nodeCount, 3);
  EXPECT_EQ(area.m_minX, -20);
  EXPECT_EQ(area.m_minY, -5);
  EXPECT_EQ(area.m_maxX, 80);
  EXPECT_EQ(area.m_maxY, 70);

  // Had the nine zero points been taken, the count would be 9 and maxX 0; a refused Set leaves the
  // earlier nodes and box as they were.
  SJvxPoint nine[9] = {};
  SJvxArea kept = kSquare;
  EXPECT_FALSE(kept.Set(9, nine));
  EXPECT_EQ(kept.m_nodeCount, 4);
  EXPECT_EQ(kept.m_maxX, 100);
}

// (95, 45) and (45, 95) are the midpoints of the two slanted edges. (89, 99) lies on the line from
// (100, 0) through (90, 90) but past its end, so a zero turn alone must not count as being on the
// edge.
TEST(JvxArea, ContainsPointCountsEdgesAndNodes) {
  // A node (90, 90) inside the bounding box, so that an edge's extension past it stays
  // inside the box while outside the area.
  const SJvxArea kite = Area({{0, 0}, {100, 0}, {90, 90}, {0, 100}});
  struct Case {
    const SJvxArea* area;
    SJvxPoint point;
    bool contained;
  } cases[] = {
      {&kSquare, {50, 50}, true},   {&kSquare, {101, 50}, false}, {&kSquare, {100, 100}, true},
      {&kSquare, {0, 37}, true},    {&kSquare, {100, 0}, true},   {&kSquare, {-1, -1}, false},
      {&kite, {95, 45}, true},      {&kite, {89, 99}, false},     {&kite, {99, 99}, false},
      {&kite, {45, 95}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.area->ContainsPoint(c.point), c.contained) << c.point.m_x << "," << c.point.m_y;
  }
  // An area without nodes contains nothing, not even the origin.
  EXPECT_FALSE(SJvxArea().ContainsPoint({0, 0}));
}

// In the last two rows the lines would meet at (5, 5), but the second segment stops at x = 6, one
// unit short.
TEST(JvxArea, SegmentsIntersectAtAnyScale) {
  struct Case {
    SJvxPoint a, b, c, d;
    bool intersect;
  } cases[] = {
      {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true},    // crossing
      {{0, 0}, {10, 0}, {10, 0}, {20, 5}, true},     // touching end points
      {{0, 0}, {10, 0}, {5, 0}, {5, 7}, true},       // one end on the other segment
      {{0, 0}, {10, 0}, {5, 0}, {15, 0}, true},      // collinear, overlapping
      {{0, 0}, {10, 0}, {11, 0}, {15, 0}, false},    // collinear, apart
      {{0, 0}, {10, 0}, {0, 1}, {10, 1}, false},     // parallel
      {{0, 0}, {10, 10}, {6, 5}, {20, 5}, false},    // would meet only on an extension
      {{0, 0}, {10, 10}, {10, 0}, {6, 4}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SegmentsIntersect(c.a, c.b, c.c, c.d), c.intersect);
    // Scaled into the thousands and moved near the edges of the 32-bit range the answers
    // stay the same (products there need more than 64 bits).
    for (const auto& [scale, offset] : {std::pair{1000, 0}, std::pair{100000, INT_MIN + 10}}) {
      // The largest coordinate, 20, becomes 2000000 before the offset is added, so the mapping
      // itself stays within 32 bits.
      auto map = [&](const SJvxPoint& p) { return SJvxPoint{p.m_x * scale + offset, p.m_y * scale + offset}; };
      EXPECT_EQ(SegmentsIntersect(map(c.a), map(c.b), map(c.c), map(c.d)), c.intersect) << "scale " << scale;
    }
  }
  // The longest possible diagonals have sides of 2^32 - 1, whose product exceeds a signed 64-bit
  // value. The second pair is parallel and one unit apart, the closest miss there is.
  const SJvxPoint far1{INT_MIN, INT_MIN}, far2{INT_MAX, INT_MAX};
  EXPECT_TRUE(SegmentsIntersect(far1, far2, {INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}));
  EXPECT_FALSE(SegmentsIntersect(far1, far2, {INT_MIN, INT_MIN + 1}, {INT_MAX - 1, INT_MAX}));
}

// Three collinear nodes pass as a triangle but fail within a larger polygon. The pentagram turns
// the same way at all five nodes, so comparing turn signs alone would accept it; the bow tie
// already fails on its signs. Counts below three or above eight are refused.
TEST(JvxArea, CheckConvexPolygon) {
  struct Case {
    const char* name;
    std::vector<SJvxPoint> nodes;
    bool convex;
  } cases[] = {
      {"collinear triangle", {{0, 0}, {5, 0}, {10, 0}}, true},
      {"square counter-clockwise", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true},
      {"square clockwise", {{0, 0}, {0, 100}, {100, 100}, {100, 0}}, true},
      {"first three collinear", {{0, 0}, {50, 0}, {100, 0}, {50, 80}}, false},
      {"last three collinear", {{0, 0}, {100, 0}, {100, 100}, {100, 50}}, false},
      {"concave", {{0, 0}, {100, 0}, {50, 20}, {50, 100}}, false},
      {"bow tie", {{0, 0}, {100, 100}, {100, 0}, {0, 100}}, false},
      {"pentagram", {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}}, false},
      {"octagon", {{30, 0}, {70, 0}, {100, 30}, {100, 70}, {70, 100}, {30, 100}, {0, 70}, {0, 30}}, true},
      {"two nodes", {{0, 0}, {10, 10}}, false},
      {"nine nodes", std::vector<SJvxPoint>(9, SJvxPoint{1, 1}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckConvexPolygon(static_cast<int32_t>(c.nodes.size()), c.nodes.data()), c.convex) << c.name;
  }
}

// The sign follows the order of the nodes, so swapping a line's two nodes swaps its sides. The
// line counts as endless: (500, 0) is far past its last node and still gives 0.
TEST(JvxArea, TurnDirectionAndLineSide) {
  EXPECT_EQ(TurnDirection({0, 0}, {10, 0}, {10, 10}), 1);
  EXPECT_EQ(TurnDirection({0, 0}, {10, 0}, {10, -10}), -1);
  EXPECT_EQ(TurnDirection({0, 0}, {10, 0}, {20, 0}), 0);

  const SJvxArea line = Area({{0, 0}, {100, 0}});
  EXPECT_EQ(line.LineSide({50, 10}), 1);
  EXPECT_EQ(line.LineSide({50, -10}), -1);
  EXPECT_EQ(line.LineSide({500, 0}), 0);
  const SJvxArea reversed = Area({{100, 0}, {0, 0}});
  EXPECT_EQ(reversed.LineSide({50, 10}), -1);
}

TEST(JvxArea, RectanglesAgainstAnArea) {
  // Inside means x + y <= 100 here. The rectangle from (90, 90) starts at a sum of 180, the one
  // from (40, 40) reaches from 80 to 140, and (50, 50) lies exactly on the edge.
  const SJvxArea triangle = Area({{0, 0}, {100, 0}, {0, 100}});
  struct Case {
    SJvxRect rect;
    bool overlaps, contained;
  } cases[] = {
      {{10, 10, 20, 20}, true, true},       // inside
      {{90, 90, 120, 120}, false, false},   // in the bounding box, beyond the slanted edge
      {{40, 40, 70, 70}, true, false},      // across the slanted edge
      {{-50, -50, 200, 200}, true, false},  // holding the whole area
      {{50, 50, 50, 50}, true, true},       // a point on the slanted edge
      {{101, 0, 120, 10}, false, false},    // beside the bounding box
  };
  for (const Case& c : cases) {
    EXPECT_EQ(triangle.OverlapsRect(c.rect), c.overlaps) << TRectangleToText(c.rect).c_str();
    EXPECT_EQ(triangle.ContainsRect(c.rect), c.contained) << TRectangleToText(c.rect).c_str();
  }
}

TEST(JvxArea, AreasAgainstAnArea) {
  const SJvxArea inner = Area({{10, 10}, {20, 10}, {20, 20}});
  const SJvxArea across = Area({{90, 50}, {150, 50}, {150, 60}});
  // No edges cross and none of its nodes lie in the square, so the overlap shows only when the
  // square's nodes are tested against it as well.
  const SJvxArea around = Area({{-10, -10}, {200, -10}, {200, 200}, {-10, 200}});
  const SJvxArea apart = Area({{300, 300}, {310, 300}, {310, 310}});
  EXPECT_TRUE(kSquare.ContainsArea(inner));
  EXPECT_TRUE(kSquare.OverlapsArea(inner));
  EXPECT_FALSE(kSquare.ContainsArea(across));
  EXPECT_TRUE(kSquare.OverlapsArea(across));
  EXPECT_FALSE(kSquare.ContainsArea(around));
  EXPECT_TRUE(kSquare.OverlapsArea(around));
  EXPECT_FALSE(kSquare.OverlapsArea(apart));
  // An empty area has no node that could fall outside, so it counts as contained.
  EXPECT_TRUE(kSquare.ContainsArea(SJvxArea()));
}

// Type 0 takes the centre and the whole rectangle; types 1 to 4 take the middle of the left, top,
// right and bottom edge and touch a line only with that edge. That is why the line inside touches
// type 0 alone. The odd sizes show the rounding: 101 / 2 gives 50 and 99 / 2 gives 49.
TEST(JvxCollisionRect, ReferencePointsAndTouching) {
  // A short line wholly inside the rectangle, crossing none of its edges.
  const SJvxArea inside = Area({{40, 40}, {60, 60}});
  // A vertical line at x = 10 cuts the top and bottom edges only.
  const SJvxArea vertical = Area({{10, -100}, {10, 200}});
  const SJvxRect rect{0, 0, 101, 99};
  struct Case {
    uint32_t type;
    SJvxPoint reference;
    bool touchesInside, touchesVertical;
  } cases[] = {
      {0, {50, 49}, true, true},  {1, {0, 49}, false, false}, {2, {50, 0}, false, true},
      {3, {101, 49}, false, false}, {4, {50, 99}, false, true},
  };
  for (const Case& c : cases) {
    const auto collision = CreateCollisionRect(c.type);
    // Ends the test here, since the next lines dereference the pointer.
    ASSERT_TRUE(collision);
    const SJvxPoint point = collision->ReferencePoint(rect);
    EXPECT_EQ(point.m_x, c.reference.m_x) << c.type;
    EXPECT_EQ(point.m_y, c.reference.m_y) << c.type;
    EXPECT_EQ(collision->TouchesLine(inside, rect), c.touchesInside) << c.type;
    EXPECT_EQ(collision->TouchesLine(vertical, rect), c.touchesVertical) << c.type;
  }
  EXPECT_FALSE(CreateCollisionRect(5));
  // Centres round towards minus infinity.
  EXPECT_EQ(RectCenter({-3, -3, 0, 0}).m_x, -2);
}

// The setting picks a pair of tests, one for the filter's own area and one for the masks. With 2
// the area needs the whole rectangle, while a mask is met by any overlap.
TEST(JvxAreaIntersection, WholeForTheAreaButPartForTheMasks) {
  const SJvxRect halfIn{80, 40, 120, 60};
  std::unique_ptr<CJvxAreaIntersectionBase> own, mask;
  ASSERT_TRUE(CreateAreaIntersections(2, own, mask));
  EXPECT_FALSE(own->TestRect(kSquare, halfIn));
  EXPECT_TRUE(mask->TestRect(kSquare, halfIn));

  ASSERT_TRUE(CreateAreaIntersections(0, own, mask));
  EXPECT_TRUE(own->TestRect(kSquare, halfIn));  // centre (100, 50) on the edge
  // Its centre (105, 50) is outside, yet setting 1 accepts the same rectangle below because part
  // of it overlaps.
  EXPECT_FALSE(own->TestRect(kSquare, {90, 40, 120, 60}));
  ASSERT_TRUE(CreateAreaIntersections(1, own, mask));
  EXPECT_TRUE(own->TestRect(kSquare, {90, 40, 120, 60}));

  // An unknown setting is refused without clearing the pointer from the call before.
  EXPECT_FALSE(CreateAreaIntersections(3, own, mask));
  EXPECT_TRUE(own);
}

}  // namespace
