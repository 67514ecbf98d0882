/*
 * Runs the I/O pins of a library-served model as a polling cycle. OnIdleCommand starts alarm
 * monitoring once a pin is enabled, sends changed outputs, ends expired pulses and queues a status
 * request; OnReceived hands the answer to ApplyIoStatus, which moves the library's states into the
 * pins. The pin list is shared under m_PinLock, and library calls and change notifications are
 * made after that lock is let go. m_AlarmMonitoring tells whether the cycle may read status.
 * Errors and changed credentials lead to OnDeviceNotUsed, which stops monitoring and renews the
 * connection data so that a later pass can start again.
 */
#include "core/library/SwitchingIoBox.h"

#include <initializer_list>

#include "core/device/DeviceCategory.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/IoManager.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TextTable.h"
#include "platform/os/Event.h"
#include "platform/os/Waitable.h"
#include "plugins/base/LibraryDevice.h"

namespace {

constexpr const char* kRequestPinStatus = "Request PinStatus";
constexpr const char* kRetryStreaming = "Retry Start I/O Streaming";
constexpr const char* kRawDataCommand = "Moving Object Detection RawData";
constexpr int32_t kStatusRoom = 256;

// The library's status kinds and the pin types they report.
int32_t PinTypeOfKind(int32_t kind) {
  // A kind without a case, 3 among them, gives -1, which is meant to equal no pin's type, so
  // ApplyIoStatus passes over such entries.
  switch (kind) {
    case 0: return CIoBox::kInputPin;
    case 1: return CIoBox::kAlarmOutputPin;
    case 2: return CIoBox::kLibraryPin;
    case 4: return CSwitchingIoBox::kTamperingPin;
    default: return -1;
  }
}

// The end is exclusive: a pulse of 500 ms still runs after 499 ms and is over at 500. A clock set
// back to before the start also ends it. The duration is widened before the multiplication, which
// could otherwise pass the 32-bit range.
bool IsPulseRunning(CDateTime start, int32_t durationMs, CDateTime now) {
  return now >= start && now < start + CTimeInterval(int64_t{durationMs} * kTicksPerMillisecond);
}

}  // namespace

CSwitchingIoBox::CSwitchingIoBox(bool quiet, const char* model) : TLibraryDevice(quiet, eDeviceTypeLibraryDevice) {
  // Must be set before ReadLibraryCapabilities, which chooses defaults by the beginning of this
  // name.
  m_ModelName = InitLibraryIdentity(model, " IoBox");
  SetIdleWait(-1);
  SetReceiveBufferSize(1024);
  InitLibraryProperties();
  m_LibraryDevice = m_Binding.CreateObject(m_ModelName.c_str());
  ReadLibraryCapabilities();
  // Detection raw data gets a library object of its own, beside the one for pins and monitoring.
  // SupportsDetection is asked after the capabilities have been read.
  if (m_LibraryDevice != nullptr && SupportsDetection()) m_RawDataObject = m_Binding.CreateObject(m_ModelName.c_str());
  m_AlarmMonitoring.store(false);
  m_PositionsReceived.store(false);
  m_UserName.SetValue(CStdStr("fune"));
  m_Password.SetValue(CStdStr("pelor"));
  if (SupportsDetection()) BuildDefaultPositionList();
}

CSwitchingIoBox::~CSwitchingIoBox() {
  ClearPositionList();
  m_Binding.ReleaseObject(m_RawDataObject);
}

