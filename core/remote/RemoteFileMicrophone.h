#pragma once
// The file microphone of an audio recording that a recording server plays (type 39, "Remote
// File Microphone"): the sound counterpart of the remote file camera. The server streams
// the sound as a multipart reply, read like a live remote microphone's; its part headers
// carry the playback's handle, limits, speed and position. Playback commands go through the
// embedded controller and take effect on the speed at once; commands before the first
// part's handle are dropped.
//
// Threads: as the remote file camera. The format is under a lock of its own, a leaf.

#include <cstdint>

#include "core/recordings/FileMicrophone.h"
#include "core/remote/RemoteFileController.h"
#include "core/remote/RemotePlayback.h"
#include "core/remote/RemoteRequests.h"
#include "core/remote/RemoteSoundParts.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/TimeInterval.h"

extern template class TRemoteStreamDevice<CFileMicrophone>;
extern template class TRemoteFileDevice<CFileMicrophone>;

class CRemoteFileMicrophone : public TRemoteFileDevice<CFileMicrophone> {
 public:
  explicit CRemoteFileMicrophone(bool quiet);
  ~CRemoteFileMicrophone() override;

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  int32_t GetAudioCodec() override;
  int32_t GetChannelCount() override;
  int32_t GetSamplingFrequency() override;

  void Play(const CTimeInterval* speed) override;
  void Step(int32_t frames) override;
  void CueToBegin(const CTimeInterval* speed, bool clearBuffer) override;
  void CueToTime(const CDateTime* cueTime, const CTimeInterval* speed, bool clearBuffer) override;
  void CueToBeforeCurrent(const int32_t* seconds, const CTimeInterval* speed, bool clearBuffer) override;
  void SetTimelapse(bool on) override;

  CRemoteFileMicrophoneController& GetController() { return m_Controller; }

 protected:
  CStdStr MakeStreamPath(int32_t timeout, int32_t heartbeat) override;
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;

 private:
  // Through the controller, the speed set at once for play and cue; false without handle.
  bool SendPlaybackCommand(const SPlaybackCommand& command, const CTimeInterval* speed, bool cue);

  CRemoteSoundFormat m_Format;
  CRemoteFileMicrophoneController m_Controller;
};
