/*
 * Turns pan, tilt, zoom, focus, exposure and preset calls into hexadecimal packets carried in CGI
 * requests, and position replies back into angles. A move scales its input to the packet's range,
 * purges the command name it is about to use, then sends through SendZuvo or SendCommand.
 * InquirePosition asks for positions and OnReceived picks out the answers by command description,
 * so those texts must match. The angles m_PanAngle, m_TiltAngle and m_ViewAngle, guarded by
 * m_HeadLock, tie the two directions together: replies and absolute pan/tilt moves write them, and
 * AbsolutePanTiltZoomInTime reads them to choose its speeds.
 */
#include "core/pantilt/CorvellZuvoPanTilt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "core/camera/Camera.h"
#include "core/pantilt/HeadCommon.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/UrlRoutines.h"

namespace {

constexpr char kCommand[] = "/command/zuvo-ptzf.cgi?zuvo=";
// Has the "Set " plus property name form that SendPropertyRequest builds, with the caption
// PanTilt.cpp registers for id 2502.
constexpr char kAutoSpeed[] = "Set Auto PanTilt Speed";
// The two speed limits are also the last indexes of the travel tables below, which hold 25 and 21
// entries. Change a limit and its table together.
constexpr int32_t kPanSpeedMax = 24;
constexpr int32_t kTiltSpeedMax = 20;
constexpr int32_t kPanPositions = 4896;
constexpr int32_t kTiltPositions = 1656;
constexpr int32_t kTiltOffset = 468;

// Full-travel times in milliseconds by speed.
constexpr int32_t kPanTravelMs[] = {167000, 142000, 122000, 104000, 90000, 70000, 55000, 45000, 37000,
                                    30000,  25000,  20000,  16000,  13000, 11000, 8800,  6800,  5400,
                                    4400,   3500,   3000,   2600,   2200,  1900,  1700};
constexpr int32_t kTiltTravelMs[] = {56000, 48000, 42000, 36000, 31000, 25000, 20000, 16000, 12700, 10000, 8000,
                                     6400,  5100,  4200,  3300,  2700,  2400,  2000,  1600,  1400,  1200};

// The four nibbles of a 16-bit value as "0p0q0r0s".
CStdStr Nibbles(int32_t value) {
  // The mask keeps the low 16 bits, so negative positions go out in two's complement: -468 is
  // 0xFE2C and becomes "0F0E020C".
  CStdStr text;
  text.Format("0%1X0%1X0%1X0%1X", (value >> 12) & 0xF, (value >> 8) & 0xF, (value >> 4) & 0xF, value & 0xF);
  return text;
}

// One byte: direction 2 for a negative speed, 3 for a positive one, 0 to stop; speed 0..7.
CStdStr DirectionAndSpeed(int32_t speed) {
  // The division truncates: 5000 gives 5000 * 7 / 10000 = 3, so "33", while 1000 gives "30", which
  // still carries a direction. Only an input of 0 yields direction 0.
  CStdStr text;
  text.Format("%1X%1X", speed < 0 ? 2 : (speed > 0 ? 3 : 0),
              static_cast<int32_t>(std::min<int64_t>(int64_t{Magnitude(speed)} * 7 / 10000, 7)));
  return text;
}

// Scales t up to the time a full travel would take at the same pace, then finds the table interval
// holding it and returns its faster end, so the move takes no longer than t by the table. Pan by
// 1000 positions in 2000 ms gives 2000 * 4896 / 1000 = 9792 ms, between 11000 (speed 14) and 8800
// (speed 15), so the result is 15. The search relies on the table falling steadily.
template <size_t N>
int32_t SpeedForTime(int32_t t, int32_t delta, int32_t positions, const int32_t (&table)[N]) {
  // Narrowing comes before the zero test, so the divisor below cannot be 0. No distance returns
  // the top speed.
  const auto shortDelta = static_cast<int16_t>(delta);
  const int32_t top = static_cast<int32_t>(N) - 1;
  if (shortDelta == 0) return top;
  const int64_t f = int64_t{t} * positions / std::abs(int32_t{shortDelta});
  if (f >= table[0]) return 0;
  if (f <= table[top]) return top;
  for (int32_t r = 0; r < top; ++r) {
    if (table[r] >= f && f >= table[r + 1]) return r + 1;
  }
  return top;
}

// 1 left or up, 2 right or down, 3 stop: turned the other way.
int32_t Reverse(int32_t direction) { return direction == 1 ? 2 : (direction == 2 ? 1 : direction); }

// At least the minimum when not 0, at most 10000, with the input's sign (0 counts as positive).
int32_t ScaledSpeed(int32_t input, int32_t factor, int32_t divisor, int32_t minimum) {
  // The 64-bit product keeps large inputs from overflowing before the division. A small input can
  // still truncate to 0 here, and then the minimum is not applied.
  int64_t speed = std::llabs(int64_t{input} * factor * 10000 / divisor);
  if (speed != 0) speed = std::clamp<int64_t>(speed, minimum, 10000);
  return static_cast<int32_t>(input < 0 ? -speed : speed);
}

}  // namespace

