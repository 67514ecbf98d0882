/*
 * Turns the replies to remote requests into completion notifications. A handler collects
 * notifications, compares them with the job numbers it is told to expect and posts one success or
 * error record; its mode must be set before the first reply, while the finish condition may follow
 * later. The manager owns the handlers and deletes them once finished. It also listens itself and
 * sends each reply to the method for that kind of request, and its getters hand out copies of
 * stored results under their locks. A handler's post and the deletion of handlers happen outside
 * the locks.
 */
#include "core/api/ObvCoreNotifyHandler.h"

#include <algorithm>
#include <new>

#include "core/api/ObvCoreApiTrace.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/storage/StorageLocationManager.h"

namespace {

constexpr int32_t kRemoteGroup = 2;
constexpr int32_t kRemoteCategory = 13;

// The reply notifications the manager parses, the first one given at registration.
constexpr int32_t kManagerFilters[] = {3,    4,    4108, 4109, 4112, 4113, 4114, 4115, 4122, 4123, 38, 39,
                                       40,   41,   42,   43,   2048, 2049, 58,   59,   60,   61,   62, 63,
                                       56,   57,   48,   49,   50,   51,   64,   65,   66,   67,   52, 53,
                                       54,   55,   68,   69,   70,   71,   4104, 4105};

// Null before the manager's constructor and after its destructor, so callers of GetInstance must
// expect null.
constinit std::atomic<CObvCoreNotifyHandlerManager*> g_Manager{nullptr};

// The codes that count as a failed reply in mode 1; IsCameraGroupError does the same for mode 2.
bool IsDeviceListError(int32_t notifyId) {
  return notifyId == 16 || notifyId == 18 || notifyId == 20 || notifyId == 22;
}

bool IsCameraGroupError(int32_t notifyId) { return notifyId == 45 || notifyId == 47; }

// The end of the storage-location manager's query of the servers' active recordings: what
// each server answered wrongly and the recordings left out, before the application hears of
// the end.
void ReportActiveRecordingQuery(void* sender) {
  // The sender is only compared, never dereferenced. The cast to the concrete type comes first,
  // because an address taken through a base class can differ from it.
  auto* manager = dynamic_cast<CStorageLocationManager*>(GetDeviceStorageLocations());
  if (manager == nullptr || static_cast<void*>(manager) != sender) return;
  for (const CStdStr& skip : manager->GetActiveRecordingSkips())
    CObvCoreApiTrace::ReportError("Record : Remote active recording skipped(%s)", skip.c_str());
  for (const CStdStr& failure : manager->GetActiveRecordingFailures())
    CObvCoreApiTrace::ReportError("Record : get active recording Item list error(%s)", failure.c_str());
}

// A messenger reply names its job as the sender.
uint16_t JobOf(void* sender) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(sender)); }
// Compares the whole pointer value, while JobOf keeps the low 16 bits: a sender of 0x10005 gives 5
// in JobOf but is not job 5 here.
bool IsJob(void* sender, uint16_t id) { return reinterpret_cast<uintptr_t>(sender) == id; }

}  // namespace

CObvCoreNotifyHandler::CObvCoreNotifyHandler() = default;

CObvCoreNotifyHandler::~CObvCoreNotifyHandler() {
  // Waits for a dispatch still returning through this handler.
  NotifyRemoveListener(this);
}

// Stores the record even while no ids are expected, since the reply may outrun
// SetFinishConditionInfo. The chosen completion is copied out so that the post can run without
// m_Lock.
void CObvCoreNotifyHandler::OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID,
                                     uint16_t Data) {
  SObvCoreNotifyStruct completion;
  {
    CSimpleLockGuard guard(m_Lock);
    // m_Completing covers the time between the decision and SetFinished: a reply that arrives
    // during the post is dropped, and only one completion goes out.
    if (m_Mode == 0 || m_Completing || IsFinished()) return;
    m_Received.emplace_back(pCaller, Group, Category, NotifyID, Data);
    if (!Evaluate(&m_Received.back(), completion)) return;
    m_Completing = true;
  }
  Complete(completion);
}

// In mode 0 OnNotify drops what arrives, so the mode has to be set before the request is sent; an
// early reply would otherwise be lost.
void CObvCoreNotifyHandler::SetMode(int32_t mode) {
  CSimpleLockGuard guard(m_Lock);
  m_Mode = mode;
}

