/*
 * Keeps tables of a remote server's I/O pins and users current from an HTTP reply that stays open
 * as a stream of XML elements. OnIdleCommand queues the request, OnReceived joins the reads,
 * ScanStream cuts out whole elements, and the element handlers update the tables and post changes.
 * An unfinished element waits in m_CarryOver for the next read, under a time limit. Server and
 * proxy settings come from the parent device, without which no request is queued. m_TableLock
 * guards the tables and the system-alert record and is released before events go out. A failed
 * request starts a hold that delays the next one.
 */
#include "core/remote/RemoteStatusMonitor.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/camera/Camera.h"
#include "core/device/DeviceCategory.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/iobox/IoBox.h"
#include "core/managers/DeviceManager.h"
#include "core/remote/RemoteRequests.h"
#include "core/runtime/HostNames.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/NotifyRouter.h"
#include "core/runtime/ReadWriteLock.h"
#include "core/runtime/StructuredElement.h"
#include "platform/os/Event.h"
#include "platform/os/TickCount.h"
#include "platform/os/Waitable.h"

namespace {

constexpr const char* kRemoteStatus = "Remote Status";
// The normal pace of OnIdleCommand; while a hold runs, the idle wait is derived from the hold's
// remaining time instead.
constexpr int32_t kIdleWaitMs = 2000;
constexpr int32_t kStreamReceiveSize = 1024;
// Serves twice: as the flow controller's receive limit and as the longest unfinished element
// ScanStream carries over.
constexpr int32_t kMaxReceiveSize = 10000;
constexpr int32_t kMaxKey = 32767;
// 100-ns ticks in one minute.
constexpr uint64_t kUserLifetime = 60ULL * 10000000ULL;

// Item ids of the posted changes. OnPropertyChanged treats ids from 40 up in the I/O box group
// itself, so 42 is handled there, while 3, 4 and 37 pass on to CDevice.
constexpr int32_t kInputChange = 3;
constexpr int32_t kOutputChange = 4;
constexpr int32_t kActivityChange = 5;
constexpr int32_t kUserChange = 37;
constexpr int32_t kMonitorClosed = 42;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Keys run from 1 to 32767 and then start again: 1 gives 2, 32766 gives 32767, and 32767 gives 1.
// Zero never comes out, which lets Close use it for "no pin found".
int32_t NextKey(int32_t key) { return key % kMaxKey + 1; }

bool IsOneOf(int32_t type, std::initializer_list<int32_t> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Copies the five connection settings of the source when any differs; true when copied.
bool CopyConnectionSettings(CTcpIpPort& port, CTcpIpPort& source) {
  // All five are compared before anything is written, because QueueStatusRequest closes the
  // connection on true: a needless true would cut the running stream at every idle round.
  if (port.GetServerName() == source.GetServerName() && port.GetServerPort() == source.GetServerPort() &&
      port.GetUseProxy() == source.GetUseProxy() && port.GetProxyServerName() == source.GetProxyServerName() &&
      port.GetProxyPort() == source.GetProxyPort())
    return false;
  port.SetServerName(source.GetServerName().c_str());
  port.SetServerPort(source.GetServerPort());
  port.SetUseProxy(source.GetUseProxy());
  port.SetProxyServerName(source.GetProxyServerName().c_str());
  port.SetProxyPort(source.GetProxyPort());
  return true;
}

// A status line "HTTP/1.x nnn" at the start of the bytes.
// Whether the start of a status reply's body can begin the status stream: nothing yet, or
// (after blanks and an XML declaration) an element of the stream, or the start of one's tag.
bool BeginsStatusStream(const std::string& body) {
  // The body may have been cut anywhere by the read, so an unfinished beginning gets the benefit
  // of the doubt: blanks alone, or a declaration without its "?>", count as a possible stream.
  size_t p = 0;
  while (p < body.size() && IsBlank(body[p])) ++p;
  if (body.compare(p, 2, "<?") == 0) {
    const size_t end = body.find("?>", p);
    if (end == std::string::npos) return true;
    p = end + 2;
    while (p < body.size() && IsBlank(body[p])) ++p;
  }
  if (p == body.size()) return true;
  if (body[p] != '<') return false;
  size_t end = p + 1;
  while (end < body.size() && !IsBlank(body[end]) && body[end] != '>' && body[end] != '/') ++end;
  // If the bytes end inside the name, a prefix is enough: "<us" can still become "user", and a
  // lone "<" fits every element. Once the name is closed it must match whole, so "<users>" and
  // "<html>" are refused.
  const std::string name = Lowered(body.substr(p + 1, end - p - 1));
  for (const char* element : {"iobox", "user", "heartbeat"}) {
    const std::string known = element;
    if (end == body.size() ? known.rfind(name, 0) == 0 : name == known) return true;
  }
  return false;
}

// Tells the first read of a reply from later reads of the same stream. In "HTTP/1.1 200" index 8
// is the blank and 9 to 11 are the digits; index 7, the minor version, is not looked at, and
// neither is the status value. Fewer than twelve bytes never match.
bool StartsWithStatusLine(const CDataArray& bytes) {
  const std::string head = bytes.ToString(0, 12);
  return head.size() >= 12 && head.compare(0, 7, "HTTP/1.") == 0 && head[8] == ' ' &&
         std::isdigit(static_cast<unsigned char>(head[9])) && std::isdigit(static_cast<unsigned char>(head[10])) &&
         std::isdigit(static_cast<unsigned char>(head[11]));
}

}  // namespace

CRemoteStatusMonitor::CRemoteStatusMonitor() : CDevice(false) {
  SetName("Remote Status Monitor");
  m_Type.InitValue(eDeviceTypeRemoteStatusMonitor);
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  m_Category.AppendItem(eDeviceCategoryRemotePc, 513);
  m_Category.InitValue(eDeviceCategoryRemotePc);
  m_ErrorStatus.InitValue(0x10000);
  SetIdleWait(kIdleWaitMs);
}

CRemoteStatusMonitor::~CRemoteStatusMonitor() = default;

// Time source for the pin and user tables; the failure hold reads CDateTime::Now directly.
CDateTime CRemoteStatusMonitor::GetNow() { return CDateTime::Now(); }

// Chooses the id an I/O box event carries: for 42 the pin key passed in code, for 41 the system
// alert's value, otherwise the local id of the alert's last device, or 0 when it has none. Other
// groups and ids below 40 go to CDevice unchanged. The id is copied under m_TableLock and posted
// after its release, so callers must not hold that lock.
void CRemoteStatusMonitor::OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) {
  if (groupId != eDeviceCategoryIoBox || itemId < 40) {
    CDevice::OnPropertyChanged(groupId, itemId, code, text);
    return;
  }
  int32_t notifyId = 0;
  {
    CSimpleLockGuard guard(m_TableLock);
    if (itemId == kMonitorClosed) {
      notifyId = code;
    } else if (itemId == 41) {
      notifyId = m_SystemAlert.Value;
    } else if (!m_SystemAlert.Devices.empty()) {
      notifyId = m_SystemAlert.Devices.back().LocalId;
    }
  }
  CStdStr eventText = GetName();
  if (text != nullptr && *text != '\0') eventText += CStdStr(" - ") + text;
  NotifyPost(this, 1, eDeviceCategoryIoBox, notifyId, itemId, eventText.c_str());
}

