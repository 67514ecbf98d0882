/*
 * Asks a recording server for pictures or sound and judges what comes back. An idle pass first
 * settles whether a request is due and not held back; RequestFrame then sends either a full path,
 * which opens a stream, or an empty one, which reads on. A part of the right kind lifts the hold,
 * while a reply refused here is logged at once and marked as told, so that the failure report in
 * OnError does not log it again. OnError also starts the hold and closes the connection, and the
 * cleared streaming flag makes the next frame request carry a full path.
 */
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
#include "core/remote/RemotePictureParts.h"
#include "platform/os/TickCount.h"
#include "platform/os/Waitable.h"


template <class TBase>
CDateTime TRemoteStreamDevice<TBase>::GetNow() {
  return CDateTime::Now();
}

template <class TBase>
bool TRemoteStreamDevice<TBase>::IsStreamMode() {
  // Decided at compile time, so an audio instance does not compile the access to m_StreamMode,
  // which its base need not have.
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
  // RequestFrame has already stored the mode of the request being built, so the port, packetiser
  // and flow controller are set up for this request and not for the one before it.
  const bool streaming = IsStreaming();
  {
    // The device's thread packs under the state lock (CDevice's client thread).
    CSimpleLockGuard guard(this->m_StateLock);
    SetRemoteStreaming(this->m_Port, this->m_Packetiser, this->m_FlowController, streaming);
  }
  CCommandBlock command = MakeGetCommand(path, description);
  command.Info = info;
  // A false result sets the wait flag but does not stop this command, which is queued all the
  // same; the flag takes effect in the next idle pass.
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
  // The path stays empty only in stream mode with an open stream and a live connection. A camera
  // outside stream mode therefore builds a full path for every frame.
  if (!streamMode || !IsStreaming() || IsRemoteConnectionLost(this->m_Port)) {
    path = MakeStreamPath(timeout, heartbeat);
    m_StreamPath = path;
    if (m_NewStreamForgetsIndex) m_LastIndexNumber = -1;
  }
  // Stored after the test above, which needs the old value, and before SendRequest, which reads
  // the new one.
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
  // The whole target is compared, so a changed request time-out or heartbeat counts as a
  // difference if the device writes it into its path.
  return MakeStreamPath(timeout, heartbeat) != m_StreamPath;
}

template <class TBase>
bool TRemoteStreamDevice<TBase>::OnIdleCommand(os::CEvent* /*stopEvent*/) {
  // One reading of the clock serves the due test, the hold and the stored request time. The
  // branches that only wait return true; false means that a request was queued.
  const CDateTime now = GetNow();
  int32_t waitMs = 0;
  if (!IsRemoteRequestDue(now, m_LastRequestTime, IsStreamMode(), GetRequestInterval(), waitMs)) {
    this->SetIdleWait(waitMs);
    return true;
  }
  // A moved server is asked at its new place at once: the hold was earned at the old one.
  if (FollowMovedServer(this->m_Port)) {
    m_Hold.Clear();
    // Without this RequestFrame could send an empty path, which reads on in a stream that the new
    // server never opened.
    m_Streaming.store(false);
  }
  if (const int32_t held = m_Hold.RemainingMs(now.GetValue(), ServerCredentialsKey(this->m_Port)); held > 0) {
    this->SetIdleWait(CRemoteFailureHold::IdleWaitMs(held));
    return true;
  }
  int32_t retryMs = 0;
  if (HoldForServerCredentials(m_CredentialsWait, this->m_Port, retryMs)) {
    // A retry time of 0 leaves the idle wait as it is.
    if (retryMs > 0) this->SetIdleWait(retryMs);
    return true;
  }
  RequestFrame();
  // Passes that end in a hold do not get here, so they do not push back the time of the next
  // request.
  m_LastRequestTime = now;
  return false;
}

