/*
 * Finds the interrogator that stands for a remote server and answers questions about that server
 * from what the interrogator holds. Lookups narrow the device list to interrogators, match by
 * address, local id or name, and forward the question while m_ListLock is held for reading.
 * Commands copy the connection settings from the interrogator's port under that lock, release it,
 * and hand a job to the messenger. A camera group reply returns as a notification, is parsed in
 * OnNotify and is kept per server behind m_GroupCacheLock until LoadCameraGroups passes it to the
 * camera manager. Job id lists and the process-wide record counts have locks of their own.
 */
#include "core/remote/RemotePcManager.h"

#include <algorithm>
#include <cstdio>

#include "core/device/DeviceCategory.h"
#include "core/camera/WqzPackage.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/CameraManager.h"
#include "core/managers/StorageRecords.h"
#include "core/remote/RemotePcInterrogator.h"
#include "core/remote/RemotePcServicesAdapter.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/HostNames.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/NotifyRouter.h"
#include "core/runtime/StructuredElement.h"

namespace {

constexpr const char* kInterrogatorName = "Remote PC Interrogator";
// A device id does not say which category it belongs to, so the searches below try these words in
// turn until one makes HoldsDeviceOfServer succeed.
const char* const kCategoryKeywords[] = {"device", "camera", "audio", "iobox", "externalcontrol", "remotepc",
                                         "encoder"};

// The process-wide system-alert record counts.
struct SRecordCounts {
  // Guards the three counts below. Code that touches a count must take it first, because the
  // counts are shared by the whole process.
  CSimpleLock Lock{"SRecordCounts::Lock"};
  int32_t RecordCount = 0;
  // ReadRecordCounts reports -1 until SetCurrentRecordCount is first called, which keeps "never
  // set" apart from a real count of 0.
  int32_t CurrentRecordCount = -1;
  int32_t MaximumRecordCount = 3000000;
};

// The local static is built on first use, and C++ makes that step thread-safe, so the counts are
// ready however early they are asked for.
SRecordCounts& RecordCounts() {
  static SRecordCounts counts;
  return counts;
}

// The interrogator is only asked when private ones are to be left out, and it must not be null
// then.
bool IsPrivateAllowed(CRemotePcInterrogator* interrogator, bool includePrivate) {
  return includePrivate || !interrogator->IsRemotePcPrivate();
}

// The node and its sub-groups, depth first, each under its parent's id.
void AddGroupTree(CCameraManager& cameras, const SCameraGroup& node, int32_t parentId) {
  // A node with id 0 has no id yet and takes the next free one from the camera manager. For
  // example, if GetNextGroupId gives 7, the group is added as 7 and its sub-groups get 7 as their
  // parent id.
  CDeviceGroup group(node.ID != 0 ? node.ID : cameras.GetNextGroupId(), node.GroupName.c_str(), 0, parentId);
  group.Devices = node.DeviceIds;
  cameras.AddGroup(group, -1);
  // Children are added after their parent and receive group.Id, not node.ID, since node.ID may
  // still be 0 and would attach them to the root.
  for (const SCameraGroup& child : node.Groups) AddGroupTree(cameras, child, group.Id);
}

}  // namespace

// Gives null both for a null interrogator and for one whose port is not TCP/IP, so callers need a
// single check to cover the two cases.
CTcpIpPort* GetInterrogatorTcpPort(CRemotePcInterrogator* interrogator) {
  return interrogator != nullptr ? dynamic_cast<CTcpIpPort*>(interrogator->GetPort()) : nullptr;
}

// Unlike the port lookup above, this dereferences its argument at once, so the caller must pass a
// real interrogator.
CRemoteStatusMonitor& GetStatusMonitorOf(CRemotePcInterrogator* interrogator) {
  return interrogator->GetStatusMonitor();
}

// Publishes this manager, its messenger and its services adapter through process-wide pointers.
// The destructor takes each of them back.
CRemotePcManager::CRemotePcManager() : m_Services(std::make_unique<CRemotePcServicesAdapter>(*this)) {
  SetCategory(eDeviceCategoryRemotePc);
  SetManagerName("Remote PC Manager");
  SetServerCredentials(this);
  SetRemotePcMessengerManager(&m_Messenger);
  SetRemotePcServices(m_Services.get());
  // The counts are process-wide and outlive the manager: the source stays.
  SSystemAlertSettings::SetRecordCountSource(&CRemotePcManager::ReadRecordCounts);
  // These three values are the ones OnNotify tests for, so a change to one place has to be made in
  // the other as well.
  AddFilterTriple(2, eDeviceCategoryRemotePc, kCameraGroupsReceived);
}

// Each process-wide pointer is cleared only if it still points to this manager's own object. If
// another manager has registered itself in the meantime, its registration stays. The listener and
// the pointers go first, and the messenger's jobs are closed last.
CRemotePcManager::~CRemotePcManager() {
  NotifyRemoveListener(this);
  if (GetRemotePcServices() == m_Services.get()) SetRemotePcServices(nullptr);
  if (GetRemotePcMessengerManager() == &m_Messenger) SetRemotePcMessengerManager(nullptr);
  if (GetServerCredentials() == this) SetServerCredentials(nullptr);
  m_Messenger.CloseAllJobs();
}

// The inverse of NameFromType. A null or unknown name gives 0, which CreateNew then turns down as
// a type.
int32_t CRemotePcManager::TypeFromName(const char* name) {
  return name != nullptr && CStdStr(name) == kInterrogatorName ? kInterrogatorType : 0;
}

CStdStr CRemotePcManager::NameFromType(int32_t type) {
  return type == kInterrogatorType ? CStdStr(kInterrogatorName) : CStdStr();
}

// Only the interrogator type can be created here; another type gives null and registers nothing.
// The last argument is ignored.
CDevice* CRemotePcManager::CreateNew(int32_t type, const char* model, bool quiet, const char* name, int32_t) {
  if (type != kInterrogatorType) return nullptr;
  return CreateRegisteredDevice(type, model, quiet, name);
}

