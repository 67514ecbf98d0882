#pragma once
// The manager of the remote PC interrogators (category 13, "Remote PC Manager"), one per
// recording server. It turns a server name into the interrogator of that server (its
// credentials, its cached description of the server) and sends one-shot requests through
// its messenger manager. It also keeps the caches the reply handlers of the core interface
// fill: the servers' camera groups, the recording-file paths, the recording-list jobs and
// the system-alert record counts.
//
// Locks: the device list (read) is held for a whole walk over the interrogators, which take
// their own state lock inside. The camera-group and file-path caches share one reader/writer
// lock, a leaf; the job lists their own leaf lock; the process-wide record counts another.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/camera/CameraGroup.h"
#include "core/device/ServerCredentials.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/IoManager.h"
#include "core/managers/RemoteDeviceTree.h"
#include "core/managers/RemotePcServices.h"
#include "core/managers/StorageRecords.h"
#include "core/device/MessengerManager.h"
#include "core/runtime/ReadWriteLock.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"

class CDataArray;
class CRemotePcInterrogator;
class CRemoteStatusMonitor;
struct SGenericObjectDetectionLimit;
struct SValueRange;
struct SWqzPackage;
class CTcpIpPort;
struct SRecordingItem;

CRemoteStatusMonitor& GetStatusMonitorOf(CRemotePcInterrogator* interrogator);

struct SCameraGroupCacheEntry {
  CStdStr ServerAddress;
  SCameraGroup Groups;
};


class CRemotePcManager : public CDeviceManager, public IServerCredentials {
 public:
  static constexpr int32_t kInterrogatorType = 29;
  // The camera-group request's notifications (success, failure).
  static constexpr int32_t kCameraGroupsReceived = 44;
  static constexpr int32_t kCameraGroupsFailed = 45;
  // The received results of the list requests: a recording list, the active recordings, the
  // alarms of recordings.
  static constexpr int32_t kRecordingListReceived = 3;
  static constexpr int32_t kActiveRecordingsReceived = 33;
  static constexpr int32_t kRecordingAlarmsReceived = 56;

  CRemotePcManager();
  ~CRemotePcManager() override;

