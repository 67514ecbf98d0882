/*
 * Runs a camera's sensor inputs and alarm outputs through HTTP requests, and its activity
 * detection through a child device that holds a second connection open. Commands are tagged with a
 * description, and OnReceived and the child hooks use that tag to decide how to read a reply.
 * Enabling the detection pin switches the camera's raw data on and starts the child, either from
 * SetPin when the box is running or later from Open. Each activity part then updates the pin under
 * m_PinLock, and events follow after the lock is released.
 */
#include "core/iobox/CorvellJqmIoBox.h"

#include <cstdio>

#include "core/device/DeviceCategory.h"
#include "core/runtime/LogRouter.h"
#include "core/device/ports/WinsockPort.h"

namespace {

// The tag of the stream's own requests: OnChildSend leaves the socket alone for it, and
// OnChildReceived parses only replies that carry it.
constexpr const char* kRawDataDescription = "Activity RawData";

}  // namespace

CCorvellJqmIoBox::CCorvellJqmIoBox(bool quiet) : CIoBox(quiet, 47), m_RawData(quiet) {
  SetName("JQM IO-Box");
  m_Manufacturer.InitValue(CStdStr("Corvell Corporation"));
  SetReceiveBufferSize(1024);
  m_UserName.InitValue(CStdStr("pelor"));
  m_Password.InitValue(CStdStr("pelor"));
  m_Threshold.InitValue(104);
  m_Sensitivity.InitValue(4);
  m_ActivityArea.InitValue(TRectangle<int32_t>{1, 1, 640, 480});
  AddProperty(&m_UserName, false, true, true, true);
  AddProperty(&m_Password, false, true, true, true);
  AddProperty(&m_Threshold, true, true, true, true);
  AddProperty(&m_Sensitivity, true, true, true, true);
  AddProperty(&m_ActivityArea, true, true, true, true);
  m_RawData.SetParent(this);
  m_RawData.SetName("VMD (Camera)");
  AddChildDevice(&m_RawData);
  m_Dialect = MakerDialect("/command/main.cgi?Trigger=%s%s", m_InputKeyFormat, m_OutputKeyFormat);
}

// The child's worker calls the hooks of this box, so it is closed before any member is destroyed,
// and only then taken off the child list.
CCorvellJqmIoBox::~CCorvellJqmIoBox() {
  m_RawData.Close(true, false);
  RemoveChildDevice(&m_RawData);
}

void CCorvellJqmIoBox::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CreateCameraTransport(port, packetiser, flowController);
}

// Starts the stream for a detection pin that was enabled while the box was not running, a case in
// which SetPin leaves the child closed. The child is created once, before its first opening.
void CCorvellJqmIoBox::Open() {
  CIoBox::Open();
  const std::vector<CIoPin> pins = GetPinsOfType(kDetectionPin);
  if (!pins.empty() && pins.front().Enable && !m_RawData.IsRunning()) {
    if (!m_RawData.IsCreated()) m_RawData.Create(nullptr, nullptr, nullptr);
    m_RawData.Open();
  }
}

// Open and ApplyActivityData look only at the first pin of this type, so a second one would get no
// data.
void CCorvellJqmIoBox::AddCameraMotionPin(int32_t number, int32_t pulseDuration) {
  CIoPin pin;
  pin.Type = kDetectionPin;
  pin.PinNumber = number;
  pin.PulseDuration = pulseDuration;
  pin.Name = "VMD (Camera)";
  pin.Enable = false;
  AddPin(pin);
}

bool CCorvellJqmIoBox::OnIdleCommand(os::CEvent*) { return RunIdlePass(CDateTime::Now()); }

// An output step that reports true ends the pass, so the poll waits for a later one and alarm
// outputs go ahead of sensing. Both steps work with the same time.
bool CCorvellJqmIoBox::RunIdlePass(CDateTime now) {
  if (RunOutputStep(m_Dialect, now)) return false;
  return RunPollStep(m_Dialect, now, m_LastPollTime, true);
}

// Sends one setting to the camera. The request is confirmed before the property is identified, so
// a property without a camera command, such as the user name, is confirmed too and the method then
// returns false.
bool CCorvellJqmIoBox::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property == nullptr) return false;
  property->ConfirmRequest();
  CStdStr path;
  if (property == &m_Threshold) {
    path.Format("/command/activitydetection.cgi?ActThreshold=%d", m_Threshold.GetValue());
  } else if (property == &m_Sensitivity) {
    path.Format("/command/activitydetection.cgi?ActSensitivity=%d", m_Sensitivity.GetValue());
  } else if (property == &m_ActivityArea) {
    // Left and top are raised to at least 1 and the numbers padded to three digits: 0,0,640,480
    // goes out as "ActSet=001,001,640,480".
    const TRectangle<int32_t> area = m_ActivityArea.GetValue();
    path.Format("/command/activitydetection.cgi?ActSet=%03d,%03d,%03d,%03d", area.left < 1 ? 1 : area.left,
                area.top < 1 ? 1 : area.top, area.right, area.bottom);
  } else {
    return false;
  }
  SendGetCommand(path.c_str(), (property->GetName() + " Request").c_str());
  return true;
}

