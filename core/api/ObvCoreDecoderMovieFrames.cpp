// The movie decoder's frames from cameras: the current frame of a camera and one-shot
// pictures of cameras of recording servers.

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreDecoderMovie.h"
#include "core/api/ObvCoreDecompressInfo.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreSystemServices.h"
#include "core/api/ObvCoreUtility.h"
#include "core/camera/Camera.h"
#include "core/camera/ImageInfo.h"
#include "core/device/DeviceCategory.h"
#include "core/media/DecodedFrame.h"
#include "core/media/MaskPolygon.h"
#include "core/camera/DetectedObject.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/runtime/UrlRoutines.h"
#include "core/runtime/UseLock.h"

namespace {

constexpr uint8_t kBorderMask = 6;
constexpr int32_t kOneshotReplyId = 4122;
constexpr int32_t kOneshotFailureId = 4123;

// The motion-detection part of a frame: a version byte 1, the drawing colour (big-endian),
// eight bytes the drawing does not use, then one packed object per 17 bytes. Each object
// becomes a box outline, thicker the more its colour changed.
bool AppendDetectedObjects(const CDataArray& part, std::vector<SObvCorePolygon>& objects) {
  const int32_t length = part.GetLength();
  const uint8_t* bytes = ArrayBytes(part);
  // The fixed start takes 1 + 4 + 8 = 13 bytes; a shorter part or another version adds nothing and
  // gives false.
  if (length < 13 || !bytes || bytes[0] != 1) return false;
  // The casts keep the shifts unsigned, as a first byte of 0x80 or more would not fit a signed int
  // once shifted by 24. Bytes 00 00 FF 00 give 0x0000FF00.
  const uint32_t colour = (uint32_t{bytes[1]} << 24) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 8) | bytes[4];
  std::vector<SDetectedObject> boxes;
  // An incomplete object at the end is skipped: 47 bytes hold two objects (13 + 34), 40 bytes hold
  // one and 10 are ignored. With no object at all the result is still true.
  for (int32_t position = 13; position + SDetectedObject::kPackedSize <= length;
       position += SDetectedObject::kPackedSize) {
    boxes.emplace_back();
    boxes.back().Unpack(part, position);
  }
  CObvCoreDecoderMovie::AppendMotionBoxes(boxes, colour, objects);
  return true;
}

// A camera of a recording server, named by its remote id alone.
bool IsRemoteCameraId(const SObvCoreExtendedId& id) {
  return id.LocalId == 0 && id.MovieFileId == 0 && id.AudioFileId == 0 && id.RemoteId != 0;
}

// A property the device lacks gives an empty text and no error.
CStdStr PropertyText(CDevice& device, const char* caption) {
  IProperty* property = device.FindProperty(caption, false, false);
  return property ? property->GetValueText() : CStdStr();
}

}  // namespace

void CObvCoreDecoderMovie::AppendMotionBoxes(const std::vector<SDetectedObject>& boxes, uint32_t colour,
                                             std::vector<SObvCorePolygon>& objects) {
  for (const SDetectedObject& object : boxes) {
    const uint32_t score = object.colorChange;
    // Steps of 50 up to a limit: 0 to 49 give band 1, 120 gives 120 / 50 + 1 = 3, 199 gives 4, and
    // 200 or more gives 5.
    const uint32_t band = score < 200 ? score / 50 + 1 : 5;
    SMaskPolygon box;
    // The corners go round the rectangle, so that joining neighbours draws its edges and not its
    // diagonals.
    box.Points = {{object.x0, object.y0}, {object.x1, object.y0}, {object.x1, object.y1}, {object.x0, object.y1}};
    box.Kind = kBorderMask;
    // The band goes into the top byte above the colour: band 3 with colour 0x0000FF00 gives
    // 0x0300FF00.
    box.Value = (band << 24) | colour;
    objects.emplace_back();
    CObvCoreUtility::PolygonToApiPolygon(box, objects.back());
  }
}

