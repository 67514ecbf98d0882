// The look-ups of CDeviceManager over its device list, its remote devices and the cache of
// devices of recording servers, and the look-ups across managers.

#include <algorithm>

#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/RemotePcServices.h"
#include "core/runtime/UseLock.h"

namespace {

// The longest name a server's device and the server's display name make together.
constexpr size_t kCachedNameLimit = 40;

// A text of a peer without its control characters.
CStdStr WithoutControlCharacters(const CStdStr& text) {
  CStdStr clean;
  for (const char c : text) {
    // A plain char may be signed. Without the cast, the bytes of a UTF-8 sequence, 0x80 and above,
    // could compare as negative and be dropped as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) clean += c;
  }
  return clean;
}

// At most count bytes, never ending inside a UTF-8 sequence.
CStdStr CutText(const CStdStr& text, size_t count) {
  // This return also makes text[count] below a valid position, as the text is then longer than
  // count.
  if (text.size() <= count) return text;
  while (count > 0 && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80) --count;
  // The count has moved back past continuation bytes to the start of a sequence. For the bytes 61
  // C3 A9 and a count of 2, text[2] is A9, so the count drops to 1 and only 61 is kept.
  return text.substr(0, count);
}

// Compares the exact text and resolves no names; an empty server name counts as this PC.
bool IsThisPc(const CStdStr& server) { return server.empty() || server == "localhost" || server == "127.0.0.1"; }

// A device found under the lock of its collection stays alive until the calling thread's
// interface call ends (its use lock); called before that lock is released.
CDevice* Held(CDevice* device) {
  // Null passes through, so look-ups can wrap their result without a check of their own.
  if (device != nullptr) CObvCoreDeviceHolds::HoldDevice(device->GetUse());
  return device;
}

}  // namespace

// Takes no lock itself: the caller holds m_ListLock, so that the device cannot leave the list
// between being found and being held.
CDevice* CDeviceManager::FindListedDevice(int32_t localId) { return Held(m_Devices.FindById(localId)); }

// Works on a copy of the list, so that use runs without m_ListLock. Devices added after the copy
// are not visited, and those removed before their turn are skipped.
void CDeviceManager::ForEachListedDevice(const std::function<void(CDevice&)>& use) {
  std::vector<CDevice*> devices;
  uint64_t removals = 0;
  {
    CReadLockGuard guard(m_ListLock);
    devices.assign(m_Devices.begin(), m_Devices.end());
    // Read under the same lock as the copy, so the two belong together. While the number stays the
    // same, every copied pointer is still listed and the search below is saved.
    removals = m_Devices.Removals();
  }
  for (CDevice* device : devices) {
    // Made anew for each device, before Held runs, and kept until use has returned.
    CObvCoreDeviceHolds holds;
    {
      // Searched for only after a removal, and only compared until it is found listed
      // again: a device removed meanwhile may be gone.
      CReadLockGuard guard(m_ListLock);
      if (m_Devices.Removals() != removals &&
          std::find(m_Devices.begin(), m_Devices.end(), device) == m_Devices.end())
        continue;
      Held(device);
    }
    // Called with the hold but outside the list lock, so a slow callback does not block changes to
    // the list.
    use(*device);
  }
}

CDevice* CDeviceManager::FindListedDeviceEqualTo(const SObvCoreDeviceId& key) {
  // Two local ids are equal keys exactly when they are equal numbers; only a listed device
  // without one may equal the key through its remote id.
  if (key.LocalId != 0 && m_Devices.FindById(0) == nullptr) return m_Devices.FindById(key.LocalId);
  // Reached for a key without a local id, or when a listed device has none. The caller must hold
  // m_ListLock for as long as it uses the result, since no hold is taken here.
  for (CDevice* device : m_Devices) {
    if (device->GetDeviceId().Equals(key)) return device;
  }
  return nullptr;
}

CDevice* CDeviceManager::FindListedDeviceByRemoteId(int32_t remoteId, const char* server) {
  for (CDevice* device : m_Devices) {
    const SObvCoreDeviceId key = device->GetDeviceId();
    // Both the number and the server must match; a remote id alone does not name a device. The
    // caller holds m_ListLock.
    if (key.RemoteId == remoteId && key.IsSameServer(server)) return Held(device);
  }
  return nullptr;
}