// The same inquiry serves all three settings. The property's name goes along as the description,
// which tells OnReceived which value to pick from the answer. The result is true even when nothing
// was sent.
bool CCorvellJqmIoBox::SendInquiry(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property != nullptr && property->IsReading() &&
      (property == &m_Threshold || property == &m_Sensitivity || property == &m_ActivityArea))
    SendGetCommand("/command/inquiry.cgi?inq=activity", property->GetName().c_str());
  return true;
}

// Sense replies go to the pins, replies named after a setting are read back into it, and any other
// reply is accepted without being looked at.
bool CCorvellJqmIoBox::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!CDevice::OnReceived(reply, command)) return false;
  const CStdStr description = command.GetDescription();
  if (description == "IO Sense") {
    ApplySenseReply(m_Dialect, reply.GetData());
    return true;
  }
  // How to read one setting back: the key in front of its value, and the messages for a missing
  // key and for too few numbers.
  struct SReadBack {
    IProperty* Property;
    const char* Key;
    const char* Missing;
    const char* Short;
  };
  const SReadBack readBacks[] = {
      {&m_Threshold, "ActThreshold=", "OnReceived: Threshold string not found", "OnReceived: Not enough threshold data"},
      {&m_Sensitivity, "ActSensitivity=", "OnReceived: Sensitivity string not found",
       "OnReceived: Not enough sensitivity data"},
      {&m_ActivityArea, "ActSet=", "OnReceived: VMD (Camera) area string not found",
       "OnReceived: Not enough VMD (Camera) area data"},
  };
  for (const SReadBack& readBack : readBacks) {
    if (description != readBack.Property->GetName()) continue;
    const CStdStr body = CIoBox::BodyText(reply.GetData());
    const CStdStr key(readBack.Key);
    const size_t at = body.find(key);
    if (at == CStdStr::npos) {
      Log(readBack.Missing, eLogError);
      return false;
    }
    // The value runs to the next '&' or to the end of the text.
    const size_t begin = at + key.size();
    const size_t end = body.find('&', begin);
    const CStdStr value = body.substr(begin, end == CStdStr::npos ? CStdStr::npos : end - begin);
    // The numbers only serve as a check: an area needs four, the other settings one, and an empty
    // value fails as well. The property then receives the text itself.
    int32_t numbers[4] = {};
    const int32_t wanted = readBack.Property == &m_ActivityArea ? 4 : 1;
    if (std::sscanf(value.c_str(), "%d,%d,%d,%d", &numbers[0], &numbers[1], &numbers[2], &numbers[3]) < wanted) {
      Log(readBack.Short, eLogError);
      return false;
    }
    readBack.Property->MarkValueRead(value.c_str());
    return true;
  }
  return true;
}

// The pin is stored first, whatever its type; only a detection pin also switches the camera and
// the stream.
bool CCorvellJqmIoBox::SetPin(const CIoPin& pin) {
  const bool result = CIoBox::SetPin(pin);
  if (pin.Type != kDetectionPin) return result;
  // The stream is closed before the camera is told to stop. The "off" request is queued only when
  // the box is running or opens by itself.
  if (!pin.Enable) {
    m_RawData.Close(true, false);
    if (IsRunning() || IsAutoOpen()) SendGetCommand("/command/activitydetection.cgi?ActRawData=off", "ActRawDataOff");
    return result;
  }
  SendGetCommand("/command/activitydetection.cgi?ActRawData=on", "ActRawDataOn");
  if (IsRunning() && !m_RawData.IsRunning()) {
    if (!m_RawData.IsCreated()) m_RawData.Create(nullptr, nullptr, nullptr);
    m_RawData.Open();
  }
  return result;
}

void CCorvellJqmIoBox::OnChildCreated(CDevice* child) {
  if (child != &m_RawData) return;
  if (TuneRawDataChild(m_RawData)) m_RawData.SetReceiveBufferSize(1024);
}

bool CCorvellJqmIoBox::OnChildIdleCommand(CDevice* child, os::CEvent*) {
  if (child != &m_RawData) return false;
  auto* port = dynamic_cast<CWinsockPort*>(m_RawData.GetPort());
  if (port == nullptr) return false;
  // The path that starts the stream is used only while the port has no connection, so a dropped
  // stream is requested again in the next idle pass.
  SendChildGetCommand(m_RawData, port->IsConnected() ? "" : "/command/actrawdata.cgi", kRawDataDescription);
  return false;
}

