/*
 * Holds and checks the bytes of one video frame, and maps a reader's trigger to the ring buffer it
 * reads. The buffer grows but does not shrink, and its length stays within its size. The free
 * functions keep no state: ChooseRingBufferIndex yields an instance, which RingBufferOfIndex turns
 * into a buffer number.
 */
#include "core/library/LibraryFrames.h"

#include <algorithm>
#include <cstring>

CLibraryFrameBuffer::CLibraryFrameBuffer() : m_Data(kInitialBytes) {}

bool CLibraryFrameBuffer::Assign(const unsigned char* data, int32_t length) {
  if (!Reserve(length)) return false;
  if (length > 0) std::memcpy(m_Data.data(), data, static_cast<size_t>(length));
  m_Length = length;
  return true;
}

// Growing may move the storage, so a pointer taken from GetData before a larger Reserve must not
// be used after it.
bool CLibraryFrameBuffer::Reserve(int32_t size) {
  if (size < 0 || size > kLimitBytes) return false;
  if (static_cast<size_t>(size) > m_Data.size()) m_Data.resize(static_cast<size_t>(size));
  return true;
}

void CLibraryFrameBuffer::SetLength(int32_t length) {
  m_Length = std::clamp(length, 0, static_cast<int32_t>(m_Data.size()));
}

int32_t CheckJpegFrame(const uint8_t* bytes, int32_t length, EJpegFrameCheck& check) {
  if (length <= 3 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
    check = EJpegFrameCheck::TooShort;
    return 0;
  }
  check = EJpegFrameCheck::Valid;
  // Searching from the back meets the last end marker first: with 10 bytes and FF D9 at offsets 6
  // and 7, end stops at 8 and the two trailing bytes are left out.
  for (int32_t end = length; end >= 2; --end) {
    if (bytes[end - 2] == 0xFF && bytes[end - 1] == 0xD9) return end;
  }
  check = EJpegFrameCheck::NoEnd;
  return 0;
}

int32_t ChooseRingBufferIndex(const SRingBufferChoice& choice, int32_t trigger) {
  switch (choice.StreamType) {
    case 1:
      if (trigger == 2) return choice.ScheduleCodecDiffers ? 1 : 0;
      if (trigger == 4 || trigger == 16) return choice.AlarmCodecDiffers ? 1 : 0;
      return 0;
    case 2:
    case 3: {
      // Alarm and event share bit 4, so RunningUsage {1, 2, 4} gives trigger 16 index 2. Any other
      // trigger gives 0, which matches nothing.
      const int32_t bit = trigger == 1 ? 1 : trigger == 2 ? 2 : trigger == 4 || trigger == 16 ? 4 : 0;
      for (int32_t index = 0; index < static_cast<int32_t>(choice.RunningUsage.size()); ++index)
        if ((choice.RunningUsage[static_cast<size_t>(index)] & bit) != 0) return index;
      return 0;
    }
    default:
      return 0;
  }
}

int32_t RingBufferOfIndex(int32_t streamType, int32_t index) {
  if (index < 0 || index >= 3) return 0;
  if (streamType == 1) return index == 1 ? 1 : 0;
  if (streamType == 2 || streamType == 3) return index;
  return 0;
}
