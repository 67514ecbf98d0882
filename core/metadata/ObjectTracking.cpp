// The tracking step of the detection engine.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/metadata/ObjectDetector.h"
#include "core/metadata/ObjectDetectorBuffers.h"

namespace {

// Correlation (in ten-thousandths) with the oldest frame from which a change counts as light.
constexpr int64_t kLightingCorrelation = 9951;
// Mean difference to the previous frame below which an object counts as standing still.
constexpr int64_t kStillDifference = 10;
// Regions larger than this have their histograms scaled down before the products are summed.
constexpr int64_t kLargeRegion = 30000;
constexpr int32_t kRegionMargin = 4;
constexpr int32_t kSmoothing = 4;
// Aspect limits (width / height × 100) and displacement limits (per cent of the box size).
constexpr int64_t kMaxAspect = 100000;
constexpr int64_t kMinAspect = 0;
constexpr int64_t kMaxDisplacement = 200;
constexpr int32_t kMarkedObjectLimit = 1;
constexpr int64_t kMarkedPixelLimit = 1;
constexpr int64_t kNoMatch = 268435455;

int64_t Larger(int64_t a, int64_t b) { return a > b ? a : b; }
int64_t Smaller(int64_t a, int64_t b) { return a < b ? a : b; }

// sum × 10000 / (√a × √b), truncated; the sum itself when either norm is 0.
int64_t Normalised(int64_t sum, int64_t a, int64_t b) {
  if (a <= 0 || b <= 0) return sum;
  return static_cast<int64_t>(static_cast<double>(sum) * 10000.0 / (std::sqrt(static_cast<double>(a)) *
                                                                    std::sqrt(static_cast<double>(b))));
}

// The displacement of a box along one axis from its two edges. A jump much larger than the
// object's own motion follows the edge that moved most like before (the other edge may have
// grown or been cut).
int32_t Displacement(int32_t low, int32_t high, int32_t previousMotion) {
  int32_t motion = (low + high) / 2;
  if (std::abs(motion) > 4 && std::abs(motion) > 4 * std::abs(previousMotion) + 4) {
    const int32_t errorLow = std::abs(low - previousMotion);
    const int32_t errorHigh = std::abs(high - previousMotion);
    const int32_t errorMean = std::abs(motion - previousMotion);
    if (errorLow < errorHigh && errorLow < errorMean) {
      motion = low;
    } else if (errorHigh < errorLow && errorHigh < errorMean) {
      motion = high;
    }
  }
  return motion;
}

// 100 (or 1000) × the larger pixel count / the smaller.
int64_t SizeRatio(const SDetectorObject& a, const SDetectorObject& b, int64_t scale) {
  const int64_t larger = Larger(a.pixelCount, b.pixelCount);
  const int64_t smaller = Larger(Smaller(a.pixelCount, b.pixelCount), 1);
  return scale * larger / smaller;
}

}  // namespace

