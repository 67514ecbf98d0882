/*
 * Maintains two parallel sets of lists, one for this PC and one for the remote servers, and
 * answers which location a device may record to. An id's LocalId picks the side, so LockOf,
 * LocationsOf and EntriesOf must be given ids of the same side for the lock held to cover the list
 * used. The look-ups hand out copies made under the lock; pointers into the lists stay inside the
 * methods. Notifications enter through OnNotify, which passes recorder changes and job completions
 * to their handlers. The constructor registers with the log, the notification filter and the
 * devices' seam, and the destructor withdraws from them.
 */
#include "core/storage/StorageLocationManager.h"

#include <algorithm>

#include "core/device/Device.h"
#include "core/managers/DeviceManager.h"
#include "core/runtime/HostNames.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/NotifyRouter.h"
#include "core/storage/CurrentRecordingDatabase.h"

namespace {

// Category is part of the identity here, beside what Equals compares. For a device key that tells
// kinds of device apart; for an item, whose Category holds its trigger mask, it means that the
// same location with another mask is not the same item.
bool SameDevice(const STypedExtendedId& a, const STypedExtendedId& b) {
  return a.Category == b.Category && a.Equals(b);
}

// Compares the items position by position, so a reordered list or a changed mask makes two entries
// of the same device differ. PurgeDeletedDevices relies on this to notice entries that changed
// while it held no lock.
bool SameEntry(const SDeviceStorageLocations& a, const SDeviceStorageLocations& b) {
  if (!SameDevice(a.Device, b.Device) || a.Items.size() != b.Items.size()) return false;
  for (size_t i = 0; i < a.Items.size(); ++i) {
    if (!SameDevice(a.Items[i], b.Items[i])) return false;
  }
  return true;
}

// A trigger of 0 fits any mask, even 0. Otherwise one shared bit is enough: trigger 4 fits mask 6
// (4 & 6 = 4) but not mask 3 (4 & 3 = 0).
bool MaskMatches(int32_t trigger, int32_t mask) { return trigger == 0 || (trigger & mask) != 0; }

}  // namespace

CStorageLocationManager::CStorageLocationManager() {
  if (CLogRouter* log = CLogRouter::GetInstance()) log->AddCaller(this, "Storage Location Manager", 1, true);
  m_Name = "Storage Location Manager";
  SetDeviceStorageLocations(this);
  // The triples are those that OnNotify has branches for; keep the two in step when adding or
  // dropping one.
  AddFilterTriple(2, 1, 11);
  AddFilterTriple(2, 1, 12);
  AddFilterTriple(2, 13, 33);
  AddFilterTriple(2, 13, 34);
  AddFilterTriple(2, 13, 13);
  AddFilterTriple(2, 13, 14);
  AddFilterTriple(2, 10, 39);
}

CStorageLocationManager::~CStorageLocationManager() {
  DetachRowSink();
  NotifyRemoveListener(this);
  // The seam is cleared only while it still points here, so that another manager that has been set
  // in the meantime stays in place.
  if (GetDeviceStorageLocations() == this) SetDeviceStorageLocations(nullptr);
  // The flag is set before the event, so a thread woken by the event already finds IsStopping()
  // true. The release store pairs with the acquire load there.
  m_Stop.store(true, std::memory_order_release);
  m_StopEvent.Set();
  {
    CWriteLockGuard guard(m_LocalLock);
    m_Locations.clear();
    m_Devices.clear();
  }
  if (CLogRouter* log = CLogRouter::GetInstance()) log->RemoveCaller(this);
}

