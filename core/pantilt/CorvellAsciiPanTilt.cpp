/*
 * Drives a pan/tilt head through text requests: moves, zoom, focus, exposure, presets and settings
 * become paths that are queued under descriptive names, and position and brightness replies are
 * read back into cached values. The name ties the parts together: a new move first purges its own
 * name, OnReceived picks the reply handler by it, and PopCommand paces the names that contain
 * "Continuous". Limits, cached angles and exposure state are shared under m_HeadLock, which is
 * held while they are copied or changed and let go before a command is sent.
 */
#include "core/pantilt/CorvellAsciiPanTilt.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

#include "core/camera/Camera.h"
#include "core/pantilt/HeadCommon.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/UrlRoutines.h"
#include "platform/os/Event.h"

namespace {

// PopCommand searches the queued names for "Stop" and "Continuous", so these texts steer the
// pacing as well as label the commands. A rewording has to keep both words.
constexpr char kPanTiltStop[] = "Pan & Tilt Stop";
constexpr char kZoomStop[] = "Zoom Stop";
constexpr char kContinuous[] = "Continuous ";
// OnReceived recognises the reply by comparing this whole text.
constexpr char kPositionInquiry[] = "PanTiltZoom Position Inquiry";
constexpr char kNoBright[] = "Camera can't support bright.";
// Cameras with this type code convert between zoom position and view angle through the ByTable
// methods, not by video standard and type code.
constexpr int32_t kSelfDescribingType = 60;

using Limits = std::array<int32_t, CCorvellPanTilt::eLimitCount>;

// Direction names and their (X, Y): X +1 left, Y +1 up.
struct SDirection {
  const char* Name;
  int32_t X;
  int32_t Y;
};
// The order is part of the contract: the result of GetPanTiltDirection indexes this table, and
// entry 4 has to stay "stop". The names go into the Move request as they stand.
constexpr SDirection kDirections[9] = {{"up-left", 1, 1},    {"up", 0, 1},    {"up-right", -1, 1},
                                       {"left", 1, 0},       {"stop", 0, 0},  {"right", -1, 0},
                                       {"down-left", 1, -1}, {"down", 0, -1}, {"down-right", -1, -1}};

// Full-travel times (ms) by speed, one table per camera family.
struct SSpeedTable {
  // Speed that entry 0 of Times belongs to; entry i is speed FirstSpeed + i, so with 1 the entry
  // at index 4 is speed 5.
  int32_t FirstSpeed;
  // Must not rise from one entry to the next, and needs at least two entries, because SpeedForTime
  // reads index 1 and searches for neighbours around a time.
  std::vector<int32_t> Times;
};
const SSpeedTable kPan47{0,
                         {206080, 206080, 153978, 118563, 83768, 50740, 30538, 21500, 16808, 13360, 11878, 10488, 9403,
                          8130,   7813,   7208,   6898,   6370,  6155,  5830,  5648,  5198,  4995,  4670,  4336}};
const SSpeedTable kTilt47{0, {87500, 87500, 72703, 54355, 42048, 29815, 18218, 11120, 7908, 6390, 5313, 4680, 4185,
                              3823,  3368,  3268,  3075,  2978,  2780,  2708,  2600,  2540, 2383, 2308, 2308}};
const SSpeedTable kPan50{1, {429000, 361100, 181000, 121000, 91000, 73000, 61100, 52100, 46000, 37000, 31000, 27000,
                             22100,  19100,  16000,  6000,   5100,  5100,  5100,  4100,  4100,  4100,  4100,  3100}};
const SSpeedTable kTilt50{1, {108000, 61000, 46000, 31000, 23000, 19000, 16000, 14000, 11000, 9000, 7000, 6000,
                              5000,   4000,  3000,  2000,  2000,  2000,  2000,  1000,  1000,  1000, 1000}};
const SSpeedTable kPan51{1, {168000, 144000, 112000, 92000, 73000, 57000, 47000, 38000, 30000, 25000, 20000, 17500,
                             14000,  11500,  9500,   8000,  7000,  6000,  5000,  4000,  4000,  3000,  3000,  3000}};
const SSpeedTable kTilt51{1, {57000, 49000, 39000, 32100, 25000, 20000, 16000, 13500, 11000, 9000, 7000, 6000,
                              5500,  5000,  4000,  3000,  3000,  3000,  2100,  2000,  2000,  2000, 2000}};

// Null for a type without measured times; the callers turn that into speed 0.
const SSpeedTable* FindTable(int32_t typeCode, bool pan) {
  switch (typeCode) {
    case 47:
      return pan ? &kPan47 : &kTilt47;
    case 50:
    case 58:
    case 59:
      return pan ? &kPan50 : &kTilt50;
    case 51:
      return pan ? &kPan51 : &kTilt51;
    default:
      return nullptr;
  }
}

// Row 0 is never chosen.
int32_t SpeedForTime(const SSpeedTable& table, int32_t t, int32_t delta, int32_t span, int32_t moveSpeed) {
  // The difference is folded into 16 bits, as positions are, so 65530 counts as a travel of 6.
  const auto shortDelta = static_cast<int16_t>(delta);
  if (shortDelta == 0) return 0;
  // Stretches the wanted time to the whole span, which is what the tables list. Moving 1000 of
  // 5000 positions in 3000 ms gives f = 15000.
  const int64_t f = int64_t{t} * span / std::abs(int32_t{shortDelta});
  const std::vector<int32_t>& times = table.Times;
  const size_t last = times.size() - 1;
  // Slower than the slowest usable entry: settle for that entry.
  if (f >= times[1]) return table.FirstSpeed + 1;
  if (f <= times[last]) return table.FirstSpeed + static_cast<int32_t>(last);
  for (size_t i = 1; i < last; ++i) {
    // Of the two entries around f the faster is taken, so the move does not outlast the wanted
    // time. In kPan50, 15000 lies between 16000 (index 14) and 6000 (index 15), which gives speed
    // 16.
    if (times[i] >= f && f >= times[i + 1]) return table.FirstSpeed + static_cast<int32_t>(i + 1);
  }
  return moveSpeed;
}

int32_t Sign(bool flipped) { return flipped ? -1 : 1; }

// Scales a position to thousandths of the unit of the angle span: position 500 with a position
// span of 5000 and an angle span of 340 gives 34000. The position is read as a signed 16-bit
// number, and a flipped picture negates the result. A span of 0 gives 0 instead of a division by
// zero.
int32_t PanToAngle(const Limits& l, int32_t position, bool flipped) {
  const int64_t span = l[CCorvellPanTilt::ePanPositionSpan];
  if (span == 0) return 0;
  return static_cast<int32_t>(Sign(flipped) * int64_t{static_cast<int16_t>(position)} *
                              l[CCorvellPanTilt::ePanAngleSpan] * 10000 / span / 10);
}

// As for pan, but angle 0 lies at the offset, and the offset is mirrored with the picture. With an
// offset of 100, position 100 is angle 0 upright and position -100 is angle 0 when flipped.
int32_t TiltToAngle(const Limits& l, int32_t position, bool flipped) {
  const int64_t span = l[CCorvellPanTilt::eTiltPositionSpan];
  if (span == 0) return 0;
  const int64_t s = Sign(flipped);
  const int64_t offset = int64_t{static_cast<int16_t>(position)} - l[CCorvellPanTilt::eTiltPositionOffset] * s;
  return static_cast<int32_t>(s * (offset * l[CCorvellPanTilt::eTiltAngleSpan] * 10000 / span / 10));
}

// Inverse of PanToAngle: 34000 with the same spans gives 500 again. Both directions truncate, so a
// value converted there and back can come out slightly smaller in size.
int32_t AngleToPan(const Limits& l, int32_t angle, bool flipped) {
  const int64_t span = l[CCorvellPanTilt::ePanAngleSpan];
  if (span == 0) return 0;
  return static_cast<int32_t>(Sign(flipped) *
                              (int64_t{angle} * l[CCorvellPanTilt::ePanPositionSpan] * 10 / span / 10000));
}

// Inverse of TiltToAngle. The offset is added before the sign is applied, so angle 0 with an
// offset of 100 gives 100 upright and -100 flipped.
int32_t AngleToTilt(const Limits& l, int32_t angle, bool flipped) {
  const int64_t span = l[CCorvellPanTilt::eTiltAngleSpan];
  if (span == 0) return 0;
  return Sign(flipped) *
         static_cast<int16_t>(int64_t{angle} * l[CCorvellPanTilt::eTiltPositionSpan] * 10 / span / 10000 +
                              l[CCorvellPanTilt::eTiltPositionOffset]);
}

// |speed| x 7 / 10000 + 1, held to 1..maximum.
int32_t StepSpeed(int32_t speed, int32_t maximum) {
  // 10000 gives 8, 5000 gives 4 and 1000 gives 1. The lower bound is applied last, so even a
  // maximum of 0 yields 1.
  return std::max<int32_t>(std::min<int64_t>(int64_t{Magnitude(speed)} * 7 / 10000 + 1, maximum), 1);
}

}  // namespace

