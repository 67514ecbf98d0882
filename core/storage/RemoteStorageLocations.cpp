// The storage-location manager's side of the recording servers' locations: get, set, add
// and remove requests, one per server, and the handling of their replies.

#include <algorithm>
#include <cstdlib>

#include "core/device/DeviceCategory.h"
#include "core/managers/RemotePcServices.h"
#include "core/managers/RemoteServerGroups.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/HostNames.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/NotifyRouter.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/UrlRoutines.h"
#include "core/storage/StorageLocationManager.h"

namespace {

// The manager's own outcome of each kind: the success id; the failure id is one more.
int32_t SuccessNotification(int32_t kind) { return 21 + 2 * kind; }

// Goes with both the success and the failure notification of HandleRemoteReply.
constexpr const char* kNotifyText = "StorageLocationManager";

// The local id wins when both are set. SaveRemoteStorageLocations picks the server name by the
// same test, so the two must change together.
int32_t IdNumber(const SObvCoreDeviceId& id) { return id.LocalId != 0 ? id.LocalId : id.RemoteId; }

CStdStr NumberText(int32_t value) {
  CStdStr text;
  text.Format("%d", value);
  return text;
}

void Log(const void* source, const CStdStr& text) {
  if (CLogRouter* log = CLogRouter::GetInstance()) log->Log(source, text.c_str(), eLogError);
}

}  // namespace

// Reads the cache without locking: the caller must hold m_RemoteLock, for reading at least. Ids
// that are not cached are left out.
std::vector<SObvCoreDeviceId> CStorageLocationManager::CachedRemoteIds(const std::vector<SObvCoreDeviceId>& ids) {
  std::vector<SObvCoreDeviceId> cached;
  for (const SObvCoreDeviceId& id : RemoteKeysOnce(ids)) {
    if (FindLocation(m_RemoteLocations, id) != nullptr) cached.push_back(id);
  }
  return cached;
}

// Hands a request over and remembers it under its job id; -1 means that nothing was sent or
// remembered. m_RequestLock covers both steps, and OnRemoteJobEnded takes it too, so a quick reply
// cannot be looked for before its request is listed. m_RemoteLock is taken inside it, so callers
// must not hold that one.
int32_t CStorageLocationManager::SendRemoteRequest(const CStdStr& server, const CStdStr& path, const CStdStr& body,
                                                   int32_t kind, std::vector<SObvCoreDeviceId> ids,
                                                   bool clearError) {
  IRemotePcServices* services = GetRemotePcServices();
  if (services == nullptr) return -1;
  CSimpleLockGuard sending(m_RequestLock);
  const int32_t jobId = services->SendMessengerCommand(server.c_str(), path.c_str(), body.c_str());
  if (jobId == -1) return -1;
  CWriteLockGuard guard(m_RemoteLock);
  if (clearError) m_LastRemoteError.clear();
  // The request starts with reporting on, which CancelRemoteRequests can turn off. The ids let
  // RequestRemoteStorageLocations see what is already being fetched.
  m_RemoteRequests.push_back(SRemoteStorageRequest{jobId, kind, true, std::move(ids)});
  return jobId;
}

