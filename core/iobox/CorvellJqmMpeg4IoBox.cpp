/*
 * Controls motion detection in four image windows and follows the camera's detection stream on a
 * child device. Settings that are pending are gathered into one request, and the stream is not
 * requested until a first settings request has been answered. Enabling or disabling the detection
 * pin sends a switch command, and only the reply to it opens or closes the raw-data child. Lost
 * commands are remembered in flags or put back in the queue by OnError, so that the camera ends up
 * with the current settings. Stream parts are reduced to four window values that decide the pin's
 * state.
 */
#include "core/iobox/CorvellJqmMpeg4IoBox.h"

#include "core/device/DeviceCategory.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/runtime/LogRouter.h"

namespace {

constexpr const char* kSwitchOn = "/command/motiondetection.cgi?MdAlarmData=on";
constexpr const char* kSwitchOff = "/command/motiondetection.cgi?MdAlarmData=off";
constexpr const char* kCommandPrefix = "/command/motiondetection.cgi?";

}  // namespace

// The same index means the same window in all four arrays. Window 1 alone starts enabled, with the
// area 1,1 to 640,480; the other three start switched off with smaller areas.
CCorvellJqmMpeg4IoBox::CCorvellJqmMpeg4IoBox(bool quiet)
    : CCorvellJqmStreamIoBox(quiet, "/command/main.cgi?Trigger=%s%s", "alarmout%d", kObjectDataPin,
                             kStreamDescription),
      m_Thresholds{{400, kThreshold1Text, "%d", 0},
                   {400, kThreshold1Text + 1, "%d", 0},
                   {400, kThreshold1Text + 2, "%d", 0},
                   {400, kThreshold1Text + 3, "%d", 0}},
      m_Sensitivities{{5, kSensitivity1Text, "%d", 0},
                      {5, kSensitivity1Text + 1, "%d", 0},
                      {5, kSensitivity1Text + 2, "%d", 0},
                      {5, kSensitivity1Text + 3, "%d", 0}},
      m_DetectionAreas{{1, 1, 640, 480, kPropertyNoId, kPropertyNoId, kDetectionArea1Text, nullptr, 0},
                       {1, 200, 100, 300, kPropertyNoId, kPropertyNoId, kDetectionArea1Text + 1, nullptr, 0},
                       {200, 1, 300, 100, kPropertyNoId, kPropertyNoId, kDetectionArea1Text + 2, nullptr, 0},
                       {200, 200, 300, 300, kPropertyNoId, kPropertyNoId, kDetectionArea1Text + 3, nullptr, 0}},
      m_AreaEnables{{1, kArea1EnableText, "%d", 0},
                    {0, kArea1EnableText + 1, "%d", 0},
                    {0, kArea1EnableText + 2, "%d", 0},
                    {0, kArea1EnableText + 3, "%d", 0}},
      m_DisableDuration(1, kDisableDurationText, "%d", 0) {
  SetName("JQM Mpeg4 IO-Box");
  m_UserName.InitValue(CStdStr("pelor"));
  m_Password.InitValue(CStdStr("pelor"));
  AddProperty(&m_UserName, false, true, true, true);
  AddProperty(&m_Password, false, true, true, true);
  for (auto& property : m_Thresholds) AddProperty(&property, true, true, true, true);
  for (auto& property : m_Sensitivities) AddProperty(&property, true, true, true, true);
  for (auto& property : m_DetectionAreas) AddProperty(&property, true, true, true, true);
  for (auto& property : m_AreaEnables) AddProperty(&property, true, true, true, true);
  AddProperty(&m_DisableDuration, true, true, true, true);
  AddProperty(&m_AlarmStreamType, true, true, true, true);
  m_RawData.SetParent(this);
  m_RawData.SetName(m_RawData.GetName().c_str());
  m_RawData.SetName("VMD (Camera)");
  AddChildDevice(&m_RawData);
}

CCorvellJqmMpeg4IoBox::~CCorvellJqmMpeg4IoBox() = default;

