/*
 * Builds requests to a recording server, words their failures and answers the server's challenges
 * for credentials. A new request goes through Authorize, which clears the retry mark and adds an
 * Authorization line where it can; each report of a failure then goes to OnFailure, which chooses
 * between sending an answered copy, ignoring the report and giving up. Both share the Digest
 * state, the Basic mode and the retry mark under one lock. The answered copy already has its line
 * and must not pass through Authorize again, since that would clear the mark by which a refused
 * answer is recognised.
 */
#include "core/remote/RemoteRequests.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>

#include "core/device/Device.h"
#include "core/device/ServerCredentials.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/device/ports/TraceText.h"
#include "core/runtime/ApplicationManager.h"
#include "core/runtime/TimeInterval.h"
#include "core/runtime/UrlRoutines.h"

std::string Lowered(std::string text) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 127 may have.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

CStdStr GetPortServerName(CPort* port) {
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(port);
  return tcpIpPort != nullptr ? tcpIpPort->GetServerName() : CStdStr();
}

CStdStr RemoteConnectionKey(CPort* port) {
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(port);
  // Unlike GetPortServerName, this also asks for the port's type, so a port of a derived class
  // with another type gets an empty key.
  if (tcpIpPort == nullptr || tcpIpPort->GetType() != ePortTypeTcpIp) return CStdStr();
  CStdStr key;
  // A server reached through a proxy gives for example "cam1:80|1|proxy:8080"; a change to any of
  // the five settings changes the key.
  key.Format("%s:%d|%d|%s:%d", tcpIpPort->GetServerName().c_str(), tcpIpPort->GetServerPort(),
             tcpIpPort->GetUseProxy() ? 1 : 0, tcpIpPort->GetProxyServerName().c_str(), tcpIpPort->GetProxyPort());
  return key;
}

void SetProxyPrefix(CPort* port, CPacketiser* packetiser) {
  auto* httpPacketiser = dynamic_cast<CHttpPacketiser*>(packetiser);
  if (httpPacketiser == nullptr) return;
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(port);
  const bool proxy = tcpIpPort != nullptr && tcpIpPort->GetUseProxy();
  // The empty prefix is set on purpose: it removes one left from a time when the port still used a
  // proxy.
  httpPacketiser->SetUrlPrefix(proxy ? ("http://" + tcpIpPort->GetServerNameAndPort()).c_str() : "");
}

CCommandBlock MakeGetCommand(const char* path, const char* description) {
  CCommandBlock command;
  // A null path counts as empty. The Address then stays empty too, and that is how Authorize knows
  // a command that only reads on.
  if (path != nullptr && *path != '\0') {
    command.Address = CDataArray(("GET " + CStdStr(path)).c_str());
    command.Command = CDataArray(("User-Agent: " + CApplicationManager::GetInstance()->GetIdentity() + "\r\n").c_str());
  }
  command.SetDescription(description);
  return command;
}

namespace {

// A device in a hold looks at its credentials at least this often.
constexpr int32_t kCredentialsLookMs = 1000;

}  // namespace

CStdStr ForeignReplyText(const char* what, const CStdStr& type, const CDataArray& body) {
  CStdStr text;
  text.Format("OnReceived: The server sent no %s but %s", what, QuoteServerText(CDataArray(type.c_str())).c_str());
  if (!body.IsEmpty()) text += " (" + QuoteServerText(body) + ")";
  return text;
}

bool EndsRemoteRequest(int32_t kind) {
  return kind == eDeviceErrorCommand || kind == eDeviceErrorPortOpen || kind == eDeviceErrorPack;
}