// Takes no lock although it walks m_Devices, so the caller should hold m_ListLock and keep it
// while using the pointers, which the vector does not own. The result follows the order of the
// device list, and that order decides which interrogator counts as the first match in the lookups
// below.
std::vector<CRemotePcInterrogator*> CRemotePcManager::Interrogators(bool includePrivate) {
  std::vector<CRemotePcInterrogator*> result;
  for (CDevice* device : m_Devices) {
    // The type code is compared first, so the dynamic cast runs only for devices that claim to be
    // interrogators.
    if (device->GetTypeCode() != kInterrogatorType) continue;
    auto* interrogator = dynamic_cast<CRemotePcInterrogator*>(device);
    if (interrogator != nullptr && IsPrivateAllowed(interrogator, includePrivate)) result.push_back(interrogator);
  }
  return result;
}

// Resolves the name before the lock is taken, then makes two passes over the interrogators.
// GetServerName and FindServerCredentials call this with m_ListLock already held, so the lock has
// to let one thread read twice.
CRemotePcInterrogator* CRemotePcManager::FindInterrogator(const char* serverName, bool includePrivate) {
  const CStdStr address = GetServerIpAddress(serverName, false);
  // An unresolved name would otherwise match every interrogator that has no description yet.
  if (address.empty()) return nullptr;
  CReadLockGuard guard(m_ListLock);
  const std::vector<CRemotePcInterrogator*> interrogators = Interrogators(includePrivate);
  // An interrogator connected straight to the address wins over one that merely knows of it, even
  // when the latter stands earlier in the list. Merging the two loops would lose that preference.
  for (CRemotePcInterrogator* interrogator : interrogators) {
    CTcpIpPort* port = GetInterrogatorTcpPort(interrogator);
    if (port == nullptr) continue;
    const CStdStr portAddress = port->GetServerIp();
    if (!portAddress.empty() && portAddress == address) return interrogator;
  }
  // Reached when no port has the address. The server may still be the one an interrogator has
  // described, or one of those it holds.
  for (CRemotePcInterrogator* interrogator : interrogators) {
    if (interrogator->GetCachedServerAddress() == address || interrogator->HoldsServer(address.c_str()))
      return interrogator;
  }
  return nullptr;
}

CRemotePcInterrogator* CRemotePcManager::FindInterrogatorOfDevice(const char* serverName, int32_t deviceId,
                                                                   bool includePrivate) {
  const CStdStr address = GetServerIpAddress(serverName, false);
  // A 32-bit id takes at most 11 characters, as in -2147483648, plus the terminator, so 24 bytes
  // leave room to spare.
  char idText[24];
  std::snprintf(idText, sizeof idText, "%ld", static_cast<long>(deviceId));
  CReadLockGuard guard(m_ListLock);
  for (CRemotePcInterrogator* interrogator : Interrogators(includePrivate)) {
    for (const char* keyword : kCategoryKeywords)
      if (interrogator->HoldsDeviceOfServer(address.c_str(), keyword, idText)) return interrogator;
  }
  return nullptr;
}

// First gathers the interrogators that serve the key's address, then uses the remote device id to
// choose if there are several. Null with ambiguous false means that none serves it; null with
// ambiguous true means that the choice could not be made. It takes no lock, so the caller holds
// m_ListLock, as GetServerRecordOfKey does.
CRemotePcInterrogator* CRemotePcManager::FindInterrogatorOfKey(const SObvCoreDeviceId& key, bool includePrivate,
                                                                bool* ambiguous) {
  // Cleared before the first return, so the early exits below report "none found" and not a value
  // left by the caller.
  if (ambiguous != nullptr) *ambiguous = false;
  if (key.ServerName.empty()) return nullptr;
  // A name that does not resolve still matches the description that states it.
  const CStdStr resolved = GetServerIpAddress(key.ServerName.c_str(), false);
  const CStdStr address = resolved.empty() ? key.ServerName : resolved;
  std::vector<CRemotePcInterrogator*> serving;
  for (CRemotePcInterrogator* interrogator : Interrogators(includePrivate)) {
    CTcpIpPort* port = GetInterrogatorTcpPort(interrogator);
    const CStdStr portAddress = port != nullptr ? port->GetServerIp() : CStdStr();
    const CStdStr cached = interrogator->GetCachedServerAddress();
    // The port's address counts only when it is not empty. The cached address is compared with the
    // resolved form and with the name as given, because a description may state either one.
    if ((!portAddress.empty() && portAddress == address) || cached == address || cached == key.ServerName)
      serving.push_back(interrogator);
  }
  if (serving.empty()) return nullptr;
  if (serving.size() == 1) return serving.front();
  // Servers on other ports of one host: the id tells them apart only by what each lists.
  CRemotePcInterrogator* found = nullptr;
  // Counts interrogators, not matching keywords. With two servers on one host, id 12 listed by one
  // of them gives 1 and settles the choice; listed by both it gives 2, by neither 0, and both of
  // those end as ambiguous. A remote id of 0 skips the search and is ambiguous too.
  int32_t listing = 0;
  if (key.RemoteId != 0) {
    char idText[24];
    std::snprintf(idText, sizeof idText, "%ld", static_cast<long>(key.RemoteId));
    for (CRemotePcInterrogator* interrogator : serving) {
      // Each interrogator is asked under its own cached address and not the key's, since the two
      // may be written differently although they mean the same host.
      const CStdStr own = interrogator->GetCachedServerAddress();
      for (const char* keyword : kCategoryKeywords) {
        if (!interrogator->HoldsDeviceOfServer(own.c_str(), keyword, idText)) continue;
        found = interrogator;
        ++listing;
        // Without this break, an interrogator that matches under two keywords would be counted
        // twice and make a clear answer look ambiguous.
        break;
      }
    }
  }
  if (listing == 1) return found;
  if (ambiguous != nullptr) *ambiguous = true;
  CStdStr text;
  text.Format("FindInterrogatorOfKey: More than one remote PC serves %s and the device id %ld does not tell which",
              key.ServerName.c_str(), static_cast<long>(key.RemoteId));
  Log(text.c_str(), eLogError);
  return nullptr;
}

