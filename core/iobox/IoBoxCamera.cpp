/*
 * Builds and queues the HTTP requests of camera I/O boxes and runs the cycle that drives outputs
 * and polls inputs. The step methods work on the pin table under the pin lock and take the request
 * paths, reply keys and active character from a dialect, so a camera model can supply its own.
 * RunPollStep queues an inquiry, and ApplySenseReply turns the reply to it into pin states. Log
 * lines and property events are gathered under the lock and issued after it is released. A second
 * group of methods tunes the raw-data child device and sends its requests with the box's own
 * connection settings and credentials.
 */
#include <utility>

#include "core/camera/HttpTransport.h"
#include "core/device/DeviceCategory.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/iobox/IoBox.h"
#include "core/runtime/Base64.h"
#include "core/runtime/LogRouter.h"

void CIoBox::SendGetCommand(const char* path, const char* description) {
  QueueHttpCommand("GET", path, nullptr, description);
}

void CIoBox::SendPostCommand(const char* path, const char* body, const char* description) {
  // A null body becomes an empty string here, because QueueHttpCommand takes null as the mark of a
  // request without data.
  QueueHttpCommand("POST", path, body != nullptr ? body : "", description);
}

void CIoBox::QueueHttpCommand(const char* method, const char* path, const char* body, const char* description) {
  auto* port = dynamic_cast<CTcpIpPort*>(m_Port);
  auto* packetiser = dynamic_cast<CHttpPacketiser*>(m_Packetiser);
  // The type is tested as well as the cast, since the cast also accepts classes derived from
  // CTcpIpPort.
  if (port == nullptr || port->GetType() != ePortTypeTcpIp || packetiser == nullptr) return;
  // Set on every call, so that switching the proxy on or off takes effect with the next request;
  // the empty prefix removes an earlier one.
  packetiser->SetUrlPrefix(port->GetUseProxy() ? ("http://" + port->GetServerNameAndPort()).c_str() : "");
  CCommandBlock command;
  const CStdStr target(path != nullptr ? path : "");
  if (!target.empty()) {
    command.Address = CDataArray((CStdStr(method) + " " + target).c_str());
    command.Command = CDataArray(HostAndAuthorization(port->GetServerNameAndPort()).c_str());
  }
  if (body != nullptr) command.Data = CDataArray(body);
  command.SetDescription(description);
  QueueCommand(command, false);
}

CIoBox::SCameraDialect CIoBox::MakerDialect(const char* triggerFormat, const CStdStr& inputKeyFormat,
                                            const CStdStr& outputKeyFormat) {
  SCameraDialect dialect;
  const CStdStr trigger(triggerFormat);
  // The trigger format is copied, but the key pattern is captured by reference, so a later change
  // of the pattern shows in the next request. The dialect must therefore not outlive the box or
  // the strings passed in.
  dialect.OutputPath = [trigger, &outputKeyFormat](int32_t number, bool active) {
    CStdStr path;
    path.Format(trigger.c_str(), KeyFromPattern(outputKeyFormat, number).c_str(), active ? "on" : "off");
    return path;
  };
  dialect.SensePath = [](const std::vector<int32_t>&) { return CStdStr("/command/inquiry.cgi?inq=sensor"); };
  dialect.Send = [this](const char* path, const char* description) { SendGetCommand(path, description); };
  dialect.InputKey = [&inputKeyFormat](int32_t number) { return KeyFromPattern(inputKeyFormat, number); };
  return dialect;
}

void CIoBox::CreateCameraTransport(CPort* port, CPacketiser* packetiser, CFlowController* flowController,
                                   const char* serverName) {
  CDevice::Create(port, packetiser, flowController);
  // Both flags must be taken before MakeHttpTransport fills the pointers. Only parts made here get
  // the settings below; a port or packetiser that was already there keeps its own.
  const bool madePort = m_OwnsPort && m_Port == nullptr;
  const bool madePacketiser = m_OwnsPacketiser && m_Packetiser == nullptr;
  MakeHttpTransport(GetName(), IsQuiet(), m_OwnsPort ? &m_Port : nullptr, m_OwnsPacketiser ? &m_Packetiser : nullptr,
                    m_OwnsFlowController ? &m_FlowController : nullptr);
  if (madePort) {
    auto* tcpIp = static_cast<CTcpIpPort*>(m_Port);
    tcpIp->SetServerName(serverName);
    tcpIp->SetDefaultReceiveSize(1024);
    tcpIp->SetConnectionPerCommand(true);
  }
  if (madePacketiser) static_cast<CHttpPacketiser*>(m_Packetiser)->SetCloseConnection(true);
  if (IsQuiet()) UnregisterLogCallers(true, false);
}

