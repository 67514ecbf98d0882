/*
 * Turns compressed frames into bitmaps inside numbered contexts and lends the result to the
 * caller's record. A decode call first puts the record's compressed bytes into the context, then
 * runs the routine for the codec, then points the record at the context's bitmap. Turning,
 * de-interlacing and masking work on that same bitmap afterwards, so they accept a record just
 * when its bits are still the context's. Slots and request bindings live in tables beside the
 * contexts and are tied to them by id alone, so removing an entry from one table leaves the others
 * as they are.
 */
#include "core/api/ObvCoreDecoderMovie.h"

#include <algorithm>
#include <cstring>

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreDecompressInfo.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/media/ImageCodec.h"
#include "core/media/MaskPolygon.h"
#include "core/media/MaskedImage.h"
#include "platform/codecs/Deinterlacer.h"

// The header merely forward-declares SObvCorePolygon, and its vectors can be copied and destroyed
// only where that type is complete, so these members are defined here.
SObvCoreOneshotReply::SObvCoreOneshotReply() = default;
SObvCoreOneshotReply::~SObvCoreOneshotReply() = default;
SObvCoreOneshotReply::SObvCoreOneshotReply(const SObvCoreOneshotReply&) = default;
SObvCoreOneshotReply& SObvCoreOneshotReply::operator=(const SObvCoreOneshotReply&) = default;

namespace {

std::vector<SMaskPolygon> ToMaskPolygons(const std::vector<SObvCorePolygon>& polygons) {
  // One mask per polygon in the same order; an empty list gives an empty list.
  std::vector<SMaskPolygon> masks(polygons.size());
  for (size_t i = 0; i < polygons.size(); ++i) CObvCoreUtility::ApiPolygonToPolygon(polygons[i], masks[i]);
  return masks;
}

// Reserves room behind a wavelet frame for its decoder's look-ahead.
void ReserveWaveletTail(SDecodedFrame& context) {
  // The length stays that of the frame and the second argument alone asks for 8 bytes more, so the
  // extra room does not count as frame data when CopyCompressedData copies it out.
  const int32_t length = context.compressed.GetLength();
  context.compressed.SetLength(length, length + 8);
}

}  // namespace

// Runs for each decoder built, the one-shot decoder included, and so before any of its contexts
// can decode.
CObvCoreDecoderMovie::CObvCoreDecoderMovie() { InitIntelLibraries(); }

// Defined here because destroying the unique_ptr of a context needs the complete SDecodedFrame,
// which the header does not have.
CObvCoreDecoderMovie::~CObvCoreDecoderMovie() = default;

CObvCoreDecoderMovie& CObvCoreDecoderMovie::GetOneshotDecoder() {
  // Built at start-up ahead of the tables of open files and the managers, so that it goes
  // after them; the threads that decode have ended by then.
  static CObvCoreDecoderMovie decoder;
  return decoder;
}

int32_t CObvCoreDecoderMovie::CreateDecodeContext() {
  // Searches upwards from 0 for a gap: with ids 0, 1 and 3 in use the new context gets 2. A
  // deleted context's id is therefore soon given out again.
  int32_t id = 0;
  while (FindDecodeContext(id)) ++id;
  m_Contexts.push_back({id, std::make_unique<SDecodedFrame>()});
  return id;
}

// The pointer stays valid while other contexts come and go, because the table holds the contexts
// through unique_ptr and moves just those. It ends with DeleteDecodeContext for this id.
SDecodedFrame* CObvCoreDecoderMovie::FindDecodeContext(int32_t id) {
  for (SContextEntry& entry : m_Contexts) {
    if (entry.Id == id) return entry.Context.get();
  }
  return nullptr;
}

// Bits lent out by CopyBitmapInfo die with the context. Its slot and bindings stay behind; as the
// id can be reused, they have to be removed as well, or a late reply would be matched to the next
// context with this id.
void CObvCoreDecoderMovie::DeleteDecodeContext(int32_t id) {
  if (id == -1) return;
  const auto it = std::find_if(m_Contexts.begin(), m_Contexts.end(), [id](const SContextEntry& e) { return e.Id == id; });
  if (it != m_Contexts.end()) m_Contexts.erase(it);
}

// Duplicates are not checked: a second slot with the same id would stay hidden behind the first,
// which is the one FindMaskSlot returns and RemoveMaskSlot erases.
void CObvCoreDecoderMovie::AddMaskSlot(int32_t id) { m_Slots.push_back({id, SObvCoreOneshotReply()}); }

