#pragma once
// TListProperty<T>: a property whose value is one of a list of allowed items, each a value
// with a display text id. The item with text id 13 ("Custom") shows its formatted value
// instead of a text. Items may repeat values; look-ups take the first match. Instances:
// TListProperty<int32_t>, TListProperty<uint32_t>, TListProperty<CStdStr>.
//
// Without a format the value text is the item text and only item texts are accepted from
// text; with a format, text is parsed as a plain TProperty parses it.

#include <cstdint>
#include <vector>

#include "core/runtime/TypedProperty.h"

template <class T>
class TListProperty : public TProperty<T> {
 public:
  TListProperty(const T& initial, int32_t nameId, const char* format, int32_t textLength);
  TListProperty(const T& initial, uint16_t groupId, uint16_t itemId, int32_t nameId, const char* format,
                int32_t textLength);
  // The fields of TProperty<T> and the whole item list.
  TListProperty& operator=(const TListProperty& other);
  ~TListProperty() override = default;

  void InitValueFromText(const char* text) override;
  CStdStr GetValueText() const override;
  void SetValueFromText(const char* text) override;

  int32_t GetItemCount() const override;
  // The empty text for an index out of range.
  CStdStr GetItemText(int32_t index) const override;
  // An index out of range sets 0 or an empty string.
  void SelectItem(int32_t index) override;
  // The index of the first item with the value of the item the text names; -1 when the text
  // names none. Deliberately not ValueFromText's fallback: an unknown text must not be found as
  // the index of the confirmed value, or callers would select that item for a typo.
  int32_t FindItem(const char* text) const override;
  // The value's 32 bits as a signed number (strings: read as a decimal number); 0 out of range.
  int32_t GetItemValueAsInt(int32_t index) const override;
  // 0 or an empty string out of range.
  virtual T GetItemValue(int32_t index) const;
  // 0 out of range.
  virtual int32_t GetItemTextId(int32_t index) const;

  // The first item added also becomes the value (InitValue).
  void AddItem(const T& value, int32_t textId);
  void AppendItem(const T& value, int32_t textId);
  // Replaces the item's value where it differs and, unless textId is -1, its text id. An
  // index out of range changes nothing; nothing is posted.
  void SetItem(int32_t index, const T& value, int32_t textId);
  // Appends the item only to an empty list, then InitValue(value).
  void InitValueWithItem(const T& value, int32_t textId);
  // -1 when no item has the value.
  int32_t IndexOfValue(const T& value) const;
  // The value of the first item whose display text is the text (a string-resource id is
  // loaded); the confirmed value when none is.
  T ValueFromText(const char* text) const;
  bool IsEmpty() const;
  // Every item, or every item but the first.
  void ClearItems(bool all);
  // Takes the other's items (the first becoming the value) and then its current value.
  bool AssignItems(const TListProperty& other);

 protected:
  struct SItem {
    T Value;
    int32_t TextId;
  };

  // The caller holds the lock.
  int32_t IndexOfValueUnlocked(const T& value) const;
  int32_t IndexOfTextUnlocked(const CStdStr& text) const;
  CStdStr ItemTextUnlocked(const SItem& item) const;

  std::vector<SItem> m_Items;
};

extern template class TListProperty<int32_t>;
extern template class TListProperty<uint32_t>;
extern template class TListProperty<CStdStr>;
