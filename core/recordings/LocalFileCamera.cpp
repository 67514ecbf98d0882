/*
 * Hands the frames of a local camera recording to callers as compressed pictures with codec,
 * rotation and time. Reading and buffering are left to the shared file device: its playback picks
 * an entry, and GetCurrentFrame unpacks that entry's image info and image data. The rest binds the
 * device to camera recordings, with masking blocks routed to the camera and the file camera's flow
 * controller.
 */
#include "core/recordings/LocalFileCamera.h"

#include "core/device/RingBuffer.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/media/DecodedFrame.h"
#include "core/recordings/FileCameraFlowController.h"
#include "core/recordings/RecordingMedia.h"
#include "core/runtime/LogRouter.h"

namespace {

constexpr int32_t kLocalFileCameraType = 34;

// The texts end in a hyphen or a space because the log line puts "frame" right behind them: type 7
// gives "H.264 P-frame".
const char* FrameTypeText(uint8_t type) {
  switch (type) {
    case 1: return "JPEG ";
    case 3: return "MPEG4 I-";
    case 4: return "MPEG4 P-";
    case 5: return "H.264 IDR-";
    case 6: return "H.264 I-";
    case 7: return "H.264 P-";
    default: return "Other ";
  }
}

}  // namespace

CLocalFileCamera::CLocalFileCamera(bool quiet)
    : TLocalFileDevice(quiet, MovieRecordingMedia(), [this](const CDataArray& block) { return ApplyMaskingBlock(block); }) {
  m_Type.InitValue(kLocalFileCameraType);
  m_Name.InitValue("Local File Camera");
}

CLocalFileCamera::~CLocalFileCamera() { Close(true, false); }

int32_t CLocalFileCamera::GetCurrentFrame(SDecodedFrame& frame, int32_t lastIndex, CDateTime* time, SImageInfo* info,
                                          CDeviceFrame* parts) {
  // Emptied first, so that a caller who gets -1 holds no codec and no picture from an earlier
  // call.
  frame.codec = kCodecNone;
  frame.compressed.Empty(true);
  CDeviceFrame entry;
  const int32_t index = m_Playback.TakeCurrentFrame(lastIndex, &entry, nullptr);
  if (index < 0) return -1;
  CTaggedDataArray infoPart;
  CTaggedDataArray dataPart;
  SImageInfo image;
  if (!entry.FindTag(eFramePartImageInfo, infoPart) || !entry.FindTag(eFramePartImageData, dataPart) ||
      !image.Read(infoPart))
    return -1;
  frame.codec = image.FrameType;
  frame.rotation = image.Rotation;
  frame.compressed = dataPart;
  if (time != nullptr) *time = image.Time;
  if (info != nullptr) *info = image;
  if (parts != nullptr) *parts = entry;
  // A call that gives back the caller's own last index is not logged.
  if (index != lastIndex && IsPlaybackLogEnabled(eLogDebug)) {
    CStdStr text;
    text.Format("GetCurrentFrame: Returned %sframe with index %d, timestamp %s", FrameTypeText(image.FrameType), index,
                image.Time.Format("%H:%M:%S.%03L").c_str());
    Log(text.c_str(), eLogDebug);
  }
  return index;
}

CRecordingFlowController* CLocalFileCamera::MakeFlowController() { return new CFileCameraFlowController(); }

void CLocalFileCamera::OnRecordingHeader(int32_t version, bool hasMaskingBlock) {
  TLocalFileDevice::OnRecordingHeader(version, hasMaskingBlock);
  if (!hasMaskingBlock) ClearMaskingBlock();
}
