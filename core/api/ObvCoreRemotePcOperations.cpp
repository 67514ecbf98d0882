// The core interface's operations on recording servers: the requests of device lists and
// camera groups, whose replies a notify handler waits for, the one-shot requests, and the
// answers from what the core holds of the servers (the interrogators' cached descriptions,
// the remote PC manager's caches and settings, the device managers and the camera manager's
// device groups).

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreCameraGroup.h"
#include "core/api/ObvCoreListConversion.h"
#include "core/api/ObvCoreNotifyHandler.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreRemoteDevice.h"
#include "core/api/ObvCoreRemotePc.h"
#include "core/api/ObvCoreRemotePcLookup.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/api/ObvCoreValueRecords.h"
#include "core/camera/CameraGroup.h"
#include "core/device/DeviceCategory.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/CameraManager.h"
#include "core/managers/DeviceDescription.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/GenericDeviceFiles.h"
#include "core/managers/IoManager.h"
#include "core/managers/RemoteDeviceTree.h"
#include "core/managers/StorageRecords.h"
#include "core/remote/RemotePcInterrogator.h"
#include "core/remote/RemotePcManager.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/ObvCoreTime.h"

namespace {

// Three minutes, given in milliseconds to a recording list request as its timeout.
constexpr int32_t kRecordingListTimeoutMs = 180000;

// One request kind that a handler completes.
struct SHandledRequest {
  const char* Subject;      // of the internal-error report
  const char* NoneSubject;  // of the request-message-is-none report
  // Handed to the handler's SetMode: 1 for the four device list requests, 2 for the two camera
  // group requests.
  int32_t Mode;
  // The two reply numbers are the third value of the filter triples (2, 13, number), so the
  // handler is armed for either outcome.
  int32_t ReplyOk;
  int32_t ReplyError;
  // Success and Failure are the third value of the two notifications handed to
  // SetFinishConditionInfo.
  int32_t Success;
  int32_t Failure;
};

// In each row the error number is the ok number plus one: getting the device list waits for reply
// 15 or 16 and ends in 4096 or 4097. The filters of the rows differ only in their reply numbers,
// so a new row needs numbers that no other row uses.
constexpr SHandledRequest kGetDeviceList{"get remote device list", "get remote device list", 1, 15, 16, 4096, 4097};
constexpr SHandledRequest kSetDeviceList{"Set remote device list", "Set remote device list", 1, 17, 18, 4098, 4099};
constexpr SHandledRequest kAddDeviceList{"Add remote device list", "Add remote device list", 1, 19, 20, 4100, 4101};
constexpr SHandledRequest kRemoveDeviceList{"Remove remote device list", "Remote remote device list", 1, 21, 22,
                                            4102,                        4103};
constexpr SHandledRequest kGetCameraGroup{"get remote camera group", "get remote camera group", 2, 44, 45, 4138, 4139};
constexpr SHandledRequest kSetCameraGroup{"Set remote camera group", "Set remote camera group", 2, 46, 47, 4140, 4141};

// Arms a handler for the jobs that send() starts (-1 for one not sent).
template <class FSend>
int32_t SendWithHandler(const SHandledRequest& request, FSend send) {
  // The handler is created and its filters are set before send() runs, so they are in place for a
  // reply that comes back at once. The job ids are known only after send() and are handed over
  // last. Without a handler send() is not called at all.
  CObvCoreNotifyHandlerManager* manager = CObvCoreNotifyHandlerManager::GetInstance();
  CObvCoreNotifyHandler* handler = manager != nullptr ? manager->CreateHandler() : nullptr;
  if (handler == nullptr) {
    CObvCoreApiTrace::ReportError("Remote Pc : %s error(internal error)", request.Subject);
    return OBV_ERR_REMOTEPC_FATAL;
  }
  handler->AddFilterTriple(2, 13, request.ReplyOk);
  handler->AddFilterTriple(2, 13, request.ReplyError);
  handler->SetMode(request.Mode);
  std::vector<uint16_t> ids;
  // The -1 test has to come before the cast: as a 16-bit value -1 would turn into 65535 and look
  // like a real job. The handler gets the low 16 bits of a job id, so 70000 would be stored as
  // 4464.
  for (int32_t job : send())
    if (job != -1) ids.push_back(static_cast<uint16_t>(job));
  // Jobs of {-1, -1} or an empty list end here. The handler has no reply to wait for, so it is
  // first marked finished and then purged; in the other order the purge would run before the mark
  // is set.
  if (ids.empty()) {
    CObvCoreApiTrace::ReportError("Remote Pc : %s. request message is none.", request.NoneSubject);
    handler->SetFinished();
    manager->PurgeFinished();
    return OBV_ERR_REMOTEPC_NOT_SEND_MESSAGE;
  }
  using SNotify = CObvCoreNotifyHandler::SObvCoreNotifyStruct;
  // The call returns without waiting for a reply: OBV_OK says that at least one job went out, not
  // that a server answered. The outcome is left to the Success or Failure notification.
  handler->SetFinishConditionInfo(std::move(ids), SNotify(manager, 2, 13, request.Success, 0),
                                  SNotify(manager, 2, 13, request.Failure, 0));
  return OBV_OK;
}

std::vector<CStdStr> Texts(const std::vector<std::string>& texts) { return {texts.begin(), texts.end()}; }

SObvCoreDeviceId DeviceId(const SObvCoreExtendedId& id) {
  SObvCoreDeviceId key;
  CObvCoreUtility::ToDeviceId(id, key);
  return key;
}

CDateTime Time(const SObvCoreTime& time) {
  CDateTime value;
  CObvCoreUtility::ApiTimeToTime(time, value);
  return value;
}

// A request without a job id for the caller: 900 when it was not sent.
int32_t Sent(int32_t jobId, const char* subject) {
  // Only -1 means unsent; a job id of 0 counts as sent.
  if (jobId != -1) return OBV_OK;
  CObvCoreApiTrace::ReportError("Remote Pc : %s. request message is none.", subject);
  return OBV_ERR_REMOTEPC_NOT_SEND_MESSAGE;
}

// The first job that was sent, -1 when none was.
int32_t FirstSent(const std::vector<int32_t>& jobIds) {
  // {-1, 7, 9} gives 7, while {-1, -1} and an empty list give -1. Passed on to Sent(), this makes
  // one sent job out of several enough for OBV_OK.
  const auto found = std::find_if(jobIds.begin(), jobIds.end(), [](int32_t id) { return id != -1; });
  return found != jobIds.end() ? *found : -1;
}

// The server's request through the remote PC manager; 900 when there is none or nothing
// was sent.
template <class FRequest>
int32_t RequestOf(const char* subject, FRequest request) {
  CRemotePcManager* remote = RemotePcManager();
  // No manager is treated as an unsent job, so both cases give the caller the same report and the
  // same code.
  if (remote == nullptr) return Sent(-1, subject);
  return Sent(request(*remote), subject);
}

// The typed key of a device: its category from the core's managers, else from the cached
// description of its server (a device the core does not mirror).
STypedExtendedId TypedId(CRemotePcManager& remote, const SObvCoreExtendedId& id) {
  const STypedExtendedId typed = CObvCoreUtility::ToTypedExtendedId(id);
  // Category 0 stands for a device the core's managers do not know; only then is the server's
  // cached description asked.
  if (typed.Category != 0) return typed;
  const SObvCoreDeviceId key = DeviceId(id);
  return STypedExtendedId(key, remote.GetRemoteDeviceCategory(key));
}

// The interrogator's id with the address its port resolves as the server; 100 for none.
// The caller holds the manager's list lock.
int32_t InterrogatorId(CRemotePcInterrogator* interrogator, SObvCoreExtendedId& id) {
  if (interrogator == nullptr) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  // Works on a copy of the interrogator's id. The server text is replaced by the port's address,
  // or emptied when there is no TCP port. The caller's id is reset before the conversion so that
  // no field of its old value survives.
  SObvCoreDeviceId key = interrogator->GetDeviceId();
  CTcpIpPort* port = GetInterrogatorTcpPort(interrogator);
  key.ServerName = port != nullptr ? port->GetServerIp() : CStdStr();
  id = SObvCoreExtendedId();
  CObvCoreUtility::ToExtendedId(key, id);
  return OBV_OK;
}

// A job id handed back: OBV_OK whether or not it was sent.
template <class FRequest>
int32_t JobOf(int32_t* jobId, FRequest request) {
  CRemotePcManager* remote = RemotePcManager();
  // An unsent request and an absent manager both give -1. Since the return code is OBV_OK
  // regardless, the caller has to test the job id, and a caller that passes null for it cannot
  // tell the difference.
  const int32_t id = remote != nullptr ? request(*remote) : -1;
  if (jobId != nullptr) *jobId = id;
  return OBV_OK;
}

}  // namespace

