#pragma once
// How much of an object rectangle (or of another area) must lie in an area: chosen by a
// filter setting's AreaIntersection value, once for the filter's own area and once for the
// mask areas.

#include <cstdint>
#include <memory>

#include "core/metadata/analytics/JvxArea.h"

class CJvxAreaIntersectionBase {
 public:
  virtual ~CJvxAreaIntersectionBase() = default;
  virtual bool TestRect(const SJvxArea& area, const SJvxRect& rect) const = 0;
  virtual bool TestArea(const SJvxArea& area, const SJvxArea& other) const = 0;
};

// The centre of the rectangle (or of the other area's bounding box) lies in the area.
class CJvxAreaIntersectionCenter : public CJvxAreaIntersectionBase {
 public:
  bool TestRect(const SJvxArea& area, const SJvxRect& rect) const override;
  bool TestArea(const SJvxArea& area, const SJvxArea& other) const override;
};

// Any overlap.
class CJvxAreaIntersectionPart : public CJvxAreaIntersectionBase {
 public:
  bool TestRect(const SJvxArea& area, const SJvxRect& rect) const override;
  bool TestArea(const SJvxArea& area, const SJvxArea& other) const override;
};

// Wholly inside.
class CJvxAreaIntersectionWhole : public CJvxAreaIntersectionBase {
 public:
  bool TestRect(const SJvxArea& area, const SJvxRect& rect) const override;
  bool TestArea(const SJvxArea& area, const SJvxArea& other) const override;
};

// The pair for an AreaIntersection value: 0 centre and centre, 1 part and part, 2 whole for
// the own area but part for the masks (an object half in a mask is masked). False for any
// other type, leaving both as they were.
bool CreateAreaIntersections(uint32_t type, std::unique_ptr<CJvxAreaIntersectionBase>& own,
                             std::unique_ptr<CJvxAreaIntersectionBase>& mask);
