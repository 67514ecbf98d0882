#pragma once
// The microphone of the maker's HTTP-CGI network cameras. It sets the camera's audio codec
// with one CGI command ("/command/camera.cgi?AudioIn=on&AudInCodec=..."), pulls the audio as
// an endless HTTP response from "/audio" and cuts the bytes into frames of 160 ms of G.711
// (64 kbit/s) or G.726 (40, 32, 24 or 16 kbit/s) at 8 kHz, each stored with its own time.
//
// Each idle cycle of the device thread queues a "Request Stream" command: the first opens the
// stream, the later ones (without a path) read the next part of the open response. The
// frames of a reply are stamped from the time its command was queued, 160 ms apart; a frame
// completed across two replies continues the earlier reply's time line, and no frame is
// stamped before the end of the one before it.
//
// Threads: everything but construction runs on the device's client thread; the streaming
// state needs no lock. Property values are set from any thread (they become requests).

#include <cstdint>

#include "core/camera/AudioDevice.h"

class CCorvellG7xxMicrophone : public CAudioDevice {
 public:
  // Without G.726, "Audio Quality" offers G.711 only.
  CCorvellG7xxMicrophone(bool quiet, bool withG726);
  ~CCorvellG7xxMicrophone() override;

  // The device's parts; a part it owns and lacks is made: a TCP/IP port ("0.0.0.0", port 80,
  // 15 s receive timeout), an HTTP packetiser and an HTTP flow controller that refuses
  // replies larger than 8192 bytes.
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  bool SendPropertyRequest(int32_t index) override { return SetAudioCodec(index); }
  bool OnIdleCommand(os::CEvent* stopEvent) override { return RequestStream(stopEvent); }
  // Cuts the replies of "Request Stream" into frames; false (a parse error) when the command
  // lacks its audio record.
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  // Pauses (CDevice::OnErrorWait), then drops the connection as when unused.
  void OnError(const CCommandBlock& command, int32_t kind) override;
  // Drops the connection and asks for "Sampling Frequency" again; the next cycle opens a
  // new stream.
  void OnDeviceNotUsed() override;

  // G.726 when "Audio Quality" is not 0, else G.711.
  int32_t GetAudioCodec() override;
  int32_t GetChannelCount() override { return m_ChannelCount; }
  int32_t GetSamplingFrequency() override { return 8000; }

  // Queues a GET of the path (an empty path continues the open stream) with the Host line
  // and, unless the credentials are empty, Basic authorisation. Nothing without a TCP/IP
  // port.
  void SendGetCommand(const char* path, const char* description, const CDataArray& info);

 protected:
  // The command SendGetCommand queues, without touching the transport; false without a
  // TCP/IP port.
  bool MakeGetCommand(const char* path, const char* description, const CDataArray& info, CCommandBlock& command);
  // The property request of the index: "Audio Quality" sends the codec command and restarts
  // the stream; "User Name" and "Password" only drop the connection, so that the next
  // stream request carries them. True when a command was queued.
  virtual bool SetAudioCodec(int32_t index);
  // Queues the next "Request Stream"; always false.
  virtual bool RequestStream(os::CEvent* stopEvent);
  // Queues a "Request Stream" with the frame record: a GET of the stream's path when no
  // stream is open (or the last one dropped), otherwise a read on in the open one.
  void QueueStreamRequest(const SAudioInfo& record, const char* streamPath);
  // Sets the transport up for a kept-alive stream or one request per connection.
  void SetStreamingMode(bool pathGiven);

  bool m_Streaming = false;
  // Bytes received but not yet cut into frames.
  CDataArray m_ReceiveBuffer;
  bool m_OffersG726;
  int32_t m_ChannelCount = 1;
  bool m_BasicAuthorization = true;
  // The time of the first frame of the next reply when the last one left part of a frame;
  // 0 when it did not.
  CDateTime m_NextFrameTime;
  // Where the last stored frame of the stream ended; 0 at the start of a stream.
  CDateTime m_StreamEnd;
};