void CSwitchingIoBox::InitLibraryProperties() {
  CTextTable& texts = *CTextTable::GetInstance();
  const std::pair<int32_t, const char*> names[] = {
      {3028, "PositionMode"},   {3029, "DetectionPosition"}, {3031, "MinObjectWidth"},
      {3032, "MinObjectHeight"}, {3033, "MaxObjectWidth"},  {3034, "MaxObjectHeight"},
      {3038, "SupportDCU"},     {3039, "SupportMOD"},        {3040, "SupportUOD"},
      {3041, "SupportEdgeWQZ"}, {3042, "VMDType"}};
  for (const auto& [id, text] : names) texts.AddText(id, text);
  for (IProperty* property : std::initializer_list<IProperty*>{
           &m_UserName, &m_Password, &m_TamperLevel, &m_PositionMode, &m_DetectionPosition, &m_Threshold,
           &m_Area1Enable, &m_Area1Active, &m_DetectionArea1, &m_Area2Enable, &m_Area2Active, &m_DetectionArea2,
           &m_Area3Enable, &m_Area3Active, &m_DetectionArea3, &m_Area4Enable, &m_Area4Active, &m_DetectionArea4,
           &m_MinObjectWidth, &m_MinObjectHeight, &m_MaxObjectWidth, &m_MaxObjectHeight, &m_AlarmStreamType})
    AddProperty(property, true, true, true, true);
  // The support flags are registered apart from the others because their third argument is false.
  // ReadLibraryCapabilities fills them in.
  for (IProperty* property :
       std::initializer_list<IProperty*>{&m_SupportDCU, &m_SupportMOD, &m_SupportUOD, &m_SupportEdgeWQZ})
    AddProperty(property, true, true, false, true);
  AddProperty(&m_VMDType, true, true, true, true);
}

void CSwitchingIoBox::ReadLibraryCapabilities() {
  if (m_LibraryDevice == nullptr) return;
  SLibDDeviceInfo device;
  if (!IsLibraryDone(m_LibraryDevice->GetDeviceInfo(&device))) return;
  m_Manufacturer.SetValue(CStdStr(device.maker));
  SLibDPanTiltInfo panTilt;
  m_LibraryDevice->GetPanTiltInfo(&panTilt);
  // Copied before the release, since the preset count is still needed after the structure has gone
  // back to the library.
  const SLibDPanTiltInfo copy = panTilt;
  m_LibraryDevice->ReleasePanTiltInfo(&panTilt);
  m_PresetsAvailable = copy.presetCount > 0;
  SLibDIoInfo io;
  if (!IsLibraryDone(m_LibraryDevice->GetIoInfo(&io))) return;
  AddInputPins(io.inputCount);
  AddOutputPins(io.outputCount, false);
  // The library's flags: DCU, moving-object, unattended-object and edge-WQZ support.
  const bool movingObjects = io.detection;
  const bool unattendedObjects = io.secondFlag;
  // Input and output pins exist by now. A model with neither kind of detection ends here, so the
  // tampering pin, the tamper level and the edge flag further down are set up for detecting models
  // alone.
  if (!movingObjects && !unattendedObjects) return;
  AddNamedPins(1, "VMD (Camera)");
  // The narrow models start with a lower threshold, 16 instead of 30, and a minimum object width
  // of 1 instead of 16.
  const bool narrowModel = movingObjects && m_ModelName.compare(0, 6, "VTZ-KB") == 0;
  m_Threshold.InitValue(narrowModel ? 16 : 30);
  m_PositionMode.InitValue(kCurrentPosition);
  m_DetectionPosition.InitValue(kCurrentPosition);
  m_DetectionArea1.InitValue({3, 3, 637, 477});
  m_DetectionArea2.InitValue({1, 200, 100, 300});
  m_DetectionArea3.InitValue({200, 1, 300, 100});
  m_DetectionArea4.InitValue({200, 200, 300, 300});
  // All four areas start active, but area 1 is the one that starts enabled.
  m_Area1Enable.InitValue(1);
  for (TProperty<int32_t>* enable : {&m_Area2Enable, &m_Area3Enable, &m_Area4Enable}) enable->InitValue(0);
  for (TProperty<int32_t>* active : {&m_Area1Active, &m_Area2Active, &m_Area3Active, &m_Area4Active})
    active->InitValue(1);
  m_MinObjectWidth.InitValue(narrowModel ? 1 : 16);
  m_MinObjectHeight.InitValue(16);
  m_MaxObjectWidth.InitValue(639);
  m_MaxObjectHeight.InitValue(479);
  if (unattendedObjects) {
    m_UnattendedDetectionTime.InitValue(40);
    m_PositionMode.InitValue(kCurrentPosition);
  }
  const std::pair<TProperty<int32_t>*, bool> supports[] = {
      {&m_SupportDCU, io.firstFlag}, {&m_SupportMOD, movingObjects}, {&m_SupportUOD, unattendedObjects}};
  // Not read back from the details: the library is the only source.
  for (const auto& [property, flag] : supports) {
    property->InitValue(flag ? 1 : 0);
    property->SetReadOnly(true);
  }
  // Leaves the list empty; the constructor builds the default positions after this method has
  // returned.
  ClearPositionList();
  if (io.tampering) {
    CIoPin pin;
    pin.Type = kTamperingPin;
    pin.Name = "TamperingAlarm";
    pin.Enable = false;
    {
      CSimpleLockGuard guard(m_PinLock);
      // The tampering pin is numbered after all pins that are not alarm outputs, which are left
      // out of the count: with five such pins it becomes number 6. ApplyIoStatus later matches
      // library entries by this number together with the type.
      int32_t others = 0;
      for (const CIoPin& existing : m_Pins)
        if (existing.Type != kAlarmOutputPin) ++others;
      pin.PinNumber = others + 1;
    }
    // Added once the guard's block has ended, so the pin lock is not held during the call.
    AddPin(pin);
  }
  m_TamperLevel.SetValue(1);
  if (io.lastFlag) {
    m_SupportEdgeWQZ.InitValue(1);
    m_SupportEdgeWQZ.SetReadOnly(true);
  }
}