// Prepares the port, packetiser and flow controller for one long-lived reply instead of a
// connection per command. The base call comes first, since the members are read back after it. If
// any of the three is of another kind, none of the stream settings is applied.
void CRemoteStatusMonitor::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(m_Port);
  auto* httpPacketiser = dynamic_cast<CHttpPacketiser*>(m_Packetiser);
  auto* http = dynamic_cast<CHttpFlowController*>(m_FlowController);
  if (tcpIpPort == nullptr || httpPacketiser == nullptr || http == nullptr) return;
  tcpIpPort->SetConnectionPerCommand(false);
  tcpIpPort->SetDefaultReceiveSize(kStreamReceiveSize);
  SetReceiveBufferSize(kStreamReceiveSize);
  // A quiet server is normal on this stream, so waiting has no limit. OnReceived sets one only
  // while an element is unfinished, and ForgetElement lifts it again.
  tcpIpPort->SetReceiveTimeout(os::kInfinite);
  httpPacketiser->SetCloseConnection(false);
  // The header search starts 2 bytes into a reply.
  httpPacketiser->SetStream(true);
  http->SetStream(true);
  http->SetNoLengthFraming(true);
  http->SetMaxReceiveSize(kMaxReceiveSize);
}

void CRemoteStatusMonitor::Close(bool closeChildren, bool graceful) {
  // Nothing fills the system-alert record's device, number and type, so this finds no pin
  // as long as that is so.
  int32_t key = 0;
  {
    CSimpleLockGuard guard(m_TableLock);
    if (m_SystemAlert.State != -1) {
      for (const SRemotePinRecord& pin : m_Pins) {
        if (pin.DeviceId.Equals(m_SystemAlert.DeviceId) && pin.Type == m_SystemAlert.Type &&
            pin.Number == m_SystemAlert.Number) {
          key = pin.Key;
          break;
        }
      }
    }
  }
  // OnPropertyChanged takes m_TableLock itself for this item, which is why the key was copied out
  // of the locked block. The event goes out before the base class closes the device.
  if (key != 0) OnPropertyChanged(eDeviceCategoryIoBox, kMonitorClosed, key, "Remote Status Monitor Closed");
  CDevice::Close(closeChildren, graceful);
}

// One idle round: drops the connection while the parent reports an error, settles a reply that
// ended without any element, waits out a running hold, and otherwise queues a command. It returns
// false only when the port is not a TCP/IP port.
bool CRemoteStatusMonitor::OnIdleCommand(os::CEvent* stopEvent) {
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(m_Port);
  if (tcpIpPort == nullptr) return false;
  CDevice* parent = GetParent();
  // While the parent is in error no status request is queued, and an open stream is given up
  // rather than left running.
  if (parent != nullptr && parent->GetErrorStatus() != 0) {
    tcpIpPort->ShutdownAndCloseSocket(true);
    return true;
  }
  // Read once, so that the end-of-reply check, the hold and the choice of path all judge the same
  // state.
  const bool connected = tcpIpPort->IsConnected();
  if (!connected && m_AwaitingElement) {
    // The reply ended without one element of the stream: as wrong as any other reply.
    m_AwaitingElement = false;
    Log(("OnError: The server's status reply ended without a status element (" + m_ReplySeen + ")").c_str(),
        eLogError);
    // OnError may already have started the hold for this request; starting it again would lengthen
    // the delay.
    if (!m_HoldStarted) {
      m_HoldStarted = true;
      m_Hold.Start(CDateTime::Now().GetValue(), ServerCredentialsKey(m_Port));
    }
  }
  if (!connected) {
    // The hold applies only without a connection; a stream that is still open is read on
    // regardless.
    if (const int32_t held = m_Hold.RemainingMs(CDateTime::Now().GetValue(), ServerCredentialsKey(m_Port)); held > 0) {
      SetIdleWait(CRemoteFailureHold::IdleWaitMs(held));
      return true;
    }
  }
  SetIdleWait(kIdleWaitMs);
  // With the stream open the path is empty, so no new status address is asked for; only without a
  // connection does the request name one.
  QueueStatusRequest(connected ? "" : "/remote/status", kRemoteStatus);
  return true;
}

