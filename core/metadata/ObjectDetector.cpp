/*
 * Finds moving objects by comparing each reduced frame with a learned background and a ring of
 * earlier frames. Init chooses the reduction and creates the buffers, and resets the settings, so
 * setters belong after it. DetectObject reduces the picture into the ring's current slot and calls
 * Step, which marks foreground pixels, groups them into labelled objects, passes these to
 * TrackObjects and finally lets quiet pixels update the background. The stages share the pixel
 * maps in SBuffers, so their order is fixed. There is no locking here; callers must not overlap
 * their calls.
 */
#include "core/metadata/ObjectDetector.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>

#include "core/metadata/ImageReduction.h"
#include "core/metadata/ObjectDetectorBuffers.h"

namespace {

// Widest reduced frame the engine works on.
constexpr int32_t kMaxReducedWidth = 200;
// Every second frame enters the history once it is full.
constexpr int32_t kHistoryStep = 2;
// The background age is a byte and counts to twice the history.
constexpr int32_t kMaxHistoryFrames = 127;

bool Differ(uint32_t a, uint32_t b, const int32_t thresholds[3]) {
  for (int c = 0; c < 3; ++c) {
    // The comparison is strict: with a threshold of 30, a difference of 30 still counts as equal
    // and 31 does not. One channel is enough.
    if (std::abs(Channel(a, c) - Channel(b, c)) > thresholds[c]) return true;
  }
  return false;
}

// Per-channel mean, rounded down, of two packed pixels.
uint32_t Mean(uint32_t a, uint32_t b) { return ((a & 0xFEFEFE) >> 1) + ((b & 0xFEFEFE) >> 1) + (a & b & 0x010101); }

// A representative is its own parent, and Join links only towards smaller labels, so the walk goes
// steadily down and must end.
int32_t FindRoot(std::vector<int32_t>& parents, int32_t label) {
  while (parents[label] != label) label = parents[label];
  return label;
}

// The larger representative comes to point to the smaller.
void Join(std::vector<int32_t>& parents, int32_t a, int32_t b) {
  a = FindRoot(parents, a);
  b = FindRoot(parents, b);
  // Equal roots match neither test and stay as they are. Linking downwards makes the
  // representative the smallest label of its group, which the later numbering relies on.
  if (a < b) parents[b] = a;
  if (b < a) parents[a] = b;
}

}  // namespace

// Members are initialised in the order of their declaration, so pixels and slots must be declared
// before the members sized from them. The extra slot holds the current frame beside the full
// history: 200 × 150 pixels with 10 history frames take 11 slots, or 330000 words. The label
// tables have one more entry because label 0 means no object.
CObjectDetector::SBuffers::SBuffers(int32_t width, int32_t height, int32_t historyFrames)
    : pixels(static_cast<size_t>(width) * static_cast<size_t>(height)),
      slots(historyFrames + 1),
      ring(pixels * static_cast<size_t>(slots)),
      history(static_cast<size_t>(historyFrames)),
      background(pixels),
      areaMask(pixels),
      backgroundAge(pixels),
      foreground(pixels),
      onMap(pixels),
      labels(pixels),
      columnSums(static_cast<size_t>(width)),
      windowOn(static_cast<size_t>(width)),
      parents(kMaxProvisionalLabels + 1),
      numbers(kMaxProvisionalLabels + 1),
      current(kMaximumObjects),
      previous(kMaximumObjects),
      histograms{},
      smoothed{} {}

CObjectDetector::CObjectDetector() = default;
CObjectDetector::~CObjectDetector() = default;

