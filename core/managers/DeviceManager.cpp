/*
 * Carries out the adding, opening, removing and final clearing of one category manager's devices,
 * and the calls that go out to every registered manager. Removals share one path: the pointer
 * leaves its collection under that collection's write lock, the lock is released, and
 * CloseAndDeleteDevices then waits for running calls, closes, ends recordings and frees. The
 * manager registry, the plug-in library list and the device-deletion lock are function-local
 * statics shared by the whole process. The calls to all managers work on a copy of the registry,
 * so its mutex is not held while a manager runs.
 */
#include "core/managers/DeviceManager.h"

#include <algorithm>

#include "core/camera/Camera.h"
#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/device/ports/Port.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/RemotePcServices.h"
#include "core/runtime/CheckedMutex.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/UseLock.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/TickCount.h"

namespace {

// How RemoveDevice waits for a device's threads: in steps, and no longer than the limit
// (a thread stuck in a call that ignores its stop is left to the device's destruction,
// which joins it).
constexpr uint32_t kThreadWaitStepMs = 50;
constexpr uint32_t kThreadWaitLimitMs = 10000;
// How long a device that left its collection waits for the interface calls that found it.
constexpr uint32_t kCallWaitLimitMs = 10000;

// Where both mutexes are held, PassMutex comes first: a pass holds it while it asks
// GetDeviceManagers for the list, which takes Mutex.
struct SManagerRegistry {
  CCheckedMutex Mutex{"device manager list"};
  std::vector<CDeviceManager*> Managers;
  // Held by a periodic pass; a manager that goes takes it once it has left the list.
  CCheckedMutex PassMutex{"device manager pass"};
};

// Built by the first manager, so it outlives every manager.
SManagerRegistry& GetManagerRegistry() {
  static SManagerRegistry registry;
  return registry;
}

// The shared pointer keeps the library object alive as long as its entry exists; several entries
// may share one library under different model names.
struct SDeviceLibraryModule {
  CStdStr Model;
  std::shared_ptr<os::CDynamicLibrary> Module;
};

struct SDeviceLibraryModules {
  CSimpleLock Lock{"SDeviceLibraryModules::Lock"};
  std::vector<SDeviceLibraryModule> Modules;
};

SDeviceLibraryModules& GetDeviceLibraryModules() {
  static SDeviceLibraryModules modules;
  return modules;
}

// Asks every device to stop before the caller deals with them one by one, so that their threads
// can wind down side by side.
void SignalStopAll(const std::vector<CDevice*>& devices) {
  for (CDevice* device : devices) device->SignalStop(false);
}

}  // namespace

// The manager is registered while its category is still -1, so GetDeviceManager cannot return it
// until the subclass constructor has called SetCategory.
CDeviceManager::CDeviceManager() : CObvCoreNotifyListener(false), m_ManagerName("Device Manager") {
  CLogRouter::GetInstance()->AddCaller(this, m_ManagerName.c_str(), eLogError, true);
  SManagerRegistry& registry = GetManagerRegistry();
  TCheckedLock guard(registry.Mutex);
  registry.Managers.push_back(this);
}

// The registry mutex is given back before the pass mutex is taken; holding both here, in the
// opposite order to a pass, could deadlock. The pass mutex is only taken and released: once
// obtained, a pass that had copied this pointer has ended, and later passes no longer find it.
CDeviceManager::~CDeviceManager() {
  NotifyRemoveListener(this);
  {
    // Out of the registry first: the fan-outs and category look-ups no longer reach a
    // manager that is going.
    SManagerRegistry& registry = GetManagerRegistry();
    TCheckedLock guard(registry.Mutex);
    auto it = std::find(registry.Managers.begin(), registry.Managers.end(), this);
    if (it != registry.Managers.end()) registry.Managers.erase(it);
  }
  { TCheckedLock pass(GetManagerRegistry().PassMutex); }
  // The subclass part is already destroyed here, so this call and the virtual calls inside it run
  // the base versions. Whatever a subclass adds to its own ResetDevices must be done in its own
  // destructor.
  CDeviceManager::ResetDevices(true, true);
  // Comes last because closing the devices may still log through this manager.
  CLogRouter::GetInstance()->RemoveCaller(this);
}