void CRemoteStatusMonitor::OnSend(const CCommandBlock& command) {
  CDevice::OnSend(command);
  // Only a command with an address counts as a new request and wipes the failure state. One
  // without an address belongs to the open reply, whose half-received element and awaiting flag
  // must survive it.
  if (!command.Address.IsEmpty()) {
    m_FailureTold = false;
    m_HoldStarted = false;
    m_AwaitingElement = false;
    // A new request: an element a failed reply left unfinished is no part of its answer.
    ForgetElement();
  }
  // Any other command may not go out on the connection that carries the stream, so that connection
  // is closed first.
  if (command.GetDescription() == kRemoteStatus) return;
  if (auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(m_Port)) tcpIpPort->ShutdownAndCloseSocket(true);
}

void CRemoteStatusMonitor::OnParentPortConnected() { SyncWithParent(); }

// Opens the monitor if needed and takes over the parent's connection settings. Opening comes
// before the port and flow controller are looked up.
void CRemoteStatusMonitor::SyncWithParent() {
  if (!IsRunning()) Open();
  CDevice* parent = GetParent();
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(m_Port);
  auto* parentPort = parent != nullptr ? dynamic_cast<CTcpIpPort*>(parent->GetPort()) : nullptr;
  if (tcpIpPort == nullptr || parentPort == nullptr || dynamic_cast<CHttpFlowController*>(m_FlowController) == nullptr)
    return;
  CopyConnectionSettings(*tcpIpPort, *parentPort);
  SetProxyPrefix(m_Port, m_Packetiser);
}

// Queues a GET with the parent's current settings. Without a parent, or with ports or packetisers
// of another kind on either side, it does nothing and reports nothing.
void CRemoteStatusMonitor::QueueStatusRequest(const char* path, const char* description) {
  CDevice* parent = GetParent();
  if (parent == nullptr) return;
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(m_Port);
  auto* parentPort = dynamic_cast<CTcpIpPort*>(parent->GetPort());
  if (tcpIpPort == nullptr || parentPort == nullptr || dynamic_cast<CHttpPacketiser*>(m_Packetiser) == nullptr ||
      dynamic_cast<CHttpPacketiser*>(parent->GetPacketiser()) == nullptr)
    return;
  // New settings take effect with a new connection.
  if (CopyConnectionSettings(*tcpIpPort, *parentPort)) tcpIpPort->ShutdownAndCloseSocket(true);
  SetProxyPrefix(m_Port, m_Packetiser);

  // Built and authorised only after the settings were copied, because the digest state is given
  // the port number and server name now held by this monitor's port.
  CCommandBlock command = MakeGetCommand(path, description);
  m_DigestState.SetServerPort(tcpIpPort->GetServerPort());
  m_DigestState.Authorize(command, nullptr, nullptr, tcpIpPort->GetServerName().c_str());
  QueueCommand(command, false);
}

// Lets the digest state decide first: a retry is queued on a fresh connection and an ignored kind
// ends here, both without a log line or a hold. A real error is logged, passed to CDevice, and
// followed by closing the connection and, at most once per request, starting the hold.
void CRemoteStatusMonitor::OnError(const CCommandBlock& command, int32_t kind) {
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(m_Port);
  CCommandBlock retry;
  switch (m_DigestState.OnFailure(command, kind, m_FlowController, nullptr, nullptr, GetPortServerName(m_Port).c_str(),
                                  retry)) {
    case CDigestRetryState::EFailure::Retry:
      // The refusal ended that reply: the answer goes out on a new connection.
      if (tcpIpPort != nullptr) tcpIpPort->ShutdownAndCloseSocket(true);
      QueueCommand(retry, true);
      return;
    case CDigestRetryState::EFailure::Ignore:
      return;
    case CDigestRetryState::EFailure::Error:
      break;
  }
  // A receive error with bytes still carried over means that the element's time ran out, since the
  // port's wait had been cut to the rest of it. This message comes first and sets m_FailureTold,
  // which RemoteFailureText is then given.
  if (!m_CarryOver.IsEmpty() && !m_FailureTold && kind == eDeviceErrorReceiving) {
    CStdStr line;
    line.Format("OnError: A status element did not come whole within %u ms (%s)", m_ElementTimeoutMs.load(),
                QuoteServerText(m_CarryOver).c_str());
    Log(line.c_str(), eLogError);
    m_FailureTold = true;
  }
  if (const CStdStr text = RemoteFailureText(kind, m_Port, m_FlowController, m_FailureTold); !text.empty()) {
    Log(text.c_str(), eLogError);
    m_FailureTold = true;
  }
  CDevice::OnError(command, kind);
  // The reply's failure is told: its end is no second one.
  m_AwaitingElement = false;
  if (tcpIpPort != nullptr) tcpIpPort->ShutdownAndCloseSocket(true);
  // One failed request is reported in several steps (those after a refusal are ignored): it
  // holds the next one once.
  if (!m_HoldStarted &&
      (EndsRemoteRequest(kind) || m_DigestState.WasRefused() || m_DigestState.WasChallengeUnanswered())) {
    m_HoldStarted = true;
    m_Hold.Start(CDateTime::Now().GetValue(), ServerCredentialsKey(m_Port));
  }
}