  // Reads the camera groups of a (2, 13, 44) reply; ignores everything else.
  void OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) override;
  // 29 for "Remote PC Interrogator" exactly, else 0.
  int32_t TypeFromName(const char* name) override;
  CStdStr NameFromType(int32_t type) override;
  // An interrogator (type 29 only), named when the name is not empty.
  CDevice* CreateNew(int32_t type, const char* model, bool quiet, const char* name, int32_t fifth) override;

  // The interrogator of the server: first by the resolved address of its TCP/IP port, then
  // by the address its cached description states or a "server" element of it. Private
  // interrogators only with includePrivate. Null when none serves the server.
  CRemotePcInterrogator* FindInterrogator(const char* serverName, bool includePrivate);
  // The first interrogator whose cached description lists the device under the server.
  CRemotePcInterrogator* FindInterrogatorOfDevice(const char* serverName, int32_t deviceId, bool includePrivate);
  // The interrogator of the server a device key (remote id and server) names: whose port
  // resolves to the key's address or whose description states it (nested servers not).
  // Where the address names more than one (servers on other ports of one host), the one
  // whose description lists the remote id; null, with ambiguous set, when the key cannot
  // tell which (a remote id 0, or one that more than one lists). The caller holds the list
  // lock.
  CRemotePcInterrogator* FindInterrogatorOfKey(const SObvCoreDeviceId& key, bool includePrivate, bool* ambiguous);
  // The interrogator whose device id has the key's local id (not 0); the caller holds the
  // list lock.
  CRemotePcInterrogator* FindInterrogatorByLocalId(int32_t localId, bool includePrivate);
  // The first interrogator of the name (private ones too); the caller holds the list lock.
  CRemotePcInterrogator* FindInterrogatorByName(const char* name);

  // What the core holds of a server: the record, or why there is none.
  enum class EServerRecord { None, NotYet, Refused, WrongAnswer, Ambiguous, Filled };
  // The record of the server the interrogator polls, from its own description (only the
  // shared devices with sharedOnly): None without an interrogator, Refused while the server
  // refuses its credentials, WrongAnswer (with what was wrong in why) while its last answer
  // to a list was not that list, NotYet before the server's first answer or while it errs.
  EServerRecord GetServerRecordOf(CRemotePcInterrogator* interrogator, SRemoteDeviceTree& info, int32_t category,
                                  bool sharedOnly, CStdStr* why = nullptr);
  // The same for the interrogator that the key names: by its local id when it has one, else
  // by its server (Ambiguous when the address names more than one interrogator).
  EServerRecord GetServerRecordOfKey(const SObvCoreDeviceId& key, SRemoteDeviceTree& info, int32_t category,
                                     bool sharedOnly, bool includePrivate, CStdStr* why = nullptr);
  // The server that the interrogator of the key (a remote PC's own id) describes: the
  // address its cached description states; empty for a key of no interrogator and before
  // the server's first description.
  CStdStr GetInterrogatorServer(const SObvCoreDeviceId& key, bool includePrivate);

  // By the address of the cached description; empty when no interrogator matches.
  CStdStr GetServerUserName(const char* server);
  CStdStr GetServerPassword(const char* server);
  // The server's name as the interrogator's description states it; the given text when no
  // interrogator serves the server.
  CStdStr GetServerName(const char* server);
  // The first name that a cached description of the address states; empty when none does.
  CStdStr GetRemoteServerName(const char* server);
  // Any interrogator's credentials for the server (private ones included).
  bool FindServerCredentials(const char* serverName, CStdStr& userName, CStdStr& password) override;
  // Those of the interrogator whose port is the server's at that port, else as above.
  bool FindServerCredentialsAt(const char* serverName, int32_t port, CStdStr& userName, CStdStr& password) override;

  // From the cached description of the interrogator whose cached address is the id's
  // server (local id 0 only for the category and the name): 0, empty or false otherwise.
  int32_t GetRemoteDeviceCategory(const SObvCoreDeviceId& id);
  CStdStr GetRemoteDeviceName(const SObvCoreDeviceId& id);
  bool GetRemoteConfigInfo(const SObvCoreDeviceId& id, CStdStr& info);
  CStdStr GetRemotePinName(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType);
  bool GetRemoteGenericInfo(const STypedExtendedId& id, SDeviceGenericInfo& info);
  bool GetRemotePanTiltSpeedLimit(const SObvCoreDeviceId& id, SValueRange& limit);
  bool GetRemoteObjectDetectionStatus(const SObvCoreDeviceId& id, int32_t& status);
  bool GetRemoteObjectDetectionLimit(const SObvCoreDeviceId& id, SGenericObjectDetectionLimit& limit);
  int32_t GetCamerasOfRemoteAudio(const SObvCoreDeviceId& audio, std::vector<SObvCoreDeviceId>& cameras);
  int32_t GetAudiosOfRemoteCamera(const SObvCoreDeviceId& camera, std::vector<SObvCoreDeviceId>& audios);
  // The devices of the category (1 or -1: all) the server's interrogator describes; true
  // when that interrogator has no error.
  bool GetRemoteServerDevices(std::vector<SDeviceDescription>& devices, const char* server, int32_t category,
                              bool includePrivate);
  // The same as the interrogator's server record (FillDeviceRecord).
  bool GetRemoteServerInfo(SRemoteDeviceTree& info, const char* server, int32_t category, bool sharedOnly,
                           bool includePrivate);
  int32_t GetRemotePresetCount(const SObvCoreDeviceId& id);
  int32_t GetRemoteShadowTourCount(const SObvCoreDeviceId& id);
  // The addresses of the interrogators (private ones too) whose Error Status is 0: the
  // address their description states, else their port's resolved one; none without either.
  std::vector<CStdStr> GetAnsweringServerAddresses();
  // The camera's packages from the first interrogator of its cached address that has any.
  int32_t GetRemotePackageList(const SObvCoreDeviceId& id, std::vector<SWqzPackage>& packages);
  bool GetRemoteCameraFunctionStatus(const SObvCoreDeviceId& id, int32_t mask);
  // Whether any interrogator's cached device list holds the device.
  bool HasCachedRemoteDevice(const char* name, int32_t category, const char* server, const SObvCoreDeviceId& id);
  bool GetRemoteStorageLocationList(const char* server, std::vector<SStorageLocation>& locations);
  bool GetRemoteStorageLocationIds(const char* server, std::vector<SObvCoreDeviceId>& ids);
  int32_t GetRemoteStorageLocationCount(const char* server);
  SObvCoreDeviceId GetRemoteStorageLocationIdByName(const char* server, const char* name);
  // One record per interrogator with a TCP/IP port, its gaps filled from the interrogator
  // and its port; the number of records.
  int32_t GetRemotePcList(std::vector<SRemoteDeviceTree>& list, bool sharedOnly, bool includePrivate);
  // The device is a child of an interrogator (a remote I/O box).
  bool IsRemoteIoBox(const CDevice* device);
  // The child device of an interrogator that is the sender of a notification, found by
  // address alone (the sender may be gone); null when it is none of them. The caller holds
  // the list lock, which keeps the child alive.
  CDevice* FindInterrogatorChildLocked(const void* sender);
  // The first interrogator that accepts the edit of its device list.
  bool AddCachedRemoteDevice(const SDeviceDescription& device);
  bool RemoveCachedRemoteDevice(const STypedExtendedId& id);
  bool SetCachedAudioCameras(const SObvCoreDeviceId& audio, const std::vector<SObvCoreDeviceId>& cameras);
  // A copy of the device list of the sender when it is one of the interrogators.
  bool CopyInterrogatorDescription(const void* sender, CStructuredElement& description);
  // Runs the action on the status monitor of the server's interrogator; false when none.
  template <class TAction>
  bool WithStatusMonitor(const char* server, TAction action);

  // Kept in step with what the core asked the server to change; false when no interrogator
  // accepts the edit.
  bool AddCachedStorageLocation(const SStorageLocation& location);
  bool RemoveCachedStorageLocation(const SStorageLocation& location);
  // Every interrogator polls at its next idle round (packages: only the package poll).
  void RefreshInterrogators();
  void RefreshInterrogatorPackages();

  // A one-shot request to the server's interrogator; the job id, or -1 (logged) when no
  // interrogator with a TCP/IP port serves the server. The first form takes the port's
  // Receive Timeout.
  int32_t SendMessengerCommand(const char* serverName, const char* path, const CDataArray& body, bool notify,
                               int32_t okNotifyId, int32_t errorNotifyId, const CMultiArray<CDataArray>& parts);
  int32_t SendMessengerCommand(const char* serverName, const char* path, int32_t timeoutMs, const CDataArray& body,
                               bool notify, int32_t okNotifyId, int32_t errorNotifyId,
                               const CMultiArray<CDataArray>& parts);
  CMessengerManager& GetMessengerManager() { return m_Messenger; }
  void CloseMessengerJobs() { m_Messenger.CloseAllJobs(); }

  // Camera groups by server address: a store replaces the entry of that address.
  void StoreCameraGroups(const char* server, const SCameraGroup& groups);
  bool LoadCameraGroups(const char* server, SCameraGroup& groups);
  CStdStr GetLastError();

  void ClearRecordingFilePaths();
  void AddRecordingFilePath(const SRecordingFilePath& path);
  std::vector<SRecordingFilePath> GetRecordingFilePaths();

  // Remove drops the first equal id, keeping the order of the rest.
  void AddPendingRecordingListJob(int32_t id) { AddJobId(m_PendingRecordingListJobs, id); }
  std::vector<int32_t> GetPendingRecordingListJobs() { return CopyJobIds(m_PendingRecordingListJobs); }
  void RemovePendingRecordingListJob(int32_t id) { RemoveJobId(m_PendingRecordingListJobs, id); }
  void AddCancelledRecordingListJob(int32_t id) { AddJobId(m_CancelledRecordingListJobs, id); }
  std::vector<int32_t> GetCancelledRecordingListJobs() { return CopyJobIds(m_CancelledRecordingListJobs); }
  void RemoveCancelledRecordingListJob(int32_t id) { RemoveJobId(m_CancelledRecordingListJobs, id); }

  // The process-wide RecordCount; the two members also keep a process-wide copy.
  static int32_t GetRecordCount();
  static void SetRecordCount(int32_t count);
  // The process-wide current and maximum counts; the system-alert settings read them from
  // here once a manager was made.
  static void ReadRecordCounts(int32_t& current, int32_t& maximum);
  int32_t GetCurrentRecordCount() const { return m_CurrentRecordCount; }
  void SetCurrentRecordCount(int32_t count);
  int32_t GetMaximumRecordCount() const { return m_MaximumRecordCount; }
  void SetMaximumRecordCount(int32_t count);
  // The time a server last reported (cache lock).
  CDateTime GetRemoteServerTime();
  void SetRemoteServerTime(const CDateTime& time);

  // A copy of the I/O manager's record (the defaults without one).
  SSystemAlertSettings GetSystemAlertSettings();
  // Stores the flags and CurrentRecordCount of the record in the I/O manager, with the
  // process-wide RecordCount and this manager's MaximumRecordCount.
  void SetSystemAlertSettings(const SSystemAlertSettings& settings);

  CStdStr GetLocalAddress() const { return m_LocalAddress; }
  void SetLocalAddress(const char* address) { m_LocalAddress = address; }

  // The one-shot requests to a server, each announced by its pair of notifications; the
  // job id, -1 when not sent.
  int32_t RestoreRecording(const SObvCoreDeviceId& recording, const CDateTime& start, const CDateTime& end);
  int32_t RestoreRecordingDetail(const SObvCoreDeviceId& recording, const SObvCoreDeviceId& detail);
  int32_t UnrestoreRecording(const SObvCoreDeviceId& recording, const CDateTime& start, const CDateTime& end);
  int32_t UnrestoreRecordingDetail(const SObvCoreDeviceId& recording, int32_t detail);
  // One job id per interrogator with a TCP/IP port, -1 included.
  std::vector<int32_t> RequestArchiveJobLists();
  std::vector<int32_t> RequestGenericImage(const SObvCoreDeviceId& device, const char* typeName,
                                           const char* firmwareVersion);
  std::vector<int32_t> RequestCameraGroups(const char* server);
  std::vector<int32_t> SendCameraGroups(const char* server);
  int32_t RequestStorageSetting(const char* server);
  int32_t SendStorageSetting(const char* server, bool cleanupEnabled, const CDateTime& cleanupStart,
                             int32_t storageMode);
  int32_t RequestServerTime(const char* server);
  // The system-alert requests share their paths; the NotifyIDs choose the reply handler.
  int32_t RequestSystemAlertRecordCount(const char* server);
  int32_t SendSystemAlertRecordCount(const char* server);
  int32_t RequestSystemAlertSetting(const char* server);
  int32_t SendSystemAlertSetting(const char* server);
  int32_t RequestRecordingAlarmInfo(const char* server, const std::vector<SRecordingItem>& items);
  std::vector<int32_t> RequestRecordingFilePaths(const char* server, const std::vector<SRecordingItem>& items,
                                                 const CDateTime& markIn, const CDateTime& markOut);
  int32_t RequestRecordCount(const char* server);
  // One request per server of the keys, in the order of their first key.
  std::vector<int32_t> RequestRecordingLists(const std::vector<STypedExtendedId>& keys, const CDateTime& start,
                                             const CDateTime& end, int32_t triggerMask, int32_t alarmTypeMask,
                                             int32_t timeoutMs);
  // Sets each item's protection to the flag.
  std::vector<int32_t> ProtectRecordings(const char* server, std::vector<SRecordingItem>& items, bool protect);
  std::vector<int32_t> DeleteRecordings(const char* server, const std::vector<SRecordingItem>& items);

  // The interrogators of the list in order (device-list read lock held by the caller).
  std::vector<CRemotePcInterrogator*> Interrogators(bool includePrivate);

 private:
  // The interrogator whose cached description states the address (read lock held).
  CRemotePcInterrogator* FindByCachedAddress(const char* server, bool includePrivate);
  // The answer of the first interrogator whose cached address is the server (with
  // orNext, of the first that answers true); false when none.
  template <class TRead>
  bool ReadByCachedAddress(const CStdStr& server, bool orNext, TRead read);
  // The first interrogator that answers true.
  template <class TEdit>
  bool FirstThatAccepts(TEdit edit);
  // Sends with every builder's defaults: notify set, no parts; -1 when not sent.
  int32_t Send(const char* server, const CStdStr& path, const CStdStr& body, int32_t okNotifyId,
               int32_t errorNotifyId, int32_t timeoutMs = -1);
  // The element a list reply must hold, by the received result it is asked with: whatever
  // path a list is asked by, its reply is judged the same way before anyone reads it.
  static const char* ListElementOfReply(int32_t okNotifyId);
  // A request through the interrogator given; -1 (logged) without one that has a TCP/IP port.
  int32_t SendMessengerCommandThrough(CRemotePcInterrogator* interrogator, const char* serverName, const char* path,
                                      int32_t timeoutMs, const CDataArray& body, bool notify, int32_t okNotifyId,
                                      int32_t errorNotifyId, const CMultiArray<CDataArray>& parts);
  // The two job lists under the job-list lock.
  void AddJobId(std::vector<int32_t>& jobs, int32_t id);
  std::vector<int32_t> CopyJobIds(const std::vector<int32_t>& jobs);
  void RemoveJobId(std::vector<int32_t>& jobs, int32_t id);
  // The "xml" body with the "SystemAlert" element of the I/O manager's record.
  CStdStr SystemAlertBody();
  void ReportCameraGroupFailure(int32_t jobId, const CStdStr& text);

  CStdStr m_LastError;  // cache lock
  CStdStr m_LocalAddress = "0.0.0.0";
  CMessengerManager m_Messenger;
  CReadWriteLock m_GroupCacheLock{"CRemotePcManager::m_GroupCacheLock"};
  std::vector<SCameraGroupCacheEntry> m_CameraGroups;
  std::vector<SRecordingFilePath> m_RecordingFilePaths;
  CDateTime m_RemoteServerTime;
  int32_t m_CurrentRecordCount = -1;
  int32_t m_MaximumRecordCount = 3000000;
  CSimpleLock m_JobListLock{"CRemotePcManager::m_JobListLock"};
  std::vector<int32_t> m_PendingRecordingListJobs;
  std::vector<int32_t> m_CancelledRecordingListJobs;
  std::unique_ptr<IRemotePcServices> m_Services;
};

template <class TAction>
bool CRemotePcManager::WithStatusMonitor(const char* server, TAction action) {
  CReadLockGuard guard(m_ListLock);
  CRemotePcInterrogator* interrogator = FindInterrogator(server, true);
  if (interrogator == nullptr) return false;
  action(GetStatusMonitorOf(interrogator));
  return true;
}

// The TCP/IP port of an interrogator; null for any other port.
CTcpIpPort* GetInterrogatorTcpPort(CRemotePcInterrogator* interrogator);
