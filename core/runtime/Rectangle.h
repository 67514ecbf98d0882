#pragma once
// A rectangle {left, top, right, bottom}; its text form is "%d,%d,%d,%d".

#include <algorithm>
#include <cstdint>

#include "core/runtime/StdStr.h"

template <class T>
struct TRectangle {
  T left = 0;
  T top = 0;
  T right = 0;
  T bottom = 0;

  // Absolute differences, computed wide so that no coordinates overflow.
  T GetWidth() const { return static_cast<T>(Distance(left, right)); }
  T GetHeight() const { return static_cast<T>(Distance(top, bottom)); }

  // The smallest rectangle holding every point (anything with x and y members); all zero
  // for no points.
  template <class Points>
  static TRectangle BoundingBox(const Points& points) {
    TRectangle box;
    bool first = true;
    for (const auto& point : points) {
      if (first) {
        box = {static_cast<T>(point.x), static_cast<T>(point.y), static_cast<T>(point.x), static_cast<T>(point.y)};
        first = false;
        continue;
      }
      box.left = std::min<T>(box.left, static_cast<T>(point.x));
      box.top = std::min<T>(box.top, static_cast<T>(point.y));
      box.right = std::max<T>(box.right, static_cast<T>(point.x));
      box.bottom = std::max<T>(box.bottom, static_cast<T>(point.y));
    }
    return box;
  }

  static int64_t Distance(T a, T b) {
    const int64_t difference = static_cast<int64_t>(b) - static_cast<int64_t>(a);
    return difference < 0 ? -difference : difference;
  }

  friend bool operator==(const TRectangle& a, const TRectangle& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
};

// "left,top,right,bottom".
CStdStr TRectangleToText(const TRectangle<int32_t>& rectangle);
// True when the text starts with four numbers as "%d,%d,%d,%d" scans them, each within 32 bits.
bool TRectangleFromText(const char* text, TRectangle<int32_t>& rectangle);
