/*
 * Common part of pan/tilt heads that are driven by HTTP CGI requests over TCP/IP. Commands leave
 * through SendCommand, and OnReceived tells a reply by the description its command was queued
 * with. The idle pass polls the position only while someone wants the angles, and gives way to a
 * pending preset inquiry. Preset names come either from the camera or from a fixed list; a
 * positive m_PresetCount means the fixed list and turns the inquiries off. Angles, limits and
 * model values are shared under m_HeadLock, while the preset flags are atomics that the recall and
 * reply paths hand to each other.
 */
#include "core/pantilt/CorvellPanTilt.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "core/camera/Camera.h"
#include "core/camera/CameraGeometry.h"
#include "core/device/HttpAuthorization.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/pantilt/CameraTourRequests.h"
#include "core/pantilt/HeadCommon.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/UrlRoutines.h"
#include "platform/os/Event.h"
#include "platform/os/Waitable.h"

namespace {

// Rows of the preset list. It also caps the fixed names and the rows searched by GetRecallItem.
constexpr int32_t kCorvellPresetItems = 16;

}  // namespace

CCorvellPanTilt::CCorvellPanTilt(bool quiet) : CPanTilt(quiet) {
  m_HeadLock.Initialize();
  SetName("Corvell Pan & Tilt");
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  SetErrorThreshold(kErrorLimit);
  while (m_Presets.GetItemCount() < kCorvellPresetItems) m_Presets.AddItem(CStdStr(), kCustomText);
  // The loop above only appends, so a row 0 that was already there is blanked here.
  m_Presets.SetItem(0, CStdStr(), kCustomText);
  // Registration gives m_Presets the index that RefreshPresetList looks up and SendInquiry
  // resolves back to the property.
  for (IProperty* property :
       std::initializer_list<IProperty*>{&m_FocusMode, &m_BrightMode, &m_BrightExpMode, &m_BrightBlcMode,
                                         &m_DayNightMode, &m_Presets, &m_AutoPanTiltSpeed})
    AddProperty(property, true, false, true, true);
}

CCorvellPanTilt::~CCorvellPanTilt() = default;

// The owner and its settings.

CStdStr CCorvellPanTilt::GetCameraName() const {
  CDevice* parent = GetParent();
  return parent != nullptr ? parent->GetName() : CStdStr("null");
}

// Takes printf-style arguments, so each one must match its format specifier. The text is logged at
// error level whatever it says.
void CCorvellPanTilt::LogHead(const char* format, ...) {
  va_list args;
  va_start(args, format);
  CStdStr text;
  text.FormatV(format, args);
  va_end(args);
  Log(("[SMSG " + GetCameraName() + "] " + text).c_str(), eLogError);
}

// Both outputs are zeroed first: without a camera the caller gets 0 and 0, and without a matching
// "TV Standard" list only the standard stays 0.
void CCorvellPanTilt::GetCameraModel(int32_t& tvStandard, int32_t& typeCode) const {
  tvStandard = 0;
  typeCode = 0;
  CCamera* camera = GetCamera();
  if (camera == nullptr) return;
  typeCode = camera->GetTypeCode();
  if (auto* standard = dynamic_cast<TListProperty<int32_t>*>(camera->FindProperty("TV Standard", false, false)))
    tvStandard = standard->GetValue();
}

// Commands.

void CCorvellPanTilt::SendCommand(const char* path, const char* commandName) { SendHttpRequest(path, commandName); }

// Null unless the port is a CTcpIpPort and also reports the TCP/IP type; callers take null as
// "cannot send over HTTP".
CTcpIpPort* CCorvellPanTilt::GetTcpIpPort() const {
  auto* port = dynamic_cast<CTcpIpPort*>(m_Port);
  return port != nullptr && port->GetType() == ePortTypeTcpIp ? port : nullptr;
}

// Replaces the caller's header lines, starting with Host. One non-empty value of user name and
// password is enough to add the authorization line. Without a TCP/IP port the lines are left as
// they came.
void CCorvellPanTilt::ComposeRequest(CCamera& camera, CStdStr& /*target*/, CStdStr& headerLines) {
  CTcpIpPort* port = GetTcpIpPort();
  if (port == nullptr) return;
  headerLines = "Host: " + port->GetServerNameAndPort() + "\r\n";
  const CStdStr user = PropertyText(camera, "User Name");
  const CStdStr password = PropertyText(camera, "Password");
  if (!user.empty() || !password.empty()) headerLines += BuildBasicAuthorizationLine(user.c_str(), password.c_str());
}

