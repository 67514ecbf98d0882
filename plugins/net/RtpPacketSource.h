#pragma once
// Where the RTP packets of a stream come from: the session's RTP socket in the product, a
// list of datagrams where no network is wanted. Only the stream thread reads.

#include <cstdint>

namespace os {
class CWaitable;
}

namespace plugins {

// One received RTP packet, its fixed header decoded.
struct SRtpPacket {
  const unsigned char* data = nullptr;
  int32_t length = 0;
  bool marker = false;
  uint8_t payloadType = 0;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  // Where the payload lies behind the header, its CSRC list and extension, before padding.
  int32_t payloadOffset = 0;
  int32_t payloadLength = 0;
};

// The stream's picture size from the SDP's "a=x-dimensions", which carries it when it is too
// large for the RTP JPEG header (over 2040 pixels); 0 when not given.
struct SPictureSize {
  int32_t Width = 0;
  int32_t Height = 0;
};

// The absolute time of a played recording's start, from the SDP "clock=" value.
struct SRtspClock {
  int64_t Seconds = 0;
  int32_t Microseconds = 0;
};

class IRtpPacketSource {
 public:
  virtual bool IsRtpOpen() const = 0;
  // The stream's clock rate (0 when unknown) and a played recording's start.
  virtual int32_t ClockRate() const = 0;
  virtual const SRtspClock& ClockBase() const = 0;
  virtual SPictureSize PictureSize() const { return {}; }
  // One packet into the buffer (65536 bytes or more), waiting at most the time-out or until
  // the stop event is signalled: its length, 0 on a stop, -1 on an error or a time-out (the
  // client's last error set). A datagram too short for its header gives a packet whose
  // payload length is -1.
  virtual int32_t ReceiveRtpPacket(unsigned char* buffer, int32_t size, int32_t timeoutMs, os::CWaitable* stop,
                                   SRtpPacket& packet) = 0;

 protected:
  ~IRtpPacketSource() = default;
};

}  // namespace plugins