// The stream scanner.

bool CRemoteStatusMonitor::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  CDevice::OnReceived(reply, command);
  if (reply.Command.IsEmpty() && reply.Data.IsEmpty()) {
    Log("OnReceived: Empty XML data received", eLogError);
    // The connection ended inside an element.
    if (!m_CarryOver.IsEmpty()) Log(RemoteFailureText(eDeviceErrorReceiving, nullptr, nullptr, false).c_str(), eLogError);
    m_FailureTold = true;
    return false;
  }
  CDataArray text;
  if (StartsWithStatusLine(reply.Command)) {
    // A proxy's or server's page sent as 200 is no status stream.
    CStdStr type = ReplyContentType(reply.Command);
    // Remembered before type is overwritten with words for the log. A missing Content-Type is no
    // reason to refuse, but a present one must contain "xml". The body is checked in both cases:
    // "text/html" fails at once, while an untyped reply starting with "<heartbeat/>" passes.
    const bool typed = !type.empty();
    if (!typed) type = "no Content-Type";
    // Judged by what it holds: a page or a list sent as 200 is no status stream either.
    if ((typed && Lowered(type).find("xml") == std::string::npos) || !BeginsStatusStream(reply.Data.ToString())) {
      Log(ForeignReplyText("status stream", type + ReplyEncodingNote(reply.Command), reply.Data).c_str(), eLogError);
      m_FailureTold = true;
      return false;
    }
    // Stays set until a known element arrives, a new request is sent or OnError reports a failure.
    // If the connection is gone while it is still set, OnIdleCommand logs the reply described by
    // m_ReplySeen.
    m_AwaitingElement = true;
    m_ReplySeen = type;
    if (!reply.Data.IsEmpty()) m_ReplySeen += ", " + QuoteServerText(reply.Data);
    // A new reply: what was carried over belongs to the connection before.
    text = reply.Data;
    ForgetElement();
  } else {
    if (!m_CarryOver.IsEmpty()) {
      CStdStr line;
      line.Format("OnReceived: Stuffed %d bytes to front of receive buffer : %s", m_CarryOver.GetLength(),
                  m_CarryOver.ToDisplayText("M .", 0, 64).c_str());
      Log(line.c_str(), eLogDebug);
      // The leftover moves to the front of the text and the member is emptied, so that ScanStream
      // alone decides what is carried over next. m_CarryOverSince is not touched, and the
      // element's time runs on.
      text = m_CarryOver;
      m_CarryOver.Release();
    }
    // For a continued stream the packetiser's "header" is simply the first piece of stream text,
    // so it is put back ahead of the data.
    text.Append(reply.Command);
    // The packetiser split the read at a blank line; the stream knows no header there.
    if (!reply.Data.IsEmpty()) text.AppendText("\r\n\r\n").Append(reply.Data);
  }
  ScanStream(text);
  // An element has its time from its first byte, not from each read: a server trickling it
  // a byte at a time must not hold it open for ever.
  if (m_CarryOver.IsEmpty()) {
    ForgetElement();
    return true;
  }
  const uint32_t now = os::GetTickCount();
  if (m_CarryOverSince == 0) m_CarryOverSince = now;
  const uint32_t limit = m_ElementTimeoutMs.load();
  // Unsigned subtraction stays right when the tick counter wraps: a start of 0xFFFFFFFB and a now
  // of 5 give 10 ms.
  const uint32_t elapsed = now - m_CarryOverSince;
  if (elapsed >= limit) {
    CStdStr line;
    line.Format("OnReceived: A status element did not come whole within %u ms (%s)", limit,
                QuoteServerText(m_CarryOver).c_str());
    Log(line.c_str(), eLogError);
    ForgetElement();
    m_FailureTold = true;
    return false;
  }
  // The next read may last only for the rest of the element's time: with a limit of 5000 ms and
  // 1200 ms gone, it waits 3800 ms. As elapsed is below limit here, the value is at least 1.
  if (auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(m_Port)) tcpIpPort->SetReceiveTimeout(limit - elapsed);
  return true;
}

// Drops the unfinished element together with its start time and the shortened port wait. The three
// belong together: a start time left behind would be charged to the next element.
void CRemoteStatusMonitor::ForgetElement() {
  m_CarryOver.Release();
  m_CarryOverSince = 0;
  // The port's wait was the rest of the element's time; without an element the stream waits
  // as long as the server is quiet, and a request after a failed one is not cut short.
  if (auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(m_Port)) tcpIpPort->SetReceiveTimeout(os::kInfinite);
}

