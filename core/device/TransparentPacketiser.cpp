/*
 * Carries bytes with no framing of its own: packing joins address, command and data, in that
 * order, into a single packet, and unpacking joins the replies into the block's data. The block's
 * Info is not sent.
 */
#include "core/device/TransparentPacketiser.h"

#include "core/device/CommandBlock.h"
#include "core/runtime/LogRouter.h"

CTransparentPacketiser::CTransparentPacketiser(bool loggingOff) : CPacketiser(loggingOff) {
  SetName("Transparent Packetiser");
  SetType(5);
}

bool CTransparentPacketiser::Pack(const CCommandBlock& block, CMultiArray<CDataArray>& packets) {
  // Emptied before the join, so that a failure leaves no packets of an earlier call.
  packets.RemoveAll();
  CMultiArray<CDataArray> parts;
  parts.Add(block.Address);
  parts.Add(block.Command);
  parts.Add(block.Data);
  CDataArray packet;
  if (!ConcatenateReplies(parts, packet)) {
    Log("Pack: Command exceeds the largest buffer", eLogError);
    return false;
  }
  packets.Add(packet);
  return true;
}

bool CTransparentPacketiser::Unpack(const CMultiArray<CDataArray>& replies, CCommandBlock& block) {
  block.Clear();
  if (ConcatenateReplies(replies, block.Data)) return true;
  Log("Unpack: Replies exceed the largest buffer", eLogError);
  return false;
}
