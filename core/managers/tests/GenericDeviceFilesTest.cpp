#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/device/DeviceInfo.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/Port.h"
#include "core/managers/GenericDeviceFiles.h"
#include "core/managers/tests/GenericTestSupport.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/FileRoutines.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/tests/RuntimeLogCapture.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

constexpr uint32_t kAlertLevel = 64;

// The text lines, and the alert lines of no source that reach the data channel.
class CAlertCapture : public CRuntimeLogCapture {
 public:
  CAlertCapture() { m_Alerts.Start(); }
  std::vector<SCapturedLine> TakeAlerts() { return m_Alerts.Take(); }

 private:
  class CChannel : public CObvCoreLogListener {
   public:
    ~CChannel() override { CLogRouter::GetInstance()->RemoveListener(this); }
    void Start() {
      SetLevelMask(kAlertLevel);
      CLogRouter::GetInstance()->AddListener(this);
      CLogRouter::GetInstance()->SetLevels(CLogRouter::MakeKey(eLogCallerUnknown), this, kAlertLevel);
    }
    void OnLog(const void*, const SObvCoreTime&, const char*, const char*, const char*) override {}
    void OnData(const char* tag, uint32_t level, const char* text) override {
      std::lock_guard<std::mutex> guard(m_Mutex);
      m_Lines.push_back(SCapturedLine{nullptr, text ? text : "", level, tag ? tag : ""});
    }
    std::vector<SCapturedLine> Take() {
      std::lock_guard<std::mutex> guard(m_Mutex);
      return std::exchange(m_Lines, {});
    }

   private:
    std::mutex m_Mutex;
    std::vector<SCapturedLine> m_Lines;
  };
  CChannel m_Alerts;
};

// The one line a check left: "E:<component>:<text>" for an error, "A:<component>:<text>"
// for an alert, empty for none; "?" for more than one.
std::string OnlyLine(CAlertCapture& log) {
  std::vector<std::string> lines;
  for (const SCapturedLine& line : log.Take()) lines.push_back("E:" + line.Component + ":" + line.Text);
  for (const SCapturedLine& line : log.TakeAlerts()) lines.push_back("A:" + line.Component + ":" + line.Text);
  if (lines.size() > 1) return "?";
  return lines.empty() ? std::string() : lines.front();
}

CStructuredElement Table(const char* xml) {
  CStructuredElement table;
  EXPECT_TRUE(table.ImportFromXml(xml));
  return table;
}

// The port of a camera whose address does not answer: it never opens. The camera's client
// thread stays up all the same, as a real camera's does, until the camera is closed.
class CUnansweredPort : public CPort {
 public:
  CUnansweredPort() : CPort(true) { m_Type.InitValue(ePortTypeTcpIp); }
  void Open(os::CEvent*, bool) override {}
  void Close() override { SetOpen(false); }
  CPort* Duplicate() override { return new CUnansweredPort(); }
};

// A base of the camera's, so that its parts outlive the device that uses them.
struct SUnansweredTransport {
  CUnansweredPort Port;
  CHttpPacketiser Packetiser;
  CHttpFlowController FlowController;
};

// A camera whose description arrives when asked, when answering is on.
class CDescribingCamera : private SUnansweredTransport, public CGenericTestCamera {
 public:
  // Not quiet: it is opened for its requests.
  CDescribingCamera() : CGenericTestCamera(60, false) {}
  // The manager creates it without transport parts, as a driver's camera makes its own.
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override {
    CGenericTestCamera::Create(port != nullptr ? port : &Port, packetiser != nullptr ? packetiser : &Packetiser,
                               flowController != nullptr ? flowController : &FlowController);
  }
  bool RequestGenericInfo() override {
    ++Requests;
    if (Answers) Complete = true;
    return true;
  }
  bool HasGenericInfo() override { return Complete; }
  bool ApplyGenericLimitation() override {
    ++Applied;
    return true;
  }
  bool RequestAppearanceBitmap(int32_t) override {
    if (Answers) {
      SDeviceInfo info;
      GetDeviceInfo(info);
      info.Data = CDataArray("BM");
      SetDeviceInfo(info);
    }
    return true;
  }

  std::atomic<bool> Answers{false};
  std::atomic<bool> Complete{false};
  std::atomic<int> Requests{0};
  std::atomic<int> Applied{0};
};

class GenericDevices : public ::testing::Test {
 protected:
  CDescribingCamera* Add(int32_t id, const char* typeName) {
    const SObvCoreDeviceId key(id, 0, "");
    auto* camera = dynamic_cast<CDescribingCamera*>(Cameras.AddDevice(60, "", typeName, nullptr, &key));
    EXPECT_NE(camera, nullptr);
    camera->SetTypeName(typeName);
    return camera;
  }

  CFactoryManager Cameras{9, [](int32_t) -> CDevice* { return new CDescribingCamera(); }};
};

}  // namespace

