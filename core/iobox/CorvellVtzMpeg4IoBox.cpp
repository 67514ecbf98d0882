/*
 * Runs activity detection in two windows of one station channel: settings go out as requests on
 * the box's own connection, results come back on the raw-data child's stream. SetPin starts it:
 * switching the detection pin on marks the settings pending and sends "AlarmDataOn", whose good
 * reply opens the child. The child's idle command then asks for the stream, and each part passes
 * through ApplyActivityData into the pin. Replies and errors are matched to their requests by
 * description text, so those strings must agree across the methods. The last class adds a fixed
 * set of pins and an output mode request.
 */
#include "core/iobox/CorvellVtzMpeg4IoBox.h"

#include <algorithm>

#include "core/device/DeviceCategory.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TextTable.h"

CCorvellVtzMpeg4IoBox::CCorvellVtzMpeg4IoBox(bool quiet)
    : CCorvellJqmStreamIoBox(quiet, "/command/trigger.cgi?%s%s", "AlarmOut%d", kDetectionPin, kStreamDescription),
      m_Area1Enable(1, kArea1EnableText, "%d", 0),
      m_Area2Enable(0, kArea1EnableText + 1, "%d", 0),
      m_DetectionArea1(1, 1, 320, 240, kPropertyNoId, kPropertyNoId, kDetectionArea1Text, nullptr, 0),
      m_DetectionArea2(1, 1, 100, 100, kPropertyNoId, kPropertyNoId, kDetectionArea1Text + 1, nullptr, 0),
      m_Sensitivity1(5, kSensitivity1Text, "%d", 0),
      m_Sensitivity2(5, kSensitivity1Text + 1, "%d", 0),
      m_Channel(1, 3044, "%d", 0) {
  CTextTable& texts = *CTextTable::GetInstance();
  texts.AddText(3044, "Channel");
  // The captions "1" to "9" take the ids after the channel's: level 5 is the text "5" at 3049.
  // Both sensitivities share them.
  for (int32_t level = 1; level <= 9; ++level) {
    const CStdStr text(1, static_cast<char>('0' + level));
    texts.AddText(3044 + level, text.c_str());
    m_Sensitivity1.AddItem(level, 3044 + level);
    m_Sensitivity2.AddItem(level, 3044 + level);
  }
  m_Sensitivity1.InitValue(5);
  m_Sensitivity2.InitValue(5);
  SetName("VTZ Mpeg4 IO-Box");
  m_UserName.InitValue(CStdStr("pelor"));
  m_Password.InitValue(CStdStr("pelor"));
  AddProperty(&m_UserName, false, true, true, true);
  AddProperty(&m_Password, false, true, true, true);
  AddProperty(&m_Threshold, false, false, true, true);
  AddProperty(&m_Sensitivity, false, false, true, true);
  AddProperty(&m_ActivityArea, false, false, true, true);
  AddProperty(&m_Area1Enable, true, true, true, true);
  AddProperty(&m_Area2Enable, true, true, true, true);
  AddProperty(&m_DetectionArea1, true, true, true, true);
  AddProperty(&m_DetectionArea2, true, true, true, true);
  AddProperty(&m_Sensitivity1, true, true, true, true);
  AddProperty(&m_Sensitivity2, true, true, true, true);
  AddProperty(&m_Channel, true, true, false, true);
  // Channel is the box's place, not a setting of the station.
  m_Channel.SetReadOnly(true);
  // -1 stands for no channel yet: SendPropertyRequest refuses to send and the child does not ask
  // for alarm data until SetChannel has stored a real one.
  m_Channel.SetValueRead(-1);
  AddProperty(&m_AlarmStreamType, true, true, true, true);
  m_RawData.SetParent(this);
  m_RawData.SetName(m_RawData.GetName().c_str());
  m_RawData.SetName("VTZ Video Motion Detection");
  AddChildDevice(&m_RawData);
  m_ObjectDetectionFrameCount = 2;
}

CCorvellVtzMpeg4IoBox::~CCorvellVtzMpeg4IoBox() = default;

void CCorvellVtzMpeg4IoBox::AddActivityPins(int32_t count, const char* name) { AddDetectionPins(count, name); }

// The one list of detection settings, used for marking them pending, for sending them again after
// an error and for the initial values. A new setting belongs here and also needs its own branch in
// SendPropertyRequest.
std::vector<IProperty*> CCorvellVtzMpeg4IoBox::ActivitySettings() {
  return {&m_Area1Enable, &m_Area2Enable, &m_Sensitivity1, &m_Sensitivity2, &m_DetectionArea1, &m_DetectionArea2};
}

