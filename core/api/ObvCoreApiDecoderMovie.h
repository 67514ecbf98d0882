#pragma once
// The movie decoder object of the core interface. An application makes one for each movie
// file or camera it shows and keeps it as long: it fetches the camera's current frame, decodes
// it into a 24-bit bitmap (bottom-up rows, blue-green-red), masks, turns and de-interlaces it,
// and encodes bitmaps to JPEG.
//
// The object owns a movie decoder with one decode context and serialises its calls on that
// decoder's lock, so one object may be used from several threads. The bitmap bits that a call
// hands out in SObvCoreDecompressInfo belong to the object and stay valid until its next call;
// the compressed bytes are the caller's (array new, freed by the next call that replaces them
// or by CleanupSObvCoreDecompressInfo). Every call returns a code of ObvCoreReturnCodes.h; an
// object without its own decoder answers 0 to the locked calls.
//
// Remote one-shot pictures go through the process-wide movie decoder: GetRemoteOneshotImage
// asks, GetOneshotImage collects once the reply has arrived.

#include <cstdint>
#include <vector>

class CObvCoreDecoderMovie;
struct SObvCoreCameraPosition;
struct SObvCoreDecompressInfo;
struct SObvCoreExtendedId;
struct SObvCoreFrameInfo;
struct SObvCorePolygon;
struct SObvCoreTime;
struct HWND__;
using HWND = HWND__*;

class CObvCoreApiDecoderMovie {
 public:
  CObvCoreApiDecoderMovie();
  virtual ~CObvCoreApiDecoderMovie();
  CObvCoreApiDecoderMovie(const CObvCoreApiDecoderMovie&) = delete;
  CObvCoreApiDecoderMovie& operator=(const CObvCoreApiDecoderMovie&) = delete;

  // Decodes info's compressed frame by its codec (JPEG 1, MPEG-4 3/4, H.264 5/6/7); a codec
  // without a decoder gives 1 and changes nothing, a wavelet frame (0) 306. Afterwards info's
  // header, palette and bits describe the context's picture, not yet turned by info's
  // rotation (RotateImage does that). 303 JPEG, 304 MPEG-4 and H.264 failures.
  int32_t DecodeImage(SObvCoreDecompressInfo& info);
  int32_t DecodeJpegToDib(SObvCoreDecompressInfo& info);
  int32_t DecodeWaveletToDib(SObvCoreDecompressInfo& info);
  int32_t DecodeMpeg4ToDib(SObvCoreDecompressInfo& info);
  int32_t DecodeH264ToDib(SObvCoreDecompressInfo& info);
  // Drop the video decoder, so that the next frame starts a new stream. 1.
  int32_t CleanupMpeg4Decoder();
  int32_t CleanupH264Decoder();

  // The frame of a camera (a file camera: of its recording) that follows frameIndex (-1:
  // none yet); see CObvCoreDecoderMovie::GetCurrentFrame. Objects get the motion-detection
  // boxes of the frame as outline polygons, appended. 1; 100 no device, 102 not a camera.
  int32_t GetCurrentFrame(const SObvCoreExtendedId& deviceId, SObvCoreDecompressInfo& info, int32_t frameIndex,
                          SObvCoreTime* time, SObvCoreFrameInfo& frameInfo, int32_t& foundIndex, bool& hasPosition,
                          bool& hasObjects, SObvCoreCameraPosition& position, std::vector<SObvCorePolygon>& objects);
  // Frees info's compressed bytes and empties it; the object's context goes with it, so the
  // object decodes nothing afterwards (a player calls it when it unloads the file). 1.
  int32_t CleanupSObvCoreDecompressInfo(SObvCoreDecompressInfo& info);

  // On the picture an earlier decode of this object handed out in info (else 315): clockwise
  // by 0, 90, 180 or 270 degrees (302 otherwise); de-interlacing in place.
  int32_t RotateImage(SObvCoreDecompressInfo& info, int32_t degrees);
  int32_t DeInterlace(SObvCoreDecompressInfo& info);

  int32_t GetOneshotImage(const SObvCoreExtendedId& deviceId, SObvCoreDecompressInfo& info, int32_t& width,
                          int32_t& height, int32_t& indexNumber, SObvCoreTime& time, bool& hasPosition,
                          bool& hasObjects, bool& hasDynamicMasks, SObvCoreCameraPosition& position,
                          std::vector<SObvCorePolygon>& objects, bool& dynamicMaskFlag1, bool& dynamicMaskFlag2,
                          int32_t& dynamicMaskValue, std::vector<SObvCorePolygon>& dynamicMasks);
  // Encodes info's bitmap (quality 0 to 100) into info's compressed bytes; codec 8 after.
  // 1; 2001 bad arguments, 314 encoder failure.
  int32_t BitmapToJpg(SObvCoreDecompressInfo& info, int32_t quality);
  // A new empty list for the caller, freed with DeletePolygonList. 1.
  int32_t CreatePolygonList(std::vector<SObvCorePolygon>*& list);
  int32_t GetRemoteOneshotImage(const SObvCoreExtendedId& deviceId, bool useDeviceCredentials, const char* userName,
                                const char* password);
  // Decodes and draws the privacy masks (Kind and Value of each polygon, in picture
  // coordinates; the first in the list ends on top). With decodeWithRotation the masks are
  // drawn before info's rotation is applied, in the camera's own orientation. A window means
  // the picture is masked as a window would draw it.
  int32_t DecodeMaskedImage(SObvCoreDecompressInfo& info, const std::vector<SObvCorePolygon>& polygons,
                            HWND window, bool decodeWithRotation);
  // The masks on the picture an earlier decode of this object handed out in info.
  int32_t ApplyMaskToDib(SObvCoreDecompressInfo& info, const std::vector<SObvCorePolygon>& polygons, HWND window);
  int32_t DeletePolygonList(std::vector<SObvCorePolygon>* list);

 private:
  int32_t m_ContextId = -1;
  int32_t m_OneshotId = -1;
  CObvCoreDecoderMovie* m_Decoder = nullptr;
};