template <class TBase>
void TRemoteStreamDevice<TBase>::OnSend(const CCommandBlock& command) {
  TBase::OnSend(command);
  if (command.GetDescription() != kRequestFrame && IsStreaming()) OnDeviceNotUsed();
  // A new request opens a new reply: what the last one left is not its.
  if (!command.Address.IsEmpty()) this->m_ReceiveRemainder.Release();
  if (command.GetDescription() == kRequestFrame) {
    m_FailureTold = false;
    m_HoldStarted = false;
    // Requests that read on leave the start alone, so the limit in OnReceived runs across the
    // parts of one stream instead of beginning again with each read.
    if (!command.Address.IsEmpty()) m_AnswerStart = os::GetTickCount();
  }
}

template <class TBase>
bool TRemoteStreamDevice<TBase>::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!TBase::OnReceived(reply, command)) return false;
  // The bytes behind a part are the next part's beginning: the next read frames them first.
  if (command.GetDescription() == kRequestFrame && IsStreaming() && !reply.Info.IsEmpty())
    this->m_ReceiveRemainder = reply.Info;
  if (command.GetDescription() != kRequestFrame) return true;
  // IsForeignReply writes its own error line, so only the flag is set here.
  if (IsForeignReply(reply)) {
    m_FailureTold = true;
    return false;
  }
  if (reply.Data.IsEmpty()) {
    this->Log(m_EmptyReplyLog, eLogError);
    m_FailureTold = true;
    return false;
  }
  constexpr bool camera = std::is_base_of_v<CCamera, TBase>;
  CStdStr encoding;
  // Only a reply that begins with a status line is tested; later parts of a stream skip this.
  // "Identity" in any letter case passes, "gzip" does not.
  if (reply.Command.ToString().rfind("HTTP/", 0) == 0 &&
      CRemotePartHeader(reply, camera).GetText("Content-Encoding", encoding) && Lowered(encoding) != "identity") {
    // Not one error a part: the whole reply is unreadable.
    this->Log(("OnReceived: The server sent its reply encoded as " + QuoteServerText(CDataArray(encoding.c_str())) +
               ", which was not asked for")
                  .c_str(),
              eLogError);
    m_FailureTold = true;
    return false;
  }
  CStdStr what;
  if (HoldsOwnKind(reply, what)) {
    // The server answers as it should again.
    m_Hold.Clear();
    m_AnswerStart = os::GetTickCount();
    return true;
  }
  if (IsWholeReply(reply)) {
    this->Log(ForeignReplyText(camera ? "picture" : "sound", what, reply.Data).c_str(), eLogError);
    m_FailureTold = true;
    return false;
  }
  // A part of another kind amid a stream (left over, a heartbeat) is passed over; a stream
  // of nothing else is no answer once the Receive Timeout has gone by.
  const uint32_t timeout = GetRemoteReceiveTimeout(this->m_Port);
  // Tested only when a part arrives, so a silent server is not noticed here. With a time-out of
  // 10000 and a start at 5000, a heartbeat at 14999 is passed over and one at 15000 ends the
  // request.
  if (timeout != os::kInfinite && os::GetTickCount() - m_AnswerStart >= timeout) {
    CStdStr text;
    text.Format("OnReceived: The server sent no %s within %u ms, only %s", camera ? "picture" : "sound", timeout,
                QuoteServerText(CDataArray(what.c_str())).c_str());
    this->Log((text + " (" + QuoteServerText(reply.Data) + ")").c_str(), eLogError);
    m_FailureTold = true;
    return false;
  }
  // The passed-over part neither clears the hold nor moves m_AnswerStart, so heartbeats alone
  // cannot keep a stream going for ever.
  return true;
}

template <class TBase>
bool TRemoteStreamDevice<TBase>::IsWholeReply(const CCommandBlock& reply) {
  constexpr bool camera = std::is_base_of_v<CCamera, TBase>;
  const CRemotePartHeader header(reply, camera);
  CStdStr type;
  // A reply with a status line but no Content-Type counts as whole. "Multipart/x-mixed-replace"
  // does not, since the type is lower-cased before the search.
  return reply.Command.ToString().rfind("HTTP/", 0) == 0 &&
         (!header.GetText("Content-Type", type) || Lowered(type).find("multipart") == std::string::npos);
}

