#pragma once
// TProperty<T>: a property (Property.h) over one value type. The instances are
//   TProperty<int32_t>   (the system's int and long: 32-bit signed)
//   TProperty<uint32_t>  (the system's unsigned long: 32-bit unsigned)
//   TProperty<bool>, TProperty<CStdStr>, TProperty<std::string>
//   TProperty<TRectangle<int32_t>> (RectangleProperty.h).
// Numbers and booleans take a printf/scanf format ("%d"), strings and rectangles none.
//
// The request cycle of a property in request mode:
//   SetValue(v)        requested = v, request pending, countdown 2; GetValue() gives v.
//   ConfirmRequest()   the device thread sent it: pending off, countdown max(n - 1, 1).
//   SetValueRead(r)    the device reported r: confirmed = r, countdown - 1, read error off.
//   DecreaseReading()  a read-back failed; reaching 0 sets the read error.
//   RemoveRequest()    keeps the requested value as confirmed and settles at once.
// Settled (nothing pending, countdown 0), GetValue() gives the confirmed value again.

#include <cstdint>
#include <string>

#include "core/runtime/PropertyBase.h"

template <class T>
class TProperty : public CPropertyBase {
 public:
  // Group and item id kPropertyNoId: posts no events.
  TProperty(const T& initial, int32_t nameId, const char* format, int32_t textLength);
  TProperty(const T& initial, uint16_t groupId, uint16_t itemId, int32_t nameId, const char* format,
            int32_t textLength);
  // Copies every field, owner and notify-dirty switch included: a copy into another owner's
  // member must be given that owner with SetOwner afterwards.
  TProperty& operator=(const TProperty& other);
  ~TProperty() override = default;

  void InitValueFromText(const char* text) override;
  CStdStr GetValueText() const override;
  void SetValueFromText(const char* text) override;
  void MarkValueRead(const char* text) override;
  void RemoveRequest() override;

  // The requested value while a request is open (request mode, not settled, not read-only);
  // otherwise the confirmed value.
  virtual T GetValue() const;
  virtual T GetRequestedValue() const;
  virtual T GetConfirmedValue() const;
  // In request mode a request to the device, otherwise the confirmed value. Always posts
  // "Set Value - Status" and calls the owner's OnPropertySet.
  virtual void SetValue(const T& value);
  // The value printed with the format into a buffer of text length + 33 characters.
  virtual CStdStr ValueToText(const T& value) const;
  // Bit sets answer whether every bit of b is set in a.
  virtual bool ValuesEqual(const T& a, const T& b) const;

  // Confirmed and requested value, countdown 0, not dirty; no event.
  void InitValue(const T& value);
  // A value reported by the device.
  void SetValueRead(const T& value);

 protected:
  // The value a text stands for by the type's rule; false when it gives none.
  bool ParseValue(const char* text, T& value) const;
  // SetValue in two steps, for read-modify-write under one lock: the change, with the lock
  // held (true when the request became pending), then its events, after the lock is released.
  bool SetValueUnlocked(const T& value);
  void PostSetValue(bool pendingChanged) const;

  T m_Confirmed;
  T m_Requested;
};

// GetValue() of a string property compared with a text (same length and bytes).
bool StringPropertyEquals(const TProperty<CStdStr>& property, const char* text);
bool StringPropertyDiffers(const TProperty<CStdStr>& property, const char* text);

extern template class TProperty<int32_t>;
extern template class TProperty<uint32_t>;
extern template class TProperty<bool>;
extern template class TProperty<CStdStr>;
extern template class TProperty<std::string>;