void CCorvellJqmMpeg4IoBox::AddMotionPins(int32_t count, const char* name) { AddDetectionPins(count, name); }

// Lists the 17 settings, four kinds for each of four windows plus the disable time, with the key
// each has in a request. The order here is their order in the request. The rows point at members
// of this box, so they must not outlive it.
std::vector<CCorvellJqmMpeg4IoBox::SSetting> CCorvellJqmMpeg4IoBox::Settings() {
  static constexpr const char* kKeys[4][4] = {
      {"MdWin1Threshold", "MdWin2Threshold", "MdWin3Threshold", "MdWin4Threshold"},
      {"MdWin1Sensitivity", "MdWin2Sensitivity", "MdWin3Sensitivity", "MdWin4Sensitivity"},
      {"MdWin1Area", "MdWin2Area", "MdWin3Area", "MdWin4Area"},
      {"MdWin1", "MdWin2", "MdWin3", "MdWin4"},
  };
  std::vector<SSetting> settings;
  for (int32_t window = 0; window < 4; ++window)
    settings.push_back({&m_Thresholds[window], kKeys[0][window], eSettingNumber});
  for (int32_t window = 0; window < 4; ++window)
    settings.push_back({&m_Sensitivities[window], kKeys[1][window], eSettingNumber});
  for (int32_t window = 0; window < 4; ++window)
    settings.push_back({&m_DetectionAreas[window], kKeys[2][window], eSettingArea});
  for (int32_t window = 0; window < 4; ++window)
    settings.push_back({&m_AreaEnables[window], kKeys[3][window], eSettingSwitch});
  settings.push_back({&m_DisableDuration, "MdDisableCount", eSettingFrames});
  return settings;
}

// Sends every pending setting in one request, not just the one asked for. Returns false without a
// device id, for a property not in Settings such as the stream type, and when nothing is pending.
bool CCorvellJqmMpeg4IoBox::SendPropertyRequest(int32_t index) {
  IProperty* requested = GetProperty(index);
  if (GetDeviceIdNumber() == 0 || requested == nullptr) return false;
  const std::vector<SSetting> settings = Settings();
  bool known = false;
  for (const SSetting& setting : settings) known = known || setting.Property == requested;
  if (!known) return false;
  CStdStr path;
  for (const SSetting& setting : settings) {
    if (!setting.Property->IsRequestPending()) continue;
    // Confirmed as soon as it is put into the request, so the next call does not send it twice;
    // OnError makes it pending again if the request is lost.
    setting.Property->ConfirmRequest();
    CStdStr value;
    // Kind selects the cast, so a row in Settings with the wrong kind would read the property as
    // the wrong type. Left and top are raised to at least 1: 0,0,640,480 becomes 1,1,640,480.
    if (setting.Kind == eSettingArea) {
      const TRectangle<int32_t> area = static_cast<TRectangleProperty<int32_t>*>(setting.Property)->GetValue();
      value.Format("%d,%d,%d,%d", area.left < 1 ? 1 : area.left, area.top < 1 ? 1 : area.top, area.right, area.bottom);
    } else {
      const int32_t number = static_cast<TProperty<int32_t>*>(setting.Property)->GetValue();
      // Switches go out as words and all else as numbers; a disable time of 2 gives
      // "MdDisableCount=60".
      if (setting.Kind == eSettingSwitch) {
        value = number != 0 ? "on" : "off";
      } else {
        // The camera counts the disable time in frames.
        value.Format("%d", setting.Kind == eSettingFrames ? number * 30 : number);
      }
    }
    // The first setting follows the command prefix and later ones follow '&', as in
    // "MdWin1Threshold=400&MdWin1=on" after the question mark.
    path += (path.empty() ? CStdStr(kCommandPrefix) : CStdStr("&")) + setting.Key + "=" + value;
  }
  if (path.empty()) return false;
  // Until a settings request has been answered, each one goes out under kAllSettingsDescription,
  // the tag that OnReceived waits for. Later requests are named after the property with "Request"
  // at the end, which is how OnError knows them.
  if (m_MotionSettingsSent.load()) {
    SendGetCommand(path.c_str(), (requested->GetName() + "Request").c_str());
    if (m_AlarmStreamType.GetValue() == 1) RequestStreamRestart();
  } else {
    SendGetCommand(path.c_str(), kAllSettingsDescription);
  }
  return true;
}

