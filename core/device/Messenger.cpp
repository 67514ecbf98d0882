/*
 * Fetches pages from an HTTP server and reports each outcome as a property change. FetchPage
 * empties the old reply, adds a Digest line if the kept state fits, and queues the command;
 * OnReceived or OnError then stores the result and reports it. OnError first tries to answer a 401
 * Digest challenge by queueing an authorized copy, and reports nothing while that runs. The reply
 * lock covers the reply, the failure text and the expected element; the authorisation lock covers
 * the credentials, the Digest state and the retry counters.
 */
#include "core/device/Messenger.h"

#include <cctype>
#include <string>

#include "core/device/DeviceCategory.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/framing/HttpReplyText.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/runtime/ApplicationManager.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/UrlRoutines.h"

namespace {

// The request target of a command's address ("GET /x" or "POST /x").
CStdStr TargetOf(const CCommandBlock& command) {
  const CStdStr address = command.Address.ToString();
  const size_t blank = address.find(' ');
  // An address without a blank gives an empty target.
  return blank == CStdStr::npos ? CStdStr() : address.substr(blank + 1);
}

// The reply is an "xml" document with the element among its children.
bool HoldsElement(const CDataArray& body, const CStdStr& element) {
  const std::string text = body.ToString();
  std::string lower = text;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 may be where char is signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t start = lower.find("<xml>");
  const size_t end = start == std::string::npos ? std::string::npos : lower.find("</xml>", start);
  if (end == std::string::npos) return false;
  CStructuredElement top;
  // Lower-casing keeps the length, so positions found in the copy fit the original, whose case is
  // preserved for the parser. The 6 is the length of "</xml>": in "ok<XML></XML>" start is 2 and
  // end is 7, so 11 characters are cut out.
  return top.ImportFromXml(text.substr(start, end + 6 - start).c_str()) && top.FindChild(element.c_str()) != nullptr;
}

}  // namespace

CMessenger::CMessenger() : CDevice(false) {
  m_Type.InitValue(eDeviceTypeMessenger);
  m_Category.AppendItem(eDeviceCategoryRemotePc, 513);
  m_Category.InitValue(eDeviceCategoryRemotePc);
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  SetName("Messenger");
}

CMessenger::~CMessenger() = default;

void CMessenger::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  // The base handles the given parts first. Below, a default is made only for a part that is owned
  // and still null, so a port, packetiser or flow controller already in place is kept.
  CDevice::Create(port, packetiser, flowController);
  const CStdStr name = GetName() + " ";
  if (m_OwnsPort && m_Port == nullptr) {
    auto* tcpIpPort = new CTcpIpPort(IsQuiet());
    tcpIpPort->SetName((name + tcpIpPort->GetName()).c_str());
    tcpIpPort->SetServerName("localhost");
    tcpIpPort->SetServerPort(80);
    tcpIpPort->SetConnectionPerCommand(true);
    // A server trickling its reply must not hold the job past its time-out.
    tcpIpPort->SetWholeReplyTimeout(true);
    m_Port = tcpIpPort;
  }
  if (m_OwnsPacketiser && m_Packetiser == nullptr) {
    m_Packetiser = new CHttpPacketiser(IsQuiet());
    m_Packetiser->SetName((name + m_Packetiser->GetName()).c_str());
  }
  if (m_OwnsFlowController && m_FlowController == nullptr) {
    m_FlowController = new CHttpFlowController(IsQuiet());
    m_FlowController->SetName((name + m_FlowController->GetName()).c_str());
  }
}

void CMessenger::OnThreadStart() {
  CDevice::OnThreadStart();
  CSimpleLockGuard guard(m_AuthorisationLock);
  // With an empty state the next FetchPage sends no Authorization line and waits for the server's
  // challenge.
  m_Digest.Clear();
}

void CMessenger::OnSend(const CCommandBlock& command) {
  // One transaction can raise several errors. Resetting the flag at each send lets the first
  // outcome of that send be reported and later errors be dropped in OnError.
  m_ResultReported = false;
  CDevice::OnSend(command);
}

