/*
 * Passes an application's calls on to movie decoders, adding the lock, the id of this object's
 * context and, for some calls, a trace. The object's own decoder, with m_ContextId, serves the
 * decoding, masking and JPEG calls. The process-wide one, with m_OneshotId, serves remote one-shot
 * pictures, even for an object without a decoder of its own. Calls on a decoder's contexts run
 * under that decoder's lock, so a new member must take the lock of the decoder it uses.
 */
#include "core/api/ObvCoreApiDecoderMovie.h"

#include <cstring>
#include <new>

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreDecoderMovie.h"
#include "core/api/ObvCoreDecompressInfo.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/runtime/DeviceId.h"

namespace {

// Forgets everything of a context: its pending requests, its picture and its one-shot slot.
void DropContext(CObvCoreDecoderMovie& decoder, int32_t id) {
  // The caller must already hold the decoder's lock: no guard is taken here, and the destructor
  // and GetOneshotImage call this inside their own.
  decoder.RemoveSourceBindingsOf(id);
  decoder.DeleteDecodeContext(id);
  decoder.RemoveMaskSlot(id);
}

}  // namespace

// A failed allocation gives a null m_Decoder instead of an exception; m_ContextId then stays -1,
// and the calls that need the object's own decoder answer 0.
CObvCoreApiDecoderMovie::CObvCoreApiDecoderMovie() : m_Decoder(new (std::nothrow) CObvCoreDecoderMovie) {
  if (!m_Decoder) return;
  CSimpleLockGuard guard(m_Decoder->GetLock());
  m_ContextId = m_Decoder->CreateDecodeContext();
  m_Decoder->AddMaskSlot(m_ContextId);
}

CObvCoreApiDecoderMovie::~CObvCoreApiDecoderMovie() {
  if (m_Decoder) {
    {
      // The inner block releases the lock before the delete: the lock belongs to the decoder, and
      // the guard would otherwise unlock freed memory.
      CSimpleLockGuard guard(m_Decoder->GetLock());
      DropContext(*m_Decoder, m_ContextId);
    }
    delete m_Decoder;
  }
  // Set only while a remote request has not been collected. The process-wide decoder is not
  // deleted with this object, so the context would stay in it if it were not dropped here.
  if (m_OneshotId != -1) {
    CObvCoreDecoderMovie& oneshot = CObvCoreDecoderMovie::GetOneshotDecoder();
    CSimpleLockGuard guard(oneshot.GetLock());
    DropContext(oneshot, m_OneshotId);
    m_OneshotId = -1;
  }
}

// Returns from the member that uses it, so nothing written after it there would run. The guard is
// destroyed only after the decoder's result has been computed, which keeps the whole call under
// the lock.
#define OBV_LOCKED_CALL(call)                        \
  do {                                               \
    if (!m_Decoder) return 0;                        \
    CSimpleLockGuard guard(m_Decoder->GetLock());    \
    return m_Decoder->call;                          \
  } while (false)

int32_t CObvCoreApiDecoderMovie::DecodeImage(SObvCoreDecompressInfo& info) {
  OBV_LOCKED_CALL(DecodeImage(m_ContextId, info));
}

int32_t CObvCoreApiDecoderMovie::DecodeJpegToDib(SObvCoreDecompressInfo& info) {
  OBV_LOCKED_CALL(DecodeJpegToDib(m_ContextId, info));
}

int32_t CObvCoreApiDecoderMovie::DecodeWaveletToDib(SObvCoreDecompressInfo& info) {
  OBV_LOCKED_CALL(DecodeWaveletToDib(m_ContextId, info));
}

int32_t CObvCoreApiDecoderMovie::DecodeMpeg4ToDib(SObvCoreDecompressInfo& info) {
  OBV_LOCKED_CALL(DecodeMpeg4ToDib(m_ContextId, info));
}

int32_t CObvCoreApiDecoderMovie::DecodeH264ToDib(SObvCoreDecompressInfo& info) {
  OBV_LOCKED_CALL(DecodeH264ToDib(m_ContextId, info));
}