// A pattern without "%d" gives the same key for every pin number.
CStdStr CIoBox::KeyFromPattern(const CStdStr& pattern, int32_t number) {
  if (pattern.find("%d") == CStdStr::npos) return pattern;
  CStdStr key;
  key.Format(pattern.c_str(), number);
  return key;
}

// Pins are visited in table order and the first one with work ends the pass, so later pins wait
// for another call. Within one pin, a pulse that ran out comes before a pending change.
bool CIoBox::RunOutputStep(const SCameraDialect& dialect, CDateTime now) {
  CStdStr line;
  int32_t ended = -1;
  {
    CSimpleLockGuard guard(m_PinLock);
    CIoPin* acted = nullptr;
    for (CIoPin& pin : m_Pins) {
      if (!pin.Enable || pin.Type != kAlarmOutputPin) continue;
      if (!pin.PulseStartTime.IsZero() && pin.PulseDuration > 0) {
        // The duration is widened to 64 bits before the multiplication, so a long pulse does not
        // overflow. A zero start time means that no pulse is running.
        const CDateTime end = pin.PulseStartTime + CTimeInterval(int64_t{pin.PulseDuration} * kTicksPerMillisecond);
        // A clock set back to before the start also ends the pulse; otherwise the output could
        // stay on far beyond its duration.
        if (now < pin.PulseStartTime || now >= end) {
          pin.PulseStartTime = CDateTime();
          if (pin.State != 0) {
            pin.State = 0;
            ended = pin.PinNumber;
          }
          // The rest level is the level of state off, which equals Invert: an inverted output is
          // driven active when its pulse ends.
          dialect.Send(dialect.OutputPath(pin.PinNumber, pin.Invert).c_str(), "IO Output");
          line.Format("OnIdleCommand: Output pin #%d '%s' goes Off", pin.PinNumber, pin.Name.c_str());
          acted = &pin;
          break;
        }
      }
      if (!pin.Changed) continue;
      pin.Changed = false;
      if (pin.PulseDuration > 0) pin.PulseStartTime = now;
      // State and Invert combine as exclusive or: state 1 with Invert set sends the rest level,
      // state 0 with Invert set the active one.
      dialect.Send(dialect.OutputPath(pin.PinNumber, (pin.State != 0) != pin.Invert).c_str(), "IO Output");
      line.Format("OnIdleCommand: Output pin #%d '%s' goes %s", pin.PinNumber, pin.Name.c_str(),
                  pin.State != 0 ? "On" : "Off");
      acted = &pin;
      break;
    }
    if (acted == nullptr) return false;
  }
  Log(line.c_str(), eLogInfo);
  // Stays unposted when the pin was already off as its pulse ran out, although the request was
  // still sent. It comes after the lock because listeners take locks of their own.
  if (ended >= 0) OnPropertyChanged(eDeviceCategoryIoBox, 4, ended, "Set Output");
  return true;
}