// The pointer leads into the vector itself, unlike that of FindDecodeContext, so adding or
// removing any slot can invalidate it. Use it at once and do not keep it.
SObvCoreOneshotReply* CObvCoreDecoderMovie::FindMaskSlot(int32_t id) {
  for (SSlotEntry& entry : m_Slots) {
    if (entry.Id == id) return &entry.Reply;
  }
  return nullptr;
}

void CObvCoreDecoderMovie::RemoveMaskSlot(int32_t id) {
  const auto it = std::find_if(m_Slots.begin(), m_Slots.end(), [id](const SSlotEntry& e) { return e.Id == id; });
  if (it != m_Slots.end()) m_Slots.erase(it);
}

void CObvCoreDecoderMovie::AddSourceBinding(int32_t contextId, int32_t requestHandle) {
  m_Bindings.push_back({contextId, requestHandle});
}

// The first match wins. The result -1 cannot be mistaken for a context, since ids start at 0.
int32_t CObvCoreDecoderMovie::FindSourceBinding(int32_t requestHandle) {
  for (const SBinding& binding : m_Bindings) {
    if (binding.RequestHandle == requestHandle) return binding.ContextId;
  }
  return -1;
}

// Both numbers must match and one binding at most goes, so other requests of the same context keep
// waiting. RemoveSourceBindingsOf drops them together.
void CObvCoreDecoderMovie::RemoveSourceBinding(int32_t contextId, int32_t requestHandle) {
  const auto it = std::find_if(m_Bindings.begin(), m_Bindings.end(), [&](const SBinding& b) {
    return b.ContextId == contextId && b.RequestHandle == requestHandle;
  });
  if (it != m_Bindings.end()) m_Bindings.erase(it);
}

void CObvCoreDecoderMovie::RemoveSourceBindingsOf(int32_t contextId) {
  std::erase_if(m_Bindings, [contextId](const SBinding& b) { return b.ContextId == contextId; });
}

// Record copies.

void CObvCoreDecoderMovie::CopyBitmapInfo(SDecodedFrame& context, SObvCoreDecompressInfo& info) {
  // The old BitmapBits pointer is overwritten and not freed: this record borrows the context's
  // bits, whereas CopyDecompressInfo gives the record bits of its own.
  info.Header = context.header;
  std::memcpy(info.Palette, context.palette, sizeof info.Palette);
  // The caller may draw into the bits: they must be the context's alone.
  info.BitmapBits = context.bitmap.GetLength() > 0 ? PrivateBytes(context.bitmap) : nullptr;
}

void CObvCoreDecoderMovie::CopyCompressedData(const SDecodedFrame& context, SObvCoreDecompressInfo& info) {
  info.Codec = context.codec;
  info.Rotation = context.rotation;
  // A nonzero length marks the old buffer as the record's own, so it must come from array new. A
  // pointer with length 0 is dropped without being freed. The new buffer belongs to the record,
  // and an empty frame gives null and 0.
  if (info.CompressedData && info.CompressedLength != 0) delete[] info.CompressedData;
  const int32_t length = context.compressed.GetLength();
  info.CompressedData = nullptr;
  if (length > 0) {
    info.CompressedData = new uint8_t[static_cast<size_t>(length)];
    std::memcpy(info.CompressedData, ArrayBytes(context.compressed), static_cast<size_t>(length));
  }
  info.CompressedLength = length;
}

void CObvCoreDecoderMovie::CopyDecompressInfo(const SDecodedFrame& context, SObvCoreDecompressInfo& info) {
  CopyCompressedData(context, info);
  // A filled header is taken as the sign that the record owns its bits. A record filled by
  // CopyBitmapInfo must not come here, because its bits belong to a context and would be deleted.
  if (info.Header.biSize != 0) delete[] info.BitmapBits;
  info.Header = context.header;
  std::memcpy(info.Palette, context.palette, sizeof info.Palette);
  const int32_t length = context.bitmap.GetLength();
  info.BitmapBits = nullptr;
  if (length > 0) {
    info.BitmapBits = new uint8_t[static_cast<size_t>(length)];
    std::memcpy(info.BitmapBits, ArrayBytes(context.bitmap), static_cast<size_t>(length));
  }
  info.Extra = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context.videoDecoder.get()));
}