// RemoveDevice is virtual, so a subclass that overrides it is served by this call as well.
bool CDeviceManager::DeleteDevice(CDevice* device) { return RemoveDevice(device); }

bool CDeviceManager::DeleteDevice(const SObvCoreDeviceId& key) { return RemoveDevice(key); }

// Each round copies the pointers out and empties the collection under its lock, then closes the
// devices without it. Use counts of cached devices are not consulted: every cached device goes.
void CDeviceManager::ResetDevices(bool withCache, bool) {
  if (withCache) {
    std::vector<CDevice*> cached;
    {
      CWriteLockGuard guard(m_CacheLock);
      for (const SCachedDeviceEntry& entry : m_CachedDevices) cached.push_back(entry.Device);
      m_CachedDevices.clear();
    }
    CloseAndDeleteDevices(cached, "ResetDevices", true);
  }
  // The cameras are asked while still listed, and the read lock keeps them alive for it. It has to
  // end before the write lock below is taken.
  if (GetCategory() == eDeviceCategoryCamera) {
    CReadLockGuard guard(m_ListLock);
    for (CDevice* device : m_Devices) StopMetaMonitoring(device);
  }
  std::vector<CDevice*> listed;
  {
    CWriteLockGuard guard(m_ListLock);
    listed = m_Devices.TakeAll();
  }
  CloseAndDeleteDevices(listed, "ResetDevices", true);
  DeleteManagedDevices();
}

void CDeviceManager::DeleteManagedDevices() {
  // Must precede the clearing below: the job ids to purge are read from m_PendingRequests.
  CancelPendingRequests(true);
  std::vector<CDevice*> remote;
  {
    CWriteLockGuard guard(m_RemoteLock);
    for (const SRemoteDeviceEntry& entry : m_RemoteDevices) remote.push_back(entry.Device);
    m_RemoteDevices.clear();
    m_PendingRequests.clear();
  }
  CloseAndDeleteDevices(remote, "DeleteManagedDevices");
}

bool CDeviceManager::DeleteRemoteDevice(CDevice* device) {
  {
    CWriteLockGuard guard(m_RemoteLock);
    // Only addresses are compared, so a pointer that is not in the list is never dereferenced.
    auto it = std::find_if(m_RemoteDevices.begin(), m_RemoteDevices.end(),
                           [&](const SRemoteDeviceEntry& entry) { return entry.Device == device; });
    if (it == m_RemoteDevices.end()) return false;
    m_RemoteDevices.erase(it);
  }
  CloseAndDeleteDevices({device}, "DeleteRemoteDevice");
  return true;
}

// The ids are gathered under the remote lock, and the messenger is called after its release.
// Without purge no ids are gathered, and the method ends once the flags are cleared; the requests
// themselves stay in the list either way.
void CDeviceManager::CancelPendingRequests(bool purge) {
  std::vector<int32_t> jobIds;
  {
    CWriteLockGuard guard(m_RemoteLock);
    for (SPendingRemoteRequest& request : m_PendingRequests) {
      request.Waiting = false;
      if (purge) jobIds.push_back(request.JobId);
    }
  }
  if (jobIds.empty()) return;
  IRemotePcServices* services = GetRemotePcServices();
  // Without a remote PC client the waiting flags are cleared all the same, but no job is purged.
  if (services == nullptr) return;
  const CDateTime now = CDateTime::Now();
  for (const int32_t jobId : jobIds) services->PurgeExpiredJobs(now, jobId);
}

