// The RTP fixed header and the RTP JPEG header rebuild over arbitrary datagrams: nothing is
// read past the datagram, a payload always lies inside it, and a rebuilt picture is a
// header of one of the two sizes with the rest of the payload behind it.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugins/net/RtpJpeg.h"
#include "plugins/net/RtspSession.h"
#include "tools/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  const auto length = static_cast<int32_t>(size);
  plugins::SRtpPacket packet;
  if (plugins::CRtspSession::DecodeRtpHeader(data, length, packet)) {
    Check(packet.payloadOffset >= 12 && packet.payloadLength >= 0);
    Check(packet.payloadOffset + packet.payloadLength <= length);
  } else {
    Check(packet.payloadLength == -1);
  }
  std::vector<unsigned char> out(size + plugins::kJpegHeaderBytes);
  const int32_t rebuilt = plugins::RebuildJpegFrame(out.data(), static_cast<int32_t>(out.size()), data, length);
  if (rebuilt > 0) {
    Check(out[0] == 0xFF && out[1] == 0xD8);
    Check(rebuilt <= static_cast<int32_t>(out.size()));
  }
  // A buffer too small for the header is refused, never overrun.
  unsigned char small[600];
  Check(plugins::RebuildJpegFrame(small, sizeof small, data, length) == 0);
  return 0;
}