CRemotePcInterrogator* CRemotePcManager::FindInterrogatorByLocalId(int32_t localId, bool includePrivate) {
  // 0 means that the key carries no local id, so it must not be compared with the devices' ids.
  if (localId == 0) return nullptr;
  for (CRemotePcInterrogator* interrogator : Interrogators(includePrivate))
    if (interrogator->GetDeviceId().LocalId == localId) return interrogator;
  return nullptr;
}

// Private interrogators are searched too, and a null name is treated as an empty one. It takes no
// lock itself.
CRemotePcInterrogator* CRemotePcManager::FindInterrogatorByName(const char* name) {
  const CStdStr wanted(name != nullptr ? name : "");
  for (CRemotePcInterrogator* interrogator : Interrogators(true))
    if (interrogator->GetName() == wanted) return interrogator;
  return nullptr;
}

// The checks run in order of weight: refused credentials are reported before a wrong answer, and a
// wrong answer before a record that is not there yet. The text in why is written only for
// WrongAnswer; for the other results it keeps what the caller put there.
CRemotePcManager::EServerRecord CRemotePcManager::GetServerRecordOf(CRemotePcInterrogator* interrogator,
                                                                    SRemoteDeviceTree& info, int32_t category,
                                                                    bool sharedOnly, CStdStr* why) {
  info = SRemoteDeviceTree();
  if (interrogator == nullptr) return EServerRecord::None;
  if (interrogator->AreCredentialsRefused()) return EServerRecord::Refused;
  if (const CStdStr error = interrogator->GetAnswerError(); !error.empty()) {
    if (why != nullptr) *why = error;
    return EServerRecord::WrongAnswer;
  }
  const CStdStr address = interrogator->GetCachedServerAddress();
  if (address.empty() || !interrogator->FillDeviceRecord(info, address.c_str(), category, sharedOnly))
    return EServerRecord::NotYet;
  // The record may be filled while the interrogator currently has an error. The result is then
  // NotYet, but info still carries the data, so callers must go by the returned value and not by
  // whether info is empty.
  return interrogator->GetErrorStatus() == 0 ? EServerRecord::Filled : EServerRecord::NotYet;
}

// A local id takes precedence over the server name; the name is used only when the local id is 0,
// and Ambiguous can come only from that path. One lock spans both the search and the read, so the
// device list cannot change between them.
CRemotePcManager::EServerRecord CRemotePcManager::GetServerRecordOfKey(const SObvCoreDeviceId& key,
                                                                       SRemoteDeviceTree& info, int32_t category,
                                                                       bool sharedOnly, bool includePrivate,
                                                                       CStdStr* why) {
  info = SRemoteDeviceTree();
  CReadLockGuard guard(m_ListLock);
  if (key.LocalId != 0)
    return GetServerRecordOf(FindInterrogatorByLocalId(key.LocalId, includePrivate), info, category, sharedOnly,
                             why);
  bool ambiguous = false;
  CRemotePcInterrogator* interrogator = FindInterrogatorOfKey(key, includePrivate, &ambiguous);
  if (ambiguous) return EServerRecord::Ambiguous;
  return GetServerRecordOf(interrogator, info, category, sharedOnly, why);
}

// Compares the cached address with the text exactly as given and resolves no names, so a host name
// does not match a cached numeric address. Callers hold m_ListLock.
CRemotePcInterrogator* CRemotePcManager::FindByCachedAddress(const char* server, bool includePrivate) {
  const CStdStr address(server != nullptr ? server : "");
  for (CRemotePcInterrogator* interrogator : Interrogators(includePrivate))
    if (interrogator->GetCachedServerAddress() == address) return interrogator;
  return nullptr;
}

CStdStr CRemotePcManager::GetServerUserName(const char* server) {
  CReadLockGuard guard(m_ListLock);
  CRemotePcInterrogator* interrogator = FindByCachedAddress(server, true);
  // The returned string is built before the guard lets go, so the interrogator is not touched
  // after the lock is released.
  return interrogator != nullptr ? interrogator->GetUserName() : CStdStr();
}

CStdStr CRemotePcManager::GetServerPassword(const char* server) {
  CReadLockGuard guard(m_ListLock);
  CRemotePcInterrogator* interrogator = FindByCachedAddress(server, true);
  return interrogator != nullptr ? interrogator->GetPassword() : CStdStr();
}

// Looks at the local id alone and ignores the key's server name. The result is empty for a key
// without a local id and also when the interrogator has no cached address.
CStdStr CRemotePcManager::GetInterrogatorServer(const SObvCoreDeviceId& key, bool includePrivate) {
  if (key.LocalId == 0) return CStdStr();
  CReadLockGuard guard(m_ListLock);
  for (CRemotePcInterrogator* interrogator : Interrogators(includePrivate)) {
    if (interrogator->GetDeviceId().LocalId == key.LocalId) return interrogator->GetCachedServerAddress();
  }
  return CStdStr();
}

CStdStr CRemotePcManager::GetServerName(const char* server) {
  CReadLockGuard guard(m_ListLock);
  CRemotePcInterrogator* interrogator = FindInterrogator(server, true);
  // An unknown server is shown under the text it was asked by, so the caller still has something
  // to display.
  if (interrogator == nullptr) return CStdStr(server != nullptr ? server : "");
  return interrogator->GetCachedServerName(GetServerIpAddress(server, false).c_str());
}

// Differs from GetServerName in that the address is compared without resolving it and an unknown
// server gives an empty string.
CStdStr CRemotePcManager::GetRemoteServerName(const char* server) {
  const CStdStr address(server != nullptr ? server : "");
  CStdStr name;
  ReadByCachedAddress(address, true, [&](CRemotePcInterrogator* interrogator) {
    name = interrogator->GetCachedServerName(address.c_str());
    // An empty name returns false, which sends ReadByCachedAddress on to the next interrogator
    // with the same address.
    return !name.empty();
  });
  return name;
}

// On failure both strings are left as they were, so callers must check the result before using
// them.
bool CRemotePcManager::FindServerCredentials(const char* serverName, CStdStr& userName, CStdStr& password) {
  CReadLockGuard guard(m_ListLock);
  CRemotePcInterrogator* interrogator = FindInterrogator(serverName, true);
  if (interrogator == nullptr) return false;
  userName = interrogator->GetUserName();
  password = interrogator->GetPassword();
  return true;
}

