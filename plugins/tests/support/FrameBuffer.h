#pragma once
// A frame buffer as the host lends one with a frame record: a growable byte array with a
// ceiling, so that a test sees a library ask for more room than a frame may take.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/base/LibraryDeviceRecords.h"

class CTestFrameBuffer final : public ILibDFrameBuffer {
 public:
  explicit CTestFrameBuffer(int32_t limit = 64 * 1024 * 1024) : m_Limit(limit) {}

  bool Assign(const unsigned char* data, int32_t length) override {
    if (!Reserve(length)) return false;
    m_Data.assign(data, data + length);
    m_Length = length;
    return true;
  }
  bool Reserve(int32_t size) override {
    if (size < 0 || size > m_Limit) return false;
    if (static_cast<size_t>(size) > m_Data.size()) m_Data.resize(static_cast<size_t>(size));
    return true;
  }
  unsigned char* GetData() override { return m_Data.data(); }
  void SetLength(int32_t length) override { m_Length = length; }

  // The valid bytes.
  std::string Bytes() const {
    return std::string(m_Data.begin(), m_Data.begin() + std::min<size_t>(m_Data.size(), std::max(m_Length, 0)));
  }

 private:
  int32_t m_Limit;
  std::vector<unsigned char> m_Data;
  int32_t m_Length = 0;
};
