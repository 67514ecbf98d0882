/*
 * Turns pin states into text lines for one TCP connection and incoming lines back into pin states.
 * The idle pass first sends output pins marked as changed; when there are none and some pin is
 * enabled, it asks for state reports, and OnReceived matches the answering lines to the pins. A
 * change made meanwhile does not wait for that answer, because OnPropertySet and OnPacketSent cut
 * the pending receive short. Pins are read and written under m_PinLock, while log lines and change
 * events are collected there and go out after it is released.
 */
#include "core/iobox/BarioNetIoBox.h"

#include <cstdio>
#include <cstring>

#include "core/device/DeviceCategory.h"
#include "core/device/framing/GenericFlowController.h"
#include "core/device/framing/GenericPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/runtime/LogRouter.h"

namespace {

constexpr uint8_t kCarriageReturn = 13;
constexpr uint32_t kSendTimeoutMs = 7000;

// Any pin whose class is not an output is addressed as an input. OnIdleCommand and OnReceived both
// use this mapping, so a command and the report that answers it name the same address.
int32_t AddressOf(const CIoBox::CIoPin& pin) {
  if (CIoBox::IsOutputClass(pin.Type)) return pin.PinNumber <= 2 ? pin.PinNumber : pin.PinNumber + 98;
  return pin.PinNumber + 200;
}

// Null for a missing port as well as for one of another type, so callers need only this one check
// before they touch TCP settings.
CTcpIpPort* TcpIpPortOf(CPort* port) {
  auto* tcpIp = dynamic_cast<CTcpIpPort*>(port);
  return tcpIp != nullptr && tcpIp->GetType() == ePortTypeTcpIp ? tcpIp : nullptr;
}

}  // namespace

CBarioNetIoBox::CBarioNetIoBox(bool quiet) : CIoBox(quiet, 30) {
  m_Name.InitValue(CStdStr("BarioNet IO Box"));
  m_Manufacturer.InitValue(CStdStr("Barix"));
  SetIdleWait(-1);
  SetReceiveBufferSize(1024);
  AddInputPins(8);
  AddOutputPins(6, false);
}

// Builds only the parts that the box owns and that are still missing after CDevice::Create.
void CBarioNetIoBox::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  const CStdStr name = GetName() + " ";
  if (m_OwnsPort && m_Port == nullptr) {
    auto* tcpIp = new CTcpIpPort(IsQuiet());
    tcpIp->SetName((name + tcpIp->GetName()).c_str());
    tcpIp->SetServerName("0.0.0.0");
    tcpIp->SetServerPort(8080);
    tcpIp->SetReceiveTimeout(10000);
    tcpIp->SetDefaultReceiveSize(1024);
    // The connection stays open between requests; a change may cut the wait for state lines short.
    tcpIp->SetConnectionPerCommand(false);
    tcpIp->SetAbortableReceive(true);
    m_Port = tcpIp;
  }
  // Packetiser and flow controller describe the same frame, data closed by a carriage return.
  // Command texts therefore carry a CR between lines but none at their end. The two must change
  // together.
  if (m_OwnsPacketiser && m_Packetiser == nullptr) {
    auto* made = new CGenericPacketiser(IsQuiet());
    made->SetName((name + made->GetName()).c_str());
    made->SetPresence(eGenericData | eGenericEnd);
    made->SetEndByte(kCarriageReturn);
    m_Packetiser = made;
  }
  if (m_OwnsFlowController && m_FlowController == nullptr) {
    auto* made = new CGenericFlowController(IsQuiet());
    made->SetName((name + made->GetName()).c_str());
    made->SetPresence(eGenericData | eGenericEnd);
    made->SetEndByte(kCarriageReturn);
    m_FlowController = made;
  }
  if (IsQuiet()) UnregisterLogCallers(true, false);
}

// Does nothing when the port is not TCP/IP.
void CBarioNetIoBox::AbortPendingReceive() {
  if (CTcpIpPort* port = TcpIpPortOf(GetPort())) port->AbortReceive();
}

void CBarioNetIoBox::OnPropertySet() {
  CDevice::OnPropertySet();
  if (IsRunning()) AbortPendingReceive();
}

void CBarioNetIoBox::OnPacketSent(const CCommandBlock& command, const CDataArray& packet) {
  // Queued commands should not wait for the reply of this one.
  if (GetCommandCount() > 0) AbortPendingReceive();
}

// Raises the receive timeout to at least 7000 ms before queueing: 5000 becomes 7000, 10000 stays,
// and a value that is negative when read as signed is replaced too. OnIdleCommand calls this with
// m_PinLock already held, so the lock has to admit the same thread again.
void CBarioNetIoBox::SendTextCommand(const char* text, const char* description) {
  if (CTcpIpPort* port = TcpIpPortOf(GetPort())) {
    CSimpleLockGuard guard(m_PinLock);
    const uint32_t timeout = port->GetReceiveTimeout();
    if (static_cast<int32_t>(timeout) < 0 || timeout < kSendTimeoutMs) port->SetReceiveTimeout(kSendTimeoutMs);
  }
  CCommandBlock command;
  command.Data = CDataArray(text);
  command.SetDescription(description);
  QueueCommand(command, false);
}