// The base class gets the quiet flag; the name set here replaces the generic one from CPanTilt.
CCorvellZuvoPanTilt::CCorvellZuvoPanTilt(bool quiet) : CCorvellPanTilt(quiet) {
  SetName("ZUVO Pan & Tilt");
  SetAutoOpen(true);
}

CCorvellZuvoPanTilt::~CCorvellZuvoPanTilt() = default;

std::unique_ptr<ICorvellPanTiltHead> MakeCorvellZuvoPanTilt(bool quiet) {
  return std::make_unique<CCorvellZuvoPanTilt>(quiet);
}

// Works in tenths of a degree (3387) and tenfold positions (48960) to stay in integers, with the
// sign turned. 10 degrees, given as 100000, becomes -144. The product exceeds 32 bits already at
// that angle.
int32_t CCorvellZuvoPanTilt::PanAngleToPosition(int32_t angle) {
  return static_cast<int32_t>(-(int64_t{angle} * 48960 / 3387 / 10000));
}

int32_t CCorvellZuvoPanTilt::TiltAngleToPosition(int32_t angle) {
  // Angle 0 lands on the horizon at -468, and 10 degrees gives -468 - 144 = -612.
  return static_cast<int32_t>(-kTiltOffset - (int64_t{angle} * 16560 / 1150 / 10000));
}

int32_t CCorvellZuvoPanTilt::ZuvoPanSpeedForTime(int32_t t, int32_t delta) {
  return SpeedForTime(t, delta, kPanPositions, kPanTravelMs);
}

int32_t CCorvellZuvoPanTilt::ZuvoTiltSpeedForTime(int32_t t, int32_t delta) {
  return SpeedForTime(t, delta, kTiltPositions, kTiltTravelMs);
}

void CCorvellZuvoPanTilt::SendZuvo(const char* packet, const char* commandName) {
  SendCommand((CStdStr(kCommand) + packet).c_str(), commandName);
}

// OnReceived compares these two descriptions literally, so a change here needs the same change
// there.
void CCorvellZuvoPanTilt::InquirePosition() {
  SendCommand("/command/zuvo-inquiry.cgi?zuvo=81090612FF", "PanTilt Position Inquiry");
  SendCommand("/command/zuvo-inquiry.cgi?zuvo=81090447FF", "Zoom Position Inquiry");
}

// Pan and tilt.

void CCorvellZuvoPanTilt::ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t rotation) {
  // A stop needs no scaling, so it goes straight on without asking for the zoom factor.
  if (pan == 0 && tilt == 0) {
    ContinuousPanTilt(0, 0, rotation);
    return;
  }
  const int32_t factor = GetZoomSpeedFactor();
  // The minimums keep a slow move from truncating to speed 0 in ContinuousPanTilt: 417 * 24 /
  // 10000 is 1, where 416 would give 0. For tilt, 501 * 20 / 10000 is 1 as well.
  ContinuousPanTilt(ScaledSpeed(pan, factor, 120000, 417), ScaledSpeed(tilt, factor, 100000, 501), rotation);
}