int CObjectDetector::Init(int32_t frameWidth, int32_t frameHeight, int32_t historyFrames) {
  // The old buffers go before new ones are allocated, so both sets never occupy memory together.
  Release();
  m_Width = std::max(frameWidth, 0);
  m_Height = std::max(frameHeight, 0);
  m_Factor = 1;
  // Factors beyond 128 would outgrow the reduction routines; no sane picture needs them.
  while (m_Width > kMaxReducedWidth && m_Factor < 128) {
    // Only the width decides: 1920 × 1080 is halved four times to 120 × 67 at factor 16. The 8
    // rows left over are not used.
    m_Width >>= 1;
    m_Height >>= 1;
    m_Factor <<= 1;
  }
  m_HistoryFrames = std::clamp(historyFrames, 1, kMaxHistoryFrames);
  m_Thresholds[0] = m_Thresholds[1] = m_Thresholds[2] = 30;
  m_ConfirmFrames = 5;
  m_WindowWidth = m_WindowHeight = 4;
  m_MaxObjectWidth = m_Width;
  m_MaxObjectHeight = m_Height;
  m_MinObjectWidth = m_MinObjectHeight = 4;
  m_Detection = true;
  m_FrameCounter = m_IdCounter = 0;
  m_CurrentCount = m_PreviousCount = m_OutputCount = 0;
  m_ResetPending = true;
  try {
    m_Buffers = std::make_unique<SBuffers>(m_Width, m_Height, m_HistoryFrames);
    // Set only once the buffers exist. If allocation fails, Init still returns 0, m_MaxObjects
    // stays 0, and DetectObject and SetAreaMask answer kInvalid.
    m_MaxObjects = kMaximumObjects;
  } catch (const std::bad_alloc&) {
    m_Buffers.reset();
  }
  return 0;
}

void CObjectDetector::Release() {
  m_Buffers.reset();
  m_MaxObjects = 0;
}

int CObjectDetector::SetThresholds(int32_t threshold0, int32_t threshold1, int32_t threshold2) {
  // All three values are checked before one is stored, so a refused call changes nothing.
  for (int32_t value : {threshold0, threshold1, threshold2}) {
    if (value < 0 || value >= 256) return kInvalid;
  }
  m_Thresholds[0] = threshold0;
  m_Thresholds[1] = threshold1;
  m_Thresholds[2] = threshold2;
  return 0;
}

int CObjectDetector::SetConfirmFrames(int32_t frames) {
  m_ConfirmFrames = frames;
  return 0;
}

int CObjectDetector::SetWindowSize(int32_t width, int32_t height) {
  if (width < 1 || width > m_Width || height < 1 || height > m_Height) return kInvalid;
  m_WindowWidth = width;
  m_WindowHeight = height;
  // The size limits give way to the new window, which keeps minimum ≤ window ≤ maximum in both
  // directions.
  m_MinObjectWidth = std::min(m_MinObjectWidth, width);
  m_MaxObjectWidth = std::max(m_MaxObjectWidth, width);
  m_MinObjectHeight = std::min(m_MinObjectHeight, height);
  m_MaxObjectHeight = std::max(m_MaxObjectHeight, height);
  return 0;
}

int CObjectDetector::SetMaxObjectSize(int32_t width, int32_t height) {
  if (width < m_WindowWidth || width > m_Width || height < m_WindowHeight || height > m_Height) return kInvalid;
  m_MaxObjectWidth = width;
  m_MaxObjectHeight = height;
  return 0;
}

int CObjectDetector::SetMinObjectSize(int32_t width, int32_t height) {
  if (width > m_MaxObjectWidth || height > m_MaxObjectHeight) return kInvalid;
  m_MinObjectWidth = width;
  m_MinObjectHeight = height;
  return 0;
}

int CObjectDetector::EnableDetection(bool enable) {
  m_Detection = enable;
  return 0;
}

int CObjectDetector::GetReducedSize(int32_t& width, int32_t& height, int32_t& factor) const {
  width = m_Width;
  height = m_Height;
  factor = m_Factor;
  return 0;
}

int CObjectDetector::SetAreaMask(const uint8_t* mask) {
  if (!m_Buffers) return kInvalid;
  // The mask must hold one byte for each reduced pixel. A null mask keeps the present one and
  // still succeeds.
  if (mask != nullptr && m_Buffers->pixels > 0) std::memcpy(m_Buffers->areaMask.data(), mask, m_Buffers->pixels);
  return 0;
}