CDevice* CDeviceManager::GetDeviceAt(int32_t index) {
  CReadLockGuard guard(m_ListLock);
  // The negative check comes first, because the cast would turn a negative index into a huge one.
  if (index < 0 || static_cast<size_t>(index) >= m_Devices.size()) return nullptr;
  // The return value is made before the guard is destroyed, so the hold is taken while the list is
  // still locked. The other look-ups rely on the same order.
  return Held(m_Devices[static_cast<size_t>(index)]);
}

CDevice* CDeviceManager::GetSharedDeviceAt(int32_t n) {
  CReadLockGuard guard(m_ListLock);
  int32_t count = 0;
  for (CDevice* device : m_Devices) {
    if (!device->IsSharingFullControl() && !device->IsSharingReadOnly()) continue;
    // Here count is the number of shared devices already passed. With A unshared and B and C
    // shared, n = 1 passes B, raises count to 1 and returns C.
    if (count >= n) return Held(device);
    ++count;
  }
  return nullptr;
}

STypedExtendedId CDeviceManager::GetTypedExtendedIdAt(int32_t index) {
  CReadLockGuard guard(m_ListLock);
  if (index < 0 || static_cast<size_t>(index) >= m_Devices.size()) return STypedExtendedId();
  // The id is returned by value, so no hold on the device is needed.
  return m_Devices[static_cast<size_t>(index)]->GetTypedExtendedId();
}

int32_t CDeviceManager::IndexOfDevice(CDevice* device) {
  CReadLockGuard guard(m_ListLock);
  // Only addresses are compared and the device is not read, so a pointer that is no longer listed
  // just gives -1.
  auto it = std::find(m_Devices.begin(), m_Devices.end(), device);
  return it == m_Devices.end() ? -1 : static_cast<int32_t>(it - m_Devices.begin());
}

int32_t CDeviceManager::IndexOfRemoteDevice(CDevice* device) {
  // The index counts entries of m_RemoteDevices and has nothing to do with the positions
  // IndexOfDevice returns.
  CReadLockGuard guard(m_RemoteLock);
  for (size_t index = 0; index < m_RemoteDevices.size(); ++index) {
    if (m_RemoteDevices[index].Device == device) return static_cast<int32_t>(index);
  }
  return -1;
}

CDevice* CDeviceManager::FindDeviceById(const SObvCoreDeviceId& key, bool withoutCache) {
  // A local id settles the search: if it is not listed the result is null, and neither the remote
  // devices nor the cache are tried.
  if (key.LocalId != 0) {
    CReadLockGuard guard(m_ListLock);
    return FindListedDevice(key.LocalId);
  }
  if (CDevice* device = FindRemoteDevice(key)) return device;
  // FindCachedDevice may ask a server and create a device; withoutCache keeps the look-up to what
  // already exists.
  return withoutCache ? nullptr : FindCachedDevice(key);
}

CDevice* CDeviceManager::FindDevice(const SObvCoreDeviceId& key, bool byLocalId, bool inCache, bool inRemoteList) {
  if (byLocalId && key.LocalId != 0) {
    CReadLockGuard guard(m_ListLock);
    // Unlike in FindDeviceById, a miss here goes on to the places chosen by the flags.
    if (CDevice* device = FindListedDevice(key.LocalId)) return device;
  }
  // The remote list goes before the cache: with both flags set its answer is final, even when it
  // is null.
  if (inRemoteList) return FindRemoteDevice(key);
  if (inCache) return FindCachedDevice(key);
  return nullptr;
}

CDevice* CDeviceManager::FindRemoteDevice(const SObvCoreDeviceId& key) {
  CReadLockGuard guard(m_RemoteLock);
  for (const SRemoteDeviceEntry& entry : m_RemoteDevices) {
    // The first entry with an equal key decides, and its device may be null.
    if (entry.Key.Equals(key)) return Held(entry.Device);
  }
  return nullptr;
}

