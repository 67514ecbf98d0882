/*
 * Holds a byte array whose copies share one reference-counted value. SetLength and Empty give a
 * shared array a value of its own in the cases noted there, while a write through GetData reaches
 * each array that shares the value.
 */
#pragma once
// Stand-in for the core's data array until core/runtime/DataArray.h exists: the operations the
// media routines use, with the same results (shared values, copy on write, exact growth).
// MediaDataArray.h picks the real one as soon as it is there; then this file goes.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class CDataArray {
 public:
  CDataArray() : m_Value(std::make_shared<SValue>()) {}
  // A capacity below the length is raised to it, and a fill of -1 leaves the zeros from assign.
  // Length 3, fill 255 and capacity 8 give three bytes of 255 and five of 0.
  CDataArray(int length, int fill, int capacity) : CDataArray() {
    length = std::max(length, 0);
    m_Value->Bytes.assign(static_cast<size_t>(std::max(length, capacity)), 0);
    m_Value->Length = length;
    if (fill != -1) std::memset(m_Value->Bytes.data(), fill, static_cast<size_t>(length));
  }
  CDataArray(const void* bytes, int length, int capacity) : CDataArray(length, -1, capacity) {
    if (length > 0) std::memcpy(m_Value->Bytes.data(), bytes, static_cast<size_t>(length));
  }

  int GetLength() const { return m_Value->Length; }
  int GetCapacity() const { return static_cast<int>(m_Value->Bytes.size()); }
  bool IsEmpty() const { return m_Value->Length <= 0 || m_Value->Bytes.empty(); }
  // Null depends on the capacity and not on the length: an array of length 0 with reserved bytes
  // still returns a pointer. The offset is not checked.
  unsigned char* GetData(int offset = 0) const {
    return m_Value->Bytes.empty() ? nullptr : m_Value->Bytes.data() + offset;
  }

  // A shared value is left to its other holders, whatever `release` says. An unshared one keeps
  // its bytes for reuse unless `release` is set.
  void Empty(bool release) {
    if (m_Value.use_count() > 1) {
      m_Value = std::make_shared<SValue>();
      return;
    }
    m_Value->Length = 0;
    if (release) std::vector<unsigned char>().swap(m_Value->Bytes);
  }

  // A negative length or capacity keeps the current one. A shared value is copied only when the
  // length changes.
  void SetLength(int length, int capacity = -1, int fill = -1) {
    if (length < 0) length = m_Value->Length;
    if (capacity < 0) capacity = GetCapacity();
    capacity = std::max(capacity, length);
    if (m_Value.use_count() > 1 && length != m_Value->Length) {
      auto copy = std::make_shared<SValue>();
      copy->Bytes.assign(static_cast<size_t>(capacity), 0);
      std::memcpy(copy->Bytes.data(), m_Value->Bytes.data(),
                  static_cast<size_t>(std::min(length, m_Value->Length)));
      // The old length is kept for now, because the fill below starts from it.
      copy->Length = m_Value->Length;
      m_Value = copy;
    }
    const int oldLength = m_Value->Length;
    if (capacity != GetCapacity()) m_Value->Bytes.resize(static_cast<size_t>(capacity));
    // The fill runs to the capacity, not just to the new length: from 4 bytes, SetLength(6, 10, 0)
    // clears bytes 4 to 9.
    if (fill != -1 && capacity > oldLength) {
      std::memset(m_Value->Bytes.data() + oldLength, fill, static_cast<size_t>(capacity - oldLength));
    }
    m_Value->Length = length;
  }

 private:
  struct SValue {
    std::vector<unsigned char> Bytes;
    int Length = 0;
  };
  std::shared_ptr<SValue> m_Value;
};