// Builds the request for one setting from the values held now. Sensitivity and area requests also
// carry their window's enable value. With channel 2, window 1 enabled and the area 1,1,320,240 the
// query ends in "ChannelNo=2&PartNo=1&Available=1&StartX=1&StartY=1&EndX=320&EndY=240".
bool CCorvellVtzMpeg4IoBox::SendPropertyRequest(int32_t index) {
  const int32_t channel = m_Channel.GetValue();
  IProperty* property = GetProperty(index);
  if (channel == -1 || property == nullptr) return false;
  // Confirmed before the request is sent; if it then fails, OnError marks the setting pending
  // again.
  property->ConfirmRequest();
  CStdStr path;
  if (property == &m_Area1Enable || property == &m_Area2Enable) {
    path.Format("/command/activitydetection.cgi?ChannelNo=%d&PartNo=%d&Available=%d", channel,
                property == &m_Area1Enable ? 1 : 2, static_cast<TProperty<int32_t>*>(property)->GetValue());
  } else if (property == &m_Sensitivity1) {
    path.Format("/command/activitydetection.cgi?ChannelNo=%d&PartNo=1&Available=%d&Sensitivity=%d", channel,
                m_Area1Enable.GetValue(), m_Sensitivity1.GetValue());
  } else if (property == &m_Sensitivity2) {
    path.Format("/command/activitydetection.cgi?ChannelNo=%d&PartNo=2&Available=%d&Sensitivity=%d", channel,
                m_Area2Enable.GetValue(), m_Sensitivity2.GetValue());
  } else if (property == &m_DetectionArea1) {
    const TRectangle<int32_t> area = m_DetectionArea1.GetValue();
    path.Format("/command/activitydetection.cgi?ChannelNo=%d&PartNo=1&Available=%d&StartX=%d&StartY=%d&EndX=%d&EndY=%d",
                channel, m_Area1Enable.GetValue(), area.left, area.top, area.right, area.bottom);
  } else if (property == &m_DetectionArea2) {
    const TRectangle<int32_t> area = m_DetectionArea2.GetValue();
    // The second window's coordinates are padded to three digits, so 1 goes out as "001".
    path.Format(
        "/command/activitydetection.cgi?ChannelNo=%d&PartNo=2&Available=%d&StartX=%03d&StartY=%03d&EndX=%03d&EndY=%03d",
        channel, m_Area2Enable.GetValue(), area.left, area.top, area.right, area.bottom);
  } else {
    return false;
  }
  // OnError cuts the suffix " Request" off again to find the property by its name, so the two must
  // stay alike.
  SendGetCommand(path.c_str(), (property->GetName() + " Request").c_str());
  return true;
}

bool CCorvellVtzMpeg4IoBox::OnIdleCommand(os::CEvent* stopEvent) {
  // The result is ignored on purpose of the flow: a played sound does not end the pass here, only
  // a second one in RunIdlePass does.
  CCorvellJqmWithAudioOutputIoBox::OnIdleCommand(stopEvent);
  return RunIdlePass(CDateTime::Now());
}

bool CCorvellVtzMpeg4IoBox::RunIdlePass(CDateTime now) {
  // The station plays a second triggered sound file in the same pass.
  if (PlayAudioOutputPin()) return false;
  return RunStreamIdlePass(now);
}

// The channel is written straight into the key, so channel 2 gives "adalarmdata2=on". It is read
// when the request is built; a later change of channel does not alter a request already queued.
void CCorvellVtzMpeg4IoBox::SendAlarmDataSwitch(bool on) {
  CStdStr path;
  path.Format(on ? "/command/system.cgi?adalarmdata%d=on" : "/command/system.cgi?adalarmdata%d=off",
              m_Channel.GetValue());
  SendGetCommand(path.c_str(), on ? "AlarmDataOn" : "AlarmDataOff");
}

bool CCorvellVtzMpeg4IoBox::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!CDevice::OnReceived(reply, command)) return false;
  const CStdStr description = command.GetDescription();
  if (description == "IO Sense") {
    // The input states of the poll are read with the same dialect that built the request.
    ApplySenseReply(m_Dialect, reply.GetData());
  } else if (description == "AlarmDataOn") {
    OpenRawData();
  } else if (description == "AlarmDataOff") {
    // The stream is closed once the station has answered the switch-off, not when the request is
    // queued.
    CloseRawData();
  }
  return true;
}