CDevice* CDeviceManager::FindCachedDevice(const SObvCoreDeviceId& key) {
  {
    // The read lock ends with this block, so the calls to the services below run without the cache
    // being locked.
    CReadLockGuard guard(m_CacheLock);
    for (const SCachedDeviceEntry& entry : m_CachedDevices) {
      if (entry.Device->GetDeviceId().Equals(key)) return Held(entry.Device);
    }
  }
  IRemotePcServices* services = GetRemotePcServices();
  if (services == nullptr) return nullptr;
  SRemoteServerConnection connection;
  if (!services->FindInterrogatorOfDevice(key, connection)) return nullptr;
  SDeviceGenericInfo info;
  // For a key without a local id this asks the services too; without a description no device is
  // made.
  if (!GetDeviceDescription(key, info)) return nullptr;

  // Another thread may have added the device since the first search, so GetOrCreateCachedDevice
  // searches again. The lock is kept until the device is named and held. That method takes
  // m_CacheLock once more on this thread, so the lock must allow this.
  CWriteLockGuard guard(m_CacheLock);
  const int32_t type = GetCategory() == eDeviceCategoryAudio ? eDeviceTypeRemoteMicrophone : eDeviceTypeRemoteCamera;
  CDevice* device =
      GetOrCreateCachedDevice(type, info.FullName.c_str(), key, connection.ServerName.c_str(), connection.ServerPort,
                              connection.UseProxy, connection.ProxyServerName.c_str(), connection.ProxyPort);
  if (device != nullptr && (key.LocalId == 0 || key.RemoteId == 0)) {
    // The type from the description is applied to remote cameras only; a microphone just gets its
    // name.
    if (device->GetTypeCode() == eDeviceTypeRemoteCamera) services->ApplyRemoteType(*device, info.Type);
    NameCachedDevice(device, info.FullName, connection.DisplayName);
  }
  return Held(device);
}

void CDeviceManager::NameCachedDevice(CDevice* device, const CStdStr& fullName, const CStdStr& displayName) {
  // Both texts come from a server: they are cut to the name limit together, the server's
  // name kept whole when it fits.
  const CStdStr server = CutText(WithoutControlCharacters(displayName), kCachedNameLimit);
  // The server's part is cut first and the device name gets the rest: a server name of 12 bytes
  // leaves 28. The separator is not counted, so the whole can reach 43 bytes.
  const CStdStr name = CutText(WithoutControlCharacters(fullName), kCachedNameLimit - server.size());
  device->SetName((name + " @ " + server).c_str());
}

CDevice* CDeviceManager::FindCachedDeviceByServer(const SObvCoreDeviceId& key) {
  // Without a server name the key means a device of this PC, and only its local id is looked at.
  if (key.ServerName.empty()) {
    CReadLockGuard guard(m_ListLock);
    return FindListedDevice(key.LocalId);
  }
  {
    CReadLockGuard guard(m_CacheLock);
    for (const SCachedDeviceEntry& entry : m_CachedDevices) {
      if (entry.Device->GetDeviceId().Equals(key)) return Held(entry.Device);
    }
  }
  // The cheap searches come first; FindCachedDevice is last because it may ask the services and
  // create a device.
  if (CDevice* device = FindDeviceByRemoteId(key.RemoteId, key.ServerName.c_str())) return device;
  return FindCachedDevice(key);
}

CDevice* CDeviceManager::FindDeviceByRemoteId(int32_t remoteId, const char* server) {
  CReadLockGuard guard(m_ListLock);
  return FindListedDeviceByRemoteId(remoteId, server);
}

// Only answers whether the key is present: it creates nothing, asks no server and takes no hold.
// The locks are taken one after another, never together, so the answer is not one snapshot of all
// three collections.
bool CDeviceManager::HasDevice(const SObvCoreDeviceId& key, bool inList, bool inCache, bool inRemoteList) {
  if (inList) {
    CReadLockGuard guard(m_ListLock);
    if (FindListedDeviceEqualTo(key) != nullptr) return true;
  }
  if (inCache) {
    CReadLockGuard guard(m_CacheLock);
    for (const SCachedDeviceEntry& entry : m_CachedDevices) {
      if (entry.Device != nullptr && entry.Device->GetDeviceId().Equals(key)) return true;
    }
  }
  if (inRemoteList) {
    CReadLockGuard guard(m_RemoteLock);
    for (const SRemoteDeviceEntry& entry : m_RemoteDevices) {
      if (entry.Device != nullptr && entry.Key.Equals(key)) return true;
    }
  }
  return false;
}

bool CDeviceManager::ContainsDevice(const SObvCoreDeviceId& key) { return HasDevice(key, true, true, true); }

bool CDeviceManager::IsDeviceKnown(const SObvCoreDeviceId& key) {
  // Taken before the collection locks and kept over all three searches; ContainsDevice does the
  // same search without it.
  CSimpleLockGuard deletion(GetDeviceDeletionLock());
  return HasDevice(key, true, true, true);
}

