#pragma once
// The core's still-picture decoder for one consumer: a table of decode contexts (one
// SDecodedFrame per stream: compressed frame, bitmap and video decoder), the one-shot replies
// of remote cameras and the requests still waiting for them. It fetches the current frame of
// a camera, decodes it into a 24-bit bitmap, turns, de-interlaces and masks it, and encodes a
// bitmap back to JPEG; results reach the application in SObvCoreDecompressInfo.
//
// Every operation but the constructor and destructor runs with the decoder's lock held by the
// caller (GetLock). GetCurrentFrame takes the device's use lock inside it: always decoder
// lock first, then the use lock. The decode operations report failures through
// CObvCoreApiTrace::ReportError and return codes of ObvCoreReturnCodes.h.
//
// The bitmap bits handed out point into the context's own bitmap and stay valid until the
// next call on the same decoder that changes that context.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/api/ObvCoreFrameInfo.h"
#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/SimpleLock.h"

struct SDecodedFrame;
struct SDetectedObject;
struct SObvCoreDecompressInfo;
struct SObvCoreExtendedId;
struct SObvCorePolygon;
struct HWND__;
using HWND = HWND__*;

// What a recording server answered to a one-shot picture request, besides the picture that
// goes into the context. The dynamic-mask flags and value are the server's, passed through.
struct SObvCoreOneshotReply {
  SObvCoreOneshotReply();
  ~SObvCoreOneshotReply();
  SObvCoreOneshotReply(const SObvCoreOneshotReply&);
  SObvCoreOneshotReply& operator=(const SObvCoreOneshotReply&);

  int32_t IndexNumber = 0;
  int32_t ImageWidth = 0;
  int32_t ImageHeight = 0;
  SObvCoreTime TimeStamp;
  bool HasPosition = false;
  bool HasMotionObjects = false;
  bool HasDynamicMasks = false;
  SObvCoreCameraPosition CameraPosition;
  std::vector<SObvCorePolygon> MotionObjects;
  bool DynamicMaskFlag1 = false;
  bool DynamicMaskFlag2 = false;
  int32_t DynamicMaskValue = 0;
  std::vector<SObvCorePolygon> DynamicMasks;
};

class CObvCoreDecoderMovie {
 public:
  CObvCoreDecoderMovie();
  // Deletes every context with its video decoder.
  virtual ~CObvCoreDecoderMovie();
  CObvCoreDecoderMovie(const CObvCoreDecoderMovie&) = delete;
  CObvCoreDecoderMovie& operator=(const CObvCoreDecoderMovie&) = delete;

  // The process-wide decoder of remote one-shot pictures, shared by every decoder object and
  // the reply handler; it lives until the process ends.
  static CObvCoreDecoderMovie& GetOneshotDecoder();

  CSimpleLock& GetLock() { return m_Lock; }

  // Contexts. Ids are the smallest non-negative number no context uses.
  int32_t CreateDecodeContext();
  SDecodedFrame* FindDecodeContext(int32_t id);
  // Id -1 and unknown ids do nothing.
  void DeleteDecodeContext(int32_t id);

  // One-shot slots and request bindings.
  void AddMaskSlot(int32_t id);
  SObvCoreOneshotReply* FindMaskSlot(int32_t id);
  void RemoveMaskSlot(int32_t id);
  void AddSourceBinding(int32_t contextId, int32_t requestHandle);
  // The context bound to the request; -1 when none.
  int32_t FindSourceBinding(int32_t requestHandle);
  void RemoveSourceBinding(int32_t contextId, int32_t requestHandle);
  void RemoveSourceBindingsOf(int32_t contextId);

