#pragma once
// The keeper of the storage locations of this PC and of the remote recording servers, and
// of the items that tie devices to them. Locations and device entries of each side (local
// id set: this PC; otherwise a server) live under that side's read-write lock; where both
// are needed the local lock is taken first. While it exists the manager is the devices'
// storage-location seam. It owns no thread.
//
// Requests to servers: the request lock is held while a request is handed to the messenger
// and then the remote lock is taken inside it to remember the request; a job's completion
// takes the request lock alone first, then the remote lock, never the other way round. The
// reply handling holds no lock of this manager while it calls the remote-PC seam or posts,
// except the active-recordings query lock: a server's answer is fetched from the seam (the
// messenger manager's lock inside it) and read under that lock, which then takes the device
// lists' and the local and remote locks inside it; the end is posted after it is released.
//
// Recording rows: a written row's sink lock (SRowSink::Mutex) is taken before the recording
// lock (the device deletion lock), never inside it; who waits for a row is called with
// neither held.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/device/DeviceStorageLocations.h"
#include "core/managers/StorageRecords.h"
#include "core/runtime/NotifyListener.h"
#include "core/runtime/ReadWriteLock.h"
#include "core/runtime/SimpleLock.h"
#include "platform/os/Event.h"

class CDevice;

class CStorageLocationManager : public CObvCoreNotifyListener, public IDeviceStorageLocations {
 public:
  CStorageLocationManager();
  ~CStorageLocationManager() override;

