// Chunked files and frames read from files and sockets: the camera file's RIFF chunks walked
// as the file camera reads them, with the rest of the input as the file, and the wavelet
// stream's binary frames and bitmaps.

#include <cstdint>
#include <cstdlib>

#include "core/device/framing/CommandBlock.h"
#include "core/device/framing/FenloFlowController.h"
#include "core/device/framing/FenloPacketiser.h"
#include "core/device/framing/JQMFileCameraFlowController.h"
#include "tools/fuzz/FuzzCheck.h"

namespace {

// Reads the input as a port delivers it, one reply after the other. No number asked for may
// take the reply past the maximum receive size (plus `slack`).
template <class TFlow>
void Walk(TFlow& flow, const uint8_t* data, int32_t size, const CDataArray& sent, int32_t* offset,
          int32_t slack = 0) {
  CDataArray buffer;
  for (int reads = 0; reads < 100000; ++reads) {
    int32_t number = 0;
    if (!flow.GetNumberToReceive(number, buffer, sent, nullptr) || number == 0) return;
    if (number > 0)
      Check(buffer.GetLength() + int64_t{number} <= flow.GetEffectiveMaxReceiveSize() + slack);
    const int32_t wanted = number > 0 ? number : 7;
    const int32_t take = wanted < size - *offset ? wanted : size - *offset;
    if (take <= 0) return;
    buffer.AppendBytes(data + *offset, take);
    *offset += take;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  const auto length = static_cast<int32_t>(size);

  CJQMFileCameraFlowController file(true);
  int32_t offset = 0;
  file.SetRemainingBytesSource([&] { return static_cast<int64_t>(length - offset); });
  for (int chunks = 0; chunks < 10000 && offset < length; ++chunks) {
    const int32_t before = offset;
    Walk(file, data, length, CDataArray(), &offset);
    if (offset == before) break;
  }

  CFenloFlowController binary(true);
  // As the wavelet camera sets it: a payload of the largest size comes with its 8-byte header.
  binary.SetMaxReceiveSize(kFenloMaxPayload);
  offset = 0;
  Walk(binary, data, length, CDataArray(data, 1), &offset, kFenloHeaderSize);

  CFenloPacketiser bitmap(true);
  bitmap.SetBinary(false);
  CMultiArray<CDataArray> replies;
  replies.Add(CDataArray(data, length));
  CCommandBlock block;
  if (bitmap.Unpack(replies, block) && !block.Data.IsEmpty())
    Check(block.Data.GetLength() <= length);
  return 0;
}
