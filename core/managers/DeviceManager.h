#pragma once
// The base of the per-category device managers (cameras 9, I/O boxes 10, external control
// devices 12, remote PCs 13, audio devices 14, encoders 16), and the process-wide services
// around them: the registry of constructed managers, the category map, the fan-outs to
// every manager, the device-deletion lock and the registry of loaded device plug-ins.
//
// A manager owns three collections of devices, each under its own read-write lock:
//   list lock    the devices it created (AddDevice), in order of addition, indexed by id;
//   cache lock   devices of recording servers made on demand by the look-ups, with use counts;
//   remote lock  the devices that mirror those of recording servers, the pending remote
//                requests and the last remote error text.
// Lock order: the device-deletion lock, then the cache lock, then the list lock, then the
// remote lock; the cache lock is never taken while the list or the remote lock is held.
// Across managers and their devices: a list lock (read) comes before the locks of the
// devices listed and before the other managers' list locks (read); a device holding its
// own locks may still read another manager's list (a camera's schedule pass asks the I/O
// manager), which is sound because a reader waits only for a writer that holds the lock
// and no write lock of a list is held while a device's lock is taken. The managers' own
// extra locks (groups, links, usage, packages) are leaves. A periodic pass
// (RunTimerPassOfAllManagers) holds the lists it walks for reading, or the devices where it
// records. Starting or stopping a recording takes the device-deletion lock (the active
// recordings are listed under it), which a removal holds while it waits for a list's write
// lock: no list lock is held around it, the device is held instead (ForEachListedDevice,
// CObvCoreDeviceHolds).
//
// Devices: a manager closes and deletes the devices it owns when they leave a collection.
// A device leaves its collection under the write lock first and is closed and deleted after
// the lock is released: its threads, while they end, may still use the managers' look-ups.
// A device pointer handed out stays valid only until the device is removed; who holds a
// read lock of its collection keeps it alive meanwhile, and so does the use lock of an
// interface call (CObvCoreUseLock): a look-up made under one holds the device it found
// until the lock ends, and the deletion waits for such calls of other threads (bounded).
//
// Threads: any thread may call a manager (the core interface, device threads through the
// notification router, remote replies), but not a thread of the device it removes: such a
// call is refused with a log line.
//
// Lifecycle: the managers are built during start-up and destroyed at exit. A subclass
// constructor sets its category and name, then, as its last step, ListenForRemoteReplies;
// a subclass destructor first stops listening (CObvCoreNotifyRouter::RemoveListener).

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/managers/DeviceDescription.h"
#include "core/managers/ListedDevices.h"
#include "core/runtime/DeviceId.h"
// The log router must outlive the managers, which are static objects of their units.
#include "core/runtime/LogRouter.h"
#include "core/runtime/NotifyListener.h"
#include "core/runtime/ReadWriteLock.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"

class CDateTime;
class CDevice;
class CStructuredElement;
namespace os {
class CDynamicLibrary;
}  // namespace os

// A device of a recording server made on demand, with the number of its users.
struct SCachedDeviceEntry {
  int32_t UseCount = 0;
  CDevice* Device = nullptr;
};

// A device that mirrors one of a recording server.
struct SRemoteDeviceEntry {
  SRemoteDeviceEntry(const SObvCoreDeviceId& key, CDevice* device) : Key(key), Device(device) {}
  SObvCoreDeviceId Key;
  CDevice* Device;
};

// A request to a recording server whose reply is awaited.
struct SPendingRemoteRequest {
  int32_t JobId = -1;
  int32_t Kind = 0;  // 1 get, 2 set, 3 add, 4 remove
  bool Waiting = false;
  std::vector<SObvCoreDeviceId> Keys;
};

// A follow-up request for the details of further devices of one server.
struct SRemoteDetailsRequest {
  int32_t Category = 0;
  std::vector<SObvCoreDeviceId> Keys;
  std::vector<CStdStr> Include;
};

class CDeviceManager : public CObvCoreNotifyListener {
 public:
  // Registers as the log source "Device Manager" (level Error) and in the manager registry.
  CDeviceManager();
  CDeviceManager(const CDeviceManager&) = delete;
  CDeviceManager& operator=(const CDeviceManager&) = delete;
  // Leaves the registry, then closes and deletes every device it owns.
  ~CDeviceManager() override;

