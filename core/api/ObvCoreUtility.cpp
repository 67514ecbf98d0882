/*
 * Resolves the interface's ids to devices and managers, and compares, orders and converts those
 * ids. An id with a file number is answered by one of two registered tables; any other is cut down
 * to a key of local id, remote id and server name and put to the device managers. The two table
 * pointers are the only state kept here, and they are atomics, so a lookup reads them without a
 * lock.
 */
#include "core/api/ObvCoreUtility.h"

#include <atomic>

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreDeviceManagers.h"
#include "core/api/ObvCoreFileTable.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/device/Device.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/HostNames.h"
#include "core/runtime/UseLock.h"

namespace {

constinit std::atomic<IObvCoreFileTable*> g_MovieFileTable{nullptr};
constinit std::atomic<IObvCoreFileTable*> g_AudioFileTable{nullptr};

// The pointer is loaded once, so the null test and the call use the same table even if it is
// withdrawn in between. The acquire pairs with the release in the setters' exchange: whoever sees
// a new table also sees what was written to it before registration.
CDevice* FindInFileTable(const std::atomic<IObvCoreFileTable*>& registered, int32_t fileId) {
  IObvCoreFileTable* table = registered.load(std::memory_order_acquire);
  return table ? table->FindDevice(fileId) : nullptr;
}

// The file ids are dropped, so two ids that differ only in MovieFileId or AudioFileId give
// identical keys.
SObvCoreDeviceId KeyOf(const SObvCoreExtendedId& id) {
  return SObvCoreDeviceId(id.LocalId, id.RemoteId, id.RemoteServerName.c_str());
}

bool IsRemoteOnly(const SObvCoreExtendedId& id) {
  return id.LocalId == 0 && id.MovieFileId == 0 && id.AudioFileId == 0 && id.RemoteId != 0;
}

// Names that resolve to nothing or to this PC count as one server when ids are ordered.
bool IsLoopbackOrUnresolved(const CStdStr& address) {
  return address.empty() || address == "localhost" || address == "127.0.0.1";
}

}  // namespace

CDevice* CObvCoreUtility::GetDevice(const SObvCoreExtendedId& id, bool byLocalId, bool inManagedList,
                                    bool viaRemoteCache) {
  if (id.MovieFileId != 0) return FindInFileTable(g_MovieFileTable, id.MovieFileId);
  if (id.AudioFileId != 0) return FindInFileTable(g_AudioFileTable, id.AudioFileId);
  IObvCoreDeviceManagers* managers = GetObvCoreDeviceManagers();
  if (!managers) return nullptr;
  const SObvCoreDeviceId key = KeyOf(id);
  // Once the category yields a manager, its answer is final: a null from it does not lead on to
  // the scan below.
  if (CDeviceManager* manager = managers->GetDeviceManager(managers->GetDeviceCategory(key))) {
    return managers->FindDevice(manager, key, byLocalId, viaRemoteCache, inManagedList);
  }
  if (!IsRemoteOnly(id)) return nullptr;
  for (CDeviceManager* manager : managers->GetManagers()) {
    if (CDevice* device = managers->FindDevice(manager, key, byLocalId, viaRemoteCache, inManagedList)) {
      CObvCoreApiTrace::DebugInfo("CObvCoreUtility::GetDevice() Remote Device already do not exist.(instance exists) %s",
                                  CObvCoreApiTrace::FormatId(id).c_str());
      return device;
    }
  }
  return nullptr;
}

IObvCoreFileTable* CObvCoreUtility::SetMovieFileTable(IObvCoreFileTable* table) {
  IObvCoreFileTable* replaced = g_MovieFileTable.exchange(table, std::memory_order_acq_rel);
  // The use lock keeps its own registration, so both must change together, or an id could be
  // locked through one table and looked up in another.
  CObvCoreUseLock::SetMovieFileTable(table);
  return replaced;
}

IObvCoreFileTable* CObvCoreUtility::SetAudioFileTable(IObvCoreFileTable* table) {
  IObvCoreFileTable* replaced = g_AudioFileTable.exchange(table, std::memory_order_acq_rel);
  CObvCoreUseLock::SetAudioFileTable(table);
  return replaced;
}

int32_t CObvCoreUtility::ToExtendedId(const SObvCoreDeviceId& key, SObvCoreExtendedId& id) {
  id = SObvCoreExtendedId(key.LocalId, key.RemoteId, key.ServerName.c_str());
  return OBV_OK;
}

int32_t CObvCoreUtility::ToDeviceId(const SObvCoreExtendedId& id, SObvCoreDeviceId& key) {
  key = KeyOf(id);
  return OBV_OK;
}

CDeviceManager* CObvCoreUtility::GetManager(const SObvCoreExtendedId& id) {
  IObvCoreDeviceManagers* managers = GetObvCoreDeviceManagers();
  if (!managers) return nullptr;
  const int32_t category = managers->GetDeviceCategory(KeyOf(id));
  return category == 0 ? nullptr : managers->GetDeviceManager(category);
}

STypedExtendedId CObvCoreUtility::ToTypedExtendedId(const SObvCoreExtendedId& id) {
  // Declared before the lookup so that it is destroyed last, after the returned key has been built
  // from the device.
  CObvCoreDeviceHolds holds;
  CDevice* device = GetDevice(id, true, false, true);
  return device ? device->GetTypedExtendedId() : STypedExtendedId();
}

int32_t CObvCoreUtility::DeviceExists(const SObvCoreExtendedId& id, bool inList, bool inCache, bool inRemoteList) {
  IObvCoreDeviceManagers* managers = GetObvCoreDeviceManagers();
  if (!managers) return OBV_FALSE;
  const SObvCoreDeviceId key = KeyOf(id);
  // Asks the managers in turn instead of going by category, and stops at the first that has the
  // key.
  for (CDeviceManager* manager : managers->GetManagers()) {
    if (managers->HasDevice(manager, key, inList, inCache, inRemoteList)) return OBV_OK;
  }
  return OBV_FALSE;
}

bool CObvCoreUtility::IsSameDevice(const SObvCoreExtendedId& a, const SObvCoreExtendedId& b) {
  return KeyOf(a).Equals(KeyOf(b));
}

bool CObvCoreUtility::IsSameServer(const SObvCoreExtendedId& a, const SObvCoreExtendedId& b) {
  return KeyOf(a).IsSameServer(b.RemoteServerName.c_str());
}

bool CObvCoreUtility::ExtendedIdLess(const SObvCoreExtendedId& a, const SObvCoreExtendedId& b) {
  if (a.LocalId != 0 && b.LocalId != 0) return a.LocalId < b.LocalId;
  if (a.MovieFileId != 0 && b.MovieFileId != 0) return a.MovieFileId < b.MovieFileId;
  if (a.AudioFileId != 0 && b.AudioFileId != 0) return a.AudioFileId < b.AudioFileId;
  const CStdStr addressA = GetServerIpAddress(a.RemoteServerName.c_str(), false);
  const CStdStr addressB = GetServerIpAddress(b.RemoteServerName.c_str(), false);
  if (IsRemoteOnly(a) && IsRemoteOnly(b)) {
    const bool sameServer = a.RemoteServerName == b.RemoteServerName || addressA == addressB ||
                            (IsLoopbackOrUnresolved(addressA) && IsLoopbackOrUnresolved(addressB));
    if (sameServer) return a.RemoteId < b.RemoteId;
  }
  return addressA < addressB;
}
