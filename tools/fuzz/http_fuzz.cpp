// HTTP reply framing: the chunk and JPEG walkers on their own, then the flow controller fed the input in
// pieces as a port delivers them, and the packetiser unpacking each framed reply.
// Input: a settings byte, a read-size byte, then the peer's bytes.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/device/framing/CommandBlock.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpFraming.h"
#include "core/device/framing/HttpPacketiser.h"
#include "tools/fuzz/FuzzCheck.h"

namespace {

void WalkChunks(const uint8_t* data, int32_t size) {
  HttpFraming::SChunkScan scan;
  int64_t endOrNeeded = 0;
  std::string decoded;
  const auto result =
      HttpFraming::ScanChunks(data, size, scan, size + 4096, &endOrNeeded, &decoded);
  if (result == HttpFraming::EChunkResult::Complete) Check(endOrNeeded <= size);
  // NeedMore may leave the amount at 0; any other value must lie beyond the bytes given, as with
  // size 10 an answer of 10 would ask for what the scan already had.
  if (result == HttpFraming::EChunkResult::NeedMore) Check(endOrNeeded == 0 || endOrNeeded > size);
  // Compared whatever the result, so the count must also match the text after a partial or refused
  // scan.
  Check(static_cast<int64_t>(decoded.size()) == scan.Decoded);
}

void WalkJpeg(const uint8_t* data, int32_t size) {
  HttpFraming::SJpegScan scan;
  // Starts at -1 so that a Complete scan that sets no end fails the range check.
  int32_t behind = -1;
  if (HttpFraming::ScanJpeg(data, size, scan, &behind) == HttpFraming::EJpegResult::Complete)
    Check(behind >= 4 && behind <= size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 20) return 0;
  const uint8_t settings = data[0];
  // Gives 1 to 64, never 0, since a read of nothing is taken below as the end of the input.
  const int32_t readSize = data[1] % 64 + 1;
  const uint8_t* peer = data + 2;
  const auto length = static_cast<int32_t>(size - 2);
  WalkChunks(peer, length);
  WalkJpeg(peer, length);

  CHttpFlowController flow(true);
  CHttpPacketiser packetiser(true);
  const bool stream = (settings & 1) != 0;
  flow.SetStream(stream);
  packetiser.SetStream(stream);
  flow.SetUseFrameSize((settings & 2) != 0);
  flow.SetNoLengthFraming((settings & 4) != 0);
  flow.SetMaxReceiveSize((settings & 8) != 0 ? 600 : 0);
  packetiser.SetSpareCapacity((settings & 16) != 0 ? 8 : 0);
  if ((settings & 32) != 0) {
    CMultiArray<CDataArray> boundaries;
    boundaries.Add(CDataArray("--b"));
    flow.SetBoundaries(boundaries);
  }
  const bool server = (settings & 64) != 0;
  flow.SetPartDelimiterFraming((settings & 128) != 0);
  packetiser.SetPartDelimiterFraming((settings & 128) != 0);
  const int64_t maximum = flow.GetEffectiveMaxReceiveSize();

  int32_t offset = 0;
  CDataArray kept;
  CDataArray sent("GET / HTTP/1.1\r\nHost: cam\r\n\r\n");
  for (int replies = 0; replies < 64 && offset < length; ++replies) {
    CDataArray buffer = kept;
    bool ok = false;
    // Each pass that goes on takes at least one byte; an input that needs more passes than this
    // leaves ok false and ends the run.
    for (int reads = 0; reads < 100000; ++reads) {
      int32_t number = 0;
      const bool result = server ? flow.ServerGetNumberToReceive(number, buffer, sent, nullptr)
                                 : flow.GetNumberToReceive(number, buffer, sent, nullptr);
      if (!result) break;
      if (number == 0) {
        ok = true;
        break;
      }
      if (number > 0) Check(buffer.GetLength() + int64_t{number} <= maximum);
      // A negative number names no amount, so readSize stands in for what a port delivers: with
      // readSize 10 and 3 bytes left, take is 3.
      const int32_t wanted = number > 0 ? number : readSize;
      const int32_t take = wanted < length - offset ? wanted : length - offset;
      // The input has run out. A reply of open length then counts as whole, while one still owed a
      // stated number of bytes is cut short and ends the run.
      if (take == 0) {
        ok = number < 0;
        break;
      }
      buffer.AppendBytes(peer + offset, take);
      offset += take;
    }
    if (!ok) return 0;
    CMultiArray<CDataArray> received;
    received.Add(buffer);
    CCommandBlock block;
    if (!packetiser.Unpack(received, block)) return 0;
    Check(block.Data.GetLength() <= buffer.GetLength());
    // Info opens the next reply's buffer, ahead of anything further taken from peer.
    kept = block.Info;
    if (stream) sent.Release();
  }
  return 0;
}