// What pCaller holds depends on the triple: a device for the recorder notifications, a job id
// stored in the pointer's value for category 13. It must not be dereferenced before the triple is
// known.
void CStorageLocationManager::OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID,
                                       uint16_t Data) {
  if (Group == 2 && Category == 1 && (NotifyID == 11 || NotifyID == 12)) {
    if (CLogRouter* log = CLogRouter::GetInstance())
      log->Log(this, "OnNotify: Handling recorder add/delete notification", eLogDebug);
    // The recorder id is the low byte of Data: 0x0103 gives recorder 3.
    const auto recorderId = static_cast<uint8_t>(Data & 0xFF);
    if (NotifyID == 11) {
      OnRecorderAdded(pCaller, recorderId);
    } else if (pCaller != nullptr) {
      // The key is read from the device itself, so a null caller has to be skipped. The cast from
      // void* holds only if the poster passed the pointer as a CDevice*.
      OnRecorderDeleted(static_cast<CDevice*>(pCaller)->GetTypedExtendedId(), recorderId);
    }
    return;
  }
  if (Group == 2 && Category == 13 && (NotifyID == 33 || NotifyID == 34)) {
    // The pointer's value is the job id, not an address. 34 is passed on as the failed case, 33 as
    // the answered one.
    OnActiveRecordingsReply(static_cast<int32_t>(reinterpret_cast<intptr_t>(pCaller)), NotifyID == 34, Data);
    return;
  }
  if (Group == 2 && Category == 13 && (NotifyID == 13 || NotifyID == 14)) {
    // Both ids take the same path; only the job id is handed on, not which of the two arrived.
    OnRemoteJobEnded(static_cast<int32_t>(reinterpret_cast<intptr_t>(pCaller)));
    return;
  }
  if (Group == 2 && Category == 10 && NotifyID == 39) {
    // Written, not read: copies of a location read the mark without its lock.
    CWriteLockGuard guard(m_LocalLock);
    for (SStorageLocation& location : m_Locations) {
      CSimpleLockGuard alert(location.Lock);
      location.AlertRaised = false;
    }
  }
}

// The result points into the vector: it is good only while the side's lock is held and nothing is
// added to or erased from the list. With duplicate ids the first one is found.
SStorageLocation* CStorageLocationManager::FindLocation(std::vector<SStorageLocation>& locations,
                                                        const SObvCoreDeviceId& id) {
  for (SStorageLocation& location : locations) {
    if (location.ID.Equals(id)) return &location;
  }
  return nullptr;
}

// Searches the side that the device key's own LocalId selects, so the caller must hold
// LockOf(device). The pointer is lost once the entry list grows or shrinks.
SDeviceStorageLocations* CStorageLocationManager::FindEntry(const STypedExtendedId& device) {
  for (SDeviceStorageLocations& entry : EntriesOf(device)) {
    if (SameDevice(entry.Device, device)) return &entry;
  }
  return nullptr;
}

// Touches the local list only. Adding, removing or moving a local location marks them all, not
// just the one concerned.
void CStorageLocationManager::MarkAllModified(bool modified) {
  for (SStorageLocation& location : m_Locations) location.Modified = modified;
}

// Appends to the local list whatever the id says, and does not look for duplicates. The id should
// have a non-zero LocalId, since look-ups by id would otherwise search the remote list and miss
// it. The kept rows are taken up after the lock's block has ended, so the list is not held
// meanwhile.
int32_t CStorageLocationManager::AddStorageLocation(const SStorageLocation& location) {
  int32_t index = 0;
  {
    CWriteLockGuard guard(m_LocalLock);
    m_Locations.push_back(location);
    MarkAllModified(true);
    index = static_cast<int32_t>(m_Locations.size()) - 1;
  }
  // Rows an earlier run could not write are kept beside its recordings.
  recording_db::TakeUpKeptRows(location.FullPath);
  return index;
}

// Replaces the whole record, the Modified mark included: the mark ends up as the caller filled it
// and is not set here. An unknown id adds nothing and returns false.
bool CStorageLocationManager::SetStorageLocation(const SStorageLocation& location) {
  {
    CWriteLockGuard guard(LockOf(location.ID));
    SStorageLocation* found = FindLocation(LocationsOf(location.ID), location.ID);
    if (!found) return false;
    *found = location;
  }
  // Done for this PC's locations only, and after the write lock has been released.
  if (location.ID.LocalId != 0) recording_db::TakeUpKeptRows(location.FullPath);
  return true;
}

std::vector<CStdStr> CStorageLocationManager::GetLocalStorageLocationPaths() {
  std::vector<CStdStr> paths;
  CReadLockGuard guard(m_LocalLock);
  for (const SStorageLocation& location : m_Locations) paths.push_back(location.FullPath);
  return paths;
}