void CSwitchingIoBox::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  // A port is made only when this device owns its port and the base class has left none.
  if (m_OwnsPort && m_Port == nullptr) m_Port = MakeLibraryDevicePort(GetName(), IsQuiet());
  if (IsQuiet()) UnregisterLogCallers(true, true);
  if (GetDeviceIdNumber() != 0) BuildDefaultPositionList();
}

bool CSwitchingIoBox::ApplyConnectInfo() {
  if (m_LibraryDevice == nullptr) return false;
  SLibDConnectInfo info;
  if (!FillLibraryConnectInfo(m_Port, m_UserName.GetValue(), m_Password.GetValue(), info)) return false;
  bool done = IsLibraryDone(m_LibraryDevice->SetConnectInfo(&info));
  // The call stands before "&& done" so that the second object receives the connection data even
  // when the first one refused it. The result is true only if both accepted.
  if (m_RawDataObject != nullptr) done = IsLibraryDone(m_RawDataObject->SetConnectInfo(&info)) && done;
  return done;
}

// The values stay the same; the calls matter for what SetValue sets off besides storing.
// SendPropertyRequest is where a pending request on either property leads to a restart of
// monitoring.
void CSwitchingIoBox::RequestConnectionRetry() {
  m_UserName.SetValue(m_UserName.GetValue());
  m_Password.SetValue(m_Password.GetValue());
}

void CSwitchingIoBox::OnThreadStart() {
  CIoBox::OnThreadStart();
  RequestConnectionRetry();
  ApplyConnectInfo();
}

void CSwitchingIoBox::XmlExchangeProperties(CStructuredElement& element, bool store) {
  CIoBox::XmlExchangeProperties(element, store);
  // After loading, the stored credentials go to the library at once. Storing changes nothing
  // there.
  if (!store) ApplyConnectInfo();
}

// The description is all that tells these commands apart: OnSend and OnReceived compare it with
// the constants at the top, so both ends must use the same text.
void CSwitchingIoBox::QueueNamedCommand(const char* description) {
  CCommandBlock command;
  command.SetDescription(description);
  QueueCommand(command, false);
}

void CSwitchingIoBox::Pause(uint32_t milliseconds) {
  // Waiting on the stop event lets a thread stop cut the pause short. Without such an event there
  // is no pause at all.
  if (const std::shared_ptr<os::CEvent> stop = GetThreadStopEvent()) os::WaitForSingleObject(*stop, milliseconds);
}

