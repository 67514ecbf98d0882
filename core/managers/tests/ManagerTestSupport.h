#pragma once
// A manager whose factory makes devices that run on a scripted transport (or carry a real,
// never opened TCP/IP port), a fake remote recording-server client, and a recorder of the
// storage-location calls that a device's destruction makes.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/device/DeviceStorageLocations.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/device/tests/ScriptedTransport.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/DeviceTypeTables.h"
#include "core/managers/RemotePcServices.h"
#include "core/runtime/DateTime.h"

// A device of a given type and category. Created without parts, it talks through its own
// scripted transport, or through a TCP/IP port that is never opened.
class CManagedTestDevice : public CScriptedDevice {
 public:
  CManagedTestDevice(int32_t type, int32_t category, bool withTcpIpPort, std::atomic<int>* destroyed)
      : m_Destroyed(destroyed),
        m_WithTcpIpPort(withTcpIpPort),
        m_ScriptedPort(m_Script),
        m_Packetiser(m_Script),
        m_FlowController(m_Script),
        m_TcpIpPort(true) {
    m_Type.InitValue(type);
    m_Category.InitValue(category);
    SetIdleWait(10);
  }
  ~CManagedTestDevice() override {
    Close(false, false);
    if (m_Destroyed != nullptr) ++*m_Destroyed;
  }

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override {
    if (port == nullptr) port = m_WithTcpIpPort ? static_cast<CPort*>(&m_TcpIpPort) : &m_ScriptedPort;
    CDevice::Create(port, packetiser != nullptr ? packetiser : &m_Packetiser,
                    flowController != nullptr ? flowController : &m_FlowController);
  }
  bool OnIdleCommand(os::CEvent* stopEvent) override {
    if (IdleHook) IdleHook();
    return CDevice::OnIdleCommand(stopEvent);
  }
  void SetSharing(bool readOnly, bool fullControl) {
    m_SharingReadOnly.SetValue(readOnly);
    m_SharingFullControl.SetValue(fullControl);
  }
  void SetTypeAlias(const char* alias) { m_TypeAlias.SetValue(CStdStr(alias)); }

  // Runs on the device's thread at every idle pass; set before the device is opened.
  std::function<void()> IdleHook;

 private:
  std::atomic<int>* m_Destroyed;
  bool m_WithTcpIpPort;
  CTransportScript m_Script;
  CScriptedPort m_ScriptedPort;
  CScriptedPacketiser m_Packetiser;
  CScriptedFlowController m_FlowController;
  CTcpIpPort m_TcpIpPort;
};

// What a fan-out handed to one manager.
struct SFanOutCall {
  std::string Operation;
  std::vector<SObvCoreDeviceId> Keys;
  bool CountOnly = false;
};

class CTestManager : public CDeviceManager {
 public:
  explicit CTestManager(int32_t category, bool withTcpIpPorts = false) : m_WithTcpIpPorts(withTcpIpPorts) {
    SetCategory(category);
    SetManagerName("Test Manager");
    ListenForRemoteReplies();
  }
  ~CTestManager() override { NotifyRemoveListener(this); }

  using CDeviceManager::SetAutoOpen;

  int32_t TypeFromName(const char* name) override { return GetManagerTypeFromName(GetCategory(), name); }
  CStdStr NameFromType(int32_t type) override { return GetManagerTypeName(GetCategory(), type); }
  CDevice* CreateNew(int32_t type, const char* model, bool quiet, const char* name, int32_t fifth) override {
    if (RefuseCreation) return nullptr;
    auto* device = new CManagedTestDevice(type, GetCategory(), m_WithTcpIpPorts, &Destroyed);
    if (name != nullptr && *name != '\0') device->SetName(name);
    ++Created;
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Fifths.push_back(fifth);
    return device;
  }

  // The remote requests answer with the count and job id set here, and record their calls.
  int32_t UpdateRemoteDevice(const std::vector<SObvCoreDeviceId>& keys, const std::vector<CStdStr>&, bool countOnly,
                             int32_t* jobId, bool) override {
    return Answer("update", keys, countOnly, jobId);
  }
  int32_t RemoveRemoteDevice(const std::vector<SObvCoreDeviceId>& keys, bool countOnly, int32_t* jobId, bool) override {
    return Answer("remove", keys, countOnly, jobId);
  }
  int32_t AddRemoteDeviceWithAssociates(std::vector<SDeviceDescription>& descriptions, std::vector<int32_t>& jobIds,
                                        bool countOnly) override {
    for (SDeviceDescription& description : descriptions) description.Key.LocalId = GetCategory();
    jobIds.push_back(AnswerJobId);
    Calls.push_back(SFanOutCall{"add", {}, countOnly});
    return AnswerCount;
  }

