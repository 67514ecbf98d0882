#pragma once
// The interface of every setting of a device or port: a typed value with a display name, a
// confirmed value (what the device is known to hold), a requested value (asked for and not
// yet confirmed), state flags, a read-back countdown and its XML form. The value type shows
// only in TProperty<T> (TypedProperty.h); everything else is reachable through this
// interface, by index or name from the owner (PropertyManager.h).
//
// Locking: a property has no lock of its own. Once registered it takes its owner's lock,
// which is re-entrant, so all properties of one owner share it. Change events go to the
// owner's OnPropertyChanged, from any thread, mostly after the lock is released; the one
// exception is the "Set Dirty - Status" event of a SetValue, which is posted inside it.
//
// Text arguments are zero-terminated; null counts as empty.

#include <cstdint>

#include "core/runtime/StdStr.h"

class CPropertyManager;
class CStructuredElement;

// Kinds (GetKind).
enum EPropertyKind : int32_t {
  ePropertyKindValue = 0,
  ePropertyKindList = 1,
  ePropertyKindBitmap = 2,
};

// Change codes handed to CPropertyManager::OnPropertyChanged.
enum EPropertyChange : int32_t {
  ePropertyChangeEnabled = 2,
  ePropertyChangeRequestPending = 4,
  ePropertyChangeValueRead = 8,
  ePropertyChangeStatus = 16,
  ePropertyChangeReadError = 32,
  ePropertyChangeDirty = 2048,
};

// Group or item id of a property that posts no events.
constexpr uint16_t kPropertyNoId = 0xFFFF;

class IProperty {
 public:
  IProperty() = default;
  IProperty(const IProperty&) = delete;
  IProperty& operator=(const IProperty&) = delete;
  virtual ~IProperty() = default;

  virtual int32_t GetKind() const = 0;
  // The text-table text of the name id; "<Invalid>" for an unknown id.
  virtual CStdStr GetName() const = 0;
  virtual void SetNameId(int32_t nameId) = 0;
  // Text that does not parse keeps the confirmed value. Init sets confirmed and requested
  // value without events; Set goes through SetValue (and so always posts a status event).
  virtual void InitValueFromText(const char* text) = 0;
  // "Not Applicable" for an unsupported property without a format.
  virtual CStdStr GetValueText() const = 0;
  virtual void SetValueFromText(const char* text) = 0;
  // The current value counts as read back from the device.
  virtual void MarkValueRead(const char* text) = 0;

  virtual bool IsSupported() const = 0;
  // Only when also supported.
  virtual bool IsEnabled() const = 0;
  virtual bool IsRequestMode() const = 0;
  // Never sent to the device, never read from XML, GetValue gives the confirmed value.
  virtual bool IsReadOnly() const = 0;
  virtual bool IsNeverRead() const = 0;
  virtual bool HasReadError() const = 0;
  // Takes part in the XML exchange.
  virtual bool IsPersistent() const = 0;
  virtual bool IsMarked() const = 0;
  virtual bool IsDirty() const = 0;

  virtual void SetSupported(bool supported) = 0;
  // Posts "Set Enabled" when IsEnabled() differs from the argument.
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetRequestMode(bool requestMode) = 0;
  virtual void SetReadOnly(bool readOnly) = 0;
  virtual void SetNeverRead(bool neverRead) = 0;
  // True when the flag changed.
  virtual bool SetReadError(bool readError) = 0;
  virtual void SetPersistent(bool persistent) = 0;
  virtual void SetMarked(bool marked) = 0;
  // Setting posts "Set Dirty - Status" when notify dirty is on; clearing is silent.
  virtual void SetDirty(bool dirty) = 0;

  virtual CPropertyManager* GetOwner() const = 0;
  virtual void SetOwner(CPropertyManager* owner) = 0;

  // The property as a child element (or attribute) named by its sanitised name, carrying
  // its value text. Not persistent: false. Reading: false when read-only or absent.
  virtual bool XmlExchange(CStructuredElement& element, bool write) = 0;
  // Reading with force (or a changed value) in request mode makes the value a pending request.
  virtual bool XmlExchangeAttribute(CStructuredElement& element, bool write, bool force) = 0;

  // The request cycle (TypedProperty.h describes it).
  virtual void RemoveRequest() = 0;
  virtual void ConfirmRequest() = 0;
  virtual void ResetReadings() = 0;
  virtual void DecreaseReading() = 0;
  virtual bool IsRequestPending() const = 0;
  virtual bool IsReading() const = 0;
  // No request pending and no read-back expected.
  virtual bool IsSettled() const = 0;
  // True when the flag changed; posts nothing.
  virtual bool SetRequestPending(bool pending) = 0;

  virtual uint16_t GetGroupId() const = 0;
  virtual uint16_t GetItemId() const = 0;
  virtual void SetNotifyDirty(bool notifyDirty) = 0;

  // List operations; a plain property has no items.
  virtual int32_t GetItemCount() const = 0;
  virtual CStdStr GetItemText(int32_t index) const = 0;
  virtual void SelectItem(int32_t index) = 0;
  // -1 when the text names no item.
  virtual int32_t FindItem(const char* text) const = 0;
  virtual int32_t GetItemValueAsInt(int32_t index) const = 0;
};