void CCorvellJqmIoBox::OnChildSend(CDevice* child, const CCommandBlock& command) {
  if (child != &m_RawData || command.GetDescription() == kRawDataDescription) return;
  // Any other request must not go down the open stream.
  if (auto* port = dynamic_cast<CWinsockPort*>(m_RawData.GetPort())) port->ShutdownAndCloseSocket(false);
}

// Replies to other requests on the child are accepted and ignored.
bool CCorvellJqmIoBox::OnChildReceived(CDevice* child, const CCommandBlock& reply, const CCommandBlock& command) {
  if (child != &m_RawData || command.GetDescription() != kRawDataDescription) return true;
  return ApplyActivityData(reply.GetData(), CDateTime::Now());
}

// Reads one hexadecimal level and applies it to the first detection pin: "ActRawData=1A" with its
// line end gives 26. Returns false, with a log entry, for a malformed part or when there is no
// such pin.
bool CCorvellJqmIoBox::ApplyActivityData(const CDataArray& data, CDateTime now) {
  const CStdStr body = CIoBox::BodyText(data);
  const CStdStr marker = "ActRawData=";
  const size_t at = body.find(marker);
  const char* fault = nullptr;
  uint32_t level = 0;
  // The line end is required before the number is read. Without that check a part cut off after
  // the "1" of "1A" would pass as level 1.
  if (at == CStdStr::npos) {
    fault = "OnChildReceived: Activity raw data marker not found";
  } else if (at + marker.size() >= body.size()) {
    fault = "OnChildReceived: Not enough activity raw data";
  } else if (body.find("\r\n", at + marker.size()) == CStdStr::npos) {
    fault = "OnChildReceived: No CrLf found at end of activity data line";
  } else if (std::sscanf(body.c_str() + at + marker.size(), "%x\r\n", &level) != 1) {
    fault = "OnChildReceived: No VMD (Camera) data present";
  }
  if (fault != nullptr) {
    Log(fault, eLogError);
    return false;
  }
  const auto value = static_cast<int32_t>(level);
  int32_t number = 0;
  bool stateChanged = false;
  bool valueChanged = false;
  {
    CSimpleLockGuard guard(m_PinLock);
    CIoPin* pin = nullptr;
    for (CIoPin& candidate : m_Pins) {
      if (candidate.Type == kDetectionPin) {
        pin = &candidate;
        break;
      }
    }
    if (pin == nullptr) {
      fault = "OnChildReceived: VMD (Camera) pin not found";
    } else {
      number = pin->PinNumber;
      // Any level above 0 counts as activity; on an inverted pin level 0 switches the state on
      // instead.
      const bool state = (value > 0) != pin->Invert;
      valueChanged = value != pin->Value1;
      // While the detection is held, State keeps its value but Value1 still follows the level, so
      // a value event can come without a state event.
      const bool held = IsDetectionHeld(*pin, state, now, m_LastActivityTime);
      stateChanged = !held && (state ? 1 : 0) != pin->State;
      if (!held) pin->State = state ? 1 : 0;
      pin->Value1 = value;
      // Only ever raised here, so a mark set earlier and not yet handled is not lost.
      pin->Changed = stateChanged || valueChanged || pin->Changed;
    }
  }
  if (fault != nullptr) {
    Log(fault, eLogError);
    return false;
  }
  if (stateChanged) OnPropertyChanged(eDeviceCategoryIoBox, 3, number, "Activity Input Change");
  if (valueChanged) OnPropertyChanged(eDeviceCategoryIoBox, 5, number, "Activity Change");
  return true;
}

// The table is static, so the returned pointer stays valid.
const SCorvellJqmModel* CCorvellJqmModelIoBox::FindModel(int32_t type) {
  static constexpr SCorvellJqmModel kModels[] = {
      {21, "VTZ-Q31 IO-Box", 1}, {41, "VTZ-Q31 IO-Box", 4}, {20, "JQM-Q01 IO-Box", 1},
      {24, "JQM-Q19 IO-Box", 1}, {17, "JQM-Q16 IO-Box", 3},
  };
  for (const SCorvellJqmModel& model : kModels) {
    if (model.Type == type) return &model;
  }
  return nullptr;
}

// The activity pin takes the number after the inputs, so they must be added first: type 41 has
// four inputs and gets activity pin 5.
CCorvellJqmModelIoBox::CCorvellJqmModelIoBox(bool quiet, const SCorvellJqmModel& model) : CCorvellJqmIoBox(quiet) {
  m_Type.InitValue(model.Type);
  SetName(model.Name);
  AddInputPins(model.Inputs);
  AddCameraMotionPin(GetPinCount() + 1, 1000);
  AddOutputPins(2, false);
}
