/*
 * Ties a rectangle property to its text: both setters copy the confirmed rectangle, let the parser
 * overwrite the copy and hand it to the base property, as a new value or as one read back.
 */
#include "core/runtime/RectangleProperty.h"

template <class T>
TRectangleProperty<T>::TRectangleProperty(T left, T top, T right, T bottom, uint16_t groupId, uint16_t itemId,
                                          int32_t nameId, const char* format, int32_t textLength)
    : TProperty<TRectangle<T>>(TRectangle<T>{left, top, right, bottom}, groupId, itemId, nameId, format, textLength) {}

template <class T>
CStdStr TRectangleProperty<T>::GetValueText() const {
  return TRectangleToText(this->GetValue());
}

template <class T>
void TRectangleProperty<T>::SetValueFromText(const char* text) {
  TRectangle<T> rectangle = this->GetConfirmedValue();
  // A null text becomes an empty one here, which fails to parse.
  TRectangleFromText(CStdStr(text).c_str(), rectangle);
  this->SetValue(rectangle);
}

template <class T>
void TRectangleProperty<T>::MarkValueRead(const char* text) {
  TRectangle<T> rectangle = this->GetConfirmedValue();
  TRectangleFromText(CStdStr(text).c_str(), rectangle);
  this->SetValueRead(rectangle);
}

// The member bodies are visible only in this file, so other users link against this instantiation.
template class TRectangleProperty<int32_t>;