bool CIoBox::RunPollStep(const SCameraDialect& dialect, CDateTime now, CDateTime& lastPoll, bool countPulses) {
  CSimpleLockGuard guard(m_PinLock);
  std::vector<int32_t> inputs;
  CTimeInterval limit(int64_t{10000} * kTicksPerMillisecond);
  for (const CIoPin& pin : m_Pins) {
    if (!pin.Enable) continue;
    if (pin.Type == kInputPin) inputs.push_back(pin.PinNumber);
    if (countPulses && pin.Type == kAlarmOutputPin && pin.PulseDuration > 0) {
      // A pulse of 8000 ms raises the limit to 13000 ms, while one of 5000 ms or less leaves it at
      // 10000. The margin keeps the worker from ending the device before the pulse is switched
      // off.
      const CTimeInterval held((int64_t{5000} + pin.PulseDuration) * kTicksPerMillisecond);
      if (held > limit) limit = held;
    }
  }
  if (inputs.empty()) {
    // Moving the time along while nothing is polled makes the first poll of a newly enabled input
    // wait a full interval.
    lastPoll = now;
    SetIdleWait(m_PollInterval.GetValue());
    ArmIdleExit(limit);
    return true;
  }
  DisarmIdleExit();
  const int32_t interval = m_PollInterval.GetValue();
  if (interval > 0 && !lastPoll.IsZero()) {
    const CDateTime deadline = lastPoll + CTimeInterval(int64_t{interval} * kTicksPerMillisecond);
    // With an interval of 1000 ms and 300 ms gone, the worker waits another 700. A clock set back
    // fails the first test and polls at once, as do a zero interval and a first call with no poll
    // time.
    if (now >= lastPoll && now < deadline) {
      SetIdleWait(static_cast<int32_t>((deadline - now).GetValue() / kTicksPerMillisecond));
      return true;
    }
  }
  lastPoll = now;
  dialect.Send(dialect.SensePath(inputs).c_str(), "IO Sense");
  return false;
}

void CIoBox::ApplySenseReply(const SCameraDialect& dialect, const CDataArray& data) {
  // The length is passed along, so the reply needs no terminating NUL.
  const CStdStr text(reinterpret_cast<const char*>(data.GetData()), static_cast<size_t>(data.GetLength()));
  std::vector<std::pair<CStdStr, uint32_t>> lines;
  std::vector<int32_t> changed;
  {
    CSimpleLockGuard guard(m_PinLock);
    for (CIoPin& pin : m_Pins) {
      if (!pin.Enable || pin.Type != kInputPin) continue;
      // The "=" belongs to the search key, so that "Sensor1" does not match at "Sensor10=".
      const CStdStr key = dialect.InputKey(pin.PinNumber) + "=";
      const size_t at = text.find(key);
      if (at == CStdStr::npos) {
        lines.emplace_back("OnReceived: Input sense string not found", eLogError);
        continue;
      }
      // The key may end the reply with no state character behind it, as in a truncated reply.
      if (at + key.size() >= text.size()) {
        lines.emplace_back("OnReceived: Not enough input pin data", eLogError);
        continue;
      }
      const char value = text[at + key.size()];
      // The rest character is the opposite digit, so any third character is logged as invalid and
      // the pin keeps its state.
      const char rest = dialect.ActiveCharacter == '1' ? '0' : '1';
      if (value != dialect.ActiveCharacter && value != rest) {
        lines.emplace_back("OnReceived: Invalid input pin state read", eLogError);
        continue;
      }
      // With '1' active, a '0' read on an inverted pin gives state 1.
      const int32_t state = (value == dialect.ActiveCharacter) != pin.Invert ? 1 : 0;
      if (state == pin.State) continue;
      CStdStr line;
      line.Format("OnReceived: Input pin #%d '%s' changed state from %d to %d", pin.PinNumber, pin.Name.c_str(),
                  pin.State, state);
      lines.emplace_back(line, eLogInfo);
      pin.State = state;
      changed.push_back(pin.PinNumber);
    }
  }
  for (const auto& [line, level] : lines) Log(line.c_str(), level);
  for (const int32_t number : changed) OnPropertyChanged(eDeviceCategoryIoBox, 3, number, "Input Change");
}

// With a duration of 2000 ms and a hold begun at 0, an off state at 1500 is held and one at 2000
// is taken. An on state is taken at any time and restarts the hold. A held off state is not
// remembered, so it takes effect only if a later call reports off again.
bool CIoBox::IsDetectionHeld(const CIoPin& pin, bool state, CDateTime now, CDateTime& holdStart) {
  if (pin.PulseDuration <= 0) return false;
  const CDateTime end = holdStart + CTimeInterval(int64_t{pin.PulseDuration} * kTicksPerMillisecond);
  if (!holdStart.IsZero() && now >= holdStart && now < end && !state) return true;
  holdStart = now;
  return false;
}

