/*
 * Keeps a value together with a list of items and translates between item text, item index and
 * value. Incoming text is looked up among the item texts unless the property has a format, in
 * which case the base class parses it; outgoing text is found by looking the current value up in
 * the list. List and value are stored separately, so the value may be one that no item has. The
 * Unlocked helpers take no lock themselves and rely on their caller holding it.
 */
#include "core/runtime/ListProperty.h"

#include "core/runtime/PropertyManager.h"
#include "core/runtime/PropertyValueText.h"

template <class T>
TListProperty<T>::TListProperty(const T& initial, int32_t nameId, const char* format, int32_t textLength)
    : TListProperty(initial, kPropertyNoId, kPropertyNoId, nameId, format, textLength) {}

template <class T>
TListProperty<T>::TListProperty(const T& initial, uint16_t groupId, uint16_t itemId, int32_t nameId, const char* format,
                                int32_t textLength)
    : TProperty<T>(initial, groupId, itemId, nameId, format, textLength) {
  // m_Kind belongs to the base class, so it cannot go in the initialiser list; this replaces
  // whatever the base constructor stored.
  this->m_Kind = ePropertyKindList;
}

template <class T>
TListProperty<T>& TListProperty<T>::operator=(const TListProperty& other) {
  if (this == &other) return *this;
  CPropertyBase::CLock lock(other);
  TProperty<T>::operator=(other);
  m_Items = other.m_Items;
  return *this;
}

template <class T>
CStdStr TListProperty<T>::ItemTextUnlocked(const SItem& item) const {
  // A custom item is formatted from its own value, not from the property's current one.
  if (item.TextId == kPropertyTextCustom) return this->ValueToText(item.Value);
  return this->TableText(item.TextId);
}

template <class T>
int32_t TListProperty<T>::IndexOfValueUnlocked(const T& value) const {
  for (size_t i = 0; i < m_Items.size(); ++i) {
    if (m_Items[i].Value == value) return static_cast<int32_t>(i);
  }
  return -1;
}

template <class T>
int32_t TListProperty<T>::IndexOfTextUnlocked(const CStdStr& text) const {
  for (size_t i = 0; i < m_Items.size(); ++i) {
    // The text is built per item, so a custom item is matched by its formatted value.
    if (ItemTextUnlocked(m_Items[i]) == text) return static_cast<int32_t>(i);
  }
  return -1;
}

template <class T>
void TListProperty<T>::InitValueFromText(const char* text) {
  // With a format the parsed value is not checked against the items here, so it may be one the
  // list lacks.
  if (!this->m_Format.empty()) {
    TProperty<T>::InitValueFromText(text);
    return;
  }
  this->InitValue(ValueFromText(text));
}

template <class T>
void TListProperty<T>::SetValueFromText(const char* text) {
  if (!this->m_Format.empty()) {
    TProperty<T>::SetValueFromText(text);
    return;
  }
  // For a text that names no item, ValueFromText returns the confirmed value, and that is what
  // gets set.
  this->SetValue(ValueFromText(text));
}

template <class T>
CStdStr TListProperty<T>::GetValueText() const {
  if (!this->IsSupported()) return this->TableText(kPropertyTextNotApplicable);
  CPropertyBase::CLock lock(*this);
  const T value = this->GetValue();
  const int32_t index = IndexOfValueUnlocked(value);
  // A value that no item has shows the empty text: with items 1 and 2 and the value 7, the index
  // is -1 and kPropertyTextEmpty is looked up.
  const int32_t textId = index >= 0 ? m_Items[static_cast<size_t>(index)].TextId : kPropertyTextEmpty;
  if (textId == kPropertyTextCustom) return this->ValueToText(value);
  return this->TableText(textId);
}

template <class T>
int32_t TListProperty<T>::GetItemCount() const {
  CPropertyBase::CLock lock(*this);
  return static_cast<int32_t>(m_Items.size());
}

template <class T>
CStdStr TListProperty<T>::GetItemText(int32_t index) const {
  CPropertyBase::CLock lock(*this);
  if (index < 0 || static_cast<size_t>(index) >= m_Items.size()) {
    return this->TableText(kPropertyTextEmpty);
  }
  return ItemTextUnlocked(m_Items[static_cast<size_t>(index)]);
}

template <class T>
void TListProperty<T>::SelectItem(int32_t index) {
  this->SetValue(GetItemValue(index));
}

