#pragma once
// The picture parts of a recording server's multipart replies, as the live and the file
// camera of a server both read them: frame type, geometry, masks and position from the part
// header, the picture without its trailing masking block. Reading touches no camera; each
// camera applies what it keeps.

#include <cstdint>
#include <vector>

#include "core/camera/ImageInfo.h"
#include "core/camera/PrivacyMask.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/StdStr.h"

class CRemotePartHeader;

struct SRemotePicturePart {
  enum class EMasks { Unchanged, None, Given };

  SImageInfo Info;         // FrameType 8 when the Content-Type is missing or unknown
  bool KnownType = true;   // false: a Content-Type outside the server's picture types
  CDataArray Picture;      // the body up to the masking block
  EMasks Masks = EMasks::Unchanged;
  std::vector<SPrivacyMask> MaskList;
  bool MaskWithoutPosition = false;
  bool FreezeDuringPtz = false;
  int32_t MaskAngle = 0;
  bool HasPosition = false;
  SCameraPosition Position;
  CStdStr Motion;  // the "MotionDetection" text
};

// Reads one part. mountAngle: the camera's own, added to the part's. lowerCaseType: the
// Content-Type is compared lower-cased. False when a JPEG's size cannot be read (logged by
// the caller).
bool ReadRemotePicturePart(const CRemotePartHeader& header, const CDataArray& body, int32_t mountAngle,
                           bool lowerCaseType, SRemotePicturePart& part);
// The log line of a position part.
CStdStr FormatRemotePosition(const SCameraPosition& position);