// Returns how many locations need fetching, including those already on their way, and asks only
// for the rest. Of five ids with two cached and one pending it returns 3 and requests 2; with
// force it returns 5 and requests 4. With countOnly nothing is sent.
int32_t CStorageLocationManager::RequestRemoteStorageLocations(const std::vector<SObvCoreDeviceId>& ids,
                                                               const std::vector<CStdStr>& include,
                                                               bool countOnly, bool force) {
  int32_t count = 0;
  std::vector<SObvCoreDeviceId> selected;
  {
    CReadLockGuard guard(m_RemoteLock);
    for (const SObvCoreDeviceId& id : RemoteKeysOnce(ids)) {
      if (!force && FindLocation(m_RemoteLocations, id) != nullptr) continue;
      ++count;
      if (countOnly) continue;
      const bool pending = std::any_of(m_RemoteRequests.begin(), m_RemoteRequests.end(),
                                       [&](const SRemoteStorageRequest& request) { return IsSeen(request.Ids, id); });
      if (!pending) selected.push_back(id);
    }
  }
  if (selected.empty()) return count;
  {
    CWriteLockGuard guard(m_RemoteLock);
    // Cleared before the first request goes out, because HandleRemoteReply puts in its general
    // text only when it finds this empty.
    m_LastRemoteError.clear();
  }
  CStdStr includeText;
  // The caller's names are values of the query: encoded, so none can add a parameter.
  for (const CStdStr& name : include)
    includeText += (includeText.empty() ? "&include=" : ",") + UrlEncodeComponent(name.c_str());
  for (std::vector<SObvCoreDeviceId>& group : GroupByServer(std::move(selected), KeyOf)) {
    CStdStr path;
    // Ids 4 and 9 with the names a and b give /storagelocation/get?ID=4,9&include=a,b.
    path.Format("/storagelocation/get?ID=%d", group.front().RemoteId);
    for (size_t i = 1; i < group.size(); ++i) path += "," + NumberText(group[i].RemoteId);
    path += includeText;
    // Copied first, because the group that holds the name is moved away in the call below.
    const CStdStr server = group.front().ServerName;
    SendRemoteRequest(server, path, CStdStr(), eRemoteGet, std::move(group));
  }
  return count;
}

// Sends the cached locations marked as modified, one request per server, and returns how many
// there were. The mark is not cleared here; the server's reply replaces the cached copy.
int32_t CStorageLocationManager::SaveRemoteStorageLocations(const std::vector<SObvCoreDeviceId>& ids,
                                                            bool countOnly) {
  std::vector<SObvCoreDeviceId> selected;
  {
    CReadLockGuard guard(m_RemoteLock);
    for (const SObvCoreDeviceId& id : CachedRemoteIds(ids)) {
      // CachedRemoteIds returns only ids it found, and the lock is still held, so the lookup
      // cannot give null here.
      if (FindLocation(m_RemoteLocations, id)->Modified) selected.push_back(id);
    }
  }
  const int32_t count = static_cast<int32_t>(selected.size());
  if (countOnly || selected.empty()) return count;
  {
    CWriteLockGuard guard(m_RemoteLock);
    m_LastRemoteError.clear();
  }
  const CStdStr localAddress = GetPreferredLocalIpAddress();
  for (const std::vector<SObvCoreDeviceId>& group : GroupByServer(std::move(selected), KeyOf)) {
    CStructuredElement xml("xml");
    for (const SObvCoreDeviceId& id : group) {
      SStorageLocation location;
      // The lock was released since the selection, so a location may be gone by now; it is left
      // out, though the returned count still includes it.
      if (!GetStorageLocation(id, location)) continue;
      CStructuredElement element("storagelocation");
      location.XmlExchange(element, true);
      std::vector<STypedExtendedId> users;
      GetDevicesUsingStorageLocation(location.ID, users);
      if (!users.empty()) {
        CStructuredElement devices("devices");
        for (const STypedExtendedId& device : users) {
          CStructuredElement user(GetDeviceCategoryKey(device.Category).c_str());
          user.AddAttribute("ID", IdNumber(device));
          // A local device goes out with its local id and this PC's address, a remote one with its
          // remote id and its own server, so that each id is paired with the machine it belongs
          // to.
          user.AddAttribute("ServerName", device.LocalId != 0 ? localAddress.c_str() : device.ServerName.c_str());
          devices.AddChild(user);
        }
        element.AddChild(devices);
      }
      xml.AddChild(element);
    }
    if (xml.GetChildCount() == 0) continue;
    SendRemoteRequest(group.front().ServerName, "/storagelocation/set", xml.ExportToXml(0), eRemoteSet, {});
  }
  return count;
}