void CCorvellZuvoPanTilt::ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t rotation) {
  const auto panSpeed =
      static_cast<int32_t>(std::min<int64_t>(int64_t{Magnitude(pan)} * kPanSpeedMax / 10000, kPanSpeedMax));
  const auto tiltSpeed =
      static_cast<int32_t>(std::min<int64_t>(int64_t{Magnitude(tilt)} * kTiltSpeedMax / 10000, kTiltSpeedMax));
  // Takes the direction from the scaled speeds, so an axis whose speed truncated to 0 counts as
  // stopped. The result must lie in 0..8: the remainder by 3 selects the pan byte and the quotient
  // the tilt byte, with 4 stopping both.
  const int32_t direction = GetPanTiltDirection(pan < 0 ? -panSpeed : panSpeed, tilt < 0 ? -tiltSpeed : tiltSpeed);
  static constexpr int32_t kPanBytes[3] = {1, 3, 2};   // left, stop, right
  static constexpr int32_t kTiltBytes[3] = {1, 3, 2};  // up, stop, down
  int32_t panByte = kPanBytes[direction % 3];
  int32_t tiltByte = kTiltBytes[direction / 3];
  // Remaps the direction bytes for a turned camera. Left is pan 1, tilt 3; at 90 it becomes pan 3,
  // tilt 2 (down), at 180 pan 2 (right), at 270 tilt 1 (up). Other values leave the bytes as they
  // are.
  switch (rotation) {
    case 90: {
      // The old pan byte is saved since the next line overwrites it.
      const int32_t oldPan = panByte;
      panByte = tiltByte;
      tiltByte = Reverse(oldPan);
      break;
    }
    case 180:
      panByte = Reverse(panByte);
      tiltByte = Reverse(tiltByte);
      break;
    case 270: {
      const int32_t oldPan = panByte;
      panByte = Reverse(tiltByte);
      tiltByte = oldPan;
      break;
    }
    default:
      break;
  }
  CStdStr packet;
  packet.Format("81010601%02X%02X%02X%02XFF", panSpeed, tiltSpeed, panByte, tiltByte);
  PurgeCommand(kPanTilt);
  SendZuvo(packet.c_str(), kPanTilt);
}

void CCorvellZuvoPanTilt::AbsolutePanTilt(int32_t pan, int32_t tilt) {
  // An input of 10000 is half the full range: 2448 positions for pan and 828 for tilt. The cast to
  // 16 bits keeps the product within 32 bits.
  const int32_t panPosition = static_cast<int16_t>(pan) * kPanPositions / 20000;
  const int32_t tiltPosition = static_cast<int16_t>(tilt) * kTiltPositions / 20000;
  CStdStr packet;
  packet.Format("81010602%02X%02X%s%sFF", kPanSpeedMax, kTiltSpeedMax, Nibbles(panPosition).c_str(),
                Nibbles(tiltPosition).c_str());
  PurgeCommand(kPanTilt);
  SendZuvo(packet.c_str(), kPanTilt);
  // The target is stored as the current angle without waiting for a reply; a later position reply
  // overwrites it. The lock covers just the fields, not the sending.
  CSimpleLockGuard guard(m_HeadLock);
  m_PanAngle = ZuvoPanPositionToAngle(static_cast<int16_t>(panPosition));
  m_TiltAngle = ZuvoTiltPositionToAngle(static_cast<int16_t>(tiltPosition));
}