// Prefers the interrogator whose port matches both address and port number, and otherwise falls
// back to a search by server name. With two servers on one host at ports 4000 and 4001, asking for
// 4001 passes over the first and returns the credentials of the second.
bool CRemotePcManager::FindServerCredentialsAt(const char* serverName, int32_t port, CStdStr& userName,
                                               CStdStr& password) {
  const CStdStr address = GetServerIpAddress(serverName, false);
  CReadLockGuard guard(m_ListLock);
  for (CRemotePcInterrogator* interrogator : Interrogators(true)) {
    CTcpIpPort* tcpIpPort = GetInterrogatorTcpPort(interrogator);
    // Port 0 or an unresolved name rules out every interrogator in this loop, which leads directly
    // to the fallback.
    if (port == 0 || address.empty() || tcpIpPort == nullptr || tcpIpPort->GetServerPort() != port ||
        tcpIpPort->GetServerIp() != address)
      continue;
    userName = interrogator->GetUserName();
    password = interrogator->GetPassword();
    return true;
  }
  return FindServerCredentials(serverName, userName, password);
}

// Runs read on interrogators whose cached address equals server. A true result from read ends the
// search with success. After a false one, orNext decides: with two interrogators at the same
// address, true lets the second one try, while false gives up after the first. The read lock is
// held while read runs, so read must not ask for m_ListLock as a writer.
template <class TRead>
bool CRemotePcManager::ReadByCachedAddress(const CStdStr& server, bool orNext, TRead read) {
  CReadLockGuard guard(m_ListLock);
  for (CRemotePcInterrogator* interrogator : Interrogators(true)) {
    if (interrogator->GetCachedServerAddress() != server) continue;
    if (read(interrogator)) return true;
    if (!orNext) return false;
  }
  return false;
}

// Offers the change to each interrogator in list order and stops at the first that accepts it, so
// a change is made at most once. No address is compared here; it is up to edit to refuse what does
// not belong to its interrogator. The lock is taken for reading because the device list itself
// stays the same.
template <class TEdit>
bool CRemotePcManager::FirstThatAccepts(TEdit edit) {
  CReadLockGuard guard(m_ListLock);
  for (CRemotePcInterrogator* interrogator : Interrogators(true))
    if (edit(interrogator)) return true;
  return false;
}

bool CRemotePcManager::GetRemoteGenericInfo(const STypedExtendedId& id, SDeviceGenericInfo& info) {
  // A local id marks a device of this machine, about which no remote server is asked.
  if (id.LocalId != 0) return false;
  return ReadByCachedAddress(id.ServerName, true,
                             [&](CRemotePcInterrogator* i) { return i->GetRemoteGenericInfo(id, info); });
}

// Only the first interrogator with this address is asked. If it has no limit for the device, the
// result is false and no other one is tried.
bool CRemotePcManager::GetRemotePanTiltSpeedLimit(const SObvCoreDeviceId& id, SValueRange& limit) {
  return ReadByCachedAddress(id.ServerName, false,
                             [&](CRemotePcInterrogator* i) { return i->GetRemotePanTiltSpeedLimit(id, limit); });
}

bool CRemotePcManager::GetRemoteObjectDetectionStatus(const SObvCoreDeviceId& id, int32_t& status) {
  return ReadByCachedAddress(id.ServerName, false,
                             [&](CRemotePcInterrogator* i) { return i->GetRemoteObjectDetectionStatus(id, status); });
}

bool CRemotePcManager::GetRemoteObjectDetectionLimit(const SObvCoreDeviceId& id, SGenericObjectDetectionLimit& limit) {
  return ReadByCachedAddress(id.ServerName, false,
                             [&](CRemotePcInterrogator* i) { return i->GetRemoteObjectDetectionLimit(id, limit); });
}

// An interrogator that finds no cameras counts as having no answer, so the next one at the same
// address is tried. The result is the size of cameras and is 0 when nobody knew the audio device.
int32_t CRemotePcManager::GetCamerasOfRemoteAudio(const SObvCoreDeviceId& audio,
                                                  std::vector<SObvCoreDeviceId>& cameras) {
  cameras.clear();
  ReadByCachedAddress(audio.ServerName, true,
                      [&](CRemotePcInterrogator* i) { return i->GetCamerasOfRemoteAudio(audio, cameras) > 0; });
  return static_cast<int32_t>(cameras.size());
}

int32_t CRemotePcManager::GetAudiosOfRemoteCamera(const SObvCoreDeviceId& camera,
                                                  std::vector<SObvCoreDeviceId>& audios) {
  audios.clear();
  ReadByCachedAddress(camera.ServerName, true,
                      [&](CRemotePcInterrogator* i) { return i->GetAudiosOfRemoteCamera(camera, audios) > 0; });
  return static_cast<int32_t>(audios.size());
}

// Reads the list first and then checks separately whether it still stands. The devices are handed
// over even when the result is false, so a caller can show the last known list and still learn
// that it is not current.
bool CRemotePcManager::GetRemoteServerDevices(std::vector<SDeviceDescription>& devices, const char* server,
                                              int32_t category, bool includePrivate) {
  SRemoteDeviceTree info;
  bool answered = GetRemoteServerInfo(info, server, category, false, includePrivate);
  devices = std::move(info.Devices);
  // A list the server has since answered wrongly is no answer of now.
  const CStdStr address(server != nullptr ? server : "");
  CReadLockGuard guard(m_ListLock);
  for (CRemotePcInterrogator* interrogator : Interrogators(includePrivate)) {
    // All interrogators with this address are checked, not just the one that supplied the list,
    // and a single list error is enough to make the result false.
    if (interrogator->GetCachedServerAddress() == address && !interrogator->GetDeviceListError().empty())
      answered = false;
  }
  return answered;
}

