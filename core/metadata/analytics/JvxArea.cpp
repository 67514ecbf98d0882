/*
 * Decides whether points, rectangles, lines and polygons contain or touch each other. The tests
 * rest on the signs of cross products formed in 128 bits, and on a winding angle for points in a
 * polygon. Set stores the nodes with their bounding box, and the area tests use that box to reject
 * distant shapes before the costlier work. Rectangles are turned into four corners, so they go
 * through the same point and segment tests as polygons. The line tests read nodes 0 and 1 without
 * looking at the node count, so the caller must have set both.
 */
#include "core/metadata/analytics/JvxArea.h"

#include <algorithm>
#include <cmath>

namespace {

// Differences of 32-bit coordinates need 33 bits and their products 66.
using Wide = __int128;

struct SVector {
  int64_t x;
  int64_t y;
};

SVector operator-(const SJvxPoint& a, const SJvxPoint& b) {
  return {int64_t{a.m_x} - b.m_x, int64_t{a.m_y} - b.m_y};
}

// Positive when b lies on the side of a that turns from +x towards +y: (10, 0) and (0, 5) give 50,
// and swapping them gives -50.
Wide Cross(const SVector& a, const SVector& b) {
  return Wide{a.x} * b.y - Wide{a.y} * b.x;
}

Wide Dot(const SVector& a, const SVector& b) {
  return Wide{a.x} * b.x + Wide{a.y} * b.y;
}

int32_t Sign(Wide value) {
  return value > 0 ? 1 : (value < 0 ? -1 : 0);
}

bool InRect(const SJvxRect& rect, const SJvxPoint& point) {
  return rect.left <= point.m_x && point.m_x <= rect.right && rect.top <= point.m_y &&
         point.m_y <= rect.bottom;
}

// The corners go round the rectangle, so corner i and corner (i + 1) % 4 always share an edge; the
// edge loops depend on this order.
void Corners(const SJvxRect& rect, SJvxPoint corners[4]) {
  corners[0] = {rect.left, rect.top};
  corners[1] = {rect.right, rect.top};
  corners[2] = {rect.right, rect.bottom};
  corners[3] = {rect.left, rect.bottom};
}

}  // namespace

bool SJvxArea::Set(int32_t count, const SJvxPoint* nodes) {
  // Checked before the members are cleared, so that a refused call keeps the earlier area.
  if (count < 0 || count > kMaxNodes || (count > 0 && nodes == nullptr)) return false;
  *this = SJvxArea();
  m_nodeCount = static_cast<uint16_t>(count);
  if (count == 0) return true;
  std::copy(nodes, nodes + count, m_nodeList);
  // The box starts from node 0 rather than from zero, which would stretch it to the origin.
  m_minX = m_maxX = nodes[0].m_x;
  m_minY = m_maxY = nodes[0].m_y;
  for (int32_t i = 1; i < count; ++i) {
    m_minX = std::min(m_minX, nodes[i].m_x);
    m_maxX = std::max(m_maxX, nodes[i].m_x);
    m_minY = std::min(m_minY, nodes[i].m_y);
    m_maxY = std::max(m_maxY, nodes[i].m_y);
  }
  return true;
}

bool SJvxArea::BoxOverlaps(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) const {
  // Boxes that only share a border overlap, in keeping with edges counting as inside.
  return !(minX > m_maxX || maxX < m_minX || minY > m_maxY || maxY < m_minY);
}

// Adds up the signed angles under which the point sees each edge in turn, with the closing edge
// reached by the modulo.
bool SJvxArea::ContainsPoint(const SJvxPoint& point) const {
  if (m_nodeCount == 0 || !BoxOverlaps(point.m_x, point.m_y, point.m_x, point.m_y)) return false;
  // The winding angle: about 2 pi inside, about 0 outside.
  float sum = 0.0f;
  SVector u = m_nodeList[0] - point;
  for (int32_t i = 0; i < m_nodeCount; ++i) {
    const SVector w = m_nodeList[(i + 1) % m_nodeCount] - point;
    const Wide c = Cross(u, w);
    const Wide d = Dot(u, w);
    // The point is on this edge or on one of its nodes: both nodes are in line with it and not on
    // the same side. For the edge (0, 0) to (10, 0) and the point (4, 0), u is (-4, 0) and w is
    // (6, 0), so c is 0 and d is -24.
    if (c == 0 && d <= 0) return true;
    sum += std::atan2(static_cast<float>(c), static_cast<float>(d));
    u = w;
  }
  // The sign only tells the node order, so it is dropped. The centre of a square sums four quarter
  // turns to about 6.28; the 0.1 leaves room for float rounding around 0.
  return std::fabs(sum) > 0.1f;
}

bool SJvxArea::ContainsRect(const SJvxRect& rect) const {
  if (!BoxOverlaps(rect.left, rect.top, rect.right, rect.bottom)) return false;
  SJvxPoint corners[4];
  Corners(rect, corners);
  return std::all_of(corners, corners + 4, [this](const SJvxPoint& c) { return ContainsPoint(c); });
}

bool SJvxArea::EdgeCrosses(const SJvxPoint& a, const SJvxPoint& b) const {
  for (int32_t i = 0; i < m_nodeCount; ++i) {
    if (SegmentsIntersect(a, b, m_nodeList[i], m_nodeList[(i + 1) % m_nodeCount])) return true;
  }
  return false;
}