// The result of the inherited idle step is dropped; RunIdlePass alone decides what is returned.
bool CCorvellJqmMpeg4IoBox::OnIdleCommand(os::CEvent* stopEvent) {
  CCorvellJqmWithAudioOutputIoBox::OnIdleCommand(stopEvent);
  return RunIdlePass(CDateTime::Now());
}

// Sends the detection switch again after a failure. The exchange takes the flag, so one failure
// leads to one resend, and the pin is read now, so the camera gets the present state rather than
// that of the lost command. Without a detection pin the switch goes to off.
void CCorvellJqmMpeg4IoBox::ResendDetectionSwitch() {
  if (!m_ResendSettings.exchange(false)) return;
  const CIoPin pin = FirstDetectionPin();
  if (pin.PinNumber != -1 && pin.Enable) {
    SendGetCommand(kSwitchOn, "MdAlarmDataOn");
  } else {
    SendGetCommand(kSwitchOff, "MdAlarmDataOff");
  }
}

bool CCorvellJqmMpeg4IoBox::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!CDevice::OnReceived(reply, command)) return false;
  // Any good reply shows that the camera answers again, so a switch command that is still owed is
  // sent now.
  ResendDetectionSwitch();
  const CStdStr description = command.GetDescription();
  if (description == "IO Sense") {
    ApplySenseReply(m_Dialect, reply.GetData());
  } else if (description == "MdAlarmDataOn") {
    OpenRawData();
  } else if (description == "MdAlarmDataOff") {
    CloseRawData();
  } else if (description == kAllSettingsDescription) {
    // This flag releases the stream request that OnChildIdleCommand holds back, so it is set
    // before the child is notified.
    m_MotionSettingsSent.store(true);
    m_RawData.OnPropertySet();
  }
  return true;
}

// After the wait, the description of the failed command decides what has to be repeated: the
// detection switch, the first settings request, or single settings.
void CCorvellJqmMpeg4IoBox::OnError(const CCommandBlock& command, int32_t kind) {
  OnErrorWait(command, kind);
  const CStdStr description = command.GetDescription();
  if (description == "MdAlarmDataOn" || description == "MdAlarmDataOff") {
    m_ResendSettings.store(true);
  } else if (description == kAllSettingsDescription) {
    // The settings in this command are already confirmed and would not be collected again, so the
    // command itself is queued once more after a pause, with the credentials valid by then. The
    // detection switch is marked for resending as well.
    m_ResendSettings.store(true);
    WaitOnStop(2000);
    RequeueWithCurrentCredentials(command);
  } else if (description.size() > 7 && description.substr(description.size() - 7) == "Request") {
    // The settings of a lost request were confirmed when it was built: they go out again.
    const CStdStr target = CIoBox::BodyText(command.GetAddress());
    for (const SSetting& setting : Settings()) {
      // The separator in front and the '=' behind make the match exact: "MdWin1=" is not found in
      // "MdWin1Area=".
      const CStdStr key = CStdStr(setting.Key) + "=";
      if (target.find("?" + key) != CStdStr::npos || target.find("&" + key) != CStdStr::npos)
        setting.Property->SetRequestPending(true);
    }
  }
}

// Continues an open stream, or requests one when there is no connection. The child must have a
// TCP/IP port.
bool CCorvellJqmMpeg4IoBox::OnChildIdleCommand(CDevice* child, os::CEvent*) {
  if (child != &m_RawData || dynamic_cast<CTcpIpPort*>(m_RawData.GetPort()) == nullptr) return false;
  if (IsStreamConnected()) {
    SendChildGetCommand(m_RawData, "", kStreamDescription);
    return false;
  }
  // Without a connection, nothing is requested until the camera has answered a settings request
  // and a detection pin exists.
  if (!m_MotionSettingsSent.load() || FirstDetectionPin().PinNumber == -1) return false;
  SendChildGetCommand(m_RawData, m_AlarmStreamType.GetValue() != 0 ? "/mddata.cgi?" : "/command/alarmdata.cgi?interval=7",
                      kStreamDescription);
  return false;
}