// The command needs no last change; the result only tells whether there is a TCP/IP port to send
// it on.
bool CCorvellPanTilt::FinishRequest(CCommandBlock& /*command*/) { return GetTcpIpPort() != nullptr; }

void CCorvellPanTilt::OnParentPortConnected() { RefreshHttpTarget(); }

void CCorvellPanTilt::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  // Must come first, as the casts below read the port, packetiser and flow controller from the
  // members.
  CDevice::Create(port, packetiser, flowController);
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(m_Port);
  auto* httpPacketiser = dynamic_cast<CHttpPacketiser*>(m_Packetiser);
  auto* httpFlowController = dynamic_cast<CHttpFlowController*>(m_FlowController);
  // All three parts must be of the HTTP kind; otherwise none of them is configured here.
  if (tcpIpPort != nullptr && tcpIpPort->GetType() == ePortTypeTcpIp && httpPacketiser != nullptr &&
      httpFlowController != nullptr) {
    tcpIpPort->SetConnectionPerCommand(true);
    tcpIpPort->SetDefaultReceiveSize(1024);
    httpFlowController->SetStream(false);
    httpFlowController->SetBoundaries(CMultiArray<CDataArray>());
    httpPacketiser->SetStream(false);
    httpPacketiser->SetRaw(false);
    httpPacketiser->SetRewriteUrl(false);
  }
  UnregisterLogCallers(true, true);
}

void CCorvellPanTilt::OnThreadStart() {
  m_AutoPanTiltSpeed.SetValue(m_AutoPanTiltSpeed.GetValue());
  // Without fixed names the list has to be asked for. The flag only requests it; SendInquiry sends
  // the inquiry.
  if (m_PresetCount.load() <= 0) m_PresetRefreshPending.store(true);
}

// Position polling.

bool CCorvellPanTilt::OnIdleCommand(os::CEvent* stopEvent) { return PollPosition(CDateTime::Now()); }

// Returns false when a position inquiry was sent or a preset refresh is due, and true when there
// is nothing to do yet, after setting the idle wait.
bool CCorvellPanTilt::PollPosition(CDateTime now) {
  if (m_PresetRefreshPending.load()) return false;
  {
    CSimpleLockGuard guard(m_HeadLock);
    // Neither continuous polling nor a running lease from GetViewingAngles: the wait becomes -1,
    // and those two methods call OnPropertySet to start the polling again.
    if (!m_PollAngles && (m_PollUntil.IsZero() || now > m_PollUntil)) {
      SetIdleWait(-1);
      return true;
    }
    // If the clock was set back, now lies before the last inquiry. The test then fails and the
    // inquiry goes out at once, instead of a negative elapsed time stretching the wait beyond
    // kPollSpanMs.
    if (!m_LastPositionInquiry.IsZero() && now >= m_LastPositionInquiry) {
      // The time value counts 100 ns units, so 10000 of them make a millisecond.
      const int64_t elapsedMs = (now - m_LastPositionInquiry).GetValue() / 10000;
      if (elapsedMs < kPollSpanMs) {
        SetIdleWait(static_cast<int32_t>(kPollSpanMs - elapsedMs));
        return true;
      }
    }
  }
  // Called with the lock released, since it is a virtual call and helpers such as GetLimit take
  // m_HeadLock themselves.
  InquirePosition();
  CSimpleLockGuard guard(m_HeadLock);
  m_LastPositionInquiry = now;
  return false;
}

void CCorvellPanTilt::PollViewingAngles(bool on) {
  {
    CSimpleLockGuard guard(m_HeadLock);
    m_PollAngles = on;
  }
  // Only switching on needs a wake-up. After switching off, the next idle pass sees the flag and
  // stops by itself, unless a lease is still running.
  if (on) OnPropertySet();
}

// Returns the stored angles at once without waiting for the camera, so the first call after a
// pause may give old ones. Unless continuous polling is on, each call renews the lease of
// kLeaseSeconds, so a caller that keeps asking keeps the polling alive.
bool CCorvellPanTilt::GetViewingAngles(int32_t& pan, int32_t& tilt, int32_t& viewAngle) {
  bool wake = false;
  {
    CSimpleLockGuard guard(m_HeadLock);
    pan = m_PanAngle;
    tilt = m_TiltAngle;
    viewAngle = m_ViewAngle;
    if (!m_PollAngles) {
      m_PollUntil = CDateTime::Now() + CTimeInterval(0, 0, 0, 0, kLeaseSeconds, 0);
      wake = true;
    }
  }
  if (wake) OnPropertySet();
  return true;
}

