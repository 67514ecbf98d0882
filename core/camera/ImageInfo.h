#pragma once
// The parts of a stored camera frame that the camera model itself reads: the 48-byte image
// information record (tag 1, before the picture in tag 2) and the 17-byte camera position
// (tag 5). Both are packed little-endian records, as the recording files hold them.

#include <cstdint>

#include "core/camera/FrameRecordHead.h"
#include "core/runtime/DataArray.h"

// The tags of a camera frame's parts.
enum ECameraFramePart : int32_t {
  eFramePartImageInfo = 1,
  eFramePartImageData = 2,
  eFramePartCameraPosition = 5,
  eFramePartDetectionBoxes = 6,
};

struct SImageInfo : SFrameRecordHead {
  static constexpr uint32_t kMagic = 0x1A216948;
  static constexpr int32_t kSize = 48;

  SImageInfo() : SFrameRecordHead(kMagic, kSize) {}

  // The 48 bytes; the unused bytes 17-19 and 44-47 are zero.
  CDataArray ToDataArray() const;
  // Reads the first 48 bytes, whatever their magic; false, with the record untouched, when
  // there are fewer.
  bool Read(const CDataArray& bytes);

  // The codec ids of core/media (1 JPEG, 3/4 MPEG-4 I/P, 5/6/7 H.264 IDR/I/P).
  uint8_t FrameType = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  // Clockwise degrees the decoder turns the picture.
  int32_t Rotation = 0;
  int32_t ImageSetting1 = 0;
  int32_t ImageSetting2 = 0;
  uint32_t DataLength = 0;
};

// Where a pan/tilt camera looked when the frame was taken, in 1/10000 degree.
struct SCameraPosition {
  static constexpr int32_t kSize = 17;

  CDataArray ToDataArray() const;
  // False, with the record untouched, for fewer than 17 bytes.
  bool Read(const CDataArray& bytes);

  int32_t Pan = 0;
  int32_t Tilt = 0;
  int32_t HorizontalView = 0;
  int32_t VerticalView = 0;
  uint8_t Moving = 0;  // 1 while the head moves
};