// With askIdle it sends nothing and only tells whether no request is outstanding. Otherwise true
// means that the request was handed over; the outcome comes with the notification.
bool CStorageLocationManager::AddRemoteStorageLocation(const SStorageLocation& location, bool askIdle) {
  if (askIdle) {
    CReadLockGuard guard(m_RemoteLock);
    return m_RemoteRequests.empty();
  }
  CStructuredElement element("storagelocation");
  // XmlExchange serves reading as well as writing, so it works on a copy of the const location.
  SStorageLocation copy(location);
  copy.XmlExchange(element, true);
  CStructuredElement xml("xml");
  xml.AddChild(element);
  // The old error is cleared together with remembering the job, so it stays when the request
  // cannot be sent.
  const int32_t jobId = SendRemoteRequest(location.ID.ServerName, "/storagelocation/add", xml.ExportToXml(0),
                                          eRemoteAdd, {}, true);
  return jobId != -1;
}

// Asks each server to remove its cached locations among the ids and returns how many there were;
// with countOnly it only counts.
int32_t CStorageLocationManager::RemoveRemoteStorageLocations(const std::vector<SObvCoreDeviceId>& ids,
                                                              bool countOnly) {
  std::vector<SObvCoreDeviceId> selected;
  {
    CReadLockGuard guard(m_RemoteLock);
    selected = CachedRemoteIds(ids);
  }
  const int32_t count = static_cast<int32_t>(selected.size());
  if (countOnly || selected.empty()) return count;
  {
    CWriteLockGuard guard(m_RemoteLock);
    m_LastRemoteError.clear();
  }
  for (const std::vector<SObvCoreDeviceId>& group : GroupByServer(std::move(selected), KeyOf)) {
    CStructuredElement xml("xml");
    {
      CReadLockGuard guard(m_RemoteLock);
      for (const SObvCoreDeviceId& id : group) {
        // Looked up again, since a reply handled after the selection may have removed the location
        // already.
        if (FindLocation(m_RemoteLocations, id) == nullptr) continue;
        CStructuredElement element("storagelocation");
        element.AddAttribute("ID", IdNumber(id));
        xml.AddChild(element);
      }
    }
    if (xml.GetChildCount() == 0) continue;
    // The cache changes only when the server confirms.
    SendRemoteRequest(group.front().ServerName, "/storagelocation/remove", xml.ExportToXml(0), eRemoteRemove, {});
  }
  return count;
}

// Silences the outstanding requests but keeps them listed, so a reply that still comes updates the
// cache without a notification. The job ids are collected first so that the services are called
// without m_RemoteLock.
void CStorageLocationManager::CancelRemoteRequests(bool purgeJobs) {
  std::vector<int32_t> jobIds;
  {
    CWriteLockGuard guard(m_RemoteLock);
    for (SRemoteStorageRequest& request : m_RemoteRequests) {
      request.Report = false;
      if (purgeJobs) jobIds.push_back(request.JobId);
    }
  }
  IRemotePcServices* services = GetRemotePcServices();
  if (services == nullptr) return;
  const CDateTime now = CDateTime::Now();
  for (const int32_t jobId : jobIds) services->PurgeExpiredJobs(now, jobId);
}

// With the requests forgotten, a later reply finds no entry in HandleRemoteReply and cannot fill
// the emptied cache again.
void CStorageLocationManager::ClearRemoteStorageLocations() {
  CancelRemoteRequests(true);
  CWriteLockGuard guard(m_RemoteLock);
  m_RemoteLocations.clear();
  m_RemoteDevices.clear();
  m_RemoteRequests.clear();
}

CStdStr CStorageLocationManager::GetLastRemoteError() {
  CReadLockGuard guard(m_RemoteLock);
  return m_LastRemoteError;
}

// Each call overwrites the text, so of several errors in one reply the last stays readable, while
// all go to the log. It takes m_RemoteLock for writing and must not be called with that lock held.
void CStorageLocationManager::SetRemoteReplyError(const CStdStr& text) {
  {
    CWriteLockGuard guard(m_RemoteLock);
    m_LastRemoteError = text;
  }
  Log(this, CStdStr("OnNotify: ") + text);
}