// The decoder's own outcome is not looked at, here or in CleanupH264Decoder: with a decoder
// present the answer is OBV_OK.
int32_t CObvCoreApiDecoderMovie::CleanupMpeg4Decoder() {
  CObvCoreApiTrace::Begin("CObvCoreDecoderMovie::CleanupMpeg4Decoder()");
  if (!m_Decoder) return 0;
  CSimpleLockGuard guard(m_Decoder->GetLock());
  m_Decoder->CleanupMpeg4Decoder(m_ContextId);
  return OBV_OK;
}

int32_t CObvCoreApiDecoderMovie::CleanupH264Decoder() {
  CObvCoreApiTrace::Begin("CObvCoreDecoderMovie::CleanupH264Decoder()");
  if (!m_Decoder) return 0;
  CSimpleLockGuard guard(m_Decoder->GetLock());
  m_Decoder->CleanupH264Decoder(m_ContextId);
  return OBV_OK;
}

int32_t CObvCoreApiDecoderMovie::GetCurrentFrame(const SObvCoreExtendedId& deviceId, SObvCoreDecompressInfo& info,
                                                 int32_t frameIndex, SObvCoreTime* time, SObvCoreFrameInfo& frameInfo,
                                                 int32_t& foundIndex, bool& hasPosition, bool& hasObjects,
                                                 SObvCoreCameraPosition& position,
                                                 std::vector<SObvCorePolygon>& objects) {
  OBV_LOCKED_CALL(GetCurrentFrame(m_ContextId, deviceId, info, frameIndex, time, frameInfo, foundIndex, hasPosition,
                                  hasObjects, position, objects));
}

int32_t CObvCoreApiDecoderMovie::CleanupSObvCoreDecompressInfo(SObvCoreDecompressInfo& info) {
  CObvCoreApiTrace::Begin("CObvCoreApiDecoderMovie::CleanupSObvCoreDecompressInfo()");
  if (!m_Decoder) return 0;
  if (info.CompressedData && info.CompressedLength != 0) {
    delete[] info.CompressedData;
    info.CompressedData = nullptr;
    info.CompressedLength = 0;
  }
  info.Codec = 8;
  info.Rotation = 0;
  std::memset(&info.Header, 0, sizeof info.Header);
  std::memset(info.Palette, 0, 2 * sizeof info.Palette[0]);
  {
    CSimpleLockGuard guard(m_Decoder->GetLock());
    // Takes the object's decode context only; dropping its source bindings and mask slot is left
    // to the destructor, which uses the unchanged m_ContextId.
    m_Decoder->DeleteDecodeContext(m_ContextId);
  }
  // The bits belonged to the context just deleted, so the pointer must not be left in info.
  info.BitmapBits = nullptr;
  info.Extra = 0;
  CObvCoreApiTrace::End(OBV_OK, "CObvCoreApiDecoderMovie::CleanupSObvCoreDecompressInfo()");
  return OBV_OK;
}

int32_t CObvCoreApiDecoderMovie::RotateImage(SObvCoreDecompressInfo& info, int32_t degrees) {
  OBV_LOCKED_CALL(RotateImage(m_ContextId, info, degrees));
}

int32_t CObvCoreApiDecoderMovie::DeInterlace(SObvCoreDecompressInfo& info) {
  OBV_LOCKED_CALL(DeInterlace(m_ContextId, info));
}