// Copies the record out under the lock of the id's side; when the id is unknown, the caller's
// location is left as it was.
bool CStorageLocationManager::GetStorageLocation(const SObvCoreDeviceId& id, SStorageLocation& location) {
  CReadLockGuard guard(LockOf(id));
  const SStorageLocation* found = FindLocation(LocationsOf(id), id);
  if (!found) return false;
  location = *found;
  return true;
}

// Works from a copy because the cleanup runs with neither side's lock held. The list may change
// during that time, so the location is searched for again under the write lock, and false is
// returned if it has gone by then.
bool CStorageLocationManager::RemoveStorageLocation(const SObvCoreDeviceId& id, bool cleanupFirst) {
  SStorageLocation copy;
  if (!GetStorageLocation(id, copy)) return false;
  if (cleanupFirst && IsLocal(id)) Cleanup(copy, CDateTime::Now(), true, true);
  CWriteLockGuard guard(LockOf(id));
  // The items go under the same write lock as the location, so no reader of this side sees an
  // entry naming a location that was just erased. Only entries on the location's own side are
  // visited.
  for (SDeviceStorageLocations& entry : EntriesOf(id)) entry.RemoveItem(copy.ID);
  std::vector<SStorageLocation>& locations = LocationsOf(id);
  auto found = std::find_if(locations.begin(), locations.end(),
                            [&](const SStorageLocation& location) { return location.ID.Equals(copy.ID); });
  if (found == locations.end()) return false;
  if (IsLocal(id)) {
    // Has to come before the erase, which invalidates found. The notification carries the low 16
    // bits of the local id.
    NotifyPost(this, 10, 15, 2, static_cast<uint32_t>(found->ID.LocalId) & 0xFFFF, "StorageLocation Manager");
  }
  locations.erase(found);
  if (IsLocal(id)) MarkAllModified(true);
  return true;
}

// The target index counts in the finished list, not the one before the removal. Moving 0 to 2 in
// A, B, C, D first leaves B, C, D and then gives B, C, A, D, with A at index 2.
int32_t CStorageLocationManager::MoveStorageLocation(int32_t from, int32_t to) {
  CWriteLockGuard guard(m_LocalLock);
  const int32_t count = static_cast<int32_t>(m_Locations.size());
  if (from == to || from < 0 || from >= count || to < 0 || to >= count) return -1;
  // A copy, not a reference: the erase on the next line would leave a reference pointing at
  // another element or past the end.
  const SStorageLocation moved = m_Locations[static_cast<size_t>(from)];
  m_Locations.erase(m_Locations.begin() + from);
  m_Locations.insert(m_Locations.begin() + to, moved);
  MarkAllModified(true);
  return to;
}

int32_t CStorageLocationManager::GetStorageLocationList(std::vector<SStorageLocation>& locations) {
  CReadLockGuard guard(m_LocalLock);
  locations = m_Locations;
  return static_cast<int32_t>(locations.size());
}

// For another server this counts what the cache holds at the moment; no request is sent, so a
// server not yet asked gives 0.
int32_t CStorageLocationManager::GetStorageLocationCount(const char* serverName) {
  if (IsLocalHostName(serverName)) {
    CReadLockGuard guard(m_LocalLock);
    return static_cast<int32_t>(m_Locations.size());
  }
  std::vector<SObvCoreDeviceId> ids;
  return GetRemoteStorageLocationIds(serverName, ids);
}

int32_t CStorageLocationManager::GetRemoteStorageLocationIds(const char* serverName,
                                                            std::vector<SObvCoreDeviceId>& ids) {
  ids.clear();
  // A null name is turned into an empty string before the comparison with each cached location's
  // ServerName.
  const CStdStr server = serverName ? serverName : "";
  CReadLockGuard guard(m_RemoteLock);
  for (const SStorageLocation& location : m_RemoteLocations) {
    if (location.ID.ServerName == server) ids.push_back(location.ID);
  }
  return static_cast<int32_t>(ids.size());
}