CCorvellAsciiPanTilt::CCorvellAsciiPanTilt(bool quiet) : CCorvellPanTilt(quiet) {
  SetName("ASCII Pan & Tilt");
  SetAutoOpen(true);
}

CCorvellAsciiPanTilt::~CCorvellAsciiPanTilt() = default;

std::unique_ptr<ICorvellPanTiltHead> MakeCorvellAsciiPanTilt(bool quiet) {
  return std::make_unique<CCorvellAsciiPanTilt>(quiet);
}

// Without a camera the answer is no, and the callers build the stepped Move requests.
bool CCorvellAsciiPanTilt::IsContinuousMode() const {
  CCamera* camera = GetCamera();
  return camera != nullptr && camera->UsesContinuousMove();
}

// Conversions.

int32_t CCorvellAsciiPanTilt::PanPositionToAngle(int32_t position, bool flipped) {
  // These four wrappers take m_HeadLock themselves. Code that already holds it calls the free
  // functions directly, as HandlePositionReply does.
  CSimpleLockGuard guard(m_HeadLock);
  return PanToAngle(m_Limits, position, flipped);
}

int32_t CCorvellAsciiPanTilt::TiltPositionToAngle(int32_t position, bool flipped) {
  CSimpleLockGuard guard(m_HeadLock);
  return TiltToAngle(m_Limits, position, flipped);
}

int32_t CCorvellAsciiPanTilt::AngleToPanPosition(int32_t angle, bool flipped) {
  CSimpleLockGuard guard(m_HeadLock);
  return AngleToPan(m_Limits, angle, flipped);
}

int32_t CCorvellAsciiPanTilt::AngleToTiltPosition(int32_t angle, bool flipped) {
  CSimpleLockGuard guard(m_HeadLock);
  return AngleToTilt(m_Limits, angle, flipped);
}

// Speed that covers delta positions within t milliseconds; 0 when there is nothing to travel or
// the type has no table. t has to be positive to be meaningful, which AbsolutePanTiltZoomInTime
// checks first.
int32_t CCorvellAsciiPanTilt::PanSpeedForTime(int32_t t, int32_t delta, int32_t typeCode) {
  const SSpeedTable* table = FindTable(typeCode, true);
  return table == nullptr ? 0 : SpeedForTime(*table, t, delta, GetLimit(ePanPositionSpan), GetLimit(eMoveSpeed));
}

