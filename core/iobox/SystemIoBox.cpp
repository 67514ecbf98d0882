/*
 * Keeps the list of raised system alerts and switches outputs by sending a request to a server or
 * to a group of cameras. SetSystemOutput only marks a pin; the next IdlePass turns the mark into a
 * request, times the pulse and sends the off request at its end. StartRequest hands the job to the
 * messenger manager, and OnNotify receives the outcome and clears the pin on an error. Pins,
 * commands, camera lists, pending job ids and alerts share m_PinLock, and notifications go out
 * after it is released.
 */
#include "core/iobox/SystemIoBox.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "core/device/DeviceCategory.h"
#include "core/device/ports/SystemAlert.h"
#include "core/device/MessengerManager.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TimeInterval.h"

namespace {

// Null until a lookup is registered; StartRequest then skips each camera, so a per-camera command
// sends nothing.
std::atomic<CSystemIoBox::FCameraAddressLookup> g_CameraAddressLookup{nullptr};

constexpr int32_t kPathStart = 9;
constexpr const char* kCameraMark = "%camera";
constexpr int64_t kAutoClearTicks = 10 * kTicksPerSecond;

// Reads one field of an alert code. The cast to unsigned keeps the shift from dragging in sign
// bits when bit 31 is set. Example: 0x430005C2 holds version 1 (shift 30), category 3 (shift 24),
// id 5 (shift 8), alert category 3 (shift 6) and detail 2 (shift 0).
uint32_t Bits(int32_t code, int shift, uint32_t mask) { return (static_cast<uint32_t>(code) >> shift) & mask; }
// Text without a leading number gives 0, and parsing stops at the first character that is no
// digit.
int32_t PlainInt(const CStdStr& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }
bool Contains(const CStdStr& text, const char* part) { return text.find(part) != CStdStr::npos; }

constexpr const char* kBoxName = "[ System IO-Box ]";

// The messenger manager is named after the box.
class CBoxMessengerManager : public CMessengerManager {
 public:
  explicit CBoxMessengerManager(bool quiet) : CMessengerManager(quiet) {
    m_Name = CStdStr(kBoxName) + " Messenger Manager";
  }
  // Unregistered while it is still of this class: the base destructor changes the object's
  // type under a job result that its messenger's thread is delivering.
  ~CBoxMessengerManager() override { NotifyRemoveListener(this); }
};

}  // namespace

void CSystemIoBox::SetCameraAddressLookup(FCameraAddressLookup lookup) { g_CameraAddressLookup.store(lookup); }

// LastSwitchTime is neither written nor read. PinNumber is read but not written here, as the
// attributes go into the pin's own element, and SerializePins then sets the number from the pin.
void SSystemOutputCommand::Serialize(CStructuredElement& element, bool write) {
  if (write) {
    element.AddAttribute("OnCommand", OnCommand.c_str());
    element.AddAttribute("OffCommand", OffCommand.c_str());
    element.AddAttribute("ServerName", ServerName.c_str());
    element.AddAttribute("IpPort", IpPort);
    element.AddAttribute("UseProxy", UseProxy);
    element.AddAttribute("ProxyServerName", ProxyServerName.c_str());
    element.AddAttribute("ProxyIpPort", ProxyIpPort);
    element.AddAttribute("ReceiveTimeOut", ReceiveTimeOut);
    return;
  }
  PinNumber = PlainInt(element.GetAttribute("PinNumber"));
  OnCommand = element.GetAttribute("OnCommand");
  OffCommand = element.GetAttribute("OffCommand");
  ServerName = element.GetAttribute("ServerName");
  IpPort = PlainInt(element.GetAttribute("IpPort"));
  UseProxy = element.GetAttribute("UseProxy") == "1";
  ProxyServerName = element.GetAttribute("ProxyServerName");
  ProxyIpPort = PlainInt(element.GetAttribute("ProxyIpPort"));
  ReceiveTimeOut = PlainInt(element.GetAttribute("ReceiveTimeOut"));
}

