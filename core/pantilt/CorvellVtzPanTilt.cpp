/*
 * Turns the operations of a pan/tilt head into GET paths for the camera's CGI and reads back its
 * preset names and exposure values. Movements and exposure steps purge their own command name
 * before queuing through SendCommand, while changed settings go out through SendPropertyRequest.
 * Replies return to OnReceived, which tells them apart by the description their command was queued
 * with. An exposure step is a round trip: ContinuousBright stores the step and inquires, and the
 * reply handler adds it to the reported value and hands the sum to AbsoluteBright.
 */
#include "core/pantilt/CorvellVtzPanTilt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/camera/Camera.h"
#include "core/pantilt/HeadCommon.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/UrlRoutines.h"
#include "platform/os/Event.h"
#include "platform/os/TickCount.h"
#include "platform/os/Waitable.h"

namespace {

constexpr int32_t kStationType = 48;
// Upper bound of the wait in RunFor, which blocks its calling thread.
constexpr int64_t kLongestRunMs = 10000;

// Indexed by the keypad codes of GetPanTiltDirection, row by row from up-left (0) over stop (4) to
// down-right (8), so the order must match those codes.
constexpr const char* kDirectionCommands[9] = {"Ptzfupleft", "Ptzfup",       "Ptzfupright", "Ptzfleft",     "Ptzfstop",
                                               "Ptzfright",  "Ptzfdownleft", "Ptzfdown",    "Ptzfdownright"};
// The direction index turned with the image, for 0, 90, 180 and 270 degrees.
constexpr int32_t kTurns[4][9] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8}, {6, 3, 0, 7, 4, 1, 8, 5, 2}, {8, 7, 6, 5, 4, 3, 2, 1, 0}, {2, 5, 8, 1, 4, 7, 0, 3, 6}};

}  // namespace

CCorvellVtzPanTilt::CCorvellVtzPanTilt(bool quiet) : CCorvellPanTilt(quiet) {
  SetName("VTZ Pan & Tilt");
  SetAutoOpen(true);
}

CCorvellVtzPanTilt::~CCorvellVtzPanTilt() = default;

std::unique_ptr<ICorvellPanTiltHead> MakeCorvellVtzPanTilt(bool quiet) {
  return std::make_unique<CCorvellVtzPanTilt>(quiet);
}

// Only the pointer is kept, so the property has to outlive its use here. Seeding the last channel
// keeps the first RefreshPresetList from taking the initial channel for a change.
void CCorvellVtzPanTilt::InitChannel(IProperty& videoSource) {
  m_ChannelProperty.store(&videoSource);
  m_LastChannel.store(GetChannel());
}

// Read anew for each command, so a changed video source takes effect with the next request.
// Without a property the channel is 0; a property that is no integer list is read from its text,
// where atoi yields 0 if no number leads.
int32_t CCorvellVtzPanTilt::GetChannel() const {
  IProperty* property = m_ChannelProperty.load();
  if (property == nullptr) return 0;
  if (auto* list = dynamic_cast<TListProperty<int32_t>*>(property)) return list->GetValue();
  return std::atoi(property->GetValueText().c_str());
}

// Chooses between the two spellings of a setting: numeric values to cameraset.cgi, or mostly words
// to camera.cgi. The exposure position does not follow this test but the bright model.
bool CCorvellVtzPanTilt::IsCamerasetForm() const {
  CCamera* camera = GetCamera();
  return camera != nullptr && camera->GetTypeCode() == kStationType;
}

// Movements.

void CCorvellVtzPanTilt::ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t rotation) {
  ContinuousPanTilt(pan, tilt, rotation);
}

// Pan and tilt count only by their direction; no speed is sent.
void CCorvellVtzPanTilt::ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t rotation) {
  PurgeCommand(kPanTilt);
  // Any rotation other than 90, 180 or 270 uses the unturned row. At 90, up (1) becomes
  // kTurns[1][1] = 3, so Ptzfleft goes out; stop (4) stays 4 in every row.
  const int32_t turn = rotation == 90 ? 1 : (rotation == 180 ? 2 : (rotation == 270 ? 3 : 0));
  CStdStr path;
  path.Format("/command/ptzf.cgi?ChannelNO=%d&%s", GetChannel(),
              kDirectionCommands[kTurns[turn][GetPanTiltDirection(pan, tilt)]]);
  SendCommand(path.c_str(), kPanTilt);
}