// A part that arrives when a restart is due is dropped unread, as are replies to anything but the
// stream request.
bool CCorvellJqmMpeg4IoBox::OnChildReceived(CDevice* child, const CCommandBlock& reply, const CCommandBlock& command) {
  if (child != &m_RawData) return true;
  if (TakeRestart()) return true;
  if (command.GetDescription() != kStreamDescription) return true;
  return ApplyMotionData(reply.GetData(), CDateTime::Now());
}

// Turns one stream part into the state of the detection pin. Stream type 0 carries "MdWin1=" to
// "MdWin4=", other types "Window1=" to "Window4=", and all four values are needed. Returns false
// for a part that cannot be read or when there is no detection pin.
bool CCorvellJqmMpeg4IoBox::ApplyMotionData(const CDataArray& data, CDateTime now) {
  const CStdStr body = CIoBox::BodyText(data);
  const int32_t streamType = m_AlarmStreamType.GetValue();
  std::vector<CStdStr> markers;
  for (int32_t window = 1; window <= 4; ++window) {
    CStdStr marker;
    marker.Format(streamType == 0 ? "MdWin%d=" : "Window%d=", window);
    markers.push_back(marker);
  }
  static constexpr SPartFaults kFaults{"OnChildReceived: VMD (Camera) raw data marker not found",
                                       "OnChildReceived: Not enough VMD (Camera) raw data",
                                       "OnChildReceived: No CrLf found at end of VMD (Camera) data line",
                                       "OnChildReceived: No VMD (Camera) data present"};
  int32_t values[4] = {};
  size_t failed = 0;
  // The camera's alarm lines may end without a line end.
  if (const char* fault = ReadPartNumbers(body, markers, streamType != 0, kFaults, values, failed)) {
    // The fault is compared by address, so ReadPartNumbers has to hand back the pointers from
    // kFaults. Only a missing first marker closes the port, after which the idle pass can request
    // the stream again; a fault in a later window is logged and the connection stays.
    if (failed == 0 && fault == kFaults.Missing) {
      // Not a part of the stream: start it anew.
      if (CPort* port = m_RawData.GetPort()) port->Close();
    } else {
      Log(fault, eLogError);
    }
    return false;
  }
  const CIoPin pin = DetectionPinForPart();
  if (pin.PinNumber == -1) return false;
  // Parts still arriving for a disabled pin are accepted without effect.
  if (!pin.Enable) return true;
  // One window is enough to raise the detection. In stream type 0 any value above 0 counts; in the
  // others the value must exceed the window's threshold, so with 400 a value of 401 counts and 400
  // does not.
  bool on = false;
  for (int32_t window = 0; window < 4; ++window)
    on = on || (streamType != 0 ? values[window] > m_Thresholds[window].GetValue() : values[window] > 0);
  const bool state = on != pin.Invert;
  // In stream type 0 a quiet part for a pin that is already off changes nothing and is not stored.
  // Other types go on, so their window values are stored even without a detection.
  if (pin.State == 0 && !state && streamType == 0) return true;
  StoreDetection(pin.PinNumber, state, values, 4, now);
  return true;
}

