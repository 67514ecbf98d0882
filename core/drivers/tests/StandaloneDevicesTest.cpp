// The recorder control device's session and the auto-connect probe, against the standalone
// peer and with replies handed in directly.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/device/ports/SerialPort.h"
#include "core/drivers/tests/StandaloneTestSupport.h"

namespace {

// "UJ4:8062".
constexpr const char* kRecorderAuthorization = "Basic VUo0OjgwNjI=";

class CTestPlovDevice : public CCorvellPlovControlDevice {
 public:
  explicit CTestPlovDevice(bool quiet = false) : CCorvellPlovControlDevice(quiet) {}
  ~CTestPlovDevice() override { Close(true, false); }

  void Aim(int32_t port) {
    Create(nullptr, nullptr, nullptr);
    auto& tcpIp = dynamic_cast<CTcpIpPort&>(*m_Port);
    tcpIp.SetServerName("127.0.0.1");
    tcpIp.SetServerPort(port);
  }
  // Queues the table's entry as the base would: "/" and the control text.
  void Send(int32_t number, const char* description) {
    SControlEntry entry;
    for (int32_t i = 0; GetControlEntry(i, entry); ++i) {
      if (entry.key.LocalId != number) continue;
      CCommandBlock block;
      block.Address = CDataArray(("/" + entry.command).c_str());
      block.SetDescription(description);
      QueueCommand(block, false);
      return;
    }
    ADD_FAILURE() << "no entry " << number;
  }
  TProperty<CStdStr>& UserName() { return FindString("User Name"); }
  TProperty<CStdStr>& Password() { return FindString("Password"); }
  CStdStr ControlString() { return m_ControlString.GetValue(); }

