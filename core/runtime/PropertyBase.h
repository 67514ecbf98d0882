#pragma once
// The part of every typed property that does not depend on its value type: flags, ids,
// name, format, the read-back countdown, the owner link, events and the XML exchange.
// TProperty<T> (TypedProperty.h) adds the values.

#include <atomic>
#include <cstdint>

#include "core/runtime/Property.h"
#include "core/runtime/StdStr.h"

// Text-table ids the properties show.
constexpr int32_t kPropertyTextEmpty = 1;
constexpr int32_t kPropertyTextNotApplicable = 4;
constexpr int32_t kPropertyTextCustom = 13;

class CPropertyBase : public IProperty {
 public:
  // State flags.
  static constexpr uint16_t kSupported = 0x0001;
  static constexpr uint16_t kEnabled = 0x0002;
  static constexpr uint16_t kRequestPending = 0x0004;
  static constexpr uint16_t kReadError = 0x0020;
  static constexpr uint16_t kNeverRead = 0x0040;
  static constexpr uint16_t kMarked = 0x0080;
  static constexpr uint16_t kRequestMode = 0x0100;
  static constexpr uint16_t kPersistent = 0x0200;
  static constexpr uint16_t kReadOnly = 0x0400;
  static constexpr uint16_t kDirty = 0x0800;
  static constexpr uint16_t kInitialFlags = kNeverRead | kPersistent;
  static constexpr int32_t kReadingReload = 2;

  ~CPropertyBase() override = default;

  int32_t GetKind() const override { return m_Kind; }
  CStdStr GetName() const override;
  void SetNameId(int32_t nameId) override { m_NameId.store(nameId, std::memory_order_relaxed); }

  bool IsSupported() const override { return HasFlagLocked(kSupported); }
  bool IsEnabled() const override;
  bool IsRequestMode() const override { return HasFlagLocked(kRequestMode); }
  bool IsReadOnly() const override { return HasFlagLocked(kReadOnly); }
  bool IsNeverRead() const override { return HasFlagLocked(kNeverRead); }
  bool HasReadError() const override { return HasFlagLocked(kReadError); }
  bool IsPersistent() const override { return HasFlagLocked(kPersistent); }
  bool IsMarked() const override { return HasFlagLocked(kMarked); }
  bool IsDirty() const override { return HasFlag(kDirty); }

  void SetSupported(bool supported) override { ChangeFlagLocked(kSupported, supported); }
  void SetEnabled(bool enabled) override;
  void SetRequestMode(bool requestMode) override { ChangeFlagLocked(kRequestMode, requestMode); }
  void SetReadOnly(bool readOnly) override { ChangeFlagLocked(kReadOnly, readOnly); }
  void SetNeverRead(bool neverRead) override { ChangeFlag(kNeverRead, neverRead); }
  bool SetReadError(bool readError) override { return ToggleFlagLocked(kReadError, readError); }
  void SetPersistent(bool persistent) override { ChangeFlag(kPersistent, persistent); }
  void SetMarked(bool marked) override { ChangeFlag(kMarked, marked); }
  void SetDirty(bool dirty) override;

  CPropertyManager* GetOwner() const override { return m_Owner.load(std::memory_order_acquire); }
  void SetOwner(CPropertyManager* owner) override { m_Owner.store(owner, std::memory_order_release); }

  bool XmlExchange(CStructuredElement& element, bool write) override;
  bool XmlExchangeAttribute(CStructuredElement& element, bool write, bool force) override;

  void ConfirmRequest() override;
  void ResetReadings() override;
  void DecreaseReading() override;
  bool IsRequestPending() const override { return HasFlagLocked(kRequestPending); }
  bool IsReading() const override;
  bool IsSettled() const override;
  bool SetRequestPending(bool pending) override { return ToggleFlagLocked(kRequestPending, pending); }

  uint16_t GetGroupId() const override;
  uint16_t GetItemId() const override;
  void SetNotifyDirty(bool notifyDirty) override { m_NotifyDirty.store(notifyDirty, std::memory_order_relaxed); }

  int32_t GetItemCount() const override { return 0; }
  CStdStr GetItemText(int32_t index) const override { return "pure virtual"; }
  void SelectItem(int32_t index) override {}
  int32_t FindItem(const char* text) const override { return -1; }
  int32_t GetItemValueAsInt(int32_t index) const override { return -1; }

  // The raw flag word, for diagnostics and the core interface's property details.
  uint16_t GetFlags() const { return m_Flags.load(std::memory_order_relaxed); }
  // The countdown of expected read-backs.
  int32_t GetReadingCount() const;
  // Where the countdown starts when a value is set (2 unless set otherwise).
  void SetReadingCountdown(int32_t count);
  const CStdStr& GetFormat() const { return m_Format; }
  int32_t GetTextLength() const { return m_TextLength; }

 protected:
  // A null format is empty.
  CPropertyBase(uint16_t groupId, uint16_t itemId, int32_t nameId, const char* format, int32_t textLength);
  // Copies every field, owner and notify-dirty switch included.
  void AssignBase(const CPropertyBase& other);

  // Holds the owner's lock (nothing without an owner) for a scope.
  class CLock {
   public:
    explicit CLock(const CPropertyBase& property);
    ~CLock();
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

   private:
    CPropertyManager* m_Owner;
  };

  bool HasFlag(uint16_t flag) const { return (m_Flags.load(std::memory_order_relaxed) & flag) != 0; }
  bool HasFlagLocked(uint16_t flag) const;
  void ChangeFlag(uint16_t flag, bool on);
  void ChangeFlagLocked(uint16_t flag, bool on);
  // Under the lock: sets the flag to `on` and returns true when it was not already so.
  bool ToggleFlagLocked(uint16_t flag, bool on);

  // The text table's text of the id; "<Invalid>", as for an unknown id, when the table is
  // gone (a property used during shutdown).
  static CStdStr TableText(int32_t id);
  // Hands the event to the owner, when there is one and neither id is kPropertyNoId.
  void Post(int32_t code, const char* text) const;
  // The owner's OnPropertySet, after every SetValue.
  void NotifySet() const;

  // Callers hold the lock.
  bool IsSettledUnlocked() const { return m_Reading <= 0 && !HasFlag(kRequestPending); }
  bool ReturnsRequested() const { return HasFlag(kRequestMode) && !IsSettledUnlocked() && !HasFlag(kReadOnly); }

  int32_t m_Kind = ePropertyKindValue;
  // Guarded by the owner's lock.
  int32_t m_Reading = 0;
  int32_t m_ReadingReload = kReadingReload;
  CStdStr m_Format;
  int32_t m_TextLength;

 private:
  std::atomic<uint16_t> m_Flags{kInitialFlags};
  uint16_t m_GroupId;
  uint16_t m_ItemId;
  std::atomic<int32_t> m_NameId;
  std::atomic<CPropertyManager*> m_Owner{nullptr};
  std::atomic<bool> m_NotifyDirty{false};
};