CStdStr CStorageLocationManager::GetStorageLocationName(const SObvCoreDeviceId& id) {
  CReadLockGuard guard(m_LocalLock);
  const SStorageLocation* found = FindLocation(m_Locations, id);
  return found ? found->Name : CStdStr();
}

CStdStr CStorageLocationManager::GetStorageLocationFullPath(const SObvCoreDeviceId& id) {
  CReadLockGuard guard(m_LocalLock);
  const SStorageLocation* found = FindLocation(m_Locations, id);
  return found ? found->FullPath : CStdStr();
}

int32_t CStorageLocationManager::GetStorageLocationMaxFileSize(const SObvCoreDeviceId& id) {
  CReadLockGuard guard(m_LocalLock);
  const SStorageLocation* found = FindLocation(m_Locations, id);
  return found ? found->MaxFileSize : 0;
}

bool CStorageLocationManager::IsStorageLocationEnabled(const SObvCoreDeviceId& id) {
  CReadLockGuard guard(m_LocalLock);
  const SStorageLocation* found = FindLocation(m_Locations, id);
  return found && found->Enabled;
}

// First means first in list order, which MoveStorageLocation can change. A disabled location is
// returned like any other.
CStdStr CStorageLocationManager::GetFirstStorageLocationFullPath() {
  CReadLockGuard guard(m_LocalLock);
  return m_Locations.empty() ? CStdStr() : m_Locations.front().FullPath;
}

CStdStr CStorageLocationManager::GetFirstStorageLocationName() {
  CReadLockGuard guard(m_LocalLock);
  return m_Locations.empty() ? CStdStr() : m_Locations.front().Name;
}

SObvCoreDeviceId CStorageLocationManager::GetFirstStorageLocationId() {
  CReadLockGuard guard(m_LocalLock);
  return m_Locations.empty() ? SObvCoreDeviceId() : m_Locations.front().ID;
}

// When several locations share the name, the first in list order wins; no match gives a default
// id.
SObvCoreDeviceId CStorageLocationManager::GetStorageLocationIdByName(const char* name) {
  const CStdStr wanted = name ? name : "";
  CReadLockGuard guard(m_LocalLock);
  for (const SStorageLocation& location : m_Locations) {
    if (location.Name == wanted) return location.ID;
  }
  return {};
}

// RecordType is tested as a set of bits: type 6 matches mask 4, but not mask 1. A mask of 0
// matches nothing, unlike a trigger of 0 in GetAvailableStorageLocation.
SObvCoreDeviceId CStorageLocationManager::GetFirstStorageLocationByRecordType(int32_t recordTypeMask) {
  CReadLockGuard guard(m_LocalLock);
  for (const SStorageLocation& location : m_Locations) {
    if ((location.RecordType & recordTypeMask) != 0) return location.ID;
  }
  return {};
}

// One marked local location is enough; marks on remote locations are not looked at.
bool CStorageLocationManager::IsModified() {
  CReadLockGuard guard(m_LocalLock);
  return std::any_of(m_Locations.begin(), m_Locations.end(),
                     [](const SStorageLocation& location) { return location.Modified; });
}

void CStorageLocationManager::SetModified(bool modified) {
  CWriteLockGuard guard(m_LocalLock);
  MarkAllModified(modified);
}

void CStorageLocationManager::SetStorageLocationModified(const SObvCoreDeviceId& id, bool modified) {
  CWriteLockGuard guard(LockOf(id));
  if (SStorageLocation* found = FindLocation(LocationsOf(id), id)) found->Modified = modified;
}

// Creates the device's entry on its first item. Whether the location exists is not checked, so
// readers must cope with items that name none.
void CStorageLocationManager::AddStorageLocationItem(const STypedExtendedId& device, const SObvCoreDeviceId& location,
                                                     int32_t mask) {
  CWriteLockGuard guard(LockOf(device));
  SDeviceStorageLocations* entry = FindEntry(device);
  if (!entry) {
    EntriesOf(device).push_back(SDeviceStorageLocations{device, {}});
    // Fetched after the push_back, because growing the vector may move the entries.
    entry = &EntriesOf(device).back();
  }
  entry->AddItem(location, mask);
}

