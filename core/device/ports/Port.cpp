/*
 * Gives derived transports their common settings, logging, last error and alert record. Both
 * constructors register the settings, fill them and then post the creation notice; the destructor
 * posts its counterpart before leaving the router. Log stores an error under m_PortLock and then
 * passes it to the router, so a quiet port still remembers its errors. The transport calls are
 * stubs here, for derived classes to override.
 */
#include "core/device/ports/Port.h"

#include <algorithm>
#include <limits>

#include "core/runtime/DataArray.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextTable.h"

namespace {

// The log router for a port that logs; none for a quiet one, or once the router is gone
// (a port that outlives it at exit).
CLogRouter* RouterUnless(bool quiet) { return quiet ? nullptr : CLogRouter::GetInstance(); }

constexpr int32_t kNameTextId = 19;
constexpr int32_t kTypeTextId = 18;
constexpr int32_t kRetriesTextId = 3500;
constexpr uint16_t kPortGroupId = 100;
constexpr uint16_t kPortCreated = 1;
constexpr uint16_t kPortDestroyed = 2;
constexpr int32_t kPortNotifyGroup = 3;
constexpr int32_t kLargestAlertDeviceId = 65535;

void AddPortTexts() {
  CTextTable* table = CTextTable::GetInstance();
  table->AddText(kNameTextId, "Name");
  table->AddText(kTypeTextId, "Type");
  table->AddText(kRetriesTextId, "Retries");
  table->AddText(3550, "Serial");
  table->AddText(3600, "TCP/IP");
  table->AddText(3650, "Advantech PIO");
  table->AddText(3700, "File");
}

}  // namespace

CPort::CPort(bool quiet)
    : CPropertyManager(quiet, "CPort property lock"),
      m_Name("Port", kNameTextId, nullptr, 0),
      m_Type(0, kTypeTextId, nullptr, 0),
      m_Retries(0, kRetriesTextId, "%d", 10) {
  SetNotifyGroup(kPortNotifyGroup);
  if (CLogRouter* router = RouterUnless(quiet)) router->AddCaller(this, m_Name.GetValue().c_str(), eLogError, true);
  RegisterSettings();
  m_Retries.SetValue(0);
  AddPortTexts();
  m_Type.InitValueWithItem(ePortTypeSerial, 3550);
  m_Type.AppendItem(ePortTypeTcpIp, 3600);
  m_Type.AppendItem(ePortTypeAdvantechPio, 3650);
  m_Type.AppendItem(ePortTypeFile, 3700);
  m_Type.SetReadOnly(true);
  PostCreation(kPortCreated);
  m_Created = true;
}

CPort::CPort(const CPort& source)
    : CPropertyManager(source.IsQuiet(), "CPort property lock"),
      m_Name("Port", kNameTextId, nullptr, 0),
      m_Type(0, kTypeTextId, nullptr, 0),
      m_Retries(0, kRetriesTextId, "%d", 10) {
  SetNotifyGroup(source.GetNotifyGroup());
  SetStateFlag(source.GetStateFlag());
  RegisterSettings();
  AddPortTexts();
  // A duplicate of "Serial Port" becomes "Duplicate of Serial Port", and a duplicate of that one
  // gets the prefix twice. The name is set before AddCaller, so the router is given the new one.
  m_Name.SetValue("Duplicate of " + source.GetName());
  // The assignments copy the source's owner too; the copies belong to this port.
  m_Type = source.m_Type;
  m_Type.SetOwner(this);
  m_Retries = source.m_Retries;
  m_Retries.SetOwner(this);
  {
    // One guard over the four reads keeps a concurrent SetSystemAlertDevice on the source from
    // leaving a mix of old and new values here. The new port's own lock is not needed while it is
    // being built.
    CSimpleLockGuard guard(source.m_PortLock);
    m_AlertDeviceId = source.m_AlertDeviceId;
    m_AlertCategory = source.m_AlertCategory;
    m_AlertValue = source.m_AlertValue;
    m_AlertArmed = source.m_AlertArmed;
  }
  if (CLogRouter* router = RouterUnless(IsQuiet()))
    router->AddCaller(this, m_Name.GetValue().c_str(), eLogError, true, &source);
  PostCreation(kPortCreated);
  m_Created = true;
}

CPort::~CPort() {
  if (m_Created) PostCreation(kPortDestroyed);
  if (CLogRouter* router = RouterUnless(IsQuiet())) router->RemoveCaller(this);
}

void CPort::RegisterSettings() {
  AddProperty(&m_Name, false, false, true, true);
  m_Name.SetReadOnly(true);
  AddProperty(&m_Type, false, true, true, true);
  AddProperty(&m_Retries, false, true, true, true);
}

// The text ends in "Port Creation" for both events; the id, 1 or 2, tells them apart. A new serial
// port is announced as "Port - Port Creation", because its SetName runs after the base
// constructor.
void CPort::PostCreation(int32_t notifyId) {
  const CStdStr text = m_Name.GetValue() + " - Port Creation";
  OnPropertyChanged(kPortGroupId, static_cast<uint16_t>(notifyId), 0, text.c_str());
}

void CPort::SerializeElements(CStructuredElement& element, bool write) {
  if (write) {
    CStructuredElement port("Port");
    // The qualified call runs the base version; an unqualified one would come back here and nest
    // children without end.
    CPropertyManager::SerializeElements(port, true);
    element.AddChild(port);
    return;
  }
  CStructuredElement* port = element.FindChild("Port");
  if (port != nullptr) CPropertyManager::SerializeElements(*port, false);
}

