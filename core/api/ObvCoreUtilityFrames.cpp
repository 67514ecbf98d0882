/*
 * Copies camera position and image header values field by field from the core's structures into
 * those of the interface, outward only.
 */
#include "core/api/ObvCoreFrameInfo.h"
#include "core/api/ObvCoreUtility.h"
#include "core/camera/ImageInfo.h"

void CObvCoreUtility::CopyCameraPosition(const SCameraPosition& source, SObvCoreCameraPosition& destination) {
  // Unlike the frame conversion, this leaves destination fields other than these five untouched.
  destination.CenterPan = source.Pan;
  destination.CenterTilt = source.Tilt;
  destination.ViewHorizontal = source.HorizontalView;
  destination.ViewVertical = source.VerticalView;
  destination.Moving = source.Moving;
}

void CObvCoreUtility::ImageInfoToApiFrameInfo(const SImageInfo& info, SObvCoreFrameInfo& frameInfo) {
  // Resetting first keeps values of an earlier frame out of a reused frameInfo.
  frameInfo = SObvCoreFrameInfo();
  frameInfo.Magic = info.Magic;
  frameInfo.Size = info.Size;
  frameInfo.Zero = info.Zero;
  frameInfo.Version = info.Version;
  TimeToApiTime(info.Time, frameInfo.Time);
  frameInfo.FrameType = info.FrameType;
  frameInfo.Width = info.Width;
  frameInfo.Height = info.Height;
  frameInfo.Rotation = info.Rotation;
  frameInfo.ImageSetting1 = info.ImageSetting1;
  frameInfo.ImageSetting2 = info.ImageSetting2;
  frameInfo.DataLength = info.DataLength;
}
