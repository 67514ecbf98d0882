#pragma once
// A self-describing camera that keeps its current limitation ids, a manager that makes
// whatever device its factory gives, and a scripted messenger that records the requests
// sent to recording servers and answers with the job id the test sets.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/camera/tests/CameraTestSupport.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/DeviceTypeTables.h"
#include "core/managers/tests/ManagerTestSupport.h"

class CGenericTestCamera : public CTestCamera {
 public:
  explicit CGenericTestCamera(int32_t type = 60, bool quiet = true) : CTestCamera(quiet) { SetType(type); }

  void SetTypeName(const char* name) { m_TypeName.SetValue(CStdStr(name)); }
  void SetFirmwareVersion(const char* version) { m_FirmwareVersion.SetValue(CStdStr(version)); }
  // The codec mode as a driver registers it.
  void SetCodecMode(int32_t mode) {
    AddProperty(&m_DefaultVideoCodec, false, true, true, true);
    m_DefaultVideoCodec.InitValue(mode);
  }

  int32_t GetGenericCurrentLimitationId(int32_t category, int32_t group) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    auto it = m_CurrentIds.find({category, group});
    return it != m_CurrentIds.end() ? it->second : -1;
  }
  bool SetGenericCurrentLimitationId(int32_t category, int32_t group, int32_t id) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_CurrentIds[{category, group}] = id;
    ++CurrentIdSets;
    return true;
  }

  int32_t CurrentIdSets = 0;

 private:
  std::mutex m_Mutex;
  std::map<std::pair<int32_t, int32_t>, int32_t> m_CurrentIds;
};

// Lists the devices its factory makes for a type code.
class CFactoryManager : public CDeviceManager {
 public:
  using FFactory = std::function<CDevice*(int32_t type)>;
  CFactoryManager(int32_t category, FFactory factory) : m_Factory(std::move(factory)) {
    SetCategory(category);
    SetManagerName("Factory Manager");
    ListenForRemoteReplies();
  }
  ~CFactoryManager() override { NotifyRemoveListener(this); }

  int32_t TypeFromName(const char* name) override { return GetManagerTypeFromName(GetCategory(), name); }
  CStdStr NameFromType(int32_t type) override { return GetManagerTypeName(GetCategory(), type); }
  CDevice* CreateNew(int32_t type, const char* model, bool quiet, const char* name, int32_t fifth) override {
    CDevice* device = m_Factory(type);
    if (device != nullptr && name != nullptr && *name != '\0') device->SetName(name);
    return device;
  }
  // Mirrors a device of a recording server; the manager owns it from then on.
  void AddRemoteDevice(const SObvCoreDeviceId& key, CDevice* device) {
    device->SetDeviceId(key);
    CWriteLockGuard guard(m_RemoteLock);
    m_RemoteDevices.emplace_back(key, device);
  }

 private:
  FFactory m_Factory;
};

struct SNotifyingRequest {
  std::string Server;
  std::string Path;
  std::string Body;
  int32_t SuccessId = 0;
  int32_t FailureId = 0;
};

class CNotifyingMessenger : public CFakeRemotePcServices {
 public:
  int32_t SendMessengerCommandNotifying(const char* server, const char* request, const char* body,
                                        int32_t successNotifyId, int32_t failureNotifyId) override {
    std::lock_guard<std::mutex> guard(Mutex);
    Sent.push_back(SNotifyingRequest{server, request, body, successNotifyId, failureNotifyId});
    return JobId;
  }
  bool GetServerDeviceList(std::vector<SDeviceDescription>& list, const char* server, int32_t category) override {
    std::lock_guard<std::mutex> guard(Mutex);
    ListRequests.emplace_back(server, category);
    auto it = ServerDevices.find(server);
    if (it == ServerDevices.end()) return false;
    list = it->second;
    return true;
  }

  int32_t JobId = 7;
  std::vector<SNotifyingRequest> Sent;
  std::map<std::string, std::vector<SDeviceDescription>> ServerDevices;
  std::vector<std::pair<std::string, int32_t>> ListRequests;
};
