#pragma once
// TRectangleProperty<int32_t>: a rectangle property whose text is "left,top,right,bottom".
// Text that does not give all four numbers keeps the confirmed rectangle.

#include <cstdint>

#include "core/runtime/Rectangle.h"
#include "core/runtime/TypedProperty.h"

extern template class TProperty<TRectangle<int32_t>>;

template <class T>
class TRectangleProperty : public TProperty<TRectangle<T>> {
 public:
  TRectangleProperty(T left, T top, T right, T bottom, uint16_t groupId, uint16_t itemId, int32_t nameId,
                     const char* format, int32_t textLength);
  ~TRectangleProperty() override = default;

  // The rectangle's text, supported or not.
  CStdStr GetValueText() const override;
  void SetValueFromText(const char* text) override;
  // The rectangle of the text counts as read back.
  void MarkValueRead(const char* text) override;
};

extern template class TRectangleProperty<int32_t>;
