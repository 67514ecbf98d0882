#pragma once
// A camera of the maker's driver as the camera manager's tests need it (commands, package
// pins and tour passes recorded, never connected), the registration of its class, a
// scripted messenger of the remote recording-server client, and a recorder of the
// completion notifications the managers post.

#include <atomic>
#include <chrono>
#include <future>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "core/camera/Camera.h"
#include "core/device/ports/SystemAlert.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/CorvellJqmCommands.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/tests/ManagerTestSupport.h"
#include "core/managers/StorageRecords.h"
#include "core/runtime/NotifyListener.h"

class CManagedTestCamera : public CCamera, public ICorvellJqmCommands {
 public:
  CManagedTestCamera(bool quiet, int32_t type, const char* model) : CCamera(quiet), Model(model), m_TcpIpPort(true) {
    m_Type.InitValue(type);
    AddProperty(&m_UseAlarmBuffer, false, true, true, true);
    AddProperty(&m_DefaultActiveWqzId, false, true, true, true);
    AddProperty(&m_ActiveWqzId, false, true, true, true);
    AddProperty(&m_VideoSource, false, true, true, true);
    m_VideoSource.SetSupported(false);
    m_ClockCommand = "/command/date.cgi?DateTime=";
    m_AlarmSwitchKey1 = "ImAlmMotion";
    m_AlarmSwitchKey2 = "ImAlmSensor1";
  }
  ~CManagedTestCamera() override {
    if (RecordersAtDestruction != nullptr) *RecordersAtDestruction = GetRecorderCount(kRecordTriggerAll);
    Close(false, false);
  }

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override {
    CCamera::Create(port != nullptr ? port : &m_TcpIpPort, packetiser, flowController);
  }
  // Never connects: arms the port as a camera that opened does.
  void Open() override {
    ++Opens;
    CPort* port = GetPort();
    if (port == nullptr || !m_AlertVideoLoss.GetValue() || !IsVideoLossAlertOn()) return;
    port->SetSystemAlertDevice(GetDeviceIdNumber(), GetCategory(), GetTypeCode());
    port->SetAlertArmed(true);
  }
  void ProcessTour(const CDateTime& now) override { ++TourPasses; }
  bool CanMetaData() override { return MetaData; }
  int32_t GetWqzPackageIdByPinNumber(int32_t pin) override {
    auto it = Packages.find(pin);
    return it != Packages.end() ? it->second : 0;
  }
  bool UpdateActiveWqzPackage(bool) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    Activated.push_back(m_ActiveWqzId.GetValue());
    return true;
  }

  void SendGetCommandForced(const char* path, const char* description) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    Commands.push_back(std::string(description) + " " + path);
  }
  bool TriggerAlarm(uint16_t bits) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    Commands.push_back("TriggerAlarm " + std::to_string(bits));
    return true;
  }
  CStdStr GetKeyText(int32_t index) override {
    switch (index) {
      case 0: return m_ClockCommand;
      case 1: return m_AlarmSwitchKey1;
      case 2: return m_AlarmSwitchKey2;
      default: return CStdStr();
    }
  }

  std::vector<std::string> TakeCommands() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(Commands, {});
  }
  std::vector<int32_t> TakeActivated() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(Activated, {});
  }
  // Set without events, as a value the camera reported.
  void InitAlertVideoLoss(bool on) { m_AlertVideoLoss.InitValue(on); }
  void InitUseAlarmBuffer(bool on) { m_UseAlarmBuffer.InitValue(on); }
  void InitPlatform(int32_t platform) { m_CameraPlatform.InitValue(platform); }
  void InitPackages(int32_t active, int32_t fallback) {
    m_ActiveWqzId.InitValue(active);
    m_DefaultActiveWqzId.InitValue(fallback);
  }
  int32_t ActivePackage() const { return m_ActiveWqzId.GetValue(); }
  bool IsVideoSourceSupported() const { return m_VideoSource.IsSupported(); }

  const std::string Model;
  std::atomic<int> Opens{0};
  std::atomic<int> TourPasses{0};
  bool MetaData = false;
  std::map<int32_t, int32_t> Packages;  // pin -> package
  // Given, takes the number of recorders left when this camera's own part goes.
  int32_t* RecordersAtDestruction = nullptr;

 private:
  std::mutex m_Mutex;
  std::vector<std::string> Commands;
  std::vector<int32_t> Activated;
  CTcpIpPort m_TcpIpPort;
};

// The test camera serves the camera codes given, for the length of a test.
class CRegisteredTestCameras {
 public:
  explicit CRegisteredTestCameras(std::vector<int32_t> types) : m_Types(std::move(types)) {
    for (const int32_t type : m_Types) RegisterDeviceClass(9, type, Construct(type));
  }
  ~CRegisteredTestCameras() {
    for (const int32_t type : m_Types) RegisterDeviceClass(9, type, nullptr);
  }

 private:
  template <int32_t Type>
  static CDevice* Make(bool quiet, const char* model) {
    return new CManagedTestCamera(quiet, Type, model);
  }
  static FDeviceConstructor Construct(int32_t type) {
    switch (type) {
      case 17: return &Make<17>;
      case 21: return &Make<21>;
      case 48: return &Make<48>;
      case 60: return &Make<60>;
      default: return &Make<0>;
    }
  }
  std::vector<int32_t> m_Types;
};