bool CDeviceManager::RemoveDevice(CDevice* device) {
  if (device == nullptr) return false;
  if (GetCategory() == eDeviceCategoryCamera) {
    CReadLockGuard guard(m_ListLock);
    // The search comes first so that a pointer that is not listed is not dereferenced. This runs
    // under a read lock, apart from the removal, because no device should be called upon to take
    // its own locks under the list's write lock.
    if (std::find(m_Devices.begin(), m_Devices.end(), device) != m_Devices.end()) StopMetaMonitoring(device);
  }
  bool listed = false;
  {
    CWriteLockGuard guard(m_ListLock);
    auto it = std::find(m_Devices.begin(), m_Devices.end(), device);
    if (it != m_Devices.end()) {
      // Tested before the erase, so a refused device is still listed and unchanged in the
      // collection.
      if (IsCalledFromDeviceThread(device, "RemoveDevice")) return false;
      m_Devices.erase(it);
      m_Dirty.store(true, std::memory_order_relaxed);
      listed = true;
    }
  }
  // False does not mean that nothing happened: a cached device has lost one use here, and is
  // closed and deleted if that was its last.
  if (!listed) {
    ReleaseCachedDevice(device);
    return false;
  }
  CloseAndDeleteDevices({device}, "RemoveDevice");
  return true;
}

bool CDeviceManager::RemoveDevice(const SObvCoreDeviceId& key) {
  // Reads the list without locking, so it may be called only while m_ListLock is held.
  auto findListed = [&] { return FindListedDeviceEqualTo(key); };
  if (GetCategory() == eDeviceCategoryCamera) {
    CReadLockGuard guard(m_ListLock);
    if (CDevice* device = findListed()) StopMetaMonitoring(device);
  }
  CDevice* device = nullptr;
  {
    // The read lock keeps the device listed, and so alive, while its threads end; readers
    // are not held back, so a thread that ends through a look-up is not either. The
    // deletion lock is not held yet: a recording thread may need it to end.
    CReadLockGuard guard(m_ListLock);
    device = findListed();
    if (device == nullptr) return false;
    if (IsCalledFromDeviceThread(device, "RemoveDevice")) return false;
    // Can last about ten seconds, during which additions to and removals from this list have to
    // wait.
    WaitForDeviceThreads(device);
  }
  {
    // Not an upgrade of the read lock: another thread may have removed the device in
    // between, and then the one found here is left alone.
    CSimpleLockGuard deletion(GetDeviceDeletionLock());
    CWriteLockGuard guard(m_ListLock);
    auto it = std::find(m_Devices.begin(), m_Devices.end(), device);
    // The address is looked for first, since the device may already be freed. The key is compared
    // as well because a new device could have been listed at the same address.
    if (it == m_Devices.end() || !device->GetDeviceId().Equals(key)) return false;
    m_Devices.erase(it);
    m_Dirty.store(true, std::memory_order_relaxed);
  }
  // Both locks are released by now; closing may wait for the device's threads, which the holder of
  // the deletion lock must not do.
  CloseAndDeleteDevices({device}, "RemoveDevice");
  return true;
}

CDevice* CDeviceManager::AddDevice(int32_t type, const char* model, const char* name, const SObvCoreDeviceId* parentKey,
                                   const SObvCoreDeviceId* key) {
  const SObvCoreDeviceId wanted = key != nullptr ? *key : SObvCoreDeviceId();
  auto isTaken = [&] { return FindListedDeviceEqualTo(wanted) != nullptr; };
  {
    // A device made for a taken key would, when deleted, take the listed device's storage
    // locations with it: nothing is made.
    CReadLockGuard guard(m_ListLock);
    if (isTaken()) return nullptr;
  }
  // Creation runs without the list lock, so the key has to be checked again before the device is
  // listed.
  CDevice* device = CreateNew(type, model, false, name, 0);
  if (device == nullptr) return nullptr;
  if (!wanted.IsEmpty()) device->SetDeviceId(wanted);
  device->Create(nullptr, nullptr, nullptr);
  if (name != nullptr && *name != '\0') device->SetName(name);
  device->SetDirtyDevice(true);
  if (CPort* port = device->GetPort()) port->SetDirtyDevice(true);
  if (parentKey != nullptr && !parentKey->IsEmpty()) device->SetParentId(parentKey->LocalId);
  {
    // This second check settles a race: two threads adding the same key may both pass the first
    // check and both build a device. The one that gets the write lock first lists its device; the
    // other finds the key taken and discards its own.
    CWriteLockGuard guard(m_ListLock);
    if (!isTaken()) {
      m_Devices.push_back(device);
      m_Dirty.store(true, std::memory_order_relaxed);
      if (GetCategory() == eDeviceCategoryCamera) {
        if (auto* camera = dynamic_cast<CCamera*>(device)) camera->InquireCameraTours();
      }
      return device;
    }
  }
  // Taken meanwhile by another thread: this one leaves without its id.
  device->SetDeviceId(0);
  device->Close(true, false);
  delete device;
  return nullptr;
}