// Splits the duration between the zoom and the pan/tilt move: the estimated zoom time comes off
// first, and pan and tilt get speeds that fit the rest. All estimates start from the stored
// angles, so they are as fresh as the last reply or absolute move.
void CCorvellZuvoPanTilt::AbsolutePanTiltZoomInTime(int32_t panAngle, int32_t tiltAngle, int32_t viewAngle,
                                                    int32_t durationMs) {
  int32_t tvStandard = 0;
  int32_t typeCode = 0;
  GetCameraModel(tvStandard, typeCode);
  const int32_t targetPan = PanAngleToPosition(panAngle);
  const int32_t targetTilt = TiltAngleToPosition(tiltAngle);
  const int32_t targetZoom = ViewAngleToZoomPosition(viewAngle, tvStandard, typeCode);
  // Top speeds stay in force when the zoom uses up the whole duration.
  int32_t panSpeed = kPanSpeedMax;
  int32_t tiltSpeed = kTiltSpeedMax;
  bool zoomOut = false;
  {
    CSimpleLockGuard guard(m_HeadLock);
    const int32_t currentZoom = ViewAngleToZoomPosition(m_ViewAngle, tvStandard, typeCode);
    // A full-range zoom takes 2.7 s; ticks of 100 ns.
    const int64_t zoomTicks = int64_t{27000000} * std::abs(targetZoom - currentZoom) / 16384;
    // With 3000 ms and a zoom change of 8192, the zoom takes 13500000 ticks, leaving 16500000, or
    // 1650 ms, for pan and tilt.
    const int64_t leftTicks = int64_t{durationMs} * 10000 - zoomTicks;
    if (leftTicks > 0) {
      const auto t = static_cast<int32_t>(std::min<int64_t>(leftTicks / 10000, INT32_MAX));
      if (t > 0) {
        panSpeed = ZuvoPanSpeedForTime(t, targetPan - PanAngleToPosition(m_PanAngle));
        tiltSpeed = ZuvoTiltSpeedForTime(t, targetTilt - TiltAngleToPosition(m_TiltAngle));
      }
    }
    // The comparison and the speeds above need the old angles, so they must come before the
    // targets are stored. A growing view angle means zooming out.
    zoomOut = m_ViewAngle < viewAngle;
    m_PanAngle = panAngle;
    m_TiltAngle = tiltAngle;
    m_ViewAngle = viewAngle;
  }
  const bool doPanTilt = OwnerCan(&CCamera::CanPanTilt);
  const bool doZoom = OwnerCan(&CCamera::CanZoom);
  const bool autoSpeed = doPanTilt && m_AutoPanTiltSpeed.GetValue();
  if (doPanTilt) PurgeCommand(kPanTilt);
  if (doZoom) PurgeCommand(kZoom);
  // Sends the off value of the auto speed property before the move and the on value after it, the
  // same bytes SendPropertyRequest uses. The property itself does not change.
  if (autoSpeed) {
    PurgeCommand(kAutoSpeed);
    SendZuvo("8101062403FF", kAutoSpeed);
  }
  const CStdStr zoomPacket = "81010447" + Nibbles(targetZoom) + "FF";
  CStdStr panTiltPacket;
  panTiltPacket.Format("81010602%02X%02X%s%sFF", panSpeed, tiltSpeed, Nibbles(targetPan).c_str(),
                       Nibbles(targetTilt).c_str());
  // Zooming out goes first and zooming in goes last, so the pan/tilt request is sent on the wide
  // side of the zoom.
  if (zoomOut) {
    if (doZoom) SendZuvo(zoomPacket.c_str(), kZoom);
    if (doPanTilt) SendZuvo(panTiltPacket.c_str(), kPanTilt);
  } else {
    if (doPanTilt) SendZuvo(panTiltPacket.c_str(), kPanTilt);
    if (doZoom) SendZuvo(zoomPacket.c_str(), kZoom);
  }
  if (autoSpeed) SendZuvo("8101062402FF", kAutoSpeed);
}

void CCorvellZuvoPanTilt::DirectPanTilt(int32_t x, int32_t y, int32_t imageSize, int32_t mountAngle) {
  int32_t px = 0;
  int32_t py = 0;
  // Without a grid point, nothing is purged or sent.
  if (!GetGridPoint(x, y, mountAngle, px, py)) return;
  CStdStr path;
  path.Format("/command/zuvo-ptzf.cgi?directPT=%d,%d", px, py);
  PurgeCommand(kPanTilt);
  SendCommand(path.c_str(), kPanTilt);
}