int32_t CDeviceManager::GetCategoryOfDevice(const SObvCoreDeviceId& key) {
  // Without a local id only the services can tell the category; 0 stands for unknown in both
  // branches.
  if (key.LocalId == 0) {
    IRemotePcServices* services = GetRemotePcServices();
    return services != nullptr ? services->GetRemoteDeviceCategory(key) : 0;
  }
  CReadLockGuard guard(m_ListLock);
  CDevice* device = FindListedDeviceEqualTo(key);
  return device != nullptr ? device->GetCategory() : 0;
}

CDevice* CDeviceManager::FindDeviceByName(const char* name, bool inList, bool inCache, bool inRemoteList) {
  // The name must match exactly. The places are searched in the order list, cache, remote devices,
  // and the first match wins when several devices share a name.
  const CStdStr wanted(name);
  if (inList) {
    CReadLockGuard guard(m_ListLock);
    for (CDevice* device : m_Devices) {
      if (device->GetName() == wanted) return Held(device);
    }
  }
  if (inCache) {
    CReadLockGuard guard(m_CacheLock);
    for (const SCachedDeviceEntry& entry : m_CachedDevices) {
      if (entry.Device->GetName() == wanted) return Held(entry.Device);
    }
  }
  if (inRemoteList) {
    CReadLockGuard guard(m_RemoteLock);
    for (const SRemoteDeviceEntry& entry : m_RemoteDevices) {
      if (entry.Device != nullptr && entry.Device->GetName() == wanted) return Held(entry.Device);
    }
  }
  return nullptr;
}

SObvCoreDeviceId CDeviceManager::GetDeviceIdByName(const char* name) {
  const CStdStr wanted(name);
  CReadLockGuard guard(m_ListLock);
  for (CDevice* device : m_Devices) {
    // The id is copied under the lock; with no match the caller gets a default id, not an error.
    if (device->GetName() == wanted) return device->GetDeviceId();
  }
  return SObvCoreDeviceId();
}

bool CDeviceManager::GetDeviceDescription(const SObvCoreDeviceId& key, SDeviceGenericInfo& info) {
  if (key.LocalId == 0) {
    IRemotePcServices* services = GetRemotePcServices();
    // Filled on the side and copied only on success, so a failed request leaves the caller's info
    // untouched.
    SDeviceGenericInfo remote;
    if (services == nullptr || !services->GetRemoteGenericInfo(STypedExtendedId(key, GetCategory()), remote)) {
      return false;
    }
    info = remote;
    return true;
  }
  CReadLockGuard guard(m_ListLock);
  // The device is read only while m_ListLock is held, which is why the look-up without a hold is
  // enough here.
  if (CDevice* device = FindListedDeviceEqualTo(key)) {
    info.FullName = device->GetFullName();
    info.Type = device->GetTypeCode();
    info.TypeAlias = device->GetTypeAlias();
    info.TypeName = device->GetTypeName();
    info.FirmwareVersion = device->GetFirmwareVersion();
    info.GenericVersion = device->GetGenericVersion();
    info.LimitationRevision = device->GetLimitationRevision();
    info.ParameterRevision = device->GetParameterRevision();
    return true;
  }
  return false;
}

CStdStr CDeviceManager::GetDeviceName(const SObvCoreDeviceId& key) {
  // A local id is answered from the list alone; an unknown one gives an empty name and no question
  // to a server.
  if (key.LocalId != 0) {
    CReadLockGuard guard(m_ListLock);
    CDevice* device = FindListedDevice(key.LocalId);
    return device != nullptr ? device->GetName() : CStdStr();
  }
  {
    CReadLockGuard guard(m_CacheLock);
    for (const SCachedDeviceEntry& entry : m_CachedDevices) {
      if (entry.Device->GetDeviceId().Equals(key)) return entry.Device->GetName();
    }
  }
  {
    CReadLockGuard guard(m_RemoteLock);
    for (const SRemoteDeviceEntry& entry : m_RemoteDevices) {
      if (entry.Device != nullptr && entry.Key.Equals(key)) return entry.Device->GetName();
    }
  }
  {
    CReadLockGuard guard(m_ListLock);
    if (CDevice* device = FindListedDeviceByRemoteId(key.RemoteId, key.ServerName.c_str())) return device->GetName();
  }
  // Asked last, once no collection knows the name, and with no collection lock held during the
  // call.
  IRemotePcServices* services = GetRemotePcServices();
  return services != nullptr ? services->GetRemoteDeviceName(key) : CStdStr();
}

