#include "core/media/PolygonMask.h"

#include <algorithm>
#include <cstring>

namespace {

struct SEdge {
  int64_t YMin;
  int64_t YMax;
  // At the row being filled.
  double X;
  double InverseSlope;
};

void SortByX(std::vector<SEdge>& edges) {
  std::sort(edges.begin(), edges.end(), [](const SEdge& a, const SEdge& b) { return a.X < b.X; });
}

// Columns trunc(left) to trunc(right) + 1, clipped to the row.
void FillSpan(uint8_t* row, int32_t width, double left, double right, uint8_t fill) {
  // Clamped first: a coordinate far outside would not fit an int.
  const double limit = static_cast<double>(width) + 1.0;
  const auto from = static_cast<int64_t>(std::clamp(left, -2.0, limit));
  const auto to = static_cast<int64_t>(std::clamp(right, -2.0, limit)) + 1;
  const int64_t first = std::max<int64_t>(from, 0);
  const int64_t last = std::min<int64_t>(to, width - 1);
  if (first <= last) std::memset(row + first, fill, static_cast<size_t>(last - first + 1));
}

}  // namespace

bool RasterizePolygons(const CPolygon& points, int32_t value, uint8_t* buffer, int32_t width,
                       int32_t height) {
  if (buffer == nullptr || width <= 0 || height <= 0) return true;
  const uint8_t fill = value != 0 ? 1 : 0;

  std::vector<SEdge> table;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const SPolygonPoint& a = points[i];
    const SPolygonPoint& b = points[i + 1];
    if (a.y == b.y) continue;
    const SPolygonPoint& upper = a.y < b.y ? a : b;
    const SPolygonPoint& lower = a.y < b.y ? b : a;
    const double slope = static_cast<double>(int64_t{lower.x} - upper.x) /
                         static_cast<double>(int64_t{lower.y} - upper.y);
    table.push_back({upper.y, lower.y, static_cast<double>(upper.x), slope});
  }
  if (table.empty()) return true;
  std::stable_sort(table.begin(), table.end(),
                   [](const SEdge& a, const SEdge& b) { return a.YMin < b.YMin; });
  const int64_t firstRow = table.front().YMin;
  int64_t lastRow = firstRow;
  for (const SEdge& edge : table) lastRow = std::max(lastRow, edge.YMax - 1);

  // An edge is active on the rows after its top row up to its bottom row, and the edges of the
  // first row on that row too. Rows above the buffer are skipped in one jump, so a polygon
  // reaching far above the picture does not walk through them.
  const int64_t startRow = std::max<int64_t>(firstRow, 0);
  std::vector<SEdge> active;
  size_t next = 0;
  for (; next < table.size(); ++next) {
    SEdge edge = table[next];
    const bool onFirstRow = edge.YMin == firstRow && startRow == firstRow;
    if (!onFirstRow && edge.YMin >= startRow) break;
    if (edge.YMax < startRow) continue;
    edge.X += static_cast<double>(startRow - edge.YMin) * edge.InverseSlope;
    active.push_back(edge);
  }
  SortByX(active);

  const int64_t endRow = std::min<int64_t>(lastRow, height - 1);
  for (int64_t y = startRow; y <= endRow; ++y) {
    uint8_t* row = buffer + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (size_t i = 0; i + 1 < active.size(); i += 2) FillSpan(row, width, active[i].X, active[i + 1].X, fill);
    std::erase_if(active, [y](const SEdge& edge) { return edge.YMax == y; });
    for (; next < table.size() && table[next].YMin == y; ++next) active.push_back(table[next]);
    for (SEdge& edge : active) edge.X += edge.InverseSlope;
    SortByX(active);
  }
  return true;
}

bool BuildMaskArea(const CPolygonList& polygons, int32_t value, uint8_t* buffer, int32_t width,
                   int32_t height) {
  if (buffer == nullptr || width <= 0 || height <= 0) return true;
  std::memset(buffer, value == 0 ? 1 : 0, static_cast<size_t>(width) * static_cast<size_t>(height));
  for (const CPolygon& polygon : polygons) {
    if (polygon.empty()) continue;
    CPolygon closed = polygon;
    closed.push_back(polygon.front());
    RasterizePolygons(closed, value, buffer, width, height);
  }
  return true;
}