void CObvCoreDecoderMovie::StoreDecodedFrame(const SObvCoreDecompressInfo& info, SDecodedFrame& context) {
  context.header = info.Header;
  std::memcpy(context.palette, info.Palette, sizeof context.palette);
  // Header and palette are stored by now even without bits; the context's bitmap then stays as it
  // was.
  if (!info.BitmapBits) return;
  // The rows the header describes, whatever its image-size field says (0 is allowed for
  // uncompressed bitmaps); an insane header stores nothing.
  const int32_t width = info.Header.biWidth;
  // A negative height marks a top-down bitmap and the size needs the number of rows. For example,
  // 320 by -240 at 24 bits gives a stride of 960 and 960 * 240 = 230400 bytes. The product is
  // taken in 64 bits so that it cannot overflow before the cast.
  const int32_t height = std::abs(info.Header.biHeight);
  if (!IsSanePictureSize(width, height) || info.Header.biBitCount == 0) return;
  const int64_t size = int64_t{BitmapStride(width, info.Header.biBitCount)} * height;
  context.bitmap = CDataArray(info.BitmapBits, static_cast<int32_t>(size));
}

bool CObvCoreDecoderMovie::OwnsBits(const SDecodedFrame& context, const SObvCoreDecompressInfo& info) const {
  // Compares addresses, not contents: a record from another context is refused, and so is one
  // whose bits the context has since replaced. The null test keeps an empty record from matching
  // an empty bitmap.
  return info.BitmapBits != nullptr && info.BitmapBits == ArrayBytes(context.bitmap);
}

// Decoding.

int32_t CObvCoreDecoderMovie::SetCompressedData(int32_t id, const SObvCoreDecompressInfo& info) {
  SDecodedFrame* context = FindDecodeContext(id);
  if (!context) {
    CObvCoreApiTrace::ReportError("Decode : SetCompressedData error(NULL ID = %d)", id);
    return OBV_ERR_DECODER_PREPARE_DECODER;
  }
  // Missing data empties the frame, so that a decoder cannot take up the previous one again. The
  // context's bitmap is not touched and still shows the last picture.
  if (info.CompressedData && info.CompressedLength > 0) {
    context->compressed = CDataArray(info.CompressedData, info.CompressedLength);
  } else {
    context->compressed.Empty();
  }
  context->codec = info.Codec;
  context->rotation = info.Rotation;
  return OBV_OK;
}

int32_t CObvCoreDecoderMovie::DecodeWith(int32_t id, SObvCoreDecompressInfo& info, const char* method,
                                         int32_t failure, bool (*decode)(SDecodedFrame&)) {
  // The return code can be ignored, as the lookup below finds the same missing context and turns
  // it into the caller's failure code. Such an id is thus reported twice, once under each method's
  // name.
  SetCompressedData(id, info);
  SDecodedFrame* context = FindDecodeContext(id);
  if (!context) {
    CObvCoreApiTrace::ReportError("Decode : %s error(NULL ID = %d)", method, id);
    return failure;
  }
  const bool decoded = decode(*context);
  // Done after a failure too: the routine may have changed or replaced the bitmap, and the
  // record's earlier pointer could be stale.
  CopyBitmapInfo(*context, info);
  return decoded ? OBV_OK : failure;
}

int32_t CObvCoreDecoderMovie::DecodeJpegToDib(int32_t id, SObvCoreDecompressInfo& info) {
  return DecodeWith(id, info, "DecodeJpegToDib", OBV_ERR_DECODER_JPEG_FAILED, IntelJpgToDIB);
}

int32_t CObvCoreDecoderMovie::DecodeMpeg4ToDib(int32_t id, SObvCoreDecompressInfo& info) {
  // The MPEG-4 routine drops an H.264 decoder itself, and the H.264 routine an MPEG-4 one.
  return DecodeWith(id, info, "DecodeMpeg4ToDib", OBV_ERR_DECODER_MPEG4_FAILED,
                    [](SDecodedFrame& context) { return IntelMpeg4ToDIB(context, false); });
}

int32_t CObvCoreDecoderMovie::DecodeH264ToDib(int32_t id, SObvCoreDecompressInfo& info) {
  // The lambda captures nothing and so converts to the plain function pointer that DecodeWith
  // takes.
  return DecodeWith(id, info, "DecodeH264ToDib", OBV_ERR_DECODER_H264_FAILED,
                    [](SDecodedFrame& context) { return IntelH264ToDIB(context, false); });
}

int32_t CObvCoreDecoderMovie::DecodeWaveletToDib(int32_t id, SObvCoreDecompressInfo& info) {
  // Follows the steps of DecodeWith by hand, because the tail has to be reserved and the old
  // picture dropped between taking the frame and filling the record.
  SetCompressedData(id, info);
  SDecodedFrame* context = FindDecodeContext(id);
  if (!context) {
    CObvCoreApiTrace::ReportError("Decode : DecodeWaveletToDib error(NULL ID = %d)", id);
    return OBV_ERR_DECODER_WAVELET_FAILED;
  }
  ReserveWaveletTail(*context);
  // No wavelet decoder exists: the frame's picture is unknown, so the previous one must not
  // pass for it.
  context->bitmap.Empty(true);
  // With the bitmap emptied, the record gets null bits.
  CopyBitmapInfo(*context, info);
  return OBV_ERR_DECODER_WAVELET_FAILED;
}