// Cuts whole elements from the text and hands each to HandleElement in order of arrival. p stands
// just behind the last element dealt with, so on a break everything from the next '<' after p is
// unfinished and is carried over. Text between elements is skipped.
void CRemoteStatusMonitor::ScanStream(CDataArray data) {
  const std::string text = data.ToString();
  // End tags are searched in this copy and the offsets then used on text, so lowering must keep
  // every byte's position.
  const std::string lowered = Lowered(text);
  size_t p = 0;
  for (;;) {
    const size_t s = text.find('<', p);
    if (s == std::string::npos) break;
    const size_t e = text.find('>', s + 1);
    if (e == std::string::npos) {
      Log("OnReceived: Can't find closing bracking for XML element tag, rest might follow in next package...",
          eLogDebug);
      break;
    }
    const size_t slash = text.find('/', s + 1);
    const bool selfClosing = slash != std::string::npos && slash < e;
    const size_t regionEnd = selfClosing ? slash : e;
    size_t nameStart = s + 1;
    while (nameStart < regionEnd && IsBlank(text[nameStart])) ++nameStart;
    size_t nameEnd = nameStart;
    while (nameEnd < regionEnd && !IsBlank(text[nameEnd])) ++nameEnd;
    // A closing tag on its own, such as "</user>", has its slash right behind the '<' and so
    // yields no name. Stepping past its '>' keeps the loop from finding the same tag for ever.
    if (nameEnd == nameStart) {
      p = e + 1;
      Log("OnReceived: Can't find element name in XML data", eLogError);
      continue;
    }
    const std::string name = text.substr(nameStart, nameEnd - nameStart);
    size_t end = 0;
    if (selfClosing) {
      end = e + 1;
    } else {
      const std::string endTag = "</" + Lowered(name) + ">";
      // Searching from p is as good as from s, since s is the first '<' after p. Opening and
      // closing names may differ in case, as both are lowered.
      const size_t found = lowered.find(endTag, p);
      if (found == std::string::npos) {
        Log("OnReceived: Can't find matching end tag, rest might follow in next package...", eLogDebug);
        // p still points before this element, so the search for the rest finds its opening tag
        // again.
        break;
      }
      end = found + endTag.size();
    }
    p = end;
    HandleElement(text.substr(s, end - s), name);
  }
  // For "<user ID="7"></user><iob" the user element ends at 20. The rest starts there too, and the
  // four bytes "<iob" wait for the next read.
  const size_t rest = text.find('<', p);
  if (rest == std::string::npos) return;
  // A rest of 10000 bytes is still carried and one of 10001 is dropped. OnReceived emptied
  // m_CarryOver before the scan, so returning here leaves nothing waiting.
  if (text.size() - rest > static_cast<size_t>(kMaxReceiveSize)) {
    // A server that never closes its tag must not make the buffer grow for ever.
    Log("OnReceived: Incomplete XML element exceeds the maximum receive size, dropped", eLogError);
    return;
  }
  // Only the element carried in keeps its time: a busy server whose every write ends inside
  // an element is no trickling one.
  if (rest != 0) m_CarryOverSince = 0;
  // A rest at offset 0 is the element carried in, still unfinished, and keeps its start time; one
  // further on had its time set to 0 and is timed afresh by OnReceived.
  m_CarryOver = data.SubArray(static_cast<int32_t>(rest));
}

// Sends a whole element to its handler by lower-cased name; log lines keep the server's spelling.
// Only the three known names lift the hold and end the waiting for an element, so an unknown one
// does not count as a proper answer.
void CRemoteStatusMonitor::HandleElement(const CStdStr& element, const CStdStr& name) {
  const std::string lowered = Lowered(name);
  if (lowered == "iobox" || lowered == "user" || lowered == "heartbeat") {
    // The server answers as it should.
    m_Hold.Clear();
    m_AwaitingElement = false;
  }
  if (lowered == "iobox") {
    HandleIoBoxElement(element.c_str(), name.c_str());
  } else if (lowered == "user") {
    HandleUserElement(element.c_str(), name.c_str());
  } else if (lowered == "heartbeat") {
    Log(("OnReceived: Received " + name + " signal").c_str(), eLogDebug);
  } else {
    Log(("OnReceived: Found unknown XML element " + name).c_str(), eLogError);
  }
}

// The element handlers.

void CRemoteStatusMonitor::LogFailure(const char* message, const char* name) {
  Log((CStdStr(message) + name).c_str(), eLogError);
}

// Types 0, 1 and 1001 to 1008 count as inputs here and 3 to 999 as outputs. Types such as 2 or
// 1000 belong to neither class, so "not an input" does not mean "output".
bool CRemoteStatusMonitor::IsInputClass(int32_t type) {
  return type == 0 || type == 1 || (type >= 1001 && type <= 1008);
}

bool CRemoteStatusMonitor::IsOutputClass(int32_t type) { return type >= 3 && type <= 999; }