// Works in three steps: collect what is due while holding the pin lock, call the library with
// copies, then send notifications. Returns false while a pin is enabled and true once monitoring
// has been stopped because none is.
bool CSwitchingIoBox::OnIdleCommand(os::CEvent* /*stopEvent*/) {
  ArmIdleExit(GetIdleCloseSpan());
  const CDateTime now = CDateTime::Now();
  int32_t enabled = 0;
  bool startMonitoring = false;
  std::vector<CIoPin> toSend;
  std::vector<int32_t> outputChanges;
  std::vector<int32_t> detectionChanges;
  {
    CSimpleLockGuard guard(m_PinLock);
    for (CIoPin& pin : m_Pins) {
      if (!pin.Enable) continue;
      ++enabled;
      if (!m_AlarmMonitoring.load() && m_LibraryDevice != nullptr) startMonitoring = true;
      if (pin.Type == kAlarmOutputPin) {
        // True for an output without a pulse and for one whose pulse has not begun, so that a
        // change on either is sent. With a duration of 500 ms, the pass that finds Changed sends
        // On and notes the time; the first pass at 500 ms or later clears the time, sets the state
        // to 0 and sends Off. A change that coincides with the end of a pulse waits for the next
        // pass.
        bool running = pin.PulseDuration <= 0 || pin.PulseStartTime.IsZero();
        if (pin.PulseDuration > 0 && !pin.PulseStartTime.IsZero()) {
          running = IsPulseRunning(pin.PulseStartTime, pin.PulseDuration, now);
          if (!running) {
            pin.PulseStartTime = CDateTime();
            if (pin.State != 0) {
              pin.State = 0;
              outputChanges.push_back(pin.PinNumber);
            }
            toSend.push_back(pin);
          }
        }
        // A change made during a running pulse is sent as well and starts its time afresh.
        if (running && pin.Changed) {
          pin.Changed = false;
          toSend.push_back(pin);
          if (pin.PulseDuration > 0) pin.PulseStartTime = now;
        }
      } else if (pin.Type == kLibraryPin) {
        // A detection pulse is kept on this side and nothing is sent to the library.
        // m_LastDetectionPulse is one time for the whole device; while it is set, ApplyIoStatus
        // leaves the state of a pulsed detection pin alone, and clearing it lets the library's
        // state through again.
        if (pin.PulseDuration > 0 && !m_LastDetectionPulse.IsZero() &&
            !IsPulseRunning(m_LastDetectionPulse, pin.PulseDuration, now)) {
          m_LastDetectionPulse = CDateTime();
          if (pin.State != 0) {
            pin.State = 0;
            detectionChanges.push_back(pin.PinNumber);
          }
        }
        if (pin.Changed) {
          pin.Changed = false;
          if (pin.PulseDuration > 0) m_LastDetectionPulse = now;
        }
      }
    }
    // Replaces the span armed at the top with five seconds when no pin is enabled.
    if (enabled == 0) ArmIdleExit(CTimeInterval(int64_t{5000} * kTicksPerMillisecond));
  }
  if (startMonitoring) {
    // On failure the flag stays down, so the next pass with an enabled pin tries again.
    if (IsLibraryDone(m_LibraryDevice->StartAlarmMonitoring())) {
      m_AlarmMonitoring.store(true);
    } else {
      Log("Failed to Start Io Monitoring.", eLogError);
    }
  }
  // These are copies, so the pin list may change while the library is being called.
  for (const CIoPin& pin : toSend) {
    if (m_LibraryDevice == nullptr) break;
    SLibDIoOutput output;
    output.number = pin.PinNumber;
    output.kind = -1;
    output.enabled = false;
    // An inverted pin sends the opposite level: state 1 goes out as 0, and state 0 as 1.
    output.state = (pin.State != 0) != pin.Invert ? 1 : 0;
    if (!IsLibraryDone(m_LibraryDevice->SetAlarmOutput(&output))) {
      Log("Failed to Change Output Io.", eLogError);
      // The camera's output did not move: the pin goes back, so that the state shown is
      // the camera's and a later command is sent again.
      bool reverted = false;
      {
        CSimpleLockGuard guard(m_PinLock);
        const int32_t index = IndexOfPin(pin.PinNumber, kAlarmOutputPin, true);
        // Reverted only while the pin still holds the state that failed. If a newer command has
        // changed it in the meantime, that command stays and is sent in its turn.
        if (index >= 0 && m_Pins[index].State == pin.State) {
          m_Pins[index].State = pin.State != 0 ? 0 : 1;
          m_Pins[index].PulseStartTime = CDateTime();
          reverted = true;
        }
      }
      if (reverted) outputChanges.push_back(pin.PinNumber);
      continue;
    }
    if (!IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogInfo, this)) {
      CStdStr line;
      line.Format("OnIdleCommand: Output pin #%d '%s' goes %s", pin.PinNumber, pin.Name.c_str(),
                  pin.State != 0 ? "On" : "Off");
      Log(line.c_str(), eLogInfo);
    }
  }
  for (const int32_t number : outputChanges) OnPropertyChanged(eDeviceCategoryIoBox, 4, number, "Output Change");
  for (const int32_t number : detectionChanges)
    OnPropertyChanged(eDeviceCategoryIoBox, 3, number, "Activity Input Change");
  if (enabled > 0) {
    // Queued even if the start has just failed; ApplyIoStatus then turns the answer down because
    // the flag is still false.
    if (m_AlarmMonitoring.load() || startMonitoring) QueueNamedCommand(kRequestPinStatus);
    return false;
  }
  if (m_LibraryDevice != nullptr) m_LibraryDevice->StopAlarmMonitoring();
  m_AlarmMonitoring.store(false);
  return true;
}

