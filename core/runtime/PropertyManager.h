#pragma once
// The owner of an object's properties and the base of CDevice and CPort. It registers the
// properties (members of the derived object; only pointers are kept), lends them its lock,
// finds them by index or name, walks them for the XML exchange and turns their change
// events into notifications of the process-wide router:
//   Group = the notify group, Category = group id, NotifyID = item id, Data = change code.
//
// Lock: one re-entrant lock guards the list and every property state of this owner.
// OnPropertyChanged runs in whichever thread changed a property, with or without that lock
// held, so a notification listener must not wait for a thread that needs it.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/runtime/SimpleLock.h"

class IProperty;
class CStructuredElement;

class CPropertyManager {
 public:
  // A quiet manager posts no notifications. `lockClass` names the lock's class in the
  // lock-order checker (see CSimpleLock): each kind of owner its own.
  explicit CPropertyManager(bool quiet, const char* lockClass = nullptr);
  CPropertyManager(const CPropertyManager&) = delete;
  CPropertyManager& operator=(const CPropertyManager&) = delete;
  // Frees the list, not the properties.
  virtual ~CPropertyManager();

  // Every property's XmlExchange (or XmlExchangeAttribute without force), in list order.
  virtual void SerializeElements(CStructuredElement& element, bool write);
  virtual void SerializeAttributes(CStructuredElement& element, bool write);
  // Posts the notification unless quiet; the description is "Property Manager (text)".
  virtual void OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text);
  // Called after every SetValue of a property; nothing here.
  virtual void OnPropertySet();

  // Owner, supported, persistent, enabled (which may post "Set Enabled"), request mode and
  // marker are set, then the property is appended. A property registered twice is listed twice.
  void AddProperty(IProperty* property, bool requestMode, bool persistent, bool marked, bool enabled);
  // Null out of range.
  IProperty* GetProperty(int32_t index);
  int32_t GetPropertyCount();
  // -1 when not registered.
  int32_t FindPropertyIndex(const IProperty* property);
  // The first property whose name, and the key, after the same transformations (sanitised
  // as an element name, then lower-cased) are equal. A string-resource id is loaded as the
  // key. Null when none.
  IProperty* FindProperty(const char* name, bool lowerCase, bool sanitise);

  // The one state byte of the owner: the configuration-changed (dirty) flag that the device
  // managers save by, which the device base also reads as its port's connection state.
  bool GetStateFlag() const;
  void SetDirtyDevice(bool dirty) { SetStateFlag(dirty); }
  int32_t GetNotifyGroup() const { return m_NotifyGroup.load(std::memory_order_relaxed); }
  void SetNotifyGroup(int32_t group) { m_NotifyGroup.store(group, std::memory_order_relaxed); }
  bool IsQuiet() const { return m_Quiet.load(std::memory_order_acquire); }

  // The lock of the list and of the registered properties.
  CSimpleLock& GetLock() const { return m_Lock; }

 protected:
  void SetStateFlag(bool state);
  // A device switches between quiet and active while it runs.
  void SetQuietFlag(bool quiet) { m_Quiet.store(quiet, std::memory_order_release); }

 private:
  mutable CSimpleLock m_Lock;
  std::vector<IProperty*> m_Properties;
  bool m_StateFlag = false;
  std::atomic<int32_t> m_NotifyGroup{-1};
  std::atomic<bool> m_Quiet;
};
