#pragma once
// The base of every audio source of the core (category 14): camera microphones, the MP3
// streaming box, the file microphones that replay recordings, the microphones of recording
// servers and the library audio device. It adds the six audio settings, an audio-sized frame
// store and the read of the current audio frame.
//
// Properties: "Audio Quality", "Sampling Frequency", "User Name", "Password", "Audio
// Source" and "Audio Record" exist in every audio device; a concrete class registers those
// it serves and fills the allowed values of the three lists.
//
// Frames: each frame in the ring buffer is the 40-byte SAudioInfo (tag 3) and the audio
// bytes (tag 4). Readers call GetCurrentFrame with the index they got last time and follow
// the stream frame by frame, never falling more than the follow-on lag limit behind the
// newest frame. The device opens and closes by use, as cameras do.
//
// Threads: GetCurrentFrame runs on any reader's thread and takes only the ring buffer's lock;
// the thread hooks run on the device's client thread.

#include <cstdint>

#include "core/camera/AudioInfo.h"
#include "core/device/Device.h"

class CAudioDevice : public CDevice {
 public:
  // The frame store's limits: 3 s, 2000 entries, 512 KiB.
  static constexpr int32_t kFrameBufferEntries = 2000;
  static constexpr int32_t kFrameBufferBytes = 0x80000;

  explicit CAudioDevice(bool quiet);
  // Stops opening by use first.
  ~CAudioDevice() override;

  // Stream requests left queued by the run before are dropped, and "Audio Quality" and then
  // "Sampling Frequency" are set to their own values: in request mode the codec setting is
  // the first thing a starting thread sends.
  void OnThreadStart() override;
  // Reports the error and pauses up to a second (CDevice::OnErrorWait).
  void OnError(const CCommandBlock& command, int32_t kind) override;

  // The frame a reader takes after the one with its last index (-1: none): the next one,
  // unless that lies more than the lag limit before the newest, or is not held; then the
  // newest. Fills data with the audio bytes, info with the record and frame (when given)
  // with both parts. The frame's index, or -1 when the store is empty or the frame could
  // not be read (logged).
  virtual int32_t GetCurrentFrame(CDataArray& data, SAudioInfo& info, int32_t lastIndex, CDeviceFrame* frame);
  // The stream's codec (EAudioCodec), channels and samples per second.
  virtual int32_t GetAudioCodec() = 0;
  virtual int32_t GetChannelCount() = 0;
  virtual int32_t GetSamplingFrequency() = 0;

 protected:
  // The description of the command that fetches the next block of the stream.
  static constexpr const char* kRequestStream = "Request Stream";

  // The HTTP transport of the sources that stream from a camera or a box: each part the
  // device owns and lacks is made and named after the device: a TCP/IP port ("0.0.0.0",
  // port 80, 15 s receive timeout), an HTTP packetiser and an HTTP flow controller that
  // refuses replies above the size given. For Create, after CDevice::Create.
  void CreateHttpTransport(int32_t maxReceiveSize);
  // Sets the transport up for the next command: a kept-alive stream read up to
  // streamingReceiveSize bytes at a time, or one request per connection (1024 bytes at a
  // time). A command without a path only reads on in the open response, taking what comes
  // as its bytes.
  void SetHttpStreamingMode(bool streaming, bool pathGiven, int32_t streamingReceiveSize);
  // Before a stream request, on a TCP/IP port: an open stream goes on while connected, one
  // whose connection dropped has ended, and a connection without a stream is closed.
  // Whether the stream goes on.
  bool KeepStreamConnection(bool streaming);
  // Shuts down and closes the socket of a TCP/IP port that has one open.
  void DropStreamConnection();
  // Stores one frame of the stream as a key frame at its time: the record, which takes the
  // frame's length and time, and the bytes. The frame's index.
  int32_t StoreAudioFrame(SAudioInfo& record, const CDataArray& bytes, CDateTime time);

  // How far behind the newest frame a reader may follow frame by frame; 0 always skips.
  // Set before the device runs.
  CTimeInterval m_FollowLagLimit;

  TListProperty<int32_t> m_AudioQuality;
  TListProperty<int32_t> m_SamplingFrequency;
  TProperty<CStdStr> m_UserName;
  TProperty<CStdStr> m_Password;
  TListProperty<int32_t> m_AudioSource;
  TProperty<bool> m_AudioRecord;
};