// Applies one server's reply to the cache, child by child, then forgets the request and posts the
// outcome. m_RemoteLock is taken only in short pieces, because the error path takes it as well.
// One bad child does not stop the others, so a reply can both change the cache and report an
// error.
void CStorageLocationManager::HandleRemoteReply(int32_t jobId) {
  int32_t kind = 0;
  bool report = false;
  {
    CReadLockGuard guard(m_RemoteLock);
    auto it = std::find_if(m_RemoteRequests.begin(), m_RemoteRequests.end(),
                           [&](const SRemoteStorageRequest& request) { return request.JobId == jobId; });
    // Another manager's job, or one handled or cleared already.
    if (it == m_RemoteRequests.end()) return;
    kind = it->Kind;
    report = it->Report;
  }
  IRemotePcServices* services = GetRemotePcServices();
  bool changed = false;
  bool error = false;
  auto fail = [&](const CStdStr& text) {
    SetRemoteReplyError(text);
    error = true;
  };
  // The interrogators' caches are told once this manager's lock is released.
  std::vector<SStorageLocation> uncache;
  std::vector<SStorageLocation> cache;

  CStructuredElement root;
  CStdStr replyError;
  CStructuredElement* serverElement = ReadServerReply(jobId, "storage location", root, replyError);
  if (serverElement == nullptr) fail(replyError);
  const CStdStr server = serverElement != nullptr ? serverElement->GetAttribute("IP") : CStdStr();
  // An unreadable reply counts as having no children: the loop is skipped, but the request is
  // still forgotten and the failure posted.
  const int32_t count = serverElement != nullptr ? serverElement->GetChildCount() : 0;
  for (int32_t index = 0; index < count; ++index) {
    CStructuredElement* child = serverElement->GetChild(index);
    const CStdStr result = child->GetAttribute("_Result");
    if (!result.empty() && result != kRemovedResult) {
      fail(CStdStr("Remote storage location error result : ") + result);
      // A refused add has no location to store. The other kinds go on, as their children are
      // judged further down.
      if (kind == eRemoteAdd) continue;
    }
    const CStdStr idText = child->GetAttribute("ID");
    if (server.empty() || idText.empty()) {
      fail("Remote storage location servername or storage location ID not found");
      continue;
    }
    const int32_t remoteId = static_cast<int32_t>(std::atol(idText.c_str()));
    // Text without a number also ends here, as atol gives 0 for it.
    if (remoteId == 0) {
      fail("Remote storage location ID is zero");
      continue;
    }
    const SObvCoreDeviceId key(0, remoteId, server.c_str());

    if (kind == eRemoteRemove) {
      // Carried out of the locked block, because fail takes the same lock.
      bool found = false;
      {
        CWriteLockGuard guard(m_RemoteLock);
        auto it = std::find_if(m_RemoteLocations.begin(), m_RemoteLocations.end(),
                               [&](const SStorageLocation& location) { return location.ID.Equals(key); });
        found = it != m_RemoteLocations.end();
        if (found && result == kRemovedResult) {
          uncache.push_back(*it);
          // The devices' references go before the location itself, as erasing it makes the
          // iterator invalid. Device entries left without items are dropped too.
          for (SDeviceStorageLocations& entry : m_RemoteDevices) entry.RemoveItem(it->ID);
          std::erase_if(m_RemoteDevices, [](const SDeviceStorageLocations& entry) { return entry.Items.empty(); });
          m_RemoteLocations.erase(it);
          changed = true;
        }
      }
      if (!found) {
        fail("Remote remove device ID not found");
      } else if (result != kRemovedResult) {
        fail(CStdStr("Remove remote device error result : ") + result);
      }
      continue;
    }

    SStorageLocation location;
    location.XmlExchange(*child, false, server.c_str());
    // An address that names this PC still names the server's location.
    if (location.ID.LocalId != 0) {
      location.ID.RemoteId = location.ID.LocalId;
      location.ID.LocalId = 0;
    }
    // error stands for the whole reply so far, not for this child: after one bad child, a get no
    // longer overwrites cached locations, but still adds those not cached yet.
    if (kind == eRemoteSet || (kind == eRemoteGet && !error)) {
      CWriteLockGuard guard(m_RemoteLock);
      if (SStorageLocation* cached = FindLocation(m_RemoteLocations, key)) *cached = location;
    }
    if (kind == eRemoteSet && error) continue;
    if (const CStructuredElement* devices = child->FindChild("devices")) {
      for (int32_t d = 0; d < devices->GetChildCount(); ++d) {
        const CStructuredElement* device = devices->GetChild(d);
        const int32_t category = GetDeviceCategoryFromKey(device->GetName().c_str());
        // An unknown category drops only this device; the location and its other devices are still
        // taken.
        if (category == 0) {
          CStdStr text;
          text.Format("Unknown device category \"%s\" received", device->GetName().c_str());
          fail(text);
          continue;
        }
        int32_t trigger = 0;
        device->GetAttributeInt("Trigger", trigger);
        const SObvCoreDeviceId deviceKey(0, std::atoi(device->GetAttribute("ID").c_str()),
                                         device->GetAttribute("ServerName").c_str());
        AddStorageLocationItem(STypedExtendedId(deviceKey, category), location.ID, trigger);
      }
    }
    {
      CWriteLockGuard guard(m_RemoteLock);
      // A location refreshed above is found here and not added a second time. Only a newly added
      // one is passed on to the interrogators' cache.
      if (FindLocation(m_RemoteLocations, location.ID) == nullptr) {
        m_RemoteLocations.push_back(location);
        if (kind == eRemoteAdd) cache.push_back(location);
      }
    }
    changed = true;
  }
  {
    CWriteLockGuard guard(m_RemoteLock);
    // Forgotten only after the cache is up to date, and before the notification: until then the
    // ids count as pending, and a listener that asks whether the manager is idle no longer meets
    // this job.
    std::erase_if(m_RemoteRequests, [&](const SRemoteStorageRequest& request) { return request.JobId == jobId; });
  }
  if (services != nullptr) {
    for (const SStorageLocation& location : uncache) {
      if (!services->RemoveCachedStorageLocation(location)) Log(this, "Remote Storage Location Id List update error.");
    }
    for (const SStorageLocation& location : cache) {
      if (!services->AddCachedStorageLocation(location)) Log(this, "Add Storage Location Id List update error.");
    }
    // A get changes nothing on the server, so it needs no refresh.
    if (kind != eRemoteGet) services->RefreshInterrogators();
  }
  // A cancelled request has updated the caches by now and only stays silent.
  if (!report) return;
  const uint32_t data = static_cast<uint32_t>(jobId);
  if (changed) {
    NotifyPost(this, 2, 13, SuccessNotification(kind), data, kNotifyText);
    // With some children applied and others failed, both notifications go out, success first. For
    // a kind of 1 these are 23 and 24.
    if (!error) return;
  }
  {
    CWriteLockGuard guard(m_RemoteLock);
    // Gives the listener a text in every failure. A reply without children sets no error of its
    // own, and a request started meanwhile may have cleared the one set here.
    if (m_LastRemoteError.empty()) {
      m_LastRemoteError = changed ? "Unknown communication error" : "Couldn't retrieve device element";
    }
  }
  NotifyPost(this, 2, 13, SuccessNotification(kind) + 1, data, kNotifyText);
}

// Waits until a request being sent is listed, then lets go of the lock, so new requests can be
// sent while this reply is handled. Jobs of other managers are sorted out by HandleRemoteReply.
void CStorageLocationManager::OnRemoteJobEnded(int32_t jobId) {
  {
    // A request being handed over is remembered before its reply is looked for.
    CSimpleLockGuard sending(m_RequestLock);
  }
  HandleRemoteReply(jobId);
}