  // Virtual operations, in the order of their slots.

  // The completions of remote requests (group 2, category 13, ids 13 and 14) and nothing
  // else: the manager that sent the job reads the reply, creates, updates or removes its
  // remote devices and posts (itself, 2, 13, 15 to 22) with the job id and its name
  // (RemoteDeviceSync.cpp). Replies of one manager are handled one at a time. A device
  // the server did not remove stays mirrored; a stand-in made for the removal goes.
  void OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) override;
  virtual void CreateSystemIoBox() {}
  virtual void CreateMotionDetectionIoBox() {}
  virtual void CreateWqzIoBox() {}
  // The base calls RemoveDevice; managers that clean up after a device do it first.
  virtual bool DeleteDevice(CDevice* device);
  virtual bool DeleteDevice(const SObvCoreDeviceId& key);
  // Closes and deletes the cached devices (withCache), the listed devices and the remote
  // devices. The base ignores final. The dirty flag stays.
  virtual void ResetDevices(bool withCache, bool final);
  virtual void OnTimer(const CDateTime& now) {}
  // Cancels the pending remote requests (their jobs purged), then closes and deletes the
  // remote devices and forgets the requests.
  virtual void DeleteManagedDevices();
  // The code whose name or model name equals the text exactly; 0 for none.
  virtual int32_t TypeFromName(const char* name) = 0;
  // The name of a code the manager knows; empty otherwise.
  virtual CStdStr NameFromType(int32_t type) = 0;
  virtual void ExportDeviceDetails(CStructuredElement* element, CDevice* device, const std::vector<CStdStr>& include) {}
  virtual void ParseExtraDeviceDetails(CStructuredElement* element, CDevice* device,
                                       std::vector<SRemoteDetailsRequest>& requests) {}
  virtual void ExportIncludeSections(const std::vector<SObvCoreDeviceId>& keys, const std::vector<CStdStr>& include) {}
  virtual bool AcceptRemoteDevice(CDevice* device, const std::vector<CStdStr>& include) { return true; }
  virtual void CheckDevicesStreaming() {}
  virtual void ReportVideoLoss() {}
  // The factory: a new device of the code, not yet created or opened, named when the name
  // is not empty; null when the code is not the manager's or its class is not available.
  // fifth is 0 for listed devices and 1 for cached remote devices.
  virtual CDevice* CreateNew(int32_t type, const char* model, bool quiet, const char* name, int32_t fifth) = 0;
  // A listed device is closed and deleted (true). Any other pointer is handed to
  // ReleaseCachedDevice (false).
  virtual bool RemoveDevice(CDevice* device);
  // The first listed device whose key Equals the key is asked to stop and waited for (a
  // bounded time), leaves the list under the device-deletion lock, and is closed and
  // deleted (true). False when none is listed.
  virtual bool RemoveDevice(const SObvCoreDeviceId& key);

  // The requests to recording servers (get, set, add, remove) for the devices of this
  // manager's category (RemoteDeviceSync.cpp): one request per server, sent through the
  // remote PC client's messenger, its job kept as a pending request until its reply. Keys
  // with a local id are ignored, and of keys that Equal one another only the first counts.
  // Each returns the count of what it selected; the job id output is -1 or the job of the
  // last request sent. A job the messenger refuses is dropped without a trace.
  virtual int32_t UpdateRemoteDevice(const std::vector<SObvCoreDeviceId>& keys, const std::vector<CStdStr>& include,
                                     bool countOnly, int32_t* jobId, bool force);
  virtual int32_t SetRemoteDevice(const std::vector<SObvCoreDeviceId>& keys, const std::vector<CStdStr>& include,
                                  bool countOnly, int32_t* jobId);
  // Appends every job id it obtains to jobIds.
  virtual int32_t AddRemoteDeviceWithAssociates(std::vector<SDeviceDescription>& descriptions,
                                                std::vector<int32_t>& jobIds, bool countOnly);
  virtual int32_t AddRemoteDevice(std::vector<SDeviceDescription>& descriptions, bool countOnly, int32_t* jobId);
  virtual int32_t RemoveRemoteDevice(const std::vector<SObvCoreDeviceId>& keys, bool countOnly, int32_t* jobId,
                                     bool associated);
  // Loads the attributes of the devices from their servers; the job id is not kept.
  int32_t UpdateRemoteDevice(const std::vector<SObvCoreDeviceId>& keys);
  // Takes the device off the remote list, closes and deletes it (once no other call uses
  // it); false, and nothing done, when it is not listed there. Not from the device's threads.
  bool DeleteRemoteDevice(CDevice* device);

  // Devices.

  // Creates the device (CreateNew), gives it the key (when not empty), its transport and
  // the name (when not empty), marks it and its port dirty, sets "Parent ID" to the parent
  // key's local id, and lists it. Null when the factory fails or a device with an equal
  // key is listed; nothing is created then.
  CDevice* AddDevice(int32_t type, const char* model, const char* name, const SObvCoreDeviceId* parentKey,
                     const SObvCoreDeviceId* key);
  // Clears the waiting flag of every pending remote request; with purge, the messenger
  // deletes their jobs.
  void CancelPendingRequests(bool purge);
  // The manager's dirty flag, or any listed device's or its port's.
  bool IsDirty();
  // Sets the manager's flag; clearing also clears every listed device's and port's.
  void SetDirty(bool dirty);
  // With auto-open on, opens every listed device that is not running.
  void OpenAllDevices();
  CStdStr GetLastRemoteError();
  void ClearLastRemoteError();

  CStdStr GetManagerName() const { return m_ManagerName; }
  int32_t GetCategory() const { return m_Category.load(std::memory_order_relaxed); }
  bool IsAutoOpen() const { return m_AutoOpen.load(std::memory_order_relaxed); }
  int32_t GetRaiseLimit() const { return m_RaiseLimit; }
  // Calls use for every listed device in list order, each held for its call but without the
  // list lock, so that the call may start or stop recordings. A device removed meanwhile is
  // skipped; its removal waits only for the call that uses it.
  void ForEachListedDevice(const std::function<void(CDevice&)>& use);
  // The device list's lock, for managers and dispatchers that hold another manager's
  // devices while they look at them (see the lock order at the head of this file).
  CReadWriteLock& GetListLock() { return m_ListLock; }
  // The remote-device list's lock, likewise, for whoever reads a remote device it found.
  CReadWriteLock& GetRemoteLock() { return m_RemoteLock; }

  // Device lists for recording servers (DeviceListXml.cpp): appends one element per
  // selected device to parent, named after its category ("camera", "iobox", ...), with the
  // named attributes (all persistent properties and "ID" when none are named), its port
  // and the manager's details (ExportDeviceDetails), and returns parent's child count.
  // With keys empty every listed device is selected and no remote one; an empty key selects
  // every device of both lists. The remote devices only with remoteListOnly. Passwords
  // (every property whose name holds "password") are withheld, but for a list that goes only
  // to the devices' own server over its authenticated link: there a password changed here
  // and not yet taken by the server is written when it is selected. Holds one of the list
  // and remote locks at a time, for reading.
  enum class EPasswords { Withheld, ChangedForServer };
  int32_t ExportDevicesXml(CStructuredElement* parent, const std::vector<SObvCoreDeviceId>& keys,
                           const std::vector<CStdStr>& attributeNames, const std::vector<CStdStr>& include,
                           bool remoteListOnly, EPasswords passwords = EPasswords::Withheld);
  // The attribute names of the device's passwords that were changed here (dirty).
  static std::vector<CStdStr> ChangedPasswords(CDevice& device);

  // Generic devices (GenericDeviceFiles.cpp): the self-describing models of type 60 that
  // learn what they can do from description files read from the device.

  // Makes a camera, audio device or I/O box read its description, opening it for the time
  // when it is not running, and waits for it up to timeoutMs (5 s for 1 to 9, not at all
  // for 0 or less). True when complete in time (or when no wait was asked); afterwards
  // applies its limitation tables when asked and complete. Blocks the calling thread.
  bool RequestGenericInfo(CDevice* device, bool applyLimitation, int32_t timeoutMs);
  // Every listed generic device without an appearance bitmap fetches one, each waited for
  // as above; the number that got one.
  int32_t RequestAllGenericInfo(int32_t timeoutMs);
  // Every listed generic device without an appearance bitmap takes "<Type Name>.bmp" of
  // the folder; the number loaded. A type name that is no plain file name loads nothing.
  int32_t LoadGenericIcon(const char* folder);
  // Asks the server to refresh the generic devices among the keys (no local id, a remote
  // id); the completion is posted as (job id, 2, 13, 42), or 43 for failure. False, with
  // *jobId -1, when it could not be sent.
  bool RequestGenericDeviceUpdate(const char* server, int32_t* jobId, const std::vector<SObvCoreDeviceId>& keys);

  // Look-ups (DeviceManagerLookups.cpp). Null, false, -1, 0 or empty for what is not found;
  // nothing is logged.

  // By position in the device list.
  CDevice* GetDeviceAt(int32_t index);
  // The n-th listed device with "Sharing FullControl" or "Sharing ReadOnly" set (n below 0
  // counts as 0).
  CDevice* GetSharedDeviceAt(int32_t n);
  STypedExtendedId GetTypedExtendedIdAt(int32_t index);
  int32_t IndexOfDevice(CDevice* device);
  int32_t IndexOfRemoteDevice(CDevice* device);

  // By key. A key with a local id names a listed device by its id number, and nothing else
  // is searched; a key without one is looked for among the remote devices, then in the
  // cache, which may make a device for it (unless withoutCache).
  CDevice* FindDeviceById(const SObvCoreDeviceId& key, bool withoutCache);
  // By local id when byLocalId and the key has one; otherwise (or when that finds none)
  // the remote devices' answer when inRemoteList, else the cache's when inCache.
  CDevice* FindDevice(const SObvCoreDeviceId& key, bool byLocalId, bool inCache, bool inRemoteList);
  CDevice* FindRemoteDevice(const SObvCoreDeviceId& key);
  // A cached device whose key Equals the key; otherwise one made for it through the
  // interrogator of its server (cameras and microphones only) and named "<name> @ <server>".
  CDevice* FindCachedDevice(const SObvCoreDeviceId& key);
  // Without a server name: the listed device of the local id. Otherwise a cached device of
  // the key, a listed device of the same remote id and server, or FindCachedDevice.
  CDevice* FindCachedDeviceByServer(const SObvCoreDeviceId& key);
  CDevice* FindDeviceByRemoteId(int32_t remoteId, const char* server);
  bool HasDevice(const SObvCoreDeviceId& key, bool inList, bool inCache, bool inRemoteList);
  // Whether a device of the key is listed, cached or mirrored; questions that never delete.
  // IsDeviceKnown asks under the device-deletion lock.
  bool ContainsDevice(const SObvCoreDeviceId& key);
  bool IsDeviceKnown(const SObvCoreDeviceId& key);
  // "Category" of the listed device of the key; for a key without a local id, the remote
  // PC manager's answer.
  int32_t GetCategoryOfDevice(const SObvCoreDeviceId& key);

  // By name ("Name" equal byte for byte), in the order device list, cache, remote devices.
  CDevice* FindDeviceByName(const char* name, bool inList, bool inCache, bool inRemoteList);
  SObvCoreDeviceId GetDeviceIdByName(const char* name);

  // A listed device of the key (local id) or the remote PC manager's description (no local
  // id); false with info unchanged when neither has one.
  bool GetDeviceDescription(const SObvCoreDeviceId& key, SDeviceGenericInfo& info);
  CStdStr GetDeviceName(const SObvCoreDeviceId& key);
  // Appends the keys of the listed devices whose key is not empty, after emptying the list
  // when clearFirst.
  void GetDeviceIdList(std::vector<SObvCoreDeviceId>& keys, bool clearFirst);

  // The cache.

  // A listed, cached (its use count raised) or remote device of the type (0: any), the key
  // (empty: any) and the host and port (when it has a TCP/IP port); otherwise, in the
  // camera and audio managers, a new cached device of the type aimed at the host through
  // the proxy settings, with use count 1. A host given as a string-resource id is loaded.
  CDevice* GetOrCreateCachedDevice(int32_t type, const char* name, const SObvCoreDeviceId& key, const char* host,
                                   int32_t port, bool useProxy, const char* proxyHost, int32_t proxyPort);
  // The camera that shows camera remoteId of the server: on this PC (server empty,
  // "localhost" or "127.0.0.1") the listed device of that id; else a listed or cached
  // camera with that "Remote ID" and "Remote ServerName", else a new cached remote camera.
  // cacheReference (optional) tells whether the caller holds a use of a cached camera,
  // which it gives back with ReleaseCachedDevice.
  CDevice* GetServerCamera(const char* server, int32_t remoteId, bool* cacheReference);
  // One use less; the last use closes and deletes the device. False when it is not cached.
  bool ReleaseCachedDevice(CDevice* device);
  // Closes and deletes a cached device whatever its use count. False when it is not cached.
  bool RemoveCachedDevice(CDevice* device);

 protected:
  void SetCategory(int32_t category) { m_Category.store(category, std::memory_order_relaxed); }
  void SetAutoOpen(bool autoOpen) { m_AutoOpen.store(autoOpen, std::memory_order_relaxed); }
  // Renames the manager and its log source. During construction only.
  void SetManagerName(const char* name);
  // The filters of the remote-request completions; the last step of the most-derived
  // constructor, once everything OnNotify uses is built.
  void ListenForRemoteReplies();
  // Through the log router with the manager as the source.
  void Log(const char* text, uint32_t level);
  // The factory's common part: the class registered for this manager's category and the
  // code, named when the name is not empty. A code whose class is not registered is
  // logged as not available.
  CDevice* CreateRegisteredDevice(int32_t type, const char* model, bool quiet, const char* name);
  // The factory's answer to a code outside the manager's table: logged, no device.
  CDevice* RefuseUnsupportedType(const char* name);
  // Gives a new device the code its class serves next to its own (variants of one class).
  static void InitTypeCode(CDevice& device, int32_t type);

  // The collections (see the head of this file).
  CReadWriteLock m_ListLock{"CDeviceManager::m_ListLock"};
  CReadWriteLock m_CacheLock{"CDeviceManager::m_CacheLock"};
  CReadWriteLock m_RemoteLock{"CDeviceManager::m_RemoteLock"};
  CListedDevices m_Devices{m_ListLock};
  std::vector<SCachedDeviceEntry> m_CachedDevices;
  std::vector<SRemoteDeviceEntry> m_RemoteDevices;
  std::vector<SPendingRemoteRequest> m_PendingRequests;
  CStdStr m_LastRemoteError;  // remote lock

 private:
  // The first listed device with this id number; under the list lock.
  CDevice* FindListedDevice(int32_t localId);
  // The first listed device whose key Equals the key; under the list lock.
  CDevice* FindListedDeviceEqualTo(const SObvCoreDeviceId& key);

  // The remote-device synchronisation (RemoteDeviceSync.cpp).

  // Hands the request to the messenger and registers its job as pending (true waiting);
  // -1 when it was refused or no client is registered.
  int32_t SendRemoteRequest(const CStdStr& server, const CStdStr& path, const CStdStr& body, int32_t kind,
                            std::vector<SObvCoreDeviceId> keys);
  // The add requests' common part; withAssociates chooses the "include" attribute and the
  // parent rule of AddRemoteDeviceWithAssociates.
  int32_t AddRemoteDevices(std::vector<SDeviceDescription>& descriptions, bool countOnly, bool withAssociates,
                           std::vector<int32_t>& jobIds);
  // Reads the reply of a finished job of this manager.
  void HandleRemoteReply(int32_t jobId);
  // The error of a reply: kept as the last remote error text and logged with "OnNotify: ".
  void SetRemoteReplyError(const CStdStr& text);
  // The camera manager asks a camera to stop its metadata monitoring before it goes.
  void StopMetaMonitoring(CDevice* device);
  // True, after logging, when the calling thread is one of the device's own.
  bool IsCalledFromDeviceThread(CDevice* device, const char* caller);
  // Waits a bounded time for the device's threads to end, asking them to stop.
  void WaitForDeviceThreads(CDevice* device);
  // Waits a bounded time until no interface call of another thread holds the device; false,
  // after logging, when one still does.
  bool WaitForDeviceCalls(CDevice* device, const char* caller);
  // Closes and deletes devices that left their collection, each once the calls that hold it
  // have ended; a device still held then is closed and kept (lost rather than freed under
  // a call). All are closed, and their recordings ended and finished, before the first is
  // deleted: a parent and its children may go together. With signalStop every device is
  // told to stop first and again once closed.
  void CloseAndDeleteDevices(const std::vector<CDevice*>& devices, const char* caller, bool signalStop = false);
  // The first listed device of the remote id on the server; under the list lock.
  CDevice* FindListedDeviceByRemoteId(int32_t remoteId, const char* server);
  // Names a cached device "<name> @ <server>" within the name limit.
  void NameCachedDevice(CDevice* device, const CStdStr& fullName, const CStdStr& displayName);

  friend CStdStr GetDeviceNameByTypedId(const STypedExtendedId& id);

  // Held while a request is handed to the messenger and its job registered, so that a
  // reply that comes at once finds its job (the reply handling passes through it first).
  CSimpleLock m_RequestLock{"CDeviceManager::m_RequestLock"};
  CStdStr m_ManagerName;
  std::atomic<int32_t> m_Category{-1};
  std::atomic<bool> m_AutoOpen{true};
  std::atomic<bool> m_Dirty{false};
  const int32_t m_RaiseLimit = INT_MAX;
};