// Returns false when it has queued a command and true when there was nothing to do. Changed
// outputs come first; the request for state reports then waits for a later pass.
bool CBarioNetIoBox::OnIdleCommand(os::CEvent* stopEvent) {
  DisarmIdleExit();
  CStdStr text;
  std::vector<CStdStr> lines;
  int32_t enabled = 0;
  {
    CSimpleLockGuard guard(m_PinLock);
    for (CIoPin& pin : m_Pins) {
      if (!pin.Enable) continue;
      ++enabled;
      if (pin.Type != kAlarmOutputPin || !pin.Changed || pin.PinNumber < 1 || pin.PinNumber > 6) continue;
      // Cleared under the lock together with reading the state, so a change set afterwards marks
      // the pin again and goes out in the next pass.
      pin.Changed = false;
      const int32_t address = AddressOf(pin);
      CStdStr one;
      if (pin.PulseDuration <= 0) {
        // Inversion swaps the level: state 1 on an inverted pin sends 0.
        one.Format("setio,%d,%d", address, ((pin.State != 0) != pin.Invert) ? 1 : 0);
      } else {
        // A pulse is sent as the rest level followed by a length in hundreds of the duration. Pin
        // 3 with 1000 gives "setio,101,0", CR, "setio,101,10". The length is kept from 2 to 500:
        // 150 would give 1, which reads as a plain level, so it becomes 2, and 60000 gives 600,
        // cut to 500.
        int32_t length = pin.PulseDuration / 100;
        if (length < 2) length = 2;
        if (length >= 500) length = 500;
        one.Format("setio,%d,%d\rsetio,%d,%d", address, pin.Invert ? 1 : 0, address, length);
      }
      if (!text.empty()) text += "\r";
      text += one;
      CStdStr line;
      line.Format("OnIdleCommand: Output pin #%d '%s' goes %s", pin.PinNumber, pin.Name.c_str(),
                  pin.State != 0 ? "On" : "Off");
      lines.push_back(line);
    }
    if (!text.empty()) SendTextCommand(text.c_str(), "IO Output");
  }
  for (const CStdStr& line : lines) Log(line.c_str(), eLogInfo);
  if (!text.empty()) return false;
  if (enabled > 0) {
    SendTextCommand("interval,5", "IO Sense Interval");
    return false;
  }
  // Nothing to watch: the worker ends after 10 s without work.
  ArmIdleExit(CTimeInterval(0, 0, 0, 0, 10, 0));
  return true;
}

void CBarioNetIoBox::OnError(const CCommandBlock& command, int32_t kind) {
  // A failed exchange may have dropped the connection: a partial line kept from it would never
  // end. A bad line leaves the connection, and the line after it, as they are.
  if (kind != eDeviceErrorParse && kind != eDeviceErrorCommand) m_ReceiveRemainder.Release();
  CIoBox::OnError(command, kind);
}

// Applies the reply to the pins and returns false on a bad line. Only the start of the text is
// checked for a known word; after that each pin looks for its own address, so lines for other
// addresses are passed over.
bool CBarioNetIoBox::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  // A line cut off by the network ends in a later read: it waits in front of the next reply.
  m_ReceiveRemainder = reply.Info;
  if (!CDevice::OnReceived(reply, command)) return false;
  const CDataArray data = reply.GetData();
  const CStdStr text(reinterpret_cast<const char*>(data.GetData()), static_cast<size_t>(data.GetLength()));
  if (text.empty()) return true;
  if (text.rfind("statechange,", 0) != 0 && text.rfind("state,", 0) != 0) {
    Log((CStdStr("OnReceived: Received bad response '") + text + "'").c_str(), eLogError);
    return false;
  }
  struct SChange {
    int32_t Number;
    bool Output;
  };
  std::vector<SChange> changes;
  std::vector<CStdStr> lines;
  bool good = true;
  {
    CSimpleLockGuard guard(m_PinLock);
    for (CIoPin& pin : m_Pins) {
      const bool output = IsOutputClass(pin.Type);
      // An output whose change has not been sent yet is skipped, otherwise an older report from
      // the device would overwrite the state about to go out.
      if (!pin.Enable || (output && pin.Changed)) continue;
      const int32_t address = AddressOf(pin);
      size_t at = CStdStr::npos;
      CStdStr key;
      // The search runs from the end, so the latest line for a pin wins, and "statechange" is
      // tried only when there is no "state" line. The comma closing the key keeps address 1 from
      // matching 101.
      for (const char* word : {"state", "statechange"}) {
        key.Format("%s,%d,", word, address);
        at = text.rfind(key);
        if (at != CStdStr::npos) break;
      }
      if (at == CStdStr::npos) continue;
      int32_t value = 0;
      // Every line ends with CR, but the framing has taken the reply's last one off.
      if (std::sscanf(text.c_str() + at + key.size(), "%d", &value) != 1) {
        Log((CStdStr("OnReceived: Not enough information in response '") + text + "'").c_str(), eLogError);
        good = false;
        // Leaving the loop here means that the pins after this one are not updated from this
        // reply.
        break;
      }
      if (value != 0 && value != 1) {
        Log((CStdStr("OnReceived: Invalid state in response '") + text + "'").c_str(), eLogError);
        good = false;
        break;
      }
      const int32_t state = pin.Invert ? 1 - value : value;
      if (state == pin.State) continue;
      CStdStr line;
      line.Format("OnReceived: %s pin #%d '%s' changed state from %d to %d", output ? "Output" : "Input", pin.PinNumber,
                  pin.Name.c_str(), pin.State, state);
      lines.push_back(line);
      pin.State = state;
      changes.push_back({pin.PinNumber, output});
    }
  }
  for (const CStdStr& line : lines) Log(line.c_str(), eLogInfo);
  // Pins set before a bad line keep their new state: they are reported all the same.
  for (const SChange& change : changes) {
    OnPropertyChanged(eDeviceCategoryIoBox, change.Output ? 4 : 3, change.Number,
                      change.Output ? "Output Change" : "Input Change");
  }
  return good;
}