void CMessenger::FetchPage(const char* path, const CDataArray& body, const char* description) {
  auto* port = dynamic_cast<CTcpIpPort*>(m_Port);
  if (auto* packetiser = dynamic_cast<CHttpPacketiser*>(m_Packetiser)) {
    const bool proxy = port != nullptr && port->GetUseProxy();
    // Through a proxy the request line has to name the server as well as the path. The prefix is
    // set on every call, so switching the proxy off also takes it away again.
    packetiser->SetUrlPrefix(proxy ? ("http://" + port->GetServerNameAndPort()).c_str() : "");
    // The target goes out as built here, and the Digest uri names it the same way.
    packetiser->SetRewriteUrl(false);
  }

  const CStdStr source(path != nullptr ? path : "");
  const CStdStr target = EncodeRequestTarget(source);
  CCommandBlock command;
  // The body alone decides the method: an empty one makes a GET, so a POST always carries data.
  command.Address = CDataArray(((body.IsEmpty() ? "GET " : "POST ") + target).c_str());
  command.Command = CDataArray(("User-Agent: " + CApplicationManager::GetInstance()->GetIdentity() + "\r\n").c_str());
  command.Data = body;
  command.SetDescription(description != nullptr ? description : ("Fetch Page " + source).c_str());
  {
    // Emptied before the command is queued, so a getter called while the request runs does not
    // return the previous page, and a fast reply is not wiped afterwards.
    CSimpleLockGuard guard(m_ReplyLock);
    m_ReplyHeader.Release();
    m_ReplyBody.Release();
    m_Failure.clear();
  }
  {
    CSimpleLockGuard guard(m_AuthorisationLock);
    m_DigestRetry = false;
    m_DigestAnswers = 0;
    // A false result is no failure here: the request goes out without the line, and OnError
    // answers the challenge if one comes back. The server name can be null because c_str() never
    // is, so no look-up takes place.
    if (AddClientDigestAuthorization(command, m_Digest, m_UserName.c_str(), m_Password.c_str(), nullptr))
      MatchDigestUri(command);
  }
  QueueCommand(command, false);
}

CDataArray CMessenger::GetReplyHeader() {
  // The returned object is built before the guard is destroyed, so OnReceived cannot replace the
  // reply halfway through the copy.
  CSimpleLockGuard guard(m_ReplyLock);
  return m_ReplyHeader;
}

CDataArray CMessenger::GetReplyBody() {
  CSimpleLockGuard guard(m_ReplyLock);
  return m_ReplyBody;
}

CStdStr CMessenger::GetFailure() {
  CSimpleLockGuard guard(m_ReplyLock);
  return m_Failure;
}

// Turns an error kind and the last HTTP status into a phrase without a subject. The order of the
// tests matters, as the more general cases further down would also match the special ones. The
// status counts as 0 when the flow controller is not an HTTP one.
CStdStr CMessenger::DescribeFailure(int32_t kind) {
  auto* http = dynamic_cast<CHttpFlowController*>(m_FlowController);
  const int32_t status = http != nullptr ? http->GetStatus() : 0;
  CStdStr text;
  // Tested before the general status case, which would otherwise describe a 401 by its number
  // only.
  if (status == 401 && (kind == eDeviceErrorFlowController || kind == eDeviceErrorPacket ||
                        kind == eDeviceErrorCommand)) {
    text = "refused the user name and password (HTTP status 401)";
  } else if (status != 0 && status != 200 && kind == eDeviceErrorFlowController) {
    text.Format("answered HTTP status %d %s", status, GetHttpStatusText(status).c_str());
  } else if (kind == eDeviceErrorPortOpen) {
    text = "could not be reached";
  } else if (auto* port = dynamic_cast<CWinsockPort*>(m_Port); port != nullptr && kind == eDeviceErrorReceiving &&
                                                                 !port->WasClosedByPeer()) {
    text.Format("did not answer within %u ms", port->GetReceiveTimeout());
  } else if (kind == eDeviceErrorReceiving || kind == eDeviceErrorFlowController) {
    // A receiving error gets here when the peer closed the connection; with the connection still
    // open, the case above has already called it a time-out. A flow controller error gets here
    // with status 0 or 200.
    text = "closed the connection before its reply was complete";
  } else {
    text.Format("gave no usable reply (error kind %d)", kind);
  }
  return text;
}

void CMessenger::SetExpectedElement(const char* name) {
  CSimpleLockGuard guard(m_ReplyLock);
  // Null or an empty name switches the check in OnReceived off.
  m_ExpectedElement = name != nullptr ? name : "";
}

void CMessenger::SetCredentials(const char* userName, const char* password) {
  // The Digest state is kept. Its response is computed from the current user name and password for
  // each request, so new credentials apply from the next one.
  CSimpleLockGuard guard(m_AuthorisationLock);
  m_UserName = userName;
  m_Password = password;
}

