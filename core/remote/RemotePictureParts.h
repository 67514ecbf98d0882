#pragma once
// The picture parts of a recording server's multipart replies, as the live and the file
// camera of a server both read them: frame type, geometry, masks and position from the part
// header, the picture without its trailing masking block. Reading touches no camera; each
// camera applies what it keeps.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/camera/ImageInfo.h"
#include "core/camera/PrivacyMask.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/runtime/TypedProperty.h"

class CCamera;
class CRemotePartHeader;

struct SRemotePicturePart {
  enum class EMasks { Unchanged, None, Given };

  SImageInfo Info;         // FrameType 8 when the Content-Type is unknown
  bool KnownType = true;   // false: a Content-Type outside the server's picture types, or none and no JPEG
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
// Whether a part (or a whole reply) holds a picture the core can show, whatever its headers
// say: of a picture type and, for a JPEG or a part without a type, bytes that read as one.
// Otherwise what holds it instead: its Content-Type, or "no Content-Type".
bool JudgeRemotePicture(const CRemotePartHeader& header, const CDataArray& body, bool lowerCaseType, CStdStr& what);
// The log line of a position part.
CStdStr FormatRemotePosition(const SCameraPosition& position);

// What a server's live and file camera keep of the parts they store: the masks, the freeze
// setting and the last position, each in the camera it serves. The mask flag and angle are
// atomic for readers; the position is under the camera's position lock.
class CRemotePictureStore {
 public:
  // The camera's own freeze property, position lock and last position.
  CRemotePictureStore(CCamera& camera, TProperty<bool>& freezeDuringPtz, CSimpleLock& positionLock,
                      SCameraPosition& lastPosition)
      : m_Camera(camera), m_FreezeDuringPtz(freezeDuringPtz), m_PositionLock(positionLock), m_LastPosition(lastPosition) {}

  // Takes the part's masks and position and fills the frame anew: image information,
  // picture and, with a position, the position (logged at level 4).
  void Store(const SRemotePicturePart& part, CMultiArray<CTaggedDataArray>& frame);
  bool GetMaskWithoutPosition() const { return m_MaskFlag.load() != 0; }
  int32_t GetFlipAngle() const { return m_MaskAngle.load(); }

 private:
  CCamera& m_Camera;
  TProperty<bool>& m_FreezeDuringPtz;
  CSimpleLock& m_PositionLock;
  SCameraPosition& m_LastPosition;
  std::atomic<uint8_t> m_MaskFlag{1};
  std::atomic<int32_t> m_MaskAngle{0};
};
