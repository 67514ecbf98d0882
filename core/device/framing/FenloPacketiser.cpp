#include "core/device/framing/FenloPacketiser.h"

#include <cstring>

#include "core/device/framing/CommandBlock.h"
#include "core/runtime/LogRouter.h"

namespace {

// The position right after the header's blank line ("\r\n\r\n" or "\n\n", whichever comes
// first); -1 when there is none.
int32_t FindHeaderEnd(const CDataArray& reply) {
  const int32_t crlf = reply.Find(CDataArray("\r\n\r\n"));
  const int32_t lf = reply.Find(CDataArray("\n\n"));
  if (crlf < 0) return lf < 0 ? -1 : lf + 2;
  if (lf < 0 || crlf + 4 <= lf + 2) return crlf + 4;
  return lf + 2;
}

// An HTTP header with a 200 status that ends right before a "BM" at the returned position;
// -1 when the reply has no such header. One pass over the reply, whatever it holds.
int32_t FindBitmapAfterHeader(const CDataArray& reply) {
  const int32_t end = FindHeaderEnd(reply);
  if (end < 0 || end + 2 > reply.GetLength()) return -1;
  if (reply.GetByte(end) != 'B' || reply.GetByte(end + 1) != 'M') return -1;
  const bool ok = reply.Find(CDataArray("HTTP/1.0 200 OK"), 0, end) >= 0 ||
                  reply.Find(CDataArray("HTTP/1.1 200 OK"), 0, end) >= 0;
  return ok ? end : -1;
}

}  // namespace

CFenloPacketiser::CFenloPacketiser(bool loggingOff) : CHttpPacketiser(loggingOff) {
  SetName("Fenlo Packetiser");
  SetType(6);
}

CPacketiser* CFenloPacketiser::Clone() const { return new CFenloPacketiser(*this); }

bool CFenloPacketiser::Pack(const CCommandBlock& block, CMultiArray<CDataArray>& packets) {
  if (!m_Binary) return CHttpPacketiser::Pack(block, packets);
  return PackAsOnePacket(block, packets);
}

bool CFenloPacketiser::Unpack(const CMultiArray<CDataArray>& replies, CCommandBlock& block) {
  if (m_Binary) return UnpackAsData(replies, block);
  block.Clear();
  if (!m_BitmapOverHttp) return CHttpPacketiser::Unpack(replies, block);
  if (replies.IsEmpty()) {
    Log("Unpack: No wavelet data to process", eLogError);
    return false;
  }
  const CDataArray& reply = replies[0];
  const int32_t length = reply.GetLength();
  if (length < kWaveletMinimumBytes) {
    Log("Unpack: Not enough wavelet data", eLogError);
    return false;
  }
  const CDataArray signature("BM");
  int32_t bitmap = reply.Find(signature);
  if (bitmap < 0) {
    Log("Unpack: Can't find wavelet bitmap signature", eLogError);
    return false;
  }
  // "BM" may also occur inside the header ("Server: IBM..."): the bitmap is the one right
  // after the header's blank line.
  if (bitmap >= 2) {
    bitmap = FindBitmapAfterHeader(reply);
    if (bitmap < 0) {
      Log("Unpack: Invalid HTTP header", eLogError);
      return false;
    }
  }
  const uint32_t total = reply.GetLittleEndianDword(bitmap + 2);
  if (total != static_cast<uint32_t>(length - bitmap)) {
    Log("Unpack: Wrong wavelet data size", eLogError);
    return false;
  }
  const int32_t n = static_cast<int32_t>(total) - kWaveletBitmapHeaderSize;
  if (n <= 0) {
    Log("Unpack: Empty wavelet data in bitmap", eLogWarning);
    return true;
  }
  const int32_t wavelet = bitmap + kWaveletBitmapHeaderSize;
  CDataArray frame(n + kFenloHeaderSize, 0, n + 2 * kFenloHeaderSize);
  uint8_t* bytes = frame.GetData();
  bytes[0] = 0x12;
  bytes[1] = '0';
  bytes[2] = reply.GetByte(wavelet + 14);
  bytes[3] = reply.GetByte(wavelet + 15);
  for (int32_t i = 0; i < 4; ++i)
    bytes[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * i));
  reply.CopyOut(bytes + kFenloHeaderSize, n, wavelet, n);
  block.Data = frame;
  return true;
}