// Interrogators that cannot fill a record are passed over. The first that can decides the result
// through its error status, so false may come together with a filled info.
bool CRemotePcManager::GetRemoteServerInfo(SRemoteDeviceTree& info, const char* server, int32_t category,
                                           bool sharedOnly, bool includePrivate) {
  info = SRemoteDeviceTree();
  const CStdStr address(server != nullptr ? server : "");
  CReadLockGuard guard(m_ListLock);
  for (CRemotePcInterrogator* interrogator : Interrogators(includePrivate)) {
    if (interrogator->GetCachedServerAddress() != address) continue;
    if (interrogator->FillDeviceRecord(info, address.c_str(), category, sharedOnly))
      return interrogator->GetErrorStatus() == 0;
  }
  return false;
}

// Lists servers whose interrogator has no error at present. An address appears twice when two
// interrogators serve the same host, as no duplicates are removed.
std::vector<CStdStr> CRemotePcManager::GetAnsweringServerAddresses() {
  std::vector<CStdStr> addresses;
  CReadLockGuard guard(m_ListLock);
  for (CRemotePcInterrogator* interrogator : Interrogators(true)) {
    if (interrogator->GetErrorStatus() != 0) continue;
    CStdStr address = interrogator->GetCachedServerAddress();
    CTcpIpPort* port = GetInterrogatorTcpPort(interrogator);
    // Until a description has supplied an address, the port's own address stands in for it.
    if (address.empty() && port != nullptr) address = port->GetServerIp();
    if (!address.empty()) addresses.push_back(address);
  }
  return addresses;
}

int32_t CRemotePcManager::GetRemotePresetCount(const SObvCoreDeviceId& id) {
  int32_t count = 0;
  ReadByCachedAddress(id.ServerName, false, [&](CRemotePcInterrogator* i) {
    count = i->GetRemotePresetCount(id);
    // Returning true ends the search at the first matching interrogator, even if its count is 0. A
    // result of 0 can therefore mean no presets or no such server.
    return true;
  });
  return count;
}

int32_t CRemotePcManager::GetRemoteShadowTourCount(const SObvCoreDeviceId& id) {
  int32_t count = 0;
  ReadByCachedAddress(id.ServerName, false, [&](CRemotePcInterrogator* i) {
    count = i->GetRemoteShadowTourCount(id);
    return true;
  });
  return count;
}

// Unlike the preset count above, a count of 0 moves the search on to the next interrogator at the
// same address.
int32_t CRemotePcManager::GetRemotePackageList(const SObvCoreDeviceId& id, std::vector<SWqzPackage>& packages) {
  packages.clear();
  int32_t count = 0;
  ReadByCachedAddress(id.ServerName, true, [&](CRemotePcInterrogator* i) {
    count = i->GetRemotePackageList(id, packages);
    return count > 0;
  });
  return count;
}

bool CRemotePcManager::GetRemoteCameraFunctionStatus(const SObvCoreDeviceId& id, int32_t mask) {
  return ReadByCachedAddress(id.ServerName, false,
                             [&](CRemotePcInterrogator* i) { return i->HasRemoteCameraFunction(id, mask); });
}

// The server is not matched here but passed on, so each interrogator in turn judges whether it
// holds such a device.
bool CRemotePcManager::HasCachedRemoteDevice(const char* name, int32_t category, const char* server,
                                             const SObvCoreDeviceId& id) {
  return FirstThatAccepts([&](CRemotePcInterrogator* i) { return i->HasCachedDevice(name, category, server, id); });
}

bool CRemotePcManager::GetRemoteStorageLocationList(const char* server, std::vector<SStorageLocation>& locations) {
  locations.clear();
  return ReadByCachedAddress(server, true, [&](CRemotePcInterrogator* i) {
    return i->GetRemoteStorageLocationList(server, locations);
  });
}

bool CRemotePcManager::GetRemoteStorageLocationIds(const char* server, std::vector<SObvCoreDeviceId>& ids) {
  ids.clear();
  return ReadByCachedAddress(server, true,
                             [&](CRemotePcInterrogator* i) { return i->GetRemoteStorageLocationIds(server, ids); });
}

// An unknown server and one without storage locations both give 0.
int32_t CRemotePcManager::GetRemoteStorageLocationCount(const char* server) {
  int32_t count = 0;
  ReadByCachedAddress(server, false, [&](CRemotePcInterrogator* i) {
    count = i->CountServerStorageElements(server);
    return true;
  });
  return count;
}

// Returns a default-constructed id when no interrogator has this address.
SObvCoreDeviceId CRemotePcManager::GetRemoteStorageLocationIdByName(const char* server, const char* name) {
  SObvCoreDeviceId id;
  ReadByCachedAddress(server, false, [&](CRemotePcInterrogator* i) {
    id = i->FindStorageLocationIdByName(server, name);
    return true;
  });
  return id;
}

// Appends to list without emptying it, so the returned size includes what the caller already had:
// 2 entries passed in and 3 found give 5. Interrogators without a TCP/IP port are skipped.
int32_t CRemotePcManager::GetRemotePcList(std::vector<SRemoteDeviceTree>& list, bool sharedOnly,
                                          bool includePrivate) {
  CReadLockGuard guard(m_ListLock);
  for (CRemotePcInterrogator* interrogator : Interrogators(includePrivate)) {
    CTcpIpPort* port = GetInterrogatorTcpPort(interrogator);
    if (port == nullptr) continue;
    SRemoteDeviceTree record;
    interrogator->FillRemotePcRecord(record, sharedOnly);
    // A server that has not described itself yet leaves gaps in the record. They are filled from
    // the interrogator's name and its port settings, but values that the record already has are
    // kept.
    if (record.Name.empty()) record.Name = interrogator->GetName();
    if (record.Port == 0) record.Port = port->GetServerPort();
    if (record.Description.empty()) record.Description = port->GetServerIp();
    record.Private = interrogator->IsRemotePcPrivate() ? 1 : 0;
    list.push_back(record);
  }
  return static_cast<int32_t>(list.size());
}

// The answer depends only on whether the device is a child of some interrogator; its type is not
// looked at.
bool CRemotePcManager::IsRemoteIoBox(const CDevice* device) {
  CReadLockGuard guard(m_ListLock);
  return FindInterrogatorChildLocked(device) != nullptr;
}

