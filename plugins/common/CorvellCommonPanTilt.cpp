// Pan, tilt, zoom and focus commands, and the zoom position's field of view.

#include <algorithm>
#include <cstdlib>

#include "plugins/common/CorvellCommon.h"

namespace {

// The sign of a speed gives the direction, so speeds run from -10000 to 10000 and positions from 0
// to 10000. Divisions by it drop the fraction.
constexpr int32_t kFullScale = 10000;

bool IsSpeed(int32_t speed) { return speed >= -kFullScale && speed <= kFullScale; }
// A negative position is out of range as well: the interface's positions are unsigned.
bool IsPosition(int32_t position) { return static_cast<uint32_t>(position) <= kFullScale; }

// |v| of the full scale into lo..hi, kept within the range (hi when the range is upside down).
int32_t Scale(int32_t v, const SLibDRange& lowRange, int32_t high) {
  // Held in 64 bits so that the product below is computed in 64 bits too.
  const int64_t low = lowRange.minimum;
  // For a range of 1 to 24, a v of 5000 gives 1 + 5000 * 23 / 10000 = 12. A v of 0 gives the
  // minimum, not 0, so callers that mean "stop" must handle 0 themselves.
  int64_t value = low + std::llabs(v) * (high - low) / kFullScale;
  if (value < low) value = low;
  if (value > high) value = high;
  return static_cast<int32_t>(value);
}
// For ranges that hold both ends. The form above takes the upper end apart, as SetZoomPosition
// needs.
int32_t Scale(int32_t v, const SLibDRange& range) { return Scale(v, range, range.maximum); }

// The camera takes a signed 16-bit value, printed with its sign widened to 32 bits.
uint32_t Signed16(int64_t value) {
  // The low 16 bits decide: 100 prints with %04X as 0064, but -100 prints as the eight digits
  // FFFFFF9C.
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF))));
}

int32_t Sign(int32_t value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// By tilt row (up, level, down) and pan column (left, none, right).
constexpr const char* kDirections[] = {"up-left", "up",   "up-right",  "left",      "stop",
                                       "right",   "down-left", "down", "down-right"};

}  // namespace

// Scales both speeds to the camera's units, then sends either two signed speeds (continuous mode)
// or a direction word with one speed. Both speeds are checked first, so nothing is sent when one
// is out of range.
int32_t CCorvellCommon::MovePanTilt(int32_t panSpeed, int32_t tiltSpeed) {
  if (!IsSpeed(panSpeed) || !IsSpeed(tiltSpeed)) return kLibDOutOfRange;
  const bool continuous = m_ContinuousPanTiltZoom;
  int32_t pan = 0;
  int32_t tilt = 0;
  if (continuous) {
    // Gives -100 to 100 and truncates toward zero, so a speed of 99 either way becomes 0.
    pan = panSpeed / 100;
    tilt = tiltSpeed / 100;
  } else {
    // A magnitude only; the direction word carries the sign. With a maximum of 24, a speed of 5000
    // gives 12 and one of 400 gives 0.
    pan = static_cast<int32_t>(std::llabs(panSpeed) * m_PanTiltInfo.panSpeed.maximum / kFullScale);
    tilt = static_cast<int32_t>(std::llabs(tiltSpeed) * m_PanTiltInfo.tiltSpeed.maximum / kFullScale);
  }
  // Taken from the scaled value, so an axis whose speed was truncated to 0 counts as standing
  // still. Outside continuous mode the column is 0 for left, 1 for none and 2 for right.
  // Continuous mode uses only whether both axes are at rest.
  const int32_t column = Sign((panSpeed < 0 ? -1 : 1) * pan) + 1;
  // Positive tilt is up, the table's first row, hence the subtraction. Moving right and down gives
  // column 2 and row 2, entry 8, "down-right".
  const int32_t row = 1 - Sign((tiltSpeed < 0 ? -1 : 1) * tilt);
  const char* direction = kDirections[row * 3 + column];
  if (continuous) {
    // The third field, zoom, stays empty here, while MoveZoom fills only that one.
    if (row == 1 && column == 1) return SendCommand("/command/ptzf.cgi?ContinuousPanTiltZoom=0,0,");
    return SendCommand("/command/ptzf.cgi?ContinuousPanTiltZoom=%d,%d,", pan, tilt);
  }
  if (row == 1 && column == 1) return SendCommand("/command/ptzf.cgi?Move=stop,motor");
  // The command has one speed for both axes, so the faster one wins: 12 and 5 are sent as 12.
  // Cameras with a fixed speed get 0.
  const int32_t speed = m_PanTiltInfo.fixedSpeed ? 0 : std::max(pan, tilt);
  return SendCommand("/command/ptzf.cgi?Move=%s,%d", direction, speed);
}