void CSwitchingIoBox::OnSend(const CCommandBlock& command) {
  CIoBox::OnSend(command);
  if (command.GetDescription() != kRetryStreaming) return;
  StartMonitoringForRetry();
}

void CSwitchingIoBox::StartMonitoringForRetry() {
  std::vector<CIoPin> pins;
  {
    CSimpleLockGuard guard(m_PinLock);
    // Copied so that the pin lock is not held during the library calls or the pause of three
    // seconds below.
    pins = m_Pins;
  }
  for (const CIoPin& pin : pins) {
    // The first enabled pin starts monitoring for the whole device; the flag then makes the loop
    // pass over the rest.
    if (!pin.Enable || m_AlarmMonitoring.load() || m_LibraryDevice == nullptr) continue;
    if (IsLibraryDone(m_LibraryDevice->StartAlarmMonitoring())) {
      m_AlarmMonitoring.store(true);
      continue;
    }
    Log("Failed to Start Io Monitoring.", eLogError);
    // Waits before the connection data are renewed, so that repeated failures do not follow one
    // another at full speed.
    Pause(3000);
    OnDeviceNotUsed();
    return;
  }
  // Skipped once m_PositionsReceived is set. OnDeviceNotUsed clears it, so the parameters are read
  // anew after a restart.
  if (SupportsDetection() && m_AlarmMonitoring.load() && !m_PositionsReceived.load() && m_LibraryDevice != nullptr)
    ReadDetectionParameters();
}

bool CSwitchingIoBox::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!CIoBox::OnReceived(reply, command)) return false;
  const CStdStr description = command.GetDescription();
  if (description == kRawDataCommand) return ApplyRawData();
  if (description == kRequestPinStatus) return ApplyIoStatus();
  return true;
}