// Sorts a failed request by its description and sees that what still matters is sent again, then
// slows the worker down.
void CCorvellVtzMpeg4IoBox::OnError(const CCommandBlock& command, int32_t kind) {
  CDevice::OnError(command, kind);
  // After an error the box falls back to stream type 0, so StoreDetection reports state changes
  // instead of value changes.
  if (m_AlarmStreamType.GetValue() == 1) m_AlarmStreamType.SetValue(0);
  auto* flowController = dynamic_cast<CHttpFlowController*>(m_FlowController);
  // 401 is the HTTP status for missing or refused credentials.
  if (kind == eDeviceErrorFlowController && flowController != nullptr && flowController->GetStatus() == 401)
    OnPropertyChanged(eDeviceCategoryIoBox, 34, 0, "IO Box Authentication Failure");
  const CStdStr description = command.GetDescription();
  if (description == "AlarmDataOn" || description == "AlarmDataOff") {
    // The pin may have been switched since the request was queued: a failed "AlarmDataOn" is
    // dropped when the pin is now disabled.
    const CIoPin pin = FirstDetectionPin();
    // Only a switch that still matches the pin goes out again, with the credentials of now.
    if (pin.PinNumber != -1 && pin.Enable == (description == "AlarmDataOn")) RequeueWithCurrentCredentials(command);
  } else if (description.size() > 8 && description.substr(description.size() - 8) == " Request") {
    // Its setting was confirmed when the request was built: it goes out again.
    if (IProperty* property = FindProperty(description.substr(0, description.size() - 8).c_str(), false, false)) {
      // Only the detection settings are marked again; a property outside the list is left alone.
      for (IProperty* setting : ActivitySettings()) {
        if (setting == property) property->SetRequestPending(true);
      }
    }
  }
  // Holds the worker for up to a second, so a station that keeps failing is not asked again
  // without a pause.
  WaitOnStop(1000);
}

bool CCorvellVtzMpeg4IoBox::OnChildIdleCommand(CDevice* child, os::CEvent*) {
  if (child != &m_RawData || dynamic_cast<CTcpIpPort*>(m_RawData.GetPort()) == nullptr) return false;
  const int32_t channel = m_Channel.GetValue();
  // On an open connection the alarm data path is not sent a second time. The description stays the
  // stream's own, so OnChildSend leaves the socket open.
  if (IsStreamConnected() || channel == -1) {
    SendChildGetCommand(m_RawData, "", kStreamDescription);
    return false;
  }
  if (FirstDetectionPin().PinNumber == -1) return false;
  CStdStr path;
  path.Format("/command/alarmdata.cgi?interval=7&ChannelNo=%d", channel);
  SendChildGetCommand(m_RawData, path.c_str(), kStreamDescription);
  return false;
}

bool CCorvellVtzMpeg4IoBox::OnChildReceived(CDevice* child, const CCommandBlock& reply, const CCommandBlock& command) {
  if (child != &m_RawData) return true;
  // Tested before the part is read: on a restart the part in hand is dropped, as it still belongs
  // to the old settings.
  if (TakeRestart()) return true;
  if (command.GetDescription() != kStreamDescription) return true;
  return ApplyActivityData(reply.GetData(), CDateTime::Now());
}

// Either window above 0 makes the pin active, and Invert turns that round. "AdWin1=0" and
// "AdWin2=35", each with its line end, give the values 0 and 35 and state true, or false on an
// inverted pin. An unreadable part is logged and changes nothing.
bool CCorvellVtzMpeg4IoBox::ApplyActivityData(const CDataArray& data, CDateTime now) {
  const CStdStr body = CIoBox::BodyText(data);
  static constexpr SPartFaults kFaults{"OnChildReceived: VMD (Camera) alarm data couldn't be found",
                                       "OnChildReceived: Not enough VMD (Camera) alarm data",
                                       "OnChildReceived: No CrLf found at end of data line",
                                       "OnChildReceived: No VMD (Camera) alarm data present"};
  int32_t values[2] = {};
  size_t failed = 0;
  if (const char* fault = ReadPartNumbers(body, {"AdWin1=", "AdWin2="}, true, kFaults, values, failed)) {
    Log(fault, eLogError);
    return false;
  }
  const CIoPin pin = DetectionPinForPart();
  if (pin.PinNumber == -1) return false;
  StoreDetection(pin.PinNumber, (values[0] > 0 || values[1] > 0) != pin.Invert, values, 2, now);
  return true;
}

// True means that the pin exists, not that it took the state: a disabled pin is left as it is.
// Changed is set even when the values are equal, and no event is raised here.
bool CCorvellVtzMpeg4IoBox::SetActivityPinState(int32_t number, int32_t state, int32_t value1, int32_t value2) {
  CSimpleLockGuard guard(m_PinLock);
  const int32_t index = IndexOfPin(number, kDetectionPin, true);
  if (index < 0) return false;
  CIoPin& pin = m_Pins[index];
  if (pin.Enable) {
    pin.State = state;
    pin.Value1 = value1;
    pin.Value2 = value2;
    pin.Changed = true;
  }
  return true;
}