bool SJvxArea::OverlapsRect(const SJvxRect& rect) const {
  if (!BoxOverlaps(rect.left, rect.top, rect.right, rect.bottom)) return false;
  SJvxPoint corners[4];
  Corners(rect, corners);
  // Crossing edges settle most overlaps. The two loops after this one cover shapes without a
  // crossing: the rectangle wholly in the area, then the area wholly in the rectangle.
  for (int32_t i = 0; i < 4; ++i) {
    if (EdgeCrosses(corners[i], corners[(i + 1) % 4])) return true;
  }
  for (const SJvxPoint& corner : corners) {
    if (ContainsPoint(corner)) return true;
  }
  for (int32_t i = 0; i < m_nodeCount; ++i) {
    if (InRect(rect, m_nodeList[i])) return true;
  }
  return false;
}

bool SJvxArea::ContainsArea(const SJvxArea& other) const {
  if (other.m_nodeCount == 0) return true;
  if (!BoxOverlaps(other.m_minX, other.m_minY, other.m_maxX, other.m_maxY)) return false;
  for (int32_t i = 0; i < other.m_nodeCount; ++i) {
    if (!ContainsPoint(other.m_nodeList[i])) return false;
  }
  return true;
}

bool SJvxArea::OverlapsArea(const SJvxArea& other) const {
  if (!BoxOverlaps(other.m_minX, other.m_minY, other.m_maxX, other.m_maxY)) return false;
  // Same three steps as OverlapsRect: crossing edges, the other area inside this one, this one
  // inside the other. An area without nodes overlaps nothing, since each step then finds no edge
  // and no containing polygon.
  for (int32_t i = 0; i < other.m_nodeCount; ++i) {
    if (EdgeCrosses(other.m_nodeList[i], other.m_nodeList[(i + 1) % other.m_nodeCount])) return true;
  }
  for (int32_t i = 0; i < other.m_nodeCount; ++i) {
    if (ContainsPoint(other.m_nodeList[i])) return true;
  }
  for (int32_t i = 0; i < m_nodeCount; ++i) {
    if (other.ContainsPoint(m_nodeList[i])) return true;
  }
  return false;
}

int32_t SJvxArea::LineSide(const SJvxPoint& point) const {
  // For the line (0, 0) to (10, 0) the point (3, 5) gives a cross product of 50 and so 1, (3, -5)
  // gives -1, and a point on the line's extension gives 0.
  return Sign(Cross(m_nodeList[1] - m_nodeList[0], point - m_nodeList[0]));
}

bool SJvxArea::LineTouchesRect(const SJvxRect& rect) const {
  // A line wholly inside the rectangle may cross none of its edges, so the loop below would miss
  // it.
  if (InRect(rect, m_nodeList[0]) && InRect(rect, m_nodeList[1])) return true;
  SJvxPoint corners[4];
  Corners(rect, corners);
  for (int32_t i = 0; i < 4; ++i) {
    if (LineCrossesSegment(corners[i], corners[(i + 1) % 4])) return true;
  }
  return false;
}

bool SJvxArea::LineCrossesSegment(const SJvxPoint& a, const SJvxPoint& b) const {
  return SegmentsIntersect(m_nodeList[0], m_nodeList[1], a, b);
}

bool SegmentsIntersect(const SJvxPoint& a, const SJvxPoint& b, const SJvxPoint& c, const SJvxPoint& d) {
  // Besides being quick, this rejects separate segments on one straight line, such as (0, 0) to
  // (2, 0) and (5, 0) to (7, 0): all their cross products are 0 and would pass the tests below.
  if (std::max(c.m_x, d.m_x) < std::min(a.m_x, b.m_x) || std::max(a.m_x, b.m_x) < std::min(c.m_x, d.m_x) ||
      std::max(c.m_y, d.m_y) < std::min(a.m_y, b.m_y) || std::max(a.m_y, b.m_y) < std::min(c.m_y, d.m_y)) {
    return false;
  }
  // Each segment's ends must not lie strictly on the same side of the other segment. Signs are
  // multiplied instead of the cross products, whose product could overflow even 128 bits.
  if (Sign(Cross(d - a, b - a)) * Sign(Cross(c - a, b - a)) > 0) return false;
  return Sign(Cross(b - c, d - c)) * Sign(Cross(a - c, d - c)) <= 0;
}

int32_t TurnDirection(const SJvxPoint& a, const SJvxPoint& b, const SJvxPoint& c) {
  return Sign(Cross(b - a, c - b));
}

bool CheckConvexPolygon(int32_t count, const SJvxPoint* nodes) {
  if (nodes == nullptr || count < 3 || count > SJvxArea::kMaxNodes) return false;
  if (count == 3) return true;
  const int32_t turn = TurnDirection(nodes[0], nodes[1], nodes[2]);
  // Three nodes in line at the start give no turning side to compare with.
  if (turn == 0) return false;
  // Every other node strictly on the turning side of every edge: this holds the turns at
  // the nodes equal, and also refuses a star, whose turns all go one way as well.
  for (int32_t i = 0; i < count; ++i) {
    const SJvxPoint& from = nodes[i];
    const SJvxPoint& to = nodes[(i + 1) % count];
    for (int32_t j = 0; j < count; ++j) {
      if (j == i || j == (i + 1) % count) continue;
      // For the square (0, 0), (10, 0), (10, 10), (0, 10) each test gives 1. An extra node at (5,
      // 0) would give 0 against the edge it lies on, so nodes in line are refused.
      if (TurnDirection(from, to, nodes[j]) != turn) return false;
    }
  }
  return true;
}