// Reads one pin report into a record and then takes one of three ways: a system alert, a value
// forwarded to a local I/O box, or an ordinary pin kept in the table. A missing id, number, state
// or raw value drops the report before any table is touched, while a bad camera entry costs only
// that entry.
void CRemoteStatusMonitor::HandleIoBoxElement(const char* text, const char* name) {
  CStructuredElement element;
  if (!element.ImportFromXml(text)) {
    LogFailure("OnReceived: Couldn't import XML data for ", name);
    return;
  }
  SRemotePinRecord record;
  if (!element.GetAttributeInt("ID", record.DeviceId.RemoteId, true)) {
    LogFailure("OnReceived: Couldn't extract IO box ID from XML data for ", name);
    return;
  }
  const CStdStr serverName = GetPortServerName(m_Port);
  record.DeviceId.ServerName = serverName;

  const CStructuredElement* pin = element.FindChild("pin", true);
  if (pin == nullptr) {
    LogFailure("OnReceived: Couldn't extract pin element from XML data for ", name);
    return;
  }
  if (!pin->GetAttributeInt("number", record.Number, true)) {
    LogFailure("OnReceived: Couldn't extract pin number from XML data for ", name);
    return;
  }
  record.Name = pin->GetAttribute("name", true);
  const CStdStr typeText = pin->GetAttribute("type", true);
  if (typeText == "wqz") {
    record.Type = kAnalyticsType;
  } else if (typeText == "alert") {
    record.Type = kSystemAlertType;
  } else if (typeText == "input") {
    record.Type = 0;
  } else if (typeText == "output") {
    record.Type = 3;
  } else {
    LogFailure("OnReceived: Couldn't extract pin type from XML data for ", name);
  }
  record.Alarm = pin->GetAttribute("eventtype", true) == "alarm";
  // System alerts may come without a stream type; every other pin must have one.
  if (record.Type != kSystemAlertType && !pin->GetAttributeInt("streamtype", record.StreamType, true)) {
    LogFailure("OnReceived: Couldn't extract pin stream type from XML data for ", name);
    return;
  }
  if (!pin->GetAttributeInt("state", record.State, true)) {
    LogFailure("OnReceived: Couldn't extract pin state fromXML data for ", name);
    return;
  }
  if (!pin->GetAttributeInt("rawdata", record.RawData, true)) {
    LogFailure("OnReceived: Couldn't extract pin raw data from XML data for ", name);
    return;
  }

  bool forwarded = false;
  CDevice* box = nullptr;
  // Only pins sent as "input" can be forwarded. False means that the box needs raw values the
  // element lacks, and the report is dropped.
  if (typeText == "input" && !ForwardAnalytics(*pin, record, name, forwarded, box)) return;

  if (const CStructuredElement* cameras = pin->FindChild("cameras", true)) {
    for (int32_t index = 0; index < cameras->GetChildCount(); ++index) {
      const CStructuredElement* camera = cameras->GetChild(index);
      if (camera == nullptr) {
        LogFailure("OnReceived: Error retrieving camera element from XML data for ", name);
        continue;
      }
      if (Lowered(camera->GetName()) != "camera") {
        LogFailure("OnReceived: Incorrect camera element found from XML data for ", name);
        continue;
      }
      int32_t id = 0;
      if (!camera->GetAttributeInt("id", id, true) || id == 0) {
        LogFailure("OnReceived: No or invalid ID in camera element from XML data for ", name);
        continue;
      }
      // When the server is this machine its camera ids are local ones: camera 12 is stored as (12,
      // 0) without a server name. From another host it becomes (0, 12) with that host's name, so
      // equal numbers from two servers stay apart.
      if (IsLocalHostName(serverName.c_str())) {
        record.LinkedDevices.emplace_back(id, 0, nullptr);
      } else {
        record.LinkedDevices.emplace_back(0, id, serverName.c_str());
      }
    }
  }
  // The comment becomes part of the stored name. UpdatePin renews that name for this type even
  // when the state is unchanged.
  if (record.Type == kAnalyticsType) record.Name += pin->GetAttribute("comment", true);

  if (record.Type == kSystemAlertType) {
    // With raw data 0 the report stands for the alert state as a whole: it removes stored alerts
    // of the opposite state (state 0 removes those with 1, and 1 those with 0), sets the overall
    // state and posts nothing. Other alert reports are stored like pins.
    if (record.RawData == 0 && (record.State == 0 || record.State == 1)) {
      PurgePins(true, record.State == 0 ? 1 : 0);
      // Taken only after PurgePins has returned, since that method takes the same lock.
      CSimpleLockGuard guard(m_TableLock);
      m_SystemAlert.State = record.State;
      return;
    }
    {
      CSimpleLockGuard guard(m_TableLock);
      m_SystemAlert.AlertText = pin->GetAttribute("alerttext", true);
    }
    if (UpdatePin(record))
      OnPropertyChanged(eDeviceCategoryIoBox, kInputChange, record.Key, "System Alert Input Change");
    return;
  }

  // A forwarded pin skips the table, because the I/O box now holds its values. For the others
  // UpdatePin also fills in record.Key, which the events below need.
  const bool changed = !forwarded && UpdatePin(record);
  PurgePins(false, 0);
  if (changed) {
    if (!IsOutputClass(record.Type)) {
      OnPropertyChanged(eDeviceCategoryIoBox, kInputChange, record.Key, "Remote Input Change");
      // Schedules that react to alarm inputs are evaluated at once.
      if (CDeviceManager* cameras = GetDeviceManager(eDeviceCategoryCamera)) {
        // Held from listing the ids to the last lookup, so the camera list stays the same in
        // between. Ids without a cached camera are passed over.
        CReadLockGuard guard(cameras->GetListLock());
        std::vector<SObvCoreDeviceId> keys;
        cameras->GetDeviceIdList(keys, true);
        for (const SObvCoreDeviceId& key : keys) {
          if (auto* camera = dynamic_cast<CCamera*>(cameras->FindCachedDeviceByServer(key)))
            camera->ForceScheduleCheck();
        }
      }
    } else {
      OnPropertyChanged(eDeviceCategoryIoBox, kOutputChange, record.Key, "Remote Output Change");
    }
  } else if (forwarded) {
    // box is set whenever forwarded is. The change is posted for the box itself, with the pin
    // number as its id instead of a table key.
    NotifyPost(box, 2, eDeviceCategoryIoBox, kActivityChange, static_cast<uint32_t>(record.Number),
               "Remote Activity Change");
  }
}

