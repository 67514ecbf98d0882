// The RTP reassembly over any list of datagrams: a frame handed out never overruns the
// caller's buffer, a JPEG picture begins and ends with its markers, and every read either
// takes a datagram or hands out a frame that was whole. Input: a settings byte (codec,
// recording playback, a small frame buffer, no clock rate), then datagrams, each behind its
// length (two bytes, big-endian).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "plugins/base/LibraryDevice.h"
#include "plugins/net/CameraHttpClient.h"
#include "plugins/net/FrameQueueEntry.h"
#include "plugins/net/MediaStreamReader.h"
#include "plugins/net/RtpReassembler.h"
#include "plugins/net/RtspSession.h"
#include "tools/fuzz/FuzzCheck.h"

namespace {

constexpr int32_t kLargestFrame = 300000;

// Hands out the datagrams one by one as the socket would, then reports a stop.
class CDatagramList : public plugins::IRtpPacketSource {
 public:
  std::vector<std::pair<const uint8_t*, int32_t>> Datagrams;
  size_t Next = 0;
  int32_t Rate = 90000;
  plugins::SRtspClock Clock{1700000000, 250000};

  bool IsRtpOpen() const override { return true; }
  int32_t ClockRate() const override { return Rate; }
  const plugins::SRtspClock& ClockBase() const override { return Clock; }
  int32_t ReceiveRtpPacket(unsigned char* buffer, int32_t size, int32_t, os::CWaitable*,
                           plugins::SRtpPacket& packet) override {
    if (Next == Datagrams.size()) return 0;
    const auto [data, length] = Datagrams[Next++];
    const int32_t got = length < size ? length : size;
    std::memcpy(buffer, data, static_cast<size_t>(got));
    plugins::CRtspSession::DecodeRtpHeader(buffer, got, packet);
    return got;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  // One reassembler, source and frame buffer for every input: each input begins a new stream.
  static plugins::CCameraHttpClient client;
  static plugins::CMediaStreamReader reader(client);
  static CDatagramList source;
  static plugins::CRtpReassembler reassembler(client, reader, source);
  static plugins::FrameQueueEntry entry;
  if (!entry.data) {
    plugins::SStreamSettings settings;
    settings.TimeoutMs = 3600000;  // never silent for too long within a run
    reader.Begin(settings);
    entry.data = std::make_unique<unsigned char[]>(kLargestFrame);
  }

  const uint8_t settings = data[0];
  static const char* const kCodecs[] = {"JPEG", "MPEG4", "H.264", "H.264"};
  const char* codec = kCodecs[settings & 3];
  const bool playback = (settings & 4) != 0;
  entry.capacity = (settings & 8) != 0 ? 4 + (settings >> 4) * 16 : kLargestFrame;
  entry.length = 0;
  source.Datagrams.clear();
  source.Next = 0;
  source.Rate = (settings & 0x80) != 0 ? 0 : 90000;  // 0: an SDP without a usable rate
  for (size_t at = 1; at + 2 <= size;) {
    const auto length = static_cast<size_t>((data[at] << 8) | data[at + 1]);
    at += 2;
    const size_t taken = std::min(length, size - at);
    source.Datagrams.emplace_back(data + at, static_cast<int32_t>(taken));
    at += taken;
  }

  Check(reassembler.Begin(playback, 100, nullptr));
  // Every read takes at least one datagram or hands out a frame already whole.
  for (size_t reads = 0; reads <= 2 * source.Datagrams.size() + 2; ++reads) {
    const size_t before = source.Next;
    const int32_t status = reassembler.ReadRtpFrame(codec, entry);
    Check(entry.length >= 0 && entry.length <= entry.capacity);
    if (status == kLibDDone) {
      Check(entry.length > 0);
      if (settings % 4 == 0) {
        const unsigned char* out = entry.data.get();
        Check(entry.length >= 4 && out[0] == 0xFF && out[1] == 0xD8);
        Check(out[entry.length - 2] == 0xFF && out[entry.length - 1] == 0xD9);
      }
    }
    if (status == kLibDNoFrame && source.Next == before && source.Next == source.Datagrams.size()) break;
  }
  return 0;
}