bool CSwitchingIoBox::ApplyRawData() {
  if (m_RawDataObject == nullptr) return false;
  int32_t values[4] = {0, 0, 0, 0};
  if (!IsLibraryDone(m_RawDataObject->GetDetectionRawData(values))) return false;
  // Copies of the pins, so the comparison below sees the values from before this reading. The
  // first detection pin takes the result.
  const std::vector<CIoPin> detection = GetPinsOfType(kLibraryPin);
  if (detection.empty()) {
    Log("OnChildReceived: VMD (Camera) pin not found", eLogError);
    return false;
  }
  const CIoPin& pin = detection.front();
  // One positive value among the four is enough: 0, 0, 7, 0 gives true, which an inverted pin
  // turns into 0.
  bool state = values[0] > 0 || values[1] > 0 || values[2] > 0 || values[3] > 0;
  if (pin.Invert) state = !state;
  const bool changed =
      values[0] != pin.Value1 || values[1] != pin.Value2 || values[2] != pin.Value3 || values[3] != pin.Value4;
  bool held = false;
  {
    CSimpleLockGuard guard(m_PinLock);
    held = IsDetectionHeld(pin, state, CDateTime::Now(), m_LastDetectionPulse);
  }
  // While a pulse holds the pin its old state is passed on, but the four new values are stored
  // either way.
  CIoBox::SetLibraryPinState(pin.PinNumber, held ? pin.State : (state ? 1 : 0), values[0], values[1], values[2],
                             values[3]);
  // Tells of changed values, even where the on or off state has stayed the same.
  if (changed) OnPropertyChanged(eDeviceCategoryIoBox, 5, pin.PinNumber, "Activity Change");
  return true;
}

bool CSwitchingIoBox::ApplyIoStatus() {
  if (m_LibraryDevice == nullptr || !m_AlarmMonitoring.load()) return false;
  SLibDIoStatusList status;
  status.reserve(kStatusRoom);
  const int32_t result = m_LibraryDevice->GetIoStatus(&status);
  // This result ends the attempt but leaves monitoring running, unlike the other failures below.
  if (result == -300) return false;
  if (!IsLibraryFrame(result)) {
    // The alarm stream broke off: it is opened anew.
    m_AlarmMonitoring.store(false);
    // The flag rises again only if both calls succeed. Otherwise it stays down and OnIdleCommand
    // makes the next attempt.
    if (IsLibraryDone(m_LibraryDevice->StopAlarmMonitoring()) &&
        IsLibraryDone(m_LibraryDevice->StartAlarmMonitoring()))
      m_AlarmMonitoring.store(true);
    return false;
  }
  std::vector<int32_t> inputs;
  std::vector<int32_t> outputs;
  std::vector<int32_t> detections;
  const bool logChanges = !IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogInfo, this);
  std::vector<std::pair<CStdStr, uint32_t>> lines;  // logged once the pins are let go
  {
    CSimpleLockGuard guard(m_PinLock);
    for (CIoPin& pin : m_Pins) {
      // An output whose change has not been sent yet is left out, because the library still
      // reports the old level and would overwrite the command.
      if (!pin.Enable || (pin.Type == kAlarmOutputPin && pin.Changed)) continue;
      const SLibDIoStatus* last = nullptr;
      // Several entries may name the same pin, and the last one counts: 1 followed by 0 leaves 0,
      // without a notification for the step between.
      for (const SLibDIoStatus& entry : status)
        if (entry.number == pin.PinNumber && PinTypeOfKind(entry.kind) == pin.Type) last = &entry;
      if (last == nullptr) continue;
      int32_t state = last->state;
      // An unexpected state is logged but still used: 2 is kept as 2, or becomes 0 on an inverted
      // pin.
      if (state != 0 && state != 1) lines.push_back({"Invalid Pin Status", eLogError});
      if (pin.Invert) state = state == 0 ? 1 : 0;
      if (state == pin.State) continue;
      if (pin.Type == kLibraryPin && pin.PulseDuration > 0 && !m_LastDetectionPulse.IsZero()) continue;
      if (logChanges) {
        CStdStr line;
        line.Format("OnReceived: %s pin #%d '%s' changed state from %d to %d",
                    pin.Type == kInputPin ? "Input" : "Output", pin.PinNumber, pin.Name.c_str(), pin.State, state);
        lines.push_back({line, eLogInfo});
      }
      pin.State = state;
      // For an output this also makes OnIdleCommand send the state back to the library and, if the
      // pin has a pulse duration, start its time. A switch made at the camera is therefore ended
      // like one made here.
      pin.Changed = true;
      // Tampering is announced as an input, under the same text.
      if (pin.Type == kInputPin || pin.Type == kTamperingPin) inputs.push_back(pin.PinNumber);
      if (pin.Type == kAlarmOutputPin) outputs.push_back(pin.PinNumber);
      if (pin.Type == kLibraryPin) detections.push_back(pin.PinNumber);
    }
  }
  for (const auto& [line, level] : lines) Log(line.c_str(), level);
  for (const int32_t number : inputs) OnPropertyChanged(eDeviceCategoryIoBox, 3, number, "Input Change");
  for (const int32_t number : outputs) OnPropertyChanged(eDeviceCategoryIoBox, 4, number, "Output Change");
  for (const int32_t number : detections) OnPropertyChanged(eDeviceCategoryIoBox, 3, number, "Activity Input Change");
  return true;
}

