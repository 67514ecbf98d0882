#pragma once
// An ordered list of data arrays. A stored frame is a CMultiArray<CTaggedDataArray> of its
// parts; copying the list shares every part's bytes (CDataArray). A list is a plain value:
// one that several threads use needs its owner's lock.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/runtime/DataArray.h"
#include "core/runtime/TaggedDataArray.h"

template <class TElement>
class CMultiArray {
 public:
  CMultiArray() = default;
  CMultiArray(const CMultiArray&) = default;
  CMultiArray(CMultiArray&&) noexcept = default;
  CMultiArray& operator=(const CMultiArray&) = default;
  CMultiArray& operator=(CMultiArray&&) noexcept = default;
  virtual ~CMultiArray() = default;

  int32_t GetSize() const { return static_cast<int32_t>(m_Elements.size()); }
  bool IsEmpty() const { return m_Elements.empty(); }
  // Appends an element; returns its index.
  int32_t Add(const TElement& element) {
    m_Elements.push_back(element);
    return GetSize() - 1;
  }
  // The caller keeps the index between 0 and GetSize() - 1.
  TElement& operator[](int32_t index) { return m_Elements[static_cast<size_t>(index)]; }
  const TElement& operator[](int32_t index) const { return m_Elements[static_cast<size_t>(index)]; }
  TElement& GetAt(int32_t index) { return (*this)[index]; }
  const TElement& GetAt(int32_t index) const { return (*this)[index]; }
  // Index outside the list: nothing happens.
  void SetAt(int32_t index, const TElement& element) {
    if (index >= 0 && index < GetSize()) m_Elements[static_cast<size_t>(index)] = element;
  }
  // An index beyond the end appends.
  void InsertAt(int32_t index, const TElement& element) {
    const auto position = static_cast<size_t>(std::clamp(index, 0, GetSize()));
    m_Elements.insert(m_Elements.begin() + static_cast<std::ptrdiff_t>(position), element);
  }
  void RemoveAt(int32_t index) {
    if (index >= 0 && index < GetSize()) m_Elements.erase(m_Elements.begin() + index);
  }
  void RemoveAll() { m_Elements.clear(); }

  auto begin() { return m_Elements.begin(); }
  auto end() { return m_Elements.end(); }
  auto begin() const { return m_Elements.begin(); }
  auto end() const { return m_Elements.end(); }

  // The sum of the elements' lengths (the bytes a ring buffer counts for a frame).
  int64_t GetTotalSize() const {
    int64_t total = 0;
    for (const TElement& element : m_Elements) total += element.GetLength();
    return total;
  }

  // Copies the first element whose tag's low 16 bits equal those of `tag` into `destination`
  // (bytes shared, tag copied); false, with the destination untouched, when none matches.
  bool FindTag(int32_t tag, CTaggedDataArray& destination)
      const requires std::is_base_of_v<CTaggedDataArray, TElement> {
    for (const TElement& element : m_Elements) {
      if (static_cast<uint16_t>(element.GetTag()) == static_cast<uint16_t>(tag)) {
        destination = element;
        return true;
      }
    }
    return false;
  }

 private:
  std::vector<TElement> m_Elements;
};