int CObjectDetector::DetectObject(const uint8_t* pixels, int32_t stride, int32_t maxCount,
                                  SDetectorObject* objects, int32_t& count) {
  if (!m_Buffers) return kInvalid;
  // Passing the reduced size times the factor makes ReduceImage arrive at exactly m_Width ×
  // m_Height, the size of a slot, and stay inside the frame, as Init rounded down.
  ReduceImage(pixels, stride, m_Buffers->Current(), m_Width * m_Factor, m_Height * m_Factor, m_Factor);
  Step();
  if (++m_FrameCounter > kCounterLimit) m_FrameCounter = 0;

  // The objects stay in reduced units for the next frame; the caller gets frame pixels.
  count = std::clamp(std::min(m_OutputCount, maxCount), 0, m_CurrentCount);
  if (objects == nullptr) return 0;
  const int32_t k = m_Factor;
  for (int32_t i = 0; i < count; ++i) {
    SDetectorObject object = m_Buffers->current[static_cast<size_t>(i)];
    object.xmin *= k;
    object.ymin *= k;
    object.xmax *= k;
    object.ymax *= k;
    object.dx *= k;
    object.dy *= k;
    // An area grows with the square of the factor: 10 reduced pixels at factor 8 count as 640.
    object.pixelCount *= k * k;
    objects[i] = object;
  }
  return 0;
}

void CObjectDetector::Step() {
  // A history of one frame offers nothing to compare with, so such a detector accepts frames but
  // finds no objects.
  if (m_HistoryFrames < 2 || m_MaxObjects <= 0) return;
  SBuffers& b = *m_Buffers;
  // Swapping keeps the last frame's objects in previous without a copy, while current is free to
  // be overwritten.
  b.current.swap(b.previous);
  // Slots are filled downwards, so the one after the current slot is the newest earlier frame and
  // history runs from new to old. With 11 slots and current slot 3, history[0] is slot 4,
  // history[7] is slot 0 and history[9] is slot 2.
  for (int32_t i = 0; i < m_HistoryFrames; ++i) b.history[static_cast<size_t>(i)] = b.Slot((b.currentSlot + i + 1) % b.slots);

  if (m_ResetPending) {
    m_ResetPending = false;
    // The first frame fills the whole history and the background, so later frames are not compared
    // with empty slots. The slot is not advanced: the next frame may overwrite this one, as copies
    // exist.
    const uint32_t* frame = b.Current();
    for (uint32_t* slot : b.history) std::copy_n(frame, b.pixels, slot);
    std::copy_n(frame, b.pixels, b.background.data());
    return;
  }

  if (m_Detection) {
    ExtractForeground();
    if (m_MaxObjects > 0) {
      LabelObjects();
      TrackObjects();
    }
    UpdateBackground();
  } else {
    // Nothing is looked for, so nothing is found; the last objects become the previous ones.
    m_PreviousCount = m_CurrentCount;
    m_CurrentCount = m_OutputCount = 0;
  }

  // While the history fills, each frame is kept. After that a frame with an odd counter leaves the
  // slot in place and the next one overwrites it: with 10 history frames, frame 11 is replaced by
  // frame 12. The same number of slots thus covers about twice the time.
  if (m_FrameCounter <= m_HistoryFrames || m_FrameCounter % kHistoryStep == 0) {
    b.currentSlot = b.currentSlot == 0 ? b.slots - 1 : b.currentSlot - 1;
  }
}

void CObjectDetector::ExtractForeground() {
  SBuffers& b = *m_Buffers;
  // Both maps are cleared before the early return, because UpdateBackground reads them even when
  // no pixel was examined.
  std::fill(b.foreground.begin(), b.foreground.end(), 0);
  std::fill(b.labels.begin(), b.labels.end(), 0);
  const int32_t n = std::min(m_HistoryFrames, m_FrameCounter);
  if (n <= 1) return;
  // Splits the history into newer and older halves. With n = 10, half is 5 and the search covers
  // history[6] to history[9]. A match at 7 means the pixel must differ from history[2] to
  // history[5]; without a match m stays 10 and only history[5] is compared.
  const int32_t half = (n + 1) / 2;
  const uint32_t* frame = b.Current();
  const uint32_t* const* history = b.history.data();
  for (size_t p = 0; p < b.pixels; ++p) {
    if (b.areaMask[p] != 0) continue;
    const uint32_t pixel = frame[p];
    if (!Differ(pixel, b.background[p], m_Thresholds)) continue;
    // A pixel that came back to an older value is only foreground when it differs from the
    // frames since then; one that matches none of the older half must differ from the middle.
    int32_t m = n;
    for (int32_t i = half + 1; i < n; ++i) {
      if (!Differ(history[i][p], pixel, m_Thresholds)) {
        m = i;
        break;
      }
    }
    bool foreground = true;
    for (int32_t j = m - half; j <= half && foreground; ++j) foreground = Differ(history[j][p], pixel, m_Thresholds);
    b.foreground[p] = foreground ? 1 : 0;
  }
}