// Zoom and focus.

void CCorvellZuvoPanTilt::ContinuousZoom(int32_t speed) {
  PurgeCommand(kZoom);
  SendZuvo(("81010407" + DirectionAndSpeed(speed) + "FF").c_str(), kZoom);
}

void CCorvellZuvoPanTilt::AbsoluteZoom(int32_t position) {
  int32_t tvStandard = 0;
  int32_t typeCode = 0;
  GetCameraModel(tvStandard, typeCode);
  // The position is linear in the view angle, not in the lens position: 0 gives 450000, 5000 gives
  // 225000 and 10000 gives 0. The converted zoom is then held to 0..0x4000.
  const int32_t angle = (10000 - std::clamp(position, 0, 10000)) * 45;
  const int32_t zoom = std::clamp<int32_t>(ViewAngleToZoomPosition(angle, tvStandard, typeCode), 0, 0x4000);
  PurgeCommand(kZoom);
  SendZuvo(("81010447" + Nibbles(zoom) + "FF").c_str(), kZoom);
}

void CCorvellZuvoPanTilt::SendRelative(int32_t code, int32_t amount, const char* commandName) {
  CStdStr path;
  // The low bit of the code carries the sign, so callers pass an even code. RelativeZoom(500)
  // sends "1132" and RelativeZoom(-500) sends "1032". Two digits hold amounts up to 2559.
  path.Format("/command/zuvo-ptzf.cgi?relative=%02X%02X", code + (amount >= 0 ? 1 : 0), Magnitude(amount) / 10);
  PurgeCommand(commandName);
  SendCommand(path.c_str(), commandName);
}

void CCorvellZuvoPanTilt::RelativeZoom(int32_t amount) { SendRelative(0x10, amount, kZoom); }

void CCorvellZuvoPanTilt::AreaZoom(int32_t x, int32_t y, int32_t areaSize, int32_t imageSize, int32_t mountAngle) {
  SAreaPixels area;
  if (!GetAreaPixels(x, y, areaSize, imageSize, mountAngle, area)) return;
  CStdStr path;
  path.Format("/command/zuvo-ptzf.cgi?AreaZoom=%d,%d,%d,%d", area.X, area.Y, area.Width, area.Height);
  // One request moves the head and the zoom, so both names are purged, though it is sent under the
  // pan/tilt name alone.
  PurgeCommand(kPanTilt);
  PurgeCommand(kZoom);
  SendCommand(path.c_str(), kPanTilt);
}

void CCorvellZuvoPanTilt::ContinuousFocus(int32_t speed, int32_t toManual) {
  PurgeCommand(kFocus);
  // Sends what m_FocusMode set to false would send, ahead of the move. Both requests share the
  // kFocus name, so the purge has to come before the pair.
  if (toManual == 1 && m_FocusMode.GetValue()) SendZuvo("8101043803FF", kFocus);
  SendZuvo(("81010408" + DirectionAndSpeed(speed) + "FF").c_str(), kFocus);
}

void CCorvellZuvoPanTilt::AbsoluteFocus(int32_t position) {
  // Maps 0..10000 onto 0x1000..0xC000: 5000 gives 0x5800 + 0x1000 = 0x6800. The sign is dropped
  // and larger inputs stop at 0xC000.
  const int64_t f = int64_t{Magnitude(position)} * 0xB000 / 10000;
  const auto value = static_cast<int32_t>(f < 0xB000 ? f + 0x1000 : 0xC000);
  PurgeCommand(kFocus);
  SendZuvo(("81010448" + Nibbles(value) + "FF").c_str(), kFocus);
}

void CCorvellZuvoPanTilt::RelativeFocus(int32_t amount) { SendRelative(0x12, amount, kFocus); }

// Exposure: 1 shutter priority, 2 iris priority.

