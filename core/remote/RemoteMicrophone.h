#pragma once
// The microphone of a recording server (type 38, "Remote Microphone"): one request opens the
// server's multipart sound stream of the device with its "Remote ID", and every part is
// stored as one frame with the codec, channels, rate and bit rate its header announces.
//
// Threads: the worker thread runs the hooks; the codec, channels, rate and recording status
// are written and read under the state lock.

#include <atomic>
#include <cstdint>

#include "core/camera/AudioDevice.h"
#include "core/remote/RemoteRequests.h"

class CRemoteMicrophone : public CAudioDevice {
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

  // Queues one GET of the path (empty: read on in the open stream).
  void SendRequest(const char* path, const char* description, const CDataArray& info);
  void RequestFrame();

 protected:
  void OnThreadStart() override;
  bool SendPropertyRequest(int32_t index) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  void OnSend(const CCommandBlock& command) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;
  void OnError(const CCommandBlock& command, int32_t kind) override;
  void OnDeviceNotUsed() override;

 private:
  std::atomic<bool> m_Streaming{false};
  int32_t m_LastIndexNumber = -1;
  int32_t m_AudioCodec = 3;        // state lock
  int32_t m_ChannelCount = 0;      // state lock
  int32_t m_SampleRate = 0;        // state lock
  uint32_t m_RecordingStatus = 0;  // state lock
  CDigestRetryState m_Digest;
  std::atomic<bool> m_CredentialsWait{false};
};