// The lambda runs inside SendWithHandler before that returns, so it can capture the arguments by
// reference. The ids become typed keys, which add the device category to the local id, remote id
// and server.
int32_t CObvCoreRemotePc::GetRemoteDeviceList(int32_t* requestCount, const std::vector<SObvCoreExtendedId>& ids,
                                              const std::vector<std::string>& includes, bool countOnly, bool force) {
  return SendWithHandler(kGetDeviceList, [&] {
    std::vector<int32_t> jobs;
    const int32_t count = UpdateRemoteDevicesOfAllManagers(CObvCoreUtility::ExtendedIdListToTypedIds(ids),
                                                           Texts(includes), countOnly, jobs, force);
    // Written inside send(), so it stays untouched when no handler could be created, yet it is set
    // when no job went out. A caller can therefore receive a count together with
    // OBV_ERR_REMOTEPC_NOT_SEND_MESSAGE.
    if (requestCount != nullptr) *requestCount = count;
    return jobs;
  });
}

// Takes the same course as GetRemoteDeviceList, with reply numbers 17 and 18 and notifications
// 4098 and 4099, so the two can run side by side without sharing a filter.
int32_t CObvCoreRemotePc::SetRemoteDeviceList(int32_t* requestCount, const std::vector<SObvCoreExtendedId>& ids,
                                              const std::vector<std::string>& includes, bool countOnly) {
  return SendWithHandler(kSetDeviceList, [&] {
    std::vector<int32_t> jobs;
    const int32_t count =
        SetRemoteDevicesOfAllManagers(CObvCoreUtility::ExtendedIdListToTypedIds(ids), Texts(includes), countOnly, jobs);
    if (requestCount != nullptr) *requestCount = count;
    return jobs;
  });
}

int32_t CObvCoreRemotePc::AddRemoteDeviceList(int32_t* requestCount, std::vector<SObvCoreRemoteDevice>& devices,
                                              bool withAssociates, bool countOnly) {
  return SendWithHandler(kAddDeviceList, [&] {
    // The records are converted inside the lambda, which means only once a handler exists. The
    // caller's list is read but not changed, although the parameter is not const.
    std::vector<SDeviceDescription> descriptions;
    for (const SObvCoreRemoteDevice& device : devices)
      descriptions.push_back(CObvCoreUtility::ApiToRemoteDevice(device));
    std::vector<int32_t> jobs;
    // The two functions take the job list and countOnly in opposite order. Both fill the same job
    // list, so the handling of the replies does not depend on which one ran.
    const int32_t count = withAssociates ? AddRemoteDevicesWithAssociatesOfAllManagers(descriptions, jobs, countOnly)
                                         : AddRemoteDevicesOfAllManagers(descriptions, countOnly, jobs);
    if (requestCount != nullptr) *requestCount = count;
    return jobs;
  });
}

