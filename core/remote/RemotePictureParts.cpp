/*
 * Reads one part of a recording server's reply into a picture record and carries that record over
 * to a camera. Reading takes the frame type first, then geometry, masks and position, because the
 * type decides whether the size comes from the headers or from the JPEG itself. The same reading,
 * with its result thrown away, also judges whether a reply holds a picture. The store step applies
 * masks and position to the camera and rebuilds the frame from the record.
 */
#include "core/remote/RemotePictureParts.h"

#include <cstdio>
#include <utility>

#include "core/camera/Camera.h"
#include "core/camera/MaskingBlock.h"
#include "core/media/ImageCodec.h"
#include "core/remote/RemoteMedia.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TextRoutines.h"

// Masks, MaskList and HasPosition are set here but not reset, so pass a freshly made part; a
// reused one would carry the masks or position of the part before.
bool ReadRemotePicturePart(const CRemotePartHeader& header, const CDataArray& body, int32_t mountAngle,
                           bool lowerCaseType, SRemotePicturePart& part) {
  SImageInfo& info = part.Info;
  info.FrameType = 8;
  CStdStr contentType;
  if (header.GetContentType(contentType)) {
    if (lowerCaseType) contentType = ToLowerText(contentType.c_str());
    // The names are lower case and compared exactly, so "Image/JPEG" is found only when
    // lowerCaseType has lowered it before.
    static const std::pair<const char*, uint8_t> kTypes[] = {
        {"image/jpeg", 1},    {"image/fenlo", 0}, {"image/mpeg4i", 3}, {"image/mpeg4p", 4},
        {"image/h264idr", 5}, {"image/h264i", 6}, {"image/h264p", 7}};
    part.KnownType = false;
    for (const auto& [name, type] : kTypes) {
      if (contentType == name) {
        info.FrameType = type;
        part.KnownType = true;
      }
    }
  } else {
    // Without a type the bytes tell: a JPEG is one, anything else (a page, a status text) is
    // no picture the core could show.
    int width = 0;
    int height = 0;
    part.KnownType = GetJpegDimensions(body, width, height);
    if (part.KnownType) info.FrameType = 1;
  }
  header.GetInt("Image-Width", info.Width);
  header.GetInt("Image-Height", info.Height);
  // The remainder keeps the sum within a turn: 270 + 180 = 450 gives 90. It also keeps the sign,
  // so -90 + 0 stays -90.
  int32_t partAngle = 0;
  // Summed wide: a server's angle may be any 32-bit number.
  if (header.GetInt("Mount-Angle", partAngle))
    info.Rotation = static_cast<int32_t>((static_cast<int64_t>(mountAngle) + partAngle) % 360);
  header.GetInt("Image-Quality", info.ImageSetting1);
  header.GetInt("Color-Level", info.ImageSetting2);
  header.GetText("MotionDetection", part.Motion);

  // For a JPEG the size in the bytes replaces the one from the headers. This is the one check that
  // fails the reading; an unknown type still returns true with KnownType false.
  if (info.FrameType == 1) {
    int width = 0;
    int height = 0;
    if (!GetJpegDimensions(body, width, height)) return false;
    info.Width = width;
    info.Height = height;
  }

  part.Picture = body;
  CStdStr maskConfiguration;
  header.GetText("DynamicMaskConfiguration", maskConfiguration);
  if (maskConfiguration == "None") {
    part.Masks = SRemotePicturePart::EMasks::None;
  } else {
    // With a body of 5000 bytes, "4900,100" ends at 5000 and leaves a picture of 4900 bytes.
    // "4900,50" does not reach the end, so Masks stays Unchanged and the picture is the whole
    // body. The sum is taken in 64 bits because two large offsets could overflow an int.
    int32_t offset = 0;
    int32_t length = 0;
    // Only a block that ends the body is one: anything else would cut into the picture.
    if (std::sscanf(maskConfiguration.c_str(), "%d,%d", &offset, &length) == 2 && length > 0 && offset >= 0 &&
        int64_t{offset} + length == body.GetLength()) {
      ReadMaskingBlock(body.SubArray(offset, length), part.MaskList, part.MaskWithoutPosition, part.FreezeDuringPtz,
                       part.MaskAngle);
      part.Masks = SRemotePicturePart::EMasks::Given;
      part.Picture = body.SubArray(0, body.GetLength() - length);
    }
  }
  // Set after the cut, so that the length matches the picture without its masking block.
  info.DataLength = static_cast<uint32_t>(part.Picture.GetLength());

  CStdStr position;
  if (header.GetText("PanTiltZoomInfo", position) && !position.empty()) {
    SCameraPosition& camera = part.Position;
    // A text with fewer than five fields may already have written some of the camera values, so
    // Position counts only when HasPosition is set.
    char moving = 0;
    if (std::sscanf(position.c_str(), "%d,%d,%d,%d,%c", &camera.Pan, &camera.Tilt, &camera.HorizontalView,
                    &camera.VerticalView, &moving) == 5) {
      camera.Moving = moving == 'M' ? 1 : 0;
      part.HasPosition = true;
    }
  }
  return true;
}

