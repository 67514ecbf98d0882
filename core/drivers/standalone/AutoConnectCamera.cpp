/*
 * Finds out what camera answers at an address by sending it several HTTP inquiries and reading a
 * model name from the replies. SendSystemInquiry queues the requests and sleeps on m_ProbeSignal;
 * OnReceived takes the name out of a reply, stores it under m_ProbeMutex and wakes the sleeper.
 * Close and SignalStop raise an interrupt count under the same mutex, so that a waiting probe ends
 * early. The sleeping caller therefore must not be the thread that delivers the replies.
 */
#include "core/drivers/standalone/AutoConnectCamera.h"

#include <chrono>

#include "core/camera/HttpTransport.h"
#include "core/device/HttpAuthorization.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/runtime/LogRouter.h"

namespace {

constexpr const char* kSystemInquiry = "System Inquiry";

CTcpIpPort* AsTcpIpPort(CPort* port) {
  auto* tcpIp = dynamic_cast<CTcpIpPort*>(port);
  return tcpIp != nullptr && tcpIp->GetType() == ePortTypeTcpIp ? tcpIp : nullptr;
}

}  // namespace

CAutoConnectCamera::CAutoConnectCamera(bool quiet) : CCamera(quiet) {
  m_Type.SetValue(eDeviceTypeAutoConnect);
  SetIdentified(false);
}

CAutoConnectCamera::~CAutoConnectCamera() = default;

void CAutoConnectCamera::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  // Taken before MakeHttpTransport, which is handed m_Port's address and may fill it. A port that
  // was already there keeps its own receive timeout.
  const bool newPort = m_OwnsPort && m_Port == nullptr;
  MakeHttpTransport(GetName(), IsQuiet(), m_OwnsPort ? &m_Port : nullptr, m_OwnsPacketiser ? &m_Packetiser : nullptr,
                    m_OwnsFlowController ? &m_FlowController : nullptr);
  if (CTcpIpPort* port = AsTcpIpPort(m_Port); newPort && port != nullptr) port->SetReceiveTimeout(3000);
  UnregisterLogCallers(true, true);
}

// A count instead of a flag: each probe compares it with the value it read at its start, so an
// earlier interrupt does not end a later probe and nothing has to be reset.
void CAutoConnectCamera::InterruptProbe() {
  {
    TCheckedLock guard(m_ProbeMutex);
    ++m_Interrupts;
  }
  m_ProbeSignal.notify_all();
}

// The probe is interrupted before the base class closes, so its caller does not sleep out the rest
// of its span.
void CAutoConnectCamera::Close(bool closeChildren, bool graceful) {
  InterruptProbe();
  CCamera::Close(closeChildren, graceful);
}

void CAutoConnectCamera::SignalStop(bool graceful) {
  // A removal asks first and waits for the probe's caller before it closes.
  InterruptProbe();
  CCamera::SignalStop(graceful);
}

void CAutoConnectCamera::SetIdentified(bool identified) {
  CSimpleLockGuard guard(m_IdentifiedLock);
  m_Identified = identified;
}

bool CAutoConnectCamera::GetIdentified() {
  CSimpleLockGuard guard(m_IdentifiedLock);
  return m_Identified;
}

bool CAutoConnectCamera::IsIdentified() { return GetIdentified(); }

// Puts port, flow controller and packetiser into plain request mode, with one connection per
// command and no streaming. OnSend runs it before each command goes to the base class, so changed
// proxy settings take effect with the next request.
void CAutoConnectCamera::SetUpTransport(bool newRequest) {
  SetReceiveBufferSize(1024);
  CTcpIpPort* port = AsTcpIpPort(m_Port);
  if (port != nullptr) {
    port->SetConnectionPerCommand(true);
    port->SetDefaultReceiveSize(1024);
  }
  if (auto* flow = dynamic_cast<CHttpFlowController*>(m_FlowController)) {
    flow->SetStream(false);
    flow->SetMaxReceiveSize(8192);
  }
  if (auto* packetiser = dynamic_cast<CHttpPacketiser*>(m_Packetiser)) {
    packetiser->SetStream(false);
    CStdStr prefix;
    if (port != nullptr && port->GetUseProxy()) prefix = "http://" + port->GetServerNameAndPort();
    // Set even when empty, so that a prefix from an earlier proxy setting does not remain.
    packetiser->SetUrlPrefix(prefix.c_str());
  }
}

void CAutoConnectCamera::OnSend(const CCommandBlock& command) {
  SetUpTransport(!command.Address.IsEmpty());
  CCamera::OnSend(command);
}

