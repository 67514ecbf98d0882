/*
 * Forwards both directions to the base class's joining helpers, so a command that fits becomes one
 * packet and no byte is added or removed.
 */
#include "core/device/framing/TransparentPacketiser.h"

CTransparentPacketiser::CTransparentPacketiser(bool loggingOff) : CPacketiser(loggingOff) {
  SetName("Transparent Packetiser");
  SetType(5);
}

bool CTransparentPacketiser::Pack(const CCommandBlock& block, CMultiArray<CDataArray>& packets) {
  return PackAsOnePacket(block, packets);
}

bool CTransparentPacketiser::Unpack(const CMultiArray<CDataArray>& replies, CCommandBlock& block) {
  return UnpackAsData(replies, block);
}