int32_t CCorvellAsciiPanTilt::TiltSpeedForTime(int32_t t, int32_t delta, int32_t typeCode) {
  const SSpeedTable* table = FindTable(typeCode, false);
  return table == nullptr ? 0 : SpeedForTime(*table, t, delta, GetLimit(eTiltPositionSpan), GetLimit(eMoveSpeed));
}

// Inquiries.

void CCorvellAsciiPanTilt::InquirePosition() { SendCommand("/command/inquiry.cgi?inq=ptzf", kPositionInquiry); }

// Also the first half of a brightness step: ContinuousBright stores the step and sends this, and
// the reply applies it.
void CCorvellAsciiPanTilt::InquireBrightPosition() { SendCommand("/command/inquiry.cgi?inq=camera", kBrightInquiry); }

// Pan and tilt.

void CCorvellAsciiPanTilt::ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t rotation) {
  if (pan == 0 && tilt == 0) {
    ContinuousPanTilt(0, 0, rotation);
    return;
  }
  const int64_t factor = GetZoomSpeedFactor();
  const int64_t n = std::max(GetLimit(ePanTiltSpeedMax), 1);
  const auto scale = [&](int32_t input) {
    int64_t speed = std::llabs(input * factor * 10000 / (n * 5000));
    // A speed that is small but not 0 is lifted to the least that still moves the head in stepped
    // mode. With a maximum of 24 that is 417, since 417 x 24 / 10000 is 1, while 416 would come
    // out as 0 and mean a stop.
    if (speed != 0) speed = std::clamp<int64_t>(speed, 10000 / n + 1, 10000);
    return static_cast<int32_t>(input < 0 ? -speed : speed);
  };
  ContinuousPanTilt(scale(pan), scale(tilt), rotation);
}

void CCorvellAsciiPanTilt::ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t rotation) {
  const bool continuous = IsContinuousMode();
  const int64_t speedMax = GetLimit(ePanTiltSpeedMax);
  int32_t vp = 0;
  int32_t vt = 0;
  // Continuous mode sends signed speeds in hundredths of the input, so 5000 becomes 50. Stepped
  // mode keeps magnitudes scaled to the head's own maximum and puts the direction into a word.
  if (continuous) {
    vp = pan / 100;
    vt = tilt / 100;
  } else {
    vp = static_cast<int32_t>(Magnitude(pan) * speedMax / 10000);
    vt = static_cast<int32_t>(Magnitude(tilt) * speedMax / 10000);
  }
  // Named after the rounded speeds, not the input: a pan of 99 in continuous mode rounds to 0 and
  // is queued as a stop.
  const CStdStr name = CStdStr(continuous ? kContinuous : "") + (vp == 0 && vt == 0 ? kPanTiltStop : kPanTilt);
  PurgeCommand(name.c_str());
  // The magnitudes of stepped mode get their signs back here. In continuous mode the result
  // matters only for recognising the stop, because the path is built from vp and vt themselves.
  const int32_t direction = GetPanTiltDirection(pan < 0 ? -vp : vp, tilt < 0 ? -vt : vt);
  if (direction == 4) {
    // The zoom field is left empty, so this stop gives values for pan and tilt alone;
    // ContinuousZoom leaves the other two empty in the same way.
    SendCommand(continuous ? "/command/ptzf.cgi?ContinuousPanTiltZoom=0,0," : "/command/ptzf.cgi?Move=stop,motor",
                name.c_str());
    return;
  }
  CStdStr path;
  if (continuous) {
    const int32_t p = vp;
    const int32_t t = vt;
    // Turns the speeds along with the picture: (30, 0) at 90 becomes (0, 30). p and t keep the
    // unturned pair because vp is overwritten first. An angle not listed leaves the speeds as they
    // are.
    switch (rotation) {
      case 90:
        vp = -t;
        vt = p;
        break;
      case 180:
        vp = -p;
        vt = -t;
        break;
      case 270:
        vp = t;
        vt = -p;
        break;
      default:
        break;
    }
    path.Format("/command/ptzf.cgi?ContinuousPanTiltZoom=%d,%d,", vp, vt);
    SendCommand(path.c_str(), name.c_str());
    return;
  }
  int32_t x = kDirections[direction].X;
  int32_t y = kDirections[direction].Y;
  // X grows to the left here, so the signs differ from the turn of the continuous speeds: "up" (0,
  // 1) at 90 becomes (1, 0), "left". std::pair copies both values before x and y are assigned.
  switch (rotation) {
    case 90:
      std::tie(x, y) = std::pair(y, -x);
      break;
    case 180:
      std::tie(x, y) = std::pair(-x, -y);
      break;
    case 270:
      std::tie(x, y) = std::pair(-y, x);
      break;
    default:
      break;
  }
  // Turning keeps x and y within -1..1 and the table holds all nine pairs, so an entry is found.
  const SDirection* turned = std::find_if(std::begin(kDirections), std::end(kDirections),
                                          [x, y](const SDirection& d) { return d.X == x && d.Y == y; });
  const int32_t speed = m_AutoPanTiltSpeed.GetValue() ? 0 : std::max(std::abs(x) * vp, std::abs(y) * vt);
  path.Format("/command/ptzf.cgi?Move=%s,%d", turned->Name, speed);
  SendCommand(path.c_str(), name.c_str());
}

