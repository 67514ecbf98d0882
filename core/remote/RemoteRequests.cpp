#include "core/remote/RemoteRequests.h"

#include <algorithm>
#include <cctype>

#include "core/device/Device.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/runtime/ApplicationManager.h"

std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

CStdStr GetPortServerName(CPort* port) {
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(port);
  return tcpIpPort != nullptr ? tcpIpPort->GetServerName() : CStdStr();
}

void SetProxyPrefix(CPort* port, CPacketiser* packetiser) {
  auto* httpPacketiser = dynamic_cast<CHttpPacketiser*>(packetiser);
  if (httpPacketiser == nullptr) return;
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(port);
  const bool proxy = tcpIpPort != nullptr && tcpIpPort->GetUseProxy();
  httpPacketiser->SetUrlPrefix(proxy ? ("http://" + tcpIpPort->GetServerNameAndPort()).c_str() : "");
}

CCommandBlock MakeGetCommand(const char* path, const char* description) {
  CCommandBlock command;
  if (path != nullptr && *path != '\0') {
    command.Address = CDataArray(("GET " + CStdStr(path)).c_str());
    command.Command = CDataArray(("User-Agent: " + CApplicationManager::GetInstance()->GetIdentity() + "\r\n").c_str());
  }
  command.SetDescription(description);
  return command;
}

bool CDigestRetryState::Authorize(CCommandBlock& command, const char* userName, const char* password,
                                  const char* serverName) {
  CSimpleLockGuard guard(m_Lock);
  m_RetryPending = false;
  return AddClientDigestAuthorization(command, m_Digest, userName, password, serverName);
}

int32_t CDigestRetryState::PurgeCommand(CDevice& device, const char* description) {
  return device.PurgeCommandLocked(description, m_Lock, m_Digest);
}

void CDigestRetryState::Clear() {
  CSimpleLockGuard guard(m_Lock);
  m_Digest.Clear();
}

CDigestRetryState::EFailure CDigestRetryState::OnFailure(const CCommandBlock& command, int32_t kind,
                                                         CFlowController* flowController, const char* userName,
                                                         const char* password, const char* serverName,
                                                         CCommandBlock& retry) {
  auto* http = dynamic_cast<CHttpFlowController*>(flowController);
  CSimpleLockGuard guard(m_Lock);
  m_Unanswered = false;
  m_Refused = false;
  const CStdStr header = http != nullptr ? http->GetChallenge() : CStdStr();
  const bool challenge =
      (kind == eDeviceErrorFlowController || kind == eDeviceErrorPacket || kind == eDeviceErrorCommand) &&
      http != nullptr && http->GetStatus() == 401 && header.find("WWW-Authenticate: Digest") != CStdStr::npos;
  if (challenge && kind == eDeviceErrorFlowController) {
    // Answering every new challenge to an answer would ask the server for ever.
    const bool answered = m_RetryPending && m_Answers > 0 && command.Command.ToString() == m_AnsweredLines;
    SDigestChallenge parsed;
    if (answered) ParseDigestChallenge(parsed, header.c_str());
    if (answered && !(parsed.Stale && m_Answers == 1)) {
      m_Refused = true;
      m_Answers = 0;
      m_AnsweredLines.clear();
      m_Digest.Clear();
      return EFailure::Error;
    }
    if (!answered) m_Answers = 0;
    m_RetryPending = true;
    retry = command;
    if (AddClientDigestAuthorizationFromChallenge(retry, m_Digest, header.c_str(), userName, password, serverName)) {
      ++m_Answers;
      m_AnsweredLines = retry.Command.ToString();
      return EFailure::Retry;
    }
    m_Unanswered = true;
  } else if (challenge && m_RetryPending) {
    return EFailure::Ignore;
  }
  m_Digest.Clear();
  return EFailure::Error;
}