TEST(FirmwareCheck, VersionsAreComparedNumberByNumber) {
  SetFirmwareSupportTable(Table(
      "<root><CameraFW version=\"1.1\"><GenericCamera firmwareversion=\"2.10\" secondfirmwareversion=\"1.50\"/>"
      "<Plain firmwareversion=\"2.00\"/><Broken firmwareversion=\"1.00\" secondfirmwareversion=\"x\"/>"
      "<Bare/></CameraFW></root>"));
  struct SCase {
    const char* TypeName;
    const char* Firmware;
    std::string Expected;
  };
  const std::string check = "E:CheckSupportedFirmwareVersion:";
  const std::string alert = "A:0000-0000:Camera firmware version is not supported(";
  const SCase cases[] = {
      {"Generic Camera", "2.20", ""},
      {"Generic Camera", "2.10", ""},
      {"generic camera", "1.60", ""},  // the second line
      {"Generic Camera", "1.40", alert + "Generic Camera(S/N:SN1) Current:1.40 Support:1.50)"},
      {"Generic Camera", "0.90", alert + "Generic Camera(S/N:SN1) Current:0.90 Support:1.50)"},
      {"Plain", "1.100", alert + "Plain(S/N:SN1) Current:1.100 Support:2.00)"},
      {"Plain", "2.0", ""},
      {"Plain", "v2.00", check + "Failed to parse firmware version [v2.00]"},
      {"Broken", "0.50", check + "Failed to parse second firmware version [x]"},
      {"Bare", "1.00", check + "Failed to get attribute [firmwareversion]"},
      {"Missing", "1.00", check + "Failed to get element [Missing]"},
      {"Plain", "", check + "Failed to invalid argument value"},
  };
  for (const SCase& test : cases) {
    CAlertCapture log;
    CheckSupportedFirmwareVersionImpl(test.TypeName, test.Firmware, "SN1");
    EXPECT_EQ(OnlyLine(log), test.Expected) << test.TypeName << " " << test.Firmware;
  }
}

TEST(FirmwareCheck, TheTableItselfAndTheTypeAreChecked) {
  struct SCase {
    const char* Table;
    int32_t Type;
    std::string Expected;
  };
  const std::string check = "E:CheckSupportedFirmwareVersion:";
  const SCase cases[] = {
      {"<root/>", 60, check + "Failed to get element [CameraFW]"},
      {"<root><CameraFW/></root>", 60, check + "Failed to get attribute [version]"},
      {"<root><CameraFW version=\"one\"/></root>", 60, check + "Failed to parse file version [one]"},
      {"<root><CameraFW version=\"1.00\"/></root>", 60,
       check + "file version is not supported(Current:<1.00> Support:<1.01>)"},
      {"<root/>", 61, ""},
      {"<root/>", 0, check + "Failed to invalid argument value [0]"},
      {"<root/>", 123456, check + "Failed to device type to text"},
  };
  for (const SCase& test : cases) {
    SetFirmwareSupportTable(Table(test.Table));
    CAlertCapture log;
    CheckSupportedFirmwareVersion(test.Type, "1.00", "SN1");
    EXPECT_EQ(OnlyLine(log), test.Expected) << test.Table << " " << test.Type;
  }
  SetFirmwareSupportTable(CStructuredElement());
}

TEST(GenericFiles, DescriptionFilesAreReadFromTheirFolderOnly) {
  CTempFolder folder;
  const std::string inside = folder / "cache";
  ASSERT_TRUE(CreateDirectoryUtf8(inside.c_str()));
  CTempFolder::WriteText(inside + "/camera.xml", "<camera/>");
  CTempFolder::WriteText(folder / "secret.xml", "secret");
  SetGenericFilesFolder(inside.c_str());

  CDataArray content;
  ASSERT_TRUE(LoadGenericDeviceFiles("camera.xml", content));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(content.GetData()), content.GetLength()), "<camera/>");
  for (const char* name : {"missing.xml", "../secret.xml", "..", "", "sub/camera.xml", "..\\secret.xml"}) {
    CRuntimeLogCapture log;
    EXPECT_FALSE(LoadGenericDeviceFiles(name, content)) << name;
    std::vector<SCapturedLine> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Text, "Failed to load generic files");
  }
  SetGenericFilesFolder("");
}

TEST_F(GenericDevices, IconsAreLoadedForDevicesWithoutOne) {
  CTempFolder folder;
  const std::string icons = folder / "icons";
  ASSERT_TRUE(CreateDirectoryUtf8(icons.c_str()));
  CTempFolder::WriteText(icons + "/Generic Camera.bmp", "BM-icon");
  CTempFolder::WriteText(folder / "evil.bmp", "BM-evil");
  CDescribingCamera* first = Add(1, "Generic Camera");
  CDescribingCamera* second = Add(2, "Generic Camera");
  SDeviceInfo info;
  info.Data = CDataArray("BM-own");
  second->SetDeviceInfo(info);
  CDescribingCamera* evil = Add(3, "../evil");

  CRuntimeLogCapture log;
  EXPECT_EQ(Cameras.LoadGenericIcon(icons.c_str()), 1);
  first->GetDeviceInfo(info);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.Data.GetData()), info.Data.GetLength()), "BM-icon");
  evil->GetDeviceInfo(info);
  EXPECT_EQ(info.Data.GetLength(), 0);
  std::vector<SCapturedLine> lines = log.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Text, "icon file is not found.");
  EXPECT_EQ(lines[0].Key, &Cameras);
}