// Compares addresses only and never dereferences sender, so a pointer of unknown origin may be
// passed in. As the name says, the caller must hold m_ListLock, and must keep it while using the
// child returned.
CDevice* CRemotePcManager::FindInterrogatorChildLocked(const void* sender) {
  if (sender == nullptr) return nullptr;
  for (CRemotePcInterrogator* interrogator : Interrogators(true)) {
    for (CDevice* child : interrogator->GetChildren()) {
      if (static_cast<const CPropertyManager*>(child) == sender) return child;
    }
  }
  return nullptr;
}

bool CRemotePcManager::AddCachedRemoteDevice(const SDeviceDescription& device) {
  return FirstThatAccepts([&](CRemotePcInterrogator* i) { return i->AddCachedDevice(device); });
}

bool CRemotePcManager::RemoveCachedRemoteDevice(const STypedExtendedId& id) {
  return FirstThatAccepts([&](CRemotePcInterrogator* i) { return i->RemoveCachedDevice(id); });
}

bool CRemotePcManager::SetCachedAudioCameras(const SObvCoreDeviceId& audio,
                                             const std::vector<SObvCoreDeviceId>& cameras) {
  return FirstThatAccepts([&](CRemotePcInterrogator* i) { return i->SetCachedAudioCameras(audio, cameras); });
}

// Gives 0 for a local device and for one that no interrogator at the address can place. A 0 from
// one interrogator is not final, and the next with the same address is asked.
int32_t CRemotePcManager::GetRemoteDeviceCategory(const SObvCoreDeviceId& id) {
  if (id.LocalId != 0) return 0;
  CReadLockGuard guard(m_ListLock);
  for (CRemotePcInterrogator* interrogator : Interrogators(true)) {
    if (interrogator->GetCachedServerAddress() != id.ServerName) continue;
    if (const int32_t category = interrogator->GetRemoteDeviceCategory(id); category != 0) return category;
  }
  return 0;
}

// Follows the same search as GetRemoteDeviceCategory, with an empty name in the role of 0.
CStdStr CRemotePcManager::GetRemoteDeviceName(const SObvCoreDeviceId& id) {
  if (id.LocalId != 0) return CStdStr();
  CReadLockGuard guard(m_ListLock);
  for (CRemotePcInterrogator* interrogator : Interrogators(true)) {
    if (interrogator->GetCachedServerAddress() != id.ServerName) continue;
    CStdStr name = interrogator->GetRemoteDeviceName(id);
    if (!name.empty()) return name;
  }
  return CStdStr();
}

// Relies on the first interrogator with this cached address and does not try a second one if it
// has no information.
bool CRemotePcManager::GetRemoteConfigInfo(const SObvCoreDeviceId& id, CStdStr& info) {
  CReadLockGuard guard(m_ListLock);
  CRemotePcInterrogator* interrogator = FindByCachedAddress(id.ServerName.c_str(), true);
  return interrogator != nullptr && interrogator->GetRemoteConfigInfo(id, info);
}

CStdStr CRemotePcManager::GetRemotePinName(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType) {
  CReadLockGuard guard(m_ListLock);
  CRemotePcInterrogator* interrogator = FindByCachedAddress(box.ServerName.c_str(), true);
  return interrogator != nullptr ? interrogator->GetPinName(box, pinNumber, pinType) : CStdStr();
}

bool CRemotePcManager::CopyInterrogatorDescription(const void* sender, CStructuredElement& description) {
  CReadLockGuard guard(m_ListLock);
  for (CRemotePcInterrogator* interrogator : Interrogators(true)) {
    // With several base classes, the CDevice part of an object may lie at a different address from
    // the object itself. As sender has lost its type, both addresses are tried.
    if (static_cast<const CDevice*>(interrogator) != sender && static_cast<const void*>(interrogator) != sender)
      continue;
    // The description is copied while the lock is held, so the caller can work on it afterwards
    // without the interrogator.
    description = interrogator->GetDeviceList();
    return true;
  }
  return false;
}

bool CRemotePcManager::AddCachedStorageLocation(const SStorageLocation& location) {
  return FirstThatAccepts([&](CRemotePcInterrogator* i) { return i->AddCachedStorageLocation(location); });
}

bool CRemotePcManager::RemoveCachedStorageLocation(const SStorageLocation& location) {
  return FirstThatAccepts([&](CRemotePcInterrogator* i) { return i->RemoveCachedStorageLocation(location); });
}

// Private interrogators are polled as well. The device list stays locked for reading until PollNow
// has returned for the last one.
void CRemotePcManager::RefreshInterrogators() {
  CReadLockGuard guard(m_ListLock);
  for (CRemotePcInterrogator* interrogator : Interrogators(true)) interrogator->PollNow();
}

void CRemotePcManager::RefreshInterrogatorPackages() {
  CReadLockGuard guard(m_ListLock);
  for (CRemotePcInterrogator* interrogator : Interrogators(true)) interrogator->PollPackageInfoNow();
}

// Names the element passed to the messenger for the three recording replies. Other replies get
// null, and a new recording notification needs a case here to be treated alike.
const char* CRemotePcManager::ListElementOfReply(int32_t okNotifyId) {
  switch (okNotifyId) {
    case kRecordingListReceived:
    case kActiveRecordingsReceived:
    case kRecordingAlarmsReceived:
      return "server";
    default:
      return nullptr;
  }
}

int32_t CRemotePcManager::SendMessengerCommand(const char* serverName, const char* path, const CDataArray& body,
                                               bool notify, int32_t okNotifyId, int32_t errorNotifyId,
                                               const CMultiArray<CDataArray>& parts) {
  // A timeout of -1 stands for the receive timeout set on the port of the interrogator that is
  // found.
  return SendMessengerCommand(serverName, path, -1, body, notify, okNotifyId, errorNotifyId, parts);
}

// Picks the interrogator by server name, private ones included. If none is found, null goes on to
// SendMessengerCommandThrough, which logs it and returns -1.
int32_t CRemotePcManager::SendMessengerCommand(const char* serverName, const char* path, int32_t timeoutMs,
                                               const CDataArray& body, bool notify, int32_t okNotifyId,
                                               int32_t errorNotifyId, const CMultiArray<CDataArray>& parts) {
  return SendMessengerCommandThrough(FindInterrogator(serverName, true), serverName, path, timeoutMs, body, notify,
                                     okNotifyId, errorNotifyId, parts);
}

