#pragma once
// The microphone of a recording server (type 38, "Remote Microphone"): one request opens the
// server's multipart sound stream of the device with its "Remote ID", and every part is
// stored as one frame with the codec, channels, rate and bit rate its header announces.
//
// Threads: the worker thread runs the hooks; the recording status is written and read under
// the state lock, the format under its own.

#include <cstdint>

#include "core/camera/AudioDevice.h"
#include "core/remote/RemoteSoundParts.h"
#include "core/remote/RemoteStream.h"

extern template class TRemoteStreamDevice<CAudioDevice>;

class CRemoteMicrophone : public TRemoteStreamDevice<CAudioDevice> {
 public:
  explicit CRemoteMicrophone(bool quiet);
  ~CRemoteMicrophone() override;

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  // The last reader gone: the audio manager deletes a microphone of its remote list.
  int32_t RemoveReader() override;
  int32_t GetRecorderCount(int32_t triggerMask) override;

  int32_t GetAudioCodec() override;
  int32_t GetChannelCount() override;
  int32_t GetSamplingFrequency() override;

 protected:
  void OnThreadStart() override;
  bool SendPropertyRequest(int32_t index) override;
  CStdStr MakeStreamPath(int32_t timeout, int32_t heartbeat) override;
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;

 private:
  CRemoteSoundFormat m_Format;
  uint32_t m_RecordingStatus = 0;  // state lock
};