// Turns each position into an offset from the axis origin and sends both as signed 16-bit values
// in hexadecimal.
int32_t CCorvellCommon::SetPanTiltPosition(int32_t pan, int32_t tilt) {
  if (!IsPosition(pan) || !IsPosition(tilt)) return kLibDOutOfRange;
  const SLibDPanTiltInfo& info = m_PanTiltInfo;
  // The origin's low 16 bits are read as signed, and the full scale covers half of
  // panSpan.maximum. With an origin of F000 (-4096) and a span of 16384, a pan of 5000 gives -4096
  // + 4096 = 0, and 10000 gives 4096, sent as 1000.
  const int64_t panValue = static_cast<int16_t>(info.panOrigin) + int64_t{pan} * info.panSpan.maximum / 20000;
  const int64_t tiltValue = static_cast<int16_t>(info.tiltOrigin) + int64_t{tilt} * info.tiltSpan.maximum / 20000;
  // One speed serves both axes, so the lower maximum is taken to keep it within the limits of
  // both.
  const int32_t speed = std::min(info.panSpeed.maximum, info.tiltSpeed.maximum);
  return SendCommand("/command/ptzf.cgi?AbsolutePanTilt=%04X,%04X,%d", Signed16(panValue), Signed16(tiltValue), speed);
}

namespace {

// A point of the full scale in pixels of the picture, relative to its centre.
int32_t CentredPixel(int32_t v, int32_t size) {
  // The end of the scale would be one pixel past the edge, so it is held at the last one: for a
  // size of 640, 10000 gives 639 - 320 = 319 and 0 gives -320. The size must be at least 1, or the
  // clamp's bounds would be reversed.
  const int64_t pixel = std::clamp<int64_t>(int64_t{v} * size / kFullScale, 0, size - 1);
  return static_cast<int32_t>(pixel - size / 2);
}

// Callers check this before CentredPixel, which needs a positive size.
bool IsArea(const SLibDImageArea* area) { return area != nullptr && area->width > 0 && area->height > 0; }

}  // namespace

// Sends an area zoom whose width and height are 0. An x of 2500 in a picture 640 wide becomes 160
// - 320 = -160.
int32_t CCorvellCommon::ZoomToPoint(int32_t x, int32_t y, const SLibDImageArea* area) {
  if (!IsPosition(x) || !IsPosition(y) || !IsArea(area)) return kLibDOutOfRange;
  return SendCommand("/command/ptzf.cgi?AreaZoom=%d,%d,0,0,%s", CentredPixel(x, area->width),
                     CentredPixel(y, area->height), "image1");
}

int32_t CCorvellCommon::ZoomToArea(int32_t x, int32_t y, int32_t width, int32_t height, const SLibDImageArea* area) {
  if (!IsPosition(x) || !IsPosition(y) || !IsPosition(width) || !IsPosition(height) || !IsArea(area)) {
    return kLibDOutOfRange;
  }
  // A length is not shifted to the centre and may reach the whole size: 10000 of 640 is 640, not
  // 639.
  const auto span = [](int32_t v, int32_t size) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} * size / kFullScale, 0, size));
  };
  return SendCommand("/command/ptzf.cgi?AreaZoom=%d,%d,%d,%d,%s", CentredPixel(x, area->width),
                     CentredPixel(y, area->height), span(width, area->width), span(height, area->height), "image1");
}

int32_t CCorvellCommon::MoveZoom(int32_t speed) {
  if (!IsSpeed(speed)) return kLibDOutOfRange;
  const bool continuous = m_ContinuousPanTiltZoom;
  // Zero has to be caught before Scale, which would turn it into the lowest zoom speed instead of
  // a stop.
  if (speed == 0) {
    return continuous ? SendCommand("/command/ptzf.cgi?ContinuousPanTiltZoom=,,0")
                      : SendCommand("/command/ptzf.cgi?Move=stop,zoom");
  }
  // Pan and tilt stay empty, so the command names a zoom speed alone.
  if (continuous) return SendCommand("/command/ptzf.cgi?ContinuousPanTiltZoom=,,%d", std::clamp(speed / 100, -100, 100));
  return SendCommand("/command/ptzf.cgi?Move=%s,%d", speed > 0 ? "tele" : "wide",
                     Scale(speed, m_PanTiltInfo.zoomSpeed));
}