void CCorvellAsciiPanTilt::AbsolutePanTilt(int32_t pan, int32_t tilt) {
  const bool flipped = m_ImageFlipped.load();
  // Taken as one copy, so both positions come from the same set of limits and the lock is free
  // again before sending.
  Limits limits;
  {
    CSimpleLockGuard guard(m_HeadLock);
    limits = m_Limits;
  }
  // The tilt centre changes sides with a flipped picture; the pan centre stays.
  const int32_t centre = limits[eTiltPositionCentre] * Sign(flipped);
  const auto panPosition =
      static_cast<int16_t>(int64_t{limits[ePanPositionSpan]} * pan / 20000 + limits[ePanPositionCentre]);
  // An input of 10000 lies half a span from the centre: with a span of 3000 and a centre of 200,
  // it gives 1700.
  const auto tiltPosition = static_cast<int16_t>(int64_t{limits[eTiltPositionSpan]} * tilt / 20000 + centre);
  CStdStr path;
  path.Format("/command/ptzf.cgi?AbsolutePanTilt=%04X,%04X,%d", panPosition, tiltPosition, limits[eMoveSpeed]);
  PurgeCommand(kPanTilt);
  SendCommand(path.c_str(), kPanTilt);
  // The cache takes the commanded position at once, so a timed move that follows starts its
  // reckoning from here without waiting for an inquiry.
  CSimpleLockGuard guard(m_HeadLock);
  m_PanAngle = PanToAngle(m_Limits, panPosition, flipped);
  m_TiltAngle = TiltToAngle(m_Limits, tiltPosition, flipped);
}

void CCorvellAsciiPanTilt::AbsolutePanTiltZoom(int32_t panAngle, int32_t tiltAngle, int32_t viewAngle, int32_t speed) {
  // A speed outside 1..eMoveSpeed is refused, not clamped, and nothing is sent or cached.
  if (GetCamera() == nullptr || speed < 1 || speed > GetLimit(eMoveSpeed)) return;
  const bool flipped = m_ImageFlipped.load();
  const int32_t targetPan = AngleToPanPosition(panAngle, flipped);
  const int32_t targetTilt = AngleToTiltPosition(tiltAngle, flipped);
  const int32_t targetZoom = ViewAngleToZoomPositionByTable(viewAngle);
  bool zoomOut = false;
  {
    CSimpleLockGuard guard(m_HeadLock);
    // Has to be compared before the new angle is stored on the next line, or every call would look
    // like no zoom out.
    zoomOut = m_ViewAngle < viewAngle;
    m_ViewAngle = viewAngle;
  }
  const bool doPanTilt = OwnerCan(&CCamera::CanPanTilt);
  const bool doZoom = OwnerCan(&CCamera::CanZoom);
  if (doPanTilt) PurgeCommand(kPanTilt);
  if (doZoom) PurgeCommand(kZoom);
  CStdStr zoomPath;
  zoomPath.Format("/command/ptzf.cgi?AbsoluteZoom=%04X", targetZoom);
  CStdStr panTiltPath;
  panTiltPath.Format("/command/ptzf.cgi?AbsolutePanTilt=%04X,%04X,%d", targetPan, targetTilt, speed);
  // A wider view is sent ahead of the turn and a narrower one after it, so the head is told to
  // turn at the wider of the two views.
  if (zoomOut && doZoom) SendCommand(zoomPath.c_str(), kZoom);
  if (doPanTilt) SendCommand(panTiltPath.c_str(), kPanTilt);
  if (!zoomOut && doZoom) SendCommand(zoomPath.c_str(), kZoom);
}

void CCorvellAsciiPanTilt::AbsolutePanTiltZoomInTime(int32_t panAngle, int32_t tiltAngle, int32_t viewAngle,
                                                     int32_t durationMs) {
  if (GetCamera() == nullptr) return;
  int32_t tvStandard = 0;
  int32_t typeCode = 0;
  GetCameraModel(tvStandard, typeCode);
  const bool flipped = m_ImageFlipped.load();
  const int32_t targetPan = AngleToPanPosition(panAngle, flipped);
  const int32_t targetTilt = AngleToTiltPosition(tiltAngle, flipped);
  const int32_t targetZoom = ViewAngleToZoomPosition(viewAngle, tvStandard, typeCode);
  const int32_t moveSpeed = GetLimit(eMoveSpeed);
  int32_t panSpeed = moveSpeed;
  int32_t tiltSpeed = moveSpeed;
  bool zoomOut = false;
  int32_t currentPan = 0;
  int32_t currentTilt = 0;
  int64_t t = 0;
  {
    // Everything that depends on the old angles is worked out before they are replaced by the
    // targets, and all of it under one lock, so a position reply cannot slip in between.
    CSimpleLockGuard guard(m_HeadLock);
    const int32_t currentZoom = ViewAngleToZoomPosition(m_ViewAngle, tvStandard, typeCode);
    const int64_t zoomMax = m_Limits[eZoomPositionMax];
    // A full-range zoom takes 2.7 s.
    const int64_t zoomMs = zoomMax > 0 ? int64_t{2700} * std::abs(targetZoom - currentZoom) / zoomMax : 0;
    // The zoom's share is taken off the duration. With a maximum of 16384, a change of 4096 takes
    // 675 ms, and 3000 ms leave 2325 for pan and tilt.
    t = int64_t{durationMs} - zoomMs;
    currentPan = AngleToPan(m_Limits, m_PanAngle, flipped);
    currentTilt = AngleToTilt(m_Limits, m_TiltAngle, flipped);
    zoomOut = m_ViewAngle < viewAngle;
    m_PanAngle = panAngle;
    m_TiltAngle = tiltAngle;
    m_ViewAngle = viewAngle;
  }
  // With no time left after the zoom, both axes keep the full move speed set above.
  if (t > 0) {
    const auto ms = static_cast<int32_t>(std::min<int64_t>(t, INT32_MAX));
    panSpeed = PanSpeedForTime(ms, targetPan - currentPan, typeCode);
    tiltSpeed = TiltSpeedForTime(ms, targetTilt - currentTilt, typeCode);
  }
  const bool doPanTilt = OwnerCan(&CCamera::CanPanTilt);
  const bool doZoom = OwnerCan(&CCamera::CanZoom);
  if (doPanTilt) PurgeCommand(kPanTilt);
  if (doZoom) PurgeCommand(kZoom);
  CStdStr zoomPath;
  zoomPath.Format("/command/ptzf.cgi?AbsoluteZoom=%04X,%d", targetZoom, moveSpeed);
  CStdStr panTiltPath;
  // The request has one speed for both axes. The higher one is sent, so the axis that needs it is
  // not late and the other arrives early; an axis that stays put adds 0.
  panTiltPath.Format("/command/ptzf.cgi?AbsolutePanTilt=%04X,%04X,%d", targetPan, targetTilt,
                     std::max(panSpeed, tiltSpeed));
  if (zoomOut && doZoom) SendCommand(zoomPath.c_str(), kZoom);
  if (doPanTilt) SendCommand(panTiltPath.c_str(), kPanTilt);
  if (!zoomOut && doZoom) SendCommand(zoomPath.c_str(), kZoom);
}

