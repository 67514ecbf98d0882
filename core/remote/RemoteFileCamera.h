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
// Locks, beside each device's own (core/device/Device.h gives their order):
//   stream Digest      the camera's request state; a leaf
//   controller Digest  the command connection's; the purge before a command holds it while it
//                      takes the controller's command-queue lock (so the nonce count and the
//                      queue change together), never the other way round
//   playback           CRemotePlayback's; a leaf, taken with none of the others held
//   position           CCamera's last position; a leaf
// The camera's state lock is held only to aim the transport (SendRequest) or mark the device
// in use (LoadRecording); neither takes another lock under it.

#include <cstdint>

#include "core/recordings/FileCamera.h"
#include "core/remote/RemoteFileController.h"
#include "core/remote/RemotePictureParts.h"
#include "core/remote/RemotePlayback.h"
#include "core/remote/RemoteRequests.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/TimeInterval.h"

extern template class TRemoteStreamDevice<CFileCamera>;
extern template class TRemoteFileDevice<CFileCamera>;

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
  bool GetMaskWithoutPosition() override;
  int32_t GetFlipAngle() override;

  void Play(const CTimeInterval* speed) override;
  void Step(int32_t frames) override;
  void CueToBegin(const CTimeInterval* speed, bool clearBuffer) override;
  void CueToTime(const CDateTime* cueTime, const CTimeInterval* speed, bool clearBuffer) override;
  void CueToBeforeCurrent(const int32_t* seconds, const CTimeInterval* speed, bool clearBuffer) override;
  void SetTimelapse(bool on) override;

  // The server's answer to the last play or cue command: accepted drops the speed it
  // replaced, refused restores it. The controller's thread.
  virtual void ConfirmPlaybackCommand(bool ok);

  CRemoteFileCameraController& GetController() { return m_Controller; }

 protected:
  bool SendPropertyRequest(int32_t index) override;
  CStdStr MakeStreamPath(int32_t timeout, int32_t heartbeat) override;
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;

  // Through the controller; false while there is no handle.
  bool SendPlaybackCommand(const SPlaybackCommand& command);

 private:
  CRemoteFileCameraController m_Controller;
  CRemotePictureStore m_Pictures;
};
