#pragma once
// Geometry records of the core interface. Each has a virtual destructor as its only virtual
// operation, so a record handed out can be destroyed through its base; copies are member-wise.

#include <cstdint>
#include <vector>

struct SObvCorePoint {
  SObvCorePoint() = default;
  SObvCorePoint(int32_t xValue, int32_t yValue) : x(xValue), y(yValue) {}
  SObvCorePoint(const SObvCorePoint&) = default;
  SObvCorePoint& operator=(const SObvCorePoint&) = default;
  virtual ~SObvCorePoint() = default;

  int32_t x = 0;
  int32_t y = 0;
};

// Height comes first in the record; the constructor takes the width first.
struct SObvCoreSize {
  SObvCoreSize() = default;
  SObvCoreSize(int32_t width, int32_t height) : Height(height), Width(width) {}
  SObvCoreSize(const SObvCoreSize&) = default;
  SObvCoreSize& operator=(const SObvCoreSize&) = default;
  virtual ~SObvCoreSize() = default;

  int32_t Height = 0;
  int32_t Width = 0;
};

// A polygon in picture coordinates; as a privacy mask, Kind chooses the effect and Value
// carries its parameter (blur radius, mosaic cell, fill colour 0x00BBGGRR, outline colour
// with the thickness in the top byte, ...).
struct SObvCorePolygon {
  SObvCorePolygon() = default;
  SObvCorePolygon(const SObvCorePolygon&) = default;
  SObvCorePolygon& operator=(const SObvCorePolygon&) = default;
  virtual ~SObvCorePolygon() = default;

  std::vector<SObvCorePoint> Points;
  uint8_t Kind = 0;
  uint32_t Value = 0;
};
