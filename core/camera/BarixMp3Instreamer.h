#pragma once
// The MP3 audio streaming box of an outside maker (Barix "Instreamer", type 31, and
// "Annuncicom", type 32). It is set up through the box's "/rc.cgi" commands, each answered
// with "ACK", and streams MPEG-1 or MPEG-2 Layer III audio as an endless HTTP response from
// "/xstream". The device finds the frames in the byte stream, checks each header, stores
// each frame with its own time and learns the channel count and sampling frequency from
// the frames.
//
// Resynchronisation: bytes that are not a frame (a lost step) are dropped up to the next
// valid header, and the two valid frames that follow are dropped too; a new stream starts
// the same way. The frames of a reply are stamped from the time its command was queued,
// one frame's duration apart, and never before the end of the frame stored before them.
//
// Threads: sending and receiving run on the device's client thread. GetChannelCount and
// GetSamplingFrequency run on readers' threads; they and the device thread share the
// detected values under the property manager's lock.

#include <cstdint>

#include "core/camera/AudioDevice.h"

class CBarixMp3Instreamer : public CAudioDevice {
 public:
  explicit CBarixMp3Instreamer(bool quiet);
  ~CBarixMp3Instreamer() override;

  // As the camera microphone's, with a flow controller that refuses replies above 20000
  // bytes.
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  // "Talk Mode" sends the talk-mode command; "Audio Quality" and "Sampling Frequency" send
  // one encoder setting for both. Either drops the stream first. True when a command was
  // queued.
  bool SendPropertyRequest(int32_t index) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override { return RequestStream(stopEvent); }
  // A setting's reply must acknowledge it; a stream reply is cut into frames. False (a
  // parse error) for a setting without "ACK" and a stream command without its record.
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  // Pauses (CDevice::OnErrorWait), then drops the connection as when unused.
  void OnError(const CCommandBlock& command, int32_t kind) override;
  // Drops the connection and asks for the talk mode and the encoder setting again, so that
  // the next run of the device sends them first.
  void OnDeviceNotUsed() override;

  int32_t GetAudioCodec() override { return eAudioCodecMp3; }
  // Of the last stored frame; until one is stored, 2 for the Instreamer and 1 otherwise.
  int32_t GetChannelCount() override;
  // Of the last stored frame; until one is stored (again, after the setting changed), the
  // frequency that "Sampling Frequency" selects.
  int32_t GetSamplingFrequency() override;

  // Queues a GET of the path (an empty path reads on in the open stream), without Host or
  // Authorization lines of its own.
  void SendGetCommand(const char* path, const char* description, const CDataArray& info);

 protected:
  // Queues the next "Request Stream"; always false.
  bool RequestStream(os::CEvent* stopEvent);
  // Sets the transport up for a kept-alive stream or one request per connection.
  void SetStreamingMode(bool pathGiven);

  bool m_Streaming = false;
  // Of the last stored frame; 0 when none (property manager's lock, as the next two).
  int32_t m_DetectedChannelCount = 0;
  int32_t m_DetectedSamplingFrequency = 0;
  // "Sampling Frequency" changed since the last stream reply: its frames are not the new
  // setting's yet and teach nothing.
  bool m_RateChanged = false;
  // The "Sampling Frequency" value GetSamplingFrequency saw last; -1 before it first looked.
  int32_t m_LastSelectedFrequency = -1;
  // Valid frames still to drop after the stream lost step.
  int32_t m_ResyncCount = 2;
  // Bytes received but not yet cut into frames.
  CDataArray m_ReceiveBuffer;
  // Where the last stored frame of the stream ended; 0 at the start of a stream.
  CDateTime m_StreamEnd;

  TProperty<bool> m_TalkMode;
};