TEST_F(GenericDevices, TheDescriptionIsAskedForAndWaitedFor) {
  CDescribingCamera* camera = Add(1, "Generic Camera");
  camera->Complete = true;
  EXPECT_TRUE(Cameras.RequestGenericInfo(camera, true, 30));
  EXPECT_EQ(camera->Requests, 0);
  EXPECT_EQ(camera->Applied, 0);  // complete before: nothing is done

  camera->Complete = false;
  camera->Answers = true;
  EXPECT_TRUE(Cameras.RequestGenericInfo(camera, true, 30));
  EXPECT_EQ(camera->Requests, 1);
  EXPECT_EQ(camera->Applied, 1);

  CRuntimeLogCapture log;
  camera->Complete = false;
  camera->Answers = false;
  EXPECT_FALSE(Cameras.RequestGenericInfo(camera, true, 30));
  EXPECT_EQ(camera->Applied, 1);
  std::vector<SCapturedLine> lines = log.Take();
  std::erase_if(lines, [&](const SCapturedLine& line) { return line.Key != &Cameras; });  // the camera's own
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Text, "can't get generic unique parameters.");
  EXPECT_EQ(lines[0].Level, static_cast<uint32_t>(eLogDebug));
  EXPECT_TRUE(Cameras.RequestGenericInfo(camera, false, 0));  // no wait asked

  CManagedTestDevice control(70, 12, false, nullptr);
  EXPECT_FALSE(Cameras.RequestGenericInfo(&control, true, 0));
  EXPECT_FALSE(Cameras.RequestGenericInfo(nullptr, true, 0));

  camera->Answers = true;
  Add(2, "Generic Camera")->Answers = true;
  EXPECT_EQ(Cameras.RequestAllGenericInfo(30), 2);
  EXPECT_EQ(Cameras.RequestAllGenericInfo(30), 0);  // every one has its bitmap now
}

TEST_F(GenericDevices, ServersAreAskedToRefreshTheirGenericDevices) {
  CNotifyingMessenger messenger;
  int32_t jobId = 0;
  const std::vector<SObvCoreDeviceId> keys = {SObvCoreDeviceId(0, 17, "rec1"), SObvCoreDeviceId(0, 17, "rec1"),
                                              SObvCoreDeviceId(5, 0, ""), SObvCoreDeviceId(0, 18, "rec1")};
  ASSERT_TRUE(Cameras.RequestGenericDeviceUpdate("rec1", &jobId, keys));
  EXPECT_EQ(jobId, 7);
  ASSERT_TRUE(Cameras.RequestGenericDeviceUpdate("rec1", &jobId, {SObvCoreDeviceId(5, 0, "")}));
  ASSERT_EQ(messenger.Sent.size(), 2u);
  EXPECT_EQ(messenger.Sent[0].Path, "/device/update?type=generic&id=17,18");
  EXPECT_EQ(messenger.Sent[0].Body, "");
  EXPECT_EQ(messenger.Sent[0].SuccessId, 42);
  EXPECT_EQ(messenger.Sent[0].FailureId, 43);
  EXPECT_EQ(messenger.Sent[1].Path, "/device/update?type=generic&id=");

  CTestManager boxes(10);
  const std::vector<STypedExtendedId> ids = {STypedExtendedId(SObvCoreDeviceId(0, 4, "rec2"), 10),
                                             STypedExtendedId(SObvCoreDeviceId(0, 9, "rec1"), 9),
                                             STypedExtendedId(SObvCoreDeviceId(0, 4, "rec2"), 10)};
  messenger.Sent.clear();
  EXPECT_TRUE(RequestGenericDeviceUpdateOfAllManagers(&jobId, ids));
  ASSERT_EQ(messenger.Sent.size(), 2u);
  EXPECT_EQ(messenger.Sent[0].Server, "rec1");
  EXPECT_EQ(messenger.Sent[0].Path, "/device/update?type=generic&id=9");
  EXPECT_EQ(messenger.Sent[1].Server, "rec2");
  EXPECT_EQ(messenger.Sent[1].Path, "/device/update?type=generic&id=4");

  messenger.JobId = -1;
  messenger.Sent.clear();
  EXPECT_FALSE(RequestGenericDeviceUpdateOfAllManagers(&jobId, ids));
  EXPECT_EQ(jobId, -1);
  EXPECT_EQ(messenger.Sent.size(), 1u);  // the first refusal ends it
}
