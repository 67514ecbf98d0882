#include "core/remote/RemoteStream.h"

#include <type_traits>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/camera/AudioDevice.h"
#include "core/camera/AudioInfo.h"
#include "core/camera/Camera.h"
#include "core/camera/ImageInfo.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/ports/TraceText.h"
#include "core/recordings/FileCamera.h"
#include "core/recordings/FileMicrophone.h"
#include "core/remote/RemoteMedia.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TaggedDataArray.h"

namespace {

constexpr int32_t kFirstHoldMs = 1000;
constexpr int32_t kLongestHoldMs = 30000;
// The most bytes of a server's text that go into an error line.
constexpr int32_t kQuotedBytes = 200;

// A server's text for an error line: credentials starred out, control characters escaped
// (no forged log lines), cut with "...".
std::string QuotedText(const CDataArray& bytes) {
  const std::string text = MaskCredentials(bytes, 0, kQuotedBytes + 1);
  std::string out;
  for (size_t i = 0; i < text.size() && i < static_cast<size_t>(kQuotedBytes); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r' || byte == '\n' || byte == '\t') {
      out += ' ';
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += static_cast<char>(byte);
    }
  }
  if (text.size() > static_cast<size_t>(kQuotedBytes)) out += "...";
  return out;
}

// The last report of a failed request: the command failed, or it never went out.
bool EndsTheRequest(int32_t kind) {
  return kind == eDeviceErrorCommand || kind == eDeviceErrorPortOpen || kind == eDeviceErrorPack;
}

}  // namespace

template <class TBase>
CDateTime TRemoteStreamDevice<TBase>::GetNow() {
  return CDateTime::Now();
}

template <class TBase>
bool TRemoteStreamDevice<TBase>::IsStreamMode() {
  if constexpr (std::is_base_of_v<CCamera, TBase>) {
    return this->m_StreamMode.GetValue();
  } else {
    return true;
  }
}

template <class TBase>
int32_t TRemoteStreamDevice<TBase>::GetRequestInterval() {
  if constexpr (std::is_base_of_v<CCamera, TBase>) {
    return this->m_Interval.GetValue();
  } else {
    return 0;
  }
}

template <class TBase>
void TRemoteStreamDevice<TBase>::SendRequest(const char* path, const char* description, const CDataArray& info) {
  const bool streaming = IsStreaming();
  {
    // The device's thread packs under the state lock (CDevice's client thread).
    CSimpleLockGuard guard(this->m_StateLock);
    SetRemoteStreaming(this->m_Port, this->m_Packetiser, this->m_FlowController, streaming);
  }
  CCommandBlock command = MakeGetCommand(path, description);
  command.Info = info;
  if (!m_Digest.Authorize(command, nullptr, nullptr, GetPortServerName(this->m_Port).c_str()))
    m_CredentialsWait.store(true);
  this->QueueCommand(command, false);
}

template <class TBase>
void TRemoteStreamDevice<TBase>::RequestFrame() {
  int32_t timeout = 0;
  int32_t heartbeat = 0;
  GetRemoteRequestTimeouts(this->m_Port, timeout, heartbeat);
  const bool streamMode = IsStreamMode();
  CStdStr path;
  if (!streamMode || !IsStreaming() || IsRemoteConnectionLost(this->m_Port)) {
    path = MakeStreamPath(timeout, heartbeat);
    m_StreamPath = path;
    if (m_NewStreamForgetsIndex) m_LastIndexNumber = -1;
  }
  m_Streaming.store(streamMode);
  CDataArray info;
  if constexpr (std::is_base_of_v<CCamera, TBase>) {
    info = SImageInfo().ToDataArray();
  } else {
    SAudioInfo audio;
    audio.Time = CDateTime::Now();
    info = audio.ToDataArray();
  }
  SendRequest(path.c_str(), kRequestFrame, info);
}

template <class TBase>
bool TRemoteStreamDevice<TBase>::WouldAskOtherwise() {
  int32_t timeout = 0;
  int32_t heartbeat = 0;
  GetRemoteRequestTimeouts(this->m_Port, timeout, heartbeat);
  return MakeStreamPath(timeout, heartbeat) != m_StreamPath;
}

template <class TBase>
bool TRemoteStreamDevice<TBase>::OnIdleCommand(os::CEvent* /*stopEvent*/) {
  const CDateTime now = GetNow();
  int32_t waitMs = 0;
  if (!IsRemoteRequestDue(now, m_LastRequestTime, IsStreamMode(), GetRequestInterval(), waitMs)) {
    this->SetIdleWait(waitMs);
    return true;
  }
  const uint64_t holdUntil = m_HoldUntil.load();
  if (holdUntil != 0 && now.GetValue() < holdUntil) {
    const auto remaining = static_cast<int64_t>((holdUntil - now.GetValue()) / kTicksPerMillisecond);
    this->SetIdleWait(static_cast<int32_t>(std::clamp<int64_t>(remaining, 1, kLongestHoldMs)));
    return true;
  }
  int32_t retryMs = 0;
  if (HoldForServerCredentials(m_CredentialsWait, this->m_Port, retryMs)) {
    if (retryMs > 0) this->SetIdleWait(retryMs);
    return true;
  }
  RequestFrame();
  m_LastRequestTime = now;
  return false;
}