// The mount angle is passed as 0 because the rotation has no say in the verdict. An empty body
// fails even under a picture type, and "what" is written only on false.
bool JudgeRemotePicture(const CRemotePartHeader& header, const CDataArray& body, bool lowerCaseType, CStdStr& what) {
  SRemotePicturePart part;
  if (!body.IsEmpty() && ReadRemotePicturePart(header, body, 0, lowerCaseType, part) && part.KnownType) return true;
  CStdStr type;
  // An empty type names nothing either.
  what = header.GetContentType(type) && !type.empty() ? type : CStdStr("no Content-Type");
  return false;
}

// Positions are in ten-thousandths of a degree: a pan of 123456 prints as 12.35. The leading "*"
// marks a moving camera, and \xB0 is the degree sign as a single Latin-1 byte.
CStdStr FormatRemotePosition(const SCameraPosition& position) {
  CStdStr text;
  text.Format("%sPTZ Center (%.02f\xB0,%.02f\xB0), View (%.02f\xB0,%.02f\xB0)", position.Moving != 0 ? "*" : "",
              position.Pan / 10000.0, position.Tilt / 10000.0, position.HorizontalView / 10000.0,
              position.VerticalView / 10000.0);
  return text;
}

void CRemotePictureStore::Store(const SRemotePicturePart& part, CMultiArray<CTaggedDataArray>& frame) {
  if (part.Masks == SRemotePicturePart::EMasks::None) {
    // An empty list removes the masks, whereas a part with Masks Unchanged passes both branches
    // and leaves the camera's masks alone.
    m_Camera.SetMaskList({});
  } else if (part.Masks == SRemotePicturePart::EMasks::Given) {
    m_Camera.SetMaskList(part.MaskList);
    m_MaskFlag.store(part.MaskWithoutPosition ? 1 : 0);
    m_MaskAngle.store(part.MaskAngle);
    // Written only on a difference, so parts that repeat the setting do not set the property
    // again.
    if (m_FreezeDuringPtz.GetValue() != part.FreezeDuringPtz) m_FreezeDuringPtz.SetValue(part.FreezeDuringPtz);
  }
  frame.RemoveAll();
  frame.Add(CTaggedDataArray(eFramePartImageInfo, part.Info.ToDataArray()));
  frame.Add(CTaggedDataArray(eFramePartImageData, part.Picture));
  // Without a position the frame ends with two entries and the last known position stays as it
  // was.
  if (!part.HasPosition) return;
  {
    // The lock covers just the copy and is released before the frame and the log are touched.
    CSimpleLockGuard guard(m_PositionLock);
    m_LastPosition = part.Position;
  }
  frame.Add(CTaggedDataArray(eFramePartCameraPosition, part.Position.ToDataArray()));
  if (!m_Camera.IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogInfo, &m_Camera))
    m_Camera.Log(FormatRemotePosition(part.Position).c_str(), eLogInfo);
}