// Sends through the given interrogator; serverName serves only for the log text, as the real
// target comes from the interrogator's port. Returns the result of AddJob, or -1 without adding a
// job when there is no TCP/IP port.
int32_t CRemotePcManager::SendMessengerCommandThrough(CRemotePcInterrogator* interrogator, const char* serverName,
                                                      const char* path, int32_t timeoutMs, const CDataArray& body,
                                                      bool notify, int32_t okNotifyId, int32_t errorNotifyId,
                                                      const CMultiArray<CDataArray>& parts) {
  CStdStr server;
  int32_t serverPort = 0;
  bool useProxy = false;
  CStdStr proxyServer;
  int32_t proxyPort = 0;
  {
    // The settings are copied into locals inside this block, so the device list is no longer
    // locked when the job is added.
    CReadLockGuard guard(m_ListLock);
    CTcpIpPort* port = GetInterrogatorTcpPort(interrogator);
    if (port == nullptr) {
      Log((CStdStr("SendMessengerCommand: Can't find suitable interrogator for server ") +
           (serverName != nullptr ? serverName : ""))
              .c_str(),
          eLogError);
      return -1;
    }
    server = port->GetServerName();
    serverPort = port->GetServerPort();
    useProxy = port->GetUseProxy();
    proxyServer = port->GetProxyServerName();
    proxyPort = port->GetProxyPort();
    // Only -1 is replaced. Another timeout, 0 included, goes to the messenger as it is.
    if (timeoutMs == -1) timeoutMs = static_cast<int32_t>(port->GetReceiveTimeout());
  }
  // The job copies the credentials when it starts.
  return m_Messenger.AddJob(server.c_str(), serverPort, useProxy, proxyServer.c_str(), proxyPort, timeoutMs, path,
                            body, notify, nullptr, okNotifyId, errorNotifyId, parts, interrogator, -1,
                            CTimeInterval(0, 0, 0, 0, 1, 0), ListElementOfReply(okNotifyId));
}

// The caller holds m_GroupCacheLock for writing, which covers m_LastError. The text is stored
// before the notification is posted, so a listener that reacts to it can fetch the reason through
// GetLastError.
void CRemotePcManager::ReportCameraGroupFailure(int32_t jobId, const CStdStr& text) {
  m_LastError = text;
  Log((CStdStr("OnNotify: ") + text).c_str(), eLogError);
  NotifyPost(this, 2, eDeviceCategoryRemotePc, kCameraGroupsFailed, static_cast<uint32_t>(jobId),
             GetManagerName().c_str());
}