void CCorvellZuvoPanTilt::ContinuousBright(int32_t step, int32_t expCompOn) {
  const int32_t mode = m_BrightExpMode.GetValue();
  // Leaves before the purge, so an ignored call does not disturb earlier brightness commands.
  if (step == 0 || (mode != 1 && mode != 2)) return;
  PurgeCommand(kBright);
  if (expCompOn == 1) SendZuvo("8101043E02FF", kBright);
  // Shutter priority steps the opposite way from iris priority. INT32_MIN has no positive
  // counterpart, hence the special case.
  if (mode == 1) step = step == INT32_MIN ? INT32_MAX : -step;
  const int32_t direction = step >= 0 ? 2 : 3;
  // The packet carries only a direction, so the size of the step becomes a number of repeats: 5000
  // sends 7 packets, and the smallest step still sends one.
  const auto count = static_cast<int32_t>(std::clamp<int64_t>(int64_t{Magnitude(step)} * 14 / 10000, 1, 14));
  CStdStr packet;
  packet.Format(mode == 1 ? "8101040A0%1XFF" : "8101040B0%1XFF", direction);
  for (int32_t i = 0; i < count; ++i) SendZuvo(packet.c_str(), kBright);
}

void CCorvellZuvoPanTilt::AbsoluteBright(int32_t value) {
  // Yields 0..14, for example 7 for 5000, sent as two digits of which the high one stays 0.
  const auto s = static_cast<int32_t>(std::min<int64_t>(int64_t{Magnitude(value)} * 14 / 10000, 14));
  PurgeCommand(kBright);
  CStdStr packet;
  packet.Format(m_BrightExpMode.GetValue() == 1 ? "8101044A00000%1X0%1XFF" : "8101044B00000%1X0%1XFF", s >> 4, s & 0xF);
  SendZuvo(packet.c_str(), kBright);
}

// Presets and tours.

void CCorvellZuvoPanTilt::SetPreset(int32_t index, const char* name) {
  if (!UpdatePresetCache(index, name)) return;
  CStdStr path;
  // Without a preset count the CGI form is used, numbered from 1 and carrying the name. Otherwise
  // the packet numbers from 0 and has no name: index 4 is "PresetSet=5,..." in one and byte 04 in
  // the other.
  if (m_PresetCount.load() < 1) {
    path.Format("/command/presetposition.cgi?PresetSet=%d,%s", index + 1,
                UrlEncode(name != nullptr ? name : "", true).c_str());
    SendPresetCommand(path.c_str(), "Set Preset");
    return;
  }
  path.Format("8101043F01%02XFF", index);
  SendZuvo(path.c_str(), "Set Preset");
}

void CCorvellZuvoPanTilt::ClearPreset(int32_t index) {
  // A null name tells UpdatePresetCache that the entry goes; a false result ends the call without
  // a request.
  if (!UpdatePresetCache(index, nullptr)) return;
  CStdStr path;
  if (m_PresetCount.load() < 1) {
    path.Format("/command/presetposition.cgi?PresetClear=%d", index + 1);
    SendPresetCommand(path.c_str(), "Clear Preset");
    return;
  }
  path.Format("8101043F00%02XFF", index);
  SendZuvo(path.c_str(), "Clear Preset");
}

void CCorvellZuvoPanTilt::SetCameraTours(SCameraTourInfo info) {
  if (GetCamera() != nullptr && GetPanTiltType() == 2) SendCameraTours(info);
}

void CCorvellZuvoPanTilt::InquireCameraTours() {
  // OnReceived does not know this description, so the reply goes to the base class.
  SendCommand("/command/inquiry.cgi?inq=presetposition", "Get CameraTours");
}