// Presets.

bool CCorvellPanTilt::SendInquiry(int32_t index) {
  IProperty* property = GetProperty(index);
  // Other properties, and a preset list with no refresh pending, count as handled without a
  // request.
  if (property != &m_Presets || !m_PresetRefreshPending.load()) return true;
  // Cleared before sending, so that a refresh requested meanwhile sets it again and is not lost.
  // It is cleared even when nothing is sent, because PollPosition holds back position inquiries
  // while it is set.
  m_PresetRefreshPending.store(false);
  CCamera* camera = GetCamera();
  if (m_PresetCount.load() < 1 && (camera == nullptr || camera->CanPreset()))
    SendCommand("/command/inquiry.cgi?inq=presetposition", ("Get " + property->GetName()).c_str());
  return true;
}

void CCorvellPanTilt::RefreshPresetList() {
  const int32_t index = FindPropertyIndex(&m_Presets);
  if (index < 0) {
    LogHead("can't refresh preset list.");
    return;
  }
  // SendInquiry ignores the list unless this flag is set, so the order matters.
  m_PresetRefreshPending.store(true);
  SendInquiry(index);
}

// Selects the preset if its cached name is known. Otherwise it notes the index, asks the camera
// for the list and leaves the selection to HandlePresetReply, which calls back here once names
// have changed.
void CCorvellPanTilt::CheckPresetIndex(int32_t index) {
  const int32_t count = m_Presets.GetItemCount();
  const CStdStr name = m_Presets.GetItemText(index);
  bool anyNamed = false;
  for (int32_t i = 0; i < count && !anyNamed; ++i) anyNamed = !m_Presets.GetItemText(i).empty();
  if (count == 0) {
    LogHead("cache preset list is empty. get preset list from master data. preset index is %d. preset name is %s.",
            index, name.c_str());
  } else if (!anyNamed) {
    LogHead("cache preset list is all blank. get preset list from master data. preset index is %d. preset name is %s.",
            index, name.c_str());
  } else if (!name.empty()) {
    m_RecallRetryPending.store(false);
    m_Presets.SelectItem(index);
    return;
  } else {
    LogHead("cache preset item is blank. get preset list from master data. preset index is %d. preset name is %s.",
            index, name.c_str());
  }
  // Second pass: the list was already fetched for a recall, so the row is selected even if still
  // blank. For example, blank row 3 is first stored and refreshed, then selected here; without the
  // exchange a name that stays blank could ask for the list again and again.
  if (m_RecallRetryPending.exchange(false)) {
    m_Presets.SelectItem(index);
    return;
  }
  // The index is stored before the flag, and both before the request, because the reply handler
  // reads the index as soon as it sees the flag.
  m_RecallIndex.store(index);
  m_RecallRetryPending.store(true);
  RefreshPresetList();
}

// A count of 20 is cut to 16 and gives "Preset 1" to "Preset 16"; a negative one becomes 0, which
// leaves the names to the camera.
void CCorvellPanTilt::MakeDefaultPresetNames(int32_t count) {
  const int32_t fixed = std::clamp(count, 0, kCorvellPresetItems);
  m_PresetCount.store(fixed);
  for (int32_t i = 0; i < fixed; ++i) {
    CStdStr name;
    name.Format("Preset %d", i + 1);
    m_Presets.SetItem(i, name, kCustomText);
  }
  SetPresetsReady(true);
}

bool CCorvellPanTilt::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  // A reply the base class refuses is not parsed.
  if (!CDevice::OnReceived(reply, command)) return false;
  const CStdStr description = command.GetDescription();
  const CStdStr body = reply.Data.ToString();
  // This text must stay equal to the command name built in SendInquiry, or the reply is dropped
  // unread.
  if (description == "Get " + m_Presets.GetName()) HandlePresetReply(body);
  if (description == "Get CameraTours") ParseTourParameters(body.c_str());
  return true;
}

