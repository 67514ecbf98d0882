#pragma once
// The software tours that the core drives itself: named lists of pan/tilt/zoom positions
// that the camera visits in turn, staying at each for a while (CCamera::ProcessTour).
//
// XML: a "Tour" element ("Name") with one "Position" element per position, in order. The
// readers never fail: what is missing or not a number reads 0 (the name reads empty).

#include <cstdint>
#include <vector>

#include "core/runtime/StdStr.h"

class CStructuredElement;

struct STourPosition {
  CStdStr Name;
  // The target of the timed absolute move, passed to the camera unchanged.
  int32_t PanAngle = 0;
  int32_t TiltAngle = 0;
  int32_t ViewingAngle = 0;
  // Milliseconds the move away from this position to the next may take.
  int32_t MoveDuration = 3000;
  // Stored and exchanged only: the tour moves by duration, not by speed.
  int32_t MoveSpeed = 0;
  // Milliseconds to stay after arriving.
  int32_t StayDuration = 3000;

  // Write appends a "Position" element to `element`; read takes the position's own element.
  void ReadXml(CStructuredElement& element, bool write);

  friend bool operator==(const STourPosition&, const STourPosition&) = default;
};

struct STour {
  CStdStr Name;
  std::vector<STourPosition> Positions;

  // Write appends a "Tour" element; read takes the tour's own element, replaces the
  // positions with its "Position" children (exact name) and skips other children.
  void ReadXml(CStructuredElement& element, bool write);

  friend bool operator==(const STour&, const STour&) = default;
};