// Acts on the change of the detection pin's enable: staying enabled restarts a connected stream,
// switching off or on sends the command for it, and staying disabled sends nothing. The previous
// enable is taken before CIoBox::SetPin stores the new pin.
bool CCorvellJqmMpeg4IoBox::SetPin(const CIoPin& pin) {
  const bool detection = pin.Type == kObjectDataPin && GetDeviceIdNumber() > 0;
  const bool wasEnabled = detection && TakePreviousDetectionEnable();
  const bool result = CIoBox::SetPin(pin);
  if (!detection) return result;
  if (wasEnabled && pin.Enable) {
    if (m_RawData.IsRunning() && IsStreamConnected()) RequestStreamRestart();
  } else if (wasEnabled) {
    SendGetCommand(kSwitchOff, "MdAlarmDataOff");
    // The switch command needs a running worker to go out, so the box is opened if necessary, even
    // for switching off.
    if (!IsRunning()) Open();
  } else if (pin.Enable) {
    // With every setting marked as pending, the one request raised for the first threshold carries
    // all 17.
    if (!m_MotionSettingsSent.load()) {
      for (const SSetting& setting : Settings()) setting.Property->SetRequestPending(true);
      RequestThreshold1();
    }
    ExcludeRecorderDetection();
    SendGetCommand(kSwitchOn, "MdAlarmDataOn");
    if (!IsRunning()) Open();
  }
  return result;
}

void CCorvellJqmMpeg4IoBox::SetObjectPinState(int32_t number, int32_t state, int32_t value, int32_t value2,
                                              int32_t value3, int32_t value4) {
  SetDetectionPinState(kObjectDataPin, number, state, value, value2, value3, value4);
}

// Sets the 17 motion settings again from their own present text, so their values stay as they are,
// and then starts a request through the first threshold. Areas come first here, but the order
// within the request is still that of Settings.
bool CCorvellJqmMpeg4IoBox::SetAllInitialParameters() {
  std::vector<IProperty*> order;
  for (auto& property : m_DetectionAreas) order.push_back(&property);
  for (auto& property : m_Thresholds) order.push_back(&property);
  for (auto& property : m_Sensitivities) order.push_back(&property);
  for (auto& property : m_AreaEnables) order.push_back(&property);
  order.push_back(&m_DisableDuration);
  for (IProperty* property : order) {
    property->DecreaseReading();
    property->SetRequestPending(false);
    property->SetValueFromText(property->GetValueText().c_str());
    property->SetDirty(true);
  }
  // The stream type goes back to 0 and is confirmed at once, because it has no key in Settings and
  // SendPropertyRequest would refuse it.
  m_AlarmStreamType.SetValueFromText("0");
  m_AlarmStreamType.ConfirmRequest();
  m_AlarmStreamType.SetDirty(true);
  return RequestThreshold1();
}

// A row holds type, name, input key, output key and the numbers of inputs and outputs. A key is
// given just where the model has a single pin of that direction, and then has no number in it.
// With two pins the key is null.
const SCorvellMpeg4Model* CCorvellJqmMpeg4ModelIoBox::FindModel(int32_t type) {
  static constexpr SCorvellMpeg4Model kModels[] = {
      {56, "JQM-Q03 IO-Box", "Sensor", "alarmout", 1, 1}, {55, "JQM-Q02 IO-Box", "Sensor", "alarmout", 1, 1},
      {40, "JQM-Q10 IO-Box", "Sensor", "alarmout", 1, 1}, {49, "JQM-Q11 IO-Box", nullptr, "alarmout", 2, 1},
      {45, "JQM-Q07 IO-Box", "Sensor", nullptr, 1, 2},    {42, "JQM-Q05 IO-Box", "Sensor", nullptr, 1, 2},
      {47, "JQM-Q15 IO-Box", nullptr, nullptr, 2, 2},
  };
  for (const SCorvellMpeg4Model& model : kModels) {
    if (model.Type == type) return &model;
  }
  return nullptr;
}

CCorvellJqmMpeg4ModelIoBox::CCorvellJqmMpeg4ModelIoBox(bool quiet, const SCorvellMpeg4Model& model)
    : CCorvellJqmMpeg4IoBox(quiet) {
  m_Type.InitValue(model.Type);
  SetName(model.Name);
  // A null key keeps the inherited format, so type 49 with its two inputs changes only the output
  // key.
  if (model.InputKey != nullptr) m_InputKeyFormat = model.InputKey;
  if (model.OutputKey != nullptr) m_OutputKeyFormat = model.OutputKey;
  AddInputPins(model.Inputs);
  AddOutputPins(model.Outputs, false);
  AddMotionPins(1, "VMD (Camera)");
}