bool CMessenger::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!CDevice::OnReceived(reply, command)) return false;
  // Length and verdict are carried out of the locked block so that ReportResult runs without the
  // lock, and a listener can call the getters from its notification.
  uint32_t length;
  bool wrong;
  {
    CSimpleLockGuard guard(m_ReplyLock);
    m_ReplyHeader = reply.Command;
    m_ReplyBody = reply.Data;
    length = static_cast<uint32_t>(m_ReplyBody.GetLength());
    // A reply lacking the expected element is reported as an error, yet its header and body stay
    // stored for the getters.
    wrong = !m_ExpectedElement.empty() && !HoldsElement(m_ReplyBody, m_ExpectedElement);
    if (wrong)
      m_Failure = "answered without a " + m_ExpectedElement + " element: " + WhatCameText(m_ReplyHeader, m_ReplyBody);
  }
  if (wrong) {
    ReportResult(kErrorResult, length, "Error Result");
    return true;
  }
  ReportResult(kReceivedResult, length, "Received Result");
  return true;
}

// Decides between answering a challenge and reporting a failure. A 401 with a Digest challenge is
// answered on the flow controller error; the packet and command errors that follow it are
// swallowed while m_DigestRetry is set. Everything else clears the Digest state and is reported
// once.
void CMessenger::OnError(const CCommandBlock& command, int32_t kind) {
  auto* http = dynamic_cast<CHttpFlowController*>(m_FlowController);
  {
    CSimpleLockGuard guard(m_AuthorisationLock);
    const CStdStr challengeHeader = http != nullptr ? http->GetChallenge() : CStdStr();
    const bool challenge =
        (kind == eDeviceErrorFlowController || kind == eDeviceErrorPacket || kind == eDeviceErrorCommand) &&
        http != nullptr && http->GetStatus() == 401 && challengeHeader.find("WWW-Authenticate: Digest") != CStdStr::npos;
    if (challenge && kind == eDeviceErrorFlowController) {
      // One answer per challenge; a second only when the server calls the first nonce stale.
      SDigestChallenge parsed;
      ParseDigestChallenge(parsed, challengeHeader.c_str());
      // The first 401 takes the count from 0 to 1. A second is answered only if marked stale,
      // taking it to 2, and a third is reported. Without this limit a wrong password would be sent
      // round after round.
      if (m_DigestAnswers == 0 || (m_DigestAnswers == 1 && parsed.Stale)) {
        m_DigestRetry = true;
        // The copy keeps the address, data and description of the refused command; only its
        // Authorization line is replaced.
        CCommandBlock retry(command);
        if (AddClientDigestAuthorizationFromChallenge(retry, m_Digest, challengeHeader.c_str(), m_UserName.c_str(),
                                                      m_Password.c_str(), nullptr)) {
          MatchDigestUri(retry);
          ++m_DigestAnswers;
          QueueCommand(retry, true);
          // Returning here skips the base handler and the report, so listeners hear only the
          // outcome of the retry.
          return;
        }
      }
    } else if (challenge && m_DigestRetry) {
      return;  // the follow-up errors of the challenged transaction
    }
    // A state that led to a failure is not used again; the next request starts without one.
    m_Digest.Clear();
  }
  CDevice::OnError(command, kind);
  if (m_ResultReported) return;
  uint32_t length = 0;
  const CStdStr failure = DescribeFailure(kind);
  {
    CSimpleLockGuard guard(m_ReplyLock);
    m_Failure = failure;
    // A server that refuses often sends a page of its own, so that content is kept as the body.
    // For other kinds the stored reply is left alone and the reported length is 0.
    if (kind == eDeviceErrorFlowController && http != nullptr) {
      m_ReplyHeader.Release();
      m_ReplyBody = http->GetContent();
      length = static_cast<uint32_t>(m_ReplyBody.GetLength());
    }
  }
  ReportResult(kErrorResult, length, "Error Result");
}

// Both callers hold the authorisation lock, which this method relies on when it changes the state.
void CMessenger::MatchDigestUri(CCommandBlock& command) {
  // The Digest helpers take the target as a rewriting packetiser would send it; with an
  // escape in the target that is not what this messenger sends.
  const CStdStr target = TargetOf(command);
  if (m_Digest.Uri == target) return;
  m_Digest.Uri = target;
  // The uri is part of the hash as well as of the line, so both are made again. The nonce count
  // stays as it is, because the line being replaced was never sent.
  const CStdStr line = m_Digest.BuildAuthorizationHeader(m_Password.c_str()) + "\r\n";
  CStdStr lines = command.Command.ToString();
  CStdStr without;
  while (RemoveHeaderField(lines.c_str(), "Authorization", without, true)) lines = without;
  command.Command = CDataArray((lines + line).c_str());
}

void CMessenger::ReportResult(int32_t notifyId, uint32_t data, const char* text) {
  // Set before listeners are told, so an error raised during the notification is not reported as a
  // second result.
  m_ResultReported = true;
  OnPropertyChanged(eDeviceCategoryRemotePc, static_cast<uint16_t>(notifyId), static_cast<int32_t>(data), text);
}