// Works on a frame of its own and changes no context, so the id is unused. A caller that wants the
// picture decoded passes the filled record to a decode call next. When an error code is returned,
// foundIndex and the other outputs keep their old values.
int32_t CObvCoreDecoderMovie::GetCurrentFrame(int32_t /*id*/, const SObvCoreExtendedId& deviceId,
                                              SObvCoreDecompressInfo& info, int32_t frameIndex, SObvCoreTime* time,
                                              SObvCoreFrameInfo& frameInfo, int32_t& foundIndex, bool& hasPosition,
                                              bool& hasObjects, SObvCoreCameraPosition& position,
                                              std::vector<SObvCorePolygon>& objects) {
  SDecodedFrame frame;
  // Taken before the device is looked up and held to the end, because the camera pointer is used
  // until the frame has been read.
  CObvCoreUseLock useLock(deviceId);
  CDevice* device = CObvCoreUtility::GetDevice(deviceId, true, false, true);
  if (!device) {
    CObvCoreApiTrace::ReportError("Monitoring : Get Current Frame error(Access device error. %s)",
                                  CObvCoreApiTrace::FormatId(deviceId).c_str());
    return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  }
  auto* camera = dynamic_cast<CCamera*>(device);
  if (device->GetCategory() != eDeviceCategoryCamera || !camera) {
    CObvCoreApiTrace::ReportError("Monitoring : Get Current Frame error(device category is not camera. %s)",
                                  CObvCoreApiTrace::FormatId(deviceId).c_str());
    return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  }
  SImageInfo imageInfo;
  CDeviceFrame parts;
  CDateTime frameTime;
  if (time) CObvCoreUtility::ApiTimeToTime(*time, frameTime);

  foundIndex = camera->GetCurrentFrame(frame, frameIndex, time ? &frameTime : nullptr, &imageInfo, &parts);
  // Having no frame is not an error: the code is OBV_OK, so callers must look at foundIndex before
  // they use the record. The position and objects arguments are left unchanged.
  if (foundIndex == -1) {
    hasPosition = false;
    hasObjects = false;
    frameInfo.FrameType = kCodecNone;
    return OBV_OK;
  }
  // The local frame ends with this call, so the record gets a buffer of its own, and the one it
  // held before is freed.
  CopyCompressedData(frame, info);
  if (time) CObvCoreUtility::TimeToApiTime(frameTime, *time);
  CObvCoreUtility::ImageInfoToApiFrameInfo(imageInfo, frameInfo);

  CTaggedDataArray part;
  SCameraPosition cameraPosition;
  // The part is read only when its tag was found, and position is written only when the reading
  // succeeded; otherwise it keeps its old value.
  hasPosition = parts.FindTag(eFramePartCameraPosition, part) && cameraPosition.Read(part);
  if (hasPosition) CObvCoreUtility::CopyCameraPosition(cameraPosition, position);
  // Outlines are added behind those already in objects, so a caller that reuses the vector has to
  // clear it first.
  hasObjects = parts.FindTag(eFramePartDetectionBoxes, part) && AppendDetectedObjects(part, objects);
  return OBV_OK;
}