// What a manager handed to the messenger.
struct SSentRequest {
  std::string Server;
  std::string Path;
  std::string Body;
};

// The messenger of the recording-server client, scripted: requests get the job ids 1, 2,
// ... (or are refused), and a test completes a job with the reply of its choice.
class CScriptedMessenger : public CFakeRemotePcServices {
 public:
  int32_t SendMessengerCommand(const char* server, const char* request, const char* body) override {
    int32_t job = 0;
    {
      std::lock_guard<std::mutex> guard(Mutex);
      if (Refuse) return -1;
      Sent.push_back(SSentRequest{server, request, body});
      job = m_NextJob++;
    }
    if (!AnswerAtOnce.empty()) {
      // The job ends on the messenger's thread before the request is handed back: given a
      // while, the reply is read now unless its handling waits for the hand-over.
      std::promise<void> ended;
      std::future<void> end = ended.get_future();
      m_Answering = std::thread([this, job, reply = AnswerAtOnce, ended = std::move(ended)]() mutable {
        Complete(job, reply);
        ended.set_value();
      });
      end.wait_for(std::chrono::milliseconds(100));
    }
    return job;
  }
  // The thread of an answer given at once has ended.
  void JoinAnswer() {
    if (m_Answering.joinable()) m_Answering.join();
  }
  ~CScriptedMessenger() override { JoinAnswer(); }
  bool WaitForJobResult(int32_t jobId, CStdStr& reply, CStdStr& server) override {
    std::lock_guard<std::mutex> guard(Mutex);
    auto it = m_Results.find(jobId);
    if (it == m_Results.end()) return false;
    reply = it->second.first.c_str();
    server = it->second.second.c_str();
    return true;
  }
  CStdStr GetRemoteConfigInfo(const SObvCoreDeviceId&) override { return ConfigInfo.c_str(); }
  bool GetRemoteDeviceList(const SDeviceDescription& description) override {
    std::lock_guard<std::mutex> guard(Mutex);
    Listed.push_back(description);
    return true;
  }
  bool GetRemoteDeviceById(const STypedExtendedId& id) override {
    std::lock_guard<std::mutex> guard(Mutex);
    Unlisted.push_back(id.RemoteId);
    return true;
  }
  void RefreshInterrogators() override { ++Refreshes; }
  bool AddCachedStorageLocation(const SStorageLocation& location) override {
    std::lock_guard<std::mutex> guard(Mutex);
    CachedLocations.push_back(location.ID.RemoteId);
    return true;
  }
  bool RemoveCachedStorageLocation(const SStorageLocation& location) override {
    std::lock_guard<std::mutex> guard(Mutex);
    UncachedLocations.push_back(location.ID.RemoteId);
    return true;
  }

  // The job ends: its reply (none when withoutResult), then the messenger's notification.
  void Complete(int32_t jobId, const std::string& reply, const std::string& server = "192.0.2.1",
                bool withoutResult = false) {
    if (!withoutResult) {
      std::lock_guard<std::mutex> guard(Mutex);
      m_Results[jobId] = {reply, server};
    }
    NotifyPost(reinterpret_cast<void*>(static_cast<intptr_t>(jobId)), 2, 13, 13, 0, "");
  }
  std::vector<SSentRequest> TakeSent() {
    std::lock_guard<std::mutex> guard(Mutex);
    return std::exchange(Sent, {});
  }

  bool Refuse = false;
  // When set, every request's job ends at once with this reply.
  std::string AnswerAtOnce;
  std::string ConfigInfo;
  std::vector<SSentRequest> Sent;
  std::vector<SDeviceDescription> Listed;
  std::vector<int32_t> Unlisted;
  std::vector<int32_t> CachedLocations;
  std::vector<int32_t> UncachedLocations;
  std::atomic<int> Refreshes{0};

 private:
  int32_t m_NextJob = 1;
  std::thread m_Answering;
  std::map<int32_t, std::pair<std::string, std::string>> m_Results;
};

// (sender, NotifyID, Data) of the completions the managers post (2, 13, 15 to 22; the
// storage-location manager's 23 to 30).
using SCompletion = std::tuple<void*, int32_t, int32_t>;

class CCompletionRecorder : public CObvCoreNotifyListener {
 public:
  explicit CCompletionRecorder(int32_t first = 15, int32_t last = 22) : m_First(first), m_Last(last) {
    AddFilterTriple(2, 13, -1);
  }
  ~CCompletionRecorder() override { NotifyRemoveListener(this); }
  void OnNotify(void* sender, int32_t, int32_t, int32_t notifyId, uint16_t data) override {
    if (notifyId < m_First || notifyId > m_Last) return;
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Posted.emplace_back(sender, notifyId, data);
  }
  std::vector<SCompletion> Take() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(m_Posted, {});
  }

 private:
  const int32_t m_First;
  const int32_t m_Last;
  std::mutex m_Mutex;
  std::vector<SCompletion> m_Posted;
};