bool CDeviceManager::IsDirty() {
  CReadLockGuard guard(m_ListLock);
  // The manager's flag covers changes to the list, such as an added or removed device; changes
  // inside a device are found by asking it and its port.
  if (m_Dirty.load(std::memory_order_relaxed)) return true;
  for (CDevice* device : m_Devices) {
    if (device->GetStateFlag()) return true;
    if (CPort* port = device->GetPort(); port != nullptr && port->GetStateFlag()) return true;
  }
  return false;
}

void CDeviceManager::SetDirty(bool dirty) {
  // A read lock is enough although flags are written: m_Dirty is atomic and the list itself does
  // not change. It keeps the devices alive during the loop.
  CReadLockGuard guard(m_ListLock);
  m_Dirty.store(dirty, std::memory_order_relaxed);
  if (dirty) return;
  for (CDevice* device : m_Devices) {
    device->SetDirtyDevice(false);
    if (CPort* port = device->GetPort()) port->SetDirtyDevice(false);
  }
}

void CDeviceManager::OpenAllDevices() {
  // Held through every Open, so a slow device delays additions and removals.
  CReadLockGuard guard(m_ListLock);
  if (!IsAutoOpen()) return;
  for (CDevice* device : m_Devices) {
    if (!device->IsRunning()) device->Open();
  }
}

CStdStr CDeviceManager::GetLastRemoteError() {
  CReadLockGuard guard(m_RemoteLock);
  return m_LastRemoteError;
}

void CDeviceManager::SetManagerName(const char* name) {
  if (m_ManagerName == CStdStr(name)) return;
  m_ManagerName = name;
  CLogRouter::GetInstance()->SetCallerName(this, m_ManagerName.c_str());
}

void CDeviceManager::ListenForRemoteReplies() {
  AddFilterTriple(2, eDeviceCategoryRemotePc, 13);
  AddFilterTriple(2, eDeviceCategoryRemotePc, 14);
}

void CDeviceManager::Log(const char* text, uint32_t level) { CLogRouter::GetInstance()->Log(this, text, level); }

// Returns null so that a factory can pass the result straight on as its own.
CDevice* CDeviceManager::RefuseUnsupportedType(const char* name) {
  CStdStr text;
  text.Format("CreateNew: Could not create %s, type not supported.", CStdStr(name).c_str());
  Log(text.c_str(), eLogError);
  return nullptr;
}

void CDeviceManager::InitTypeCode(CDevice& device, int32_t type) {
  // A device without a "Type" property, or with one that is not a 32-bit integer, is left as it is
  // without a log line.
  if (auto* property = dynamic_cast<TProperty<int32_t>*>(device.FindProperty("Type", false, false))) {
    property->InitValue(type);
  }
}

CDevice* CDeviceManager::CreateRegisteredDevice(int32_t type, const char* model, bool quiet, const char* name) {
  // The code is looked up together with the category, so the subclass must have called SetCategory
  // before.
  const FDeviceConstructor constructor = FindDeviceClass(GetCategory(), type);
  if (constructor == nullptr) {
    CStdStr text;
    text.Format("CreateNew: Could not create %s, the device class of type %d (%s) is not available.",
                CStdStr(name).c_str(), type, NameFromType(type).c_str());
    // Logged even when quiet is set; quiet is only passed on to the device's constructor.
    Log(text.c_str(), eLogError);
    return nullptr;
  }
  CDevice* device = constructor(quiet, model != nullptr ? model : "");
  if (device != nullptr && name != nullptr && *name != '\0') device->SetName(name);
  return device;
}

