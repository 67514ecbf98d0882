#pragma once
// Inside the detection engine: its buffers, shared by detection and tracking.

#include <array>
#include <cstdint>
#include <vector>

#include "core/metadata/ObjectDetector.h"

// Label map values of objects removed as lighting changes (-1) and uncovered background (-2).
constexpr uint16_t kLightingLabel = 65535;
constexpr uint16_t kUncoveredLabel = 65534;
// Marks every on-pixel of a frame with too many labels, so the background stays away from it.
constexpr uint16_t kOverflowLabel = 65533;
constexpr int32_t kMaxProvisionalLabels = 29998;

// Temporary marks of tracking in an object's id.
constexpr int32_t kLightingMark = -1;
constexpr int32_t kUncoveredMark = -2;

// Where a count stops, and the value it starts again from once it has gone past.
constexpr int32_t kCounterLimit = 2000000000;

// Channel c of a packed pixel.
inline int32_t Channel(uint32_t pixel, int c) { return static_cast<int32_t>(pixel >> (8 * c) & 0xFF); }

struct CObjectDetector::SBuffers {
  SBuffers(int32_t width, int32_t height, int32_t historyFrames);

  uint32_t* Slot(int32_t index) { return ring.data() + static_cast<size_t>(index) * pixels; }
  uint32_t* Current() { return Slot(currentSlot); }

  size_t pixels;
  int32_t slots;
  // One slot is the current frame, the others the history.
  std::vector<uint32_t> ring;
  int32_t currentSlot = 0;
  // history[0] is the most recent frame kept, history[e - 1] the oldest.
  std::vector<uint32_t*> history;
  std::vector<uint32_t> background;
  std::vector<uint8_t> areaMask;
  std::vector<uint8_t> backgroundAge;
  std::vector<uint8_t> foreground;
  // Union of the windows with enough foreground.
  std::vector<uint8_t> onMap;
  std::vector<uint16_t> labels;

  // Window filter: foreground per column over the window's rows, and windows that are on.
  std::vector<int32_t> columnSums;
  std::vector<uint8_t> windowOn;
  // Labelling: union-find parents and the final number of each provisional label.
  std::vector<int32_t> parents;
  std::vector<int32_t> numbers;

  std::vector<SDetectorObject> current;
  std::vector<SDetectorObject> previous;

  // Tracking: per-channel histograms of an object and of its surroundings, now and in the
  // oldest frame (H1..H4), and their smoothed forms.
  std::array<std::array<std::array<int64_t, 256>, 3>, 4> histograms;
  std::array<std::array<std::array<int64_t, 256>, 3>, 4> smoothed;
};