// Queues a GET with Host line and, if a user name or password is set, Basic authorisation. Without
// a path the address and header lines stay empty; without a TCP/IP port nothing is queued.
void CAutoConnectCamera::QueueHttpGet(const char* path, const char* description, const CDataArray& info) {
  CTcpIpPort* port = AsTcpIpPort(m_Port);
  if (port == nullptr) return;
  CCommandBlock command;
  if (path != nullptr && *path != '\0') {
    command.Address = CDataArray((CStdStr("GET ") + path).c_str());
    CStdStr lines = "Host: " + port->GetServerNameAndPort() + "\r\n";
    CStdStr user;
    CStdStr password;
    {
      // Both are copied under one lock, so that they belong together, and it is released before
      // the command is queued.
      CSimpleLockGuard guard(GetLock());
      user = m_UserName.GetValue();
      password = m_Password.GetValue();
    }
    if (!user.empty() || !password.empty()) lines += BuildBasicAuthorizationLine(user.c_str(), password.c_str());
    command.Command = CDataArray(lines.c_str());
  }
  command.Data = info;
  command.SetDescription(description);
  QueueCommand(command, false);
}

bool CAutoConnectCamera::SendSystemInquiry(int32_t value) {
  CStdStr typeName;
  return SendSystemInquiry(typeName);
}

bool CAutoConnectCamera::SendSystemInquiry(CStdStr& typeName) {
  CTcpIpPort* port = AsTcpIpPort(m_Port);
  if (port == nullptr) return false;
  port->SetReceiveTimeout(7500);
  // Read before the requests are queued, so an interrupt that comes during the queueing still ends
  // the wait.
  uint32_t interrupts = 0;
  {
    TCheckedLock guard(m_ProbeMutex);
    interrupts = m_Interrupts;
  }
  static const char* const kProbes[] = {"/command/inquiry.cgi?inq=sysinfo", "/command/inquiry.cgi?inq=system",
                                        "/axis-cgi/admin/param.cgi?action=list&group=Brand.ProdFullName",
                                        "/get.oid?2.8"};
  // All the inquiries are queued at once, since each suits a different kind of camera; the first
  // reply that yields a name ends the wait.
  for (const char* path : kProbes) QueueHttpGet(path, kSystemInquiry, CDataArray());
  {
    TCheckedLock lock(m_ProbeMutex);
    // Gives false only when the span ran out with no name, interrupt or stop request. An
    // interrupted probe is therefore not logged as a timeout, but still returns false below
    // because the name is empty.
    const bool ended = m_ProbeSignal.wait_for(lock, std::chrono::milliseconds(GetProbeSpan()), [&] {
      return m_Interrupts != interrupts || IsStopRequested() || !m_TypeName.GetValue().empty();
    });
    if (!ended) Log("Auto Connect: Connect TimeOut(30s).", eLogError);
  }
  typeName = m_TypeName.GetValue();
  if (typeName.empty()) return false;
  SetIdentified(true);
  return true;
}

// Looks for three reply forms in turn, and a later match replaces the name from an earlier one.
// Replies to other commands are left to the base class.
bool CAutoConnectCamera::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!CCamera::OnReceived(reply, command)) return false;
  if (command.GetDescription() != kSystemInquiry) return true;
  const std::string body = reply.Data.ToString();
  CStdStr typeName;
  bool found = false;
  if (const size_t at = body.find("ModelName="); at != std::string::npos) {
    // The "&" on both sides makes the whole value match; with neither text present the TV standard
    // stays as it was.
    if (body.find("&VideoOutMode=pal&") != std::string::npos)
      m_TvStandard.SetValue(0);
    else if (body.find("&VideoOutMode=ntsc&") != std::string::npos)
      m_TvStandard.SetValue(1);
    // Skips the 10 characters of "ModelName=", so "ModelName=ABC&x=1" gives "ABC"; without a
    // following "&" the name runs to the end of the body.
    const size_t start = at + 10;
    const size_t end = body.find('&', start);
    typeName = body.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str();
    found = true;
  }
  if (const size_t at = body.find("ProdFullName="); at != std::string::npos) {
    const std::string rest = body.substr(at + 13);
    // The name is the rest of the body without its last character, so "ProdFullName=ABC" and a
    // line feed gives "ABC".
    typeName = rest.empty() ? CStdStr() : CStdStr(rest.substr(0, rest.size() - 1).c_str());
    found = true;
  }
  if (const size_t at = body.find("IQeye"); at != std::string::npos) {
    const size_t end = body.find("</", at);
    // Here the searched text is itself the beginning of the name, so it is kept, and the name runs
    // up to the next closing tag.
    typeName = body.substr(at, end == std::string::npos ? std::string::npos : end - at).c_str();
    found = true;
  }
  if (found) {
    {
      // Under the probe's mutex, so that a probe that just looked does not miss the wake-up.
      TCheckedLock guard(m_ProbeMutex);
      m_TypeName.SetValue(typeName);
    }
    // An empty name also wakes the probe, but its condition asks for a non-empty one, so it goes
    // on waiting for the other replies.
    m_ProbeSignal.notify_all();
  }
  return true;
}