  void OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) override;

  // Locations. The side of a look-up or change follows the id.
  int32_t AddStorageLocation(const SStorageLocation& location);
  bool SetStorageLocation(const SStorageLocation& location);
  bool GetStorageLocation(const SObvCoreDeviceId& id, SStorageLocation& location);
  // A local location's removal is announced as (10, 15, 2) with its local id.
  bool RemoveStorageLocation(const SObvCoreDeviceId& id, bool cleanupFirst);
  // The new index; -1 when either index is out of range or they are equal.
  int32_t MoveStorageLocation(int32_t from, int32_t to);
  int32_t GetStorageLocationList(std::vector<SStorageLocation>& locations);
  int32_t GetStorageLocationCount(const char* serverName);
  int32_t GetRemoteStorageLocationIds(const char* serverName, std::vector<SObvCoreDeviceId>& ids);
  // Local locations only; empty, 0 or false when none has the id.
  CStdStr GetStorageLocationName(const SObvCoreDeviceId& id);
  CStdStr GetStorageLocationFullPath(const SObvCoreDeviceId& id) override;
  std::vector<CStdStr> GetLocalStorageLocationPaths() override;
  int32_t GetStorageLocationMaxFileSize(const SObvCoreDeviceId& id) override;
  bool IsStorageLocationEnabled(const SObvCoreDeviceId& id);
  CStdStr GetFirstStorageLocationFullPath();
  CStdStr GetFirstStorageLocationName();
  SObvCoreDeviceId GetFirstStorageLocationId();
  // Case-sensitive.
  SObvCoreDeviceId GetStorageLocationIdByName(const char* name);
  // Enabled plays no part here.
  SObvCoreDeviceId GetFirstStorageLocationByRecordType(int32_t recordTypeMask) override;
  bool IsModified();
  void SetModified(bool modified);
  void SetStorageLocationModified(const SObvCoreDeviceId& id, bool modified);

  // Device items. The side follows the device key's id.
  void AddStorageLocationItem(const STypedExtendedId& device, const SObvCoreDeviceId& location,
                              int32_t mask) override;
  // The entry goes when its last item does.
  void RemoveStorageLocationItem(const STypedExtendedId& device, const SObvCoreDeviceId& location) override;
  bool GetStorageLocationItem(const STypedExtendedId& device, const SObvCoreDeviceId& location,
                              STypedExtendedId& item);
  bool SetStorageLocationItem(const STypedExtendedId& device, const SObvCoreDeviceId& location,
                              const STypedExtendedId& item);
  // True whenever the device has an entry.
  bool MoveStorageLocationItem(const STypedExtendedId& device, int32_t from, int32_t to);
  int32_t GetStorageLocationItemList(const STypedExtendedId& device, std::vector<STypedExtendedId>& items);
  std::vector<SStorageLocationItem> GetStorageLocationItemList(const STypedExtendedId& device) override;
  int32_t GetStorageLocationIdsOfDevice(const STypedExtendedId& device, std::vector<SObvCoreDeviceId>& ids);
  // With enabledOnly, only items naming an enabled local location count.
  int32_t GetStorageLocationItemCount(const STypedExtendedId& device, bool enabledOnly);
  // The first found, enabled location among the device's items whose mask shares a bit with
  // the trigger (0: any); empty when none.
  SObvCoreDeviceId GetAvailableStorageLocation(const STypedExtendedId& device, int32_t trigger) override;
  int32_t GetStorageLocationDeviceList(std::vector<STypedExtendedId>& devices);
  int32_t GetDevicesUsingStorageLocation(const SObvCoreDeviceId& location, std::vector<STypedExtendedId>& devices);
  // The devices that have items for every one of the locations.
  int32_t GetDevicesUsingStorageLocations(const std::vector<SObvCoreDeviceId>& locations,
                                          std::vector<STypedExtendedId>& devices);
  // Drops the local entries of devices no manager finds; true when one went.
  bool PurgeDeletedDevices();
  bool PurgeUnknownDevices() override { return PurgeDeletedDevices(); }

  // The cache of the servers' locations, filled and changed by requests to the servers.
  // Their replies arrive later as the messenger's job completions; the outcome is posted as
  // (2, 13, 23 to 30) with the job id. The counts are of the ids the call applies to,
  // whether or not a request could be sent.
  int32_t RequestRemoteStorageLocations(const std::vector<SObvCoreDeviceId>& ids,
                                        const std::vector<CStdStr>& include, bool countOnly, bool force);
  int32_t SaveRemoteStorageLocations(const std::vector<SObvCoreDeviceId>& ids, bool countOnly);
  // With askIdle only whether no request is pending; otherwise false when it cannot be sent.
  bool AddRemoteStorageLocation(const SStorageLocation& location, bool askIdle);
  int32_t RemoveRemoteStorageLocations(const std::vector<SObvCoreDeviceId>& ids, bool countOnly);
  // Pending replies still change the cache but are no longer announced.
  void CancelRemoteRequests(bool purgeJobs);
  void ClearRemoteStorageLocations();
  CStdStr GetLastRemoteError();

  // Active recordings of this PC's devices: an item per running recorder, with its row in the
  // recording database. The rows are written by the database's write queue, on its own
  // thread, so that a slow or absent server never holds a recorder or the schedule pass; an
  // item is listed whatever becomes of its row, and gets the row's ID once it is written.
  // While the database is busy (the mark is set) the rows wait: an item without a row gets it
  // when it is next written, a finished one left listed is written and dropped by the next
  // user of the mark.
  void AddRecordingItem(const SRecordingItem& item) override;
  // An item already in the row's terms; true once it is listed.
  bool AddActiveRecordingItem(const SRecordingItem& item);
  // A recorder of the device ended; false when it had no item or its final write could not be
  // queued.
  bool OnRecorderDeleted(const STypedExtendedId& device, uint8_t recorderId);
  // The device's own call: it is read as it is, listed or not.
  void FinishRecordingItem(CDevice& device, uint8_t recorderId) override;
  // A recorder's values as the device reports them, and those values in the row's own
  // columns (the folder relative to the location's path).
  static bool ReadRecorder(CDevice& device, SRecordingItem& item);
  static void TakeRecorderValues(SRecordingItem& item, const CStdStr& locationPath);
  // Queues the ended recording's row, clears the busy mark and stops the linked microphones
  // that no other camera still records with.
  bool FinishRecordingItem(SRecordingItem& item);
  // OnRecorderDeleted with the device given, or looked up in its manager when null.
  bool EndRecorderItem(const STypedExtendedId& device, uint8_t recorderId, CDevice* known);
  // Called on the database's write queue's thread with whether the row was written.
  using RowWritten = std::function<void(bool written)>;
  // Ends the recorder's item with the row as the caller filled it, for a recording whose
  // values are not its recorder's (one made from downloaded files): queued like a recorder's
  // final row, or left to the busy mark's holder, even when the item was not listed. False
  // when there is no database to write it to (written is then never called). filesAfter
  // are deleted once the row is written, kept with the row when it waits for the next start.
  bool FinishFilledRecordingItem(const SRecordingItem& item, RowWritten written,
                                 std::vector<std::string> filesAfter = {});
  // Drops the item without database work.
  bool RemoveActiveRecordingItem(const STypedExtendedId& device, uint8_t recorderId);
  // Twenty names per item from its next file on: "<FileName> %06d.cam" (".aud" for audio).
  void GetActiveRecordingFiles(std::vector<CStdStr>& names, bool clearFirst, bool includeFinished);
  // A copy of the active list; with includeRemote, either asks every answering server for
  // its active recordings (collect false; replies are announced as (2, 13, 4104), or 4105
  // when one failed) or adds the answered ones (collect true; false while one is unanswered).
  bool GetActiveRecordingItems(std::vector<SRecordingItem>& items, bool includeRemote = false, bool collect = false);
  // What was wrong with each server's answer to the last query that failed ("the server
  // 10.0.0.5 answered wrongly: ..."), in the order the servers were asked.
  std::vector<CStdStr> GetActiveRecordingFailures();
  // The recordings the servers' answers to the last query named but that were left out, and
  // why ("ID=41, StartTime=\"31-02-2026 10:00:00\" is no date").
  std::vector<CStdStr> GetActiveRecordingSkips();
  // Locally, or on the device's server ("/recording/start") when it has only a remote id or
  // no local location for the trigger.
  bool StartRecording(const STypedExtendedId& device, int32_t trigger, int32_t interval, int32_t second);
  // Replaces the device's recorders of the trigger with a new one started now; false when it
  // could not be started.
  static bool RestartRecorder(CDevice& device, int32_t trigger, int32_t interval, int32_t second);
  bool StopRecording(const SRecordingItem& item);
  // Stops in order; one request per run of items of the same server.
  bool StopRecordingItems(const std::vector<SRecordingItem>& items);

  // Deletes the location's files last written before the cutoff when it is short of space (or
  // forced), and brings the database in line; the number of recordings touched.
  int32_t Cleanup(const SStorageLocation& location, const CDateTime& cutoff, bool allowSweep, bool force,
                  int32_t* filesDeleted = nullptr);
  void DeleteRecordingList(std::vector<SRecordingItem>& items, bool dropFinished);
  int32_t DeleteDeviceFolderFiles(const CStdStr& basePath, const CStdStr& subFolder, const CDateTime& cutoff,
                                  CDateTime* outTime, const std::vector<CStdStr>& keep);

  int32_t GetStorageMode() override;
  bool ReleaseFileInUse(const char* fileName) override;

  // Set once the manager is going; long work on its locations stops at the next step.
  bool IsStopping() const { return m_Stop.load(std::memory_order_acquire); }
  os::CEvent& GetStopEvent() { return m_StopEvent; }

 private:
  static bool IsLocal(const SObvCoreDeviceId& id) { return id.LocalId != 0; }
  CReadWriteLock& LockOf(const SObvCoreDeviceId& id) { return IsLocal(id) ? m_LocalLock : m_RemoteLock; }
  std::vector<SStorageLocation>& LocationsOf(const SObvCoreDeviceId& id) {
    return IsLocal(id) ? m_Locations : m_RemoteLocations;
  }
  std::vector<SDeviceStorageLocations>& EntriesOf(const SObvCoreDeviceId& id) {
    return IsLocal(id) ? m_Devices : m_RemoteDevices;
  }
  // Under the side's lock.
  SDeviceStorageLocations* FindEntry(const STypedExtendedId& device);
  static SStorageLocation* FindLocation(std::vector<SStorageLocation>& locations, const SObvCoreDeviceId& id);
  // Under the local lock for writing.
  void MarkAllModified(bool modified);

  enum ERemoteRequestKind : int32_t { eRemoteGet = 1, eRemoteSet = 2, eRemoteAdd = 3, eRemoteRemove = 4 };
  struct SRemoteStorageRequest {
    int32_t JobId = -1;
    int32_t Kind = 0;
    bool Report = true;
    std::vector<SObvCoreDeviceId> Ids;
  };
  // Sends and remembers the request; its job id, or -1 when no interrogator serves the server.
  // With clearError the last remote error is emptied as the request is remembered.
  int32_t SendRemoteRequest(const CStdStr& server, const CStdStr& path, const CStdStr& body, int32_t kind,
                            std::vector<SObvCoreDeviceId> ids, bool clearError = false);
  void OnRemoteJobEnded(int32_t jobId);
  void HandleRemoteReply(int32_t jobId);
  void SetRemoteReplyError(const CStdStr& text);
  // The cached ids among the given remote ones; under the remote lock.
  std::vector<SObvCoreDeviceId> CachedRemoteIds(const std::vector<SObvCoreDeviceId>& ids);

  // Queues and drops the finished items a busy database left listed; with the mark held.
  void FlushFinishedItems();
  // Flushes them and clears the mark, at the end of a long job that held it.
  void ReleaseBusy();
  // Queues the row of a starting recording (adding) or of an ended one; its outcome is logged
  // when it comes. True when queued or when there is no database.
  bool WriteRecordingItem(SRecordingItem& item, bool adding);
  struct SRowSink;
  static std::shared_ptr<SRowSink> MakeRowSink(CStorageLocationManager* manager);
  void DetachRowSink();
  // A queued row's outcome, on the queue's thread: the ID for the active item, the log line.
  static void OnRowWritten(SRowSink& sink, const SRecordingItem& item, const CStdStr& deviceName, bool written,
                           bool adding);
  void StopLinkedMicrophones(const SRecordingItem& item);
  // The file names a cleanup spares: the locally held details' and the active recordings'.
  bool ReadKeptNames(std::vector<CStdStr>& keep);
  // Brings the running recordings' file counts up to their recorders: the files on disk,
  // the one being written with them, so that the names a cleanup spares start at that file.
  // A copy of the active list as it then stands.
  std::vector<SRecordingItem> CountRunningRecordingFiles();

  void OnRecorderAdded(void* device, uint8_t recorderId);
  void OnActiveRecordingsReply(int32_t jobId, bool failed, uint16_t data);
  // Takes a server's answer into its query, under the query lock; the end to announce (4104,
  // 4105) once every server has answered, else 0.
  int32_t AnswerActiveRecordingsQuery(int32_t jobId, bool failed);

  // Under the recording lock (the device deletion lock).
  std::vector<SRecordingItem> m_ActiveItems;
  struct SRemoteActiveRecordingQuery {
    std::vector<SRecordingItem> Items;
    int32_t JobId = -1;
    CStdStr Server;  // the address asked
    bool Answered = false;
    CStdStr Failure;  // what was wrong, naming the server; empty for a right answer
    std::vector<CStdStr> Skipped;  // the recordings left out, and why
  };
  std::vector<SRemoteActiveRecordingQuery> m_Queries;
  CSimpleLock m_QueryLock{"CStorageLocationManager::m_QueryLock"};

  std::vector<SStorageLocation> m_Locations;
  std::vector<SDeviceStorageLocations> m_Devices;
  std::vector<SStorageLocation> m_RemoteLocations;
  std::vector<SDeviceStorageLocations> m_RemoteDevices;
  CReadWriteLock m_LocalLock{"CStorageLocationManager::m_LocalLock"};
  CReadWriteLock m_RemoteLock{"CStorageLocationManager::m_RemoteLock"};
  std::vector<SRemoteStorageRequest> m_RemoteRequests;
  CStdStr m_LastRemoteError;
  // Held while a request is handed over: its completion waits until it is remembered.
  CSimpleLock m_RequestLock{"CStorageLocationManager::m_RequestLock"};
  CSimpleLock m_ModeLock{"CStorageLocationManager::m_ModeLock"};
  int32_t m_StorageMode = 1;
  std::atomic<bool> m_Stop{false};
  os::CEvent m_StopEvent{os::EResetPolicy::Manual};
  const std::shared_ptr<SRowSink> m_RowSink = MakeRowSink(this);
};