// The associated flag is passed on to the managers as the last argument, behind the job list; the
// ids themselves are not extended here.
int32_t CObvCoreRemotePc::RemoveRemoteDeviceList(int32_t* requestCount, const std::vector<SObvCoreExtendedId>& ids,
                                                 bool associated, bool countOnly) {
  return SendWithHandler(kRemoveDeviceList, [&] {
    std::vector<int32_t> jobs;
    const int32_t count =
        RemoveRemoteDevicesOfAllManagers(CObvCoreUtility::ExtendedIdListToTypedIds(ids), countOnly, jobs, associated);
    if (requestCount != nullptr) *requestCount = count;
    return jobs;
  });
}

// One call can start several jobs, and the handler waits on those that were sent. With no manager
// the list is empty, so the caller gets the code for an unsent message and not the internal error.
int32_t CObvCoreRemotePc::GetRemoteCameraGroup(const char* server) {
  return SendWithHandler(kGetCameraGroup, [&] {
    CRemotePcManager* remote = RemotePcManager();
    return remote != nullptr ? remote->RequestCameraGroups(server) : std::vector<int32_t>();
  });
}

// Takes no groups from the caller: what is sent comes from the remote PC manager.
int32_t CObvCoreRemotePc::SetRemoteCameraGroup(const char* server) {
  return SendWithHandler(kSetCameraGroup, [&] {
    CRemotePcManager* remote = RemotePcManager();
    return remote != nullptr ? remote->SendCameraGroups(server) : std::vector<int32_t>();
  });
}

int32_t CObvCoreRemotePc::SendRemoteCommand(int32_t* jobId, const char* server, const char* path,
                                            const uint8_t* body, int32_t bodyLength, bool notify, int32_t okNotifyId,
                                            int32_t errorNotifyId) {
  // A null body becomes an empty array whatever bodyLength says.
  const CDataArray data = body != nullptr ? CDataArray(body, bodyLength) : CDataArray();
  // The notify ids are passed on as given and no notify handler is armed for this job. The empty
  // list at the end means that this form of the command has no parts.
  return JobOf(jobId, [&](CRemotePcManager& remote) {
    return remote.SendMessengerCommand(server, path, data, notify, okNotifyId, errorNotifyId,
                                       CMultiArray<CDataArray>());
  });
}

// The job id is dropped after the test for -1, so the caller learns only whether the request went
// out. The same holds for the other methods that go through RequestOf.
int32_t CObvCoreRemotePc::RequestRemoteStorageSetting(const char* server) {
  return RequestOf("Request remote storage setting",
                   [&](CRemotePcManager& remote) { return remote.RequestStorageSetting(server); });
}

int32_t CObvCoreRemotePc::SendRemoteStorageSetting(const char* server) {
  constexpr const char* kSubject = "Send remote storage setting";
  CObvCoreNotifyHandlerManager* manager = CObvCoreNotifyHandlerManager::GetInstance();
  // The notify handler manager is asked without a server name, so the setting it holds is what
  // gets sent, whichever server is named.
  SObvCoreRemoteStorageSetting setting;
  // Before a server's setting was read the defaults would overwrite it.
  if (manager == nullptr || !manager->GetStorageSetting(setting)) return Sent(-1, kSubject);
  const int32_t mode = manager->GetStorageMode();
  return RequestOf(kSubject, [&](CRemotePcManager& remote) {
    // Of the setting, only the cleanup switch and start time are sent; the storage mode comes from
    // a separate call on the handler manager.
    return remote.SendStorageSetting(server, setting.CleanupEnable, Time(setting.CleanupStartTime), mode);
  });
}

int32_t CObvCoreRemotePc::RequestRemoteSystemAlertSetting(const char* server) {
  return RequestOf("Request remote systemalert setting",
                   [&](CRemotePcManager& remote) { return remote.RequestSystemAlertSetting(server); });
}

// Only the server is passed. The values sent are the manager's to supply, not this call's.
int32_t CObvCoreRemotePc::SendRemoteSystemAlertSetting(const char* server) {
  return RequestOf("Send remote systemalert setting",
                   [&](CRemotePcManager& remote) { return remote.SendSystemAlertSetting(server); });
}

int32_t CObvCoreRemotePc::RequestRemoteSystemAlertRecordCount(const char* server) {
  return RequestOf("Request remote systemalert recordcount",
                   [&](CRemotePcManager& remote) { return remote.RequestSystemAlertRecordCount(server); });
}

int32_t CObvCoreRemotePc::SendRemoteSystemAlertRecordCount(const char* server) {
  return RequestOf("Send remote systemalert recordcount",
                   [&](CRemotePcManager& remote) { return remote.SendSystemAlertRecordCount(server); });
}

int32_t CObvCoreRemotePc::RequestRemoteRecordCount(const char* server) {
  return RequestOf("Request remote recordcount",
                   [&](CRemotePcManager& remote) { return remote.RequestRecordCount(server); });
}

