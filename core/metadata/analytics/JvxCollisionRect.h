#pragma once
// Which point of an object rectangle counts against a pass filter's line, and which part of
// it must touch the line: chosen by a filter setting's Collision value.

#include <cstdint>
#include <memory>

#include "core/metadata/analytics/JvxArea.h"

class CJvxCollisionRectBase {
 public:
  virtual ~CJvxCollisionRectBase() = default;
  virtual SJvxPoint ReferencePoint(const SJvxRect& rect) const = 0;
  virtual bool TouchesLine(const SJvxArea& line, const SJvxRect& rect) const = 0;
};

// The centre; the whole rectangle touches.
class CJvxCollisionRectCenter : public CJvxCollisionRectBase {
 public:
  SJvxPoint ReferencePoint(const SJvxRect& rect) const override;
  bool TouchesLine(const SJvxArea& line, const SJvxRect& rect) const override;
};

// The middle of one edge; only that edge touches.
class CJvxCollisionRectLeft : public CJvxCollisionRectBase {
 public:
  SJvxPoint ReferencePoint(const SJvxRect& rect) const override;
  bool TouchesLine(const SJvxArea& line, const SJvxRect& rect) const override;
};

class CJvxCollisionRectTop : public CJvxCollisionRectBase {
 public:
  SJvxPoint ReferencePoint(const SJvxRect& rect) const override;
  bool TouchesLine(const SJvxArea& line, const SJvxRect& rect) const override;
};

class CJvxCollisionRectRight : public CJvxCollisionRectBase {
 public:
  SJvxPoint ReferencePoint(const SJvxRect& rect) const override;
  bool TouchesLine(const SJvxArea& line, const SJvxRect& rect) const override;
};

class CJvxCollisionRectBottom : public CJvxCollisionRectBase {
 public:
  SJvxPoint ReferencePoint(const SJvxRect& rect) const override;
  bool TouchesLine(const SJvxArea& line, const SJvxRect& rect) const override;
};

// 0 centre, 1 left, 2 top, 3 right, 4 bottom; null for any other type.
std::unique_ptr<CJvxCollisionRectBase> CreateCollisionRect(uint32_t type);