void CDeviceManager::GetDeviceIdList(std::vector<SObvCoreDeviceId>& keys, bool clearFirst) {
  if (clearFirst) keys.clear();
  CReadLockGuard guard(m_ListLock);
  for (CDevice* device : m_Devices) {
    SObvCoreDeviceId key = device->GetDeviceId();
    // Devices with an empty id are left out, so a position in keys need not be the index that
    // GetDeviceAt takes.
    if (!key.IsEmpty()) keys.push_back(std::move(key));
  }
}

CDevice* CDeviceManager::GetOrCreateCachedDevice(int32_t type, const char* name, const SObvCoreDeviceId& key,
                                                 const char* host, int32_t port, bool useProxy, const char* proxyHost,
                                                 int32_t proxyPort) {
  // A resource id given as host is loaded here.
  const CStdStr hostText(host);
  const CStdStr proxyText(proxyHost);
  auto matches = [&](CDevice* device) {
    // Type 0 accepts every type, and an empty key every id.
    if (type != 0 && device->GetTypeCode() != type) return false;
    if (!key.IsEmpty() && !device->GetDeviceId().Equals(key)) return false;
    CPort* devicePort = device->GetPort();
    // A device without a TCP/IP port has no address to compare, so type and key are enough for it.
    if (devicePort == nullptr || devicePort->GetType() != ePortTypeTcpIp) return true;
    auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(devicePort);
    // The address counts as well: a device on port 80 does not match a request for port 8080. The
    // proxy settings are not compared.
    return tcpIpPort != nullptr && tcpIpPort->GetServerName() == hostText && tcpIpPort->GetServerPort() == port;
  };
  // Held from the first search to the new entry: two callers never make two devices for
  // one key.
  CWriteLockGuard cache(m_CacheLock);
  {
    // The list lock, and further down the remote lock, are taken inside the cache lock. Code that
    // takes m_CacheLock while holding one of them would reverse the order and could deadlock.
    CReadLockGuard guard(m_ListLock);
    for (CDevice* device : m_Devices) {
      if (matches(device)) return Held(device);
    }
  }
  for (SCachedDeviceEntry& entry : m_CachedDevices) {
    if (matches(entry.Device)) {
      // Each cache hit counts as one more use, to be given back with ReleaseCachedDevice. A device
      // from the list or the remote devices has no count, and that method returns false for it.
      ++entry.UseCount;
      return Held(entry.Device);
    }
  }
  {
    CReadLockGuard guard(m_RemoteLock);
    for (const SRemoteDeviceEntry& entry : m_RemoteDevices) {
      if (entry.Device != nullptr && matches(entry.Device)) return Held(entry.Device);
    }
  }
  // Managers of other categories can find a device here but never create one.
  if (GetCategory() != eDeviceCategoryCamera && GetCategory() != eDeviceCategoryAudio) return nullptr;
  CDevice* device = CreateNew(type, "", false, name, 1);
  if (device == nullptr) return nullptr;
  device->Create(nullptr, nullptr, nullptr);
  device->SetDeviceId(key);
  CPort* devicePort = device->GetPort();
  // The address goes only to a TCP/IP port; with no port or another kind, the device is cached
  // without it.
  if (devicePort != nullptr && devicePort->GetType() == ePortTypeTcpIp) {
    if (auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(devicePort)) {
      tcpIpPort->SetServerName(hostText.c_str());
      tcpIpPort->SetServerPort(port);
      tcpIpPort->SetUseProxy(useProxy);
      tcpIpPort->SetProxyServerName(proxyText.c_str());
      tcpIpPort->SetProxyPort(proxyPort);
      tcpIpPort->SetReceiveTimeout(30000);
    }
  }
  // The count starts at 1 for this caller. The entry is added only when the device is fully set
  // up, and before the write lock is let go.
  m_CachedDevices.push_back(SCachedDeviceEntry{1, device});
  return Held(device);
}

