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
  for (int32_t end = length; end >= 2; --end) {
    if (bytes[end - 2] == 0xFF && bytes[end - 1] == 0xD9) return end;
  }
  check = EJpegFrameCheck::NoEnd;
  return 0;
}
