/*
 * Tests what surrounds generic cameras: the firmware check against a support table, the loading of
 * description and icon files, the wait for a camera's description, and the refresh requests sent
 * to servers. The firmware tests install a table, run a check and compare the one line it logged.
 * The device tests use a fixture whose manager creates scripted cameras, with flags that decide
 * whether a request is answered. The firmware table and the generic-files folder are shared by the
 * whole process, so tests that set them reset them when they end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "core/device/DeviceInfo.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/Port.h"
#include "core/managers/GenericDeviceFiles.h"
#include "core/managers/tests/FirmwareLogCapture.h"
#include "core/managers/tests/GenericTestSupport.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/FileRoutines.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/tests/RuntimeLogCapture.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

// The one line a check left: "E:<component>:<text>" for an error, "A:<component>:<text>"
// for an alert, empty for none; "?" for more than one.
std::string OnlyLine(CAlertCapture& log) {
  // Taking the lines also empties the capture, so a second call sees only what was logged since.
  // The repeated checks on one capture further down rely on this.
  const std::vector<std::string> lines = log.TakeLines();
  if (lines.size() > 1) return "?";
  return lines.empty() ? std::string() : lines.front();
}

CStructuredElement Table(const char* xml) {
  CStructuredElement table;
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in a
  // function that returns one.
  EXPECT_TRUE(table.ImportFromXml(xml));
  return table;
}

// The port of a camera whose address does not answer: it never opens. The camera's client
// thread stays up all the same, as a real camera's does, until the camera is closed.
class CUnansweredPort : public CPort {
 public:
  CUnansweredPort() : CPort(true) { m_Type.InitValue(ePortTypeTcpIp); }
  // Returns without signalling the event or marking the port open.
  void Open(os::CEvent*, bool) override {}
  void Close() override { SetOpen(false); }
  CPort* Duplicate() override { return new CUnansweredPort(); }
};

// A base of the camera's, so that its parts outlive the device that uses them.
struct SUnansweredTransport {
  // Bases are destroyed in reverse order of declaration. CDescribingCamera names this one first,
  // so the parts go after the camera base; as plain members they would go before it.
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
    // Each part is chosen by itself, so a caller may pass one of its own and leave the others
    // null.
    CGenericTestCamera::Create(port != nullptr ? port : &Port, packetiser != nullptr ? packetiser : &Packetiser,
                               flowController != nullptr ? flowController : &FlowController);
  }
  // With Answers on, the description is complete before the call returns. With it off, the request
  // still counts as sent but completes nothing, which is how the tests reach the end of a wait.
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
  // The info is read first so that only the bitmap data changes. Data filled here is what makes a
  // later RequestAllGenericInfo pass the camera over.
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
  // Tests set this directly too: true for a camera that already has its description, false to make
  // the next request start afresh.
  std::atomic<bool> Complete{false};
  std::atomic<int> Requests{0};
  std::atomic<int> Applied{0};
};

class GenericDevices : public ::testing::Test {
 protected:
  // The text becomes both the device's name and its type name, whatever it says, while the type
  // code stays 60. The manager keeps the device, so callers do not delete the pointer.
  CDescribingCamera* Add(int32_t id, const char* typeName) {
    const SObvCoreDeviceId key(id, 0, "");
    auto* camera = dynamic_cast<CDescribingCamera*>(Cameras.AddDevice(60, "", typeName, nullptr, &key));
    EXPECT_NE(camera, nullptr);
    camera->SetTypeName(typeName);
    return camera;
  }

  // The creation function ignores the type code and makes the same class for each.
  CFactoryManager Cameras{9, [](int32_t) -> CDevice* { return new CDescribingCamera(); }};
};

}  // namespace

// Leaves the process without a table, as a start-up without its file does.
struct SNoFirmwareTableAfterwards {
  // The folder has to be set before the load, which looks for the table there. Being a destructor,
  // this also runs when a fatal assertion leaves the test early.
  ~SNoFirmwareTableAfterwards() {
    SetGenericFilesFolder("");
    LoadFirmwareSupportTable();
  }
};

TEST(FirmwareCheck, VersionsAreWeighedAsOneNumber) {
  SNoFirmwareTableAfterwards restore;
  // A version weighs its first part times 100 plus its second, so 2.10 is 210, 2.1 is 201 and
  // 1.100 is 200. Element names are matched without regard to case or spaces: "generic camera"
  // finds GenericCamera.
  SetFirmwareSupportTable(Table(
      "<root><CameraFW version=\"1.1\"><GenericCamera firmwareversion=\"2.10\" secondfirmwareversion=\"1.50\"/>"
      "<Plain firmwareversion=\"2.00\"/><Broken firmwareversion=\"1.00\" secondfirmwareversion=\"x\"/>"
      "<Wide firmwareversion=\"1.150\"/><Bare/></CameraFW></root>"));
  struct SCase {
    const char* TypeName;
    const char* Firmware;
    const char* Serial;
    std::string Expected;
  };
  const std::string check = "E:CheckSupportedFirmwareVersion:";
  const std::string alert = "A:0000-0000:Camera firmware version is not supported(";
  // A version passes when it reaches the first limit, and 1.60 passes by the second one, 1.50. 2.1
  // weighs 201, misses 210 and is not saved by the second limit, yet the message names 1.50 as
  // supported. Text after the number is ignored, as in 2.00beta, but a leading letter or a missing
  // dot fails the parse. The second limit of Broken is parsed because 0.50 misses the first.
  const SCase cases[] = {
      {"Generic Camera", "2.20", "SN1", ""},
      {"Generic Camera", "2.10", "SN1", ""},
      {"generic camera", "1.60", "SN1", ""},  // the second line
      {"Generic Camera", "1.50", "SN1", ""},
      {"Generic Camera", "2.1", "SN1", alert + "Generic Camera(S/N:SN1) Current:2.1 Support:1.50)"},  // 201
      {"Generic Camera", "1.40", "SN1", alert + "Generic Camera(S/N:SN1) Current:1.40 Support:1.50)"},
      {"Generic Camera", "0.90", "SN1", alert + "Generic Camera(S/N:SN1) Current:0.90 Support:1.50)"},
      {"Plain", "1.100", "SN1", ""},  // 200
      {"Plain", "1.99", "SN1", alert + "Plain(S/N:SN1) Current:1.99 Support:2.00)"},
      {"Plain", "2.0", "SN1", ""},
      {"Plain", "2.00beta", "SN1", ""},
      {"Plain", "1.00", "", alert + "Plain(S/N:) Current:1.00 Support:2.00)"},  // no serial reported
      {"Plain", "3.00", "", ""},
      {"Wide", "2.10", "SN1", alert + "Wide(S/N:SN1) Current:2.10 Support:1.150)"},  // 210 below 250
      {"Wide", "2.50", "SN1", ""},
      {"Plain", "v2.00", "SN1", check + "Failed to parse firmware version [v2.00]"},
      {"Plain", "2", "SN1", check + "Failed to parse firmware version [2]"},
      {"Broken", "0.50", "SN1", check + "Failed to parse second firmware version [x]"},
      {"Bare", "1.00", "SN1", check + "Failed to get attribute [firmwareversion]"},
      {"Missing", "1.00", "SN1", check + "Failed to get element [Missing]"},
      {"Plain", "", "SN1", check + "Failed to invalid argument value"},
      {"", "1.00", "SN1", check + "Failed to invalid argument value"},
  };
  for (const SCase& test : cases) {
    // A new capture for each case, so that a line can only come from that case's check.
    CAlertCapture log;
    CheckSupportedFirmwareVersionImpl(test.TypeName, test.Firmware, test.Serial);
    EXPECT_EQ(OnlyLine(log), test.Expected) << test.TypeName << " " << test.Firmware << " " << test.Serial;
  }
}

TEST(FirmwareCheck, TheTableItselfAndTheTypeAreChecked) {
  SNoFirmwareTableAfterwards restore;
  struct SCase {
    const char* Table;
    int32_t Type;
    std::string Expected;
  };
  const std::string check = "E:CheckSupportedFirmwareVersion:";
  // The rows fail one step later each time: the element, its version attribute, the parsing, the
  // version itself, then the camera's entry. The table version must weigh exactly 101, so 1.00 and
  // 1.02 are both refused while 0.101 is accepted like 1.01. Type 61 is let through before the
  // table is looked at, and so says nothing even with an empty root.
  const SCase cases[] = {
      {"<root/>", 60, check + "Failed to get element [CameraFW]"},
      {"<root><CameraFW/></root>", 60, check + "Failed to get attribute [version]"},
      {"<root><CameraFW version=\"one\"/></root>", 60, check + "Failed to parse file version [one]"},
      {"<root><CameraFW version=\"1.00\"/></root>", 60,
       check + "file version is not supported(Current:<1.00> Support:<1.01>)"},
      {"<root><CameraFW version=\"1.02\"/></root>", 60,
       check + "file version is not supported(Current:<1.02> Support:<1.01>)"},
      {"<root><CameraFW version=\"1.01\"/></root>", 60, check + "Failed to get element [Generic Camera]"},
      {"<root><CameraFW version=\"0.101\"/></root>", 60, check + "Failed to get element [Generic Camera]"},
      {"<root/>", 61, ""},
      {"<root/>", 0, check + "Failed to invalid argument value [0]"},
      {"<root/>", 123456, check + "Failed to device type to text"},
  };
  for (const SCase& test : cases) {
    // Set before the capture starts, so that only lines of the check are counted.
    SetFirmwareSupportTable(Table(test.Table));
    CAlertCapture log;
    CheckSupportedFirmwareVersion(test.Type, "1.00", "SN1");
    EXPECT_EQ(OnlyLine(log), test.Expected) << test.Table << " " << test.Type;
  }
}

// The table comes from its file in the generic-files folder; a start-up without one says so
// once, and the cameras' checks then say nothing.
TEST(FirmwareCheck, TheTableIsReadAtStartUpAndItsAbsenceSaidOnce) {
  // Declared first and so destroyed last, after the folder and everything else in the test.
  SNoFirmwareTableAfterwards restore;
  CTempFolder folder;
  const std::string path = folder / "FirmwareSupport.xml";
  SetGenericFilesFolder(folder.Path().c_str());
  const std::string check = "E:CheckSupportedFirmwareVersion:";
  const std::string warning = "W:CheckSupportedFirmwareVersion:";
  const std::string alert = "A:0000-0000:Camera firmware version is not supported(";
  struct SCase {
    const char* File;  // null: no file
    bool Read;
    std::string LoadLine;
    std::string CheckLine;  // of each of three checks of a JQM-Q01 at 1.00
  };
  // A missing file is a warning, while a truncated or empty one is an error; both make the load
  // return false. The root element may have another name, here table instead of root. At 1.00 the
  // camera weighs 100, which misses a limit of 2.00 and meets one of 1.00.
  const SCase cases[] = {
      {nullptr, false, warning + "No firmware support table [" + path + "]: camera firmware is not checked", ""},
      {"<table><CameraFW version=\"1.01\"><JQM-Q01 firmwareversion=\"2.00\"/></CameraFW></table>", true, "",
       alert + "JQM-Q01(S/N:) Current:1.00 Support:2.00)"},
      {"<table><CameraFW version=\"1.01\"><JQM-Q01 firmwareversion=\"1.00\"/></CameraFW></table>", true, "", ""},
      {"<table><CameraFW version=\"1.01\">", false,
       check + "Failed to read the firmware support table [" + path + "]: camera firmware is not checked", ""},
      {"", false, check + "Failed to read the firmware support table [" + path + "]: camera firmware is not checked",
       ""},
  };
  for (const SCase& test : cases) {
    // Removes the file of the round before, so that the null case really finds none.
    std::remove(path.c_str());
    if (test.File != nullptr) CTempFolder::WriteText(path, test.File);
    CAlertCapture log;
    EXPECT_EQ(LoadFirmwareSupportTable(), test.Read) << (test.File ? test.File : "no file");
    std::vector<std::string> lines = log.TakeLines();
    // The parser's own account of a broken file comes first.
    if (!test.LoadLine.empty() && lines.size() > 1) lines.erase(lines.begin(), lines.end() - 1);
    EXPECT_EQ(lines, test.LoadLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{test.LoadLine})
        << (test.File ? test.File : "no file");
    // Repeated to show that an unsupported camera raises its alert on each check, whereas the
    // trouble with the table is told at the load and not again.
    for (int i = 0; i < 3; ++i) {
      CheckSupportedFirmwareVersion(20, "1.00", "");
      EXPECT_EQ(OnlyLine(log), test.CheckLine) << (test.File ? test.File : "no file");
    }
  }
}

TEST(GenericFiles, DescriptionFilesAreReadFromTheirFolderOnly) {
  CTempFolder folder;
  const std::string inside = folder / "cache";
  ASSERT_TRUE(CreateDirectoryUtf8(inside.c_str()));
  CTempFolder::WriteText(inside + "/camera.xml", "<camera/>");
  // This file exists one level above the folder in use, so a failure for "../secret.xml" means the
  // name was refused and not that nothing was there.
  CTempFolder::WriteText(folder / "secret.xml", "secret");
  SetGenericFilesFolder(inside.c_str());

  CDataArray content;
  ASSERT_TRUE(LoadGenericDeviceFiles("camera.xml", content));
  // Built from pointer and length, as file content need not end in a zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(content.GetData()), content.GetLength()), "<camera/>");
  for (const char* name : {"missing.xml", "../secret.xml", "..", "", "sub/camera.xml", "..\\secret.xml"}) {
    CRuntimeLogCapture log;
    EXPECT_FALSE(LoadGenericDeviceFiles(name, content)) << name;
    std::vector<SCapturedLine> lines = log.Take();
    // Each refusal leaves the same single line, whatever the reason.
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
  // Lies beside the icons folder, just where the type name "../evil" would lead if it were joined
  // to the path unchecked.
  CTempFolder::WriteText(folder / "evil.bmp", "BM-evil");
  CDescribingCamera* first = Add(1, "Generic Camera");
  CDescribingCamera* second = Add(2, "Generic Camera");
  SDeviceInfo info;
  info.Data = CDataArray("BM-own");
  second->SetDeviceInfo(info);
  CDescribingCamera* evil = Add(3, "../evil");

  CRuntimeLogCapture log;
  // Counts the icons loaded. The first camera gets one, the second already has data and is passed
  // over, and the third finds no file and accounts for the single log line.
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
  // The arguments after the camera say whether to wait for the description and for how long at
  // most.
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
  // The camera accepts the request but never completes, so the wait runs out. The limitation is
  // applied only after a completed description, hence Applied stays at 1.
  EXPECT_FALSE(Cameras.RequestGenericInfo(camera, true, 30));
  EXPECT_EQ(camera->Applied, 1);
  std::vector<SCapturedLine> lines = log.Take();
  std::erase_if(lines, [&](const SCapturedLine& line) { return line.Key != &Cameras; });  // the camera's own
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Text, "can't get generic unique parameters.");
  EXPECT_EQ(lines[0].Level, static_cast<uint32_t>(eLogDebug));
  // Without a wait, sending the request is enough for success, although the description is still
  // incomplete.
  EXPECT_TRUE(Cameras.RequestGenericInfo(camera, false, 0));  // no wait asked

  // A device that is no generic camera is refused in the same way as null.
  CManagedTestDevice control(70, 12, false, nullptr);
  EXPECT_FALSE(Cameras.RequestGenericInfo(&control, true, 0));
  EXPECT_FALSE(Cameras.RequestGenericInfo(nullptr, true, 0));

  camera->Answers = true;
  Add(2, "Generic Camera")->Answers = true;
  // Both cameras lack bitmap data and now answer, so both are counted. The answer fills the data
  // in, which leaves nothing to ask for in the second call.
  EXPECT_EQ(Cameras.RequestAllGenericInfo(30), 2);
  EXPECT_EQ(Cameras.RequestAllGenericInfo(30), 0);  // every one has its bitmap now
}

TEST_F(GenericDevices, ServersAreAskedToRefreshTheirGenericDevices) {
  CNotifyingMessenger messenger;
  int32_t jobId = 0;
  // Sent to rec1, these four keys become "17,18": the repeated 17 is listed once, and the key
  // without that server's name is left out.
  const std::vector<SObvCoreDeviceId> keys = {SObvCoreDeviceId(0, 17, "rec1"), SObvCoreDeviceId(0, 17, "rec1"),
                                              SObvCoreDeviceId(5, 0, ""), SObvCoreDeviceId(0, 18, "rec1")};
  ASSERT_TRUE(Cameras.RequestGenericDeviceUpdate("rec1", &jobId, keys));
  EXPECT_EQ(jobId, 7);
  // With no key left for the server the request still goes out, with an empty id list.
  ASSERT_TRUE(Cameras.RequestGenericDeviceUpdate("rec1", &jobId, {SObvCoreDeviceId(5, 0, "")}));
  ASSERT_EQ(messenger.Sent.size(), 2u);
  EXPECT_EQ(messenger.Sent[0].Path, "/device/update?type=generic&id=17,18");
  EXPECT_EQ(messenger.Sent[0].Body, "");
  EXPECT_EQ(messenger.Sent[0].SuccessId, 42);
  EXPECT_EQ(messenger.Sent[0].FailureId, 43);
  EXPECT_EQ(messenger.Sent[1].Path, "/device/update?type=generic&id=");

  // Gives category 10 a manager, so that the ids below span two managers.
  CTestManager boxes(10);
  // Ids are grouped into one request per server and repeats are dropped. rec1 is asked first
  // although rec2 comes first in the list.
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

  // A job id of -1 makes the messenger refuse. The refusal comes from rec1, so rec2 is not tried,
  // and the -1 is handed on to the caller.
  messenger.JobId = -1;
  messenger.Sent.clear();
  EXPECT_FALSE(RequestGenericDeviceUpdateOfAllManagers(&jobId, ids));
  EXPECT_EQ(jobId, -1);
  EXPECT_EQ(messenger.Sent.size(), 1u);  // the first refusal ends it
}