// Hands an input pin to the local I/O box that stands for the same remote device, if its type and
// pin kind take such values. True with forwarded unset means "treat it as an ordinary pin"; this
// covers an unknown box, an unsuitable pin and a stream type other than 1. False is returned only
// for missing raw values.
bool CRemoteStatusMonitor::ForwardAnalytics(const CStructuredElement& pin, SRemotePinRecord& record, const char* name,
                                            bool& forwarded, CDevice*& box) {
  CDeviceManager* ioManager = GetDeviceManager(eDeviceCategoryIoBox);
  auto* ioBox =
      ioManager != nullptr ? dynamic_cast<CIoBox*>(ioManager->FindDevice(record.DeviceId, false, true, true)) : nullptr;
  if (ioBox == nullptr) return true;
  const int32_t boxType = ioBox->GetTypeCode();
  const bool valuePin = boxType == 48 && ioBox->HasPinOfType(record.Number, CIoBox::kDetectionPin);
  const bool objectPin =
      IsOneOf(boxType, {40, 49, 42, 45, 47, 55, 56}) && ioBox->HasPinOfType(record.Number, CIoBox::kObjectDataPin);
  const bool libraryPin =
      IsOneOf(boxType, {50, 51, 52, 53, 54, 63, 58, 59, 60}) && ioBox->HasPinOfType(record.Number, CIoBox::kLibraryPin);
  if (!valuePin && !objectPin && !libraryPin) return true;

  // A value pin needs only rawdata2; object and library pins need rawdata3 and rawdata4 as well.
  // They are read before the stream type is checked, so the table record has them too.
  if (!pin.GetAttributeInt("rawdata2", record.RawData2, true) ||
      (!valuePin && (!pin.GetAttributeInt("rawdata3", record.RawData3, true) ||
                     !pin.GetAttributeInt("rawdata4", record.RawData4, true)))) {
    LogFailure("OnReceived: Couldn't extract pin raw data from XML data for ", name);
    return false;
  }
  if (record.StreamType != 1) return true;
  if (valuePin) {
    ioBox->SetOutputPinValues(record.Number, record.State, record.RawData, record.RawData2);
  } else if (objectPin) {
    ioBox->SetObjectPinState(record.Number, record.State, record.RawData, record.RawData2, record.RawData3,
                             record.RawData4);
  } else {
    ioBox->SetLibraryPinState(record.Number, record.State, record.RawData, record.RawData2, record.RawData3,
                              record.RawData4);
  }
  forwarded = true;
  box = ioBox;
  return true;
}

// Reads one user report, updates the table and posts a login or logout if something changed. A
// user seen for the first time counts as changed, so a first report of a logged-out user posts a
// logout.
void CRemoteStatusMonitor::HandleUserElement(const char* text, const char* name) {
  CStructuredElement element;
  if (!element.ImportFromXml(text)) {
    LogFailure("OnReceived: Couldn't import XML data for ", name);
    return;
  }
  SRemoteUserRecord record;
  if (!element.GetAttributeInt("ID", record.UserId.RemoteId, true)) {
    LogFailure("OnReceived: Couldn't extract user ID from XML data for ", name);
    return;
  }
  record.UserId.ServerName = GetPortServerName(m_Port);
  record.Name = element.GetAttribute("name", true);
  record.FullName = element.GetAttribute("fullname", true);
  int32_t state = 0;
  if (!element.GetAttributeInt("loginstate", state, true)) {
    LogFailure("OnReceived: Couldn't extract user login state from XML data for ", name);
    return;
  }
  record.LoggedIn = state != 0;
  const bool changed = UpdateUser(record);
  PurgeUsers();
  if (changed)
    OnPropertyChanged(eDeviceCategoryRemotePc, kUserChange, record.Key,
                      record.LoggedIn ? "Remote User Login" : "Remote User Logout");
}

// The tables.

bool CRemoteStatusMonitor::UpdatePin(SRemotePinRecord& record) {
  const CDateTime now = GetNow();
  CSimpleLockGuard guard(m_TableLock);
  for (SRemotePinRecord& stored : m_Pins) {
    if (!stored.DeviceId.Equals(record.DeviceId) || stored.Type != record.Type || stored.Number != record.Number)
      continue;
    if (stored.Type == kAnalyticsType) stored.Name = record.Name;
    // Only these two values decide. A repeat of both leaves the time, linked devices and further
    // raw values as they were stored with the last change.
    if (stored.State == record.State && stored.RawData == record.RawData) return false;
    stored.Time = now;
    stored.DeviceId = record.DeviceId;
    stored.State = record.State;
    stored.RawData = record.RawData;
    stored.RawData2 = record.RawData2;
    stored.RawData3 = record.RawData3;
    stored.RawData4 = record.RawData4;
    stored.LinkedDevices = record.LinkedDevices;
    stored.Alarm = record.Alarm;
    stored.StreamType = record.StreamType;
    record.Key = stored.Key;
    return true;
  }
  record.Key = m_NextPinKey;
  record.Time = now;
  m_Pins.push_back(record);
  m_NextPinKey = NextKey(m_NextPinKey);
  return true;
}

// Removes inactive pins stamped later than now and, if asked, system alerts in alertState with raw
// data 0. Alerts with other raw data stay, whatever their state.
void CRemoteStatusMonitor::PurgePins(bool systemAlerts, int32_t alertState) {
  const CDateTime now = GetNow();
  CSimpleLockGuard guard(m_TableLock);
  std::erase_if(m_Pins, [&](const SRemotePinRecord& pin) {
    if (pin.State == 0 && pin.Time.IsGreater(now)) return true;  // the clock was set back
    return systemAlerts && pin.Type == kSystemAlertType && pin.State == alertState && pin.RawData == 0;
  });
}

