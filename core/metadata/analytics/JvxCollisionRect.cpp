/*
 * Gives each collision type its reference point on an object rectangle and its test against a
 * line. The two belong together: for the edge types the point is the middle of the same edge that
 * has to touch. CreateCollisionRect turns the setting's value into one of these stateless objects,
 * which the caller then owns.
 */
#include "core/metadata/analytics/JvxCollisionRect.h"

SJvxPoint CJvxCollisionRectCenter::ReferencePoint(const SJvxRect& rect) const {
  return RectCenter(rect);
}
bool CJvxCollisionRectCenter::TouchesLine(const SJvxArea& line, const SJvxRect& rect) const {
  // A line lying wholly inside the rectangle counts here, whereas the edge types below need
  // contact with their own edge.
  return line.LineTouchesRect(rect);
}

SJvxPoint CJvxCollisionRectLeft::ReferencePoint(const SJvxRect& rect) const {
  // With left 10, top 20 and bottom 31 this is (10, 25), the half being rounded down.
  return {rect.left, Midpoint(rect.top, rect.bottom)};
}
bool CJvxCollisionRectLeft::TouchesLine(const SJvxArea& line, const SJvxRect& rect) const {
  // A line that meets only the other three edges does not count.
  return line.LineCrossesSegment({rect.left, rect.top}, {rect.left, rect.bottom});
}

SJvxPoint CJvxCollisionRectTop::ReferencePoint(const SJvxRect& rect) const {
  return {Midpoint(rect.left, rect.right), rect.top};
}
bool CJvxCollisionRectTop::TouchesLine(const SJvxArea& line, const SJvxRect& rect) const {
  return line.LineCrossesSegment({rect.left, rect.top}, {rect.right, rect.top});
}

SJvxPoint CJvxCollisionRectRight::ReferencePoint(const SJvxRect& rect) const {
  return {rect.right, Midpoint(rect.top, rect.bottom)};
}
bool CJvxCollisionRectRight::TouchesLine(const SJvxArea& line, const SJvxRect& rect) const {
  return line.LineCrossesSegment({rect.right, rect.top}, {rect.right, rect.bottom});
}

SJvxPoint CJvxCollisionRectBottom::ReferencePoint(const SJvxRect& rect) const {
  return {Midpoint(rect.left, rect.right), rect.bottom};
}
bool CJvxCollisionRectBottom::TouchesLine(const SJvxArea& line, const SJvxRect& rect) const {
  return line.LineCrossesSegment({rect.left, rect.bottom}, {rect.right, rect.bottom});
}

std::unique_ptr<CJvxCollisionRectBase> CreateCollisionRect(uint32_t type) {
  switch (type) {
    case 0: return std::make_unique<CJvxCollisionRectCenter>();
    case 1: return std::make_unique<CJvxCollisionRectLeft>();
    case 2: return std::make_unique<CJvxCollisionRectTop>();
    case 3: return std::make_unique<CJvxCollisionRectRight>();
    case 4: return std::make_unique<CJvxCollisionRectBottom>();
    // The caller has to check for null before using the result.
    default: return nullptr;
  }
}
