#pragma once
// What a library-backed camera does with the bytes of one video frame before it stores
// them: the buffer it lends the library with each frame record, the check of a JPEG
// picture, and the choice of the ring buffer that a recorder or viewer reads.

#include <array>
#include <cstdint>
#include <vector>

#include "plugins/base/LibraryDeviceRecords.h"

// The receive buffer of a camera, lent to the library for every frame of every instance.
// It starts at 2,000,000 bytes and grows on demand up to 16 MiB; a larger frame is refused,
// which the library reports as -303.
class CLibraryFrameBuffer final : public ILibDFrameBuffer {
 public:
  static constexpr int32_t kInitialBytes = 2000000;
  static constexpr int32_t kLimitBytes = 16 * 1024 * 1024;

  CLibraryFrameBuffer();

  bool Assign(const unsigned char* data, int32_t length) override;
  bool Reserve(int32_t size) override;
  unsigned char* GetData() override { return m_Data.data(); }
  void SetLength(int32_t length) override;

  int32_t GetLength() const { return m_Length; }
  const uint8_t* GetBytes() const { return m_Data.data(); }

 private:
  std::vector<uint8_t> m_Data;
  int32_t m_Length = 0;
};

enum class EJpegFrameCheck {
  Valid,
  TooShort,  // 3 bytes or fewer, or no FF D8 at the start
  NoEnd,     // no FF D9 in it
};

// The number of bytes of the picture: all of them when they end in FF D9, else up to the
// last FF D9 in them (a picture may carry a thumbnail with an end of its own); 0 with the
// reason for a frame to drop.
int32_t CheckJpegFrame(const uint8_t* bytes, int32_t length, EJpegFrameCheck& check);

// What the ring-buffer choice of a library-backed camera reads of the camera.
struct SRingBufferChoice {
  int32_t StreamType = 0;             // "Stream Type"
  bool ScheduleCodecDiffers = false;  // "Video Codec" differs from "Schedule Video Codec"
  bool AlarmCodecDiffers = false;     // "Video Codec" differs from "Alarm Video Codec"
  // The usage mask of each video instance whose stream runs; 0 for one that does not.
  std::array<int32_t, 3> RunningUsage{};
};

// The instance whose frames a reader of the trigger (1 manual, 2 schedule, 4 alarm, 16
// event) takes.
int32_t ChooseRingBufferIndex(const SRingBufferChoice& choice, int32_t trigger);
// The ring buffer that holds an instance's frames: 0 unless the stream type keeps one per
// instance (1: instances 0 and 1; 2 and 3: all three).
int32_t RingBufferOfIndex(int32_t streamType, int32_t index);