void CDeviceManager::StopMetaMonitoring(CDevice* device) {
  if (device->GetCategory() != eDeviceCategoryCamera) return;
  auto* camera = dynamic_cast<CCamera*>(device);
  if (camera != nullptr && camera->CanMetaData()) camera->RequestStopMetaMonitoring();
}

// A thread that waited for its own end would never finish, so the removals ask this before they
// change the list or wait.
bool CDeviceManager::IsCalledFromDeviceThread(CDevice* device, const char* caller) {
  if (!device->IsDeviceThread()) return false;
  CStdStr text;
  text.Format("%s: Called from a thread of %s itself, the device is kept", caller, device->GetName().c_str());
  Log(text.c_str(), eLogError);
  return true;
}

bool CDeviceManager::WaitForDeviceCalls(CDevice* device, const char* caller) {
  CObvCoreDeviceUse& use = *device->GetUse();
  // A first look without waiting keeps the usual case, with no call running, free of log lines.
  if (use.WaitForOtherCalls(0)) return true;
  CStdStr text;
  text.Format("%s: Waiting for the calls on %s to end", caller, device->GetName().c_str());
  Log(text.c_str(), eLogDebug);
  if (use.WaitForOtherCalls(kCallWaitLimitMs)) return true;
  // Freed, the device would be used by the call that still runs; kept, it is only lost.
  text.Format("%s: The calls on %s did not end within %u ms, the device is closed and kept", caller,
              device->GetName().c_str(), kCallWaitLimitMs);
  Log(text.c_str(), eLogError);
  return false;
}

// The devices must be out of their collection and not null, and the caller must hold no lock that
// a running call needs in order to end.
void CDeviceManager::CloseAndDeleteDevices(const std::vector<CDevice*>& devices, const char* caller, bool signalStop) {
  if (signalStop) SignalStopAll(devices);
  std::vector<bool> released;
  // The waits follow one another, so the limits add up: three devices that are all held can take
  // 30 seconds. The results stand in the order of devices, and the deleting loop below relies on
  // that.
  for (CDevice* device : devices) released.push_back(WaitForDeviceCalls(device, caller));
  for (CDevice* device : devices) device->Close(true, false);
  if (signalStop) SignalStopAll(devices);
  // The recorders' threads read the devices' frames: they end while the devices are whole.
  // Those of a kept device end too: it is never deleted, and their items would stay open.
  for (CDevice* device : devices) device->DeleteRecorders(kRecordTriggerAll, false);
  for (size_t i = 0; i < devices.size(); ++i) {
    if (released[i]) delete devices[i];
  }
}

void CDeviceManager::WaitForDeviceThreads(CDevice* device) {
  if (!device->HasThreads()) return;
  CStdStr text;
  text.Format("RemoveDevice: Waiting for the threads of %s to end", device->GetName().c_str());
  Log(text.c_str(), eLogDebug);
  const uint32_t start = os::GetTickCount();
  do {
    device->SignalStop(false);
    // The unsigned difference stays right when a 32-bit tick count wraps: from a start of
    // 4294967000 to a reading of 200 it gives 496 ms. With steps of 50 ms the limit is reached
    // after at most about 200 rounds.
    if (os::GetTickCount() - start >= kThreadWaitLimitMs) {
      text.Format("RemoveDevice: The threads of %s did not end within %u ms, it is removed all the same",
                  device->GetName().c_str(), kThreadWaitLimitMs);
      Log(text.c_str(), eLogError);
      return;
    }
    os::Sleep(kThreadWaitStepMs);
  } while (device->HasThreads());
}

// Returns a copy, so callers can run managers that ask for the list again. The copy does not keep
// a manager alive; that takes the pass mutex, held since before the copy was made.
std::vector<CDeviceManager*> GetDeviceManagers() {
  SManagerRegistry& registry = GetManagerRegistry();
  TCheckedLock guard(registry.Mutex);
  return registry.Managers;
}

