/*
 * Treats a list property's value as a set of flags. The value text is built by testing each item's
 * mask against the value, and bit changes go through ChangeBits, which reads, checks and writes
 * under one lock. PostSetValue runs after that lock is released, with the result of
 * SetValueUnlocked.
 */
#include "core/runtime/BitmapProperty.h"

#include "core/runtime/PropertyManager.h"

template <class T>
TBitmapProperty<T>::TBitmapProperty(const T& initial, int32_t nameId, const char* format, int32_t textLength)
    : TListProperty<T>(initial, nameId, format, textLength) {
  this->m_Kind = ePropertyKindBitmap;
}

template <class T>
TBitmapProperty<T>::TBitmapProperty(const T& initial, uint16_t groupId, uint16_t itemId, int32_t nameId,
                                    const char* format, int32_t textLength)
    : TListProperty<T>(initial, groupId, itemId, nameId, format, textLength) {
  this->m_Kind = ePropertyKindBitmap;
}

template <class T>
void TBitmapProperty<T>::SetSuffixes(const char* suffix, const char* multipleSuffix) {
  CPropertyBase::CLock lock(*this);
  m_Suffix = suffix != nullptr ? suffix : "";
  m_MultipleSuffix = multipleSuffix != nullptr ? multipleSuffix : "";
}

template <class T>
CStdStr TBitmapProperty<T>::GetValueText() const {
  if (!this->IsSupported()) return this->TableText(kPropertyTextNotApplicable);
  CPropertyBase::CLock lock(*this);
  const T value = this->GetValue();
  CStdStr names;
  bool multiple = false;
  for (size_t i = 1; i < this->m_Items.size(); ++i) {
    const T bits = this->m_Items[i].Value;
    if ((bits & value) != bits) continue;
    if (!names.empty()) {
      names += m_Separator;
      multiple = true;
    }
    names += this->ItemTextUnlocked(this->m_Items[i]);
  }
  if (names.empty()) return this->GetItemText(0);
  CStdStr text = m_Prefix + names + m_Suffix;
  // With suffix " flag" and multiple suffix "s", one name gives "A flag" and two give "A,B flags".
  if (multiple) text += m_MultipleSuffix;
  return text;
}

template <class T>
bool TBitmapProperty<T>::ValuesEqual(const T& a, const T& b) const {
  // Not symmetric: a = 5, b = 4 is equal, a = 4, b = 5 is not, and b = 0 equals every a.
  return (a & b) == b;
}

template <class T>
void TBitmapProperty<T>::SetBits(T mask) {
  ChangeBits(mask, true);
}

template <class T>
void TBitmapProperty<T>::ClearBits(T mask) {
  ChangeBits(mask, false);
}

template <class T>
void TBitmapProperty<T>::ChangeBits(T mask, bool set) {
  // Read and write under one lock: two threads changing different bits must not lose one.
  bool pendingChanged = false;
  {
    CPropertyBase::CLock lock(*this);
    // With value 5 and mask 6, setting does nothing because bit 4 is already set, while clearing
    // gives 1.
    const T value = this->GetValue();
    // Setting needs none of the bits set yet, clearing any of them.
    if (((value & mask) == 0) != set) return;
    pendingChanged = this->SetValueUnlocked(static_cast<T>(set ? value | mask : value & ~mask));
  }
  this->PostSetValue(pendingChanged);
}

// The member bodies are only in this file, so a further value type needs its own line here to
// link.
template class TBitmapProperty<int32_t>;
template class TBitmapProperty<uint32_t>;
