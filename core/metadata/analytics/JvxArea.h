#pragma once
// The integer geometry of the analytics rules: polygonal areas, lines and object rectangles.
// Every test is exact for any 32-bit coordinates (products are formed in 128 bits), so large
// coordinates give the same answers as small ones.

#include <cstdint>

#include "core/camera/JvxSettings.h"
#include "core/runtime/Rectangle.h"

// An object rectangle; its bounds are inclusive.
using SJvxRect = TRectangle<int32_t>;

// A filter's polygon (up to 8 nodes, edges i -> i + 1 and the closing edge back to node 0),
// a filter's line (node 0 to node 1) or a mask area.
struct SJvxArea {
  static constexpr int32_t kMaxNodes = 8;

  // Copies the nodes and sets the bounding box; more than 8 nodes are refused (false) and
  // leave the area as it was.
  bool Set(int32_t count, const SJvxPoint* nodes);

  // Inside or on an edge (nodes included).
  bool ContainsPoint(const SJvxPoint& point) const;
  // All four corners contained: exact only for the convex areas the rules are given.
  bool ContainsRect(const SJvxRect& rect) const;
  bool OverlapsRect(const SJvxRect& rect) const;
  // Every node of the other area contained; an area without nodes counts as contained.
  bool ContainsArea(const SJvxArea& other) const;
  bool OverlapsArea(const SJvxArea& other) const;

  // For the line node 0 -> node 1: -1, 0 or 1 as the sign of
  // (y - L0.y) * (L1.x - L0.x) - (x - L0.x) * (L1.y - L0.y).
  int32_t LineSide(const SJvxPoint& point) const;
  // Both line nodes in the rectangle, or the line crosses one of its edges.
  bool LineTouchesRect(const SJvxRect& rect) const;
  bool LineCrossesSegment(const SJvxPoint& a, const SJvxPoint& b) const;

  SJvxPoint m_nodeList[kMaxNodes] = {};
  uint16_t m_nodeCount = 0;
  int32_t m_minX = 0;
  int32_t m_minY = 0;
  int32_t m_maxX = 0;
  int32_t m_maxY = 0;

 private:
  bool BoxOverlaps(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) const;
  bool EdgeCrosses(const SJvxPoint& a, const SJvxPoint& b) const;
};

// Closed segments AB and CD have a point in common (touching ends and collinear overlaps
// included).
bool SegmentsIntersect(const SJvxPoint& a, const SJvxPoint& b, const SJvxPoint& c, const SJvxPoint& d);
// -1, 0 or 1: the sign of cross(B - A, C - B).
int32_t TurnDirection(const SJvxPoint& a, const SJvxPoint& b, const SJvxPoint& c);
// 3 to 8 nodes forming a simple polygon whose turns all go one way; any 3 nodes pass.
bool CheckConvexPolygon(int32_t count, const SJvxPoint* nodes);

// Rounded towards minus infinity, as an arithmetic shift does.
inline int32_t Midpoint(int32_t a, int32_t b) {
  return static_cast<int32_t>((static_cast<int64_t>(a) + b) >> 1);
}
inline SJvxPoint RectCenter(const SJvxRect& rect) {
  return {Midpoint(rect.left, rect.right), Midpoint(rect.top, rect.bottom)};
}
