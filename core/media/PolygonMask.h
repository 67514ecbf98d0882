#pragma once
// Polygon scan conversion into byte masks: one byte per pixel, rows in the order of the mask
// buffer (row y is buffer row y), width bytes a row without padding. Privacy masks and the
// motion detector's areas share it.

#include <cstdint>
#include <vector>

struct SPolygonPoint {
  int32_t x = 0;
  int32_t y = 0;

  friend bool operator==(const SPolygonPoint&, const SPolygonPoint&) = default;
};
using CPolygon = std::vector<SPolygonPoint>;
using CPolygonList = std::vector<CPolygon>;

// Sets the bytes inside the polygon to 1 when value is non-zero, else to 0. The edges run
// between consecutive points only: a caller wanting a closed outline repeats the first point.
// Rows are filled from the leftmost to the rightmost crossing of each pair of edges, one
// column past the right crossing included; everything is clipped to the buffer, so points
// far outside it cost no more than the rows inside. Fewer than two points set nothing.
bool RasterizePolygons(const CPolygon& points, int32_t value, uint8_t* buffer, int32_t width,
                       int32_t height);

// Sets every byte to 1 when value is 0 and to 0 otherwise, then fills each polygon, closed from
// its last point back to its first, with the value. A polygon without points adds nothing.
bool BuildMaskArea(const CPolygonList& polygons, int32_t value, uint8_t* buffer, int32_t width,
                   int32_t height);