void CStorageLocationManager::RemoveStorageLocationItem(const STypedExtendedId& device,
                                                        const SObvCoreDeviceId& location) {
  CWriteLockGuard guard(LockOf(device));
  std::vector<SDeviceStorageLocations>& entries = EntriesOf(device);
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (!SameDevice(it->Device, device)) continue;
    it->RemoveItem(location);
    // Erasing invalidates the iterator, so the loop must end right here, as the return below does.
    if (it->Items.empty()) entries.erase(it);
    return;
  }
}

bool CStorageLocationManager::GetStorageLocationItem(const STypedExtendedId& device, const SObvCoreDeviceId& location,
                                                     STypedExtendedId& item) {
  CReadLockGuard guard(LockOf(device));
  const SDeviceStorageLocations* entry = FindEntry(device);
  return entry && entry->GetItem(location, item);
}

bool CStorageLocationManager::SetStorageLocationItem(const STypedExtendedId& device, const SObvCoreDeviceId& location,
                                                     const STypedExtendedId& item) {
  CWriteLockGuard guard(LockOf(device));
  SDeviceStorageLocations* entry = FindEntry(device);
  return entry && entry->SetItem(location, item);
}

bool CStorageLocationManager::MoveStorageLocationItem(const STypedExtendedId& device, int32_t from, int32_t to) {
  CWriteLockGuard guard(LockOf(device));
  SDeviceStorageLocations* entry = FindEntry(device);
  if (!entry) return false;
  entry->MoveItem(from, to);
  return true;
}

int32_t CStorageLocationManager::GetStorageLocationItemList(const STypedExtendedId& device,
                                                           std::vector<STypedExtendedId>& items) {
  items.clear();
  CReadLockGuard guard(LockOf(device));
  if (const SDeviceStorageLocations* entry = FindEntry(device)) items = entry->Items;
  return static_cast<int32_t>(items.size());
}

// An item's Category doubles as its trigger mask, which is why it is given out as the second
// member.
std::vector<SStorageLocationItem> CStorageLocationManager::GetStorageLocationItemList(const STypedExtendedId& device) {
  std::vector<STypedExtendedId> items;
  GetStorageLocationItemList(device, items);
  std::vector<SStorageLocationItem> list;
  for (const STypedExtendedId& item : items) list.push_back({item, item.Category});
  return list;
}

int32_t CStorageLocationManager::GetStorageLocationIdsOfDevice(const STypedExtendedId& device,
                                                              std::vector<SObvCoreDeviceId>& ids) {
  ids.clear();
  std::vector<STypedExtendedId> items;
  GetStorageLocationItemList(device, items);
  // Keeps only the id part of the item; the mask in its Category is dropped.
  for (const STypedExtendedId& item : items) ids.push_back(item);
  return static_cast<int32_t>(ids.size());
}

// Counts on a copy of the items, so the device's lock is already released when
// IsStorageLocationEnabled takes the local lock for each one. The count is therefore not a single
// snapshot.
int32_t CStorageLocationManager::GetStorageLocationItemCount(const STypedExtendedId& device, bool enabledOnly) {
  std::vector<STypedExtendedId> items;
  GetStorageLocationItemList(device, items);
  if (!enabledOnly) return static_cast<int32_t>(items.size());
  return static_cast<int32_t>(std::count_if(items.begin(), items.end(), [&](const STypedExtendedId& item) {
    return IsStorageLocationEnabled(item);
  }));
}