// Handles the arrival of a camera group reply: fetches the job's result, checks it step by step
// and stores the groups. Each failed check reports its own text and leaves the groups cached
// earlier untouched.
void CRemotePcManager::OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t) {
  if (Group != 2 || Category != eDeviceCategoryRemotePc || NotifyID != kCameraGroupsReceived) return;
  // For this notification pCaller carries the job number in the form of a pointer and must not be
  // dereferenced.
  const auto jobId = static_cast<int32_t>(reinterpret_cast<intptr_t>(pCaller));
  // Held to the end of the method. StoreCameraGroups takes the same lock again on this thread, so
  // it has to allow a writer to enter twice.
  CWriteLockGuard guard(m_GroupCacheLock);
  CDataArray header;
  CDataArray body;
  CStdStr server;
  if (!m_Messenger.WaitForJobResult(jobId, header, body, server, nullptr, CTimeInterval(), nullptr, true)) {
    ReportCameraGroupFailure(jobId, "No XML result data available");
    return;
  }
  if (body.IsEmpty()) {
    ReportCameraGroupFailure(jobId, "Empty XML result data, probably caused by timeout");
    return;
  }
  const std::string text = body.ToString();
  CStructuredElement top;
  CStdStr topName;
  const bool parsed = top.ImportFromXml(text.c_str());
  if (parsed) {
    topName = top.GetName();
    // The root name is lowered so that "XML" and "xml" both pass the check below. The lambda takes
    // unsigned char because std::tolower is undefined for negative values, which a plain char can
    // hold.
    std::transform(topName.begin(), topName.end(), topName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  if (!parsed || topName != "xml") {
    CStdStr message("Didn't receive valid remote device XML data");
    // The text received is added to the message, so the stored error shows what the server really
    // sent.
    if (!text.empty()) message += CStdStr("\n") + text.c_str();
    ReportCameraGroupFailure(jobId, message);
    return;
  }
  // The two levels are checked one by one, and the number in the message tells which was missing:
  // notify(1) the server element, notify(2) the CameraGroup inside it.
  CStructuredElement* serverElement = top.FindChild("server");
  if (serverElement == nullptr) {
    ReportCameraGroupFailure(jobId, "Get camera group parameters error(notify(1))");
    return;
  }
  CStructuredElement* groupElement = serverElement->FindChild("CameraGroup");
  if (groupElement == nullptr) {
    ReportCameraGroupFailure(jobId, "Get camera group parameters error(notify(2))");
    return;
  }
  SCameraGroup groups;
  groups.ExchangeXml(*groupElement, false, false, server.c_str());
  // The key is the server reported with the job's result, not a name taken from the XML, so
  // LoadCameraGroups must be called with that same text.
  StoreCameraGroups(server.c_str(), groups);
}

// Keeps at most one entry per server: an older one is erased and the new one goes to the end of
// the list. A null server is stored under the empty key, and LoadCameraGroups reads null the same
// way.
void CRemotePcManager::StoreCameraGroups(const char* server, const SCameraGroup& groups) {
  CWriteLockGuard guard(m_GroupCacheLock);
  const CStdStr key(server != nullptr ? server : "");
  auto found = std::find_if(m_CameraGroups.begin(), m_CameraGroups.end(),
                            [&](const SCameraGroupCacheEntry& entry) { return entry.ServerAddress == key; });
  if (found != m_CameraGroups.end()) m_CameraGroups.erase(found);
  m_CameraGroups.push_back({key, groups});
}

// The server time shares the lock of the group cache; it has none of its own.
CDateTime CRemotePcManager::GetRemoteServerTime() {
  CReadLockGuard guard(m_GroupCacheLock);
  return m_RemoteServerTime;
}

void CRemotePcManager::SetRemoteServerTime(const CDateTime& time) {
  CWriteLockGuard guard(m_GroupCacheLock);
  m_RemoteServerTime = time;
}

// Copies the cached groups to the caller and also puts them in place of the camera manager's
// groups. Returns false and changes nothing when the server has no entry.
bool CRemotePcManager::LoadCameraGroups(const char* server, SCameraGroup& groups) {
  CReadLockGuard guard(m_GroupCacheLock);
  const CStdStr key(server != nullptr ? server : "");
  for (const SCameraGroupCacheEntry& entry : m_CameraGroups) {
    if (entry.ServerAddress != key) continue;
    groups = entry.Groups;
    // Without a camera manager the groups are still returned and the result is true; only the
    // rebuilding is skipped.
    if (auto* cameras = dynamic_cast<CCameraManager*>(GetDeviceManager(eDeviceCategoryCamera))) {
      // The old groups are removed first, otherwise each load would add the tree once more. The
      // new root is then added with parent id 0.
      cameras->ResetGroups();
      AddGroupTree(*cameras, groups, 0);
    }
    return true;
  }
  return false;
}

// Holds the text of the last failed camera group reply. A later successful reply does not clear
// it.
CStdStr CRemotePcManager::GetLastError() {
  CReadLockGuard guard(m_GroupCacheLock);
  return m_LastError;
}

void CRemotePcManager::ClearRecordingFilePaths() {
  CWriteLockGuard guard(m_GroupCacheLock);
  m_RecordingFilePaths.clear();
}

void CRemotePcManager::AddRecordingFilePath(const SRecordingFilePath& path) {
  CWriteLockGuard guard(m_GroupCacheLock);
  m_RecordingFilePaths.push_back(path);
}

// Returns a copy made under the lock, so the caller can walk it while other threads add paths or
// clear the list.
std::vector<SRecordingFilePath> CRemotePcManager::GetRecordingFilePaths() {
  CReadLockGuard guard(m_GroupCacheLock);
  return m_RecordingFilePaths;
}

// One lock serves whichever job list is passed in, so the lists handed to these three methods must
// not be changed without it.
void CRemotePcManager::AddJobId(std::vector<int32_t>& jobs, int32_t id) {
  CSimpleLockGuard guard(m_JobListLock);
  jobs.push_back(id);
}

// The copy lets a caller loop over the ids and call RemoveJobId on the original meanwhile.
std::vector<int32_t> CRemotePcManager::CopyJobIds(const std::vector<int32_t>& jobs) {
  CSimpleLockGuard guard(m_JobListLock);
  return jobs;
}

// Removes only the first match and ignores an unknown id. From 5, 7, 5, removing 5 leaves 7, 5.
void CRemotePcManager::RemoveJobId(std::vector<int32_t>& jobs, int32_t id) {
  CSimpleLockGuard guard(m_JobListLock);
  auto found = std::find(jobs.begin(), jobs.end(), id);
  if (found != jobs.end()) jobs.erase(found);
}

// The settings live in the I/O manager; without one the caller gets default settings.
SSystemAlertSettings CRemotePcManager::GetSystemAlertSettings() {
  auto* io = dynamic_cast<CIoManager*>(GetDeviceManager(eDeviceCategoryIoBox));
  return io != nullptr ? io->GetSystemAlertSettings() : SSystemAlertSettings();
}

// Only the current record count is taken over from the caller. The record count and the maximum
// are replaced by the values held here, so if the caller passes a record count of 9 while the
// process-wide one is 12, then 12 is stored.
void CRemotePcManager::SetSystemAlertSettings(const SSystemAlertSettings& settings) {
  // Comes first, so the current count is updated even when there is no I/O manager to store the
  // settings.
  SetCurrentRecordCount(settings.CurrentRecordCount);
  SSystemAlertSettings stored = settings;
  stored.RecordCount = GetRecordCount();
  stored.MaximumRecordCount = m_MaximumRecordCount;
  if (auto* io = dynamic_cast<CIoManager*>(GetDeviceManager(eDeviceCategoryIoBox))) io->SetSystemAlertSettings(stored);
}

int32_t CRemotePcManager::GetRecordCount() {
  SRecordCounts& counts = RecordCounts();
  CSimpleLockGuard guard(counts.Lock);
  return counts.RecordCount;
}

// Static, so it can be registered as the count source and called without a manager. Both values
// are read under one lock and therefore belong together.
void CRemotePcManager::ReadRecordCounts(int32_t& current, int32_t& maximum) {
  SRecordCounts& counts = RecordCounts();
  CSimpleLockGuard guard(counts.Lock);
  current = counts.CurrentRecordCount;
  maximum = counts.MaximumRecordCount;
}

// This count exists only process-wide, while the two setters below also keep a copy in the
// manager.
void CRemotePcManager::SetRecordCount(int32_t count) {
  SRecordCounts& counts = RecordCounts();
  CSimpleLockGuard guard(counts.Lock);
  counts.RecordCount = count;
}

// The process-wide copy is the one ReadRecordCounts hands out, so both have to be set together.
void CRemotePcManager::SetCurrentRecordCount(int32_t count) {
  m_CurrentRecordCount = count;
  SRecordCounts& counts = RecordCounts();
  CSimpleLockGuard guard(counts.Lock);
  counts.CurrentRecordCount = count;
}

// The member is what SetSystemAlertSettings writes into the stored settings, and the process-wide
// value is what ReadRecordCounts returns. Setting only one would make the two disagree.
void CRemotePcManager::SetMaximumRecordCount(int32_t count) {
  m_MaximumRecordCount = count;
  SRecordCounts& counts = RecordCounts();
  CSimpleLockGuard guard(counts.Lock);
  counts.MaximumRecordCount = count;
}