// Empty without a camera or without the property. List value 4 is always reported as "h264",
// whatever its display text; other values give their display text in lower case.
CStdStr CCorvellAsciiPanTilt::GetCodecText() const {
  CCamera* camera = GetCamera();
  IProperty* codec = camera != nullptr ? camera->FindProperty("Video Codec", false, false) : nullptr;
  if (codec == nullptr) return CStdStr();
  if (auto* list = dynamic_cast<TListProperty<int32_t>*>(codec); list != nullptr && list->GetValue() == 4)
    return "h264";
  CStdStr text = codec->GetValueText();
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

void CCorvellAsciiPanTilt::DirectPanTilt(int32_t x, int32_t y, int32_t imageSize, int32_t mountAngle) {
  SAreaPixels area;
  if (!GetAreaPixels(x, y, 0, imageSize, mountAngle, area)) return;
  CStdStr path;
  path.Format("/command/ptzf.cgi?AreaZoom=%d,%d", area.X, area.Y);
  // The two zeros fill the width and height fields, so the codec lands in the fifth place, as it
  // does in AreaZoom.
  if (m_AppendCodec.load()) path += ",0,0," + GetCodecText();
  PurgeCommand(kPanTilt);
  SendCommand(path.c_str(), kPanTilt);
}

void CCorvellAsciiPanTilt::AreaZoom(int32_t x, int32_t y, int32_t areaSize, int32_t imageSize, int32_t mountAngle) {
  SAreaPixels area;
  if (!GetAreaPixels(x, y, areaSize, imageSize, mountAngle, area)) return;
  CStdStr path;
  path.Format("/command/ptzf.cgi?AreaZoom=%d,%d,%d,%d", area.X, area.Y, area.Width, area.Height);
  if (m_AppendCodec.load()) path += "," + GetCodecText();
  // One request both turns and zooms, so waiting commands of both names are purged although it is
  // queued as pan and tilt.
  PurgeCommand(kPanTilt);
  PurgeCommand(kZoom);
  SendCommand(path.c_str(), kPanTilt);
}

// Zoom and focus.

void CCorvellAsciiPanTilt::ContinuousZoom(int32_t speed) {
  const bool continuous = IsContinuousMode();
  const CStdStr name = CStdStr(continuous ? kContinuous : "") + (speed != 0 ? kZoom : kZoomStop);
  PurgeCommand(name.c_str());
  const int32_t direction = GetZoomFocusDirection(speed);
  CStdStr path;
  if (direction == 0) {
    path = continuous ? "/command/ptzf.cgi?ContinuousPanTiltZoom=,,0" : "/command/ptzf.cgi?Move=stop,zoom";
  } else if (continuous) {
    // The sign is turned round for the camera: 5000 is sent as -50. The stepped form below drops
    // the sign and says "tele" or "wide" instead.
    path.Format("/command/ptzf.cgi?ContinuousPanTiltZoom=,,%d", std::clamp(-(speed / 100), -100, 100));
  } else {
    path.Format("/command/ptzf.cgi?Move=%s,%d", direction == 1 ? "tele" : "wide",
                StepSpeed(speed, GetLimit(eZoomSpeedMax)));
  }
  SendCommand(path.c_str(), name.c_str());
}

void CCorvellAsciiPanTilt::AbsoluteZoom(int32_t position) {
  if (GetCamera() == nullptr) return;
  int32_t tvStandard = 0;
  int32_t typeCode = 0;
  GetCameraModel(tvStandard, typeCode);
  // Position 0 is the widest view, 450000, and 10000 the narrowest, 0; 7500 gives 112500.
  const int32_t angle = (10000 - std::clamp(position, 0, 10000)) * 45;
  const int32_t zoom = typeCode == kSelfDescribingType ? ViewAngleToZoomPositionByTable(angle)
                                                       : ViewAngleToZoomPosition(angle, tvStandard, typeCode);
  CStdStr path;
  // The inner maximum keeps the upper bound from falling below 0, as std::clamp requires its
  // bounds in order.
  path.Format("/command/ptzf.cgi?AbsoluteZoom=%04X,%d", std::clamp(zoom, 0, std::max(GetLimit(eZoomPositionMax), 0)),
              GetLimit(eMoveSpeed));
  PurgeCommand(kZoom);
  SendCommand(path.c_str(), kZoom);
}

void CCorvellAsciiPanTilt::RelativeZoom(int32_t percent) {
  CStdStr path;
  // 100 percent is 4096, sent as 1000 in hex; 25 percent is sent as 0400.
  path.Format("/command/ptzf.cgi?RelativeZoom=%04X,%d", static_cast<int16_t>(int64_t{percent} * 4096 / 100),
              GetLimit(eMoveSpeed));
  PurgeCommand(kZoom);
  SendCommand(path.c_str(), kZoom);
}

void CCorvellAsciiPanTilt::ContinuousFocus(int32_t speed, int32_t toManual) {
  PurgeCommand(kFocus);
  const int32_t direction = GetZoomFocusDirection(speed);
  if (direction == 0) {
    SendCommand("/command/ptzf.cgi?Move=stop,focus", kFocus);
    return;
  }
  // The switch to manual is queued ahead of the move, and only if the caller asks for it while
  // autofocus is on. Both carry the focus name, so a later focus command purges them together. A
  // stop leaves the mode alone.
  if (toManual == 1 && m_FocusMode.GetValue()) SendCommand("/command/camera.cgi?FocusMode=manual", kFocus);
  CStdStr path;
  path.Format("/command/ptzf.cgi?Move=%s,%d", direction == 1 ? "far" : "near",
              StepSpeed(speed, GetLimit(eFocusSpeedMax)));
  SendCommand(path.c_str(), kFocus);
}

void CCorvellAsciiPanTilt::AbsoluteFocus(int32_t position) {
  // Maps 0..10000 onto 0x1000..0xC000, so 5000 gives 0x6800. The sign of the input is ignored, and
  // the head's limit caps the result below.
  const int64_t f = int64_t{Magnitude(position)} * 0xB000 / 10000 + 0x1000;
  CStdStr path;
  path.Format("/command/ptzf.cgi?AbsoluteFocus=%04X,%d",
              static_cast<int32_t>(std::min<int64_t>(f, GetLimit(eFocusPositionMax))), GetLimit(eMoveSpeed));
  PurgeCommand(kFocus);
  SendCommand(path.c_str(), kFocus);
}

// Exposure: "Bright Exp Mode" 1 shutter, 2 iris, 4 exposure compensation.

bool CCorvellAsciiPanTilt::GetBrightSteps(int32_t& mode, int32_t& steps) {
  // mode is filled in even when the result is false; steps is written only for the three modes
  // that have a step count.
  mode = m_BrightExpMode.GetValue();
  CSimpleLockGuard guard(m_HeadLock);
  switch (mode) {
    case 1:
      steps = m_ShutterSteps;
      return true;
    case 2:
      steps = m_IrisSteps;
      return true;
    case 4:
      steps = m_ExposureCompensationSteps;
      return true;
    default:
      return false;
  }
}

void CCorvellAsciiPanTilt::ContinuousBright(int32_t step, int32_t flag) {
  int32_t mode = 0;
  int32_t steps = 0;
  if (GetCamera() == nullptr || step == 0 || !GetBrightSteps(mode, steps)) return;
  PurgeCommand(kBright);
  // The smallest change that reaches the next step: with 20 steps it is 501, since 20 x 501 /
  // 10000 is 1. The cap of 10000 on the next line keeps the clamp bounds in order when there is a
  // single step.
  const int32_t minimum = steps > 0 ? 10000 / steps + 1 : 0;
  const int32_t m = std::clamp(Magnitude(step), std::min(minimum, 10000), 10000);
  {
    CSimpleLockGuard guard(m_HeadLock);
    // Only stored here. HandleBrightReply adds it to the value the camera reports, which is why
    // the inquiry follows after the step is in place.
    m_BrightStep = GetBrightDirection(step) == 2 ? 1 - m : m;
  }
  InquireBrightPosition();
}

void CCorvellAsciiPanTilt::AbsoluteBright(int32_t value) {
  int32_t mode = 0;
  int32_t steps = 0;
  if (GetCamera() == nullptr || !GetBrightSteps(mode, steps)) return;
  PurgeCommand(kBright);
  const int64_t v = std::clamp(value, 0, 10000);
  int64_t s = steps * v / 10000;
  // Rounds half up by looking at the first decimal: 20 steps at 2300 is 4.6, so 4 becomes 5.
  if (steps * v * 10 / 10000 % 10 >= 5) ++s;
  s = std::clamp<int64_t>(s, 0, std::max(steps, 0));
  int32_t model = 0;
  {
    CSimpleLockGuard guard(m_HeadLock);
    model = m_BrightModel;
  }
  CStdStr path;
  if (mode == 1) {
    path.Format("/command/camera.cgi?Shutter=%d", static_cast<int32_t>(s));
  } else if (mode == 2 && model == 1) {
    path.Format("/command/camera.cgi?Iris=%d", static_cast<int32_t>(s));
  } else if (mode == 4 && model == 10) {
    path.Format("/command/camera.cgi?ExpComp=%d", static_cast<int32_t>(s));
  } else {
    return;
  }
  SendCommand(path.c_str(), kBright);
}

// Presets and tours.

void CCorvellAsciiPanTilt::SetPreset(int32_t index, const char* name) {
  // When the cache refuses the change, the camera is not told either. The index counts from 0 here
  // and from 1 in the request, so index 0 is sent as preset 1.
  if (!UpdatePresetCache(index, name)) return;
  CStdStr path;
  path.Format("/command/presetposition.cgi?PresetSet=%d,%s", index + 1,
              UrlEncode(name != nullptr ? name : "", true).c_str());
  SendPresetCommand(path.c_str(), "Set Preset");
}

void CCorvellAsciiPanTilt::ClearPreset(int32_t index) {
  if (!UpdatePresetCache(index, nullptr)) return;
  CStdStr path;
  path.Format("/command/presetposition.cgi?PresetClear=%d", index + 1);
  SendPresetCommand(path.c_str(), "Clear Preset");
}

void CCorvellAsciiPanTilt::SetCameraTours(SCameraTourInfo info) {
  const int32_t type = GetPanTiltType();
  if (GetCamera() != nullptr && (type == 1 || type == 3 || type == 4)) SendCameraTours(info);
}

void CCorvellAsciiPanTilt::InquireCameraTours() {
  SendCommand("/command/inquiry.cgi?inq=presetposition", "Get CameraTours");
}

// Settings.

bool CCorvellAsciiPanTilt::BuildExposureRequest(CStdStr& path) {
  // False means that the model does not offer the mode. True with an empty path means that there
  // is nothing to send, which SendPropertyRequest counts as success.
  const int32_t mode = m_BrightExpMode.GetValue();
  int32_t model = 0;
  int32_t shutterSteps = 0;
  int32_t compensationSteps = 0;
  CStdStr text1;
  CStdStr text2;
  {
    CSimpleLockGuard guard(m_HeadLock);
    model = m_BrightModel;
    shutterSteps = m_ShutterSteps;
    compensationSteps = m_ExposureCompensationSteps;
    text1 = m_ExposureText1;
    text2 = m_ExposureText2;
  }
  CCamera* camera = GetCamera();
  const bool type49 = camera != nullptr && camera->GetTypeCode() == 49;
  path = "/command/camera.cgi?";
  CStdStr part;
  switch (model) {
    case 1: {
      static constexpr const char* kModes[] = {"ExpMode=full", "ExpMode=shutter", "ExpMode=iris"};
      if (mode < 0 || mode > 2) return false;
      path += kModes[mode];
      if (!type49) path += "&ExpCompMode=off";
      return true;
    }
    case 4:
      if (mode != 0 && mode != 1) return false;
      path += mode == 0 ? "ExpMode=autoirislens&ShutterMode=off" : "ExpMode=autoirislens&ShutterMode=on";
      return true;
    case 6:
    case 7:
      if (mode == 0) {
        // Half the step count puts the shutter in the middle of its range: 20 steps give 10.
        part.Format("ExpMode=autoirislens&Shutter=%d", shutterSteps / 2);
      } else if (mode == 1) {
        part = "ExpMode=autoirislens";
      } else {
        return false;
      }
      path += part;
      return true;
    case 8:
    case 9:
      if (mode == 1) {
        // Dropping the prefix as well marks this as nothing to send.
        path.clear();
        return true;
      }
      if (mode != 0) return false;
      path += "Shutter=0";
      return true;
    case 5:
      if (mode != 0 && mode != 1) return false;
      path += mode == 0 ? "ExpMode=full" : "ExpMode=shutter";
      return true;
    case 10:
      if (mode == 3) {
        // The stored text replaces the path, prefix included, so it has to be a complete request
        // up to this last parameter. 20 compensation steps give ExpComp=10, the middle.
        part.Format("ExpComp=%d", compensationSteps / 2);
        path = text2 + part;
      } else if (mode == 4) {
        path = text1;
      } else if (mode < 0 || mode > 4) {
        return false;
      }
      return true;
    case 2:
    case 3:
      return true;
    default:
      return false;
  }
}

// Finds the property by address and builds its request. True also covers a camera without the
// ability, where nothing is sent; false means an unknown property, no item to recall, or a mode
// the exposure model refuses.
bool CCorvellAsciiPanTilt::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property == nullptr) return false;
  // Runs ahead of the checks below, so a setting that is refused or skipped has had its request
  // removed too.
  property->RemoveRequest();
  const CStdStr name = "Set " + property->GetName();
  CStdStr path;
  if (property == &m_Presets) {
    const int32_t item = GetRecallItem();
    if (item < 0) return false;
    path.Format("/command/presetposition.cgi?PresetCall=%d,%d", item + 1, GetLimit(eMoveSpeed));
    SendCommand(path.c_str(), ("Recall Preset " + m_Presets.GetItemText(item)).c_str());
    return true;
  }
  if (property == &m_FocusMode) {
    if (!OwnerCan(&CCamera::CanFocus)) return true;
    path = m_FocusMode.GetValue() ? "/command/camera.cgi?FocusMode=auto" : "/command/camera.cgi?FocusMode=manual";
  } else if (property == &m_BrightExpMode) {
    if (!OwnerCan(&CCamera::CanBright)) return true;
    bool noBright = false;
    {
      CSimpleLockGuard guard(m_HeadLock);
      noBright = m_BrightModel == 0;
    }
    if (noBright) {
      Log(kNoBright, eLogError);
      return false;
    }
    if (!BuildExposureRequest(path)) return false;
    if (path.empty()) return true;
  } else if (property == &m_BrightBlcMode) {
    if (!OwnerCan(&CCamera::CanBright)) return true;
    int32_t model = 0;
    {
      CSimpleLockGuard guard(m_HeadLock);
      model = m_BrightModel;
    }
    CCamera* camera = GetCamera();
    const bool type49 = camera != nullptr && camera->GetTypeCode() == 49;
    // For model 4, and for model 1 unless the type code is 49, backlight compensation is accepted
    // only in exposure mode 0.
    if ((model == 4 || (model == 1 && !type49)) && m_BrightExpMode.GetValue() != 0) return false;
    path = m_BrightBlcMode.GetValue() ? "/command/camera.cgi?BLComp=on" : "/command/camera.cgi?BLComp=off";
  } else if (property == &m_DayNightMode) {
    if (!OwnerCan(&CCamera::CanDayNight)) return true;
    path = CStdStr("/command/camera.cgi?") + DayNightText(m_DayNightMode.GetValue());
  } else {
    return false;
  }
  SendCommand(path.c_str(), name.c_str());
  return true;
}