 private:
  TProperty<CStdStr>& FindString(const char* name) {
    return dynamic_cast<TProperty<CStdStr>&>(*FindProperty(name, false, false));
  }
};

// The next request the peer received (skipping connections); a device that keeps connecting
// without asking is a failure, not a wait without end.
SCameraRequest NextRequest(CStandalonePeer& peer) {
  SPeerEvent event;
  for (int32_t read = 0; read < 100 && peer.Next(event); ++read) {
    if (event.Kind == "REQUEST") return event.Request;
  }
  ADD_FAILURE() << "no request came";
  return SCameraRequest();
}

TEST(CorvellPlovControlDevice, TableCredentialsAndControlString) {
  CTestPlovDevice device(true);
  EXPECT_EQ(device.GetTypeCode(), 22);
  EXPECT_EQ(device.ControlString(), "/%s");
  ASSERT_EQ(device.GetControlEntryCount(), 19);
  std::vector<int32_t> numbers;
  SControlEntry entry;
  for (int32_t i = 0; device.GetControlEntry(i, entry); ++i) numbers.push_back(entry.key.LocalId);
  EXPECT_EQ(numbers.front(), 17);
  EXPECT_EQ(numbers[3], 101);
  EXPECT_EQ(numbers.back(), 116);
  ASSERT_TRUE(device.GetControlEntry(18, entry));
  EXPECT_EQ(entry.command, "ch_cmd.cgi?ch=16");
  EXPECT_EQ(entry.secondText, "Channel 16");
  ASSERT_TRUE(device.GetControlEntry(2, entry));
  EXPECT_EQ(entry.command, "opecmd.cgi?ope=19");
  EXPECT_EQ(entry.secondText, "OSD Change");

  // The Authorization line needs a user name or a password, either alone will do.
  struct Case {
    const char* User;
    const char* Password;
    const char* Lines;
  } cases[] = {{"UJ4", "8062", "Authorization: Basic VUo0OjgwNjI=\r\n"},
               {"", "", ""},
               {"", "pw", "Authorization: Basic OnB3\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Lines);
    device.UserName().InitValue(c.User);
    device.Password().InitValue(c.Password);
    device.Send(17, "Multi View");
    CCommandBlock queued;
    ASSERT_TRUE(device.PopCommand(queued));
    EXPECT_EQ(queued.Address.ToString(), "GET /opecmd.cgi?ope=17");
    EXPECT_EQ(queued.Command.ToString(), c.Lines);
  }
}

TEST(CorvellPlovControlDevice, RepliesWithoutStatusAreCountedAndEndInTheError) {
  // Not opened: the replies are handed in, and the flow controller has seen no status.
  CTestPlovDevice device(true);
  device.Create(nullptr, nullptr, nullptr);
  CWaitingLogCollector log(static_cast<CDevice*>(&device));
  device.Send(101, "Channel 1");
  CCommandBlock command;
  ASSERT_TRUE(device.PopCommand(command));

  // The cookie is taken up to the attributes, never past its line.
  for (const char* header : {"Set-Cookie: DVRSESS=abc; path=/\r\n", "Set-Cookie: DVRSESS=abc\r\nX-Other: 1\r\n"}) {
    SCOPED_TRACE(header);
    device.Send(101, "Channel 1");
    ASSERT_TRUE(device.PopCommand(command));
    CCommandBlock reply;
    reply.Command = CDataArray(header);
    EXPECT_TRUE(device.OnReceived(reply, command));
    EXPECT_EQ(device.GetSessionCookie(), "abc");
    CCommandBlock again;
    ASSERT_TRUE(device.PopCommand(again));
    EXPECT_EQ(again.Address.ToString(), "GET /ch_cmd.cgi?ch=1");
    EXPECT_EQ(again.Command.ToString(), "Authorization: Basic VUo0OjgwNjI=\r\nCookie: DVRSESS=abc\r\n");
  }
  // With the session held, a reply without status repeats the command, but not forever.
  int32_t repeats = 0;
  CCommandBlock empty;
  while (device.OnReceived(empty, command)) {
    CCommandBlock again;
    ASSERT_TRUE(device.PopCommand(again));
    ASSERT_LT(++repeats, 10);
  }
  EXPECT_EQ(repeats, 2);
  EXPECT_TRUE(device.GetSessionCookie().empty());
  EXPECT_EQ(device.GetLastErrorText(), "Error while sending the channel 1 command");
  EXPECT_EQ(device.GetCommandCount(), 0);
}

TEST(CorvellPlovPeer, SessionIsOpenedOnceAndThenUsed) {
  CStandalonePeer peer;
  ASSERT_TRUE(peer.Start(R"({"expire_after": 2})"));
  CTestPlovDevice device;
  device.Aim(peer.Port());
  CWaitingLogCollector log(static_cast<CDevice*>(&device));
  device.Open();

  // Without a session: the command, "GET /", the command with the cookie.
  device.Send(17, "Multi View");
  const SCameraRequest first = NextRequest(peer);
  EXPECT_EQ(first.Target, "/opecmd.cgi?ope=17");
  EXPECT_EQ(first.Header("Authorization"), kRecorderAuthorization);
  EXPECT_EQ(first.Header("Cookie"), "");
  const SCameraRequest login = NextRequest(peer);
  EXPECT_EQ(login.Target, "/");
  EXPECT_EQ(login.Header("Cookie"), "");
  const SCameraRequest retry = NextRequest(peer);
  EXPECT_EQ(retry.Target, "/opecmd.cgi?ope=17");
  EXPECT_EQ(retry.Header("Cookie"), "DVRSESS=S0001");

  // In the session: one request each, nothing in between.
  device.Send(102, "Channel 2");
  EXPECT_EQ(NextRequest(peer).Target, "/ch_cmd.cgi?ch=2");
  // The recorder refuses the session (401): the next command goes without the cookie.
  device.Send(103, "Channel 3");
  const SCameraRequest refused = NextRequest(peer);
  EXPECT_EQ(refused.Target, "/ch_cmd.cgi?ch=3");
  EXPECT_EQ(refused.Header("Cookie"), "DVRSESS=S0001");
  EXPECT_TRUE(log.WaitForLine("OnError"));
  device.Send(104, "Channel 4");
  const SCameraRequest fresh = NextRequest(peer);
  EXPECT_EQ(fresh.Target, "/ch_cmd.cgi?ch=4");
  EXPECT_EQ(fresh.Header("Cookie"), "");
}

TEST(CorvellPlovPeer, RecorderThatNeverAcceptsGetsDisconnectAndTheError) {
  CStandalonePeer peer;
  ASSERT_TRUE(peer.Start(R"({"recorder": "page"})"));
  CTestPlovDevice device;
  device.Aim(peer.Port());
  CWaitingLogCollector log(static_cast<CDevice*>(&device));
  device.Open();
  device.Send(18, "Quad View");
  std::vector<std::string> events = peer.NextShort(5);
  EXPECT_EQ(events, (std::vector<std::string>{"CONNECT", "/opecmd.cgi?ope=18", "/", "/", "/discon.cgi"}));
  EXPECT_TRUE(log.WaitForLine("Error while sending the quad view command"));
  // The connection was closed: the next command opens a new one.
  device.Send(19, "OSD Change");
  EXPECT_EQ(peer.NextShort(2), (std::vector<std::string>{"CONNECT", "/opecmd.cgi?ope=19"}));
}

const char* const kProbePaths[] = {"/command/inquiry.cgi?inq=sysinfo", "/command/inquiry.cgi?inq=system",
                                   "/axis-cgi/admin/param.cgi?action=list&group=Brand.ProdFullName", "/get.oid?2.8"};

// A peer profile that answers every probe with a body without a model, but the given one.
std::string ProbeProfile(const std::string& path, const std::string& body) {
  std::string probe;
  for (const char* each : kProbePaths)
    probe += (probe.empty() ? "" : ", ") + JsonText(each) + ": " + JsonText(each == path ? body : "Status=0\n");
  return "{\"probe\": {" + probe + "}}";
}

// The probe with a short wait.
class CTestAutoConnectCamera : public CAutoConnectCamera {
 public:
  explicit CTestAutoConnectCamera(bool quiet = false) : CAutoConnectCamera(quiet) {}
  ~CTestAutoConnectCamera() override { Close(true, false); }
  void Aim(int32_t port) {
    Create(nullptr, nullptr, nullptr);
    auto& tcpIp = dynamic_cast<CTcpIpPort&>(*m_Port);
    tcpIp.SetServerName("127.0.0.1");
    tcpIp.SetServerPort(port);
  }
  int32_t TvStandard() { return m_TvStandard.GetValue(); }
  int32_t m_Span = 31000;

 protected:
  int32_t GetProbeSpan() const override { return m_Span; }
};

TEST(AutoConnectPeer, EachMarkerNamesTheModel) {
  struct Case {
    const char* Path;
    const char* Body;
    const char* TypeName;
    int32_t TvStandard;  // -1: unchanged
  } cases[] = {
      {"/command/inquiry.cgi?inq=sysinfo", "ModelName=JQM-Q13&Soft=1&VideoOutMode=ntsc&", "JQM-Q13", 1},
      {"/command/inquiry.cgi?inq=system", "Foo=1&ModelName=JQM-Q04&VideoOutMode=pal&X=2", "JQM-Q04", 0},
      {"/axis-cgi/admin/param.cgi?action=list&group=Brand.ProdFullName",
       "root.Brand.ProdFullName=AXIS 211 Network Camera\n", "AXIS 211 Network Camera", -1},
      {"/get.oid?2.8", "<b>IQeye301 rev 2</b>", "IQeye301 rev 2", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.TypeName);
    CStandalonePeer peer;
    ASSERT_TRUE(peer.Start(ProbeProfile(c.Path, c.Body)));
    CTestAutoConnectCamera camera;
    camera.Aim(peer.Port());
    const int32_t tvStandard = camera.TvStandard();
    camera.AddReader();
    CStdStr typeName;
    EXPECT_TRUE(camera.SendSystemInquiry(typeName));
    EXPECT_EQ(typeName, c.TypeName);
    EXPECT_TRUE(camera.IsIdentified());
    EXPECT_EQ(camera.TvStandard(), c.TvStandard < 0 ? tvStandard : c.TvStandard);
    camera.RemoveReader();
  }
}

TEST(AutoConnectPeer, NoModelEndsInTheTimeoutAndNoTcpIpPortAtOnce) {
  CStandalonePeer peer;
  ASSERT_TRUE(peer.Start(ProbeProfile("", "")));
  CTestAutoConnectCamera camera;
  camera.m_Span = 500;
  camera.Aim(peer.Port());
  CWaitingLogCollector log(static_cast<CDevice*>(&camera));
  camera.AddReader();
  CStdStr typeName;
  EXPECT_FALSE(camera.SendSystemInquiry(typeName));
  EXPECT_TRUE(typeName.empty());
  EXPECT_FALSE(camera.IsIdentified());
  EXPECT_TRUE(log.WaitForLine("Auto Connect: Connect TimeOut(30s)."));
  // The four inquiries went out, in order.
  std::vector<std::string> targets;
  SPeerEvent event;
  for (int32_t read = 0; read < 100 && targets.size() < 4 && peer.Next(event); ++read) {
    if (event.Kind == "REQUEST") targets.push_back(event.Request.Target);
  }
  EXPECT_EQ(targets, std::vector<std::string>(std::begin(kProbePaths), std::end(kProbePaths)));
  camera.RemoveReader();

  // A serial port: false before anything is queued, without waiting.
  CSerialPort serial(true);
  CTestAutoConnectCamera other(true);
  other.Create(&serial, nullptr, nullptr);
  EXPECT_FALSE(other.SendSystemInquiry(typeName));
  EXPECT_EQ(other.GetCommandCount(), 0);
}

}  // namespace
