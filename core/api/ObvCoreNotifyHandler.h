#pragma once
// The completion of the core interface's requests to recording servers.
//
// The remote PC manager sends each request as a messenger job and announces its end with one
// notification (the job id as sender, 2, 13, the request's success or error id, Data 0).
// CObvCoreNotifyHandlerManager, the one process-wide listener, parses the replies that carry
// data, stores what they say and posts a completion (the manager as sender, 2, 13, the
// completion id, Data the job id). CObvCoreNotifyHandler waits for the replies of one
// interface call and posts the completion the call prepared, once.
//
// Threads: replies arrive on the messenger's threads; handlers are created, armed and purged
// on the interface call's thread. A handler is deleted only after the router has left it.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreSystemServices.h"
#include "core/runtime/NotifyListener.h"
#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"

class CObvCoreNotifyHandler : public CObvCoreNotifyListener {
 public:
  // One notification; the defaults are those of a record not yet filled.
  struct SObvCoreNotifyStruct {
    SObvCoreNotifyStruct() = default;
    SObvCoreNotifyStruct(void* sender, int32_t group, int32_t category, int32_t notifyId, uint16_t data)
        : sender(sender), Group(group), Category(category), NotifyID(notifyId), Data(data) {}
    SObvCoreNotifyStruct(const SObvCoreNotifyStruct&) = default;
    SObvCoreNotifyStruct& operator=(const SObvCoreNotifyStruct&) = default;
    virtual ~SObvCoreNotifyStruct() = default;

    void* sender = nullptr;
    int32_t Group = 0;
    int32_t Category = -1;
    int32_t NotifyID = -1;
    uint16_t Data = 0;
  };

  // Registered with the router, without filters, in mode 0.
  CObvCoreNotifyHandler();
  ~CObvCoreNotifyHandler() override;

  void OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) override;

  // 1: complete when every expected id has a reply (Data); 2: when the first expected id's
  // job (sender) replies.
  void SetMode(int32_t mode);
  // Only in mode 1 or 2. The replies received so far are looked at once more, so that one
  // that came before the ids were known still completes the handler.
  void SetFinishConditionInfo(std::vector<uint16_t> ids, SObvCoreNotifyStruct success, SObvCoreNotifyStruct error);

  bool IsFinished() const { return m_Finished.load(std::memory_order_acquire); }
  // For a call that sent nothing: the handler never completes and goes at the next purge.
  void SetFinished() { m_Finished.store(true, std::memory_order_release); }

 private:
  // The completion due by the replies received (lock held); false while waiting. A record
  // of the current reply is passed in mode 2, else the received list is searched.
  bool Evaluate(const SObvCoreNotifyStruct* current, SObvCoreNotifyStruct& completion);
  // Posts the completion outside the lock, then marks the handler finished.
  void Complete(const SObvCoreNotifyStruct& completion);

  CSimpleLock m_Lock{"CObvCoreNotifyHandler::m_Lock"};
  std::atomic<bool> m_Finished{false};
  bool m_Completing = false;  // the completion is being posted: ignore everything
  int32_t m_Mode = 0;
  std::vector<SObvCoreNotifyStruct> m_Received;
  std::vector<uint16_t> m_ExpectedIds;
  SObvCoreNotifyStruct m_Success;
  SObvCoreNotifyStruct m_Error;
};

// The storage setting a server last sent.
struct SObvCoreRemoteStorageSetting {
  bool CleanupEnable = false;
  SObvCoreTime CleanupStartTime;
};

struct SRemoteDeviceTypeInfo {
  int32_t id = 0;
  CStdStr name;
  int32_t jpeg = 0;
  int32_t mpeg4 = 0;
  int32_t h264 = 0;
  int32_t h264lc = 0;
};

struct SGenericParameterUpdateResult {
  int32_t ID = 0;
  int32_t Status = 0;
};

// A model picture a server sent; the table owns the bytes.
struct SRemoteGenericImage {
  CStdStr TypeName;
  CStdStr FirmwareVersion;
  std::vector<uint8_t> Bitmap;
};

// The latest recording list a server sent; ServerDeviceId is the local id of the server's
// interrogator, -1 when none serves it.
struct SRemoteRecordingList {
  int32_t ServerDeviceId = -1;
  std::vector<SObvCoreRecordingItem> Items;
  bool OverMaximum = false;
};

// The alarm times of the recordings of one server, from its last alarm reply.
struct SRemoteRecordingAlarms {
  int32_t RecordingId = 0;
  std::vector<SObvCoreTime> AlarmTimes;
};
struct SRemoteAlarmInfo {
  int32_t ServerDeviceId = 0;
  std::vector<SRemoteRecordingAlarms> Recordings;
};

struct SRecordingItem;
class CStructuredElement;

class CObvCoreNotifyHandlerManager : public CObvCoreNotifyListener, public IObvCoreLibraryDeviceTypes {
 public:
  // Listens for the reply notifications and registers itself as the process's manager and
  // as the source of the library device types.
  CObvCoreNotifyHandlerManager();
  // Reports and deletes the handlers that remain.
  ~CObvCoreNotifyHandlerManager() override;
  CObvCoreNotifyHandlerManager(const CObvCoreNotifyHandlerManager&) = delete;
  CObvCoreNotifyHandlerManager& operator=(const CObvCoreNotifyHandlerManager&) = delete;

  // The manager of the process; null while none exists.
  static CObvCoreNotifyHandlerManager* GetInstance();