bool CSwitchingIoBox::SetPin(const CIoPin& pin) {
  // Surplus pins go first, so that the rest of the method works on the list the library can serve.
  if (m_LibraryDevice != nullptr) TrimPinsToLibrary();
  if (pin.Type == kLibraryPin && GetDeviceIdNumber() > 0) {
    bool wasEnabled = false;
    {
      CSimpleLockGuard guard(m_PinLock);
      // The saved list is preferred when there is one, since it holds the enable state from before
      // the change. The first detection pin in it decides.
      const std::vector<CIoPin>& from = m_PreviousPins.empty() ? m_Pins : m_PreviousPins;
      for (const CIoPin& previous : from) {
        if (previous.Type != kLibraryPin) continue;
        wasEnabled = previous.Enable;
        break;
      }
      // Cleared after the loop because "from" may refer to this very list, and so that one
      // snapshot serves a single call.
      m_PreviousPins.clear();
    }
    // Done on the step from disabled to enabled, not when an enabled pin is set again.
    if (!wasEnabled && pin.Enable) ExcludeCameraDetection();
  }
  if (m_LibraryDevice != nullptr && pin.Type == kTamperingPin) {
    // The level is sent below, so the pending request is dropped to keep SendPropertyRequest from
    // sending it a second time.
    m_TamperLevel.RemoveRequest();
    SLibDConnectInfo connection;
    m_LibraryDevice->GetConnectInfo(&connection);
    // This combination is taken to mean that the object has no connection data yet, so they are
    // supplied before the tampering call.
    if (connection.hostName == "0.0.0.0" && connection.userName.empty() && connection.password.empty())
      ApplyConnectInfo();
    m_LibraryDevice->SetTamperingDetection(pin.Enable, m_TamperLevel.GetValue());
  }
  if (m_LibraryDevice != nullptr && pin.Type == kLibraryPin) {
    m_VMDType.RemoveRequest();
    // The VMD type travels through this call as a plain yes or no: every value other than 0 counts
    // as true.
    m_LibraryDevice->SetAudioDetection(m_VMDType.GetValue() != 0);
  }
  return CIoBox::SetPin(pin);
}

void CSwitchingIoBox::TrimPinsToLibrary() {
  // Every library answers -100 here; only one that answers -101 has pins to give up.
  if (m_LibraryDevice->Reserved28(0) != -101) return;
  SLibDIoInfo io;
  if (!IsLibraryDone(m_LibraryDevice->GetIoInfo(&io))) return;
  std::vector<SIoPinRef> removed;
  {
    CSimpleLockGuard guard(m_PinLock);
    int32_t inputs = 0;
    int32_t outputs = 0;
    for (auto pin = m_Pins.begin(); pin != m_Pins.end();) {
      // Counts separately by type and keeps the earliest pins: with an input count of 2, the third
      // input is surplus. Pins of other types are not touched.
      const bool surplus = (pin->Type == kInputPin && ++inputs > io.inputCount) ||
                           (pin->Type == kAlarmOutputPin && ++outputs > io.outputCount);
      if (!surplus) {
        ++pin;
        continue;
      }
      // Noted before the erase, which makes the iterator invalid; the loop goes on from the one
      // that erase returns.
      removed.emplace_back(GetDeviceId(), pin->PinNumber, pin->Type);
      pin = m_Pins.erase(pin);
    }
  }
  if (removed.empty()) return;
  // The camera links of the removed pins are dropped as well, after the lock has been let go.
  if (auto* manager = dynamic_cast<CIoManager*>(GetDeviceManager(eDeviceCategoryIoBox)))
    for (const SIoPinRef& pin : removed) manager->RemovePinCameraList(pin);
  SetDirtyDevice(true);
}