// Takes the job numbers to wait for and the two records to choose from. With a mode other than 1
// or 2 it logs an error and leaves the previous condition in place. When the stored replies
// already meet the condition, the completion is posted from inside this call.
void CObvCoreNotifyHandler::SetFinishConditionInfo(std::vector<uint16_t> ids, SObvCoreNotifyStruct success,
                                                   SObvCoreNotifyStruct error) {
  SObvCoreNotifyStruct completion;
  {
    CSimpleLockGuard guard(m_Lock);
    if (m_Mode != 1 && m_Mode != 2) {
      CObvCoreApiTrace::Error("CObvCoreNotifyHandler::SetFinishConditionInfo() Appilication arg error.");
      return;
    }
    m_ExpectedIds = std::move(ids);
    m_Success = success;
    m_Error = error;
    // A reply may have come between sending and now.
    if (m_Completing || IsFinished() || !Evaluate(nullptr, completion)) return;
    m_Completing = true;
  }
  Complete(completion);
}

// The caller holds m_Lock. current is the record just added, or null when the stored ones have to
// be searched. An empty id list never completes; completion is written only when the result is
// true.
bool CObvCoreNotifyHandler::Evaluate(const SObvCoreNotifyStruct* current, SObvCoreNotifyStruct& completion) {
  if (m_ExpectedIds.empty()) return false;
  bool failed = false;
  if (m_Mode == 1) {
    // Matches on Data and waits for all ids; the first record of an id decides. With ids 5 and 9,
    // code 16 for 9 alone still returns false, as 5 is missing. When 5 then arrives with code 15,
    // failed is true because of 9 and m_Error is chosen.
    for (uint16_t id : m_ExpectedIds) {
      const auto found = std::find_if(m_Received.begin(), m_Received.end(),
                                      [id](const SObvCoreNotifyStruct& record) { return record.Data == id; });
      if (found == m_Received.end()) return false;
      failed = failed || IsDeviceListError(found->NotifyID);
    }
  } else if (m_Mode == 2) {
    // Mode 2 matches on the sender and looks at the first id only.
    const uint16_t id = m_ExpectedIds.front();
    const SObvCoreNotifyStruct* reply = nullptr;
    // Earlier records need no second search: they were tested on arrival, or by
    // SetFinishConditionInfo if they came before it.
    if (current != nullptr) {
      if (IsJob(current->sender, id)) reply = current;
    } else {
      const auto found = std::find_if(m_Received.begin(), m_Received.end(),
                                      [id](const SObvCoreNotifyStruct& record) { return IsJob(record.sender, id); });
      if (found != m_Received.end()) reply = &*found;
    }
    if (reply == nullptr) return false;
    failed = IsCameraGroupError(reply->NotifyID);
  } else {
    return false;
  }
  completion = failed ? m_Error : m_Success;
  return true;
}

void CObvCoreNotifyHandler::Complete(const SObvCoreNotifyStruct& completion) {
  // Finished only after the post: an application listener that purges from inside it does
  // not delete the handler under this call.
  NotifyPost(this, completion.Group, completion.Category, completion.NotifyID, completion.Data, "");
  // From here on a purge on another thread may delete this handler, so nothing may touch it
  // afterwards.
  SetFinished();
}

CObvCoreNotifyHandlerManager::CObvCoreNotifyHandlerManager() {
  // Set before the filters: once they are in, a reply may arrive and GetInstance has to answer.
  g_Manager.store(this, std::memory_order_release);
  SetObvCoreLibraryDeviceTypes(this);
  // The filters last: they arm the listener.
  NotifyAddListenerWithFilter(this, kRemoteGroup, kRemoteCategory, kManagerFilters[0]);
  for (size_t i = 1; i < std::size(kManagerFilters); ++i)
    AddFilterTriple(kRemoteGroup, kRemoteCategory, kManagerFilters[i]);
}