void CObjectDetector::TrackObjects() {
  SBuffers& b = *m_Buffers;
  const int32_t w = m_Width, h = m_Height;
  const uint32_t* frame = b.Current();
  const uint32_t* oldest = b.history[static_cast<size_t>(m_HistoryFrames - 1)];
  const uint32_t* last = b.history[1];
  SDetectorObject* objects = b.current.data();
  const int32_t labelled = m_CurrentCount;

  // Appearance: lighting changes and uncovered background are marked.
  int32_t markedObjects = 0;
  int64_t markedPixels = 0;
  for (int32_t j = 0; j < labelled; ++j) {
    SDetectorObject& object = objects[j];
    const uint16_t label = static_cast<uint16_t>(j + 1);
    const int32_t left = std::max(object.xmin - kRegionMargin, 0);
    const int32_t right = std::min(object.xmax + kRegionMargin, w);
    const int32_t top = std::max(object.ymin - kRegionMargin, 0);
    const int32_t bottom = std::min(object.ymax + kRegionMargin, h);
    for (auto& histogram : b.histograms)
      for (auto& channel : histogram) channel.fill(0);
    auto& [nowInside, oldInside, nowAround, oldAround] = b.histograms;
    int64_t count = 0, crossSum = 0, currentSum = 0, oldestSum = 0, lastDifference = 0;
    int64_t oldestDifference[3] = {0, 0, 0};
    for (int32_t y = top; y < bottom; ++y) {
      for (int32_t x = left; x < right; ++x) {
        const size_t p = static_cast<size_t>(y) * w + x;
        const bool inside = b.labels[p] == label && b.foreground[p] != 0;
        const bool around = b.labels[p] == 0 && b.foreground[p] == 0;
        if (!inside && !around) continue;
        const uint32_t now = frame[p], old = oldest[p];
        if (around) {
          for (int c = 0; c < 3; ++c) {
            ++nowAround[c][Channel(now, c)];
            ++oldAround[c][Channel(old, c)];
          }
          continue;
        }
        const uint32_t before = last[p];
        ++count;
        int64_t cross = 0, current = 0, past = 0;
        for (int c = 0; c < 3; ++c) {
          const int32_t cv = Channel(now, c), ov = Channel(old, c);
          cross += cv * ov;
          current += cv * cv;
          past += ov * ov;
          oldestDifference[c] += std::abs(cv - ov);
          lastDifference += std::abs(cv - Channel(before, c));
          ++nowInside[c][cv];
          ++oldInside[c][ov];
        }
        crossSum += cross >> 4;
        currentSum += current >> 4;
        oldestSum += past >> 4;
      }
    }
    const int64_t totalDifference = oldestDifference[0] + oldestDifference[1] + oldestDifference[2];
    object.colorChange = count > 0 ? static_cast<uint8_t>(totalDifference / (3 * count)) : 0;

    // The same colours brighter or darker all over: light, not motion.
    if (currentSum <= 0 || oldestSum <= 0 || Normalised(crossSum, currentSum, oldestSum) >= kLightingCorrelation) {
      object.id = kLightingMark;
    } else if (lastDifference / (3 * count) < kStillDifference) {
      // Standing still and looking like its surroundings, where the oldest frame had something
      // else: what was there has left.
      if (int64_t{right - left} * (bottom - top) > kLargeRegion) {
        for (auto& histogram : b.histograms)
          for (auto& channel : histogram)
            for (int64_t& bin : channel) bin >>= 8;
      }
      for (size_t hIndex = 0; hIndex < 4; ++hIndex) {
        for (int c = 0; c < 3; ++c) {
          const auto& bins = b.histograms[hIndex][c];
          auto& smooth = b.smoothed[hIndex][c];
          for (int32_t bin = 0; bin < 256; ++bin) {
            int64_t sum = 0;
            for (int32_t i = std::max(bin - kSmoothing, 0); i <= std::min(bin + kSmoothing, 255); ++i) sum += bins[i];
            smooth[bin] = sum;
          }
        }
      }
      const auto& [s1, s2, s3, s4] = b.smoothed;
      int64_t a = 0, bSum = 0, cSum = 0, n1 = 0, n2 = 0, n3 = 0, n4 = 0;
      for (int c = 0; c < 3; ++c) {
        for (int32_t bin = 0; bin < 256; ++bin) {
          a += s1[c][bin] * s3[c][bin];
          bSum += s2[c][bin] * s4[c][bin];
          cSum += s1[c][bin] * s2[c][bin];
          n1 += s1[c][bin] * s1[c][bin];
          n2 += s2[c][bin] * s2[c][bin];
          n3 += s3[c][bin] * s3[c][bin];
          n4 += s4[c][bin] * s4[c][bin];
        }
      }
      a = Normalised(a, n1, n3);
      bSum = Normalised(bSum, n2, n4);
      cSum = Normalised(cSum, n1, n2);
      if (a > 7500 && bSum < 7500 && cSum < 5000) object.id = kUncoveredMark;
    }
    if (object.id < 0) {
      ++markedObjects;
      markedPixels += object.pixelCount;
    }
  }
  const bool lighting = markedPixels > kMarkedPixelLimit || markedObjects > kMarkedObjectLimit;

  // Marked objects leave the frame when there is light; everything is held to its size.
  int32_t kept = 0;
  for (int32_t j = 0; j < labelled; ++j) {
    SDetectorObject object = objects[j];
    if (lighting && object.id < 0) {
      const uint16_t label = static_cast<uint16_t>(j + 1);
      const uint16_t removed = object.id == kLightingMark ? kLightingLabel : kUncoveredLabel;
      for (int32_t y = object.ymin; y <= object.ymax; ++y) {
        uint16_t* row = &b.labels[static_cast<size_t>(y) * w];
        for (int32_t x = object.xmin; x <= object.xmax; ++x) {
          if (row[x] == label) row[x] = removed;
        }
      }
      continue;
    }
    ++object.xmax;
    ++object.ymax;
    const int32_t width = object.xmax - object.xmin;
    const int32_t height = object.ymax - object.ymin;
    const int64_t aspect = int64_t{width} * 100 / height;
    if (width > m_MaxObjectWidth || height > m_MaxObjectHeight || width < m_MinObjectWidth ||
        height < m_MinObjectHeight || aspect > kMaxAspect || aspect < kMinAspect) {
      continue;
    }
    object.id = 0;
    object.age = 0;
    object.dx = object.dy = 0;
    objects[kept++] = object;
  }
  m_CurrentCount = kept;

  // Matching: each object follows the previous object it resembles most in motion and size.
  const SDetectorObject* previous = b.previous.data();
  for (int32_t i = 0; i < kept; ++i) {
    SDetectorObject& c = objects[i];
    int64_t best = kNoMatch;
    for (int32_t j = 0; j < m_PreviousCount; ++j) {
      const SDetectorObject& p = previous[j];
      const int32_t dx = Displacement(c.xmin - p.xmin, c.xmax - p.xmax, p.dx);
      const int32_t dy = Displacement(c.ymin - p.ymin, c.ymax - p.ymax, p.dy);
      const int64_t pw = p.xmax - p.xmin, ph = p.ymax - p.ymin;
      const int64_t cw = c.xmax - c.xmin, ch = c.ymax - c.ymin;
      const int64_t adx = std::abs(dx), ady = std::abs(dy);
      if (adx * 100 > kMaxDisplacement * pw || adx * 100 > kMaxDisplacement * cw ||
          ady * 100 > kMaxDisplacement * ph || ady * 100 > kMaxDisplacement * ch) {
        continue;
      }
      const bool apart = (adx > cw && adx > pw) || (ady > ch && ady > ph);
      if (apart && (int64_t{p.pixelCount} > 4 * int64_t{c.pixelCount} ||
                    int64_t{c.pixelCount} > 4 * int64_t{p.pixelCount} ||
                    int64_t{p.dx} * dx + int64_t{p.dy} * dy < 0)) {
        continue;
      }
      int64_t cost = std::max<int64_t>(adx + ady, 5) * SizeRatio(c, p, 100);
      if (p.id != 0) {
        cost /= 2;
        if (j == 0) cost /= 2;
      }
      if (cost >= best) continue;
      best = cost;
      c.id = 0;
      c.age = std::min(p.age, kCounterLimit - 1) + 1;
      c.dx = (dx + 3 * p.dx) / 4;
      c.dy = (dy + 3 * p.dy) / 4;
      if (p.id != 0) {
        c.id = p.id;
      } else if (c.age > m_ConfirmFrames && m_FrameCounter > m_HistoryFrames) {
        c.id = ++m_IdCounter;
        if (m_IdCounter > kCounterLimit) m_IdCounter = 0;
      }
    }
  }

  // One owner per id: the holder closest to the previous object's motion and size keeps it.
  for (int32_t j = 0; j < m_PreviousCount; ++j) {
    const SDetectorObject& p = previous[j];
    if (p.id == 0) continue;
    int32_t owner = -1;
    int64_t ownerCost = 0;
    for (int32_t i = 0; i < kept; ++i) {
      const SDetectorObject& c = objects[i];
      if (c.id != p.id) continue;
      int64_t cosine = 1000;
      if ((p.dx != 0 || p.dy != 0) && (c.dx != 0 || c.dy != 0)) {
        const double dot = static_cast<double>(int64_t{p.dx} * c.dx + int64_t{p.dy} * c.dy);
        const double lengths = std::sqrt(static_cast<double>(int64_t{p.dx} * p.dx + int64_t{p.dy} * p.dy)) *
                               std::sqrt(static_cast<double>(int64_t{c.dx} * c.dx + int64_t{c.dy} * c.dy));
        cosine = static_cast<int64_t>(dot * 1000.0 / lengths);
      }
      const int64_t motion = std::abs(int64_t{p.dx} - c.dx) + std::abs(int64_t{p.dy} - c.dy);
      const int64_t cost = std::max<int64_t>(motion, 5) * SizeRatio(c, p, 1000) - cosine;
      if (owner < 0 || cost < ownerCost) {
        owner = i;
        ownerCost = cost;
      }
    }
    for (int32_t i = 0; i < kept; ++i) {
      SDetectorObject& c = objects[i];
      if (i == owner || c.id != p.id) continue;
      c.id = 0;
      c.age = 1;
      c.dx = c.dy = 0;
    }
  }

  // The oldest objects first, and the largest of equal age; reported up to the first one
  // not confirmed yet.
  std::stable_sort(objects, objects + kept, [](const SDetectorObject& a, const SDetectorObject& b) {
    if (a.age != b.age) return a.age > b.age;
    return a.pixelCount > b.pixelCount;
  });
  m_OutputCount = 0;
  while (m_OutputCount < kept && objects[m_OutputCount].id != 0) ++m_OutputCount;
}