  void SetLastRemoteError(const char* text) {
    CWriteLockGuard guard(m_RemoteLock);
    m_LastRemoteError = text;
  }
  void AddRemoteEntry(const SObvCoreDeviceId& key, CDevice* device) {
    CWriteLockGuard guard(m_RemoteLock);
    m_RemoteDevices.emplace_back(key, device);
  }
  void AddPendingRequest(int32_t jobId) {
    CWriteLockGuard guard(m_RemoteLock);
    m_PendingRequests.push_back(SPendingRemoteRequest{jobId, 1, true, {}});
  }
  std::vector<SPendingRemoteRequest> PendingRequests() {
    CReadLockGuard guard(m_RemoteLock);
    return m_PendingRequests;
  }
  size_t RemoteCount() {
    CReadLockGuard guard(m_RemoteLock);
    return m_RemoteDevices.size();
  }
  // Use counts of the cached devices, in cache order.
  std::vector<int32_t> CacheUseCounts() {
    CReadLockGuard guard(m_CacheLock);
    std::vector<int32_t> counts;
    for (const SCachedDeviceEntry& entry : m_CachedDevices) counts.push_back(entry.UseCount);
    return counts;
  }
  size_t ListCount() {
    CReadLockGuard guard(m_ListLock);
    return m_Devices.size();
  }
  std::vector<int32_t> TakeFifths() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(m_Fifths, {});
  }

  std::atomic<int> Destroyed{0};
  std::atomic<int> Created{0};
  bool RefuseCreation = false;
  int32_t AnswerCount = 0;
  int32_t AnswerJobId = -1;
  std::vector<SFanOutCall> Calls;

 private:
  int32_t Answer(const char* operation, const std::vector<SObvCoreDeviceId>& keys, bool countOnly, int32_t* jobId) {
    *jobId = AnswerJobId;
    Calls.push_back(SFanOutCall{operation, keys, countOnly});
    return AnswerCount;
  }

  bool m_WithTcpIpPorts;
  std::mutex m_Mutex;
  std::vector<int32_t> m_Fifths;
};

// A recording-server client that knows the servers and devices a test gives it, and
// registers itself while it exists.
class CFakeRemotePcServices : public IRemotePcServices {
 public:
  CFakeRemotePcServices() { SetRemotePcServices(this); }
  ~CFakeRemotePcServices() override { SetRemotePcServices(nullptr); }

  bool FindInterrogator(const char* server, SRemoteServerConnection& connection) override {
    auto it = Servers.find(server);
    if (it == Servers.end()) return false;
    connection = it->second;
    return true;
  }
  int32_t GetRemoteDeviceCategory(const SObvCoreDeviceId& key) override { return Describes(key) ? Category : 0; }
  bool GetRemoteGenericInfo(const STypedExtendedId& id, SDeviceGenericInfo& info) override {
    if (!Describes(id)) return false;
    std::lock_guard<std::mutex> guard(Mutex);
    DescribedCategories.push_back(id.Category);
    info = Info;
    return true;
  }
  CStdStr GetRemoteDeviceName(const SObvCoreDeviceId& key) override {
    return Describes(key) ? Info.FullName : CStdStr();
  }
  void ApplyRemoteType(CDevice& camera, int32_t type) override {
    std::lock_guard<std::mutex> guard(Mutex);
    AppliedTypes.emplace_back(&camera, type);
  }
  void PurgeExpiredJobs(const CDateTime&, int32_t jobId) override {
    std::lock_guard<std::mutex> guard(Mutex);
    PurgedJobs.push_back(jobId);
  }

  // The devices described: remote id DescribedId on any server.
  bool Describes(const SObvCoreDeviceId& key) const { return key.LocalId == 0 && key.RemoteId == DescribedId; }

  // Set up before the managers use it; the records below are written under the mutex.
  std::map<std::string, SRemoteServerConnection> Servers;
  int32_t DescribedId = 0;
  int32_t Category = 0;
  SDeviceGenericInfo Info;
  std::vector<int32_t> DescribedCategories;
  std::vector<std::pair<CDevice*, int32_t>> AppliedTypes;
  std::vector<int32_t> PurgedJobs;
  std::mutex Mutex;
};

// Records which device entries the destruction of a device removes.
class CStorageLocationRecorder : public IDeviceStorageLocations {
 public:
  CStorageLocationRecorder() { SetDeviceStorageLocations(this); }
  ~CStorageLocationRecorder() override { SetDeviceStorageLocations(nullptr); }

  void RemoveStorageLocationItem(const STypedExtendedId& device, const SObvCoreDeviceId&) override {
    std::lock_guard<std::mutex> guard(Mutex);
    Removed.push_back(device.LocalId);
  }
  std::vector<int32_t> TakeRemoved() {
    std::lock_guard<std::mutex> guard(Mutex);
    return std::exchange(Removed, {});
  }

 private:
  std::mutex Mutex;
  std::vector<int32_t> Removed;
};