CDevice* CDeviceManager::GetServerCamera(const char* server, int32_t remoteId, bool* cacheReference) {
  // Set first, so that each return without a counted use reports false. True means the caller owes
  // one ReleaseCachedDevice.
  if (cacheReference != nullptr) *cacheReference = false;
  const CStdStr serverText(server);
  if (IsThisPc(serverText)) return FindDeviceById(SObvCoreDeviceId(remoteId, 0, nullptr), false);
  auto shows = [&](CDevice* device) {
    const SObvCoreDeviceId key = device->GetDeviceId();
    // The server name is compared as exact text, so two spellings of one server count as two.
    return key.RemoteId == remoteId && key.ServerName == serverText;
  };
  {
    CReadLockGuard guard(m_ListLock);
    for (CDevice* device : m_Devices) {
      if (shows(device)) return Held(device);
    }
  }
  // Held from the search to the new entry: two callers never make two cameras for one.
  CWriteLockGuard guard(m_CacheLock);
  for (SCachedDeviceEntry& entry : m_CachedDevices) {
    if (shows(entry.Device)) {
      ++entry.UseCount;
      if (cacheReference != nullptr) *cacheReference = true;
      return Held(entry.Device);
    }
  }
  CDevice* camera = CreateNew(eDeviceTypeRemoteCamera, "", false, "", 1);
  if (camera == nullptr) return nullptr;
  camera->Create(nullptr, nullptr, nullptr);
  // The server name and the remote id are what the search above compares; without them the next
  // call would miss this camera and create another.
  camera->SetRemoteServerName(serverText.c_str());
  camera->SetRemoteId(remoteId);
  m_CachedDevices.push_back(SCachedDeviceEntry{1, camera});
  if (cacheReference != nullptr) *cacheReference = true;
  return Held(camera);
}

bool CDeviceManager::ReleaseCachedDevice(CDevice* device) {
  {
    CWriteLockGuard guard(m_CacheLock);
    auto it = std::find_if(m_CachedDevices.begin(), m_CachedDevices.end(),
                           [&](const SCachedDeviceEntry& entry) { return entry.Device == device; });
    if (it == m_CachedDevices.end()) return false;
    // Only the last use deletes the device: a count of 2 drops to 1 and the device stays, and the
    // next call finds 1 and goes on to remove it.
    if (it->UseCount > 1) {
      --it->UseCount;
      return true;
    }
    // Checked before the erase, so a refused call leaves the entry and its count as they were and
    // the device can be released later from another thread.
    if (IsCalledFromDeviceThread(device, "ReleaseCachedDevice")) return false;
    m_CachedDevices.erase(it);
  }
  // By now the entry is gone, so no new search of the cache can find the device, and closing it
  // does not keep m_CacheLock locked.
  CloseAndDeleteDevices({device}, "ReleaseCachedDevice");
  return true;
}

bool CDeviceManager::RemoveCachedDevice(CDevice* device) {
  {
    CWriteLockGuard guard(m_CacheLock);
    auto it = std::find_if(m_CachedDevices.begin(), m_CachedDevices.end(),
                           [&](const SCachedDeviceEntry& entry) { return entry.Device == device; });
    if (it == m_CachedDevices.end()) return false;
    if (IsCalledFromDeviceThread(device, "RemoveCachedDevice")) return false;
    // The use count is not looked at: the device goes even if other callers still count on it. Use
    // ReleaseCachedDevice to give back a single use.
    m_CachedDevices.erase(it);
  }
  CloseAndDeleteDevices({device}, "RemoveCachedDevice");
  return true;
}

CDevice* FindDeviceGlobal(const STypedExtendedId& id, bool withoutCache) {
  CDeviceManager* manager = GetDeviceManager(id.Category);
  // With withoutCache false this may create a cached device, as FindDeviceById does; a category
  // without a manager gives null.
  return manager != nullptr ? manager->FindDeviceById(id, withoutCache) : nullptr;
}

bool GetDeviceDescriptionGlobal(const STypedExtendedId& id, SDeviceGenericInfo& info) {
  for (CDeviceManager* manager : GetDeviceManagers()) {
    // The first manager of the category decides, and its failure is final.
    if (manager->GetCategory() == id.Category) return manager->GetDeviceDescription(id, info);
  }
  return false;
}

CStdStr GetDeviceNameByTypedId(const STypedExtendedId& id) {
  for (CDeviceManager* manager : GetDeviceManagers()) {
    if (manager->GetCategory() != id.Category) continue;
    // With a local id the manager's own look-up answers. Without one only the remote devices are
    // searched here, not the cache or a server as GetDeviceName would.
    if (id.LocalId != 0) return manager->GetDeviceName(id);
    CReadLockGuard guard(manager->m_RemoteLock);
    for (const SRemoteDeviceEntry& entry : manager->m_RemoteDevices) {
      // The name is copied while the lock is held, so the device itself needs no hold.
      if (entry.Device != nullptr && entry.Key.Equals(id)) return entry.Device->GetName();
    }
  }
  return CStdStr();
}
