#pragma once
// A data array with an integer tag: one part of a stored frame (the image information
// record, the picture, the audio bytes...), found again by its tag.

#include <cstdint>

#include "core/runtime/DataArray.h"

class CTaggedDataArray : public CDataArray {
 public:
  // Tag -1 (untagged) with an empty array.
  CTaggedDataArray() = default;
  // Shares the array's bytes.
  CTaggedDataArray(int32_t tag, const CDataArray& array) : CDataArray(array), m_Tag(tag) {}
  // A copy of the bytes in a block of max(capacity, length).
  CTaggedDataArray(int32_t tag, const void* bytes, int32_t length, int32_t capacity = 0)
      : CDataArray(bytes, length, capacity), m_Tag(tag) {}
  CTaggedDataArray(const CTaggedDataArray&) = default;
  CTaggedDataArray(CTaggedDataArray&&) noexcept = default;
  CTaggedDataArray& operator=(const CTaggedDataArray&) = default;
  CTaggedDataArray& operator=(CTaggedDataArray&&) noexcept = default;
  virtual ~CTaggedDataArray() = default;

  int32_t GetTag() const { return m_Tag; }
  void SetTag(int32_t tag) { m_Tag = tag; }

 private:
  int32_t m_Tag = -1;
};