// Updates the cached names from a list such as "PresetName=1,Home,3,Gate&...", which puts "Home"
// in row 0 and "Gate" in row 2. Rows the reply does not mention keep their names.
void CCorvellPanTilt::HandlePresetReply(const CStdStr& body) {
  static constexpr char kKey[] = "PresetName=";
  size_t start = CStdStr::npos;
  // The key counts only at the start of the body or right after '&', so a longer parameter name
  // that ends in the same text is not taken for it.
  if (body.compare(0, std::strlen(kKey), kKey) == 0) {
    start = std::strlen(kKey);
  } else if (const size_t found = body.find(CStdStr("&") + kKey); found != CStdStr::npos) {
    start = found + 1 + std::strlen(kKey);
  }
  const bool retry = m_RecallRetryPending.load();
  if (start == CStdStr::npos) {
    if (retry) LogHead("received preset list is empty.");
    return;
  }
  // With no further '&', find gives npos and the size of the body ends the list.
  const size_t end = std::min(body.find('&', start), body.size());
  const CStdStr list = body.substr(start, end - start);
  bool changed = false;
  size_t position = 0;
  while (position <= list.size()) {
    // Pairs of number and name, all joined by commas.
    size_t comma = list.find(',', position);
    const CStdStr number = list.substr(position, comma == CStdStr::npos ? CStdStr::npos : comma - position);
    // A number without a name after it ends the list.
    if (comma == CStdStr::npos) break;
    const size_t nameStart = comma + 1;
    comma = list.find(',', nameStart);
    // Decoded only after splitting, so an encoded comma inside a name does not break the pairs.
    const CStdStr name =
        UrlDecode(list.substr(nameStart, comma == CStdStr::npos ? CStdStr::npos : comma - nameStart).c_str());
    // The camera counts from 1. Text that is no number gives 0 from atoi, thus -1, and the range
    // test skips it.
    const int32_t index = std::atoi(number.c_str()) - 1;
    if (index >= 0 && index < m_Presets.GetItemCount()) {
      const CStdStr old = m_Presets.GetItemText(index);
      if (old != name) {
        if (retry && (old.empty() || name.empty()))
          LogHead("received preset name refresh(index=%d : [%s] -> [%s]).", index, old.c_str(), name.c_str());
        m_Presets.SetItem(index, name, kCustomText);
        changed = true;
      } else if (retry) {
        LogHead("received preset name has already had it[%s].", name.c_str());
      }
    }
    if (comma == CStdStr::npos) break;
    position = comma + 1;
  }
  SetPresetsReady(true);
  if (!changed) return;
  OnPropertyChanged(9, 27, 0, "Change Preset");
  ParseTourParameters(body.c_str());
  // Runs after the names are stored, so CheckPresetIndex finds the new name for the waiting
  // recall.
  if (m_RecallRetryPending.load()) {
    const int32_t index = m_RecallIndex.load();
    LogHead("retry recall preset(%d)", index);
    CheckPresetIndex(index);
  }
}

// Errors.

void CCorvellPanTilt::OnError(const CCommandBlock& command, int32_t kind) {
  OnErrorWait(command, kind);
  auto* flowController = dynamic_cast<CHttpFlowController*>(m_FlowController);
  const bool unauthorized = flowController != nullptr && flowController->GetStatus() == kHttpUnauthorized;
  // After a 401 no preset refresh is requested, which would only be refused again.
  if (kind == eDeviceErrorFlowController && unauthorized) {
    m_AuthorizationFailed.store(true);
    return;
  }
  // Packet and command errors that follow while the status is still 401 belong to the same refusal
  // and are ignored too.
  if (m_AuthorizationFailed.load() && (kind == eDeviceErrorPacket || kind == eDeviceErrorCommand) && unauthorized)
    return;
  // Below the error limit the preset list is asked for again, as its inquiry may be what failed.
  // From the limit on, nothing more is requested here.
  if (GetErrorCount() < kErrorLimit) {
    if (m_PresetCount.load() <= 0) m_PresetRefreshPending.store(true);
    m_AuthorizationFailed.store(false);
  }
}

// Model values and settings.

void CCorvellPanTilt::SetPanTiltLimits(const std::vector<int32_t>& values) {
  CSimpleLockGuard guard(m_HeadLock);
  // Missing values become 0 and surplus ones are ignored.
  for (size_t i = 0; i < m_Limits.size(); ++i) m_Limits[i] = i < values.size() ? values[i] : 0;
  // The view angle starts at the wide end, in hundredths of the limit's unit: a limit of 60 gives
  // 6000.
  m_ViewAngle = m_Limits[eWideHorizontalAngle] * 100;
}