// The time itself does not come back from this call; GetRemoteServerTime reads what the manager
// holds.
int32_t CObvCoreRemotePc::RequestRemoteServerTime(const char* server) {
  return RequestOf("Request remote server time",
                   [&](CRemotePcManager& remote) { return remote.RequestServerTime(server); });
}

// Returns OBV_OK even when nothing was sent, unlike the requests that go through RequestOf, so -1
// in the job id is the only sign of it.
int32_t CObvCoreRemotePc::RestoreRemoteRecording(const SObvCoreExtendedId& recording, const SObvCoreTime& start,
                                                 const SObvCoreTime& end, int32_t* jobId) {
  return JobOf(jobId, [&](CRemotePcManager& remote) {
    return remote.RestoreRecording(DeviceId(recording), Time(start), Time(end));
  });
}

int32_t CObvCoreRemotePc::RestoreRemoteRecordingDetail(const SObvCoreExtendedId& recording,
                                                       const SObvCoreExtendedId& detail, int32_t* jobId) {
  return JobOf(jobId, [&](CRemotePcManager& remote) {
    return remote.RestoreRecordingDetail(DeviceId(recording), DeviceId(detail));
  });
}

int32_t CObvCoreRemotePc::UnrestoreRemoteRecording(const SObvCoreExtendedId& recording, const SObvCoreTime& start,
                                                   const SObvCoreTime& end, int32_t* jobId) {
  return JobOf(jobId, [&](CRemotePcManager& remote) {
    return remote.UnrestoreRecording(DeviceId(recording), Time(start), Time(end));
  });
}

int32_t CObvCoreRemotePc::UnrestoreRemoteRecordingDetail(const SObvCoreExtendedId& recording,
                                                         const SObvCoreExtendedId& detail, int32_t* jobId) {
  return JobOf(jobId, [&](CRemotePcManager& remote) {
    // Only the local id of the detail is passed on; its server and remote id play no part.
    // RestoreRemoteRecordingDetail passes the detail's full key, so the two calls need different
    // parts of it filled.
    return remote.UnrestoreRecordingDetail(DeviceId(recording), detail.LocalId);
  });
}

// Replaces the caller's list, with an empty one when there is no manager. The code is OBV_OK
// either way, so the list itself has to be checked.
int32_t CObvCoreRemotePc::RequestArchiveJobLists(std::vector<int32_t>& jobIds) {
  CRemotePcManager* remote = RemotePcManager();
  jobIds = remote != nullptr ? remote->RequestArchiveJobLists() : std::vector<int32_t>();
  return OBV_OK;
}

int32_t CObvCoreRemotePc::RequestRemoteGenericImage(const SObvCoreExtendedId& device, const char* typeName,
                                                    const char* firmwareVersion, std::vector<int32_t>* jobIds) {
  CRemotePcManager* remote = RemotePcManager();
  std::vector<int32_t> jobs;
  if (remote != nullptr) jobs = remote->RequestGenericImage(DeviceId(device), typeName, firmwareVersion);
  // Null is accepted from a caller that does not follow the jobs; the requests are made all the
  // same.
  if (jobIds != nullptr) *jobIds = jobs;
  return OBV_OK;
}

int32_t CObvCoreRemotePc::RequestRemoteRecordingLists(const std::vector<SObvCoreExtendedId>& devices,
                                                      const SObvCoreTime& start, const SObvCoreTime& end,
                                                      int32_t triggerMask, int32_t alarmTypeMask,
                                                      std::vector<int32_t>* jobIds) {
  CRemotePcManager* remote = RemotePcManager();
  std::vector<int32_t> jobs;
  if (remote != nullptr) {
    // The request needs only the server and the remote id: devices the core does not
    // mirror are asked for too.
    std::vector<STypedExtendedId> keys;
    for (const SObvCoreExtendedId& device : devices) keys.emplace_back(DeviceId(device), 0);
    jobs = remote->RequestRecordingLists(keys, Time(start), Time(end), triggerMask, alarmTypeMask,
                                         kRecordingListTimeoutMs);
    // Only jobs noted here can be cancelled later, because CancelRemoteRecordingLists skips an id
    // that is not pending. Entries of -1 are left out, as an unsent job would otherwise count as
    // pending.
    for (int32_t job : jobs)
      if (job != -1) remote->AddPendingRecordingListJob(job);
  }
  // Goes back unfiltered: jobs {12, -1} reach the caller as they are, though only 12 was noted as
  // pending.
  if (jobIds != nullptr) *jobIds = jobs;
  return OBV_OK;
}

int32_t CObvCoreRemotePc::CancelRemoteRecordingLists(const std::vector<int32_t>& jobIds) {
  CRemotePcManager* remote = RemotePcManager();
  if (remote == nullptr) return OBV_OK;
  // Works on a copy of the pending ids. With pending {8, 9} and a request to cancel {5, 8}, only 8
  // is marked as cancelled; 5 is skipped and the result is still OBV_OK.
  const std::vector<int32_t> pending = remote->GetPendingRecordingListJobs();
  for (int32_t job : jobIds)
    if (std::find(pending.begin(), pending.end(), job) != pending.end()) remote->AddCancelledRecordingListJob(job);
  return OBV_OK;
}

int32_t CObvCoreRemotePc::ProtectRemoteRecordings(const char* server, std::vector<SObvCoreRecordingItem>& items,
                                                  bool protect) {
  // ProtectRecordings gets this converted copy, so whatever it does to the items does not reach
  // the caller's list.
  std::vector<SRecordingItem> coreItems = CObvCoreUtility::ApiToRecordingItemList(items);
  const int32_t code = RequestOf("Protect remote recordings", [&](CRemotePcManager& remote) {
    return FirstSent(remote.ProtectRecordings(server, coreItems, protect));
  });
  // The items carry the protection asked for.
  for (SObvCoreRecordingItem& item : items) item.Protect = protect;
  // The items have been marked whether or not the request went out, so only this code tells the
  // caller if anything was sent.
  return code;
}