// Replies.

bool CCorvellAsciiPanTilt::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  const CStdStr description = command.GetDescription();
  const bool position = description == kPositionInquiry;
  if (!position && description != kBrightInquiry) return CCorvellPanTilt::OnReceived(reply, command);
  // The two inquiries go straight to CDevice, past the handling in CCorvellPanTilt that other
  // replies get. A failure there leaves the cached values alone.
  if (!CDevice::OnReceived(reply, command) || GetCamera() == nullptr) return false;
  const CStdStr body = reply.Data.ToString();
  if (!position) return HandleBrightReply(body);
  HandlePositionReply(body);
  return true;
}

void CCorvellAsciiPanTilt::HandlePositionReply(const CStdStr& body) {
  static constexpr char kKey[] = "AbsolutePTZF=";
  const size_t at = body.find(kKey);
  if (at == CStdStr::npos) return;
  unsigned pan = 0;
  unsigned tilt = 0;
  unsigned zoom = 0;
  // All three hex numbers are needed; a shorter reply changes nothing.
  if (std::sscanf(body.c_str() + at + std::strlen(kKey), "%x,%x,%x,", &pan, &tilt, &zoom) != 3) return;
  int32_t tvStandard = 0;
  int32_t typeCode = 0;
  GetCameraModel(tvStandard, typeCode);
  int32_t horizontal = 0;
  int32_t vertical = 0;
  const auto zoomPosition = static_cast<int32_t>(zoom);
  const bool known = typeCode == kSelfDescribingType
                         ? ZoomPositionToViewAngleByTable(zoomPosition, horizontal, vertical)
                         : ZoomPositionToViewAngle(zoomPosition, horizontal, vertical, tvStandard, typeCode);
  // An unknown zoom position drops the pan and tilt as well, so the three cached angles stay from
  // the same moment.
  if (!known) return;
  const bool flipped = m_ImageFlipped.load();
  CSimpleLockGuard guard(m_HeadLock);
  m_ViewAngle = horizontal;
  // The conversion reads the number as signed 16-bit, so FF9C from the reply counts as -100.
  m_PanAngle = PanToAngle(m_Limits, static_cast<int32_t>(pan), flipped);
  m_TiltAngle = TiltToAngle(m_Limits, static_cast<int32_t>(tilt), flipped);
}

