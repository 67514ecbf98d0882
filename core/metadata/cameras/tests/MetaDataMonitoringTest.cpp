/*
 * Runs a metadata camera against a fake HTTP camera on the local host and checks when its stream
 * and its metadata recording start, stop, restart or are refused. The fixture gives the camera a
 * control object that notes what it is asked for before passing the call to the real one, and a
 * storage whose answers the tests set. Frames arrive on the stream thread, so the tests wait for
 * the ring with Eventually. Storage, store and recorder factory are registered globally as plain
 * pointers and have to be cleared before the objects behind them die.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/device/DeviceRecorder.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/device/ports/SerialPort.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/metadata/cameras/MetaDataCamera.h"
#include "core/metadata/cameras/tests/MetaDataCameraTestSupport.h"
#include "core/metadata/library/ControlMetaData.h"
#include "core/metadata/library/MetaErrorText.h"
#include "core/metadata/library/MetaFileLogger.h"
#include "core/metadata/library/SaveMeta.h"
#include "core/metadata/library/tests/MetaFakeCamera.h"
#include "core/runtime/tests/RuntimeLogCapture.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

// The control object as the camera uses it, with what the camera asked for.
class CSpyControl : public CControlMetaData {
 public:
  // Filled by position in StartMonitoringRequest: all strings first, then the numbers. That is not
  // the order of the call's parameters, so a new field needs its place in both lists.
  struct SRequest {
    std::string Folder, Name, Host, User, Password, ProxyHost;
    uint16_t Port = 0, ProxyPort = 0;
    int32_t RingSize = 0, TimeoutSeconds = 0, MinWidth = 0, MinHeight = 0;
  };
  using CControlMetaData::CControlMetaData;

  // Notes the arguments, then runs the real request, so a test sees what the camera asked for
  // while a real stream comes up.
  int32_t StartMonitoringRequest(int32_t slot, const char* folder, const char* name, const char* host, uint16_t port,
                                 const char* user, const char* password, int32_t ringSize, int32_t timeoutSeconds,
                                 const char* proxyHost, uint16_t proxyPort, MetaDataCallback callback, void* context,
                                 int32_t minWidth, int32_t minHeight) override {
    {
      // The guard covers just the noting; the lock is free again before the real request runs.
      std::lock_guard<std::mutex> guard(m_Lock);
      Requests.push_back({folder, name, host, user, password, proxyHost, port, proxyPort, ringSize, timeoutSeconds,
                          minWidth, minHeight});
    }
    return CControlMetaData::StartMonitoringRequest(slot, folder, name, host, port, user, password, ringSize,
                                                    timeoutSeconds, proxyHost, proxyPort, callback, context,
                                                    minWidth, minHeight);
  }
  // FailStarts is a countdown: with 1 the next start gives -1030 without reaching the real
  // control, and the one after it goes through.
  int32_t StartMonitoring(int32_t slot) override {
    if (FailStarts > 0) {
      --FailStarts;
      return -1030;
    }
    return CControlMetaData::StartMonitoring(slot);
  }
  // Notes the pre-alarm length as the camera worked it out, so a test can compare it with the span
  // it gave.
  int32_t RecordMetaPreAlarm(int32_t slot, int32_t storage, int32_t device, const char* folder, const char* name,
                             int32_t seconds) override {
    PreAlarms.push_back(seconds);
    return CControlMetaData::RecordMetaPreAlarm(slot, storage, device, folder, name, seconds);
  }

  std::vector<SRequest> Requests;
  std::vector<int32_t> PreAlarms;
  int32_t FailStarts = 0;

 private:
  std::mutex m_Lock;
};

// Mode decides which of the two lookups knows the location: in mode 1 the one by record type,
// otherwise the one by camera. The other answers with an empty id, so a camera that asks the wrong
// one finds no storage.
class CStorage : public IDeviceStorageLocations {
 public:
  void RemoveStorageLocationItem(const STypedExtendedId&, const SObvCoreDeviceId&) override {}
  int32_t GetStorageMode() override { return Mode; }
  SObvCoreDeviceId GetFirstStorageLocationByRecordType(int32_t) override { return Mode == 1 ? Location : SObvCoreDeviceId(); }
  SObvCoreDeviceId GetAvailableStorageLocation(const STypedExtendedId&, int32_t) override {
    return Mode == 1 ? SObvCoreDeviceId() : Location;
  }
  CStdStr GetStorageLocationFullPath(const SObvCoreDeviceId&) override { return Folder.c_str(); }

  int32_t Mode = 0;
  SObvCoreDeviceId Location{5};
  std::string Folder;
};

class CMonitoredCamera : public CMetaDataCamera {
 public:
  // CCamera is a virtual base, so this most derived class has to construct it itself.
  explicit CMonitoredCamera(std::unique_ptr<CControlMetaData> control)
      : CCamera(false), CMetaDataCamera(std::move(control)) {
    SetUsageTracked(false);
    // The slash is there on purpose: the stream's name is expected as "Gate_1 - 7", with the slash
    // replaced and the device id appended.
    m_Name.InitValue("Gate/1");
    SetDeviceId(7);
    m_UserName.InitValue("admin");
    m_Password.InitValue("secret");
  }
  // Runs ahead of the base destructors, so recorders that a test left behind go while the camera
  // is still whole.
  ~CMonitoredCamera() override { DeleteRecorders(kRecordTriggerAll, false); }
  bool CanMetaData() override { return true; }
  void SetUseMetaData(bool on) { m_UseMetaData.InitValue(on); }
};

// The level-32 lines of the log router, a data channel the text capture does not take.
class CStorageAlertCapture : public CObvCoreLogListener {
 public:
  // Level 32 is set for each caller the router lists at this moment; the loop does not reach a
  // caller that registers later.
  CStorageAlertCapture() {
    SetLevelMask(32);
    CLogRouter* router = CLogRouter::GetInstance();
    router->AddListener(this);
    for (int32_t i = 0; i < router->GetCallerCount(); ++i) router->SetLevels(router->GetCaller(i), this, 32);
  }
  // The router holds a plain pointer to this listener, which must be gone before the object is.
  ~CStorageAlertCapture() override { CLogRouter::GetInstance()->RemoveListener(this); }
  void OnLog(const void*, const SObvCoreTime&, const char*, const char*, const char*) override {}
  // Keeps a line as "tag|text". A null tag or text becomes an empty string, because a std::string
  // cannot be built from null.
  void OnData(const char* tag, uint32_t, const char* text) override {
    std::lock_guard<std::mutex> guard(m_Lock);
    Lines.push_back(std::string(tag ? tag : "") + "|" + (text ? text : ""));
  }
  std::vector<std::string> Lines;

 private:
  std::mutex m_Lock;
};

// Expected texts are built from the library's own message, so a new wording there does not break
// the test. The buffer starts zeroed and reads as an empty string if nothing is written.
std::string MessageOf(int32_t code) {
  char text[kMetaErrorTextSize] = {};
  GetMetaDataErrorMessage(code, text, sizeof(text));
  return text;
}

class MetaDataMonitoring : public ::testing::Test {
 protected:
  void SetUp() override {
    GetMetaFileLogger()->SetLogDirectory(m_Logs.Path().c_str());
    m_Storage.Folder = m_Folder.Path();
    // Mode and location are set here again although they have defaults: StartsThatCannotBe changes
    // them and calls SetUp anew on the same fixture.
    m_Storage.Mode = 0;
    m_Storage.Location = SObvCoreDeviceId(5);
    SetDeviceStorageLocations(&m_Storage);
    SetMetaDataStore(&m_Store);
    m_Port.SetServerName("127.0.0.1");
    m_Port.SetServerPort(m_Camera.Port());
    m_Port.SetReceiveTimeout(2500);
    m_Port.SetProxyServerName("127.0.0.1");
    // A proxy is filled in but switched off below, so the first test can tell that its host is
    // passed on while its port becomes 0.
    m_Port.SetProxyPort(9);
    m_Port.SetUseProxy(false);
    auto control = std::make_unique<CSpyControl>(m_Logs / "CtrlMetaData.ini");
    // The pointer has to be taken before the move, which leaves control empty.
    m_Spy = control.get();
    m_Device = std::make_unique<CMonitoredCamera>(std::move(control));
    m_Device->Create(&m_Port, nullptr, nullptr);
    m_Device->SetUseMetaData(true);
  }
  void TearDown() override {
    // The camera goes first, while the store and storage it works with are still registered.
    m_Device.reset();
    SetMetaDataStore(nullptr);
    SetDeviceStorageLocations(nullptr);
    GetMetaFileLogger()->SetLogDirectory(nullptr);
  }
  // Gives the result of asking for the newest sample: -1 while the ring is empty, 0 or more once a
  // frame is in. Without a sample to fill, the data goes to a scratch object.
  int64_t Newest(SMetaDataAllData* sample = nullptr) {
    SMetaDataAllData scratch;
    return m_Device->GetCurrentMetaData(sample != nullptr ? *sample : scratch, -1, nullptr, CDateTime(),
                                        CTimeInterval(), false);
  }
  // The paths the camera was asked for.
  std::vector<std::string> Paths() {
    std::vector<std::string> paths;
    // Skips the four characters of "GET " and reads up to the next space: in "GET /x HTTP/1.1"
    // that space is at 6, so 6 - 4 = 2 characters give "/x".
    for (const std::string& request : m_Camera.Requests()) paths.push_back(request.substr(4, request.find(' ', 4) - 4));
    return paths;
  }

  CTempFolder m_Logs;
  CTempFolder m_Folder;
  CStorage m_Storage;
  CSaveMeta m_Store{nullptr, nullptr, nullptr};
  // Answers by what the request contains, first match wins. The inquiries get one reply each, the
  // stream request gets frames until the connection closes, and anything else gets an empty reply.
  CFakeCamera m_Camera{[](const std::string& request, size_t, CFakeCamera::CConnection& c) {
    if (request.find("inq=system") != std::string::npos) {
      c.Send(CgiReply("DateFormat=ymd"));
    } else if (request.find("inq=metadata") != std::string::npos) {
      c.Send(CgiReply("MovingObjectDetectionVersion=1.2.0&UnattendedObjectDetectionVersion=1.0.0"));
    } else if (request.find("metadata.cgi") != std::string::npos) {
      c.StreamUntilClosed(1);
    } else {
      c.Send(CgiReply(""));
    }
  }};
  CTcpIpPort m_Port;
  // Owned by m_Device through the control it was given; usable from SetUp until the camera is
  // reset.
  CSpyControl* m_Spy = nullptr;
  // Declared last and so destroyed first, ahead of the port, the fake camera and the store.
  std::unique_ptr<CMonitoredCamera> m_Device;
};

// Takes one camera through its whole life. A start with 0 is refused while the stream runs, a
// start with 1 restarts it, and after RequestStopMetaMonitoring even a start with 1 is refused.
TEST_F(MetaDataMonitoring, StartsWithWhatThePortAndCameraSay) {
  CRuntimeLogCapture log;
  ASSERT_TRUE(m_Device->StartMetaMonitoring(0));
  EXPECT_EQ(m_Device->GetMetaMonitoringStatus(), 1);
  ASSERT_EQ(m_Spy->Requests.size(), 1u);
  const CSpyControl::SRequest& request = m_Spy->Requests[0];
  EXPECT_EQ(request.Folder, m_Folder.Path());
  EXPECT_EQ(request.Name, "Gate_1 - 7");
  EXPECT_EQ(request.Host, "127.0.0.1");
  EXPECT_EQ(request.Port, m_Camera.Port());
  EXPECT_EQ(request.User, "admin");
  EXPECT_EQ(request.Password, "secret");
  EXPECT_EQ(request.RingSize, 1024);
  EXPECT_EQ(request.TimeoutSeconds, 2) << "2500 ms are two whole seconds";
  EXPECT_EQ(request.ProxyHost, "127.0.0.1");
  EXPECT_EQ(request.ProxyPort, 0) << "the proxy's port only counts with Use Proxy";
  EXPECT_EQ(request.MinWidth, 8);
  EXPECT_EQ(request.MinHeight, 8);

  // Without the proxy the camera itself is asked, for a path and not a whole address.
  ASSERT_TRUE(Eventually([&] { return Newest() >= 0; }));
  // rfind from position 0 can match only at the very start, so this asks whether the path begins
  // with a slash. The wait above makes sure that requests have come in.
  for (const std::string& path : Paths()) EXPECT_EQ(path.rfind('/', 0), 0u) << path;
  // The pin state follows the frame into the ring.
  EXPECT_TRUE(Eventually([&] { return m_Device->GetMetaData().GetLastPinState() == 0; }))
      << "the first frame sends the quiet state";

  EXPECT_EQ(log.TakeErrors(), std::vector<std::string>{}) << "A";
  // This refusal logs nothing itself; the single error expected below comes from
  // CheckMetaDataStreaming, which runs into the same refusal.
  EXPECT_FALSE(m_Device->StartMetaMonitoring(0));
  m_Device->CheckMetaDataStreaming();
  EXPECT_EQ(log.TakeErrors(), std::vector<std::string>{"CheckMetaDataStreaming: StartMetaMonitoring Error"});

  // A restart asks for the stream again; the ring starts empty.
  ASSERT_TRUE(m_Device->StartMetaMonitoring(1));
  // Two requests, the first start and the restart: the refused starts between them never got as
  // far as the control.
  EXPECT_EQ(m_Spy->Requests.size(), 2u);
  EXPECT_EQ(m_Device->GetMetaMonitoringStatus(), 1);
  ASSERT_TRUE(Eventually([&] { return Newest() >= 0; }));

  m_Device->SetUseMetaData(false);
  m_Device->CheckMetaDataStreaming();
  EXPECT_EQ(m_Device->GetMetaMonitoringStatus(), 0);
  // Switched on again before the ring is read, so that the -1 comes from the stop and not from the
  // switch.
  m_Device->SetUseMetaData(true);
  EXPECT_EQ(Newest(), -1) << "a stop empties the ring";
  EXPECT_FALSE(m_Device->StopMetaMonitoring()) << "nothing to stop";

  m_Device->CheckMetaDataStreaming();
  EXPECT_EQ(m_Device->GetMetaMonitoringStatus(), 1);
  EXPECT_TRUE(m_Device->RequestStopMetaMonitoring());
  EXPECT_FALSE(m_Device->StartMetaMonitoring(1)) << "stopped for good";
  EXPECT_EQ(m_Device->GetMetaMonitoringStatus(), 0);
  EXPECT_EQ(log.TakeErrors(), std::vector<std::string>{});
}

TEST_F(MetaDataMonitoring, StartsThatCannotBe) {
  // The marker file lies beside the running test program, whose path Linux gives through
  // /proc/self/exe.
  const std::filesystem::path marker = std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".errorled";
  struct SCase {
    const char* Name;
    std::function<void(CStorage&, CSpyControl&)> Arrange;
    std::vector<std::string> Errors;
    bool StorageAlert;
  };
  // The first two cases fail at the two storage lookups, in mode 1 and mode 0; the third has
  // storage and fails at the control. Only the first is expected to raise the storage alert and
  // leave the marker file.
  const SCase cases[] = {
      {"no storage of the record type",
       [](CStorage& storage, CSpyControl&) {
         storage.Mode = 1;
         storage.Location = SObvCoreDeviceId();
       },
       {"StartMetaMonitoring: Cannot start recording, no available storage"}, true},
      {"no storage for the camera", [](CStorage& storage, CSpyControl&) { storage.Location = SObvCoreDeviceId(); },
       {"StartMetaMonitoring: no available storage"}, false},
      {"a stream that does not start",
       [](CStorage&, CSpyControl& spy) { spy.FailStarts = 1; },
       {"StartMetaMonitoring: Error start monitoring(Error Code = -1030 Error Message = " +
        MessageOf(-1030) + ")"},
       false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // gtest has already run SetUp once, so each case first takes that camera down and then starts
    // with a new one and default storage.
    TearDown();
    SetUp();
    // Without this, a marker left by an earlier case or run would count for this one. Removing a
    // file that is not there is no error.
    std::filesystem::remove(marker);
    c.Arrange(m_Storage, *m_Spy);
    CRuntimeLogCapture log;
    CStorageAlertCapture alerts;
    EXPECT_FALSE(m_Device->StartMetaMonitoring(0));
    EXPECT_EQ(log.TakeErrors(), c.Errors);
    EXPECT_EQ(alerts.Lines, c.StorageAlert ? std::vector<std::string>{"0000-0000|Cannot start recording, no available "
                                                                        "storage(or storage setting is none)"}
                                           : std::vector<std::string>{});
    EXPECT_EQ(std::filesystem::exists(marker), c.StorageAlert);
    EXPECT_EQ(m_Device->GetMetaMonitoringStatus(), 0);
  }
  std::filesystem::remove(marker);
  // The failed start left the slot free: the next one runs.
  EXPECT_TRUE(m_Device->StartMetaMonitoring(0));
}

TEST_F(MetaDataMonitoring, OnlyATcpIpPortCarriesTheStream) {
  CSerialPort serial;
  m_Device->Create(&serial, nullptr, nullptr);
  CRuntimeLogCapture log;
  EXPECT_FALSE(m_Device->StartMetaMonitoring(0));
  EXPECT_EQ(log.TakeErrors(), std::vector<std::string>{"CMetaDataCamera::StartMetaMonitoring(): m_pPort Error"});
  // The serial port is a local and dies before TearDown resets the camera, so the camera gets the
  // fixture's port back.
  m_Device->Create(&m_Port, nullptr, nullptr);
}

TEST_F(MetaDataMonitoring, RecordingFollowsTheVideoRecorders) {
  CIdleRecorderFactory factory;
  // The factory is a local of this test, so the registration is taken back at the end.
  SetDeviceRecorderFactory(&factory);
  CRuntimeLogCapture log;
  // Recording starts the stream it needs.
  ASSERT_TRUE(m_Device->GetMetaData().StartMetaRecording(1, -5));
  EXPECT_EQ(log.TakeErrors(), (std::vector<std::string>{"StartMetaRecording: Error no streaming",
                                                   "StartMetaRecording: Invalid parameter(PreDurationSec)"}));
  // The invalid -5 does not stop the recording; 60 seconds are used in its place.
  EXPECT_EQ(m_Spy->PreAlarms, std::vector<int32_t>{60});
  EXPECT_EQ(m_Device->GetMetaDataState(), 1);
  EXPECT_TRUE(m_Device->GetMetaData().StartMetaRecording(1, 10)) << "one recording at a time";
  // The second call returns true but asks the control for nothing, so its 10 seconds have no
  // effect.
  EXPECT_EQ(m_Spy->PreAlarms.size(), 1u);
  ASSERT_TRUE(m_Device->GetMetaData().StopMetaRecording());
  EXPECT_EQ(m_Device->GetMetaDataState(), 0);

  struct SCase {
    int32_t Trigger;
    int64_t PreAlarmMs;
    int32_t Seconds;
  };
  // Milliseconds are cut to whole seconds, 2999 to 2. Trigger 1 with exactly 3000 ms is the
  // exception and gives 0, while trigger 2 with the same span gives 3.
  const SCase cases[] = {{1, 3000, 0}, {1, 4000, 4}, {2, 3000, 3}, {1, 2999, 2}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Trigger) + " with " + std::to_string(c.PreAlarmMs) + " ms");
    m_Spy->PreAlarms.clear();
    // The interval counts in units of 100 ns, 10000 to the millisecond: 3000 ms are 30000000.
    const CTimeInterval span(c.PreAlarmMs * 10000);
    const uint8_t id = m_Device->AddRecorder(0, 0, c.Trigger, nullptr, &span, nullptr, nullptr, 0, 0);
    // Id 0 means that no recorder was added.
    ASSERT_NE(id, 0);
    EXPECT_EQ(m_Spy->PreAlarms, std::vector<int32_t>{c.Seconds});
    EXPECT_EQ(m_Device->GetMetaDataState(), 1);
    ASSERT_TRUE(m_Device->DeleteRecorder(id));
    EXPECT_EQ(m_Device->GetMetaDataState(), 0) << "the last recorder went";
  }

  // One of two recorders leaves the recording running.
  const CTimeInterval none;
  const uint8_t first = m_Device->AddRecorder(0, 0, 1, nullptr, &none, nullptr, nullptr, 0, 0);
  const uint8_t second = m_Device->AddRecorder(0, 0, 2, nullptr, &none, nullptr, nullptr, 0, 0);
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  ASSERT_TRUE(m_Device->DeleteRecorder(first));
  EXPECT_EQ(m_Device->GetMetaDataState(), 1);
  m_Device->DeleteRecorders(kRecordTriggerAll, false);
  EXPECT_EQ(m_Device->GetMetaDataState(), 0);

  // A recorder that cannot be added takes its metadata recording back.
  SetDeviceRecorderFactory(nullptr);
  EXPECT_EQ(m_Device->AddRecorder(0, 0, 1, nullptr, &none, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(m_Device->GetMetaDataState(), 0);

  // Without metadata no metadata recording starts.
  SetDeviceRecorderFactory(&factory);
  m_Device->SetUseMetaData(false);
  m_Spy->PreAlarms.clear();
  const uint8_t plain = m_Device->AddRecorder(0, 0, 1, nullptr, &none, nullptr, nullptr, 0, 0);
  // The video recorder is added all the same; only the metadata side is left out.
  EXPECT_NE(plain, 0);
  EXPECT_TRUE(m_Spy->PreAlarms.empty());
  m_Device->DeleteRecorders(kRecordTriggerAll, false);

  // A stop of the stream ends its recording.
  m_Device->SetUseMetaData(true);
  ASSERT_TRUE(m_Device->GetMetaData().StartMetaRecording(1, 0));
  ASSERT_TRUE(m_Device->StopMetaMonitoring());
  EXPECT_EQ(m_Device->GetMetaDataState(), 0);
  SetDeviceRecorderFactory(nullptr);
}

// Calls the callback directly, with no stream running: once with no camera as context, once with a
// negative code. Both are expected to log one line and return.
TEST_F(MetaDataMonitoring, ACallbackWithoutItsCameraOrWithAFailureIsLogged) {
  CRuntimeLogCapture log;
  CMetaDataCameraCore::CallbackGetMetaData(0, nullptr, nullptr, 1, nullptr, nullptr, 0);
  CMetaDataCameraCore::CallbackGetMetaData(0, &m_Device->GetMetaData(), nullptr, -1021, "no connection", nullptr, 0);
  const std::vector<SCapturedLine> lines = log.Take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Text, "CallbackGetMetaData: Fatal Error. pPrivate == NULL.");
  EXPECT_EQ(lines[0].Component, "MetaDataCamera");
  EXPECT_EQ(lines[1].Text, "CControlMetaData Error: Error Code = -1021, Error Message = no connection");
  // The failure brought no frame, so the ring is still empty.
  EXPECT_EQ(Newest(), -1);
}

}  // namespace
