#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/media/PolygonMask.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The mask as one text line per row ('#' for 1, '.' for 0), easy to read in a failure.
std::string Picture(const Bytes& mask, int width) {
  std::string text;
  for (size_t i = 0; i < mask.size(); ++i) {
    text += mask[i] ? '#' : '.';
    if ((i + 1) % static_cast<size_t>(width) == 0) text += '\n';
  }
  return text;
}

// Columns [from, to] of rows [top, bottom] set in an otherwise clear mask.
Bytes Spans(int width, int height, const std::vector<std::array<int, 3>>& rows) {
  Bytes mask(static_cast<size_t>(width * height), 0);
  for (const auto& [y, from, to] : rows)
    for (int x = from; x <= to; ++x) mask[y * width + x] = 1;
  return mask;
}

TEST(PolygonMask, TriangleCoversRowsToTheRightCrossingPlusOne) {
  const int width = 32, height = 24;
  Bytes mask(width * height, 7);
  ASSERT_TRUE(BuildMaskArea({{{10, 10}, {20, 10}, {10, 20}}}, 1, mask.data(), width, height));
  // Row y runs from the left edge (x = 10) to the slanted edge x = 30 - y, one column past it.
  std::vector<std::array<int, 3>> rows;
  for (int y = 10; y <= 19; ++y) rows.push_back({y, 10, 31 - y});
  EXPECT_EQ(Picture(mask, width), Picture(Spans(width, height, rows), width));
}

TEST(PolygonMask, ValueZeroClearsTheInsideOfASetMask) {
  const int width = 8, height = 6;
  Bytes mask(width * height, 0);
  BuildMaskArea({{{2, 1}, {4, 1}, {4, 4}, {2, 4}}}, 0, mask.data(), width, height);
  Bytes expected(width * height, 1);
  for (int y = 1; y <= 3; ++y)
    for (int x = 2; x <= 5; ++x) expected[y * width + x] = 0;
  EXPECT_EQ(Picture(mask, width), Picture(expected, width));
}

TEST(PolygonMask, PolygonsWithoutEdgesAddNothing) {
  const int width = 6, height = 4;
  for (const CPolygonList& polygons :
       {CPolygonList{}, CPolygonList{{}}, CPolygonList{{{3, 2}}}, CPolygonList{{{0, 2}, {5, 2}}}}) {
    Bytes mask(width * height, 9);
    BuildMaskArea(polygons, 1, mask.data(), width, height);
    EXPECT_EQ(mask, Bytes(width * height, 0));
  }
  // Without closing, a single slanted edge has no partner and fills nothing.
  Bytes mask(width * height, 0);
  RasterizePolygons({{0, 0}, {5, 3}}, 1, mask.data(), width, height);
  EXPECT_EQ(mask, Bytes(width * height, 0));
}

TEST(PolygonMask, FillsBetweenPairsOfCrossingsClippedToTheBuffer) {
  const int width = 10, height = 8;
  struct SCase {
    const char* Name;
    CPolygon Points;
    Bytes Expected;
  } cases[] = {
      // Four crossings on the upper rows: two spans with the gap between them left clear.
      {"concave", {{0, 0}, {2, 0}, {2, 3}, {5, 3}, {5, 0}, {7, 0}, {7, 5}, {0, 5}},
       Spans(width, height, {{0, 0, 3}, {0, 5, 8}, {1, 0, 3}, {1, 5, 8}, {2, 0, 3}, {2, 5, 8},
                             {3, 0, 3}, {3, 5, 8}, {4, 0, 8}})},
      // Edges that start far above the buffer cost nothing for the rows skipped.
      {"whole range of int", {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}},
       Bytes(width * height, 1)},
      {"lower right corner outside", {{6, 5}, {40, 5}, {40, 40}, {6, 40}},
       Spans(width, height, {{5, 6, 9}, {6, 6, 9}, {7, 6, 9}})},
      {"wholly left of the buffer", {{-30, 0}, {-20, 0}, {-20, 7}, {-30, 7}}, Bytes(width * height, 0)},
      {"wholly below the buffer", {{0, 20}, {9, 20}, {9, 30}, {0, 30}}, Bytes(width * height, 0)},
  };
  for (const SCase& c : cases) {
    Bytes mask(width * height, 0);
    BuildMaskArea({c.Points}, 1, mask.data(), width, height);
    EXPECT_EQ(Picture(mask, width), Picture(c.Expected, width)) << c.Name;
  }
}

TEST(PolygonMask, EachPolygonOfTheListIsFilled) {
  const int width = 12, height = 4;
  Bytes mask(width * height, 0);
  BuildMaskArea({{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {}, {{7, 1}, {9, 1}, {9, 3}, {7, 3}}}, 1, mask.data(),
                width, height);
  EXPECT_EQ(Picture(mask, width),
            Picture(Spans(width, height, {{0, 0, 3}, {1, 0, 3}, {1, 7, 10}, {2, 7, 10}}), width));
}

}  // namespace