// The manager can split the request into several jobs. With {-1, 31} the result is OBV_OK: the
// code says that something was sent, not that the whole list was.
int32_t CObvCoreRemotePc::DeleteRemoteRecordings(const char* server, const std::vector<SObvCoreRecordingItem>& items) {
  const std::vector<SRecordingItem> coreItems = CObvCoreUtility::ApiToRecordingItemList(items);
  return RequestOf("Delete remote recordings", [&](CRemotePcManager& remote) {
    return FirstSent(remote.DeleteRecordings(server, coreItems));
  });
}

// Starts the request only; the paths are read with GetRecordingFilePaths. The two marks are
// converted to core times when the request is made.
int32_t CObvCoreRemotePc::RequestRemoteRecordingFilePaths(const char* server,
                                                          const std::vector<SObvCoreRecordingItem>& items,
                                                          const SObvCoreTime& markIn, const SObvCoreTime& markOut) {
  const std::vector<SRecordingItem> coreItems = CObvCoreUtility::ApiToRecordingItemList(items);
  return RequestOf("Request remote recording file paths", [&](CRemotePcManager& remote) {
    return FirstSent(remote.RequestRecordingFilePaths(server, coreItems, Time(markIn), Time(markOut)));
  });
}

int32_t CObvCoreRemotePc::RequestRemoteRecordingAlarmInfo(const char* server,
                                                          const std::vector<SObvCoreRecordingItem>& items) {
  const std::vector<SRecordingItem> coreItems = CObvCoreUtility::ApiToRecordingItemList(items);
  // This request returns a single job id, so FirstSent is not needed.
  return RequestOf("Request remote recording alarm info",
                   [&](CRemotePcManager& remote) { return remote.RequestRecordingAlarmInfo(server, coreItems); });
}

int32_t CObvCoreRemotePc::UpdateRemoteGenericDevices(const std::vector<SObvCoreExtendedId>& ids, int32_t* jobId) {
  // Starts at -1 so that the caller reads the usual mark for an unsent job if the managers do not
  // fill it in.
  int32_t job = -1;
  const bool sent = RequestGenericDeviceUpdateOfAllManagers(&job, CObvCoreUtility::ExtendedIdListToTypedIds(ids));
  if (jobId != nullptr) *jobId = job;
  // The flag decides the code here, not the job id, and an unsent request gives OBV_FALSE without
  // an error report.
  return sent ? OBV_OK : OBV_FALSE;
}

// Without a manager there is nothing to refresh, and that counts as success.
int32_t CObvCoreRemotePc::RefreshRemotePcs() {
  if (CRemotePcManager* remote = RemotePcManager()) remote->RefreshInterrogators();
  return OBV_OK;
}