int32_t CObvCoreApiDecoderMovie::GetOneshotImage(const SObvCoreExtendedId& deviceId, SObvCoreDecompressInfo& info,
                                                 int32_t& width, int32_t& height, int32_t& indexNumber,
                                                 SObvCoreTime& time, bool& hasPosition, bool& hasObjects,
                                                 bool& hasDynamicMasks, SObvCoreCameraPosition& position,
                                                 std::vector<SObvCorePolygon>& objects, bool& dynamicMaskFlag1,
                                                 bool& dynamicMaskFlag2, int32_t& dynamicMaskValue,
                                                 std::vector<SObvCorePolygon>& dynamicMasks) {
  CObvCoreApiTrace::BeginWithId(deviceId, "CObvCoreApiDecoderMovie::GetOneshotImage()");
  CObvCoreDecoderMovie& oneshot = CObvCoreDecoderMovie::GetOneshotDecoder();
  int32_t code;
  {
    CSimpleLockGuard guard(oneshot.GetLock());
    code = oneshot.GetOneshotImage(m_OneshotId, deviceId, info, width, height, indexNumber, time, hasPosition,
                                   hasObjects, hasDynamicMasks, position, objects, dynamicMaskFlag1, dynamicMaskFlag2,
                                   dynamicMaskValue, dynamicMasks);
    // One request serves one collection: the context goes whatever the code was, a failure
    // included, and the next GetRemoteOneshotImage makes a new one.
    if (m_OneshotId != -1) {
      DropContext(oneshot, m_OneshotId);
      m_OneshotId = -1;
    }
  }
  CObvCoreApiTrace::End(code, "CObvCoreApiDecoderMovie::GetOneshotImage()");
  return code;
}

int32_t CObvCoreApiDecoderMovie::BitmapToJpg(SObvCoreDecompressInfo& info, int32_t quality) {
  CObvCoreApiTrace::Begin("CObvCoreApiDecoderMovie::BitmapToJpg()");
  if (!m_Decoder) return 0;
  int32_t code;
  {
    CSimpleLockGuard guard(m_Decoder->GetLock());
    code = m_Decoder->BitmapToJpg(info, quality);
  }
  CObvCoreApiTrace::End(code, "CObvCoreApiDecoderMovie::BitmapToJpg()");
  return code;
}

int32_t CObvCoreApiDecoderMovie::CreatePolygonList(std::vector<SObvCorePolygon>*& list) {
  // The pointer passed in is overwritten without being freed, so a list it still names must be
  // deleted first.
  list = new std::vector<SObvCorePolygon>;
  return OBV_OK;
}

int32_t CObvCoreApiDecoderMovie::GetRemoteOneshotImage(const SObvCoreExtendedId& deviceId, bool useDeviceCredentials,
                                                       const char* userName, const char* password) {
  CObvCoreApiTrace::BeginWithId(deviceId, "CObvCoreApiDecoderMovie::GetRemoteOneshotImage()");
  CObvCoreDecoderMovie& oneshot = CObvCoreDecoderMovie::GetOneshotDecoder();
  int32_t code;
  {
    CSimpleLockGuard guard(oneshot.GetLock());
    // A request made before the last one was collected reuses its context. With an id of 7, say,
    // two requests in a row both use 7; GetOneshotImage then drops it and sets -1, and a third
    // request creates another.
    if (m_OneshotId == -1) {
      m_OneshotId = oneshot.CreateDecodeContext();
      oneshot.AddMaskSlot(m_OneshotId);
    }
    // The user name and password go to the decoder only; the traces around this call are given
    // neither.
    code = oneshot.GetRemoteOneshotImage(m_OneshotId, deviceId, useDeviceCredentials, userName, password);
  }
  CObvCoreApiTrace::End(code, "CObvCoreApiDecoderMovie::GetRemoteOneshotImage()");
  return code;
}

int32_t CObvCoreApiDecoderMovie::DecodeMaskedImage(SObvCoreDecompressInfo& info,
                                                   const std::vector<SObvCorePolygon>& polygons, HWND window,
                                                   bool decodeWithRotation) {
  OBV_LOCKED_CALL(DecodeMaskedImageToDib(m_ContextId, info, polygons, window, decodeWithRotation));
}

int32_t CObvCoreApiDecoderMovie::ApplyMaskToDib(SObvCoreDecompressInfo& info,
                                                const std::vector<SObvCorePolygon>& polygons, HWND window) {
  OBV_LOCKED_CALL(ApplyMaskToDib(m_ContextId, info, polygons, window));
}

int32_t CObvCoreApiDecoderMovie::DeletePolygonList(std::vector<SObvCorePolygon>* list) {
  // Deleting a null list does nothing, and the answer is still OBV_OK.
  delete list;
  return OBV_OK;
}

#undef OBV_LOCKED_CALL