// The registered managers, in the order of their construction.
std::vector<CDeviceManager*> GetDeviceManagers();
// One periodic pass: OnTimer(now) of every registered manager in registry order, then, when
// videoLoss, their ReportVideoLoss. A manager's destruction waits for a pass in progress.
void RunTimerPassOfAllManagers(const CDateTime& now, bool videoLoss);
// Every recorder of every device of the registered managers is stopped and deleted.
void StopRecordersOfAllManagers();
// The manager of a category (9, 10, 12, 13, 14, 16); null for any other or when none is
// registered.
CDeviceManager* GetDeviceManager(int32_t category);
// The first category that a registered manager gives for the key; 0 when none knows it.
int32_t GetDeviceCategory(const SObvCoreDeviceId& key);
void DeleteDevicesOfAllManagers();
void CancelPendingRequestsOfAllManagers(bool purge);
// The last remote error texts that are not empty, in registry order, joined with ", ".
CStdStr GetRemoteErrorsOfAllManagers();

// The fan-outs of the remote requests: every registered manager, in registry order, clears
// its last remote error text (unless countOnly) and gets the ids of its own category (an id
// that Equals one before it is left out), when there are any; the counts are added up and
// the job ids other than -1 collected in jobIds, which is emptied first.
int32_t UpdateRemoteDevicesOfAllManagers(const std::vector<STypedExtendedId>& ids, const std::vector<CStdStr>& include,
                                         bool countOnly, std::vector<int32_t>& jobIds, bool force);
