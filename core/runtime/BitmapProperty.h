#pragma once
// TBitmapProperty<T>: a list property whose items are bits. Item 0 names the value without
// any of the other bits (normally 0); every further item is a mask with its name. The value
// text names every item whose bits are all set ("A,B"), or item 0 when none is.
// Instances: TBitmapProperty<int32_t>, TBitmapProperty<uint32_t>.

#include <cstdint>

#include "core/runtime/ListProperty.h"

template <class T>
class TBitmapProperty : public TListProperty<T> {
 public:
  TBitmapProperty(const T& initial, int32_t nameId, const char* format, int32_t textLength);
  TBitmapProperty(const T& initial, uint16_t groupId, uint16_t itemId, int32_t nameId, const char* format,
                  int32_t textLength);
  ~TBitmapProperty() override = default;

  CStdStr GetValueText() const override;
  // True when every bit of b is set in a.
  bool ValuesEqual(const T& a, const T& b) const override;

  // Sets the mask only when none of its bits is set yet. Atomic under the owner's lock: two
  // threads changing different bits both take effect.
  void SetBits(T mask);
  // Clears the mask when any of its bits is set; atomic as SetBits.
  void ClearBits(T mask);
  // The text after the names, and what follows it when more than one item is named.
  void SetSuffixes(const char* suffix, const char* multipleSuffix);

 private:
  void ChangeBits(T mask, bool set);

  CStdStr m_Separator = ",";
  CStdStr m_Prefix;
  CStdStr m_Suffix;
  // Appended after the suffix when more than one item is named.
  CStdStr m_MultipleSuffix;
};

extern template class TBitmapProperty<int32_t>;
extern template class TBitmapProperty<uint32_t>;