int32_t CObvCoreDecoderMovie::DecodeImage(int32_t id, SObvCoreDecompressInfo& info) {
  // The record's codec decides, not the one left in the context from an earlier frame.
  switch (info.Codec) {
    case kCodecWavelet:
      if (DecodeWaveletToDib(id, info) == OBV_OK) return OBV_OK;
      CObvCoreApiTrace::ReportError("Decode : Decode Image error(wavelet decode error)");
      return OBV_ERR_DECODER_WAVELET_FAILED;
    case kCodecJpeg:
      if (DecodeJpegToDib(id, info) == OBV_OK) return OBV_OK;
      CObvCoreApiTrace::ReportError("Decode : Decode Image error(jpeg decode error)");
      return OBV_ERR_DECODER_JPEG_FAILED;
    case kCodecMpeg4Intra:
    case kCodecMpeg4Predicted:
      if (DecodeMpeg4ToDib(id, info) == OBV_OK) return OBV_OK;
      CObvCoreApiTrace::ReportError("Decode : Decode Image error(Mpeg4 decode error)");
      return OBV_ERR_DECODER_MPEG4_FAILED;
    case kCodecH264Idr:
    case kCodecH264Intra:
    case kCodecH264Predicted:
      if (DecodeH264ToDib(id, info) == OBV_OK) return OBV_OK;
      CObvCoreApiTrace::ReportError("Decode : Decode Image error(H264 decode error)");
      return OBV_ERR_DECODER_MPEG4_FAILED;
    default:
      // OBV_OK does not mean here that a picture was decoded: neither context nor record is
      // touched, and the record keeps the bits it came with.
      return OBV_OK;
  }
}

// A context has one video decoder whatever its codec, so this call and CleanupH264Decoder do the
// same. The context and its picture remain, and an unknown id does nothing.
void CObvCoreDecoderMovie::CleanupMpeg4Decoder(int32_t id) {
  if (SDecodedFrame* context = FindDecodeContext(id)) DeleteVideoDecoder(*context);
}

void CObvCoreDecoderMovie::CleanupH264Decoder(int32_t id) {
  if (SDecodedFrame* context = FindDecodeContext(id)) DeleteVideoDecoder(*context);
}

int32_t CObvCoreDecoderMovie::RotateImage(int32_t id, SObvCoreDecompressInfo& info, int32_t degrees) {
  SDecodedFrame* context = FindDecodeContext(id);
  if (!context) {
    CObvCoreApiTrace::ReportError("Decode : Rotate Image error(NULL ID = %d)", id);
    return OBV_ERR_DECODER_FATAL;
  }
  if (!OwnsBits(*context, info)) {
    CObvCoreApiTrace::ReportError("Decode : Rotate Image error(illegal parameter)");
    return OBV_ERR_DECODER_FATAL;
  }
  // The leading :: selects the free function; the plain name would find this member.
  if (!::RotateImage(degrees, *context)) {
    CObvCoreApiTrace::ReportError("Decode : Rotate Image error(internal parameter)");
    return OBV_ERR_DECODER_IMAGE_FAILED;
  }
  // Turning can change the size and move the bits, so the record needs the new header and pointer
  // before it can pass OwnsBits again.
  CopyBitmapInfo(*context, info);
  return OBV_OK;
}

int32_t CObvCoreDecoderMovie::DeInterlace(int32_t id, SObvCoreDecompressInfo& info) {
  SDecodedFrame* context = FindDecodeContext(id);
  if (!context) {
    CObvCoreApiTrace::ReportError("Decode : DeInterlace error(NULL ID = %d)", id);
    return OBV_ERR_DECODER_FATAL;
  }
  if (!OwnsBits(*context, info)) {
    CObvCoreApiTrace::ReportError("Decode : DeInterlace error(illegal parameter)");
    return OBV_ERR_DECODER_FATAL;
  }
  int rows = 0;
  int stride = 0;
  // The order matters: HeldPictureSize fills rows and stride, which the right-hand side uses, and
  // a failure there keeps Deinterlace from running. Deinterlace reports success as 0.
  if (!HeldPictureSize(*context, 24, rows, stride) ||
      codecs::Deinterlace(PrivateBytes(context->bitmap), context->header.biWidth, rows, stride, true) != 0) {
    CObvCoreApiTrace::ReportError("DeInterlace : DeInterlace GetFrame error.");
    return OBV_ERR_DECODER_FATAL;
  }
  CopyBitmapInfo(*context, info);
  return OBV_OK;
}

