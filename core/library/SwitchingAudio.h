#pragma once
// The microphone of a library-served model (type 61). Its library object reports the
// model's audio codecs, takes the chosen codec and delivers the audio stream as a run of
// G.711 or G.726 bytes, which the device cuts into chunks of the codec's frame size, each
// stored as one frame with its own header and a time that advances by the chunk's playing
// time.
//
// Threads: everything but construction, destruction, the XML exchanges and the property
// setters runs on the command-only worker thread, one command at a time. Close may stop
// the stream beside it, hence the atomic stream flag.

#include <atomic>
#include <cstdint>

#include "core/camera/AudioDevice.h"
#include "core/library/LibraryBinding.h"
#include "plugins/base/LibraryDeviceRecords.h"

class CSwitchingAudio : public TLibraryDevice<CAudioDevice> {
 public:
  CSwitchingAudio(bool quiet, const char* model);
  ~CSwitchingAudio() override;

  int32_t GetAudioCodec() override;
  int32_t GetChannelCount() override;
  int32_t GetSamplingFrequency() override;

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  void Close(bool closeChildren, bool graceful) override;
  void XmlExchangeLibraryParameters(CStructuredElement& element, bool store) override;
  void XmlExchangeProperties(CStructuredElement& element, bool store) override;
  void OnThreadStart() override;
  bool SendPropertyRequest(int32_t index) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  // Applies the codec for "Set Parameters".
  void OnSend(const CCommandBlock& command) override;
  // Fetches one block of the stream for "Request Stream" and stores its whole chunks.
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  void OnError(const CCommandBlock& command, int32_t kind) override;
  // Stops the stream and gives the library the connection again.
  void OnDeviceNotUsed() override;

  virtual int32_t GetBitRate();
  virtual bool ApplyConnectInfo();
  virtual void ReadLibraryCapabilities();
  // Logs each codec with its choices; the number of codecs.
  virtual int32_t LogAudioParameters(const std::vector<SLibDAudioCodecInfo>& codecs);
  virtual void InitLibraryProperties();

  // Rewrites G.726 code words from the library's bit order to the decoder's, by quality:
  // 3 (24 kbit/s) per 3-byte group, 2 (32 kbit/s) per 4-byte group; others stay.
  static void ReorderG726CodeWords(uint8_t* bytes, int32_t length, int32_t quality);
  // The playing time of a chunk in milliseconds; 0 without bit rate or channels.
  static int32_t ChunkPlayingTime(int32_t chunkBytes, int32_t channels, int32_t bitRate);

  bool IsStreamStarted() const { return m_StreamStarted.load(); }
  // Stream bytes kept for the next chunk; worker thread.
  int32_t GetCarriedLength() const { return m_CarryBuffer.GetLength(); }
  bool AreParametersPending() const { return m_ParametersPending.load(); }
  const SLibDAudioSettings& GetAudioSetting() const { return m_AudioSetting; }

 private:
  // A copy of what the library reports; empty without an object.
  SLibDAudioInfo ReadAudioInfo();
  void SelectAudioCodec();
  void StartAudioMonitoring();
  void AddSourceEntries(int32_t count);
  // Waits on the stop event, so that a closing device does not wait out the pause.
  void Pause(uint32_t milliseconds);

  SLibDAudioSettings m_AudioSetting;
  CDataArray m_CarryBuffer;
  CDateTime m_NextChunkTime;
  std::atomic<bool> m_StreamStarted{false};
  std::atomic<bool> m_ParametersPending{true};
  bool m_KeepBitOrder = false;
};