// Same pattern as UpdatePin, with the user id as identity and the login state as the only thing
// that counts as a change. An unchanged report does not renew the time, which matters to
// PurgeUsers.
bool CRemoteStatusMonitor::UpdateUser(SRemoteUserRecord& record) {
  const CDateTime now = GetNow();
  CSimpleLockGuard guard(m_TableLock);
  for (SRemoteUserRecord& stored : m_Users) {
    if (!stored.UserId.Equals(record.UserId)) continue;
    if (stored.LoggedIn == record.LoggedIn) return false;
    stored.LoggedIn = record.LoggedIn;
    stored.Time = now;
    record.Key = stored.Key;
    return true;
  }
  record.Key = m_NextUserKey;
  record.Time = now;
  m_Users.push_back(record);
  m_NextUserKey = NextKey(m_NextUserKey);
  return true;
}

void CRemoteStatusMonitor::PurgeUsers() {
  const CDateTime now = GetNow();
  CSimpleLockGuard guard(m_TableLock);
  // An entry lasts one minute from its last stored change, whether logged in or not: one stamped
  // 10:00:00 goes at 10:01:00. If the user is reported again after that, UpdateUser adds a new
  // entry with a new key. Entries stamped in the future go at once only when logged out.
  std::erase_if(m_Users, [&](const SRemoteUserRecord& user) {
    return user.Time.GetValue() + kUserLifetime <= now.GetValue() || (!user.LoggedIn && user.Time.IsGreater(now));
  });
}

// The queries.

int32_t CRemoteStatusMonitor::GetPinState(const SObvCoreDeviceId& device, int32_t number) {
  CSimpleLockGuard guard(m_TableLock);
  for (const SRemotePinRecord& pin : m_Pins) {
    if (IsInputClass(pin.Type) && pin.Number == number && pin.DeviceId.Equals(device)) return pin.State;
  }
  return 0;
}

int32_t CRemoteStatusMonitor::GetPinRawData(const SObvCoreDeviceId& device, int32_t number) {
  CSimpleLockGuard guard(m_TableLock);
  for (const SRemotePinRecord& pin : m_Pins) {
    if (IsInputClass(pin.Type) && pin.Number == number && pin.DeviceId.Equals(device)) return pin.RawData;
  }
  return 0;
}

int32_t CRemoteStatusMonitor::GetOutputPinState(const SObvCoreDeviceId& device, int32_t number) {
  CSimpleLockGuard guard(m_TableLock);
  for (const SRemotePinRecord& pin : m_Pins) {
    if (IsOutputClass(pin.Type) && pin.Number == number && pin.DeviceId.Equals(device)) return pin.State;
  }
  return 0;
}

// Matches by class, not by exact type: asking with 1001 also finds a pin stored as 0, since both
// are inputs. The first match wins, and devices is left as it was when false is returned.
bool CRemoteStatusMonitor::GetPinLinkedDevices(const SObvCoreDeviceId& device, int32_t number, int32_t type,
                                               std::vector<SObvCoreDeviceId>& devices) {
  CSimpleLockGuard guard(m_TableLock);
  for (const SRemotePinRecord& pin : m_Pins) {
    if (pin.Number == number && IsInputClass(pin.Type) == IsInputClass(type) &&
        IsOutputClass(pin.Type) == IsOutputClass(type) && pin.DeviceId.Equals(device)) {
      devices = pin.LinkedDevices;
      return true;
    }
  }
  return false;
}

bool CRemoteStatusMonitor::IsDeviceLinkedToActiveInput(const SObvCoreDeviceId& device) {
  CSimpleLockGuard guard(m_TableLock);
  for (const SRemotePinRecord& pin : m_Pins) {
    // Only a state above 0 counts as active.
    if (!IsInputClass(pin.Type) || pin.State <= 0) continue;
    for (const SObvCoreDeviceId& linked : pin.LinkedDevices) {
      if (linked.Equals(device)) return true;
    }
  }
  return false;
}

// Looks up a pin by the key sent with its change event. The pin may have been purged since, so
// callers must expect false; record is then unchanged.
bool CRemoteStatusMonitor::GetPinRecord(int32_t key, SRemotePinRecord& record) {
  CSimpleLockGuard guard(m_TableLock);
  for (const SRemotePinRecord& pin : m_Pins) {
    if (pin.Key == key) {
      record = pin;
      return true;
    }
  }
  return false;
}

// Marks every logged-in user as logged out and posts one event for each. Keys are gathered under
// the lock and posted after it, so a handler can query the tables. A second call in a row finds
// nobody logged in and posts nothing.
void CRemoteStatusMonitor::LogoutAllUsers() {
  std::vector<int32_t> keys;
  {
    CSimpleLockGuard guard(m_TableLock);
    for (SRemoteUserRecord& user : m_Users) {
      if (!user.LoggedIn) continue;
      user.LoggedIn = false;
      keys.push_back(user.Key);
    }
  }
  for (int32_t key : keys) OnPropertyChanged(eDeviceCategoryRemotePc, kUserChange, key, "Remote User Logout");
}

// Returns a copy made under the lock, so callers can walk it freely but see no later changes;
// GetUsers and GetSystemAlert work the same way.
std::vector<SRemotePinRecord> CRemoteStatusMonitor::GetPins() {
  CSimpleLockGuard guard(m_TableLock);
  return m_Pins;
}

std::vector<SRemoteUserRecord> CRemoteStatusMonitor::GetUsers() {
  CSimpleLockGuard guard(m_TableLock);
  return m_Users;
}

SRemoteSystemAlertRecord CRemoteStatusMonitor::GetSystemAlert() {
  CSimpleLockGuard guard(m_TableLock);
  return m_SystemAlert;
}