void CSwitchingIoBox::ExcludeCameraDetection() {
  auto* manager = dynamic_cast<CIoManager*>(GetDeviceManager(eDeviceCategoryIoBox));
  if (manager == nullptr) return;
  manager->ExcludeCameraMetaData(*this);
  manager->ExcludeRecorderDetection(*this);
}

void CSwitchingIoBox::Close(bool closeChildren, bool graceful) {
  // Lowered before the stop, so that ApplyIoStatus turns away a status answer that comes in from
  // here on instead of reopening the stream.
  m_AlarmMonitoring.store(false);
  if (m_LibraryDevice != nullptr) m_LibraryDevice->StopAlarmMonitoring();
  CIoBox::Close(closeChildren, graceful);
}

void CSwitchingIoBox::OnDeviceNotUsed() {
  // Must be asked before the flag is lowered on the next line: the retry is meant for a device
  // that was not monitoring.
  if (!m_AlarmMonitoring.load()) RequestConnectionRetry();
  m_AlarmMonitoring.store(false);
  if (m_LibraryDevice != nullptr) {
    m_LibraryDevice->StopAlarmMonitoring();
    m_PositionsReceived.store(false);
  }
  if (m_RawDataObject != nullptr) m_RawDataObject->StopDetectionRawData();
  // Comes after the stops, so that the next start works with the current credentials.
  ApplyConnectInfo();
}

void CSwitchingIoBox::OnError(const CCommandBlock& command, int32_t kind) {
  CIoBox::OnError(command, kind);
  OnDeviceNotUsed();
}

bool CSwitchingIoBox::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property == nullptr) return false;
  bool credentialsChanged = false;
  // Both requests are cleared whichever property was asked for, so changing name and password
  // together causes one restart.
  for (TProperty<CStdStr>* credential : {&m_UserName, &m_Password}) {
    if (!credential->IsRequestPending()) continue;
    credential->RemoveRequest();
    credentialsChanged = true;
  }
  if (m_VMDType.IsRequestPending() && m_LibraryDevice != nullptr) {
    m_VMDType.RemoveRequest();
    m_LibraryDevice->SetAudioDetection(m_VMDType.GetValue() != 0);
  }
  // On failure the method leaves before the RemoveRequest on the requested property further down.
  if (SupportsDetection() && !SendDetectionRequests()) return false;
  if (m_TamperLevel.IsRequestPending() && m_LibraryDevice != nullptr) {
    m_TamperLevel.RemoveRequest();
    const std::vector<CIoPin> tampering = GetPinsOfType(kTamperingPin);
    // Without a tampering pin the detection is switched off; with several, the last one decides.
    const bool on = !tampering.empty() && tampering.back().Enable;
    m_LibraryDevice->SetTamperingDetection(on, m_TamperLevel.GetValue());
  }
  property->RemoveRequest();
  if (m_AlarmMonitoring.load()) {
    // OnDeviceNotUsed lowers the flag, so the check that follows fails and the retry command is
    // queued. If the credentials are unchanged, monitoring goes on and the method returns there.
    if (credentialsChanged) OnDeviceNotUsed();
    if (m_AlarmMonitoring.load()) return true;
  }
  if (credentialsChanged) QueueNamedCommand(kRetryStreaming);
  return true;
}