void CObjectDetector::LabelObjects() {
  SBuffers& b = *m_Buffers;
  m_PreviousCount = m_CurrentCount;
  m_CurrentCount = 0;
  const int32_t w = m_Width, h = m_Height, ww = m_WindowWidth, wh = m_WindowHeight;
  // Init's default window of 4 × 4 can exceed a tiny picture; no objects are reported then.
  if (ww < 1 || ww > w || wh < 1 || wh > h) return;

  // Window filter: a window is on when more than half of it is foreground; runs of such
  // windows along a row turn the rectangle they cover on.
  std::fill(b.onMap.begin(), b.onMap.end(), 0);
  // The later test is strict, so a 4 × 4 window needs at least 9 foreground pixels.
  const int32_t needed = ww * wh / 2;
  const int32_t lastStart = w - ww;
  std::fill(b.columnSums.begin(), b.columnSums.end(), 0);
  // Each column sum covers the window's height. It starts one row short, because the main loop
  // adds the entering row first and then takes off the one that left, so the work per row does not
  // grow with the window's height.
  for (int32_t y = 0; y < wh - 1; ++y) {
    for (int32_t x = 0; x < w; ++x) b.columnSums[x] += b.foreground[static_cast<size_t>(y) * w + x];
  }
  for (int32_t y = 0; y < h - wh; ++y) {
    const uint8_t* entering = &b.foreground[static_cast<size_t>(y + wh - 1) * w];
    for (int32_t x = 0; x < w; ++x) b.columnSums[x] += entering[x];
    if (y > 0) {
      const uint8_t* leaving = &b.foreground[static_cast<size_t>(y - 1) * w];
      for (int32_t x = 0; x < w; ++x) b.columnSums[x] -= leaving[x];
    }
    int32_t sum = std::accumulate(b.columnSums.begin(), b.columnSums.begin() + ww, 0);
    for (int32_t x = 0; x <= lastStart; ++x) {
      // Moves the window one column to the right by adding the new column and removing the old
      // one.
      if (x > 0) sum += b.columnSums[x + ww - 1] - b.columnSums[x - 1];
      b.windowOn[x] = sum > needed ? 1 : 0;
    }
    int32_t x = 0;
    while (x < lastStart) {
      if (b.windowOn[x] == 0) {
        ++x;
        continue;
      }
      int32_t last = x;
      while (last < lastStart && b.windowOn[last + 1] != 0) ++last;
      // A run of windows starting at columns 10 to 14 with width 4 covers columns 10 to 17, hence
      // 14 + 4 - 10 = 8 bytes. The rectangle can include pixels that were not foreground or that
      // the area mask excludes.
      for (int32_t r = y; r < y + wh; ++r) std::memset(&b.onMap[static_cast<size_t>(r) * w + x], 1, last + ww - x);
      x = last + 1;
    }
  }

  // One pass of 8-connected labelling with provisional labels joined through union-find.
  int32_t provisional = 0;
  bool overflow = false;
  for (int32_t y = 0; y < h && !overflow; ++y) {
    const uint8_t* on = &b.onMap[static_cast<size_t>(y) * w];
    uint16_t* row = &b.labels[static_cast<size_t>(y) * w];
    const uint16_t* above = y > 0 ? row - w : nullptr;
    for (int32_t x = 0; x < w; ++x) {
      if (on[x] == 0) continue;
      const int32_t upperLeft = above != nullptr && x > 0 ? above[x - 1] : 0;
      const int32_t upper = above != nullptr ? above[x] : 0;
      const int32_t upperRight = above != nullptr && x + 1 < w ? above[x + 1] : 0;
      const int32_t left = x > 0 ? row[x - 1] : 0;
      int32_t label;
      if (upperLeft != 0) {
        label = upperLeft;
        // Neighbours that touch each other already share a group, so only pairs separated by a gap
        // need joining: upper left with upper right when the pixel between them is off, and below,
        // left with upper right. Left always touches upper left and upper.
        if (upper == 0 && upperRight != 0) Join(b.parents, upperLeft, upperRight);
      } else if (upper != 0) {
        label = upper;
      } else if (upperRight != 0) {
        label = upperRight;
        if (left != 0) Join(b.parents, left, upperRight);
      } else if (left != 0) {
        label = left;
      } else {
        if (provisional == kMaxProvisionalLabels) {
          overflow = true;
          break;
        }
        label = ++provisional;
        b.parents[label] = label;
      }
      row[x] = static_cast<uint16_t>(label);
    }
  }
  if (overflow) {
    // No objects are reported for this frame, but marking the covered pixels keeps
    // UpdateBackground from blending them in.
    for (size_t p = 0; p < b.pixels; ++p) {
      if (b.onMap[p] != 0) b.labels[p] = kOverflowLabel;
    }
    return;
  }
  if (provisional == 0) return;

  // Representatives numbered in the order of their first pixel in the scan.
  int32_t objects = 0;
  for (int32_t label = 1; label <= provisional; ++label) {
    if (b.parents[label] == label) b.numbers[label] = ++objects;
  }
  // Too many objects count as none. The provisional labels stay in the map and still shield those
  // pixels from the background update.
  if (objects > m_MaxObjects) return;
  // A representative keeps its number here, being its own root, so the table can be rewritten in
  // place.
  for (int32_t label = 1; label <= provisional; ++label) b.numbers[label] = b.numbers[FindRoot(b.parents, label)];

  for (int32_t j = 0; j < objects; ++j) {
    SDetectorObject& object = b.current[static_cast<size_t>(j)];
    object = SDetectorObject{};
    // An inverted box, so the first pixel of the object sets all four sides.
    object.xmin = w;
    object.ymin = h;
    object.xmax = -1;
    object.ymax = -1;
  }
  for (int32_t y = 0; y < h; ++y) {
    uint16_t* row = &b.labels[static_cast<size_t>(y) * w];
    for (int32_t x = 0; x < w; ++x) {
      if (row[x] == 0) continue;
      const int32_t number = b.numbers[row[x]];
      // The map now holds final object numbers from 1 up; the entry in current is one lower.
      row[x] = static_cast<uint16_t>(number);
      SDetectorObject& object = b.current[static_cast<size_t>(number - 1)];
      object.xmin = std::min(object.xmin, x);
      object.xmax = std::max(object.xmax, x);
      object.ymin = std::min(object.ymin, y);
      object.ymax = std::max(object.ymax, y);
      ++object.pixelCount;
    }
  }
  // Set last, so the early returns above leave the count at 0.
  m_CurrentCount = objects;
}

void CObjectDetector::UpdateBackground() {
  SBuffers& b = *m_Buffers;
  const uint32_t* frame = b.Current();
  // A pixel must stay quiet for twice the history before the background follows it: with 10
  // frames, 20 quiet frames are counted and the 21st blends. Being part of an object, or
  // foreground the window filter dropped, starts the count again.
  const int32_t limit = 2 * m_HistoryFrames;
  for (size_t p = 0; p < b.pixels; ++p) {
    if (b.labels[p] != 0 || b.foreground[p] != 0) {
      b.backgroundAge[p] = 0;
    } else if (b.backgroundAge[p] < limit) {
      ++b.backgroundAge[p];
    } else {
      // Halves the distance in each quiet frame, rounding down: a background of 100 under a steady
      // 120 goes to 110, 115, 117, 118 and rests at 119.
      b.background[p] = Mean(frame[p], b.background[p]);
    }
  }
}