void CCorvellVtzPanTilt::DirectPanTilt(int32_t x, int32_t y, int32_t imageSize, int32_t mountAngle) {
  int32_t px = 0;
  int32_t py = 0;
  // Tested before the purge, so a point outside the image leaves the queued movements alone.
  if (!GetGridPoint(x, y, mountAngle, px, py)) return;
  CStdStr path;
  path.Format("/command/direct.cgi?ChannelNo=%d&DirectPTX=%d&DirectPTY=%d", GetChannel(), px, py);
  PurgeCommand(kPanTilt);
  SendCommand(path.c_str(), kPanTilt);
}

void CCorvellVtzPanTilt::AreaZoom(int32_t x, int32_t y, int32_t areaSize, int32_t imageSize, int32_t mountAngle) {
  SAreaPixels area;
  if (!GetAreaPixels(x, y, areaSize, imageSize, mountAngle, area)) return;
  CStdStr path;
  path.Format("/command/areazoom.cgi?ChannelNo=%d&AreazoomX=%d&AreazoomY=%d&AreazoomW=%d&AreazoomH=%d", GetChannel(),
              area.X, area.Y, area.Width, area.Height);
  // The request changes direction and zoom together, so pending commands of both kinds are purged.
  // It is queued as a pan/tilt command itself, hence a later zoom does not purge it but a later
  // pan or tilt does.
  PurgeCommand(kPanTilt);
  PurgeCommand(kZoom);
  SendCommand(path.c_str(), kPanTilt);
}

void CCorvellVtzPanTilt::ContinuousZoom(int32_t speed) {
  PurgeCommand(kZoom);
  CStdStr path;
  path.Format("/command/ptzf.cgi?ChannelNO=%d&%s", GetChannel(),
              speed < 0 ? "Ptzftele" : (speed > 0 ? "Ptzfwide" : "Ptzfzstop"));
  SendCommand(path.c_str(), kZoom);
}

void CCorvellVtzPanTilt::ContinuousFocus(int32_t speed, int32_t toManual) {
  PurgeCommand(kFocus);
  const int32_t channel = GetChannel();
  CStdStr path;
  if (speed == 0) {
    path.Format("/command/ptzf.cgi?ChannelNo=%d&Ptzffstop", channel);
    SendCommand(path.c_str(), kFocus);
    return;
  }
  // With the focus in automatic mode, the switch to manual is queued ahead of the movement. Both
  // carry the same command name, so the purge has to stay at the top: placed between them it would
  // hit the mode switch.
  if (toManual == 1 && m_FocusMode.GetValue()) {
    path.Format(IsCamerasetForm() ? "/command/cameraset.cgi?ChannelNo=%d&FocusMode=1"
                                  : "/command/camera.cgi?ChannelNo=%d&FocusMode=manual",
                channel);
    SendCommand(path.c_str(), kFocus);
  }
  path.Format("/command/ptzf.cgi?ChannelNo=%d&%s", channel, speed < 0 ? "Ptzffar" : "Ptzfnear");
  SendCommand(path.c_str(), kFocus);
}

// Queues the start, waits on the calling thread and queues the stop. The channel is read once so
// that both reach the same one, even if the source changes during the wait.
void CCorvellVtzPanTilt::RunFor(int32_t durationMs, const char* start, const char* stop, const char* commandName) {
  const int32_t channel = GetChannel();
  PurgeCommand(commandName);
  CStdStr path;
  path.Format("/command/ptzf.cgi?ChannelNo=%d&%s", channel, start);
  SendCommand(path.c_str(), commandName);
  // A caller's run time is bounded and gives way to the head's stop.
  const auto waitMs = static_cast<uint32_t>(std::min<int64_t>(std::llabs(int64_t{durationMs}), kLongestRunMs));
  // The shared pointer holds the event for the length of the wait. A signalled event only shortens
  // the run; the stop command below is still queued.
  if (const std::shared_ptr<os::CEvent> stopEvent = GetThreadStopEvent()) {
    os::WaitForSingleObject(*stopEvent, waitMs);
  } else {
    os::Sleep(waitMs);
  }
  path.Format("/command/ptzf.cgi?ChannelNo=%d&%s", channel, stop);
  SendCommand(path.c_str(), commandName);
}

