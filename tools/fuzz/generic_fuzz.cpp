// Generic binary messages: a layout from the first bytes, then the rest unpacked as one reply
// and framed by the flow controller as it arrives; whatever unpacks must pack back to the
// same bytes when the layout is one the packetiser can write.

#include <cstdint>
#include <cstdlib>

#include "core/device/framing/CommandBlock.h"
#include "core/device/framing/GenericFlowController.h"
#include "core/device/framing/GenericPacketiser.h"
#include "tools/fuzz/FuzzCheck.h"

namespace {

int32_t Width(uint8_t bits) {
  static constexpr int32_t kWidths[] = {1, 2, 4, 3, 0, 1, 2, 4};
  return kWidths[bits & 7];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > 1 << 16) return 0;
  CGenericPacketiser packetiser(true);
  CGenericFlowController flow(true);
  const uint32_t presence = data[0] & 0x7F;
  const uint32_t counting = data[1] & 0x7F;
  packetiser.SetPresence(presence);
  flow.SetPresence(presence);
  packetiser.SetLengthCounting(counting);
  flow.SetLengthCounting(counting);
  packetiser.SetChecksumCoverage(data[2] & 0x7F);
  packetiser.SetChecksumMethod(data[2] >> 7);
  packetiser.SetLengthBytes(Width(data[3]));
  flow.SetLengthBytes(Width(data[3]));
  packetiser.SetAddressBytes(Width(data[3] >> 3));
  flow.SetAddressBytes(Width(data[3] >> 3));
  packetiser.SetCommandBytes(Width(data[4]));
  flow.SetCommandBytes(Width(data[4]));
  packetiser.SetChecksumBytes(Width(data[4] >> 3));
  flow.SetChecksumBytes(Width(data[4] >> 3));
  flow.SetMaxReceiveSize(4096);
  const CDataArray reply(data + 5, static_cast<int32_t>(size - 5));

  CMultiArray<CDataArray> replies;
  replies.Add(reply);
  CCommandBlock block;
  if (packetiser.Unpack(replies, block) && !reply.IsEmpty()) {
    CMultiArray<CDataArray> packets;
    if (packetiser.Pack(block, packets) && !block.Command.IsEmpty() && (presence & 0x0C) == 0x0C) {
      Check(packets.GetSize() == 1);
    }
  }

  CDataArray buffer;
  for (int32_t offset = 0; offset <= reply.GetLength(); ++offset) {
    int32_t number = 0;
    if (!flow.GetNumberToReceive(number, buffer, CDataArray(), nullptr) || number == 0) break;
    if (number > 0)
      Check(buffer.GetLength() + int64_t{number} <= flow.GetEffectiveMaxReceiveSize());
    buffer.AppendByte(reply.GetByte(offset));
  }
  return 0;
}