  // A new handler in mode 0, after the finished ones went; null when none can be made.
  CObvCoreNotifyHandler* CreateHandler();
  // Deletes every finished handler.
  void PurgeFinished();
  // Deletes the handler when it is in the list.
  void RemoveNotifyHandler(CObvCoreNotifyHandler* pObvCoreNotifyHandler);

  void OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) override;

  // Copies, each under its table's lock. The storage setting is false until a server's
  // setting was read whole (the record then holds the defaults).
  bool GetStorageSetting(SObvCoreRemoteStorageSetting& setting);
  int32_t GetStorageMode();
  bool GetRemoteDeviceTypes(std::vector<SRemoteDeviceTypeInfo>& types);
  std::vector<SGenericParameterUpdateResult> GetGenericParameterUpdateResults();
  std::vector<SRemoteGenericImage> GetGenericImages();
  std::vector<SRemoteRecordingList> GetRecordingLists();
  std::vector<SRemoteAlarmInfo> GetAlarmInfo();

  // The "recording" children of a server's "server" element, every id carrying the server
  // name; a child that breaks a rule adds nothing. False only for another top element.
  static bool ParseRecordingElement(const CStructuredElement& element, std::vector<SRecordingItem>& items,
                                    bool& overMaximum, const char* serverName);
  // The device-type table's rows as library models: "id" as category, "name" as model.
  std::vector<SLibraryDeviceType> GetLibraryDeviceTypes() override;

 private:
  // The parsers, each called with the job id; each posts one completion.
  void OnStorageSettingReply(int32_t jobId, int32_t Group, int32_t Category, int32_t NotifyID);
  void OnSystemAlertSettingReply(int32_t jobId, int32_t Group, int32_t Category, int32_t NotifyID);
  void OnSystemAlertRecordCountReply(int32_t jobId, int32_t Group, int32_t Category, int32_t NotifyID);
  void OnRecordCountReply(int32_t jobId, int32_t Group, int32_t Category, int32_t NotifyID);
  void OnServerTimeReply(int32_t jobId, int32_t Group, int32_t Category, int32_t NotifyID);
  void OnProtectRecordingItemReply(int32_t jobId, int32_t Group, int32_t Category, int32_t NotifyID);
  void OnDeleteRecordingReply(int32_t jobId, int32_t Group, int32_t Category, int32_t NotifyID);
  void OnGenericLimitationListReply(int32_t jobId, int32_t Group, int32_t Category, int32_t NotifyID);
  void OnUpdateGenericParametersReply(int32_t jobId, int32_t Group, int32_t Category, int32_t NotifyID);
  void OnGenericImageReply(int32_t jobId, int32_t Group, int32_t Category, int32_t NotifyID);
  void OnSupportDeviceTypesReply(int32_t jobId, int32_t Group, int32_t Category, int32_t NotifyID);

  void OnRecordingListReply(int32_t jobId, int32_t Group, int32_t Category, int32_t NotifyID);
  void OnRecordingAlarmInfoReply(int32_t jobId, int32_t Group, int32_t Category, int32_t NotifyID);
  void OnRecordingFilesPathReply(int32_t jobId, int32_t Group, int32_t Category, int32_t NotifyID);
  // The searches around a recording that a movie file plays.
  void OnAssociatedAudioRecordingReply(int32_t jobId, int32_t Group, int32_t Category, int32_t NotifyID);
  void OnNeighbourRecordingReply(int32_t jobId, int32_t Group, int32_t Category, int32_t NotifyID, bool next);
  void OnOneshotImageReply(int32_t jobId, int32_t Group, int32_t Category, int32_t NotifyID);

  void PostCompletion(int32_t jobId, int32_t Group, int32_t Category, int32_t completionId);
  // Takes the finished handlers out of the list (handler lock held by the caller).
  std::vector<CObvCoreNotifyHandler*> TakeFinished();
  // Unregisters and deletes handlers taken out of the list, holding no lock of ours: the
  // router waits for their running dispatches.
  static void DeleteHandlers(const std::vector<CObvCoreNotifyHandler*>& handlers);

  CSimpleLock m_HandlerLock{"CObvCoreNotifyHandlerManager::m_HandlerLock"};
  std::vector<CObvCoreNotifyHandler*> m_Handlers;
  CSimpleLock m_StorageSettingLock{"CObvCoreNotifyHandlerManager::m_StorageSettingLock"};
  SObvCoreRemoteStorageSetting m_StorageSetting;
  bool m_StorageSettingRead = false;
  CSimpleLock m_StorageModeLock{"CObvCoreNotifyHandlerManager::m_StorageModeLock"};
  int32_t m_StorageMode = 0;
  CSimpleLock m_UpdateResultLock{"CObvCoreNotifyHandlerManager::m_UpdateResultLock"};
  std::vector<SGenericParameterUpdateResult> m_UpdateResults;
  CSimpleLock m_DeviceTypeLock{"CObvCoreNotifyHandlerManager::m_DeviceTypeLock"};
  std::vector<SRemoteDeviceTypeInfo> m_DeviceTypes;
  CSimpleLock m_GenericImageLock{"CObvCoreNotifyHandlerManager::m_GenericImageLock"};
  std::vector<SRemoteGenericImage> m_GenericImages;
  CSimpleLock m_RecordingListLock{"CObvCoreNotifyHandlerManager::m_RecordingListLock"};
  std::vector<SRemoteRecordingList> m_RecordingLists;
  CSimpleLock m_AlarmInfoLock{"CObvCoreNotifyHandlerManager::m_AlarmInfoLock"};
  std::vector<SRemoteAlarmInfo> m_AlarmInfo;
};