// Compares the detection pin's Enable before and after. On to off sends the switch-off, on to on
// restarts the stream, off to on sends settings and switch, and off to off does nothing more.
// Without a positive device id the pin is only stored.
bool CCorvellVtzMpeg4IoBox::SetPin(const CIoPin& pin) {
  const bool detection = pin.Type == kDetectionPin && GetDeviceIdNumber() > 0;
  // Must run before the base call, which stores the new Enable. The short circuit leaves the pins
  // kept by a reload untouched when another type of pin is set.
  const bool wasEnabled = detection && TakePreviousDetectionEnable();
  const bool result = CIoBox::SetPin(pin);
  if (!detection) return result;
  if (wasEnabled && !pin.Enable) {
    SendAlarmDataSwitch(false);
    if (!IsRunning()) Open();
  } else if (wasEnabled) {
    // Asked for only while connected; otherwise the flag would wait and throw away the first part
    // of a later stream.
    if (m_RawData.IsRunning() && IsStreamConnected()) RequestStreamRestart();
  } else if (pin.Enable) {
    ExcludeRecorderDetection();
    for (IProperty* setting : ActivitySettings()) setting->SetRequestPending(true);
    SendAlarmDataSwitch(true);
    // The requests need a running worker to go out, so a stopped box is opened.
    if (!IsRunning()) Open();
  }
  return result;
}

// An enabled pin is switched off under the old channel and on again under the new one, since each
// switch request names the channel of its moment. Going from 1 to 2 builds "adalarmdata1=off" and
// then "adalarmdata2=on"; storing the channel first would leave channel 1 switched on.
void CCorvellVtzMpeg4IoBox::SetChannel(int32_t channel) {
  const CIoPin pin = FirstDetectionPin();
  if (pin.PinNumber != -1 && pin.Enable) {
    CIoPin changed = pin;
    changed.Enable = false;
    SetPin(changed);
    m_Channel.SetValueRead(channel);
    changed.Enable = true;
    SetPin(changed);
  } else if (pin.PinNumber != -1) {
    m_Channel.SetValueRead(channel);
  }
  SetDirtyDevice(true);
}

// Scales both windows to a new picture size. From 320 x 240 to 640 x 480 both factors are 2, so
// 1,1,320,240 becomes 2,2,640,480. The casts cut off fractions: at half size a left edge of 1
// becomes 0. Left and top are kept at 0 or more, right and bottom within the new size.
bool CCorvellVtzMpeg4IoBox::SetActivityArea(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight) {
  // Nothing to scale from.
  if (oldWidth <= 0 || oldHeight <= 0) return false;
  const double scaleX = static_cast<double>(newWidth) / oldWidth;
  const double scaleY = static_cast<double>(newHeight) / oldHeight;
  for (TRectangleProperty<int32_t>* property : {static_cast<TRectangleProperty<int32_t>*>(&m_DetectionArea1),
                                                static_cast<TRectangleProperty<int32_t>*>(&m_DetectionArea2)}) {
    const TRectangle<int32_t> area = property->GetValue();
    CStdStr text;
    text.Format("%d,%d,%d,%d", std::max(0, static_cast<int32_t>(area.left * scaleX)),
                std::max(0, static_cast<int32_t>(area.top * scaleY)),
                std::min(newWidth, static_cast<int32_t>(area.right * scaleX)),
                std::min(newHeight, static_cast<int32_t>(area.bottom * scaleY)));
    property->SetValueFromText(text.c_str());
  }
  SetDirtyDevice(true);
  return true;
}

bool CCorvellVtzMpeg4IoBox::SetAllInitialParameters() {
  for (IProperty* property : ActivitySettings()) {
    property->DecreaseReading();
    // Writes back the text the setting already holds, so the value itself is meant to stay the
    // same.
    property->SetValueFromText(property->GetValueText().c_str());
  }
  return true;
}

void CCorvellVtzMpeg4IoBox::CommitAllParameters() {
  for (IProperty* property : ActivitySettings()) property->RemoveRequest();
}

// The inputs are added before the activity pin, because its number follows the inputs already in
// the table: after four of them it is 5.
CCorvellVtzQ32IoBox::CCorvellVtzQ32IoBox(bool quiet) : CCorvellVtzMpeg4IoBox(quiet) {
  SetName("VTZ-Q32 IO-Box");
  m_Type.InitValue(48);
  AddInputPins(4);
  AddOutputPins(4, false);
  AddActivityPins(1, "VMD (Camera)");
}

bool CCorvellVtzQ32IoBox::SetPin(const CIoPin& pin) {
  const bool result = CCorvellVtzMpeg4IoBox::SetPin(pin);
  if (pin.Type == kAlarmOutputPin) {
    CStdStr path;
    // Here Enable chooses the output's mode: output 2 enabled gives "AoSelect=2&Mode=1". The
    // detection handling of the base call has already run by then.
    path.Format("/command/alarm.cgi?AoSelect=%d&Mode=%d", pin.PinNumber, pin.Enable ? 1 : 0);
    SendGetCommand(path.c_str(), "IO Set");
  }
  return result;
}
