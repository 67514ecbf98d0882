/*
 * Drives the camera classes without a network. A test camera gets a server name so that commands
 * can be built, replies are fed straight into OnReceived under the name of the inquiry they
 * answer, and whatever the camera queued is taken back as text: description, request line and
 * header lines, parted by bars. Pan/tilt heads exist only where a test has set up a recording
 * maker first. The zoom conversion and the firmware table are shared by the whole process, so the
 * tests that set them also put them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/camera/ImageInfo.h"
#include "core/device/tests/ScriptedTransport.h"
#include "core/drivers/tests/GenericCameraTestSupport.h"
#include "core/drivers/tests/JqmTestSupport.h"
#include "core/managers/GenericDeviceFiles.h"
#include "core/managers/tests/FirmwareLogCapture.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TaggedDataArray.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

// xmllint's answer to an XPath over the file; empty when it fails.
std::string XPath(const CTempFolder& folder, const std::string& file, const std::string& expression) {
  const std::string output = folder / "xpath.txt";
  // The expression goes to the shell in single quotes, so it may hold double quotes but no single
  // ones. xmllint's complaints land in the same output file, yet a failing exit returns before
  // that file is read.
  if (std::system(("xmllint --xpath '" + expression + "' " + file + " >" + output + " 2>&1").c_str()) != 0) return "";
  std::string text = CTempFolder::ReadText(output);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A created camera whose port names a server, so that commands get built.
struct SCreatedCamera {
  explicit SCreatedCamera(bool quiet = true, int32_t kind = 0) : Camera(quiet, kind) {
    // Create makes the port, so it has to run before the server can be named; a camera that
    // skipped it has no port and queues no command.
    Camera.Create(nullptr, nullptr, nullptr);
    Camera.Port().SetServerName("cam.local");
    Camera.Port().SetServerPort(8080);
  }
  CTestJqmCamera Camera;
};

TEST(CorvellJqmCamera, RegistersTheSettingsItServes) {
  CTestJqmCamera camera;
  EXPECT_EQ(camera.GetName(), "JQM Camera");
  EXPECT_EQ(camera.Manufacturer(), "Corvell Corporation");
  EXPECT_EQ(camera.UserName().GetValue(), "pelor");
  EXPECT_EQ(camera.Password().GetValue(), "pelor");
  EXPECT_EQ(camera.Find("Use Alarm Buffer")->GetName(), "Use Alarm Buffer");
  // name, request mode, persistent, enabled
  const struct {
    const char* Name;
    bool RequestMode;
    bool Persistent;
  } rows[] = {{"Default Interval", false, true}, {"Interval", true, false},        {"Resolution", true, false},
              {"Color Level", true, false},      {"TV Standard", false, true},     {"Mount Angle", false, true},
              {"User Name", true, true},         {"Password", true, true},         {"Bright Exp Mode", true, true},
              {"Use Alarm Buffer", true, true},  {"Freeze During PTZ Movement", false, true}};
  for (const auto& row : rows) {
    IProperty* property = camera.Find(row.Name);
    // An assertion rather than an expectation: a missing setting ends the test here, before the
    // null pointer is used below.
    ASSERT_NE(property, nullptr) << row.Name;
    EXPECT_EQ(property->IsRequestMode(), row.RequestMode) << row.Name;
    EXPECT_EQ(property->IsPersistent(), row.Persistent) << row.Name;
  }
  // The rows above leave out the enabled state; it is checked for the two interval settings alone,
  // which differ in it.
  EXPECT_FALSE(camera.Find("Interval")->IsEnabled());
  EXPECT_TRUE(camera.Find("Default Interval")->IsEnabled());
}

TEST(CorvellJqmCamera, WithoutAHeadThePanTiltSettingsAreUnsupported) {
  // No head maker is set up yet, so even kinds 1 and 2, which get a head further down, stay
  // without one here.
  for (int32_t kind : {0, 1, 2, 3}) {
    CTestJqmCamera camera(true, kind);
    for (const char* name : {"Focus Mode", "Bright Mode", "Bright Exp Mode", "Bright Blc Mode", "DayNight Mode",
                             "Auto PanTilt Speed", "Freeze During PTZ Movement", "No Motion Detect During PTZ Movement"}) {
      EXPECT_FALSE(camera.Find(name)->IsSupported()) << name << " kind " << kind;
      // A value is put in first, so that the refusal is not merely the answer for a setting nobody
      // has changed.
      camera.Find(name)->SetValueFromText("1");
      EXPECT_FALSE(camera.SendPropertyRequest(camera.IndexOf(camera.Find(name)))) << name;
    }
    EXPECT_TRUE(camera.GetChildren().empty());
  }
  // With a maker, kinds 1 and 2 get a head; the station's kind 3 is not this driver's.
  CRecordingHeadMakers makers;
  for (int32_t kind : {1, 2, 3}) {
    CTestJqmCamera camera(true, kind);
    EXPECT_EQ(camera.GetChildren().size(), kind == 3 ? 0U : 1U) << kind;
    // Support goes along with the child device: both are there for kinds 1 and 2, both are missing
    // for kind 3.
    EXPECT_EQ(camera.Find("Focus Mode")->IsSupported(), kind != 3) << kind;
  }
}

TEST(CorvellJqmCamera, CreatesTheHttpChannel) {
  CTestJqmCamera camera;
  camera.Create(nullptr, nullptr, nullptr);
  // What the port holds after Create alone, before an address has been configured.
  EXPECT_EQ(camera.Port().GetServerName(), "0.0.0.0");
  EXPECT_EQ(camera.Port().GetServerPort(), 80);
  EXPECT_EQ(camera.Port().GetReceiveTimeout(), 15000U);
  // The cast gives null for a missing controller as well as for one of another class, so one check
  // covers both.
  EXPECT_NE(dynamic_cast<CHttpFlowController*>(camera.GetFlowController()), nullptr);
}

// The credentials are the Base64 form of user, colon and password. The colon stays when one of the
// two is empty, and the Authorization line is left out only when both are.
TEST(CorvellJqmCamera, GetCommandsCarryHostAndBasicCredentials) {
  const struct {
    const char* User;
    const char* Password;
    const char* Lines;
  } cases[] = {
      {"pelor", "pelor", "Host: cam.local:8080\r\nAuthorization: Basic cGVsb3I6cGVsb3I=\r\n"},
      {"", "", "Host: cam.local:8080\r\n"},
      {"admin", "", "Host: cam.local:8080\r\nAuthorization: Basic YWRtaW46\r\n"},  // "admin:"
      {"", "secret", "Host: cam.local:8080\r\nAuthorization: Basic OnNlY3JldA==\r\n"},  // ":secret"
  };
  for (const auto& c : cases) {
    SCreatedCamera created;
    CTestJqmCamera& camera = created.Camera;
    // InitValue stores a value without raising a request, so the queue ends up holding just the
    // two commands sent below.
    camera.UserName().InitValue(c.User);
    camera.Password().InitValue(c.Password);
    camera.SendGetCommand("/command/inquiry.cgi?inq=system", "System Inquiry", CDataArray());
    // An empty address with data instead: the command gets neither a request line nor header
    // lines, which is why its text ends in two bare bars.
    camera.SendGetCommand("", "Request Frame", CDataArray("info"));
    EXPECT_EQ(camera.TakeQueued(), (std::vector<std::string>{
                                       std::string("System Inquiry|GET /command/inquiry.cgi?inq=system|") + c.Lines,
                                       "Request Frame||"}))
        << c.User << ":" << c.Password;
  }
  // No TCP/IP port, no command.
  CTestJqmCamera bare;
  bare.SendGetCommand("/x", "X", CDataArray());
  bare.SendGetCommandForced("/x", "Command Forced");
  EXPECT_TRUE(bare.TakeQueued().empty());
}

TEST(CorvellJqmCamera, ForcedCommandsGoFirstAndOpenTheDevice) {
  SCreatedCamera created;
  CTestJqmCamera& camera = created.Camera;
  camera.SendGetCommand("/a", "Camera Inquiry", CDataArray());
  camera.SendGetCommandForced("/b", "Command Forced");
  EXPECT_TRUE(camera.IsForcedCommand());
  EXPECT_TRUE(camera.IsSuspended());  // nothing else uses it: closed again afterwards
  const std::vector<std::string> queued = camera.TakeQueued();
  ASSERT_EQ(queued.size(), 2U);
  // Queued second, yet taken first. The 22 characters end with the bar behind the path, so the
  // header lines stay out of the comparison.
  EXPECT_EQ(queued[0].substr(0, 22), "Command Forced|GET /b|");
}

TEST(CorvellJqmCamera, ImageSettingsGoInOneCommand) {
  // Color Level -> Saturation: value / 15 held to 0..6.
  const struct {
    int32_t Level;
    int32_t Saturation;
  } levels[] = {{100, 6}, {0, 0}, {14, 0}, {15, 1}, {89, 5}, {-20, 0}};
  // Integer division drops the rest: 89 / 15 is 5, 14 / 15 is 0 and 100 / 15 is 6. For -20 the
  // division gives -1, which the lower bound lifts to 0.
  for (const auto& c : levels) {
    SCreatedCamera created;
    CTestJqmCamera& camera = created.Camera;
    camera.ColorLevel().SetValue(c.Level);
    EXPECT_TRUE(camera.SendPropertyRequest(camera.IndexOf(&camera.ColorLevel())));
    const std::vector<std::string> queued = camera.TakeQueued();
    ASSERT_EQ(queued.size(), 1U);
    // Cut in front of the header lines, which have their own test; here the path and its
    // parameters count.
    EXPECT_EQ(queued[0].substr(0, queued[0].find("|Host")),
              "Set Color Level|GET /command/jpeg.cgi?Saturation=" + std::to_string(c.Saturation))
        << c.Level;
  }

  SCreatedCamera created;
  CTestJqmCamera& camera = created.Camera;
  camera.Resolution().SetValue(3);
  camera.ColorLevel().SetValue(45);
  // The request names the resolution alone, but the pending color level travels in the same
  // command: 45 / 15 gives Saturation=3. Both pending marks are cleared by it, so the later
  // request for the color level finds nothing to send.
  EXPECT_TRUE(camera.SendPropertyRequest(camera.IndexOf(&camera.Resolution())));
  EXPECT_TRUE(camera.IsInquiryPending());
  EXPECT_FALSE(camera.Resolution().IsRequestPending());
  EXPECT_FALSE(camera.ColorLevel().IsRequestPending());
  const std::vector<std::string> queued = camera.TakeQueued();
  ASSERT_EQ(queued.size(), 1U);
  EXPECT_EQ(queued[0].substr(0, queued[0].find("|Host")), "Set Resolution|GET /command/jpeg.cgi?ImageSize=3&Saturation=3");
  // Nothing pending: nothing sent.
  EXPECT_FALSE(camera.SendPropertyRequest(camera.IndexOf(&camera.ColorLevel())));
}

TEST(CorvellJqmCamera, AValueSetWhileItsCommandWaitsIsSentAfterIt) {
  SCreatedCamera created;
  CTestJqmCamera& camera = created.Camera;
  camera.ColorLevel().SetValue(30);
  camera.SendPendingPropertyRequests();  // takes the value and marks the request in flight
  // Comes while the command for 30 is still in the queue. That command keeps the value it was
  // built with, 30 / 15 = 2, and the new value has to wait for a command of its own.
  camera.ColorLevel().SetValue(90);
  // Popped by hand instead of through TakeQueued, because OnSend needs the command block itself
  // and not its text.
  const CCommandBlock command = [&] {
    CCommandBlock taken;
    camera.PopCommand(taken);
    return taken;
  }();
  EXPECT_EQ(command.Address.ToString(), "GET /command/jpeg.cgi?Saturation=2");
  camera.OnSend(command);
  // Sending the older command must not clear the mark, or 90 would never reach the camera.
  EXPECT_TRUE(camera.ColorLevel().IsRequestPending());
  EXPECT_TRUE(camera.SendPropertyRequest(camera.IndexOf(&camera.ColorLevel())));
  // The first 45 characters reach into the parameter's name, enough to tell which command went
  // out.
  EXPECT_EQ(camera.TakeQueued()[0].substr(0, 45), "Set Color Level|GET /command/jpeg.cgi?Saturat");
}

TEST(CorvellJqmCamera, AfterARefusalImageSettingsAndAlarmsAreDropped) {
  // Not quiet, because the log lines are part of what is checked.
  SCreatedCamera created(false);
  CTestJqmCamera& camera = created.Camera;
  CWaitingLogCollector log(static_cast<CDevice*>(&camera));
  // The value known from the camera. The 5 set below is refused, and the setting falls back to
  // this 2 instead of showing something the camera never took.
  camera.Resolution().InitValue(2);
  camera.SetAuthenticationFailed(true);
  camera.Resolution().SetValue(5);
  EXPECT_FALSE(camera.SendPropertyRequest(camera.IndexOf(&camera.Resolution())));
  EXPECT_FALSE(camera.Resolution().IsRequestPending());
  EXPECT_EQ(camera.Resolution().GetValue(), 2);  // the camera's value stays
  camera.ColorLevel().SetValue(30);
  EXPECT_FALSE(camera.SendPropertyRequest(camera.IndexOf(&camera.ColorLevel())));
  EXPECT_FALSE(camera.TriggerAlarm(0x02));
  // Position data reported as off normally makes the camera queue a command to switch it on; after
  // a refusal a warning takes its place and the queue stays empty.
  camera.OnReceived(JqmReply("Model=X&CamPosition=off&"), Named("System Inquiry"));
  EXPECT_TRUE(camera.TakeQueued().empty());
  const std::vector<std::string> lines = log.Lines();
  const auto has = [&](const std::string& text) {
    // Exactly one match: a missing line fails as much as a repeated one.
    return std::count(lines.begin(), lines.end(), text) == 1;
  };
  EXPECT_TRUE(has("Error|SendPropertyRequest: Will not set image size because of earlier authentication failure"));
  EXPECT_TRUE(has("Error|SendPropertyRequest: Will not set color level because of earlier authentication failure"));
  EXPECT_TRUE(has("Error|TriggerAlarm: Will not set imagememory association with alarm because of earlier "
                  "authentication failure"));
  EXPECT_TRUE(has("Warning|OnReceived: Will not enable position data because of earlier authentication failure"));

  // New credentials clear the refusal and have the settings sent again.
  camera.Password().SetValue(CStdStr("other"));
  // The answer is false although the refusal is lifted afterwards, so the return value does not
  // tell whether new credentials were taken.
  EXPECT_FALSE(camera.SendPropertyRequest(camera.IndexOf(&camera.Password())));
  EXPECT_FALSE(camera.IsAuthenticationFailed());
  EXPECT_TRUE(camera.Resolution().IsRequestPending());
}

TEST(CorvellJqmCamera, SystemInquiryReplies) {
  const struct {
    const char* Body;
    uint16_t Version;
    const char* FirmwareText;
    bool Ceiling;
  } cases[] = {
      {"Model=A&SoftVersion=2.3&Mount=ceiling&", 0x0203, "2.3", true},
      {"Model=A&Mount=ceiling", 0, "", false},  // "&Mount=ceiling" without "&" after it
      {"Model=A&SoftVersion=beta&Mount=desktop&", 0, "beta", false},
      {"Model=A&SoftVersion=1.10", 0x010A, "1.10", false},  // the last key, up to the end
      {"Model=A&SoftVersion=", 0, "", false},
  };
  // The version number holds the part before the dot in the high byte and the part after it in the
  // low byte: 2.3 becomes 0x0203, and 1.10 becomes 0x010A because ten is 0x0A. Text that is no
  // number, such as "beta", is kept as text while the number stays 0.
  for (const auto& c : cases) {
    SCreatedCamera created;
    CTestJqmCamera& camera = created.Camera;
    EXPECT_TRUE(camera.OnReceived(JqmReply(c.Body), Named("System Inquiry")));
    EXPECT_EQ(camera.GetFirmwareVersionNumber(), c.Version) << c.Body;
    EXPECT_EQ(camera.GetFirmwareVersion(), c.FirmwareText) << c.Body;
    EXPECT_EQ(camera.IsCeilingMounted(), c.Ceiling) << c.Body;
  }

  // Position data off: switched on, and the settings are read again.
  SCreatedCamera created;
  CTestJqmCamera& camera = created.Camera;
  // Sending an inquiry first uses up the pending mark, so the mark seen at the end can only come
  // from the reply.
  EXPECT_TRUE(camera.SendInquiry(camera.IndexOf(&camera.MountAngle())));
  camera.TakeQueued();
  EXPECT_FALSE(camera.IsInquiryPending());
  camera.OnReceived(JqmReply("A=1&CamPosition=off&"), Named("System Inquiry"));
  const std::vector<std::string> queued = camera.TakeQueued();
  ASSERT_EQ(queued.size(), 1U);
  EXPECT_EQ(queued[0].substr(0, queued[0].find("|Host")), "Set CamPosition On|GET /command/system.cgi?CamPosition=on");
  EXPECT_TRUE(camera.IsInquiryPending());
}

// A camera's start checks its firmware once against the table read at the core's start-up:
// nothing is said when the table holds it, one line when it is older, nothing without a table.
TEST(CorvellJqmCamera, AStartChecksTheFirmwareOnceAgainstTheTable) {
  struct SModelCamera : CTestJqmCamera {
    // CCamera is a virtual base, so the most derived class has to construct it; the arguments
    // CTestJqmCamera would pass to it do not count here.
    SModelCamera() : CCamera(true) { m_Type.InitValue(20); }
  };
  const char* const table =
      "<table><CameraFW version=\"1.01\"><JQM-Q01 firmwareversion=\"2.00\"/>"
      "<XY-1 firmwareversion=\"1.50\"/></CameraFW></table>";
  // The front of the expected alert. Each row adds model, serial number, current and supported
  // version; the serial number stays blank when the reply carries none.
  const std::string old = "A:0000-0000:Camera firmware version is not supported(";
  struct SCase {
    bool Table;
    bool SelfDescribing;  // the model and version come in the camera's own model reply
    const char* Reply;
    std::vector<std::string> Lines;
  };
  // Equal (2.00) and newer (2.10) versions stay silent. 1.90 against 2.00 and 1.20 against 1.50
  // give one line each, and the same old versions give none when no table is set.
  const SCase cases[] = {
      {true, false, "Model=JQM-Q01&SoftVersion=2.00&", {}},
      {true, false, "Model=JQM-Q01&SoftVersion=2.10&Serial=77&", {}},
      {true, false, "Model=JQM-Q01&SoftVersion=1.90&", {old + "JQM-Q01(S/N:) Current:1.90 Support:2.00)"}},
      {true, false, "Model=JQM-Q01&SoftVersion=1.90&Serial=77&", {old + "JQM-Q01(S/N:77) Current:1.90 Support:2.00)"}},
      {false, false, "Model=JQM-Q01&SoftVersion=1.90&", {}},
      {true, true, "ModelName=XY-1&SoftVersion=1.50&Serial=9", {}},
      {true, true, "ModelName=XY-1&SoftVersion=1.20&Serial=9", {old + "XY-1(S/N:9) Current:1.20 Support:1.50)"}},
      {false, true, "ModelName=XY-1&SoftVersion=1.20&Serial=9", {}},
  };
  for (const SCase& test : cases) {
    SetGenericFilesFolder("");
    // Loading anew for each row keeps the table set by the row before from carrying over into a
    // row that wants none.
    LoadFirmwareSupportTable();
    if (test.Table) {
      CStructuredElement element;
      ASSERT_TRUE(element.ImportFromXml(table));
      SetFirmwareSupportTable(element);
    }
    std::vector<std::string> lines;
    {
      // Declared before the camera, so it is destroyed after it; the lines vector sits outside the
      // block and survives both.
      CAlertCapture log;
      std::unique_ptr<CCorvellJqmCamera> camera;
      if (test.SelfDescribing) {
        camera = std::make_unique<CTestGenericCamera>("XY-1");
      } else {
        camera = std::make_unique<SModelCamera>();
      }
      // Every inquiry of a start comes twice: the second time the version is known.
      for (int pass = 0; pass < 2; ++pass) {
        camera->OnReceived(JqmReply(test.Reply), Named("System Inquiry"));
        // The system reply comes before the model reply, so in the first pass it arrives while the
        // version is still unknown. Both passes together must still give no more than one line.
        if (test.SelfDescribing) camera->OnReceived(JqmReply(test.Reply), Named("ModelVersion Inquiry"));
      }
      for (const std::string& line : log.TakeLines()) {
        // Keeps alerts and the firmware check's own lines; other log output the replies cause is
        // passed over.
        if (line.rfind("A:", 0) == 0 || line.find(":CheckSupportedFirmwareVersion:") != std::string::npos) {
          lines.push_back(line);
        }
      }
    }
    EXPECT_EQ(lines, test.Lines) << test.Reply << (test.Table ? " with" : " without") << " a table";
  }
  // The table is shared by the process, so later tests get a freshly loaded one rather than what
  // the rows left.
  LoadFirmwareSupportTable();
}

TEST(CorvellJqmCamera, CameraTvStandardAndNetworkReplies) {
  // Has to exist before the camera, which takes its head from the maker while it is constructed;
  // Last() then finds that head.
  CRecordingHeadMakers makers;
  SCreatedCamera created(true, 1);
  CTestJqmCamera& camera = created.Camera;
  CRecordingHead& head = *CRecordingHeadMakers::Last();
  camera.OnReceived(JqmReply("A=1&Eflip=on&VideoStd=ntsc&"), Named("Camera Inquiry"));
  // An Eflip of "on" counts as 180 degrees and "off" as 0; for the TV standard "ntsc" becomes 1
  // and "pal" becomes 0.
  EXPECT_EQ(camera.GetFlipAngle(), 180);
  EXPECT_EQ(camera.TvStandard().GetValue(), 1);
  camera.OnReceived(JqmReply("A=1&Eflip=on&"), Named("Camera Inquiry"));  // no change: the head is not told again
  // Eflip opens the reply here and is still found, so it needs no "&" in front, unlike VideoStd in
  // the refresh reply below.
  camera.OnReceived(JqmReply("Eflip=off&VideoStd=pal&"), Named("Camera Inquiry"));
  EXPECT_EQ(camera.GetFlipAngle(), 0);
  EXPECT_EQ(camera.TvStandard().GetValue(), 0);
  // Three replies but two calls: the head hears of a changed flip, not of each reply.
  EXPECT_EQ(head.Take(), (std::vector<std::string>{"SetFlip 1", "SetFlip 0"}));

  camera.OnReceived(JqmReply("TvStandard=ntsc"), Named("TV Standard Inquiry"));
  EXPECT_EQ(camera.TvStandard().GetValue(), 1);
  camera.OnReceived(JqmReply("VideoStd=pal&"), Named("Refresh CameraInfo"));  // needs "&" before
  EXPECT_EQ(camera.TvStandard().GetValue(), 1);
  camera.OnReceived(JqmReply("A=1&VideoStd=pal&"), Named("Refresh CameraInfo"));
  EXPECT_EQ(camera.TvStandard().GetValue(), 0);

  // The MAC address: 17 characters from right after the key, stored once.
  camera.Port().SetDirtyDevice(false);
  camera.OnReceived(JqmReply("Ip=1.2.3.4&MacAddress=08:00:46:AB:CD:EF&Gateway=1.2.3.1"), Named("NetWork"));
  // Six pairs of digits and five colons make the 17 characters, so the text stops right before
  // "&Gateway".
  EXPECT_EQ(camera.Port().GetMacAddress(), "08:00:46:AB:CD:EF");
  // The flag is lowered before the reply, so it shows whether this reply changed the address. The
  // same address sent again leaves it down.
  EXPECT_TRUE(camera.Port().GetStateFlag());
  camera.Port().SetDirtyDevice(false);
  camera.OnReceived(JqmReply("MacAddress=08:00:46:AB:CD:EF&X=1"), Named("NetWork"));
  EXPECT_FALSE(camera.Port().GetStateFlag());
  camera.OnReceived(JqmReply("MacAddress=08:00"), Named("NetWork"));  // a short reply: what is there
  EXPECT_EQ(camera.Port().GetMacAddress(), "08:00");
}

TEST(CorvellJqmCamera, CamPosBecomesThePositionPart) {
  // A formula in place of a real conversion, so that each input shows in the result: the zoom and
  // the TV standard in the horizontal view, the camera type in the vertical one, and one zoom
  // value that fails.
  RegisterCorvellZoomToViewAngle(
      [](int32_t zoom, int32_t& horizontal, int32_t& vertical, int32_t tvStandard, int32_t type) {
        if (zoom == 0x0666) return false;
        horizontal = zoom * 100 + tvStandard;
        vertical = type;
        return true;
      });
  const struct {
    const char* Header;
    bool Stored;
    SCameraPosition Expected;
  } cases[] = {
      {"CamPos: 1110100FFFF0400", true,
       {ZuvoPanPositionToAngle(0x100), ZuvoTiltPositionToAngle(-1), 0x0400 * 100, 50, 0}},
      {"CamPos: 0010100FFFF0400", true, {0, 0, 0x0400 * 100, 50, 0}},
      {"CamPos: 1100100FFFF0400M", true,
       {ZuvoPanPositionToAngle(0x100), ZuvoTiltPositionToAngle(-1), 0, 50, 1}},
      {"CamPos: 111FFFF00000001x", true, {ZuvoPanPositionToAngle(-1), ZuvoTiltPositionToAngle(0), 100, 50, 0}},
      {"CamPos: 1110100FFFF040", false, {}},   // 22 characters
      {"CamPos: 1110100FFFFzzzz", false, {}},  // not four fields
      {"CamPos: 1110100FFFF0666", false, {}},  // no viewing angle for that zoom
  };
  // Behind the 8 characters of "CamPos: " come three flag digits and three fields of four hex
  // digits, 23 characters in all. In 1110100FFFF0400 these are pan 0x0100, tilt 0xFFFF read as -1,
  // and zoom 0x0400. The first two flags cover pan and tilt, the third the zoom, and a field whose
  // flag is 0 counts as 0. An "M" at the end means moving; another letter there is ignored.
  for (const auto& c : cases) {
    SCreatedCamera created;
    CTestJqmCamera& camera = created.Camera;
    camera.SetType(50);
    CDeviceFrame parts;
    camera.ParseCamPos(c.Header, parts);
    CTaggedDataArray part;
    // Compared with the row's expectation instead of plain true, since for the last three headers
    // a missing record is the right result.
    ASSERT_EQ(parts.FindTag(eFramePartCameraPosition, part), c.Stored) << c.Header;
    if (!c.Stored) continue;
    SCameraPosition position;
    ASSERT_TRUE(position.Read(part));
    EXPECT_EQ(position.Pan, c.Expected.Pan) << c.Header;
    EXPECT_EQ(position.Tilt, c.Expected.Tilt) << c.Header;
    // A zoom flag of 0 turns the zoom into 0 but is still looked up: 0 * 100 + 0 gives no
    // horizontal view, while the vertical one keeps the type, 50.
    EXPECT_EQ(position.HorizontalView, c.Expected.HorizontalView) << c.Header;
    EXPECT_EQ(position.VerticalView, c.Expected.VerticalView) << c.Header;
    EXPECT_EQ(position.Moving, c.Expected.Moving) << c.Header;
  }

  // An ASCII head converts pan and tilt itself, with the flip; the self-describing camera
  // takes the head's own zoom table.
  CRecordingHeadMakers makers;
  // Set up with kind 2 after the makers, so this camera has a head, unlike those in the loop.
  SCreatedCamera ascii(true, 2);
  ascii.Camera.SetFlipState(true);
  ascii.Camera.SetType(60);
  CDeviceFrame parts;
  // The fields are pan 16, tilt -2 and zoom 3. The formula registered above would turn zoom 3 and
  // type 60 into 300 and 60; the 21 and 15 expected below show that the head's table was asked
  // instead.
  ascii.Camera.ParseCamPos("CamPos: 1110010FFFE0003", parts);
  CTaggedDataArray part;
  ASSERT_TRUE(parts.FindTag(eFramePartCameraPosition, part));
  SCameraPosition position;
  ASSERT_TRUE(position.Read(part));
  EXPECT_EQ(position.Pan, -160);
  EXPECT_EQ(position.Tilt, 40);
  EXPECT_EQ(position.HorizontalView, 21);
  EXPECT_EQ(position.VerticalView, 15);

  // Without the table no record.
  RegisterCorvellZoomToViewAngle(nullptr);
  SCreatedCamera plain;
  CDeviceFrame none;
  plain.Camera.ParseCamPos("CamPos: 1110100FFFF0400", none);
  // Not even pan and tilt are stored, although the same header gave a full record while a
  // conversion was registered.
  EXPECT_EQ(none.GetSize(), 0);
}

TEST(CorvellJqmCamera, CamPosDebugLine) {
  RegisterCorvellZoomToViewAngle([](int32_t, int32_t& h, int32_t& v, int32_t, int32_t) {
    // Angles count in ten-thousandths of a degree, so 450000 is printed as 45.00 and 337500 as
    // 33.75.
    h = 450000;
    v = 337500;
    return true;
  });
  SCreatedCamera created(false);
  CWaitingLogCollector log(static_cast<CDevice*>(&created.Camera));
  CDeviceFrame parts;
  // Tilt 0xFE2C is 65068 - 65536 = -468, the position whose angle is 0; with pan 0 the center
  // therefore reads 0.00 both ways.
  created.Camera.ParseCamPos("CamPos: 1110000FE2C0400M", parts);
  // The header is parsed by now, so the shared conversion can be taken back before the line is
  // awaited.
  RegisterCorvellZoomToViewAngle(nullptr);
  // The degree sign is the single byte 0xB0, not its two-byte UTF-8 form.
  EXPECT_TRUE(log.WaitForLine("Debug|*PTZ (0000h,FE2Ch,0400h) (0,-468,1024), Center (0.00\xB0,0.00\xB0), "
                              "View (45.00\xB0,33.75\xB0)"));
}

TEST(CorvellJqmCamera, TriggerAlarmSwitchesTheImageMemory) {
  const struct {
    uint16_t Bits;
    int32_t Platform;
    int32_t Codec;
    std::vector<std::string> Paths;
    std::vector<bool> States;
  } cases[] = {
      {0x01, 0, -1, {"/command/imagememory.cgi?ImAlmMotion=off"}, {false, false, false}},
      {0x22, 0, -1,
       {"/command/imagememory.cgi?ImAlmMotion=on&ImAlmSensor2=on", "/command/alarmbuffer.cgi?AlmBufTime=7,-1"},
       {true, false, true}},
      {0x18, 3, 0,
       {"/command/imagememory.cgi?ImAlmSensor1=on&ImAlmSensor2=off",
        "/command/alarmbuffer.cgi?AlmBufCodec=jpeg&AlmBufTime=7,-1"},
       {false, true, false}},
      {0x08, 3, 1, {"/command/imagememory.cgi?ImAlmSensor1=on", "/command/alarmbuffer.cgi?AlmBufCodec=mpeg4&AlmBufTime=7,-1"},
       {false, true, false}},
      {0x08, 2, 1, {"/command/imagememory.cgi?ImAlmSensor1=on", "/command/alarmbuffer.cgi?AlmBufTime=7,-1"},
       {false, true, false}},
      {0x00, 0, -1, {}, {false, false, false}},
      {0xC0, 0, -1, {}, {false, false, false}},
  };
  // 0x02, 0x08 and 0x20 switch motion, sensor 1 and sensor 2 on, while 0x01 and 0x10 switch motion
  // and sensor 2 off. The alarm buffer command follows only when something goes on, so 0x01 gives
  // one path and 0x22 two. The codec is named for platform 3 and left out for platform 2, even
  // with the same codec set.
  for (const auto& c : cases) {
    SCreatedCamera created;
    CTestJqmCamera& camera = created.Camera;
    // The -1 and the 7 turn up in the other order in the path, as AlmBufTime=7,-1.
    camera.SetAlarm("ImAlmMotion", "ImAlmSensor1", -1, 7, c.Codec);
    camera.CameraPlatform().InitValue(c.Platform);
    // True exactly when a command was queued; bits that mean nothing here, such as 0xC0, give
    // false.
    EXPECT_EQ(camera.TriggerAlarm(c.Bits), !c.Paths.empty()) << c.Bits;
    std::vector<std::string> paths;
    for (const std::string& queued : camera.TakeQueued()) {
      EXPECT_EQ(queued.rfind("Command Forced|GET ", 0), 0U) << queued;
      // "Command Forced|GET " is 19 characters long, so the path starts there and runs up to the
      // bar in front of the Host line.
      paths.push_back(queued.substr(19, queued.find("|Host") - 19));
    }
    // Forced commands go to the front: the later one comes first.
    std::reverse(paths.begin(), paths.end());
    EXPECT_EQ(paths, c.Paths) << c.Bits;
    EXPECT_EQ(camera.Associations(), c.States) << c.Bits;
  }
}

TEST(CorvellJqmCamera, ZuvoPositionsAsAngles) {
  const struct {
    int32_t Position;
    int32_t Pan;
    int32_t Tilt;
  } zuvo[] = {{0, 0, -325000}, {4896, -3387000, -3725000}, {-468, 323757, 0}, {-32768, 22668549, 22430555}, {1, -691, -325694}};
  // The rows fit straight lines, cut toward zero: pan is -position * 3387000 / 4896, tilt is
  // -position * 3400000 / 4896 - 325000. Position 1 thus gives -691 (from -691.8) and -325694, and
  // tilt reaches 0 at -468.
  for (const auto& c : zuvo) {
    EXPECT_EQ(ZuvoPanPositionToAngle(c.Position), c.Pan) << c.Position;
    EXPECT_EQ(ZuvoTiltPositionToAngle(c.Position), c.Tilt) << c.Position;
  }
}

TEST(CorvellJqmCamera, ExportsTheInquiryReplies) {
  SCreatedCamera created;
  CTestJqmCamera& camera = created.Camera;
  // The value starts behind the first "=", so Title keeps "a=b<c>". The key without a value and
  // the value without a key are both dropped.
  camera.OnReceived(JqmReply("Model=JQM-Q13&SoftVersion=2.3&Empty=&=lost&Title=a=b<c>&"), Named("System Inquiry"));
  camera.OnReceived(JqmReply("Eflip=off&Brightness=5"), Named("Camera Inquiry"));
  camera.OnReceived(JqmReply("TvStandard=pal"), Named("TV Standard Inquiry"));
  CStructuredElement element("Old", "text");
  camera.XmlExportQueryParameters(element);
  element.SetName("QueryParameters");
  const CStdStr xml = element.ExportToXml();
  const CTempFolder folder;
  const std::string file = folder.Write("query.xml", xml);
  // The six children are Model, SoftVersion, Title, Eflip, Brightness and TvStandard, gathered
  // from all three replies. Were the "<" in the title not escaped, xmllint would fail and the
  // result would be empty.
  EXPECT_EQ(XPath(folder, file, "concat(//Model,\"|\",//Title,\"|\",//TvStandard,\"|\",count(/*/*))"),
            "JQM-Q13|a=b<c>|pal|6")
      << xml;
}

}  // namespace