template <class T>
int32_t TListProperty<T>::FindItem(const char* text) const {
  // A text that names no item is not found; it does not stand for the current value.
  const CStdStr key(text);
  CPropertyBase::CLock lock(*this);
  const int32_t named = IndexOfTextUnlocked(key);
  if (named < 0) return -1;
  // Goes on from the named item to the first one of equal value. If items 0 and 1 both hold 5 and
  // the text names item 1, the result is 0, the same item GetValueText picks for the value 5.
  return IndexOfValueUnlocked(m_Items[static_cast<size_t>(named)].Value);
}

template <class T>
int32_t TListProperty<T>::GetItemValueAsInt(int32_t index) const {
  return property_text::ToInt(GetItemValue(index));
}

template <class T>
T TListProperty<T>::GetItemValue(int32_t index) const {
  CPropertyBase::CLock lock(*this);
  if (index < 0 || static_cast<size_t>(index) >= m_Items.size()) return T();
  return m_Items[static_cast<size_t>(index)].Value;
}

template <class T>
int32_t TListProperty<T>::GetItemTextId(int32_t index) const {
  CPropertyBase::CLock lock(*this);
  if (index < 0 || static_cast<size_t>(index) >= m_Items.size()) return 0;
  return m_Items[static_cast<size_t>(index)].TextId;
}

template <class T>
void TListProperty<T>::AddItem(const T& value, int32_t textId) {
  bool first;
  {
    CPropertyBase::CLock lock(*this);
    m_Items.push_back({value, textId});
    first = m_Items.size() == 1;
  }
  // Called after the block above has given up its lock. The size was tested inside that block,
  // together with the insertion, so another thread's insertion cannot come between the two.
  if (first) this->InitValue(value);
}

template <class T>
void TListProperty<T>::AppendItem(const T& value, int32_t textId) {
  CPropertyBase::CLock lock(*this);
  m_Items.push_back({value, textId});
}

template <class T>
void TListProperty<T>::SetItem(int32_t index, const T& value, int32_t textId) {
  CPropertyBase::CLock lock(*this);
  if (index < 0 || index >= static_cast<int32_t>(m_Items.size())) return;
  SItem& item = m_Items[static_cast<size_t>(index)];
  // The property's current value is left alone. If it was this item's old value and no other item
  // has it, GetValueText gives the empty text from then on.
  if (!(item.Value == value)) item.Value = value;
  if (textId != -1) item.TextId = textId;
}

template <class T>
void TListProperty<T>::InitValueWithItem(const T& value, int32_t textId) {
  {
    CPropertyBase::CLock lock(*this);
    if (m_Items.empty()) m_Items.push_back({value, textId});
  }
  // The value is set even when the list already had items and none of them has it.
  this->InitValue(value);
}

template <class T>
int32_t TListProperty<T>::IndexOfValue(const T& value) const {
  CPropertyBase::CLock lock(*this);
  return IndexOfValueUnlocked(value);
}

template <class T>
T TListProperty<T>::ValueFromText(const char* text) const {
  const CStdStr key(text);
  CPropertyBase::CLock lock(*this);
  const int32_t index = IndexOfTextUnlocked(key);
  return index >= 0 ? m_Items[static_cast<size_t>(index)].Value : this->m_Confirmed;
}

template <class T>
bool TListProperty<T>::IsEmpty() const {
  CPropertyBase::CLock lock(*this);
  return m_Items.empty();
}

template <class T>
void TListProperty<T>::ClearItems(bool all) {
  CPropertyBase::CLock lock(*this);
  if (all) {
    m_Items.clear();
  } else if (m_Items.size() > 1) {
    // The size test above matters: resize(1) on an empty list would add a default item.
    m_Items.resize(1);
  }
}

template <class T>
bool TListProperty<T>::AssignItems(const TListProperty& other) {
  if (this == &other) return true;
  std::vector<SItem> items;
  {
    CPropertyBase::CLock lock(other);
    // Copied under the other property's lock and applied after its release, so this method does
    // not hold both locks at once.
    items = other.m_Items;
  }
  const T value = other.GetValue();
  ClearItems(true);
  for (const SItem& item : items) AddItem(item.Value, item.TextId);
  // AddItem has made the first item the value, so the real one must be set last: with items 10 and
  // 20 and 20 current, the value becomes 10 and then 20.
  this->InitValue(value);
  return true;
}

// The member bodies exist only in this source and the header declares these instances extern, so a
// further T needs a line in both places.
template class TListProperty<int32_t>;
template class TListProperty<uint32_t>;
template class TListProperty<CStdStr>;