int32_t CObvCoreDecoderMovie::GetRemoteOneshotImage(int32_t slotId, const SObvCoreExtendedId& deviceId,
                                                    bool useDeviceCredentials, const char* userName,
                                                    const char* password) {
  if (!IsRemoteCameraId(deviceId)) {
    CObvCoreApiTrace::ReportError("Monitoring : get remote oneshot image error(illegal parameter. %s)",
                                  CObvCoreApiTrace::FormatId(deviceId).c_str());
    return OBV_ERR_APP_PARAM_ERROR;
  }
  // Null arguments count as empty texts.
  CStdStr user = userName ? userName : "";
  CStdStr secret = password ? password : "";
  if (useDeviceCredentials) {
    // The lock covers just this block: both texts are copied out of the device, and the lock is
    // released before the request is sent.
    CObvCoreUseLock useLock(deviceId);
    CDevice* device = CObvCoreUtility::GetDevice(deviceId, true, false, true);
    if (!device) {
      CObvCoreApiTrace::ReportError("Monitoring : get remote oneshot image error(device access error. %s)",
                                    CObvCoreApiTrace::FormatId(deviceId).c_str());
      return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
    }
    if (device->GetCategory() != eDeviceCategoryCamera) {
      CObvCoreApiTrace::ReportError("Monitoring : get remote oneshot image error(device category error. %s)",
                                    CObvCoreApiTrace::FormatId(deviceId).c_str());
      return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
    }
    user = PropertyText(*device, "User Name");
    secret = PropertyText(*device, "Password");
  }
  // Names and passwords are query values: encoded, so that none can add to the query.
  CStdStr path;
  path.Format("/camera/image?id=%d&motion=0&username=%s&password=%s", deviceId.RemoteId,
              UrlEncodeComponent(user.c_str()).c_str(), UrlEncodeComponent(secret.c_str()).c_str());
  IObvCoreRemotePcManager* remote = GetObvCoreRemotePcManager();
  // A missing manager gives the same -1 as a request that could not be sent, so one check below
  // handles both.
  const int32_t request = remote ? remote->SendMessengerCommand(deviceId.RemoteServerName.c_str(), path.c_str(),
                                                                CDataArray(), true, kOneshotReplyId,
                                                                kOneshotFailureId, nullptr)
                                 : -1;
  if (request == -1) {
    CObvCoreApiTrace::ReportError("Monitoring : get remote oneshot image error(cannot send message %s)",
                                  CObvCoreApiTrace::FormatId(deviceId).c_str());
    return OBV_ERR_DECODER_FATAL;
  }
  // The handle exists only after sending, so the binding comes second. The decoder lock held by
  // the caller keeps a quick reply, looked up under the same lock, from missing it. The slot id is
  // also the id of the context that gets the picture.
  AddSourceBinding(slotId, request);
  return OBV_OK;
}

// Does not wait for the reply but hands out what is there. The slot is not removed, so the same
// reply can be read again.
int32_t CObvCoreDecoderMovie::GetOneshotImage(int32_t slotId, const SObvCoreExtendedId& deviceId,
                                              SObvCoreDecompressInfo& info, int32_t& width, int32_t& height,
                                              int32_t& indexNumber, SObvCoreTime& time, bool& hasPosition,
                                              bool& hasObjects, bool& hasDynamicMasks, SObvCoreCameraPosition& position,
                                              std::vector<SObvCorePolygon>& objects, bool& dynamicMaskFlag1,
                                              bool& dynamicMaskFlag2, int32_t& dynamicMaskValue,
                                              std::vector<SObvCorePolygon>& dynamicMasks) {
  if (!IsRemoteCameraId(deviceId)) {
    CObvCoreApiTrace::ReportError("Monitoring : get oneshot image error(illegal parameter. %s)",
                                  CObvCoreApiTrace::FormatId(deviceId).c_str());
    return OBV_ERR_APP_PARAM_ERROR;
  }
  // Context and slot are two entries under one id, and both must exist.
  SDecodedFrame* context = FindDecodeContext(slotId);
  if (!context) {
    CObvCoreApiTrace::ReportError("Monitoring : get oneshot image error(illegal timing)");
    return OBV_ERR_DECODER_FATAL;
  }
  // Happens before the slot is looked up, so the record's compressed part is already replaced when
  // the second check fails.
  CopyCompressedData(*context, info);
  const SObvCoreOneshotReply* reply = FindMaskSlot(slotId);
  if (!reply) {
    CObvCoreApiTrace::ReportError("Monitoring : get oneshot image error(illegal timing(2))");
    return OBV_ERR_DECODER_FATAL;
  }
  // A slot that no reply has filled yet still holds its defaults, so sizes of 0 and false flags
  // can come back together with OBV_OK. The lists are copied whole and replace what the caller's
  // vectors held.
  width = reply->ImageWidth;
  height = reply->ImageHeight;
  indexNumber = reply->IndexNumber;
  time = reply->TimeStamp;
  hasPosition = reply->HasPosition;
  hasObjects = reply->HasMotionObjects;
  hasDynamicMasks = reply->HasDynamicMasks;
  position = reply->CameraPosition;
  objects = reply->MotionObjects;
  dynamicMaskFlag1 = reply->DynamicMaskFlag1;
  dynamicMaskFlag2 = reply->DynamicMaskFlag2;
  dynamicMaskValue = reply->DynamicMaskValue;
  dynamicMasks = reply->DynamicMasks;
  return OBV_OK;
}