int32_t CObvCoreRemotePc::RefreshRemotePcPackages() {
  if (CRemotePcManager* remote = RemotePcManager()) remote->RefreshInterrogatorPackages();
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetRemotePcList(int32_t& count, std::vector<SObvCoreRemoteDeviceTree>& list,
                                          bool sharedOnly, bool includePrivate) {
  list.clear();
  std::vector<SRemoteDeviceTree> records;
  CRemotePcManager* remote = RemotePcManager();
  // The count is the manager's own return value, not the size of the converted list, so code that
  // walks the list should use the list's size.
  count = remote != nullptr ? remote->GetRemotePcList(records, sharedOnly, includePrivate) : 0;
  list = ConvertObvCoreList<SObvCoreRemoteDeviceTree>(records, CObvCoreUtility::RemoteDeviceTreeToApi);
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetInterrogatorId(SObvCoreExtendedId& id, const char* server, bool includePrivate) {
  CRemotePcManager* remote = RemotePcManager();
  if (remote == nullptr) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  // The guard covers both the search and the conversion, because the interrogator is held by a
  // bare pointer that is valid only while the list cannot change. When the search finds none,
  // InterrogatorId returns the code for a device that does not exist.
  CReadLockGuard guard(remote->GetListLock());
  return InterrogatorId(remote->FindInterrogator(server, includePrivate), id);
}

// Differs from GetInterrogatorId in the search alone: the interrogator is found through a device
// id on the server. The same locking rule applies.
int32_t CObvCoreRemotePc::GetInterrogatorOfDevice(SObvCoreExtendedId& id, const char* server, int32_t deviceId,
                                                  bool includePrivate) {
  CRemotePcManager* remote = RemotePcManager();
  if (remote == nullptr) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  CReadLockGuard guard(remote->GetListLock());
  return InterrogatorId(remote->FindInterrogatorOfDevice(server, deviceId, includePrivate), id);
}

// Category 0 and a category without a manager give different errors. A name that matches nothing
// is not an error of its own, so the caller has to look at the id as well as at the code.
int32_t CObvCoreRemotePc::FindDeviceByName(int32_t category, const char* name, SObvCoreExtendedId& id) {
  if (category == 0) return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  CDeviceManager* manager = GetDeviceManager(category);
  if (manager == nullptr) return OBV_ERR_DEVICE_MANAGER_FATAL;
  id = SObvCoreExtendedId();
  CObvCoreUtility::ToExtendedId(manager->GetDeviceIdByName(name), id);
  // A remote PC added without a local id is named, as GetInterrogatorId names it, by the
  // address of its server.
  auto* remote = dynamic_cast<CRemotePcManager*>(manager);
  // The cast is null for the other categories, so their ids are returned as the manager gave them.
  // For a remote PC without a matching interrogator the id also stands, with OBV_OK.
  if (remote != nullptr && id.LocalId == 0) {
    // Taken only after GetDeviceIdByName has returned, so that call is not made with this lock
    // held.
    CReadLockGuard guard(remote->GetListLock());
    if (CRemotePcInterrogator* interrogator = remote->FindInterrogatorByName(name))
      return InterrogatorId(interrogator, id);
  }
  return OBV_OK;
}

namespace {

// The code and report of a server record that is not there.
int32_t RecordCode(CRemotePcManager::EServerRecord record, const char* subject, const SObvCoreDeviceId& key,
                   const CStdStr& why) {
  // Wrong answers, refused credentials and ambiguous servers are reported; None and NotYet fall
  // through to the last return and yield their code without a report. The why text is used for
  // wrong answers only.
  switch (record) {
    case CRemotePcManager::EServerRecord::WrongAnswer:
      CObvCoreApiTrace::ReportError("Remote Pc : %s error(the server %s answered wrongly: %s)", subject,
                                    key.ServerName.c_str(), why.c_str());
      return OBV_ERR_REMOTEPC_FATAL;
    case CRemotePcManager::EServerRecord::Filled:
      return OBV_OK;
    case CRemotePcManager::EServerRecord::Refused:
      CObvCoreApiTrace::ReportError("Remote Pc : %s error(the server %s refused the user name and password)", subject,
                                    key.ServerName.c_str());
      return OBV_ERR_REMOTEPC_CREDENTIALS_REFUSED;
    case CRemotePcManager::EServerRecord::Ambiguous:
      CObvCoreApiTrace::ReportError(
          "Remote Pc : %s error(more than one remote PC serves %s and the id does not tell which)", subject,
          key.ServerName.c_str());
      return OBV_ERR_REMOTEPC_FATAL;
    case CRemotePcManager::EServerRecord::None:
    case CRemotePcManager::EServerRecord::NotYet:
      break;
  }
  return OBV_ERR_REMOTEPC_GET_DEVICELIST_NOT_YET;
}

}  // namespace

int32_t CObvCoreRemotePc::GetRemoteServerDevices(std::vector<SObvCoreRemoteDevice>& devices,
                                                 const SObvCoreExtendedId& id, bool sharedOnly, bool includePrivate) {
  // Cleared before the first return, so the list is empty with an error code.
  // GetRemoteServerDeviceIds builds on that.
  devices.clear();
  CRemotePcManager* remote = RemotePcManager();
  if (remote == nullptr) return OBV_ERR_REMOTEPC_GET_DEVICELIST_NOT_YET;
  const SObvCoreDeviceId key = DeviceId(id);
  // A remote PC's own id names its server through its interrogator, whatever server text
  // the id carries; so does the id GetInterrogatorId hands out for one without a local id
  // (the server's address alone). Every device of that server is the remote PC's. Any other
  // id is looked up on the server its address and remote id name.
  using EServerRecord = CRemotePcManager::EServerRecord;
  // Both lookups below fill the same record. The second runs only after None, so it cannot
  // overwrite what the first one found.
  SRemoteDeviceTree info;
  CStdStr why;
  EServerRecord record = key.LocalId != 0
                             ? remote->GetServerRecordOfKey(key, info, -1, sharedOnly, includePrivate, &why)
                             : EServerRecord::None;
  // Decides whether the loop filters. Local id 7 with a record found gives true, and the whole
  // list is returned. So does a server text with local and remote id 0. Local id 0 with remote id
  // 42 gives false: only that device and those whose parent it is are returned. This must be
  // settled before the second lookup changes the record state.
  const bool remotePc = record != EServerRecord::None || (key.RemoteId == 0 && !key.ServerName.empty());
  // Only None leads to a second try. NotYet or Refused from the first lookup already concerns the
  // right server and is returned as it stands. The new key has local id 0, so the search goes by
  // server and remote id.
  if (record == EServerRecord::None)
    record = remote->GetServerRecordOfKey(SObvCoreDeviceId(0, key.RemoteId, key.ServerName.c_str()), info, -1,
                                          sharedOnly, includePrivate, &why);
  if (const int32_t code = RecordCode(record, "Get remote server devices", key, why); code != OBV_OK) return code;
  for (const SDeviceDescription& description : info.Devices) {
    if (remotePc || description.Key.Equals(key) || description.Parent.Equals(key))
      devices.push_back(CObvCoreUtility::RemoteDeviceToApi(description));
  }
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetRemoteServerDeviceIds(std::vector<SObvCoreExtendedId>& ids, const SObvCoreExtendedId& id,
                                                   bool sharedOnly, bool includePrivate) {
  ids.clear();
  std::vector<SObvCoreRemoteDevice> devices;
  // The ids come from the full device records, so the filtering is the same as in
  // GetRemoteServerDevices. On an error the device list is empty and the code passes through with
  // no ids.
  const int32_t code = GetRemoteServerDevices(devices, id, sharedOnly, includePrivate);
  for (const SObvCoreRemoteDevice& device : devices) ids.push_back(device.ID);
  return code;
}

int32_t CObvCoreRemotePc::GetRemoteServerInfo(SObvCoreRemoteDeviceTree& info, const char* server, int32_t category,
                                              bool sharedOnly, bool includePrivate) {
  CRemotePcManager* remote = RemotePcManager();
  SRemoteDeviceTree record;
  // With local and remote id 0 the server text alone selects the record. If more than one remote
  // PC fits it, the lookup can answer Ambiguous, which RecordCode reports as a fatal error.
  const SObvCoreDeviceId key(0, 0, server);
  CStdStr why;
  const CRemotePcManager::EServerRecord found =
      remote != nullptr ? remote->GetServerRecordOfKey(key, record, category, sharedOnly, includePrivate, &why)
                        : CRemotePcManager::EServerRecord::None;
  // Assigned before the code is worked out, so the caller's record is overwritten on an error too;
  // without a manager it becomes the conversion of an empty record.
  info = CObvCoreUtility::RemoteDeviceTreeToApi(record);
  return RecordCode(found, "Get remote server info", key, why);
}

// Works on the manager's cache and involves neither a notify handler nor a job id, unlike
// AddRemoteDeviceList. A refused record and an absent manager give the same code.
int32_t CObvCoreRemotePc::AddRemoteDevice(const SObvCoreRemoteDevice& device) {
  CRemotePcManager* remote = RemotePcManager();
  return remote != nullptr && remote->AddCachedRemoteDevice(CObvCoreUtility::ApiToRemoteDevice(device))
             ? OBV_OK
             : OBV_ERR_REMOTEPC_FATAL;
}

int32_t CObvCoreRemotePc::RemoveRemoteDevice(const SObvCoreExtendedId& id) {
  CRemotePcManager* remote = RemotePcManager();
  // The null test has to stay first, since TypedId dereferences the manager. The category is
  // worked out before the removal, while the cached description it may come from is still there.
  return remote != nullptr && remote->RemoveCachedRemoteDevice(TypedId(*remote, id)) ? OBV_OK
                                                                                      : OBV_ERR_REMOTEPC_FATAL;
}

int32_t CObvCoreRemotePc::GetRemoteStorageLocationCount(const char* server, int32_t& count) {
  CRemotePcManager* remote = RemotePcManager();
  // No manager counts as no locations: 0 with OBV_OK, where the two list queries below return an
  // error.
  count = remote != nullptr ? remote->GetRemoteStorageLocationCount(server) : 0;
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetRemoteStorageLocationIds(const char* server, std::vector<SObvCoreExtendedId>& ids) {
  ids.clear();
  CRemotePcManager* remote = RemotePcManager();
  std::vector<SObvCoreDeviceId> keys;
  if (remote == nullptr || !remote->GetRemoteStorageLocationIds(server, keys)) {
    // The "(2)" is what tells this report from that of GetRemoteStorageLocationList.
    CObvCoreApiTrace::ReportError("Remote Pc : Get storage location list error(internal error(2))");
    return OBV_ERR_REMOTEPC_FATAL;
  }
  ids = CObvCoreUtility::DeviceIdListToExtendedIds(keys);
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetRemoteStorageLocationList(const char* server,
                                                       std::vector<SObvCoreStorageLocation>& locations) {
  // Cleared first, so the caller does not keep locations of an earlier query when this one fails.
  locations.clear();
  CRemotePcManager* remote = RemotePcManager();
  std::vector<SStorageLocation> stored;
  if (remote == nullptr || !remote->GetRemoteStorageLocationList(server, stored)) {
    CObvCoreApiTrace::ReportError("Remote Pc : Get storage location list error(internal error)");
    return OBV_ERR_REMOTEPC_FATAL;
  }
  locations = CObvCoreUtility::StorageLocationListToApi(stored);
  return OBV_OK;
}

// The code is the answer: OBV_OK for yes, OBV_FALSE for no. An absent manager counts as no.
int32_t CObvCoreRemotePc::HasRemoteDevice(const char* name, int32_t category, const char* server,
                                          const SObvCoreExtendedId& id) {
  CRemotePcManager* remote = RemotePcManager();
  return remote != nullptr && remote->HasCachedRemoteDevice(name, category, server, DeviceId(id)) ? OBV_OK
                                                                                                   : OBV_FALSE;
}

int32_t CObvCoreRemotePc::GetRemoteDeviceCategory(const SObvCoreExtendedId& id, int32_t& category) {
  CRemotePcManager* remote = RemotePcManager();
  // A category of 0 means unknown and comes with OBV_OK, so the value has to be tested, not the
  // code.
  category = remote != nullptr ? remote->GetRemoteDeviceCategory(DeviceId(id)) : 0;
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetRemoteDeviceName(const SObvCoreExtendedId& id, std::string& name) {
  CRemotePcManager* remote = RemotePcManager();
  name = remote != nullptr ? remote->GetRemoteDeviceName(DeviceId(id)) : CStdStr();
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetRemoteStorageLocationIdByName(const char* server, const char* name,
                                                           SObvCoreExtendedId& id) {
  CRemotePcManager* remote = RemotePcManager();
  // Reset before the test for a manager, so without one the caller gets an empty id and not its
  // old one.
  id = SObvCoreExtendedId();
  if (remote != nullptr) CObvCoreUtility::ToExtendedId(remote->GetRemoteStorageLocationIdByName(server, name), id);
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetRemoteGenericInfo(const SObvCoreExtendedId& id, std::string& name, int32_t& type,
                                               std::string& typeAlias, std::string& typeName,
                                               std::string& firmwareVersion, std::string& genericVersion,
                                               int32_t& limitationRevision, int32_t& parameterRevision) {
  CRemotePcManager* remote = RemotePcManager();
  SDeviceGenericInfo info;
  // The outputs are assigned only after this test and keep their old values on an error. TypedId
  // stands behind the null check because it needs the manager.
  if (remote == nullptr || !remote->GetRemoteGenericInfo(TypedId(*remote, id), info)) return OBV_ERR_REMOTEPC_FATAL;
  name = info.FullName;
  type = info.Type;
  typeAlias = info.TypeAlias;
  typeName = info.TypeName;
  firmwareVersion = info.FirmwareVersion;
  genericVersion = info.GenericVersion;
  limitationRevision = info.LimitationRevision;
  parameterRevision = info.ParameterRevision;
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetServerName(const char* server, std::string& name) {
  CRemotePcManager* remote = RemotePcManager();
  // Without a manager the name falls back to the text the caller gave, with null turned into an
  // empty string. GetRemoteServerName has no such fallback and gives an empty name.
  name = remote != nullptr ? remote->GetServerName(server) : CStdStr(server != nullptr ? server : "");
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetRemoteServerName(const char* address, std::string& name) {
  CRemotePcManager* remote = RemotePcManager();
  name = remote != nullptr ? remote->GetRemoteServerName(address) : CStdStr();
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetRemotePackageList(const SObvCoreExtendedId& id,
                                               std::vector<SObvCoreWqzPackage>& packages) {
  packages.clear();
  CRemotePcManager* remote = RemotePcManager();
  std::vector<SWqzPackage> found;
  // The result of the call is not used: whatever it put into the list is converted, and an empty
  // list is returned with OBV_OK.
  if (remote != nullptr) remote->GetRemotePackageList(DeviceId(id), found);
  // PackageToApi fills an existing record, so the target is sized first and both lists are walked
  // with one index.
  packages.resize(found.size());
  for (size_t i = 0; i < found.size(); ++i) CObvCoreUtility::PackageToApi(found[i], packages[i]);
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetCameraGroups(const char* server, SObvCoreCameraGroup& groups) {
  SCameraGroup stored;
  CRemotePcManager* remote = RemotePcManager();
  // The output is assigned only when groups were loaded. Otherwise it keeps the caller's content
  // and the code is still OBV_OK, so a caller that must notice this should pass in an empty
  // record.
  if (remote != nullptr && remote->LoadCameraGroups(server, stored)) groups = CObvCoreUtility::CameraGroupToApi(stored);
  return OBV_OK;
}

int32_t CObvCoreRemotePc::StoreCameraGroups(const char* server, const SObvCoreCameraGroup& groups) {
  if (CRemotePcManager* remote = RemotePcManager())
    remote->StoreCameraGroups(server, CObvCoreUtility::ApiToCameraGroup(groups));
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetUnusedDeviceGroupId(int32_t& id) {
  auto* cameras = dynamic_cast<CCameraManager*>(GetDeviceManager(eDeviceCategoryCamera));
  // Numbering starts at 1 when there is no camera manager to ask.
  id = cameras != nullptr ? cameras->GetNextGroupId() : 1;
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetRecordingFilePaths(std::vector<SObvCoreRecordingFilePath>& paths) {
  CRemotePcManager* remote = RemotePcManager();
  paths = remote != nullptr ? CObvCoreUtility::RecordingFilePathListToApi(remote->GetRecordingFilePaths())
                            : std::vector<SObvCoreRecordingFilePath>();
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetRemoteDeviceSyncErrors(std::string& text) {
  // Gathered from the device managers, not from the remote PC manager alone. OBV_FALSE here means
  // that there is no error text, so it is the good outcome.
  text = GetRemoteErrorsOfAllManagers();
  return text.empty() ? OBV_FALSE : OBV_OK;
}

int32_t CObvCoreRemotePc::GetRemoteServerTime(SObvCoreTime& time) {
  CRemotePcManager* remote = RemotePcManager();
  // The manager is asked without a server, so the caller gets the time it holds; without a manager
  // a default time is converted.
  CObvCoreUtility::TimeToApiTime(remote != nullptr ? remote->GetRemoteServerTime() : CDateTime(), time);
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetSystemAlertSettings(SSystemAlertSettings& settings) {
  CRemotePcManager* remote = RemotePcManager();
  settings = remote != nullptr ? remote->GetSystemAlertSettings() : SSystemAlertSettings();
  return OBV_OK;
}

int32_t CObvCoreRemotePc::SetSystemAlertSettings(const SSystemAlertSettings& settings) {
  // Without a manager the settings are dropped and the code is still OBV_OK.
  if (CRemotePcManager* remote = RemotePcManager()) remote->SetSystemAlertSettings(settings);
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetRecordCount(int32_t& count) {
  // A static call, as in SetRecordCount, so the count can be read and set before a remote PC
  // manager is registered.
  count = CRemotePcManager::GetRecordCount();
  return OBV_OK;
}

int32_t CObvCoreRemotePc::SetRecordCount(int32_t count) {
  CRemotePcManager::SetRecordCount(count);
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetRecordCountLimits(int32_t& current, int32_t& maximum) {
  CRemotePcManager* remote = RemotePcManager();
  current = remote != nullptr ? remote->GetCurrentRecordCount() : -1;
  maximum = remote != nullptr ? remote->GetMaximumRecordCount() : 3000000;
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetRemotePcManagerAddress(std::string& address) {
  CRemotePcManager* remote = RemotePcManager();
  // Without a manager the caller gets the unspecified address, not an empty string, so testing for
  // an empty text does not reveal that case.
  address = remote != nullptr ? remote->GetLocalAddress() : CStdStr("0.0.0.0");
  return OBV_OK;
}

int32_t CObvCoreRemotePc::SetRemotePcManagerAddress(const char* address) {
  if (CRemotePcManager* remote = RemotePcManager()) remote->SetLocalAddress(address);
  return OBV_OK;
}