int32_t CObvCoreDecoderMovie::BitmapToJpg(SObvCoreDecompressInfo& info, int32_t quality) {
  if (!info.BitmapBits) {
    CObvCoreApiTrace::ReportError("Encode : Bitmap 2 jpeg error(illegal parameter)");
    return OBV_ERR_APP_PARAM_ERROR;
  }
  // Both ends are allowed, 0 as well as 100.
  if (quality > 100 || quality < 0) {
    CObvCoreApiTrace::ReportError("Encode : Bitmap 2 jpeg error(illegal Quality)");
    return OBV_ERR_APP_PARAM_ERROR;
  }
  // A negative height is refused here, so top-down bitmaps cannot be encoded although
  // StoreDecodedFrame would take them.
  if (info.Header.biWidth < 0 || info.Header.biHeight < 0) {
    CObvCoreApiTrace::ReportError("Encode : Bitmap 2 jpeg error(illegal Bitmap Data)");
    return OBV_ERR_APP_PARAM_ERROR;
  }
  // A frame of its own keeps the contexts out of it, which is why the method needs no id.
  // CopyCompressedData later frees the record's old compressed buffer and leaves its bitmap part
  // alone.
  SDecodedFrame frame;
  StoreDecodedFrame(info, frame);
  if (!IntelDIBToJpg(frame, quality)) {
    CObvCoreApiTrace::ReportError("Encode : Bitmap 2 jpeg error(encode error)");
    return OBV_ERR_DECODER_ENCODE_ERROR;
  }
  CopyCompressedData(frame, info);
  return OBV_OK;
}

int32_t CObvCoreDecoderMovie::DecodeMaskedImageToDib(int32_t id, SObvCoreDecompressInfo& info,
                                                     const std::vector<SObvCorePolygon>& polygons, HWND window,
                                                     bool decodeWithRotation) {
  SetCompressedData(id, info);
  SDecodedFrame* context = FindDecodeContext(id);
  if (!context) {
    CObvCoreApiTrace::ReportError("Decode : DecodeMaskedImageToDib error(NULL ID = %d)", id);
    return OBV_ERR_DECODER_IMAGE_FAILED;
  }
  if (context->codec == kCodecWavelet) ReserveWaveletTail(*context);
  const std::vector<SMaskPolygon> masks = ToMaskPolygons(polygons);
  // Without rotation the picture is decoded first and masked afterwards, and a decoding error is
  // returned before any mask is drawn. With rotation one routine does both.
  if (!decodeWithRotation) {
    const int32_t code = DecodeImage(id, info);
    if (code != OBV_OK) return code;
    MaskedImageToDIB(*context, masks, window);
  } else if (context->codec == kCodecWavelet || !DecodeFrameWithMask(*context, masks, window)) {
    // A wavelet frame has no decoder: masking the previous picture would pass it off as this one.
    if (context->codec == kCodecWavelet) context->bitmap.Empty(true);
    CObvCoreApiTrace::ReportError("Decode : Decode MaskedImage error(Image decode error)");
    CopyBitmapInfo(*context, info);
    return OBV_ERR_DECODER_IMAGE_FAILED;
  }
  // Masking comes after the copy made by DecodeImage and may have given the context new bits, so
  // the record is filled again.
  CopyBitmapInfo(*context, info);
  return OBV_OK;
}

int32_t CObvCoreDecoderMovie::ApplyMaskToDib(int32_t id, SObvCoreDecompressInfo& info,
                                             const std::vector<SObvCorePolygon>& polygons, HWND window) {
  SDecodedFrame* context = FindDecodeContext(id);
  if (!context) {
    CObvCoreApiTrace::ReportError("Decode : ApplyMaskToDib error(NULL ID = %d)", id);
    return OBV_ERR_DECODER_FATAL;
  }
  // No frame is taken in here: the masks go onto the picture decoded earlier, and the record must
  // still point to it.
  if (!OwnsBits(*context, info)) {
    CObvCoreApiTrace::ReportError("Decode : Apply Mask Image error(illegal parameter)");
    return OBV_ERR_DECODER_FATAL;
  }
  if (!MaskedImageToDIB(*context, ToMaskPolygons(polygons), window)) {
    CObvCoreApiTrace::ReportError("Decode : Apply Mask Image error(Internal error)");
    return OBV_ERR_DECODER_IMAGE_FAILED;
  }
  CopyBitmapInfo(*context, info);
  return OBV_OK;
}