// Negative runs towards wide, the reverse of the sign in ContinuousZoom.
void CCorvellVtzPanTilt::RelativeZoom(int32_t durationMs) {
  RunFor(durationMs, durationMs < 0 ? "Ptzfwide" : "Ptzftele", "Ptzfzstop", kZoom);
}

// Negative runs towards near, the reverse of the sign in ContinuousFocus.
void CCorvellVtzPanTilt::RelativeFocus(int32_t durationMs) {
  RunFor(durationMs, durationMs < 0 ? "Ptzfnear" : "Ptzffar", "Ptzffstop", kFocus);
}

// Exposure: 1 shutter priority, 2 iris priority.

void CCorvellVtzPanTilt::InquireBrightPosition() {
  int32_t model = 0;
  {
    CSimpleLockGuard guard(m_HeadLock);
    model = m_BrightModel;
  }
  CStdStr path;
  // Model 2 names the channel in its inquiry and model 3 does not. Other models send nothing, so a
  // step from ContinuousBright ends here.
  if (model == 2) {
    path.Format("/command/inquiry.cgi?inq=camera%1d", GetChannel());
  } else if (model == 3) {
    path = "/command/inquiry.cgi?inq=camera";
  } else {
    return;
  }
  SendCommand(path.c_str(), kBrightInquiry);
}

void CCorvellVtzPanTilt::ContinuousBright(int32_t step, int32_t flag) {
  const int32_t mode = m_BrightExpMode.GetValue();
  if (GetCamera() == nullptr || step == 0 || (mode != 1 && mode != 2)) return;
  PurgeCommand(kBright);
  {
    CSimpleLockGuard guard(m_HeadLock);
    const int32_t steps = mode == 1 ? m_ShutterSteps : m_IrisSteps;
    // A little more than one camera step on the 0..10000 scale, so that even the smallest request
    // moves the exposure: 20 steps give 501. A single step would give 10001, which the inner min
    // brings back to 10000 to keep the clamp's bounds in order.
    const int32_t minimum = steps >= 1 ? 10000 / steps + 1 : 0;
    const int32_t m = std::clamp(Magnitude(step), std::min(minimum, 10000), 10000);
    m_BrightStep = GetBrightDirection(step) == 2 ? -m : m;
  }
  InquireBrightPosition();
}

// Takes a position of 0..10000 and sends the nearest camera step. It is also the last leg of a
// relative step, called from HandleBrightReply.
void CCorvellVtzPanTilt::AbsoluteBright(int32_t value) {
  PurgeCommand(kBright);
  const int32_t mode = m_BrightExpMode.GetValue();
  int32_t model = 0;
  int64_t steps = 0;
  {
    CSimpleLockGuard guard(m_HeadLock);
    model = m_BrightModel;
    steps = mode == 1 ? m_ShutterSteps : m_IrisSteps;
  }
  const int64_t v = std::clamp(value, 0, 10000);
  int64_t s = steps * v / 10000;
  // Rounds by the first decimal: 20 steps at 4300 make 8.6, cut to 8, and the digit 6 raises it to
  // 9.
  if (steps * v * 10 / 10000 % 10 >= 5) ++s;
  s = std::clamp<int64_t>(s, 0, std::max<int64_t>(steps, 0));
  const char* format = nullptr;
  if (model == 2) {
    format =
        mode == 1 ? "/command/cameraset.cgi?ChannelNo=%d&Shutter=%d" : "/command/cameraset.cgi?ChannelNo=%d&Iris=%d";
  } else if (model == 3) {
    format = mode == 1 ? "/command/camera.cgi?operationchanne=%d&Shutter=%d"
                       : "/command/camera.cgi?operationchanne=%d&Iris=%d";
  } else {
    return;
  }
  CStdStr path;
  path.Format(format, GetChannel(), static_cast<int32_t>(s));
  SendCommand(path.c_str(), kBright);
}

// Presets and tours.

void CCorvellVtzPanTilt::RefreshPresetList() {
  const int32_t channel = GetChannel();
  // Sends nothing itself: a changed channel only sets the flag that SendInquiry picks up. The
  // exchange lets one change count once.
  if (m_LastChannel.exchange(channel) != channel) m_PresetRefreshPending.store(true);
}

