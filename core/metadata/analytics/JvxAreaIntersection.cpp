/*
 * Maps each intersection rule onto the tests of SJvxArea, so that a caller holding the base class
 * need not know which rule is set. CreateAreaIntersections picks two rule objects from the
 * setting's value, one for the own area and one for the masks, and hands their ownership to the
 * caller.
 */
#include "core/metadata/analytics/JvxAreaIntersection.h"

bool CJvxAreaIntersectionCenter::TestRect(const SJvxArea& area, const SJvxRect& rect) const {
  return area.ContainsPoint(RectCenter(rect));
}
bool CJvxAreaIntersectionCenter::TestArea(const SJvxArea& area, const SJvxArea& other) const {
  // Uses the middle of the bounding box, not of the polygon: a box of 0 to 10 by 0 to 5 gives (5,
  // 2), which may lie outside a slanted polygon.
  return area.ContainsPoint({Midpoint(other.m_minX, other.m_maxX), Midpoint(other.m_minY, other.m_maxY)});
}

bool CJvxAreaIntersectionPart::TestRect(const SJvxArea& area, const SJvxRect& rect) const {
  return area.OverlapsRect(rect);
}
bool CJvxAreaIntersectionPart::TestArea(const SJvxArea& area, const SJvxArea& other) const {
  return area.OverlapsArea(other);
}

bool CJvxAreaIntersectionWhole::TestRect(const SJvxArea& area, const SJvxRect& rect) const {
  return area.ContainsRect(rect);
}
bool CJvxAreaIntersectionWhole::TestArea(const SJvxArea& area, const SJvxArea& other) const {
  return area.ContainsArea(other);
}

bool CreateAreaIntersections(uint32_t type, std::unique_ptr<CJvxAreaIntersectionBase>& own,
                             std::unique_ptr<CJvxAreaIntersectionBase>& mask) {
  switch (type) {
    case 0:
      own = std::make_unique<CJvxAreaIntersectionCenter>();
      mask = std::make_unique<CJvxAreaIntersectionCenter>();
      return true;
    case 1:
      own = std::make_unique<CJvxAreaIntersectionPart>();
      mask = std::make_unique<CJvxAreaIntersectionPart>();
      return true;
    // The only type whose two rules differ: leaving the own area even partly fails the whole test,
    // while touching a mask already passes the part test.
    case 2:
      own = std::make_unique<CJvxAreaIntersectionWhole>();
      mask = std::make_unique<CJvxAreaIntersectionPart>();
      return true;
    default:
      return false;
  }
}
