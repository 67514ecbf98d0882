#pragma once
// Packs and unpacks the wavelet image stream of the cameras that send Fenlo frames: in
// binary mode requests go out as the block's bytes and replies (8-byte-headed frames) are
// joined into the data part; in bitmap mode the replies are HTTP replies whose body is a
// Windows bitmap wrapping the wavelet data, turned into one Fenlo frame. With both modes
// off it is the HTTP packetiser.
//
// Fenlo frame: byte 0 version (high four bits, 1) and kind, byte 1 frame kind ("0" a normal
// picture), bytes 2-3 copied from the wavelet data, bytes 4-7 the payload length
// (little-endian, at most kFenloMaxPayload), then the payload.

#include <cstdint>

#include "core/device/framing/HttpPacketiser.h"

inline constexpr int32_t kFenloHeaderSize = 8;
inline constexpr int32_t kFenloMaxPayload = 200000;
// "BM", the file length and the bitmap headers in front of the wavelet data.
inline constexpr int32_t kWaveletBitmapHeaderSize = 62;
// The fewest bytes a wavelet bitmap reply (or stream part behind its header) is read with.
inline constexpr int32_t kWaveletMinimumBytes = 82;

class CFenloPacketiser : public CHttpPacketiser {
 public:
  explicit CFenloPacketiser(bool loggingOff = false);
  CFenloPacketiser(const CFenloPacketiser& other) = default;

  CPacketiser* Clone() const override;
  bool Pack(const CCommandBlock& block, CMultiArray<CDataArray>& packets) override;
  bool Unpack(const CMultiArray<CDataArray>& replies, CCommandBlock& block) override;

  // Binary protocol (default on).
  bool IsBinary() const { return m_Binary; }
  void SetBinary(bool binary) { m_Binary = binary; }
  // With binary off: the replies carry wavelet bitmaps over HTTP (default on).
  bool IsBitmapOverHttp() const { return m_BitmapOverHttp; }
  void SetBitmapOverHttp(bool bitmap) { m_BitmapOverHttp = bitmap; }

 private:
  bool m_Binary = true;
  bool m_BitmapOverHttp = true;
};
