#pragma once
// The playback commands of a recording a server plays (remote file camera and microphone):
// a child device of the player that sends "GET /recording/control?..." over a connection of
// its own to the parent's server and counts only the answer "Ok" as accepted. Its thread
// opens with the first command and ends by itself after a long idle time.
//
// Threads: callers queue commands from any thread; the controller's thread runs the hooks
// and tells the parent (OnControlAnswered) from there. The Digest state has its own lock,
// which PurgeControl holds while it lowers the nonce count.

#include <cstdint>

#include "core/runtime/DateTime.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TimeInterval.h"

#include "core/device/Device.h"
#include "core/remote/RemoteRequests.h"

// A playback speed (one second per second is normal speed) as the server's percentage.
int32_t RemotePlaybackSpeedValue(const CTimeInterval& speed);
// A time as a query value: the server's "day-month-year h:mm:ss.mmm" in UTC, encoded.
CStdStr RemotePlaybackTimeValue(const CDateTime& time);

// Points a playback's stream port at the server of the recording (its interrogator's
// address and proxy, a 60-second receive time-out). False for a recording with a local id
// or without server, a server without interrogator, or a port that is not TCP/IP.
bool AimAtRecordingServer(CPort* port, const SObvCoreDeviceId& recording);
// The device's name while it plays: "Playback " + name, "Playback Stream" without one.
CStdStr PlaybackDeviceName(const char* name);

// One playback command: its description and its query after the handle.
struct SPlaybackCommand {
  const char* Description;
  CStdStr Query;
};
SPlaybackCommand MakePlayCommand(const CTimeInterval* speed);
SPlaybackCommand MakeStepCommand(int32_t frames);
SPlaybackCommand MakeCueToTimeCommand(const CDateTime& time, const CTimeInterval* speed);
SPlaybackCommand MakeCueBeforeCurrentCommand(const int32_t* seconds, const CTimeInterval* speed);
SPlaybackCommand MakeTimelapseCommand(bool on);

class CRemoteFileController : public CDevice {
 public:
  // parentCategory: the device category a parent must have for commands to be sent.
  CRemoteFileController(bool quiet, const char* name, int32_t parentCategory);
  ~CRemoteFileController() override;

  // Copies of the parent's transport, one connection kept between commands.
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  // Queues the query to the parent's server; a command that sends nothing without a query
  // or a parent of the category.
  void SendControl(const char* query, const char* description);
  // Removes unsent commands of the description with the nonce count following.
  int32_t PurgeControl(const char* description) { return m_Digest.PurgeCommand(*this, description); }
  // Replaces an unsent command of the kind by this one for the playback; false, nothing
  // sent, without a handle (-1). lowerNonceCount: the purge gives back the nonce counts.
  bool SendPlaybackCommand(int32_t handle, const SPlaybackCommand& command, bool lowerNonceCount);
  // Replaces an unsent request of the description by a GET of the path (body null) or a
  // POST of the body, to the parent camera's server; the nonce count follows the purge.
  void SendServerRequest(const char* path, const char* body, const char* description);

 protected:
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  void OnError(const CCommandBlock& command, int32_t kind) override;
  void OnParentPortConnected() override;
  // The server accepted (true) or refused or failed (false) a command.
  virtual void OnControlAnswered(bool accepted);

 private:
  const int32_t m_ParentCategory;
  CDigestRetryState m_Digest;
};

class CRemoteFileMicrophoneController : public CRemoteFileController {
 public:
  explicit CRemoteFileMicrophoneController(bool quiet);
};
