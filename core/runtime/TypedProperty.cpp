/*
 * Keeps a confirmed and a requested value per property and moves them through the request cycle.
 * Each change is made under the property's lock, while the events it causes are collected as
 * booleans and posted once the lock is released. Text input goes through ParseValue into the same
 * InitValue and SetValue that typed callers use. The member bodies are here and not in the header,
 * so the instantiations at the end decide which value types link.
 */
#include "core/runtime/TypedProperty.h"

#include <cstdio>
#include <vector>

#include "core/runtime/PropertyManager.h"
#include "core/runtime/PropertyValueText.h"
#include "core/runtime/Rectangle.h"

template <class T>
TProperty<T>::TProperty(const T& initial, int32_t nameId, const char* format, int32_t textLength)
    : TProperty(initial, kPropertyNoId, kPropertyNoId, nameId, format, textLength) {}

template <class T>
TProperty<T>::TProperty(const T& initial, uint16_t groupId, uint16_t itemId, int32_t nameId, const char* format,
                        int32_t textLength)
    : CPropertyBase(groupId, itemId, nameId, format, textLength), m_Confirmed(initial), m_Requested(initial) {
  // The format goes to snprintf and the scanner with the value: it must fit the type.
  m_Format = property_text::CheckFormat(m_Format, property_text::KindOf(static_cast<const T*>(nullptr)));
}

template <class T>
TProperty<T>& TProperty<T>::operator=(const TProperty& other) {
  if (this == &other) return *this;
  // Holding the source's lock across both steps makes the base fields and the two values come from
  // the same moment.
  CLock lock(other);
  AssignBase(other);
  m_Confirmed = other.m_Confirmed;
  m_Requested = other.m_Requested;
  return *this;
}

template <class T>
bool TProperty<T>::ParseValue(const char* text, T& value) const {
  return property_text::Parse(CStdStr(text), m_Format, value);
}

template <class T>
void TProperty<T>::InitValueFromText(const char* text) {
  // The parse result is not checked: the value starts as the confirmed one, so a text that leaves
  // it untouched initialises the property with what it already had.
  T value = GetConfirmedValue();
  ParseValue(text, value);
  InitValue(value);
}

template <class T>
void TProperty<T>::SetValueFromText(const char* text) {
  T value = GetConfirmedValue();
  ParseValue(text, value);
  SetValue(value);
}

template <class T>
CStdStr TProperty<T>::GetValueText() const {
  if (m_Format.empty() && !IsSupported()) return TableText(kPropertyTextNotApplicable);
  return ValueToText(GetValue());
}

template <class T>
void TProperty<T>::MarkValueRead(const char* text) {
  // The text is not used. The current value is reported back as if read, so during an open request
  // the requested value becomes the confirmed one.
  SetValueRead(GetValue());
}

template <class T>
T TProperty<T>::GetValue() const {
  CLock lock(*this);
  return ReturnsRequested() ? m_Requested : m_Confirmed;
}

template <class T>
T TProperty<T>::GetRequestedValue() const {
  CLock lock(*this);
  return m_Requested;
}

template <class T>
T TProperty<T>::GetConfirmedValue() const {
  CLock lock(*this);
  return m_Confirmed;
}

template <class T>
void TProperty<T>::SetValue(const T& value) {
  bool pendingChanged = false;
  {
    CLock lock(*this);
    pendingChanged = SetValueUnlocked(value);
  }
  // Posted outside the lock's block, so handlers do not run with this call's lock held.
  PostSetValue(pendingChanged);
}

template <class T>
bool TProperty<T>::SetValueUnlocked(const T& value) {
  // Changes are detected by the exact comparison: a bit set's ValuesEqual ("all bits of b
  // are in a") would hide every value that only adds or only clears bits.
  if (HasFlag(kRequestMode)) {
    // Compared with the last request, not the confirmed value: asking for the same value twice
    // does not mark the property dirty again, but it still renews the request and its countdown.
    if (!(value == m_Requested)) SetDirty(true);
    m_Requested = value;
    const bool pendingChanged = SetRequestPending(true);
    m_Reading = m_ReadingReload;
    return pendingChanged;
  }
  if (!(value == m_Confirmed)) {
    m_Confirmed = value;
    SetDirty(true);
  }
  return false;
}

template <class T>
void TProperty<T>::PostSetValue(bool pendingChanged) const {
  if (pendingChanged) Post(ePropertyChangeRequestPending, "Set Value - Request Pending");
  Post(ePropertyChangeStatus, "Set Value - Status");
  NotifySet();
}

template <class T>
CStdStr TProperty<T>::ValueToText(const T& value) const {
  return property_text::Format(value, m_Format, m_TextLength);
}

template <class T>
bool TProperty<T>::ValuesEqual(const T& a, const T& b) const {
  return a == b;
}

template <class T>
void TProperty<T>::InitValue(const T& value) {
  CLock lock(*this);
  m_Confirmed = value;
  m_Requested = value;
  m_Reading = 0;
  SetDirty(false);
}

template <class T>
void TProperty<T>::SetValueRead(const T& value) {
  bool errorCleared;
  bool valid;
  {
    CLock lock(*this);
    const bool wasNeverRead = HasFlag(kNeverRead);
    // The flag was saved first because this clears it, and the first read must count as valid even
    // when it equals the initial value.
    SetNeverRead(false);
    errorCleared = SetReadError(false);
    // Needs the old confirmed value and the countdown before its decrement. With confirmed 5 and
    // countdown 2, reading 5 is not valid and leaves 1; reading 5 again is valid because the
    // countdown ends there.
    valid = wasNeverRead || !(value == m_Confirmed) || m_Reading == 1;
    if (m_Reading > 0) --m_Reading;
    m_Confirmed = value;
  }
  if (errorCleared) Post(ePropertyChangeReadError, "Set Value Read - Error");
  if (valid) {
    Post(ePropertyChangeValueRead, "Set Value Read - Valid");
    SetDirty(true);
  }
}

template <class T>
void TProperty<T>::RemoveRequest() {
  bool pendingChanged;
  {
    CLock lock(*this);
    // Must come before the pending flag and countdown are cleared, since GetValue gives the
    // requested value only while the request is open. GetValue locks again, so CLock has to allow
    // nesting on one thread.
    m_Confirmed = GetValue();
    pendingChanged = SetRequestPending(false);
    m_Reading = 0;
  }
  if (pendingChanged) Post(ePropertyChangeRequestPending, "Remove Request");
}

bool StringPropertyEquals(const TProperty<CStdStr>& property, const char* text) {
  return property.GetValue() == CStdStr(CStdStr(text));
}

bool StringPropertyDiffers(const TProperty<CStdStr>& property, const char* text) {
  return !StringPropertyEquals(property, text);
}

// A new value type needs a line here, or its users fail to link.
template class TProperty<int32_t>;
template class TProperty<uint32_t>;
template class TProperty<bool>;
template class TProperty<CStdStr>;
template class TProperty<std::string>;
template class TProperty<TRectangle<int32_t>>;