CStdStr RemoteFailureText(int32_t kind, CPort* port, CFlowController* flowController, bool told) {
  auto* http = dynamic_cast<CHttpFlowController*>(flowController);
  const int32_t status = http != nullptr ? http->GetStatus() : 0;
  CStdStr text;
  // Comes before the test of "told", so the server's own status is worded even when the failure
  // has been reported already. A status of 0 also covers a flow controller that is not HTTP.
  if (kind == eDeviceErrorFlowController && status != 0 && status != 200) {
    text.Format("OnError: The server answered %d %s", status, GetHttpStatusText(status).c_str());
    const CDataArray page = http->GetErrorBody();
    if (!page.IsEmpty()) text += " (" + QuoteServerText(page) + ")";
  } else if (told) {
  } else if (auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(port);
             tcpIpPort != nullptr && tcpIpPort->WasReplyLate() && kind == eDeviceErrorReceiving) {
    text.Format("OnError: The server's reply did not come whole within %u ms", tcpIpPort->GetReceiveTimeout());
  } else if (kind == eDeviceErrorReceiving || kind == eDeviceErrorFlowController) {
    // Reached for a receiving failure only when the reply was not late, as the branch above has
    // taken that case with its more exact text.
    text = "OnError: The server's reply broke off or did not come";
  } else if (kind == eDeviceErrorPortOpen) {
    text = "OnError: The server could not be reached";
  } else if (EndsRemoteRequest(kind)) {
    // Port-open failures are handled above, which leaves the command and pack kinds here. Other
    // kinds leave the text empty.
    text.Format("OnError: The request failed (error kind %d)", kind);
  }
  return text;
}

// 30000 ms left gives a wait of 1000, 400 gives 400, and 0 or less still gives 1.
int32_t CRemoteFailureHold::IdleWaitMs(int32_t remainingMs) { return std::clamp(remainingMs, 1, kCredentialsLookMs); }

namespace {

// The credentials given, else those of the server at the port; false when there are none
// (the Digest operations then log why, by the name).
bool FindCredentials(const char* userName, const char* password, const char* serverName, int32_t port, CStdStr& user,
                     CStdStr& secret) {
  // Only null counts as not given: an empty user name or password is used as it is, while a single
  // null sends both to the lookup.
  if (userName != nullptr && password != nullptr) {
    user = userName;
    secret = password;
    return true;
  }
  IServerCredentials* credentials = GetServerCredentials();
  return serverName != nullptr && *serverName != '\0' && credentials != nullptr &&
         credentials->FindServerCredentialsAt(serverName, port, user, secret);
}

bool HasBasicLine(const CCommandBlock& command) {
  CStdStr value;
  return GetHeaderField(command.Command.ToString().c_str(), "Authorization", value, true) &&
         Lowered(value).rfind("basic ", 0) == 0;
}

void PutBasicLine(CCommandBlock& command, const CStdStr& user, const CStdStr& secret) {
  // Earlier Authorization lines are removed one after the other until none is left, so a repeated
  // request carries exactly one.
  CStdStr lines = command.Command.ToString();
  CStdStr without;
  while (RemoveHeaderField(lines.c_str(), "Authorization", without, true)) lines = without;
  command.Command = CDataArray((lines + BuildBasicAuthorizationLine(user.c_str(), secret.c_str())).c_str());
}

}  // namespace

size_t ServerCredentialsKey(CPort* port) {
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(port);
  CStdStr user;
  CStdStr secret;
  if (tcpIpPort == nullptr || !FindCredentials(nullptr, nullptr, tcpIpPort->GetServerName().c_str(),
                                               tcpIpPort->GetServerPort(), user, secret))
    return 0;
  // The line break keeps "ab" with "c" apart from "a" with "bc". Setting the lowest bit keeps 0
  // free for "no credentials", at the price that hashes 6 and 7 both give 7. std::hash promises
  // equal results only within one run of the program, so the key must not be stored.
  return std::hash<std::string>()(std::string(user.c_str()) + '\n' + secret.c_str()) | 1;
}

void CDigestRetryState::SetServerPort(int32_t port) {
  CSimpleLockGuard guard(m_Lock);
  m_ServerPort = port;
}

bool CDigestRetryState::Authorize(CCommandBlock& command, const char* userName, const char* password,
                                  const char* serverName) {
  CSimpleLockGuard guard(m_Lock);
  // Marks the command as a new request: a 401 to it is a first challenge, not the refusal of an
  // answer.
  m_RetryPending = false;
  // A command that only reads on in the open reply sends nothing: a line would go into the
  // stream's connection as bytes of their own.
  if (command.Address.IsEmpty()) return true;
  CStdStr user;
  CStdStr secret;
  const bool found = FindCredentials(userName, password, serverName, m_ServerPort, user, secret);
  // Once the server has asked for Basic, each request carries that line from the start, until a
  // Digest challenge in OnFailure ends the mode.
  if (m_Basic) {
    if (found) PutBasicLine(command, user, secret);
    return found;
  }
  if (found) return AddClientDigestAuthorization(command, m_Digest, user.c_str(), secret.c_str(), nullptr);
  return AddClientDigestAuthorization(command, m_Digest, userName, password, serverName);
}