  // Decoding into the context; the bitmap part of info then describes the context's picture.
  int32_t SetCompressedData(int32_t id, const SObvCoreDecompressInfo& info);
  int32_t DecodeJpegToDib(int32_t id, SObvCoreDecompressInfo& info);
  int32_t DecodeMpeg4ToDib(int32_t id, SObvCoreDecompressInfo& info);
  int32_t DecodeH264ToDib(int32_t id, SObvCoreDecompressInfo& info);
  // There is no wavelet decoder: the frame is taken and 306 reported.
  int32_t DecodeWaveletToDib(int32_t id, SObvCoreDecompressInfo& info);
  // By info's codec; codecs without a decoder (2, 8, ...) change nothing and give 1.
  int32_t DecodeImage(int32_t id, SObvCoreDecompressInfo& info);
  void CleanupMpeg4Decoder(int32_t id);
  void CleanupH264Decoder(int32_t id);
  // info's bits must be the context's bitmap (from an earlier decode).
  int32_t RotateImage(int32_t id, SObvCoreDecompressInfo& info, int32_t degrees);
  int32_t DeInterlace(int32_t id, SObvCoreDecompressInfo& info);
  // Encodes info's bitmap; info then holds the JPEG bytes, codec 8 and rotation 0.
  int32_t BitmapToJpg(SObvCoreDecompressInfo& info, int32_t quality);
  int32_t DecodeMaskedImageToDib(int32_t id, SObvCoreDecompressInfo& info, const std::vector<SObvCorePolygon>& polygons,
                                 HWND window, bool decodeWithRotation);
  int32_t ApplyMaskToDib(int32_t id, SObvCoreDecompressInfo& info, const std::vector<SObvCorePolygon>& polygons,
                         HWND window);

  // The frame a camera would show next after frameIndex (-1: none yet), copied into info's
  // compressed part (its bitmap part untouched); time, when given, is the wanted time in and
  // the frame's time out. foundIndex -1: no frame, info unchanged, frameInfo's type 8.
  int32_t GetCurrentFrame(int32_t id, const SObvCoreExtendedId& deviceId, SObvCoreDecompressInfo& info,
                          int32_t frameIndex, SObvCoreTime* time, SObvCoreFrameInfo& frameInfo, int32_t& foundIndex,
                          bool& hasPosition, bool& hasObjects, SObvCoreCameraPosition& position,
                          std::vector<SObvCorePolygon>& objects);

  // Asks a camera of a recording server for one picture; it arrives through the reply
  // handler into the context and its slot. With useDeviceCredentials the camera's own user
  // name and password are sent instead of the arguments.
  int32_t GetRemoteOneshotImage(int32_t slotId, const SObvCoreExtendedId& deviceId, bool useDeviceCredentials,
                                const char* userName, const char* password);
  int32_t GetOneshotImage(int32_t slotId, const SObvCoreExtendedId& deviceId, SObvCoreDecompressInfo& info,
                          int32_t& width, int32_t& height, int32_t& indexNumber, SObvCoreTime& time,
                          bool& hasPosition, bool& hasObjects, bool& hasDynamicMasks, SObvCoreCameraPosition& position,
                          std::vector<SObvCorePolygon>& objects, bool& dynamicMaskFlag1, bool& dynamicMaskFlag2,
                          int32_t& dynamicMaskValue, std::vector<SObvCorePolygon>& dynamicMasks);

  // Each box as the outline of its rectangle (kind 6) valued (band << 24) | colour, the band
  // 1 to 5 growing with the box's colour change.
  static void AppendMotionBoxes(const std::vector<SDetectedObject>& boxes, uint32_t colour,
                                std::vector<SObvCorePolygon>& objects);

  // Record copies between a context and the interface's record.
  static void CopyBitmapInfo(SDecodedFrame& context, SObvCoreDecompressInfo& info);
  static void CopyCompressedData(const SDecodedFrame& context, SObvCoreDecompressInfo& info);
  // For thumbnail lists: the compressed frame and a separate array-new copy of the bitmap.
  static void CopyDecompressInfo(const SDecodedFrame& context, SObvCoreDecompressInfo& info);
  static void StoreDecodedFrame(const SObvCoreDecompressInfo& info, SDecodedFrame& context);

 private:
  struct SContextEntry {
    int32_t Id;
    std::unique_ptr<SDecodedFrame> Context;
  };
  struct SSlotEntry {
    int32_t Id;
    SObvCoreOneshotReply Reply;
  };
  struct SBinding {
    int32_t ContextId;
    int32_t RequestHandle;
  };

  // SetCompressedData, the decoding routine, CopyBitmapInfo; `failure` when the context is
  // missing (reported with the method's name) or the routine fails.
  int32_t DecodeWith(int32_t id, SObvCoreDecompressInfo& info, const char* method, int32_t failure,
                     bool (*decode)(SDecodedFrame&));
  // Whether info's bits are the context's own bitmap (calls that work on a decoded picture
  // refuse any other).
  bool OwnsBits(const SDecodedFrame& context, const SObvCoreDecompressInfo& info) const;

  std::vector<SContextEntry> m_Contexts;
  std::vector<SSlotEntry> m_Slots;
  std::vector<SBinding> m_Bindings;
  CSimpleLock m_Lock{"CObvCoreDecoderMovie::m_Lock"};
};