bool CCorvellVtzPanTilt::SendInquiry(int32_t index) {
  // The property is compared first, so an inquiry for another index does not use up the pending
  // flag.
  if (GetProperty(index) != &m_Presets || !m_PresetRefreshPending.exchange(false)) return true;
  CCamera* camera = GetCamera();
  if (m_PresetCount.load() > 0 || (camera != nullptr && !camera->CanPreset())) return true;
  CStdStr path;
  path.Format("/command/inquiry.cgi?inq=preset%d", GetChannel());
  // OnReceived recognises the preset reply by exactly this description; change both together.
  SendCommand(path.c_str(), ("Get " + m_Presets.GetName()).c_str());
  return true;
}

void CCorvellVtzPanTilt::SetPreset(int32_t index, const char* name) {
  // The index counts from 0 and the camera's preset numbers from 1, so index 0 is sent as
  // PresetNo=1.
  if (!UpdatePresetCache(index, name)) return;
  CStdStr path;
  path.Format("/command/presetset.cgi?ChannelNO=%d&PresetNo=%d&PresetName=%s", GetChannel(), index + 1,
              UrlEncode(name != nullptr ? name : "", true).c_str());
  SendPresetCommand(path.c_str(), "Set Preset");
}

void CCorvellVtzPanTilt::ClearPreset(int32_t index) {
  if (!UpdatePresetCache(index, nullptr)) return;
  CStdStr path;
  path.Format("/command/presetclear.cgi?ChannelNo=%d&PresetNo=%d", GetChannel(), index + 1);
  SendPresetCommand(path.c_str(), "Clear Preset");
}

void CCorvellVtzPanTilt::SetCameraTours(SCameraTourInfo info) {
  if (GetPanTiltType() == 5) SendCameraTours(info);
}

void CCorvellVtzPanTilt::InquireCameraTours() {
  if (GetPanTiltType() != 5) return;
  SendCommand("/command/inquiry.cgi?inq=tour", "Get CameraTours");
  for (int32_t n = 1; n <= 5; ++n) {
    CStdStr path;
    path.Format("/command/inquiry.cgi?inq=tour%d", n);
    SendCommand(path.c_str(), "Get CameraTours");
  }
}

// Settings.

bool CCorvellVtzPanTilt::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property == nullptr) return false;
  // Done before the checks, so the request is also removed when nothing can be sent.
  property->RemoveRequest();
  const int32_t channel = GetChannel();
  const bool cameraset = IsCamerasetForm();
  const CStdStr name = "Set " + property->GetName();
  CStdStr path;
  if (property == &m_Presets) {
    const int32_t item = GetRecallItem();
    if (item < 0) return false;
    path.Format("/command/presetcall.cgi?ChannelNo=%d&PresetNo=%d", channel, item + 1);
    SendCommand(path.c_str(), ("Recall Preset " + m_Presets.GetItemText(item)).c_str());
    return true;
  }
  if (property == &m_FocusMode) {
    // A missing capability counts as handled and returns true; false is left for values or
    // properties that cannot be sent.
    if (!OwnerCan(&CCamera::CanFocus)) return true;
    const bool automatic = m_FocusMode.GetValue();
    if (cameraset) {
      path.Format("/command/cameraset.cgi?ChannelNo=%d&FocusMode=%d", channel, automatic ? 0 : 1);
    } else {
      path.Format("/command/camera.cgi?ChannelNo=%d&FocusMode=%s", channel, automatic ? "auto" : "manual");
    }
  } else if (property == &m_BrightExpMode) {
    if (!OwnerCan(&CCamera::CanBright)) return true;
    static constexpr const char* kCameraset[] = {"ExpMode=0&ExpCompMode=0", "ExpMode=1&ExpCompMode=0",
                                                 "ExpMode=2&ExpCompMode=0"};
    static constexpr const char* kCamera[] = {"ExpMode=full&ExpCompMode=off", "ExpMode=shutter&ExpCompMode=off",
                                              "ExpMode=iris&ExpCompMode=off"};
    const int32_t mode = m_BrightExpMode.GetValue();
    // Guards the index into the two three-entry tables.
    if (mode < 0 || mode > 2) return false;
    path.Format(cameraset ? "/command/cameraset.cgi?ChannelNo=%d&%s" : "/command/camera.cgi?operationchanne=%d&%s",
                channel, cameraset ? kCameraset[mode] : kCamera[mode]);
  } else if (property == &m_BrightBlcMode) {
    if (!OwnerCan(&CCamera::CanBright)) return true;
    // Sent only while the exposure mode is 0.
    if (m_BrightExpMode.GetValue() != 0) return false;
    const bool on = m_BrightBlcMode.GetValue();
    if (cameraset) {
      path.Format("/command/cameraset.cgi?ChannelNo=%d&BLComp=%d", channel, on ? 1 : 0);
    } else {
      path.Format("/command/camera.cgi?operationchanne=%d&BLComp=%s", channel, on ? "on" : "off");
    }
  } else if (property == &m_DayNightMode) {
    if (!OwnerCan(&CCamera::CanDayNight)) return true;
    const int32_t mode = m_DayNightMode.GetValue();
    if (cameraset) {
      path.Format("/command/cameraset.cgi?ChannelNo=%d&DayNightmode=%d", channel, mode);
    } else {
      path.Format("/command/camera.cgi?operationchanne=%d&%s", channel, DayNightText(mode));
    }
  } else {
    return false;
  }
  SendCommand(path.c_str(), name.c_str());
  return true;
}