int32_t CCorvellPanTilt::GetLimit(ELimit limit) {
  CSimpleLockGuard guard(m_HeadLock);
  return m_Limits[static_cast<size_t>(limit)];
}

// Shares m_BrightModel with SetModelTexts, so the later call decides the model; the step counts
// and texts of the other method stay untouched.
void CCorvellPanTilt::SetModelParameters(int32_t model, int32_t shutterSteps, int32_t irisSteps) {
  CSimpleLockGuard guard(m_HeadLock);
  m_BrightModel = model;
  m_ShutterSteps = shutterSteps;
  m_IrisSteps = irisSteps;
}

void CCorvellPanTilt::SetModelTexts(int32_t model, int32_t steps, const char* text1, const char* text2) {
  CSimpleLockGuard guard(m_HeadLock);
  m_BrightModel = model;
  m_ExposureCompensationSteps = steps;
  m_ExposureText1 = CStdStr(text1);
  m_ExposureText2 = CStdStr(text2);
}

IProperty* CCorvellPanTilt::FindSetting(const char* name) {
  if (name == nullptr) return nullptr;
  for (IProperty* property : std::initializer_list<IProperty*>{&m_BrightMode, &m_BrightExpMode, &m_BrightBlcMode,
                                                               &m_DayNightMode, &m_FocusMode, &m_AutoPanTiltSpeed}) {
    if (property->GetName() == name) return property;
  }
  return nullptr;
}

void CCorvellPanTilt::ChangeSetting(const char* name, int32_t value, bool send) {
  // An unknown name gives null, which both casts pass on as null, so nothing is changed.
  IProperty* property = FindSetting(name);
  if (auto* flag = dynamic_cast<TProperty<bool>*>(property)) {
    // SetValue is the route that sends to the camera; InitValue only takes over the value.
    send ? flag->SetValue(value != 0) : flag->InitValue(value != 0);
  } else if (auto* number = dynamic_cast<TProperty<int32_t>*>(property)) {
    send ? number->SetValue(value) : number->InitValue(value);
  }
}

// Helpers of the dialects.

bool CCorvellPanTilt::GetAreaPixels(int32_t x, int32_t y, int32_t areaSize, int32_t imageSize, int32_t mountAngle,
                                    SAreaPixels& pixels) {
  // Sizes are packed with the width in the low 16 bits and the height in the high ones: 0x04380780
  // is 1920 x 1080. The point and the area are in ten-thousandths of the picture, the image size
  // in pixels.
  SPictureSize area{areaSize & 0xFFFF, (areaSize >> 16) & 0xFFFF};
  SPictureSize image{imageSize & 0xFFFF, (imageSize >> 16) & 0xFFFF};
  // The unsigned cast turns negative values into huge ones, so one comparison checks both ends.
  if (static_cast<uint32_t>(x) > 10000 || static_cast<uint32_t>(y) > 10000) return false;
  if (area.Width > 10000 || area.Height > 10000 || image.Width < 1 || image.Height < 1) return false;
  // Turns back by the mount angle: 90 gives 270, and 0 stays 0. Adding 720 keeps the result from
  // going negative for angles up to 720.
  const int32_t angle = (720 - mountAngle) % 360;
  RotateSizeForMountAngle(image, angle);
  SPolygonPoint point{x, y};
  RotatePointForMountAngle(point, SPictureSize{10000, 10000}, angle);
  const int64_t w = image.Width;
  const int64_t h = image.Height;
  // Offset from the picture's centre: at width 1920, x 7500 gives 1440 - 960 = 480. The clamp
  // keeps x 10000 on the last pixel, 1919, thus 959.
  pixels.X = static_cast<int32_t>(std::clamp<int64_t>(w * point.x / 10000, 0, w - 1) - w / 2);
  pixels.Y = static_cast<int32_t>(std::clamp<int64_t>(h * point.y / 10000, 0, h - 1) - h / 2);
  // The area turns with the picture, so at a quarter turn its width and height are scaled by the
  // sides they then lie along.
  RotateSizeForMountAngle(area, angle);
  pixels.Width = static_cast<int32_t>(std::clamp<int64_t>(w * area.Width / 10000, 0, w));
  pixels.Height = static_cast<int32_t>(std::clamp<int64_t>(h * area.Height / 10000, 0, h));
  return true;
}

