#pragma once
// The file camera of a recording that a recording server plays (type 35, "Remote File
// Camera"). The server streams the pictures as a multipart reply, read like a live remote
// camera's, whose part headers carry the playback's handle, limits, speed and position.
// Playback commands go through the embedded controller as "/recording/control" requests;
// every command waits for the handle of the first part and is dropped before it. The speed
// a play or cue command sets holds until the server confirms it (the speed it replaced is
// kept until then and comes back on a refusal); the part headers' speed applies otherwise.
//
// Threads: the worker thread runs the stream hooks, the controller's thread its answers;
// the core interface's threads call the playback operations, which only queue commands and
// write the speed fields (CRemotePlayback has the lock).

#include <atomic>
#include <cstdint>

#include "core/recordings/FileCamera.h"
#include "core/remote/RemoteFileController.h"
#include "core/remote/RemotePlayback.h"
#include "core/remote/RemoteRequests.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/TimeInterval.h"

class CRemoteFileCamera;

class CRemoteFileCameraController : public CRemoteFileController {
 public:
  explicit CRemoteFileCameraController(bool quiet);

 protected:
  void OnControlAnswered(bool accepted) override;
};

class CRemoteFileCamera : public TRemoteFileDevice<CFileCamera> {
 public:
  explicit CRemoteFileCamera(bool quiet);
  ~CRemoteFileCamera() override;

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  int32_t RemoveReader() override;
  bool GetMaskWithoutPosition() override;
  int32_t GetFlipAngle() override;

  // Aims the camera at the recording's server (the item's recording id and server) and
  // opens it; false, nothing opened, for a local recording, a server without interrogator or
  // a transport that is not TCP/IP. name: the device becomes "Playback " + name ("Stream"
  // without one); cueTime: where the stream starts (0: the server's choice).
  bool LoadRecording(const SRecordingItem& item, const char* name, const CDateTime& start, const CDateTime& end,
                     const CDateTime& cueTime, int32_t autostep) override;
  void UnloadFile() override;
  void Play(const CTimeInterval* speed) override;
  void Step(int32_t frames) override;
  void CueToBegin(const CTimeInterval* speed, bool clearBuffer) override;
  void CueToTime(const CDateTime* cueTime, const CTimeInterval* speed, bool clearBuffer) override;
  void CueToBeforeCurrent(const int32_t* seconds, const CTimeInterval* speed, bool clearBuffer) override;
  void SetTimelapse(bool on) override;

  // The server's answer to the last play or cue command: accepted drops the speed it
  // replaced, refused restores it. The controller's thread.
  virtual void ConfirmPlaybackCommand(bool ok);

  void SendRequest(const char* path, const char* description, const CDataArray& info);
  void RequestFrame();
  CRemoteFileCameraController& GetController() { return m_Controller; }

 protected:
  bool SendPropertyRequest(int32_t index) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  void OnSend(const CCommandBlock& command) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;
  void OnError(const CCommandBlock& command, int32_t kind) override;
  void OnDeviceNotUsed() override;
  virtual CDateTime GetNow();

  // Through the controller; false while there is no handle.
  bool SendPlaybackCommand(const SPlaybackCommand& command);
 private:
  bool IsStreaming() const { return m_Streaming.load(); }

  CDateTime m_LastRequestTime;
  std::atomic<bool> m_Streaming{false};
  int32_t m_LastIndexNumber = -1;
  CRemoteFileCameraController m_Controller;
  CDigestRetryState m_Digest;
  std::atomic<bool> m_CredentialsWait{false};
  std::atomic<uint8_t> m_MaskFlag{1};
  std::atomic<int32_t> m_MaskAngle{0};
};