template <class TBase>
void TRemoteStreamDevice<TBase>::OnSend(const CCommandBlock& command) {
  TBase::OnSend(command);
  if (command.GetDescription() != kRequestFrame && IsStreaming()) OnDeviceNotUsed();
  // A new request opens a new reply: what the last one left is not its.
  if (!command.Address.IsEmpty()) this->m_ReceiveRemainder.Release();
  if (command.GetDescription() == kRequestFrame) m_FailureTold = false;
}

template <class TBase>
bool TRemoteStreamDevice<TBase>::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!TBase::OnReceived(reply, command)) return false;
  // The bytes behind a part are the next part's beginning: the next read frames them first.
  if (command.GetDescription() == kRequestFrame && IsStreaming() && !reply.Info.IsEmpty())
    this->m_ReceiveRemainder = reply.Info;
  if (command.GetDescription() != kRequestFrame) return true;
  if (IsForeignReply(reply)) {
    m_FailureTold = true;
    return false;
  }
  if (reply.Data.IsEmpty()) {
    this->Log(m_EmptyReplyLog, eLogError);
    m_FailureTold = true;
    return false;
  }
  // The server answers as it should again.
  m_HoldMs.store(0);
  m_HoldUntil.store(0);
  return true;
}

template <class TBase>
bool TRemoteStreamDevice<TBase>::IsForeignReply(const CCommandBlock& reply) {
  constexpr bool camera = std::is_base_of_v<CCamera, TBase>;
  const CRemotePartHeader header(reply, camera);
  CStdStr type;
  // The first Content-Type is the response's; a stream's parts are the devices' to judge.
  if (reply.Command.ToString().rfind("HTTP/", 0) != 0 || !header.GetText("Content-Type", type)) return false;
  const std::string lowered = Lowered(type);
  if (lowered.find("multipart") != std::string::npos || lowered.rfind(camera ? "image/" : "audio/", 0) == 0)
    return false;
  CStdStr text;
  text.Format("OnReceived: The server sent no %s but %s", camera ? "picture" : "sound",
              QuotedText(CDataArray(type.c_str())).c_str());
  if (!reply.Data.IsEmpty()) text += " (" + QuotedText(reply.Data) + ")";
  this->Log(text.c_str(), eLogError);
  return true;
}

template <class TBase>
void TRemoteStreamDevice<TBase>::ReportStreamFailure(int32_t kind) {
  auto* http = dynamic_cast<CHttpFlowController*>(this->m_FlowController);
  const int32_t status = http != nullptr ? http->GetStatus() : 0;
  CStdStr text;
  if (kind == eDeviceErrorFlowController && status != 0 && status != 200) {
    text.Format("OnError: The server answered %d %s", status, GetHttpStatusText(status).c_str());
    const CDataArray page = http->GetErrorBody();
    if (!page.IsEmpty()) text += " (" + QuotedText(page) + ")";
  } else if (m_FailureTold) {
    return;
  } else if (kind == eDeviceErrorReceiving || kind == eDeviceErrorFlowController) {
    text = "OnError: The server's reply broke off or did not come";
  } else if (kind == eDeviceErrorPortOpen) {
    text = "OnError: The server could not be reached";
  } else if (EndsTheRequest(kind)) {
    text.Format("OnError: The stream request failed (error kind %d)", kind);
  } else {
    return;
  }
  this->Log(text.c_str(), eLogError);
  m_FailureTold = true;
}

template <class TBase>
void TRemoteStreamDevice<TBase>::HoldAfterFailure() {
  const int32_t last = m_HoldMs.load();
  const int32_t hold = last <= 0 ? kFirstHoldMs : std::min(last * 2, kLongestHoldMs);
  m_HoldMs.store(hold);
  m_HoldUntil.store(GetNow().GetValue() + static_cast<uint64_t>(hold) * kTicksPerMillisecond);
}

template <class TBase>
void TRemoteStreamDevice<TBase>::OnError(const CCommandBlock& command, int32_t kind) {
  if (RetryRemoteChallenge(*this, m_Digest, command, kind)) return;
  if (m_HoldOnUnansweredChallenge && m_Digest.WasChallengeUnanswered()) m_CredentialsWait.store(true);
  if (command.GetDescription() == kRequestFrame) {
    ReportStreamFailure(kind);
    // One failed request is reported in several steps: it holds the next one once.
    if (EndsTheRequest(kind)) HoldAfterFailure();
  }
  TBase::OnError(command, kind);
  OnDeviceNotUsed();
}

template <class TBase>
void TRemoteStreamDevice<TBase>::OnDeviceNotUsed() {
  CloseRemoteConnection(this->m_Port);
  m_Streaming.store(false);
}

template class TRemoteStreamDevice<CCamera>;
template class TRemoteStreamDevice<CAudioDevice>;
template class TRemoteStreamDevice<CFileCamera>;
template class TRemoteStreamDevice<CFileMicrophone>;
