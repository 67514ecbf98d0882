#include "core/runtime/Rectangle.h"

#include <cstdio>

CStdStr TRectangleToText(const TRectangle<int32_t>& rectangle) {
  CStdStr text;
  text.Format("%d,%d,%d,%d", rectangle.left, rectangle.top, rectangle.right, rectangle.bottom);
  return text;
}

bool TRectangleFromText(const char* text, TRectangle<int32_t>& rectangle) {
  if (text == nullptr) return false;
  int left = 0, top = 0, right = 0, bottom = 0;
  if (std::sscanf(text, "%d,%d,%d,%d", &left, &top, &right, &bottom) != 4) return false;
  rectangle = {left, top, right, bottom};
  return true;
}