// Maps the point to a 640 x 480 grid counted from 1: 5000, 5000 gives 321, 241. The far edge would
// give 641 and 481, so it is clamped. A point out of range returns false and leaves px and py as
// they were.
bool CCorvellPanTilt::GetGridPoint(int32_t x, int32_t y, int32_t mountAngle, int32_t& px, int32_t& py) {
  if (static_cast<uint32_t>(x) > 10000 || static_cast<uint32_t>(y) > 10000) return false;
  SPolygonPoint point{x, y};
  RotatePointForMountAngle(point, SPictureSize{10000, 10000}, (720 - mountAngle) % 360);
  px = std::clamp(point.x * 640 / 10000 + 1, 1, 640);
  py = std::clamp(point.y * 480 / 10000 + 1, 1, 480);
  return true;
}

// Finds the zero-based row by the selected name, so of two equal names the first row wins; -1 if
// none matches.
int32_t CCorvellPanTilt::GetRecallItem() {
  const CStdStr value = m_Presets.GetValue();
  for (int32_t i = 0; i < m_Presets.GetItemCount() && i < kCorvellPresetItems; ++i) {
    if (m_Presets.GetItemText(i) == value) return i;
  }
  return -1;
}

const char* CCorvellPanTilt::DayNightText(int32_t mode) {
  static constexpr const char* kModes[] = {"DayNightMode=disable", "DayNightMode=auto",
                                           "DayNightMode=manual&DayNight=off", "DayNightMode=manual&DayNight=on"};
  // A mode outside 0 to 3 gives an empty string, not null.
  return mode >= 0 && mode <= 3 ? kModes[mode] : "";
}

// False only for an index out of range. With fixed names the row is left alone and the result is
// still true; a null name is stored as blank.
bool CCorvellPanTilt::UpdatePresetCache(int32_t index, const char* name) {
  if (index < 0 || index >= m_Presets.GetItemCount()) {
    Log("Invalid preset position", eLogError);
    return false;
  }
  if (m_PresetCount.load() < 1) {
    m_Presets.SetItem(index, CStdStr(name != nullptr ? name : ""), -1);
  }
  return true;
}

// With camera-kept names the list is read again after the command; with fixed names sending is
// all.
void CCorvellPanTilt::SendPresetCommand(const char* path, const char* commandName) {
  SendCommand(path, commandName);
  // Only once the command is queued: a pass of the thread in between would read the old names.
  if (m_PresetCount.load() < 1) {
    m_PresetRefreshPending.store(true);
    OnPropertySet();
  }
}

// Without a camera the answer is yes, the same rule SendInquiry uses for presets.
bool CCorvellPanTilt::OwnerCan(bool (CCamera::*test)()) {
  CCamera* camera = GetCamera();
  return camera == nullptr || (camera->*test)();
}

void CCorvellPanTilt::SendCameraTours(const SCameraTourInfo& info) {
  bool cut = false;
  for (const SCameraTourRequest& request : BuildCameraTourRequests(info, m_PanTiltType.load(), cut))
    SendCommand(request.Path.c_str(), request.Name.c_str());
  // The warning comes after the shortened tours have been queued; cutting does not stop them.
  if (cut)
    Log(("[SMSG " + GetCameraName() + "] camera tour sequence cut to the camera's length.").c_str(), eLogWarning);
}

// Direction codes.

int32_t CCorvellPanTilt::GetPanTiltDirection(int32_t pan, int32_t tilt) {
  // Codes run row by row through a 3 x 3 grid, with positive tilt in the top row and negative pan
  // in the left column. Pan 5 with tilt 0 gives 1 * 3 + 2 = 5; both zero give the middle, 4.
  const int32_t column = pan < 0 ? 0 : (pan == 0 ? 1 : 2);
  const int32_t row = tilt > 0 ? 0 : (tilt == 0 ? 1 : 2);
  return row * 3 + column;
}

int32_t CCorvellPanTilt::GetZoomFocusDirection(int32_t value) { return value == 0 ? 0 : (value < 0 ? 1 : 2); }

int32_t CCorvellPanTilt::GetBrightDirection(int32_t value) {
  // Exposure mode 1 reverses the sense: +3 becomes -3 and gives 2 instead of 1. Note that positive
  // is 1 here but 2 in GetZoomFocusDirection.
  if (m_BrightExpMode.GetValue() == 1) value = -value;
  return value == 0 ? 0 : (value > 0 ? 1 : 2);
}
