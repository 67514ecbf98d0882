#pragma once
// One binary metadata frame as cameras and the recording server deliver it: little-endian
// blocks (time, camera, objects, and others that carry their own length) ending with the
// marker FF FF FF FF. The frame is outside input: every block is checked against the frame's
// length before it is read.

#include <cstddef>
#include <cstdint>
#include <vector>

// One object, 20 bytes as it stands in the frame.
struct SHkqMetaBinaryObjectData {
  uint32_t m_ObjectId = 0;
  uint16_t m_Left = 0;
  uint16_t m_Top = 0;
  uint16_t m_Right = 0;
  uint16_t m_Bottom = 0;
  uint32_t m_Reserved = 0;  // copied with the object, never read
  uint16_t m_Value = 0;  // carried into the object's history unread
  uint8_t m_Extra[2] = {};  // copied with the object, never read
};
static_assert(sizeof(SHkqMetaBinaryObjectData) == 20);

struct SHkqMetaBinaryTimeBlock {
  int32_t m_Seconds = 0;
  int32_t m_Milliseconds = 0;  // a wrapping millisecond count of the same instant
};

// The plane the object coordinates are given in.
struct SHkqMetaBinaryCameraBlock {
  uint16_t m_Width = 0;
  uint16_t m_Height = 0;
};

class CHkqMetaBinary {
 public:
  // Bits of Allocate's expected blocks.
  static constexpr uint32_t kTimeBlock = 1;
  static constexpr uint32_t kCameraBlock = 2;

  // Block types.
  static constexpr uint16_t kTypeTime = 0x0001;
  static constexpr uint16_t kTypeCamera = 0x0101;
  static constexpr uint16_t kTypeMovingObjects = 0x1001;
  static constexpr uint16_t kTypeStaticObjects = 0x1002;
  static constexpr uint16_t kTypeMovingObjects2 = 0x1003;

  // Parse answers.
  static constexpr int32_t kParsed = 0;
  static constexpr int32_t kNoFrame = 1;  // no buffer, no data, or a length out of range
  static constexpr int32_t kNoBuffer = 2;  // Allocate only
  static constexpr int32_t kNoEndMarker = 3;
  static constexpr int32_t kMalformed = 4;  // bad block, or no time or object block

  // Sizes the frame buffer for the expected blocks and up to maxObjects objects (both
  // blocks and 1000 objects take frames of up to 20040 bytes). 0, or 2 when the buffer
  // cannot be had.
  int32_t Allocate(uint32_t expectedBlocks, int32_t maxObjects);
  int32_t Parse(const void* data, size_t length);

  // Valid after a parse that answered 0, until the next parse; null when the frame had no
  // such block.
  const SHkqMetaBinaryTimeBlock* GetTimeBlock() const { return m_HasTime ? &m_Time : nullptr; }
  const SHkqMetaBinaryCameraBlock* GetCameraBlock() const { return m_HasCamera ? &m_Camera : nullptr; }
  // 0 without an object block.
  uint16_t GetObjectBlockType() const { return m_ObjectBlockType; }
  int32_t GetObjectCount() const { return m_ObjectCount; }
  const SHkqMetaBinaryObjectData* GetObjects() const {
    return m_ObjectBlockType != 0 ? m_Objects.data() : nullptr;
  }
  // The longest frame accepted.
  size_t GetBufferSize() const { return m_BufferSize; }

 private:
  bool ScanBlocks(const uint8_t* frame, size_t length);
  void Forget();

  size_t m_BufferSize = 0;
  // The values are decoded out of the frame, so the caller's bytes are not needed after the
  // parse and the objects are aligned.
  std::vector<SHkqMetaBinaryObjectData> m_Objects;
  bool m_HasTime = false;
  SHkqMetaBinaryTimeBlock m_Time;
  bool m_HasCamera = false;
  SHkqMetaBinaryCameraBlock m_Camera;
  uint16_t m_ObjectBlockType = 0;
  int32_t m_ObjectCount = 0;
};