int32_t CCorvellCommon::SetZoomPosition(int32_t position) {
  if (!IsPosition(position)) return kLibDOutOfRange;
  // The lower end comes from zoomPosition and the upper end from zoomPositionEnd. For 0 to 16384,
  // a position of 5000 gives 8192, sent as 2000 in hexadecimal.
  const uint32_t value = static_cast<uint32_t>(
      Scale(position, m_PanTiltInfo.zoomPosition, m_PanTiltInfo.zoomPositionEnd.maximum));
  return SendCommand("/command/ptzf.cgi?AbsoluteZoom=%04X", value);
}

int32_t CCorvellCommon::SetZoomRelative(int32_t step) {
  if (step < -100 || step > 100) return kLibDOutOfRange;
  // A step of 100 is 4096: 50 gives 2048, sent as 0800, and -50 is sent as FFFFF800.
  return SendCommand("/command/ptzf.cgi?RelativeZoom=%04X", Signed16(step * 4096 / 100));
}

int32_t CCorvellCommon::SetFocusMode(bool automatic) {
  return SendCommand("/command/camera.cgi?FocusMode=%s", automatic ? "auto" : "manual");
}

int32_t CCorvellCommon::MoveFocus(int32_t speed) {
  if (!IsSpeed(speed)) return kLibDOutOfRange;
  // The camera has no continuous focus command.
  if (speed == 0) return SendCommand("/command/ptzf.cgi?Move=stop,focus");
  // Scale drops the sign, which the word carries instead: positive is near, negative is far.
  return SendCommand("/command/ptzf.cgi?Move=%s,%d", speed > 0 ? "near" : "far",
                     Scale(speed, m_PanTiltInfo.focusSpeed));
}

int32_t CCorvellCommon::SetFocusPosition(int32_t position) {
  if (!IsPosition(position)) return kLibDOutOfRange;
  const uint32_t value = static_cast<uint32_t>(Scale(position, m_PanTiltInfo.focusPosition));
  return SendCommand("/command/ptzf.cgi?AbsoluteFocus=%04X", value);
}

// Looks up the ratio for a zoom position and divides the reference by it. The position is in the
// table's own units, not the 0 to 10000 scale, and the table must be sorted by rising position.
// The outputs are written only on success.
bool CCorvellCommon::ConvertZoomPosition(int32_t zoomPosition, int32_t* first, int32_t* second) {
  const std::vector<SLibDZoomEntry>& table = m_ZoomTable;
  if (table.empty() || first == nullptr || second == nullptr) return false;
  const int64_t c = m_PanTiltInfo.zoomReferenceA.maximum;
  const int64_t b = m_PanTiltInfo.zoomReferenceB.maximum;
  const int64_t z = zoomPosition;
  int64_t result = 0;
  // A ratio of 0 or a reference C of 0 would divide by zero: no field of view then.
  if (z <= table.front().position || z >= table.back().position) {
    // Positions at or beyond either end use that end's ratio; nothing is extrapolated.
    const int64_t ratio = z <= table.front().position ? table.front().ratio : table.back().ratio;
    if (ratio == 0) return false;
    result = c * 10000 / ratio;
  } else {
    bool found = false;
    for (size_t i = 0; i + 1 < table.size(); ++i) {
      const int64_t low = table[i].position;
      const int64_t high = table[i + 1].position;
      // Two entries at the same position are skipped, as the interpolation would divide by their
      // distance.
      if (low > z || z > high || high == low) continue;
      // Linear interpolation, with the ratio carried at 10000 times its value to keep the
      // fraction. Between ratio 10000 at position 0 and 20000 at 1000, position 250 gives
      // 125000000, a ratio of 12500.
      const int64_t r = int64_t{table[i].ratio} * 10000 +
                        (z - low) * (int64_t{table[i + 1].ratio} - table[i].ratio) * 10000 / (high - low);
      if (r == 0) return false;
      // The larger factor cancels the scaling of r: a c of 6000 and the ratio 12500 give 4800, as
      // 6000 * 10000 / 12500 would.
      result = c * 100000000 / r;
      found = true;
      break;
    }
    if (!found) return false;
  }
  if (c == 0) return false;
  *first = static_cast<int32_t>(result);
  *second = static_cast<int32_t>(result * b / c);
  return true;
}