int32_t CDigestRetryState::PurgeCommand(CDevice& device, const char* description) {
  // The lock is handed over untaken, together with the Digest state it guards.
  return device.PurgeCommandLocked(description, m_Lock, m_Digest);
}

void CDigestRetryState::Clear() {
  CSimpleLockGuard guard(m_Lock);
  // Only the Digest state goes. The Basic mode stays, so the next request to such a server still
  // has its line without a further 401.
  m_Digest.Clear();
}

CDigestRetryState::EFailure CDigestRetryState::OnFailure(const CCommandBlock& command, int32_t kind,
                                                         CFlowController* flowController, const char* userName,
                                                         const char* password, const char* serverName,
                                                         CCommandBlock& retry) {
  auto* http = dynamic_cast<CHttpFlowController*>(flowController);
  CSimpleLockGuard guard(m_Lock);
  // Both marks speak of the latest report only, so read them before the next call.
  m_Unanswered = false;
  m_Refused = false;
  const CStdStr header = http != nullptr ? http->GetChallenge() : CStdStr();
  const bool failureKind =
      kind == eDeviceErrorFlowController || kind == eDeviceErrorPacket || kind == eDeviceErrorCommand;
  const bool refusedStatus = failureKind && http != nullptr && http->GetStatus() == 401;
  const bool challenge = refusedStatus && header.find("WWW-Authenticate: Digest") != CStdStr::npos;
  CStdStr user;
  CStdStr secret;
  const bool found = FindCredentials(userName, password, serverName, m_ServerPort, user, secret);
  // The pointers now refer to the local strings, which live until this call returns.
  if (found) {
    userName = user.c_str();
    password = secret.c_str();
  }
  // Basic is considered only when the reply holds no Digest challenge, so a server offering both
  // is answered with Digest.
  if (refusedStatus && !challenge && Lowered(header).find("www-authenticate: basic") != CStdStr::npos) {
    if (kind != eDeviceErrorFlowController) {
      // The same 401 reported again under another kind, while the request with the Basic line is
      // already under way.
      if (m_RetryPending) return EFailure::Ignore;
    } else if (HasBasicLine(command)) {
      // The server refused the user name and password it asked for.
      m_Refused = true;
    } else if (found) {
      m_Basic = true;
      m_RetryPending = true;
      retry = command;
      PutBasicLine(retry, user, secret);
      return EFailure::Retry;
    } else {
      m_Unanswered = true;
    }
    m_Digest.Clear();
    return EFailure::Error;
  }
  if (challenge) m_Basic = false;
  if (challenge && kind == eDeviceErrorFlowController) {
    // Answering every new challenge to an answer would ask the server for ever.
    const bool answered = m_RetryPending && m_Answers > 0 && command.Command.ToString() == m_AnsweredLines;
    // Parsed only when the challenge meets an answer, since the stale mark matters only there.
    SDigestChallenge parsed;
    if (answered) ParseDigestChallenge(parsed, header.c_str());
    // The first 401 is answered and m_Answers becomes 1. A 401 to that answer is answered once
    // more if the nonce is called stale, which makes it 2. A third counts as a refusal, stale or
    // not.
    if (answered && !(parsed.Stale && m_Answers == 1)) {
      m_Refused = true;
      m_Answers = 0;
      m_AnsweredLines.clear();
      m_Digest.Clear();
      return EFailure::Error;
    }
    // A challenge to a different request starts its own count.
    if (!answered) m_Answers = 0;
    m_RetryPending = true;
    retry = command;
    if (AddClientDigestAuthorizationFromChallenge(retry, m_Digest, header.c_str(), userName, password, serverName)) {
      ++m_Answers;
      // If the answer is refused, the failed command comes back with these same lines, and
      // comparing them tells it from another request.
      m_AnsweredLines = retry.Command.ToString();
      return EFailure::Retry;
    }
    // No answer could be made, so the flow goes on to clear the Digest state and report an Error.
    m_Unanswered = true;
  } else if (challenge && m_RetryPending) {
    // A packet or command report of the 401 whose answer is on its way; passing it on as an Error
    // would clear the Digest state that answer was built from.
    return EFailure::Ignore;
  }
  m_Digest.Clear();
  return EFailure::Error;
}
