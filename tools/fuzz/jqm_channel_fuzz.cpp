// The maker cameras' HTTP channel over arbitrary stream pieces: the multipart JPEG cut with
// each part's picture size, the "CamPos: " reader, and the MPEG-4 frames with their user data
// taken out. Input: a mode byte (low bits: 0 JPEG piece, 1 position text, 2 MPEG-4 piece; bit
// 7: a new stream's first piece, or the head's zoom table), then the piece or text.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/camera/ImageInfo.h"
#include "core/drivers/jqm/JqmHttpChannel.h"
#include "core/runtime/DataArray.h"
#include "tools/fuzz/FuzzCheck.h"

namespace {

void CutJpeg(const CDataArray& piece, bool newStream) {
  CStdStr nextCamPos = "CamPos: 111001000200003S";
  std::vector<jqm_channel::SJpegPart> parts;
  int32_t tail = 0;
  const jqm_channel::EJpegPiece result = jqm_channel::CutJpegStreamPiece(piece, newStream, nextCamPos, parts, tail);
  if (result == jqm_channel::EJpegPiece::NoMarkers) return;
  Check(tail >= 0 && tail <= piece.GetLength());
  int32_t previous = 0;
  for (const jqm_channel::SJpegPart& part : parts) {
    Check(part.Begin >= previous && part.Begin < part.End && part.End <= piece.GetLength());
    Check(part.Slot >= 0 && part.Slot < part.Slots);
    previous = part.End;
    // The frame every received part becomes: its size read from the picture's own header.
    CMultiArray<CTaggedDataArray> frame;
    if (jqm_channel::FillJpegFrame(piece.SubArray(part.Begin, part.End - part.Begin), SImageInfo(), frame))
      Check(frame.GetSize() == 2);
  }
}

void ReadPosition(const CDataArray& text, bool zoomTable) {
  jqm_channel::SCamPosSource source;
  source.HeadZoomTable = zoomTable;
  source.TvStandard = text.GetLength() % 2;
  SCameraPosition position;
  CStdStr trace;
  jqm_channel::ReadCamPos(CStdStr(text.ToString(0, text.GetLength()).c_str()), source, position, trace);
}

void TakeMpeg4(const CDataArray& piece, bool secondary) {
  std::vector<jqm_cutting::SRegion> frames;
  int32_t tail = 0;
  jqm_cutting::CutMpeg4Frames(piece.GetData(), piece.GetLength(), frames, tail, nullptr, secondary);
  for (const jqm_cutting::SRegion& region : frames) {
    CDataArray bytes;
    CStdStr camPos;
    const jqm_cutting::EMpeg4Frame type = jqm_channel::TakeMpeg4Frame(piece, region, bytes, camPos);
    Check(bytes.GetLength() <= region.End - region.Begin);
    Check(static_cast<int32_t>(camPos.size()) <= region.End - region.Begin);
    jqm_channel::Mpeg4FrameComplaint(type);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  const uint8_t mode = (data[0] & 0x7F) % 3;
  const bool flag = (data[0] & 0x80) != 0;
  const CDataArray piece(data + 1, static_cast<int32_t>(size - 1));
  if (mode == 0)
    CutJpeg(piece, flag);
  else if (mode == 1)
    ReadPosition(piece, flag);
  else
    TakeMpeg4(piece, flag);
  return 0;
}