void RunTimerPassOfAllManagers(const CDateTime& now, bool videoLoss) {
  SManagerRegistry& registry = GetManagerRegistry();
  // Taken before the list is copied; the other way round, a manager could be destroyed between the
  // copy and the lock.
  TCheckedLock pass(registry.PassMutex);
  const std::vector<CDeviceManager*> managers = GetDeviceManagers();
  for (CDeviceManager* manager : managers) manager->OnTimer(now);
  if (!videoLoss) return;
  for (CDeviceManager* manager : managers) manager->ReportVideoLoss();
}

void StopRecordersOfAllManagers() {
  SManagerRegistry& registry = GetManagerRegistry();
  // Keeps timer passes out while the recorders are being stopped, and the managers alive.
  TCheckedLock pass(registry.PassMutex);
  for (CDeviceManager* manager : GetDeviceManagers()) {
    // Stopping a recording takes the device-deletion lock, so the devices are visited through a
    // call that holds each one without the list lock. Cached and remote devices are not visited.
    manager->ForEachListedDevice([](CDevice& device) { device.DeleteRecorders(kRecordTriggerAll, true); });
  }
}

CDeviceManager* GetDeviceManager(int32_t category) {
  // Other categories are turned away before the search, so the -1 of a manager still being built
  // can never match.
  switch (category) {
    case eDeviceCategoryCamera:
    case eDeviceCategoryIoBox:
    case eDeviceCategoryExternalControl:
    case eDeviceCategoryRemotePc:
    case eDeviceCategoryAudio:
    case eDeviceCategoryEncoder:
      break;
    default:
      return nullptr;
  }
  for (CDeviceManager* manager : GetDeviceManagers()) {
    if (manager->GetCategory() == category) return manager;
  }
  return nullptr;
}

int32_t GetDeviceCategory(const SObvCoreDeviceId& key) {
  for (CDeviceManager* manager : GetDeviceManagers()) {
    if (const int32_t category = manager->GetCategoryOfDevice(key); category != 0) return category;
  }
  return 0;
}

void DeleteDevicesOfAllManagers() {
  // In the base version only the remote devices go; listed and cached ones stay.
  for (CDeviceManager* manager : GetDeviceManagers()) manager->DeleteManagedDevices();
}

void CancelPendingRequestsOfAllManagers(bool purge) {
  for (CDeviceManager* manager : GetDeviceManagers()) manager->CancelPendingRequests(purge);
}

CStdStr GetRemoteErrorsOfAllManagers() {
  CStdStr errors;
  for (CDeviceManager* manager : GetDeviceManagers()) {
    // Each text is fetched under its own manager's remote lock, so the result is no single
    // snapshot. Texts "a", "" and "b" give "a, b".
    const CStdStr error = manager->GetLastRemoteError();
    if (error.empty()) continue;
    if (!errors.empty()) errors += ", ";
    errors += error;
  }
  return errors;
}

// Where it is needed together with a list lock, it is taken first, as in the removal by key.
CSimpleLock& GetDeviceDeletionLock() {
  static CSimpleLock lock{"device deletion"};
  return lock;
}

void AddDeviceLibraryModule(const char* model, std::shared_ptr<os::CDynamicLibrary> module) {
  SDeviceLibraryModules& modules = GetDeviceLibraryModules();
  CSimpleLockGuard guard(modules.Lock);
  // A model name already present is added again, not replaced; the look-up returns the earlier
  // entry.
  modules.Modules.push_back(SDeviceLibraryModule{CStdStr(model), std::move(module)});
}

std::shared_ptr<os::CDynamicLibrary> FindDeviceLibraryModule(const char* model) {
  const CStdStr wanted(model);
  SDeviceLibraryModules& modules = GetDeviceLibraryModules();
  CSimpleLockGuard guard(modules.Lock);
  for (const SDeviceLibraryModule& entry : modules.Modules) {
    // The caller gets a share in the library, which stays valid after the lock is released.
    if (entry.Model == wanted) return entry.Module;
  }
  return nullptr;
}
