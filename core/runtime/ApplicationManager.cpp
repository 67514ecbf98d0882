/*
 * Keeps the texts that name the application for the whole process and joins them with the PC's
 * host name and addresses into one identity line. Counters held by the including units create and
 * delete the single instance, so GetInstance gives a usable pointer only while a counter lives.
 * Each text is read and written under m_Mutex; GetIdentity gathers the network data first, so that
 * lock is not held during those lookups.
 */
#include "core/runtime/ApplicationManager.h"

#include "core/runtime/HostNames.h"
#include "core/runtime/ProcessObjects.h"

namespace {

// Zero before any start-up code runs; changed only during start-up and exit, on one thread.
int32_t g_ApplicationManagerUses;
CApplicationManager* g_ApplicationManager;

}  // namespace

ApplicationManagerInit::ApplicationManagerInit() {
  // The count is compared before it goes up: three counters see 0, 1 and 2, so only the first
  // creates the instance.
  if (g_ApplicationManagerUses++ == 0) {
    g_ApplicationManager = new CApplicationManager();
    RecordProcessObjectEvent("CApplicationManager", true);
  }
}

ApplicationManagerInit::~ApplicationManagerInit() {
  if (--g_ApplicationManagerUses == 0 && g_ApplicationManager) {
    RecordProcessObjectEvent("CApplicationManager", false);
    delete g_ApplicationManager;
    g_ApplicationManager = nullptr;
  }
}

CApplicationManager* CApplicationManager::GetInstance() { return g_ApplicationManager; }

CStdStr CApplicationManager::GetFamily() const {
  TCheckedLock guard(m_Mutex);
  return m_Family;
}

CStdStr CApplicationManager::GetApplication() const {
  TCheckedLock guard(m_Mutex);
  return m_Application;
}

CStdStr CApplicationManager::GetVersion() const {
  TCheckedLock guard(m_Mutex);
  return m_Version;
}

CStdStr CApplicationManager::GetOsText() const {
  TCheckedLock guard(m_Mutex);
  return m_OsText;
}

CStdStr CApplicationManager::GetDataFolder() const {
  TCheckedLock guard(m_Mutex);
  return m_DataFolder;
}

void CApplicationManager::SetFamily(const char* family) {
  TCheckedLock guard(m_Mutex);
  m_Family = family;
}

void CApplicationManager::SetApplication(const char* application) {
  TCheckedLock guard(m_Mutex);
  m_Application = application;
}

void CApplicationManager::SetVersion(const char* version) {
  TCheckedLock guard(m_Mutex);
  m_Version = version;
}

void CApplicationManager::SetOsText(const char* osText) {
  TCheckedLock guard(m_Mutex);
  m_OsText = osText;
}

CStdStr CApplicationManager::GetIdentity() const {
  std::vector<CStdStr> addresses;
  GetLocalIpAddresses(addresses);
  return BuildIdentityText(*this, GetLocalHostName(), addresses);
}

CStdStr BuildIdentityText(const CApplicationManager& manager, const CStdStr& hostName,
                          const std::vector<CStdStr>& addresses) {
  CStdStr joined;
  for (const CStdStr& address : addresses) {
    if (address == "127.0.0.1") continue;
    // Tests the joined text, not the index, so a skipped first address leaves no leading comma:
    // loopback, A, B gives "A,B".
    if (!joined.empty()) joined += ',';
    joined += address;
  }
  // One lock covers all the fields, so no setter can change one halfway through. The members are
  // read directly because the getters would take this non-re-entrant mutex again.
  TCheckedLock guard(manager.m_Mutex);
  // Built by appending rather than formatting: the pieces have no length limit.
  CStdStr identity;
  identity += "Family=\"" + manager.m_Family;
  identity += "\", Application=\"" + manager.m_Application;
  identity += "\", Version=\"" + manager.m_Version;
  identity += "\", OS=\"" + manager.m_OsText;
  identity += "\", PcName=\"" + hostName;
  identity += "\", IpAddress=\"" + joined + "\"";
  if (manager.m_ConnectionMarker) identity += ", 3rdPartyConnection=true";
  return identity;
}