void CPort::SerializeAttributes(CStructuredElement& element, bool write) {
  if (write) {
    CStructuredElement port("port");
    CPropertyManager::SerializeAttributes(port, true);
    element.AddChild(port);
    return;
  }
  CStructuredElement* port = element.FindChild("port");
  if (port != nullptr) CPropertyManager::SerializeAttributes(*port, false);
}

void CPort::Open(os::CEvent* stopEvent, bool duplicate) {}

void CPort::Close() {}

int32_t CPort::Send(const CDataArray& data, os::CEvent* stopEvent) { return 0; }

int32_t CPort::Receive(CDataArray& buffer, int32_t count, os::CEvent* stopEvent) { return 0; }

void CPort::OnTransactionEnd() {}

bool CPort::ListenForClients(os::CEvent* stopEvent) { return false; }

bool CPort::IsSocketPort() { return false; }

void CPort::Purge() {}

CPort* CPort::Duplicate() { return nullptr; }

CPort* CPort::DuplicateConnection() { return Duplicate(); }

void CPort::SetName(const char* name) {
  const CStdStr text(name);
  m_Name.SetValue(text);
  if (CLogRouter* router = RouterUnless(IsQuiet())) router->SetCallerName(this, text.c_str());
}

void CPort::Log(const char* text, uint32_t level) {
  if (level == eLogError) {
    const CDateTime now = CDateTime::Now();
    // Text and time change together under the lock, which is released before the router is called,
    // so slow logging does not hold up a reader of the last error.
    CSimpleLockGuard guard(m_PortLock);
    m_LastErrorText = text;
    m_LastErrorTime = now;
  }
  if (CLogRouter* router = RouterUnless(IsQuiet())) router->Log(this, text, level);
}

// False for a quiet port at every level, although Log still keeps its errors. Do not use it to
// skip an error message, or the last error is lost.
bool CPort::IsLogEnabled(uint32_t level) const {
  CLogRouter* router = RouterUnless(IsQuiet());
  return router != nullptr && router->IsEnabled(level, this);
}

void CPort::ClearLastError() {
  CSimpleLockGuard guard(m_PortLock);
  m_LastErrorText.clear();
  m_LastErrorTime = CDateTime();
}

CStdStr CPort::GetLastErrorText() const {
  CSimpleLockGuard guard(m_PortLock);
  return m_LastErrorText;
}

CDateTime CPort::GetLastErrorTime() const {
  CSimpleLockGuard guard(m_PortLock);
  return m_LastErrorTime;
}

void CPort::SetSystemAlertDevice(int32_t deviceId, int32_t category, int32_t value) {
  // 65535 is accepted and 65536 refused. Negative ids pass, so a call with -1 three times empties
  // the record.
  if (deviceId >= 0x10000) {
    if (CLogRouter* router = RouterUnless(IsQuiet())) {
      router->LogFormatted(this, eLogError, "Port: ID of the device which will set system alert must be less than %d",
                           kLargestAlertDeviceId);
    }
    return;
  }
  CSimpleLockGuard guard(m_PortLock);
  m_AlertDeviceId = deviceId;
  m_AlertCategory = category;
  m_AlertValue = value;
}

bool CPort::HasSystemAlertDevice() const {
  CSimpleLockGuard guard(m_PortLock);
  // One value other than -1 is enough: -1, 4, -1 counts as a device.
  return m_AlertDeviceId != -1 || m_AlertCategory != -1 || m_AlertValue != -1;
}

void CPort::GetSystemAlertDevice(int32_t& deviceId, int32_t& category, int32_t& value) const {
  CSimpleLockGuard guard(m_PortLock);
  deviceId = m_AlertDeviceId;
  category = m_AlertCategory;
  value = m_AlertValue;
}

bool CPort::IsAlertArmed() const {
  CSimpleLockGuard guard(m_PortLock);
  return m_AlertArmed;
}

void CPort::SetAlertArmed(bool armed) {
  CSimpleLockGuard guard(m_PortLock);
  m_AlertArmed = armed;
}

bool CPort::IsSettingsChanged() const {
  CSimpleLockGuard guard(GetLock());
  return m_SettingsChanged;
}

void CPort::SetSettingsChanged(bool changed) {
  CSimpleLockGuard guard(GetLock());
  m_SettingsChanged = changed;
}

void CPort::LengthenForRead(CDataArray& buffer, int32_t length) {
  constexpr int64_t kLargestStep = int64_t{64} * 1024 * 1024;
  const int64_t capacity = buffer.GetCapacity();
  int64_t grown = capacity;
  // Capacity 1000 and length 1500 give 2000, while length 5000 gives 5000. A capacity of 200 MiB
  // that is one byte short grows to 264 MiB. A length that fits leaves the capacity alone.
  if (length > capacity) grown = std::max<int64_t>(length, capacity + std::min(capacity, kLargestStep));
  // The sum is formed in 64 bits and cut to the largest int32_t; length is an int32_t itself, so
  // the cut never goes below it.
  buffer.SetLength(length, static_cast<int32_t>(std::min<int64_t>(grown, std::numeric_limits<int32_t>::max())));
}
