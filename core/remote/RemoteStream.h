#pragma once
// The stream requests that every media device of a recording server makes alike (live and
// file cameras and microphones, TBase their core class): one GET opens the server's
// multipart reply, read on part by part while the connection holds; a request of another
// kind, a lost connection or an error closes the stream, and the next idle pass asks again
// unless a Digest exchange still waits for the server's credentials. Each device says
// only what its opening request asks for.
//
// A failed stream request is an error with a text (the server's status and page, or what
// it sent instead of a picture or sound) and holds the next one back: 1 s, doubling while
// the failures go on, at most 30 s; a part of the device's own kind ends the hold. So a
// server or proxy that answers at once with something else is not asked again at once.
//
// Threads: the worker thread runs the hooks and owns the last index and request time; the
// streaming and credentials flags and the hold are atomic for readers and for a new load;
// the Digest state has its own lock.

#include <atomic>
#include <cstdint>

#include "core/remote/RemoteRequests.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/StdStr.h"

namespace os {
class CEvent;
}  // namespace os

template <class TBase>
class TRemoteStreamDevice : public TBase {
 public:
  // Queues one GET of the path (empty: read on in the open stream).
  void SendRequest(const char* path, const char* description, const CDataArray& info);
  // Opens the stream when there is none (or its connection is gone), else reads on.
  void RequestFrame();

 protected:
  // emptyReplyLog: what an empty frame reply logs.
  TRemoteStreamDevice(bool quiet, const char* emptyReplyLog) : TBase(quiet), m_EmptyReplyLog(emptyReplyLog) {}

  // The target that opens the stream, with the server's request time-out and heartbeat.
  virtual CStdStr MakeStreamPath(int32_t timeout, int32_t heartbeat) = 0;
  // The current time (tests move it).
  virtual CDateTime GetNow();

  bool OnIdleCommand(os::CEvent* stopEvent) override;
  void OnSend(const CCommandBlock& command) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  void OnError(const CCommandBlock& command, int32_t kind) override;
  void OnDeviceNotUsed() override;

  bool IsStreaming() const { return m_Streaming.load(); }
  // Whether a new stream request would differ from the one that opened the stream. The
  // worker thread.
  bool WouldAskOtherwise();
  // Lifts the hold after failed requests (a new recording to load).
  void ClearFailureHold() { m_Hold.Clear(); }
  // Cameras: their stream mode and interval; microphones always stream.
  bool IsStreamMode();
  int32_t GetRequestInterval();

  static constexpr const char* kRequestFrame = "Request Frame";

  int32_t m_LastIndexNumber = -1;
  CDigestRetryState m_Digest;
  std::atomic<bool> m_CredentialsWait{false};
  // Whether a Digest challenge left unanswered holds the next request for the credentials.
  bool m_HoldOnUnansweredChallenge = true;
  // Whether a new stream forgets the last index. A live stream keeps it: the server may
  // start a new stream with the part last stored, which would be stored twice.
  bool m_NewStreamForgetsIndex = true;

  // Whether the reply or part holds what the device asked for (a picture the core can show,
  // or sound), whatever its headers say; otherwise what it holds instead. A part passed over
  // amid a stream (a heartbeat) is not stored either.
  bool HoldsOwnKind(const CCommandBlock& reply, CStdStr& what);

 private:
  // A whole reply (no multipart stream) whose Content-Type is not of the device's parts
  // ("image/" or "audio/"): logged as an error with its text.
  bool IsForeignReply(const CCommandBlock& reply);
  // A reply that is not a part of a multipart stream.
  bool IsWholeReply(const CCommandBlock& reply);
  // The error line of a failed stream request, unless the reply's own check wrote one.
  void ReportStreamFailure(int32_t kind);

  const char* m_EmptyReplyLog;
  CDateTime m_LastRequestTime;
  CStdStr m_StreamPath;  // of the last request that opened a stream
  std::atomic<bool> m_Streaming{false};
  bool m_FailureTold = false;  // the failing request's error line is written
  bool m_HoldStarted = false;  // the failing request has started the hold
  CRemoteFailureHold m_Hold;
  // Tick count of the stream's opening or of its last part of the device's own kind.
  uint32_t m_AnswerStart = 0;
};

// Made once, in RemoteStream.cpp, for CCamera, CAudioDevice, CFileCamera and
// CFileMicrophone; each device's header declares its own.