// Replies.

bool CCorvellVtzPanTilt::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  const CStdStr description = command.GetDescription();
  const CStdStr body = reply.Data.ToString();
  if (description == kBrightInquiry) return HandleBrightReply(body);
  if (description != "Get " + m_Presets.GetName()) return CCorvellPanTilt::OnReceived(reply, command);
  // Preset replies go past CCorvellPanTilt::OnReceived straight to CDevice, because this class
  // reads the names with its own HandlePresetReply.
  if (!CDevice::OnReceived(reply, command) || GetCamera() == nullptr) return false;
  HandlePresetReply(body);
  return true;
}

void CCorvellVtzPanTilt::HandlePresetReply(const CStdStr& body) {
  const int32_t channel = GetChannel();
  if (channel >= 1 && channel <= 4) {
    // An item not marked available gets an empty name, which clears an older one. For channel 2,
    // Preset2Position3Available=1 with Preset2Position3Name=Door sets item 2 to Door.
    for (int32_t p = 1; p <= m_Presets.GetItemCount(); ++p) {
      CStdStr name;
      CStdStr key;
      key.Format("Preset%dPosition%dAvailable=1", channel, p);
      if (body.find(key) != CStdStr::npos) {
        key.Format("Preset%dPosition%dName=", channel, p);
        if (const size_t at = body.find(key); at != CStdStr::npos) {
          const size_t start = at + key.size();
          // The last name in the body may have no & after it; npos is then cut to the body's end.
          const size_t end = std::min(body.find('&', start), body.size());
          name = UrlDecode(body.substr(start, end - start).c_str());
        }
      }
      m_Presets.SetItem(p - 1, name, kCustomText);
    }
  }
  // Set for other channels too, although their items stay as they were and no change is announced.
  SetPresetsReady(true);
  if (channel >= 1 && channel <= 4) OnPropertyChanged(9, 27, 0, "Change Preset");
}

bool CCorvellVtzPanTilt::HandleBrightReply(const CStdStr& body) {
  int32_t model = 0;
  {
    CSimpleLockGuard guard(m_HeadLock);
    model = m_BrightModel;
  }
  if (model == 0) {
    Log("Camera can't support bright.", eLogError);
    return false;
  }
  const int32_t mode = m_BrightExpMode.GetValue();
  const char* key = mode == 1 ? "Shutter=" : "Iris=";
  const size_t at = body.find(key);
  int32_t value = 0;
  // A reply without a readable value ends the step quietly, as there is nothing to add it to.
  if (at == CStdStr::npos || std::sscanf(body.c_str() + at + std::strlen(key), "%d", &value) != 1) return true;
  int32_t position = 0;
  {
    CSimpleLockGuard guard(m_HeadLock);
    const int32_t steps = mode == 1 ? m_ShutterSteps : m_IrisSteps;
    if (steps <= 0) return true;
    // With 20 steps, a reported 7 is 3500; a stored step of 501 and the added 1 make 4002, which
    // AbsoluteBright turns into 8. A step of -501 gives 3000 and so 6. The 1 makes up for the
    // fraction lost in the division.
    m_BrightPosition = static_cast<int32_t>(int64_t{value} * 10000 / steps + m_BrightStep + 1);
    position = m_BrightPosition;
  }
  // Called after the guard's scope has ended, since AbsoluteBright takes the head lock itself.
  AbsoluteBright(position);
  return true;
}
