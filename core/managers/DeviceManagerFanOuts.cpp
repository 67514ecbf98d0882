// The requests to recording servers for the mirrored devices, and their fan-outs to every
// registered manager.

#include "core/managers/DeviceManager.h"

namespace {

// The keys of the ids of one category, an id that Equals one taken before left out.
std::vector<SObvCoreDeviceId> KeysOfCategory(const std::vector<STypedExtendedId>& ids, int32_t category) {
  // The result keeps the order of ids, and the first of several equal ids wins: for a, b and a
  // second a it is a, b. An empty result means the manager of this category has nothing to do.
  std::vector<SObvCoreDeviceId> keys;
  for (const STypedExtendedId& id : ids) {
    if (id.Category != category) continue;
    bool taken = false;
    for (const SObvCoreDeviceId& key : keys) {
      if (key.Equals(id)) {
        taken = true;
        break;
      }
    }
    if (!taken) keys.push_back(id);
  }
  return keys;
}

void ClearLastRemoteError(CDeviceManager* manager, bool countOnly) {
  // A count-only call sends nothing new, so the error text of the last real request stays
  // readable.
  if (!countOnly) manager->ClearLastRemoteError();
}

// One call per manager that has keys of its category; its count is added up and its job
// id, when it sent a request, collected.
template <class TRequest>
int32_t FanOutByCategory(const std::vector<STypedExtendedId>& ids, bool countOnly, std::vector<int32_t>& jobIds,
                         TRequest request) {
  // Cleared before the loop, so the caller gets just the job ids of this call, even when no
  // manager has a key.
  jobIds.clear();
  int32_t sum = 0;
  for (CDeviceManager* manager : GetDeviceManagers()) {
    // Done before the check for keys: a manager without keys in this call loses its old error too,
    // and no stale text is left beside the new result.
    ClearLastRemoteError(manager, countOnly);
    const std::vector<SObvCoreDeviceId> keys = KeysOfCategory(ids, manager->GetCategory());
    if (keys.empty()) continue;
    // Set anew for each manager; -1 after the call means that no request was sent. If two managers
    // return 2 and 1 and set the job ids 7 and -1, the sum is 3 and jobIds holds only 7.
    int32_t jobId = -1;
    sum += request(manager, keys, &jobId);
    if (jobId != -1) jobIds.push_back(jobId);
  }
  return sum;
}

}  // namespace

int32_t CDeviceManager::UpdateRemoteDevice(const std::vector<SObvCoreDeviceId>& keys) {
  int32_t jobId = -1;
  // The short form sends at once, with no include list and without force, and drops the job id, so
  // its caller cannot follow the job.
  return UpdateRemoteDevice(keys, {}, false, &jobId, false);
}

void CDeviceManager::ClearLastRemoteError() {
  // The error text shares m_RemoteLock with the list of remote devices; changing it needs the
  // write lock.
  CWriteLockGuard guard(m_RemoteLock);
  m_LastRemoteError.clear();
}

int32_t UpdateRemoteDevicesOfAllManagers(const std::vector<STypedExtendedId>& ids, const std::vector<CStdStr>& include,
                                         bool countOnly, std::vector<int32_t>& jobIds, bool force) {
  // The lambda captures by reference, which holds because FanOutByCategory runs it before
  // returning and does not store it.
  return FanOutByCategory(ids, countOnly, jobIds,
                          [&](CDeviceManager* manager, const std::vector<SObvCoreDeviceId>& keys, int32_t* jobId) {
                            return manager->UpdateRemoteDevice(keys, include, countOnly, jobId, force);
                          });
}

int32_t SetRemoteDevicesOfAllManagers(const std::vector<STypedExtendedId>& ids, const std::vector<CStdStr>& include,
                                      bool countOnly, std::vector<int32_t>& jobIds) {
  return FanOutByCategory(ids, countOnly, jobIds,
                          [&](CDeviceManager* manager, const std::vector<SObvCoreDeviceId>& keys, int32_t* jobId) {
                            return manager->SetRemoteDevice(keys, include, countOnly, jobId);
                          });
}

int32_t RemoveRemoteDevicesOfAllManagers(const std::vector<STypedExtendedId>& ids, bool countOnly,
                                         std::vector<int32_t>& jobIds, bool associated) {
  return FanOutByCategory(ids, countOnly, jobIds,
                          [&](CDeviceManager* manager, const std::vector<SObvCoreDeviceId>& keys, int32_t* jobId) {
                            return manager->RemoveRemoteDevice(keys, countOnly, jobId, associated);
                          });
}

int32_t AddRemoteDevicesOfAllManagers(std::vector<SDeviceDescription>& descriptions, bool countOnly,
                                      std::vector<int32_t>& jobIds) {
  jobIds.clear();
  int32_t sum = 0;
  // Descriptions are not sorted by category here: each manager gets the whole vector by reference,
  // so a change made by one is seen by the next.
  for (CDeviceManager* manager : GetDeviceManagers()) {
    ClearLastRemoteError(manager, countOnly);
    int32_t jobId = -1;
    sum += manager->AddRemoteDevice(descriptions, countOnly, &jobId);
    if (jobId != -1) jobIds.push_back(jobId);
  }
  return sum;
}

int32_t AddRemoteDevicesWithAssociatesOfAllManagers(std::vector<SDeviceDescription>& descriptions,
                                                    std::vector<int32_t>& jobIds, bool countOnly) {
  jobIds.clear();
  const std::vector<SDeviceDescription> original = descriptions;
  int32_t sum = 0;
  for (CDeviceManager* manager : GetDeviceManagers()) {
    ClearLastRemoteError(manager, countOnly);
    // The job ids are added by the manager itself, which is why jobIds is cleared once above and
    // not between managers.
    sum += manager->AddRemoteDeviceWithAssociates(descriptions, jobIds, countOnly);
  }
  // Counting must leave the caller's descriptions as they were, whatever the managers did to them;
  // after a real call their changes are kept.
  if (countOnly) descriptions = original;
  return sum;
}