// Returns true when the request was sent or the owner lacks the ability, which leaves nothing to
// do. False means an unknown property, no preset to recall, or a value that cannot be sent now.
bool CCorvellZuvoPanTilt::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property == nullptr) return false;
  // Done ahead of the checks, so it also happens on the later paths that return false.
  property->RemoveRequest();
  CStdStr packet;
  const CStdStr name = "Set " + property->GetName();
  if (property == &m_Presets) {
    const int32_t item = GetRecallItem();
    if (item < 0) return false;
    packet.Format("8101043F02%02XFF", item);
    SendZuvo(packet.c_str(), ("Recall Preset " + m_Presets.GetItemText(item)).c_str());
    return true;
  }
  if (property == &m_AutoPanTiltSpeed) {
    if (!OwnerCan(&CCamera::CanPanTilt)) return true;
    packet.Format("81010624%02XFF", m_AutoPanTiltSpeed.GetValue() ? 2 : 3);
  } else if (property == &m_FocusMode) {
    if (!OwnerCan(&CCamera::CanFocus)) return true;
    packet.Format("81010438%02XFF", m_FocusMode.GetValue() ? 2 : 3);
  } else if (property == &m_BrightExpMode) {
    if (!OwnerCan(&CCamera::CanBright)) return true;
    static constexpr const char* kModes[] = {"8101043900FF", "810104390AFF", "810104390BFF"};
    const int32_t mode = m_BrightExpMode.GetValue();
    // Guards the index into the three-entry table below.
    if (mode < 0 || mode > 2) return false;
    packet = kModes[mode];
  } else if (property == &m_BrightBlcMode) {
    if (!OwnerCan(&CCamera::CanBright)) return true;
    // Backlight mode goes out only while the exposure mode is 0.
    if (m_BrightExpMode.GetValue() != 0) return false;
    packet.Format("81010433%02XFF", m_BrightBlcMode.GetValue() ? 2 : 3);
  } else if (property == &m_DayNightMode) {
    if (!OwnerCan(&CCamera::CanDayNight)) return true;
    const CStdStr path = CStdStr("/command/camera.cgi?") + DayNightText(m_DayNightMode.GetValue());
    SendCommand(path.c_str(), name.c_str());
    return true;
  } else {
    return false;
  }
  SendZuvo(packet.c_str(), name.c_str());
  return true;
}

// Position replies: 0x90 0x50, one nibble per byte, 0xFF.

bool CCorvellZuvoPanTilt::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  // Replies to other commands go to CCorvellPanTilt. Position replies skip that class and use the
  // CDevice handling directly.
  const CStdStr description = command.GetDescription();
  const bool zoom = description == "Zoom Position Inquiry";
  if (!zoom && description != "PanTilt Position Inquiry") return CCorvellPanTilt::OnReceived(reply, command);
  if (!CDevice::OnReceived(reply, command)) return false;
  const CStdStr body = reply.Data.ToString();
  unsigned n[8] = {};
  if (zoom) {
    // A reply that does not fit leaves the stored angle alone yet counts as handled.
    // "905001020304ff" gives 0x1234, or 4660.
    if (std::sscanf(body.c_str(), "90500%1X0%1X0%1X0%1Xff", &n[0], &n[1], &n[2], &n[3]) != 4) return true;
    const auto position = static_cast<int32_t>(n[0] << 12 | n[1] << 8 | n[2] << 4 | n[3]);
    int32_t tvStandard = 0;
    int32_t typeCode = 0;
    GetCameraModel(tvStandard, typeCode);
    int32_t vertical = 0;
    // ZoomPositionToViewAngle writes m_ViewAngle through its argument, so the lock must be held
    // across the call.
    CSimpleLockGuard guard(m_HeadLock);
    ZoomPositionToViewAngle(position, m_ViewAngle, vertical, tvStandard, typeCode);
    return true;
  }
  if (std::sscanf(body.c_str(), "90500%1X0%1X0%1X0%1X0%1X0%1X0%1X0%1Xff", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5],
                  &n[6], &n[7]) != 8)
    return true;
  // The 16-bit cast restores the sign: 0xFE2C reads as -468, the horizon.
  const auto pan = static_cast<int16_t>(n[0] << 12 | n[1] << 8 | n[2] << 4 | n[3]);
  const auto tilt = static_cast<int16_t>(n[4] << 12 | n[5] << 8 | n[6] << 4 | n[7]);
  CSimpleLockGuard guard(m_HeadLock);
  m_PanAngle = ZuvoPanPositionToAngle(pan);
  m_TiltAngle = ZuvoTiltPositionToAngle(tilt);
  return true;
}
