#include "core/remote/RemoteStream.h"

#include <type_traits>

#include "core/camera/AudioDevice.h"
#include "core/camera/AudioInfo.h"
#include "core/camera/Camera.h"
#include "core/camera/ImageInfo.h"
#include "core/recordings/FileCamera.h"
#include "core/recordings/FileMicrophone.h"
#include "core/remote/RemoteMedia.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TaggedDataArray.h"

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
bool TRemoteStreamDevice<TBase>::OnIdleCommand(os::CEvent* /*stopEvent*/) {
  const CDateTime now = GetNow();
  int32_t waitMs = 0;
  if (!IsRemoteRequestDue(now, m_LastRequestTime, IsStreamMode(), GetRequestInterval(), waitMs)) {
    this->SetIdleWait(waitMs);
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
}

template <class TBase>
bool TRemoteStreamDevice<TBase>::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!TBase::OnReceived(reply, command)) return false;
  // The bytes behind a part are the next part's beginning: the next read frames them first.
  if (command.GetDescription() == kRequestFrame && IsStreaming() && !reply.Info.IsEmpty())
    this->m_ReceiveRemainder = reply.Info;
  if (command.GetDescription() == kRequestFrame && reply.Data.IsEmpty()) {
    this->Log(m_EmptyReplyLog, eLogError);
    return false;
  }
  return true;
}

template <class TBase>
void TRemoteStreamDevice<TBase>::OnError(const CCommandBlock& command, int32_t kind) {
  if (RetryRemoteChallenge(*this, m_Digest, command, kind)) return;
  if (m_HoldOnUnansweredChallenge && m_Digest.WasChallengeUnanswered()) m_CredentialsWait.store(true);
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
