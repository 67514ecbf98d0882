/*
 * Holds a list of pointers to properties and gives them one shared lock. AddProperty sets a
 * property up and appends it; lookups and the XML walks then go over the list in that order under
 * the lock. Events come back from the properties through OnPropertyChanged, which turns them into
 * router notifications without taking the lock itself.
 */
#include "core/runtime/PropertyManager.h"

#include <algorithm>

#include "core/runtime/NotifyRouter.h"
#include "core/runtime/Property.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextRoutines.h"

namespace {

// Sanitising comes before lower-casing. FindProperty puts the key and each name through the same
// steps, so that they compare alike.
CStdStr Transform(const CStdStr& name, bool lowerCase, bool sanitise) {
  CStdStr key = sanitise ? SanitizeElementName(name.c_str()) : name;
  return lowerCase ? ToLowerText(key.c_str()) : key;
}

}  // namespace

CPropertyManager::CPropertyManager(bool quiet, const char* lockClass) : m_Lock(lockClass), m_Quiet(quiet) {
  m_Lock.Initialize();
}

CPropertyManager::~CPropertyManager() = default;

void CPropertyManager::SerializeElements(CStructuredElement& element, bool write) {
  CSimpleLockGuard guard(m_Lock);
  // The lock stays held for the whole walk; the properties take it again inside, which works
  // because it is re-entrant.
  for (IProperty* property : m_Properties) property->XmlExchange(element, write);
}

void CPropertyManager::SerializeAttributes(CStructuredElement& element, bool write) {
  CSimpleLockGuard guard(m_Lock);
  for (IProperty* property : m_Properties) property->XmlExchangeAttribute(element, write, false);
}

void CPropertyManager::OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) {
  if (IsQuiet()) return;
  CStdStr description("Property Manager");
  if (text != nullptr && *text != '\0') description += CStdStr(" (") + text + ")";
  CObvCoreNotifyRouter* router = CObvCoreNotifyRouter::GetInstance();
  if (router == nullptr) return;
  router->Notify(this, GetNotifyGroup(), groupId, itemId, static_cast<uint32_t>(code), description.c_str());
}

void CPropertyManager::OnPropertySet() {}

void CPropertyManager::AddProperty(IProperty* property, bool requestMode, bool persistent, bool marked, bool enabled) {
  // The owner comes first so that the setters below already use this manager's lock.
  property->SetOwner(this);
  property->SetSupported(true);
  property->SetPersistent(persistent);
  // Needs the supported flag set above, and may post an event before the property is in the list.
  property->SetEnabled(enabled);
  property->SetRequestMode(requestMode);
  property->SetMarked(marked);
  CSimpleLockGuard guard(m_Lock);
  m_Properties.push_back(property);
}

IProperty* CPropertyManager::GetProperty(int32_t index) {
  CSimpleLockGuard guard(m_Lock);
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (index < 0 || static_cast<size_t>(index) >= m_Properties.size()) return nullptr;
  return m_Properties[static_cast<size_t>(index)];
}

int32_t CPropertyManager::GetPropertyCount() {
  CSimpleLockGuard guard(m_Lock);
  return static_cast<int32_t>(m_Properties.size());
}

int32_t CPropertyManager::FindPropertyIndex(const IProperty* property) {
  CSimpleLockGuard guard(m_Lock);
  const auto found = std::find(m_Properties.begin(), m_Properties.end(), property);
  // A property listed twice gives its first place.
  return found == m_Properties.end() ? -1 : static_cast<int32_t>(found - m_Properties.begin());
}

IProperty* CPropertyManager::FindProperty(const char* name, bool lowerCase, bool sanitise) {
  const CStdStr key = Transform(CStdStr(name), lowerCase, sanitise);
  CSimpleLockGuard guard(m_Lock);
  for (IProperty* property : m_Properties) {
    if (Transform(property->GetName(), lowerCase, sanitise) == key) return property;
  }
  return nullptr;
}

bool CPropertyManager::GetStateFlag() const {
  CSimpleLockGuard guard(m_Lock);
  return m_StateFlag;
}

void CPropertyManager::SetStateFlag(bool state) {
  CSimpleLockGuard guard(m_Lock);
  m_StateFlag = state;
}