void CIoBox::SendChildGetCommand(CDevice& child, const char* path, const char* description) {
  auto* own = dynamic_cast<CTcpIpPort*>(m_Port);
  auto* port = dynamic_cast<CTcpIpPort*>(child.GetPort());
  auto* packetiser = dynamic_cast<CHttpPacketiser*>(child.GetPacketiser());
  if (own == nullptr || port == nullptr || own->GetType() != ePortTypeTcpIp || port->GetType() != ePortTypeTcpIp ||
      packetiser == nullptr)
    return;
  // The child's connection can stay open across requests, so new settings would not reach it by
  // themselves. Closing the socket after all of them are set makes the next connection use them
  // together.
  if (port->GetServerName() != own->GetServerName() || port->GetServerPort() != own->GetServerPort() ||
      port->GetReceiveTimeout() != own->GetReceiveTimeout() || port->GetUseProxy() != own->GetUseProxy() ||
      port->GetProxyServerName() != own->GetProxyServerName() || port->GetProxyPort() != own->GetProxyPort()) {
    port->SetServerName(own->GetServerName().c_str());
    port->SetServerPort(own->GetServerPort());
    port->SetReceiveTimeout(own->GetReceiveTimeout());
    port->SetUseProxy(own->GetUseProxy());
    port->SetProxyServerName(own->GetProxyServerName().c_str());
    port->SetProxyPort(own->GetProxyPort());
    port->ShutdownAndCloseSocket(false);
  }
  packetiser->SetUrlPrefix(port->GetUseProxy() ? ("http://" + port->GetServerNameAndPort()).c_str() : "");
  CCommandBlock command;
  const CStdStr target(path != nullptr ? path : "");
  if (!target.empty()) {
    command.Address = CDataArray(("GET " + target).c_str());
    command.Command = CDataArray(HostAndAuthorization(port->GetServerNameAndPort()).c_str());
  }
  command.SetDescription(description);
  child.QueueCommand(command, false);
}

CStdStr CIoBox::AuthorizationLine() {
  const CStdStr user = m_UserName.GetValue();
  const CStdStr password = m_Password.GetValue();
  if (user.empty() && password.empty()) return CStdStr();
  // Either part may be empty, but the colon stays, as Basic authorization needs it to separate the
  // two. The line brings its own line end, so it can be appended directly to the Host line.
  return "Authorization: Basic " + EncodeBase64(CDataArray((user + ":" + password).c_str())) + "\r\n";
}

CStdStr CIoBox::HostAndAuthorization(const CStdStr& server) { return "Host: " + server + "\r\n" + AuthorizationLine(); }

void CIoBox::PrepareUnescapedRequest() {
  auto* packetiser = dynamic_cast<CHttpPacketiser*>(m_Packetiser);
  if (packetiser == nullptr) return;
  auto* port = dynamic_cast<CTcpIpPort*>(m_Port);
  // Without a TCP/IP port the prefix is cleared just as without a proxy, and rewriting is still
  // switched off.
  const bool proxy = port != nullptr && port->GetType() == ePortTypeTcpIp && port->GetUseProxy();
  packetiser->SetUrlPrefix(proxy ? ("http://" + port->GetServerNameAndPort()).c_str() : "");
  packetiser->SetRewriteUrl(false);
}

bool CIoBox::TuneRawDataChild(CDevice& child) {
  auto* port = dynamic_cast<CTcpIpPort*>(child.GetPort());
  auto* packetiser = dynamic_cast<CHttpPacketiser*>(child.GetPacketiser());
  auto* flowController = dynamic_cast<CHttpFlowController*>(child.GetFlowController());
  // Everything is checked before the first setting is changed, so a false result leaves the child
  // as it was.
  if (port == nullptr || port->GetType() != ePortTypeTcpIp || packetiser == nullptr || flowController == nullptr)
    return false;
  port->SetConnectionPerCommand(false);
  port->SetDefaultReceiveSize(1024);
  CMultiArray<CDataArray> boundaries;
  boundaries.Add(CDataArray(kRawDataBoundary));
  // Flow controller and packetiser are both switched to streaming, as they handle the same endless
  // reply.
  flowController->SetStream(true);
  flowController->SetBoundaries(boundaries);
  packetiser->SetStream(true);
  return true;
}