int32_t SetRemoteDevicesOfAllManagers(const std::vector<STypedExtendedId>& ids, const std::vector<CStdStr>& include,
                                      bool countOnly, std::vector<int32_t>& jobIds);
int32_t RemoveRemoteDevicesOfAllManagers(const std::vector<STypedExtendedId>& ids, bool countOnly,
                                         std::vector<int32_t>& jobIds, bool associated);
// Every manager gets the whole list.
int32_t AddRemoteDevicesOfAllManagers(std::vector<SDeviceDescription>& descriptions, bool countOnly,
                                      std::vector<int32_t>& jobIds);
// Every manager gets the whole list and appends its job ids itself; with countOnly the
// descriptions come back as they were.
int32_t AddRemoteDevicesWithAssociatesOfAllManagers(std::vector<SDeviceDescription>& descriptions,
                                                    std::vector<int32_t>& jobIds, bool countOnly);

// Look-ups across managers.

// The manager of the id's category looks the key up; null without such a manager.
CDevice* FindDeviceGlobal(const STypedExtendedId& id, bool withoutCache);
// The first registered manager of the id's category describes the key.
bool GetDeviceDescriptionGlobal(const STypedExtendedId& id, SDeviceGenericInfo& info);
// The name of the device in the managers of the id's category: a listed device (local id)
// or a remote device (no local id); empty when none.
CStdStr GetDeviceNameByTypedId(const STypedExtendedId& id);

// Held while a device removed by key leaves its list, and by whoever works on a device that
// must not go meanwhile: the storage-location manager takes it as its recording lock, the
// download of a camera's own recordings while it works on the camera. Whoever holds it
// must not wait for a device's threads.
CSimpleLock& GetDeviceDeletionLock();

// The loaded device plug-in libraries by the model names they serve. Whoever loads the
// libraries adds them before the first library device is created.
void AddDeviceLibraryModule(const char* model, std::shared_ptr<os::CDynamicLibrary> module);
// The library of the first entry whose model name equals the text exactly; null for none.
std::shared_ptr<os::CDynamicLibrary> FindDeviceLibraryModule(const char* model);