bool ParseOutputCommand(const CStdStr& command, SSystemCommandTarget& target) {
  target = SSystemCommandTarget();
  if (command.empty()) return false;
  CStdStr rest = command;
  const size_t slash = command.size() > kPathStart ? command.find('/', kPathStart) : CStdStr::npos;
  if (slash != CStdStr::npos) {
    target.Path = command.substr(slash);
    rest = command.substr(0, slash);
  }
  // With the camera mark, Host and Port stay empty and Rest keeps the mark; BuildRequest looks for
  // it there, and StartRequest takes the address from the camera.
  if (!Contains(rest, kCameraMark)) {
    const size_t colon = rest.rfind(':');
    if (colon != CStdStr::npos) {
      target.Port = rest.substr(colon + 1);
      rest = rest.substr(0, colon);
    }
    const size_t first = rest.find(':');
    // The 3 skips "://". The size check keeps substr from starting past the end, where it would
    // throw.
    if (first != CStdStr::npos && first + 3 <= rest.size()) target.Host = rest.substr(first + 3);
  }
  target.Rest = rest;
  return true;
}

// An empty command is valid and means that nothing is configured for that direction. Any other
// needs a path and either the camera mark or a host with a numeric port.
bool IsValidOutputCommand(const CStdStr& command) {
  if (command.empty()) return true;
  for (const char c : command) {
    // Where char is signed, bytes above 0x7F would be negative and fall under the 0x20 limit; the
    // cast lets them pass.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  SSystemCommandTarget target;
  ParseOutputCommand(command, target);
  if (target.Path.empty()) return false;
  if (Contains(target.Rest, kCameraMark)) return true;
  if (target.Host.empty() || target.Port.empty()) return false;
  // Digits only, because PlainInt would silently cut the port at the first other character.
  return std::all_of(target.Port.begin(), target.Port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

CSystemIoBox::CSystemIoBox(bool quiet)
    : CIoBox(quiet, 33), CObvCoreNotifyListener(false), m_Messengers(std::make_unique<CBoxMessengerManager>(quiet)) {
  CDevice::m_Name.InitValue(CStdStr(kBoxName));
  CObvCoreNotifyListener::m_Name = "Notify Listener";
  SetIdleWait(250);
  CIoPin pin;
  pin.Name = "System Alert";
  pin.Type = kSystemAlertPin;
  pin.PinNumber = kAlertPinNumber;
  // The alert pin exists from construction on, since AddSystemAlertInfo refuses an alert whose pin
  // is not found. The base version is enough here: only output pins need a command entry.
  CIoBox::AddPin(pin);
  // A quiet box sets no filters for job results. Group 2, category 13 and the two ids are the
  // values OnNotify checks again.
  if (!quiet) {
    AddFilterTriple(2, 13, kJobResultId);
    AddFilterTriple(2, 13, kJobErrorId);
  }
}

CSystemIoBox::~CSystemIoBox() {
  // Unregistering comes first because OnNotify uses m_Messengers, which the next step destroys.
  // The reset runs here, while the lock and the pending job set still exist.
  NotifyRemoveListener(this);
  m_Messengers.reset();
}

// The caller holds m_PinLock and keeps it while using the pointer: adding or removing a command
// can move the vector's elements.
SSystemOutputCommand* CSystemIoBox::FindCommandLocked(int32_t pinNumber) {
  for (SSystemOutputCommand& command : m_OutputCommands) {
    if (command.PinNumber == pinNumber) return &command;
  }
  return nullptr;
}

// Item ids from kAlertAddedData on are alert events and are posted with the last alert code in
// place of the given one; lower ids take the base class's path. A quiet box posts nothing.
void CSystemIoBox::OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) {
  if (IsQuiet()) return;
  if (itemId < kAlertAddedData) {
    CIoBox::OnPropertyChanged(groupId, itemId, code, text);
    return;
  }
  std::vector<SPinNotification> own;
  PostAlert(m_LastAlertCode, itemId, text, &own);
  PostPinNotifications(own);
}

int32_t CSystemIoBox::AddPin(const CIoPin& pin) {
  int32_t index = 0;
  {
    CSimpleLockGuard guard(m_PinLock);
    index = AddPinLocked(pin);
    // Each output pin gets an empty command pair at once. UpdateOutputCommand only replaces an
    // existing entry, so without this one the pin could never be given a command.
    if (pin.Type == kSystemOutputPin) {
      SSystemOutputCommand command;
      command.PinNumber = pin.PinNumber;
      m_OutputCommands.push_back(command);
    }
  }
  SetDirtyDevice(true);
  return index;
}

bool CSystemIoBox::RemovePin(const SIoPinRef& ref) {
  if (!CIoBox::RemovePin(ref)) return false;
  if (ref.PinType != kSystemOutputPin) return true;
  CSimpleLockGuard guard(m_PinLock);
  // The cameras are forgotten with the pin, so that a later pin of the same number does not send
  // to them.
  std::erase_if(m_PinCameras, [&](const auto& entry) { return entry.first == ref.PinNumber; });
  const auto found = std::find_if(m_OutputCommands.begin(), m_OutputCommands.end(),
                                  [&](const SSystemOutputCommand& command) { return command.PinNumber == ref.PinNumber; });
  if (found == m_OutputCommands.end()) return false;
  m_OutputCommands.erase(found);
  return true;
}

// Only the one alert pin is handled here, other types go to the base class. Disabling it also
// drops the held alerts, as nothing could be raised on it any more.
bool CSystemIoBox::SetPin(const CIoPin& given) {
  if (given.Type != kSystemAlertPin) return CIoBox::SetPin(given);
  if (given.PinNumber != kAlertPinNumber) return false;
  bool disabled = false;
  {
    CSimpleLockGuard guard(m_PinLock);
    const int32_t index = IndexOfPin(given.PinNumber, given.Type, true);
    if (index < 0) return false;
    const bool wasEnabled = m_Pins[index].Enable;
    m_Pins[index] = given;
    if (wasEnabled && !given.Enable && !IsQuiet()) {
      disabled = true;
      m_Pins[index].State = 0;
      m_Pins[index].Value1 = 0;
    }
  }
  // Done outside the scope above because ClearAllSystemAlerts takes m_PinLock itself.
  if (disabled) {
    ClearAllSystemAlerts();
    OnPropertyChanged(eDeviceCategoryIoBox, 3, kAlertPinNumber, "Clear System Alert");
    OnPropertyChanged(eDeviceCategoryIoBox, 39, kAlertPinNumber, "Disable System Alert Pin");
  }
  OnPropertySet();
  return true;
}

// Writing puts a pin and its command into one element. Reading rebuilds both lists under the lock,
// carries the runtime state over from the old pins, and then passes each pin as read to SetPin
// with the lock released.
void CSystemIoBox::SerializePins(CStructuredElement& element, bool write) {
  if (write) {
    CSimpleLockGuard guard(m_PinLock);
    for (CIoPin& pin : m_Pins) {
      CStructuredElement child("pin");
      pin.SerializeWithIds(child, true);
      if (pin.Type == kSystemOutputPin) {
        if (SSystemOutputCommand* command = FindCommandLocked(pin.PinNumber)) command->Serialize(child, true);
      }
      element.AddChild(child);
    }
    return;
  }
  std::vector<CIoPin> read;
  bool alertPinWasEnabled = false;
  {
    CSimpleLockGuard guard(m_PinLock);
    const int32_t alert = IndexOfPin(kAlertPinNumber, kSystemAlertPin, true);
    // Noted before the list is replaced: once the new pins are in m_Pins, SetPin compares a pin
    // with itself and can no longer see that the alert pin was enabled before.
    alertPinWasEnabled = alert >= 0 && m_Pins[alert].Enable;
    std::vector<CIoPin> old;
    old.swap(m_Pins);
    m_OutputCommands.clear();
    for (int32_t index = 0; index < element.GetChildCount(); ++index) {
      CStructuredElement& child = *element.GetChild(index);
      CIoPin pin;
      pin.SerializeWithIds(child, false);
      if (pin.Type == kSystemOutputPin) {
        SSystemOutputCommand command;
        command.Serialize(child, false);
        // The pin's own number replaces the one Serialize read, because FindCommandLocked joins
        // pin and command by it.
        command.PinNumber = pin.PinNumber;
        m_OutputCommands.push_back(command);
      }
      CIoPin kept = pin;
      CarryRuntimeState(kept, old);
      m_Pins.push_back(kept);
      read.push_back(pin);
    }
  }
  for (const CIoPin& pin : read) {
    SetPin(pin);
    // Takes the place of the disabling branch in SetPin, which does not run here because the pin
    // in the list already carries the new Enable value.
    if (pin.Type == kSystemAlertPin && alertPinWasEnabled && !pin.Enable) {
      ClearAllSystemAlerts();
      OnPropertyChanged(eDeviceCategoryIoBox, 3, pin.PinNumber, "Clear System Alert");
      OnPropertyChanged(eDeviceCategoryIoBox, 39, pin.PinNumber, "System Alert Pin Disabled");
    }
  }
  if (!IsRunning()) Open();
}

// Records the switch and leaves the sending to IdlePass. False means that nothing was changed: the
// pin is missing, disabled or has no command entry.
bool CSystemIoBox::SetSystemOutput(int32_t pinNumber, int32_t value, const std::vector<SObvCoreDeviceId>& cameras) {
  {
    CSimpleLockGuard guard(m_PinLock);
    CIoPin* pin = nullptr;
    for (CIoPin& candidate : m_Pins) {
      if (candidate.PinNumber == pinNumber && IsOutputClass(candidate.Type)) {
        pin = &candidate;
        break;
      }
    }
    // Without a command pair the switch could never be sent: it changes nothing.
    if (pin == nullptr || !pin->Enable || FindCommandLocked(pinNumber) == nullptr) return false;
    // A new camera list replaces the old one, while an empty list keeps it. The list outlives this
    // call because the off request at the end of a pulse goes to the same cameras.
    if (!cameras.empty()) {
      std::erase_if(m_PinCameras, [&](const auto& entry) { return entry.first == pinNumber; });
      m_PinCameras.emplace_back(pinNumber, cameras);
    }
    // Value 0 gives State 0 and Value1 0, value 1 gives State 1 and Value1 0, value 5 gives State
    // 1 and Value1 5.
    pin->Value1 = value < 2 ? 0 : value;
    pin->State = value > 0 ? 1 : 0;
    // This flag is what makes the next IdlePass send the request and start the pulse.
    if (value > 0) pin->Changed = true;
  }
  OnPropertyChanged(eDeviceCategoryIoBox, 4, pinNumber, "Set Output");
  OnPropertySet();
  return true;
}

// Both commands are checked before anything is stored, so a refused pair leaves the old one in
// force. The entry is replaced whole, LastSwitchTime included; a caller that wants to keep a
// running pulse has to start from the copy GetOutputCommand gives.
bool CSystemIoBox::UpdateOutputCommand(const SSystemOutputCommand& command) {
  if (!IsValidOutputCommand(command.OnCommand) || !IsValidOutputCommand(command.OffCommand)) {
    Log("UpdateOutputCommand: refused a command that is no usable request", eLogError);
    return false;
  }
  {
    CSimpleLockGuard guard(m_PinLock);
    SSystemOutputCommand* found = FindCommandLocked(command.PinNumber);
    if (found == nullptr) return false;
    *found = command;
  }
  SetDirtyDevice(true);
  return true;
}

bool CSystemIoBox::GetOutputCommand(int32_t pinNumber, SSystemOutputCommand& command) {
  CSimpleLockGuard guard(m_PinLock);
  const SSystemOutputCommand* found = FindCommandLocked(pinNumber);
  if (found == nullptr) return false;
  command = *found;
  return true;
}

std::vector<SObvCoreDeviceId> CSystemIoBox::GetPinCameras(int32_t pinNumber) {
  CSimpleLockGuard guard(m_PinLock);
  for (const auto& entry : m_PinCameras) {
    if (entry.first == pinNumber) return entry.second;
  }
  return {};
}

// A non-zero time counts as the start of a pulse: IdlePass switches the pin off once PulseDuration
// has passed since then. A zero time means that no pulse is running.
bool CSystemIoBox::UpdateOutputTime(int32_t pinNumber, CDateTime time) {
  {
    CSimpleLockGuard guard(m_PinLock);
    SSystemOutputCommand* found = FindCommandLocked(pinNumber);
    if (found == nullptr) return false;
    found->LastSwitchTime = time;
  }
  SetDirtyDevice(true);
  return true;
}

// Chooses the on or off command from State and Invert and fills the request from it. State 1
// without Invert uses the on command, State 1 with Invert the off command, and State 0 the other
// way round. A negative State matches neither and fails.
bool CSystemIoBox::BuildRequest(const CIoPin& pin, const SSystemOutputCommand& command,
                                const std::vector<SObvCoreDeviceId>& cameras, SRequest& request) {
  SSystemCommandTarget on;
  SSystemCommandTarget off;
  ParseOutputCommand(command.OnCommand, on);
  ParseOutputCommand(command.OffCommand, off);
  const bool useOff = (pin.State > 0 && pin.Invert) || (pin.State == 0 && !pin.Invert);
  const bool useOn = (pin.State == 0 && pin.Invert) || (pin.State > 0 && !pin.Invert);
  if (!useOff && !useOn) return false;
  const SSystemCommandTarget& chosen = useOn ? on : off;
  request.PinNumber = pin.PinNumber;
  request.TimeOut = command.ReceiveTimeOut;
  request.Path = chosen.Path;
  const bool perCamera = (Contains(on.Rest, kCameraMark) && pin.State > 0) || (Contains(off.Rest, kCameraMark) && pin.State == 0);
  // Only path, timeout and cameras are set in this case; StartRequest looks up server and proxy
  // for each camera.
  if (!cameras.empty() && perCamera) {
    request.Cameras = cameras;
    return true;
  }
  // Also reached by a command with the camera mark when no cameras are known: its Host is empty,
  // so there is nowhere to send it.
  if (chosen.Host.empty()) return false;
  request.Server = chosen.Host;
  request.Port = PlainInt(chosen.Port);
  request.UseProxy = command.UseProxy;
  request.ProxyServer = command.ProxyServerName;
  request.ProxyPort = command.ProxyIpPort;
  return true;
}

void CSystemIoBox::StartRequest(const SRequest& request) {
  // The pin number travels with the job as two bytes, high byte first, and OnNotify puts it
  // together again. Pin 300 becomes 1 and 44, and 1 * 256 + 44 is 300.
  const uint8_t pinBytes[2] = {static_cast<uint8_t>((request.PinNumber >> 8) & 0xFF),
                               static_cast<uint8_t>(request.PinNumber & 0xFF)};
  CMultiArray<CDataArray> userData;
  userData.Add(CDataArray(pinBytes, 2));
  auto start = [&](const CStdStr& server, int32_t port, bool useProxy, const CStdStr& proxy, int32_t proxyPort) {
    const int32_t id = m_Messengers->AddJob(server.c_str(), port, useProxy, proxy.c_str(), proxyPort, request.TimeOut,
                                            request.Path.c_str(), CDataArray(), true, nullptr, kJobResultId,
                                            kJobErrorId, userData, this, -1, CTimeInterval(kTicksPerSecond));
    // A negative id means no job was started. Other ids are remembered, because OnNotify ignores
    // results whose id is not in this set.
    if (id < 0) return;
    CSimpleLockGuard guard(m_PinLock);
    m_PendingJobs.insert(id);
  };
  if (request.Cameras.empty()) {
    start(request.Server, request.Port, request.UseProxy, request.ProxyServer, request.ProxyPort);
    return;
  }
  const FCameraAddressLookup lookup = g_CameraAddressLookup.load();
  for (const SObvCoreDeviceId& camera : request.Cameras) {
    SCameraAddress address;
    // A camera without an address is left out; the others still get their request.
    if (lookup == nullptr || !lookup(camera, address)) continue;
    start(address.ServerName, address.ServerPort, address.UseProxy, address.ProxyServerName, address.ProxyPort);
  }
}

bool CSystemIoBox::OnIdleCommand(os::CEvent* stopEvent) {
  IdlePass(CDateTime::Now());
  return true;
}

// One pass over the outputs. A Changed pin is sent and, if it has a pulse duration, its pulse
// starts; a pin with a running pulse is switched off when the time is up; the rest are skipped.
// Without a pulse duration State stays as SetSystemOutput left it.
void CSystemIoBox::IdlePass(CDateTime now) {
  std::vector<SRequest> requests;
  std::vector<int32_t> ended;
  std::vector<CStdStr> lines;
  bool dirty = false;
  {
    // Requests are only collected here: the cameras' and the messengers' locks are taken
    // after this lock is let go.
    CSimpleLockGuard guard(m_PinLock);
    for (CIoPin& pin : m_Pins) {
      if (pin.Type != kSystemOutputPin || !pin.Enable) continue;
      SSystemOutputCommand* command = FindCommandLocked(pin.PinNumber);
      if (command == nullptr) continue;
      if (pin.Changed) {
        // Reset before sending, so that one switch leads to one request.
        pin.Changed = false;
        if (pin.PulseDuration > 0) {
          pin.State = 1;
          command->LastSwitchTime = now;
          dirty = true;
        }
      } else if (!command->LastSwitchTime.IsZero()) {
        const CDateTime end = command->LastSwitchTime + CTimeInterval(pin.PulseDuration * kTicksPerMillisecond);
        // With a PulseDuration of 500 started at 12:00:00.000, a pass at .250 goes on waiting and
        // one at .500 ends the pulse. If the clock was set back to before the start, the pulse
        // ends at once instead of lasting until the clock catches up.
        if (now.GetValue() >= command->LastSwitchTime.GetValue() && now.GetValue() < end.GetValue()) continue;
        pin.State = 0;
        command->LastSwitchTime = CDateTime();
        dirty = true;
        ended.push_back(pin.PinNumber);
      } else {
        continue;
      }
      // State and pulse are kept up to date even without commands; only the request and the log
      // lines are left out.
      if (command->OnCommand.empty() && command->OffCommand.empty()) continue;
      std::vector<SObvCoreDeviceId> cameras;
      for (const auto& entry : m_PinCameras) {
        if (entry.first == pin.PinNumber) cameras = entry.second;
      }
      SRequest request;
      CStdStr line;
      if (BuildRequest(pin, *command, cameras, request)) {
        requests.push_back(request);
      } else {
        line.Format("OnIdleCommand: System output pin #%d '%s' failed SendCommand.", pin.PinNumber, pin.Name.c_str());
        lines.push_back(line);
      }
      line.Format("OnIdleCommand: System output pin #%d '%s' goes %s", pin.PinNumber, pin.Name.c_str(),
                  pin.State > 0 ? "On" : "Off");
      lines.push_back(line);
    }
  }
  if (dirty) SetDirtyDevice(true);
  // The level hangs on the word "failed" in the text, so rewording the failure line in the loop
  // above would turn it into an info line.
  for (const CStdStr& line : lines) Log(line.c_str(), line.find("failed") != CStdStr::npos ? eLogError : eLogInfo);
  for (const SRequest& request : requests) StartRequest(request);
  ClearAutoClearedAlerts(now);
  // Only pulse ends are reported here; SetSystemOutput has already reported the switching on.
  for (const int32_t pinNumber : ended) OnPropertyChanged(eDeviceCategoryIoBox, 4, pinNumber, "Set Output");
  m_Messengers->PurgeExpiredJobs(now, -1);
}

// Clears alerts of category 3 and detail 2 once they are ten seconds old: raised at 12:00:00, gone
// with the first pass from 12:00:10 on. The loop walks a copy, so alerts removed on the way do not
// disturb it.
void CSystemIoBox::ClearAutoClearedAlerts(CDateTime now) {
  std::vector<SSystemAlertInfo> alerts = GetAlertInfoList();
  std::reverse(alerts.begin(), alerts.end());
  for (const SSystemAlertInfo& alert : alerts) {
    if (alert.Code <= 1 || Bits(alert.Code, 24, 0x3F) != 3 || Bits(alert.Code, 0, 0x3F) == 1 || alert.Time.IsZero()) {
      continue;
    }
    const CDateTime end = alert.Time + CTimeInterval(kAutoClearTicks);
    // An alert time ahead of the clock counts as expired, like the pulses in IdlePass.
    if (now.GetValue() >= alert.Time.GetValue() && now.GetValue() < end.GetValue()) continue;
    if (Bits(alert.Code, 0, 0x3F) != 2) continue;
    SetSystemAlertPin(MakeErrorCode(1, 17, static_cast<int32_t>(Bits(alert.Code, 8, 0xFFFF)), 3, 2), false,
                      kAlertPinNumber);
  }
}

void CSystemIoBox::OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) {
  if (Group != 2 || Category != 13 || (NotifyID != kJobResultId && NotifyID != kJobErrorId)) return;
  // The caller pointer carries the job id as a number here and must not be dereferenced.
  const auto id = static_cast<int32_t>(reinterpret_cast<intptr_t>(pCaller));
  {
    // Job ids are per messenger manager: another manager's job of the same id is not ours.
    CSimpleLockGuard guard(m_PinLock);
    if (m_PendingJobs.erase(id) == 0) return;
  }
  CDataArray header;
  CDataArray body;
  CMultiArray<CDataArray> userData;
  if (!m_Messengers->WaitForJobResult(id, header, body, &userData, CTimeInterval(0), nullptr, true)) {
    Log("OnNotify: No result data available", eLogError);
    return;
  }
  // Successful results end here. The length check protects the two byte reads that restore the pin
  // number packed by StartRequest.
  if (NotifyID != kJobErrorId || userData.IsEmpty() || userData[0].GetLength() < 2) return;
  const int32_t pinNumber = (userData[0].GetByte(0) << 8) | userData[0].GetByte(1);
  ClearPin(pinNumber, kSystemOutputPin);
}

// Raises an alert on an enabled alert pin. False means that nothing was stored or posted: the pin
// is missing or disabled, or the same code is already held on it. With a deferred list the caller
// posts the notification later.
bool CSystemIoBox::AddSystemAlertInfo(int32_t code, int32_t pinNumber, const char* text,
                                      std::vector<SPinNotification>* deferred) {
  {
    CSimpleLockGuard guard(m_PinLock);
    const int32_t index = IndexOfPin(pinNumber, kSystemAlertPin, true);
    if (index < 0 || !m_Pins[index].Enable) return false;
    // A second raise of a held alert would need a second clear and show the alert twice.
    const bool held = std::any_of(m_Alerts.begin(), m_Alerts.end(), [&](const SSystemAlertInfo& alert) {
      return alert.Code == code && alert.PinNumber == pinNumber;
    });
    if (held) return false;
    m_Alerts.push_back(SSystemAlertInfo{pinNumber, code, CStdStr(text != nullptr ? text : ""), CDateTime::Now()});
    m_LastAlertCode = code;
  }
  PostAlert(code, kAlertAddedData, "Add SystemAlertInfo", deferred);
  CStdStr line;
  line.Format(
      "System I/O Box : Set RawData %d to Pin :%d as system alert (Version : %u, Category : %u, ID : %u, "
      "SystemAlertCategory : %u, Detail : %u)",
      code, pinNumber, Bits(code, 30, 3), Bits(code, 24, 0x3F), Bits(code, 8, 0xFFFF), Bits(code, 6, 3),
      Bits(code, 0, 0x3F));
  Log(line.c_str(), eLogDebug);
  return true;
}

// An alert is found by code and pin together; the text argument is ignored.
bool CSystemIoBox::RemoveSystemAlert(int32_t code, int32_t pinNumber, const char*,
                                     std::vector<SPinNotification>* deferred) {
  {
    CSimpleLockGuard guard(m_PinLock);
    auto it = std::find_if(m_Alerts.begin(), m_Alerts.end(), [&](const SSystemAlertInfo& alert) {
      return alert.Code == code && alert.PinNumber == pinNumber;
    });
    if (it == m_Alerts.end()) return false;
    // Copied before the erase destroys it, and before the removal is posted, so that a listener
    // can fetch it with GetRemovedAlertText.
    m_RemovedAlertText = it->Text;
    m_Alerts.erase(it);
    m_LastAlertCode = code;
  }
  PostAlert(code, kAlertRemovedData, "Remove System Alert", deferred);
  return true;
}

bool CSystemIoBox::ClearAllSystemAlerts(std::vector<SPinNotification>* deferred) {
  std::vector<SSystemAlertInfo> removed;
  {
    CSimpleLockGuard guard(m_PinLock);
    for (const SSystemAlertInfo& alert : m_Alerts) m_LastAlertCode = alert.Code;
    // The swap empties the list before the first removal is posted, so listeners already find the
    // alerts gone. One notification per removed alert follows outside the lock.
    removed.swap(m_Alerts);
    if (!removed.empty()) m_RemovedAlertText = removed.back().Text;
  }
  for (size_t i = 0; i < removed.size(); ++i) PostAlert(GetLastAlertCode(), kAlertRemovedData, "Remove System Alert", deferred);
  return !removed.empty();
}

// With a deferred list the notification lands there and the own list stays empty, so the last line
// has nothing to post. Without one it is posted at once. The callers here have released m_PinLock
// by then.
void CSystemIoBox::PostAlert(int32_t code, uint32_t data, const char* text, std::vector<SPinNotification>* deferred) {
  std::vector<SPinNotification> own;
  DeferNotification(deferred != nullptr ? *deferred : own, 1, code, data, text);
  PostPinNotifications(own);
}

// Hands out a copy, which the caller can walk without the lock.
std::vector<SSystemAlertInfo> CSystemIoBox::GetAlertInfoList() {
  CSimpleLockGuard guard(m_PinLock);
  return m_Alerts;
}

int32_t CSystemIoBox::GetAlertCount() {
  CSimpleLockGuard guard(m_PinLock);
  return static_cast<int32_t>(m_Alerts.size());
}

// With no alert held, info is left untouched.
bool CSystemIoBox::GetLastAlertInfo(SSystemAlertInfo& info) {
  CSimpleLockGuard guard(m_PinLock);
  if (m_Alerts.empty()) return false;
  info = m_Alerts.back();
  return true;
}

// The code last raised or removed, so it may belong to an alert that is no longer held.
int32_t CSystemIoBox::GetLastAlertCode() {
  CSimpleLockGuard guard(m_PinLock);
  return m_LastAlertCode;
}

// Holds a single text: the next removal overwrites it.
CStdStr CSystemIoBox::GetRemovedAlertText() {
  CSimpleLockGuard guard(m_PinLock);
  return m_RemovedAlertText;
}

// Names the alert from three fields of its code. 0x430005C2 has alert category 3, category 3 and
// detail 2 and gives the recording stop text. On false the text is "Unknown", so it can be shown
// either way.
bool GetSystemAlertCategoryText(int32_t code, CStdStr& text) {
  const uint32_t category = Bits(code, 24, 0x3F);
  const uint32_t alertCategory = Bits(code, 6, 3);
  const uint32_t detail = Bits(code, 0, 0x3F);
  text = "Unknown";
  if (alertCategory != 3) return false;
  if (category == 1 && detail == 1) {
    text = "DISK FULL";
  } else if (category == 2 && detail == 1) {
    text = "VIDEO LOSS";
  } else if (category == 3 && detail == 1) {
    text = "RECORD COUNT";
  } else if (category == 3 && detail == 2) {
    text = "SYSTEM ERROR : Recording abnormality stop.";
  } else {
    return false;
  }
  return true;
}

// The id field is read according to the category: printed as a number for 1, turned into a camera
// name for 2. Other categories return false with an empty text.
bool GetSystemAlertSourceText(int32_t code, const SObvCoreDeviceId&, CStdStr& text) {
  text.clear();
  const auto id = static_cast<int32_t>(Bits(code, 8, 0xFFFF));
  switch (Bits(code, 24, 0x3F)) {
    case 1: text.Format("%d", id); return true;
    case 2: text = GetAlertCameraName(id); return true;
    default: return false;
  }
}