CObvCoreNotifyHandlerManager::~CObvCoreNotifyHandlerManager() {
  NotifyRemoveListener(this);
  if (GetObvCoreLibraryDeviceTypes() == this) SetObvCoreLibraryDeviceTypes(nullptr);
  CObvCoreNotifyHandlerManager* self = this;
  // Clears the pointer only while it still names this manager. On failure the call overwrites its
  // first argument, hence the local copy.
  g_Manager.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  std::vector<CObvCoreNotifyHandler*> handlers;
  {
    CSimpleLockGuard guard(m_HandlerLock);
    // The swap empties the list in one step, so the loop below can work without the lock on
    // handlers that nobody else can find there.
    handlers.swap(m_Handlers);
  }
  const auto count = static_cast<int32_t>(handlers.size());
  if (count > 0)
    CObvCoreApiTrace::Return(
        "CObvCoreNotifyHandlerManager::~CObvCoreNotifyHandlerManager() remain NotifyHandlers = %d.", count);
  for (CObvCoreNotifyHandler* handler : handlers) {
    // A reply's thread may still be posting the handler's completion: it is finished once
    // that post returns. Outside the handler lock, which a listener of the post may take.
    NotifyRemoveListener(handler);
    if (!handler->IsFinished()) CObvCoreApiTrace::Error("NotifyHandler error. remain NotifyHandlers = %d.", count);
    delete handler;
  }
}

CObvCoreNotifyHandlerManager* CObvCoreNotifyHandlerManager::GetInstance() {
  return g_Manager.load(std::memory_order_acquire);
}

// The caller holds m_HandlerLock and gives the result to DeleteHandlers after releasing it.
// Deleting under the lock could block for good: the handler's destructor waits for a running
// dispatch, whose listener may want the same lock.
std::vector<CObvCoreNotifyHandler*> CObvCoreNotifyHandlerManager::TakeFinished() {
  std::vector<CObvCoreNotifyHandler*> finished;
  std::erase_if(m_Handlers, [&](CObvCoreNotifyHandler* handler) {
    if (!handler->IsFinished()) return false;
    NotifyRemoveFilters(handler);
    finished.push_back(handler);
    return true;
  });
  return finished;
}

void CObvCoreNotifyHandlerManager::DeleteHandlers(const std::vector<CObvCoreNotifyHandler*>& handlers) {
  for (CObvCoreNotifyHandler* handler : handlers) delete handler;
}

// Clears away finished handlers first, so the list does not grow with each request. The manager
// keeps ownership: once the handler has finished, the next CreateHandler or PurgeFinished deletes
// it. Null when memory runs out.
CObvCoreNotifyHandler* CObvCoreNotifyHandlerManager::CreateHandler() {
  std::vector<CObvCoreNotifyHandler*> finished;
  {
    CSimpleLockGuard guard(m_HandlerLock);
    finished = TakeFinished();
  }
  DeleteHandlers(finished);
  auto* handler = new (std::nothrow) CObvCoreNotifyHandler();
  if (handler == nullptr) return nullptr;
  CSimpleLockGuard guard(m_HandlerLock);
  m_Handlers.push_back(handler);
  return handler;
}

void CObvCoreNotifyHandlerManager::PurgeFinished() {
  std::vector<CObvCoreNotifyHandler*> finished;
  {
    CSimpleLockGuard guard(m_HandlerLock);
    finished = TakeFinished();
  }
  DeleteHandlers(finished);
}

void CObvCoreNotifyHandlerManager::RemoveNotifyHandler(CObvCoreNotifyHandler* pObvCoreNotifyHandler) {
  if (pObvCoreNotifyHandler == nullptr) {
    CObvCoreApiTrace::Error("CObvCoreNotifyHandlerManager::RemoveNotifyHandler() pObvCoreNotifyHandler = NULL.");
    return;
  }
  {
    CSimpleLockGuard guard(m_HandlerLock);
    // Looked up by address before it is used, so a pointer no longer in the list is ignored.
    // Whoever erases the entry deletes the handler, which keeps two callers from deleting it
    // twice.
    const auto found = std::find(m_Handlers.begin(), m_Handlers.end(), pObvCoreNotifyHandler);
    if (found == m_Handlers.end()) return;
    m_Handlers.erase(found);
  }
  delete pObvCoreNotifyHandler;
}