template <class TBase>
bool TRemoteStreamDevice<TBase>::HoldsOwnKind(const CCommandBlock& reply, CStdStr& what) {
  constexpr bool camera = std::is_base_of_v<CCamera, TBase>;
  const CRemotePartHeader header(reply, camera);
  if constexpr (camera) {
    // The file camera compares its types lower-cased.
    return JudgeRemotePicture(header, reply.Data, std::is_base_of_v<CFileCamera, TBase>, what);
  } else {
    // Sound carries no mark of its own: a part is sound by its type, a part of a stream
    // without one too.
    CStdStr type;
    if (!header.GetContentType(type) || type.empty()) {
      what = "no Content-Type";
      // A typeless reply that is whole is refused, and OnReceived then logs "no Content-Type" as
      // what came instead of sound.
      return !IsWholeReply(reply);
    }
    what = type;
    return Lowered(type).rfind("audio/", 0) == 0;
  }
}

template <class TBase>
bool TRemoteStreamDevice<TBase>::IsForeignReply(const CCommandBlock& reply) {
  constexpr bool camera = std::is_base_of_v<CCamera, TBase>;
  const CRemotePartHeader header(reply, camera);
  // A missing type is not foreign at this point; HoldsOwnKind decides later from the data. For a
  // camera "text/html" is foreign, while "image/jpeg" and a multipart type are not.
  CStdStr type;
  // The first Content-Type is the response's; a stream's parts are the devices' to judge.
  if (reply.Command.ToString().rfind("HTTP/", 0) != 0 || !header.GetText("Content-Type", type)) return false;
  const std::string lowered = Lowered(type);
  if (lowered.find("multipart") != std::string::npos || lowered.rfind(camera ? "image/" : "audio/", 0) == 0)
    return false;
  this->Log(ForeignReplyText(camera ? "picture" : "sound", type, reply.Data).c_str(), eLogError);
  return true;
}

template <class TBase>
void TRemoteStreamDevice<TBase>::ReportStreamFailure(int32_t kind) {
  const CStdStr text = RemoteFailureText(kind, this->m_Port, this->m_FlowController, m_FailureTold);
  // An empty text leaves m_FailureTold unset, so a later error step of the same request can still
  // write the line.
  if (text.empty()) return;
  this->Log(text.c_str(), eLogError);
  m_FailureTold = true;
}

template <class TBase>
void TRemoteStreamDevice<TBase>::OnError(const CCommandBlock& command, int32_t kind) {
  // When the challenge is answered with a retry, the failure goes no further: nothing is logged,
  // no hold starts and the connection is not closed here.
  if (RetryRemoteChallenge(*this, m_Digest, command, kind)) return;
  if (m_HoldOnUnansweredChallenge && m_Digest.WasChallengeUnanswered()) m_CredentialsWait.store(true);
  if (command.GetDescription() == kRequestFrame) {
    ReportStreamFailure(kind);
    // One failed request is reported in several steps (those after a refusal are ignored):
    // it holds the next one once.
    if (!m_HoldStarted && (EndsRemoteRequest(kind) || m_Digest.WasRefused() || m_Digest.WasChallengeUnanswered())) {
      m_HoldStarted = true;
      m_Hold.Start(GetNow().GetValue(), ServerCredentialsKey(this->m_Port));
    }
  }
  TBase::OnError(command, kind);
  // Reached for a failed command of any description, so an error of another request ends the
  // stream too.
  OnDeviceNotUsed();
}

template <class TBase>
void TRemoteStreamDevice<TBase>::OnDeviceNotUsed() {
  CloseRemoteConnection(this->m_Port);
  m_Streaming.store(false);
}

// The member bodies are visible only in this source file, so a further base class needs its own
// line here or its device will not link.
template class TRemoteStreamDevice<CCamera>;
template class TRemoteStreamDevice<CAudioDevice>;
template class TRemoteStreamDevice<CFileCamera>;
template class TRemoteStreamDevice<CFileMicrophone>;