bool CCorvellAsciiPanTilt::HandleBrightReply(const CStdStr& body) {
  int32_t model = 0;
  {
    CSimpleLockGuard guard(m_HeadLock);
    model = m_BrightModel;
  }
  if (model == 0) {
    Log(kNoBright, eLogError);
    return false;
  }
  int32_t mode = 0;
  int32_t steps = 0;
  if (!GetBrightSteps(mode, steps) || (mode == 2 && model != 1)) return false;
  // The leading & ties the match to the start of a parameter, so a longer name that merely ends in
  // the word is not taken.
  const char* key = mode == 1 ? "&Shutter=" : (mode == 2 ? "&Iris=" : "ExpComp=");
  const size_t at = body.find(key);
  int32_t value = 0;
  // A reply without the value still counts as handled; the brightness stays as it is.
  if (at == CStdStr::npos || std::sscanf(body.c_str() + at + std::strlen(key), "%d", &value) != 1) return true;
  if (steps <= 0) return true;
  int32_t position = 0;
  {
    CSimpleLockGuard guard(m_HeadLock);
    // With 20 steps and a reported 10, a stored 501 gives 5000 + 501 + 1 = 5502, which
    // AbsoluteBright turns into step 11. A stored -500 gives 4501 and step 9. Results beyond
    // 0..10000 are clamped there.
    m_BrightPosition = static_cast<int32_t>(int64_t{value} * 10000 / steps + m_BrightStep + 1);
    position = m_BrightPosition;
  }
  // Called after the guard has ended, because AbsoluteBright takes m_HeadLock itself.
  AbsoluteBright(position);
  return true;
}