// A new id needs a case here and an entry in kManagerFilters, or it does not arrive. NotifyID is
// passed along so that a method serving several codes can tell them apart.
void CObvCoreNotifyHandlerManager::OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID,
                                            uint16_t) {
  if (Group != kRemoteGroup || Category != kRemoteCategory) return;
  // Meaningful for messenger replies only; 4104 and 4105 bring an object's address, so they use
  // pCaller itself.
  const int32_t jobId = JobOf(pCaller);
  switch (NotifyID) {
    case 38:
    case 39:
      OnGenericImageReply(jobId, Group, Category, NotifyID);
      break;
    case 40:
    case 41:
      OnGenericLimitationListReply(jobId, Group, Category, NotifyID);
      break;
    case 42:
    case 43:
      OnUpdateGenericParametersReply(jobId, Group, Category, NotifyID);
      break;
    case 48:
    case 49:
    case 50:
    case 51:
      OnStorageSettingReply(jobId, Group, Category, NotifyID);
      break;
    case 52:
    case 53:
    case 54:
    case 55:
      OnSystemAlertRecordCountReply(jobId, Group, Category, NotifyID);
      break;
    case 58:
    case 59:
      OnProtectRecordingItemReply(jobId, Group, Category, NotifyID);
      break;
    case 60:
    case 61:
      OnDeleteRecordingReply(jobId, Group, Category, NotifyID);
      break;
    case 64:
    case 65:
    case 66:
    case 67:
      OnSystemAlertSettingReply(jobId, Group, Category, NotifyID);
      break;
    case 68:
    case 69:
      OnRecordCountReply(jobId, Group, Category, NotifyID);
      break;
    case 70:
    case 71:
      OnServerTimeReply(jobId, Group, Category, NotifyID);
      break;
    case 2048:
    case 2049:
      OnSupportDeviceTypesReply(jobId, Group, Category, NotifyID);
      break;
    case 3:
    case 4:
      OnRecordingListReply(jobId, Group, Category, NotifyID);
      break;
    case 56:
    case 57:
      OnRecordingAlarmInfoReply(jobId, Group, Category, NotifyID);
      break;
    case 62:
    case 63:
      OnRecordingFilesPathReply(jobId, Group, Category, NotifyID);
      break;
    case 4108:
    case 4109:
      OnAssociatedAudioRecordingReply(jobId, Group, Category, NotifyID);
      break;
    case 4112:
    case 4113:
      OnNeighbourRecordingReply(jobId, Group, Category, NotifyID, true);
      break;
    case 4114:
    case 4115:
      OnNeighbourRecordingReply(jobId, Group, Category, NotifyID, false);
      break;
    case 4122:
    case 4123:
      OnOneshotImageReply(jobId, Group, Category, NotifyID);
      break;
    case 4104:
    case 4105:
      ReportActiveRecordingQuery(pCaller);
      break;
    default:
      break;
  }
}

// The job number goes out as the notification's data, which lets a listener match the completion
// to its request.
void CObvCoreNotifyHandlerManager::PostCompletion(int32_t jobId, int32_t Group, int32_t Category,
                                                  int32_t completionId) {
  NotifyPost(this, Group, Category, completionId, static_cast<uint32_t>(jobId), "");
}

// The setting is copied out even when the result is false. Both are read under one lock, so they
// belong together.
bool CObvCoreNotifyHandlerManager::GetStorageSetting(SObvCoreRemoteStorageSetting& setting) {
  CSimpleLockGuard guard(m_StorageSettingLock);
  setting = m_StorageSetting;
  return m_StorageSettingRead;
}

int32_t CObvCoreNotifyHandlerManager::GetStorageMode() {
  CSimpleLockGuard guard(m_StorageModeLock);
  return m_StorageMode;
}

// True for an empty list as well; callers must look at the size.
bool CObvCoreNotifyHandlerManager::GetRemoteDeviceTypes(std::vector<SRemoteDeviceTypeInfo>& types) {
  CSimpleLockGuard guard(m_DeviceTypeLock);
  types = m_DeviceTypes;
  return true;
}

// Copied while the lock is held, so later changes do not reach the caller's list.
std::vector<SGenericParameterUpdateResult> CObvCoreNotifyHandlerManager::GetGenericParameterUpdateResults() {
  CSimpleLockGuard guard(m_UpdateResultLock);
  return m_UpdateResults;
}

std::vector<SRemoteGenericImage> CObvCoreNotifyHandlerManager::GetGenericImages() {
  CSimpleLockGuard guard(m_GenericImageLock);
  return m_GenericImages;
}

// Reduces the list behind GetRemoteDeviceTypes to id and name. The lock covers the whole walk, as
// the list must not change under the loop.
std::vector<SLibraryDeviceType> CObvCoreNotifyHandlerManager::GetLibraryDeviceTypes() {
  std::vector<SLibraryDeviceType> models;
  CSimpleLockGuard guard(m_DeviceTypeLock);
  for (const SRemoteDeviceTypeInfo& type : m_DeviceTypes) models.push_back({type.id, type.name});
  return models;
}