// Looks among the local entries only, so a device known just by a remote id gets an empty id.
// Items are tried in their order, which makes it the priority. With trigger 4 and items A (mask
// 1), B (mask 6, disabled) and C (mask 4, enabled), A fails the mask, B is passed over and C is
// returned.
SObvCoreDeviceId CStorageLocationManager::GetAvailableStorageLocation(const STypedExtendedId& device,
                                                                      int32_t trigger) {
  CReadLockGuard guard(m_LocalLock);
  std::vector<STypedExtendedId> items;
  for (const SDeviceStorageLocations& entry : m_Devices) {
    if (SameDevice(entry.Device, device)) {
      items = entry.Items;
      break;
    }
  }
  for (const STypedExtendedId& item : items) {
    if (!MaskMatches(trigger, item.Category)) continue;
    SStorageLocation location;
    // An item whose location no longer exists is passed over like a disabled one. If the item
    // names a remote location, the remote lock is taken here inside the local one, which is the
    // required order.
    if (GetStorageLocation(item, location) && location.Enabled) return location.ID;
  }
  return {};
}

int32_t CStorageLocationManager::GetStorageLocationDeviceList(std::vector<STypedExtendedId>& devices) {
  devices.clear();
  CReadLockGuard guard(m_LocalLock);
  for (const SDeviceStorageLocations& entry : m_Devices) devices.push_back(entry.Device);
  return static_cast<int32_t>(devices.size());
}

// Searches the entries on the side of the location's id, not of any device, so one lock covers the
// whole search.
int32_t CStorageLocationManager::GetDevicesUsingStorageLocation(const SObvCoreDeviceId& location,
                                                               std::vector<STypedExtendedId>& devices) {
  devices.clear();
  CReadLockGuard guard(LockOf(location));
  for (const SDeviceStorageLocations& entry : EntriesOf(location)) {
    STypedExtendedId item;
    if (entry.GetItem(location, item)) devices.push_back(entry.Device);
  }
  return static_cast<int32_t>(devices.size());
}

// Intersects the users of each location. If the first is used by devices 1, 2 and 3, the second by
// 2 and 3 and the third by 3 alone, the list shrinks from 1, 2, 3 to 2, 3 and then to 3. No
// locations give no devices.
int32_t CStorageLocationManager::GetDevicesUsingStorageLocations(const std::vector<SObvCoreDeviceId>& locations,
                                                                std::vector<STypedExtendedId>& devices) {
  devices.clear();
  CReadLockGuard guard(m_LocalLock);
  for (const SObvCoreDeviceId& location : locations) {
    std::vector<STypedExtendedId> users;
    GetDevicesUsingStorageLocation(location, users);
    // True only in the first round, where the list is seeded; later rounds are reached only with
    // devices left.
    if (devices.empty()) {
      devices = users;
    } else {
      std::erase_if(devices, [&](const STypedExtendedId& device) {
        return std::none_of(users.begin(), users.end(),
                            [&](const STypedExtendedId& user) { return SameDevice(user, device); });
      });
    }
    // More than a shortcut: without it an empty intersection would look like the first round, and
    // the next location's users would fill the list again.
    if (devices.empty()) break;
  }
  return static_cast<int32_t>(devices.size());
}

// Works in three steps: copy the entries, strike from the copy those whose device is found, then
// drop from the real list what remains in the copy.
bool CStorageLocationManager::PurgeDeletedDevices() {
  std::vector<SDeviceStorageLocations> entries;
  {
    CReadLockGuard guard(m_LocalLock);
    entries = m_Devices;
  }
  // Asked without the lock: the device managers call in here while they delete devices.
  std::erase_if(entries, [](const SDeviceStorageLocations& entry) { return FindDeviceGlobal(entry.Device, true); });
  if (entries.empty()) return false;
  CWriteLockGuard guard(m_LocalLock);
  const size_t before = m_Devices.size();
  // Whole entries are compared, not just device keys. An entry that was given or lost an item
  // since the copy was made no longer matches and stays until a later call.
  std::erase_if(m_Devices, [&](const SDeviceStorageLocations& entry) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const SDeviceStorageLocations& gone) { return SameEntry(gone, entry); });
  });
  // Compares sizes because the entries found gone may have been changed or removed by others
  // before the write lock was obtained.
  return m_Devices.size() != before;
}

int32_t CStorageLocationManager::GetStorageMode() {
  CSimpleLockGuard guard(m_ModeLock);
  return m_StorageMode;
}

// No file is ever wanted back: a file that a player has open can be deleted while it reads on.
bool CStorageLocationManager::ReleaseFileInUse(const char*) { return false; }
