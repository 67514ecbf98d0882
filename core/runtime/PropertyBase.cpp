/*
 * Keeps the part of a property's state that does not depend on its value type: a word of flag
 * bits, the countdown of expected read-backs and the link to an owner. Fields that must agree are
 * handled under the owner's lock, while single flag bits can also change atomically without it.
 * ConfirmRequest and DecreaseReading change state inside a lock scope and post their events to the
 * owner once that scope has ended. The XML exchange works on value text, through virtual methods
 * that derived classes supply.
 */
#include "core/runtime/PropertyBase.h"

#include <algorithm>

#include "core/runtime/PropertyManager.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextTable.h"

// The format is tested for null first because a string_view must not be built from a null pointer.
CPropertyBase::CPropertyBase(uint16_t groupId, uint16_t itemId, int32_t nameId, const char* format, int32_t textLength)
    : m_Format(format != nullptr ? CStdStr(std::string_view(format)) : CStdStr()),
      m_TextLength(textLength),
      m_GroupId(groupId),
      m_ItemId(itemId),
      m_NameId(nameId) {}

// Takes no lock itself. The copy gets the same owner pointer but is not entered in that owner's
// list.
void CPropertyBase::AssignBase(const CPropertyBase& other) {
  m_Kind = other.m_Kind;
  m_Reading = other.m_Reading;
  m_ReadingReload = other.m_ReadingReload;
  m_Format = other.m_Format;
  m_TextLength = other.m_TextLength;
  m_Flags.store(other.m_Flags.load(std::memory_order_relaxed), std::memory_order_relaxed);
  m_GroupId = other.m_GroupId;
  m_ItemId = other.m_ItemId;
  m_NameId.store(other.m_NameId.load(std::memory_order_relaxed), std::memory_order_relaxed);
  m_Owner.store(other.GetOwner(), std::memory_order_release);
  m_NotifyDirty.store(other.m_NotifyDirty.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// Keeps the owner found here, so that the destructor unlocks the same lock even if SetOwner runs
// in between.
CPropertyBase::CLock::CLock(const CPropertyBase& property) : m_Owner(property.GetOwner()) {
  if (m_Owner != nullptr) m_Owner->GetLock().Lock();
}

CPropertyBase::CLock::~CLock() {
  if (m_Owner != nullptr) m_Owner->GetLock().Unlock();
}

CStdStr CPropertyBase::GetName() const { return TableText(m_NameId.load(std::memory_order_relaxed)); }

CStdStr CPropertyBase::TableText(int32_t id) {
  const CTextTable* table = CTextTable::GetInstance();
  return table != nullptr ? table->GetText(id) : CStdStr("<Invalid>");
}

bool CPropertyBase::HasFlagLocked(uint16_t flag) const {
  CLock lock(*this);
  return HasFlag(flag);
}

void CPropertyBase::ChangeFlag(uint16_t flag, bool on) {
  if (on) {
    m_Flags.fetch_or(flag, std::memory_order_relaxed);
  } else {
    // The complement is computed as an int, so it is cut back to 16 bits: clearing kRequestPending
    // (0x0004) keeps the bits of 0xFFFB.
    m_Flags.fetch_and(static_cast<uint16_t>(~flag), std::memory_order_relaxed);
  }
}

void CPropertyBase::ChangeFlagLocked(uint16_t flag, bool on) {
  CLock lock(*this);
  ChangeFlag(flag, on);
}

// Test and change share one lock scope; ConfirmRequest and DecreaseReading use the result to post
// a change event just for a real change.
bool CPropertyBase::ToggleFlagLocked(uint16_t flag, bool on) {
  CLock lock(*this);
  if (HasFlag(flag) == on) return false;
  ChangeFlag(flag, on);
  return true;
}

bool CPropertyBase::IsEnabled() const {
  CLock lock(*this);
  return HasFlag(kSupported) && HasFlag(kEnabled);
}

void CPropertyBase::SetEnabled(bool enabled) {
  // IsEnabled() needs kSupported as well, so support has to be set before enabling, as AddProperty
  // does.
  if (enabled == IsEnabled()) return;
  ChangeFlagLocked(kEnabled, enabled);
  Post(ePropertyChangeEnabled, "Set Enabled");
}

void CPropertyBase::SetDirty(bool dirty) {
  ChangeFlag(kDirty, dirty);
  // Posted even when the flag was already set.
  if (dirty && m_NotifyDirty.load(std::memory_order_relaxed)) Post(ePropertyChangeDirty, "Set Dirty - Status");
}

void CPropertyBase::Post(int32_t code, const char* text) const {
  CPropertyManager* owner = GetOwner();
  if (owner == nullptr || m_GroupId == kPropertyNoId || m_ItemId == kPropertyNoId) return;
  owner->OnPropertyChanged(m_GroupId, m_ItemId, code, text);
}

void CPropertyBase::NotifySet() const {
  CPropertyManager* owner = GetOwner();
  if (owner != nullptr) owner->OnPropertySet();
}

bool CPropertyBase::XmlExchange(CStructuredElement& element, bool write) {
  if (!IsPersistent()) return false;
  const CStdStr name = GetName();
  if (write) {
    element.AddChild(CStructuredElement(name.c_str(), GetValueText().c_str()));
    return true;
  }
  if (IsReadOnly()) return false;
  const CStructuredElement* child = element.FindChild(name.c_str());
  if (child == nullptr) return false;
  const CStdStr text = child->GetText();
  // Must be compared before InitValueFromText replaces the value.
  const bool changed = !(text == GetValueText());
  InitValueFromText(text.c_str());
  // An unchanged text clears an earlier dirty mark.
  SetDirty(changed);
  return true;
}

bool CPropertyBase::XmlExchangeAttribute(CStructuredElement& element, bool write, bool force) {
  if (!IsPersistent()) return false;
  const CStdStr name = GetName();
  if (write) {
    element.AddAttribute(name.c_str(), GetValueText().c_str());
    return true;
  }
  if (IsReadOnly()) return false;
  const CStructuredAttribute* attribute = element.FindAttribute(name.c_str());
  if (attribute == nullptr) return false;
  const CStdStr value = attribute->GetValue();
  const bool changed = !(value == GetValueText());
  InitValueFromText(value.c_str());
  SetDirty(changed || force);
  // In request mode the value just taken from the attribute is still to be confirmed, so it is set
  // again as a request and marked pending.
  if ((changed || force) && IsRequestMode()) {
    SetValueFromText(value.c_str());
    SetRequestPending(true);
  }
  return true;
}

void CPropertyBase::ConfirmRequest() {
  bool pendingChanged;
  {
    CLock lock(*this);
    pendingChanged = SetRequestPending(false);
    // Takes one off the countdown but leaves at least 1, so a read-back stays expected: 2 becomes
    // 1, and 1 or 0 also gives 1.
    m_Reading = std::max(m_Reading - 1, 1);
  }
  if (pendingChanged) {
    Post(ePropertyChangeRequestPending, "Confirm Request");
    SetDirty(true);
  }
}

void CPropertyBase::ResetReadings() {
  CLock lock(*this);
  m_Reading = m_ReadingReload;
}

// Just the step from 1 to 0 counts as expired; calls at 0 do nothing. Starting from 2, the first
// call is silent and the second reports the read error.
void CPropertyBase::DecreaseReading() {
  bool expired = false;
  {
    CLock lock(*this);
    if (m_Reading > 0) {
      --m_Reading;
      expired = m_Reading == 0;
    }
  }
  if (!expired) return;
  // The error event needs a newly set flag; the status event follows either way.
  if (SetReadError(true)) Post(ePropertyChangeReadError, "Decrease Reading - Error");
  Post(ePropertyChangeStatus, "Decrease Reading - Status");
}

bool CPropertyBase::IsReading() const {
  CLock lock(*this);
  return m_Reading > 0;
}

bool CPropertyBase::IsSettled() const {
  CLock lock(*this);
  return IsSettledUnlocked();
}

int32_t CPropertyBase::GetReadingCount() const {
  CLock lock(*this);
  return m_Reading;
}

// A running countdown keeps its count; the new start applies from the next ResetReadings.
void CPropertyBase::SetReadingCountdown(int32_t count) {
  CLock lock(*this);
  m_ReadingReload = count;
}

uint16_t CPropertyBase::GetGroupId() const {
  CLock lock(*this);
  return m_GroupId;
}

uint16_t CPropertyBase::GetItemId() const {
  CLock lock(*this);
  return m_ItemId;
}
