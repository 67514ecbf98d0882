#pragma once
// Sends a command block's bytes as they stand (address, command, data) and hands the
// replies back joined in the data part. Serial external-control devices and the file
// recorder use it.

#include "core/device/framing/Packetiser.h"

class CTransparentPacketiser : public CPacketiser {
 public:
  explicit CTransparentPacketiser(bool loggingOff = false);

  bool Pack(const CCommandBlock& block, CMultiArray<CDataArray>& packets) override;
  bool Unpack(const CMultiArray<CDataArray>& replies, CCommandBlock& block) override;
};
