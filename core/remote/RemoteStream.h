#pragma once
// The stream requests that every media device of a recording server makes alike (live and
// file cameras and microphones, TBase their core class): one GET opens the server's
// multipart reply, read on part by part while the connection holds; a request of another
// kind, a lost connection or an error closes the stream, and the next idle pass asks again
// unless a Digest exchange still waits for the server's credentials. Each device says
// only what its opening request asks for.
//
// Threads: the worker thread runs the hooks and owns the last index and request time; the
// streaming and credentials flags are atomic for readers; the Digest state has its own lock.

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

 private:
  const char* m_EmptyReplyLog;
  CDateTime m_LastRequestTime;
  std::atomic<bool> m_Streaming{false};
};

// Made once, in RemoteStream.cpp, for CCamera, CAudioDevice, CFileCamera and
// CFileMicrophone; each device's header declares its own.