// Pacing of continuous commands.

bool CCorvellAsciiPanTilt::PopCommand(CCommandBlock& command) {
  CCamera* camera = GetCamera();
  // Pacing concerns cameras with continuous moves; the others use the plain queue.
  if (camera == nullptr || !camera->UsesContinuousMove()) return CDevice::PopCommand(command);
  const CDateTime now = CDateTime::Now();
  const CDateTime last = camera->GetLastContinuousCommandTime();
  // A zero time means that no continuous command has gone out yet, so the first need not wait.
  const bool due = last.IsZero() || now - last >= camera->GetContinuousMoveInterval();
  CSimpleLockGuard guard(m_CommandQueueLock);
  bool taken = false;
  bool firstContinuous = true;
  for (auto entry = m_CommandQueue.begin(); entry != m_CommandQueue.end(); ++entry) {
    const CStdStr name = entry->GetDescription();
    if (name.find("Continuous") != CStdStr::npos) {
      // A stop goes out early only if no other continuous command waits ahead of it. Behind a
      // waiting move it has to wait too, or the move would start after its own stop.
      const bool leadingStop = firstContinuous && name.find("Stop") != CStdStr::npos;
      firstContinuous = false;
      // The entry stays queued and the search goes on, so commands that are not continuous may
      // overtake it.
      if (!due && !leadingStop) continue;
      camera->SetLastContinuousCommandTime(now);
    }
    command = *entry;
    // Copied out first, since erasing invalidates the iterator; the loop ends before it is used
    // again.
    m_CommandQueue.erase(entry);
    taken = true;
    break;
  }
  if (!taken) command = CCommandBlock();
  // The event is reset only once the queue is empty. While held-back commands remain it is left as
  // it is, so they are not forgotten.
  if (m_CommandQueue.empty()) {
    if (const std::shared_ptr<os::CEvent> event = GetCommandAvailableEvent()) event->Reset();
  }
  return taken;
}
