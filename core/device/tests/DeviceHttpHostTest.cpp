// The Host line of the HTTP requests that a device sends through its TCP/IP port.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "core/device/DeviceCategory.h"
#include "core/device/HttpAuthorization.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/device/tests/DeviceTestSupport.h"
#include "core/device/tests/ScriptedTransport.h"
#include "core/runtime/ApplicationManager.h"

namespace {

// A TCP/IP port with its settings whose traffic is the script's: it opens at once, records
// what is sent and answers with the default reply.
class CScriptedTcpIpPort : public CTcpIpPort {
 public:
  explicit CScriptedTcpIpPort(CTransportScript& script) : CTcpIpPort(true), m_Script(script) {}

  void Open(os::CEvent*, bool) override { SetOpen(true); }
  void Close() override { SetOpen(false); }
  int32_t Send(const CDataArray& data, os::CEvent*) override {
    std::lock_guard<std::mutex> guard(m_Script.Mutex);
    m_Script.Sent.push_back(data.ToString());
    return data.GetLength();
  }
  int32_t Receive(CDataArray& buffer, int32_t, os::CEvent*) override {
    std::lock_guard<std::mutex> guard(m_Script.Mutex);
    buffer.AppendText(m_Script.DefaultReply.c_str());
    return static_cast<int32_t>(m_Script.DefaultReply.size());
  }

 private:
  CTransportScript& m_Script;
};

TEST(DeviceHttpHost, RequestsNameTheServerOfTheTcpIpPortAsItIsNow) {
  CTransportScript script;
  script.DefaultReply = "ok";
  script.ReplyLength = 2;
  CScriptedTcpIpPort port(script);
  port.SetServerName("cam.example");
  port.SetServerPort(8080);
  CHttpPacketiser packetiser(true);
  CScriptedFlowController flowController(script);
  CScriptedDevice device("Gate");
  device.Create(&port, &packetiser, &flowController);
  EXPECT_EQ(packetiser.GetHost(), "cam.example:8080");  // before any thread runs
  device.Open();

  struct SCase {
    const char* ServerName;
    int32_t ServerPort;
    bool UseProxy;
    std::string Request;
  };
  const SCase cases[] = {
      {"cam.example", 8080, false, "GET /a HTTP/1.1\r\nConnection: Close\r\nHost: cam.example:8080\r\n\r\n"},
      // A new name reaches the next request; port 80 is not named.
      {"door", 80, false, "GET /a HTTP/1.1\r\nConnection: Close\r\nHost: door\r\n\r\n"},
      // Through a proxy the Host line still names the server.
      {"door", 81, true, "GET /a HTTP/1.1\r\nConnection: Close\r\nHost: door:81\r\n\r\n"},
      // No server name, no Host line: HTTP/1.0.
      {"", 80, false, "GET /a HTTP/1.0\r\nConnection: Close\r\n\r\n"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const SCase& c = cases[i];
    SCOPED_TRACE(c.Request);
    port.SetServerName(c.ServerName);
    port.SetServerPort(c.ServerPort);
    port.SetUseProxy(c.UseProxy);
    port.SetProxyServerName(c.UseProxy ? "proxy" : "");
    const std::string description = "Request " + std::to_string(i);
    CCommandBlock command;
    command.SetDescription(description.c_str());
    command.Address.AppendText("GET /a");
    device.QueueCommand(command, false);
    ASSERT_TRUE(device.Record.WaitFor([&] { return device.HasReplied(description); }));
    std::lock_guard<std::mutex> guard(script.Mutex);
    ASSERT_EQ(script.Sent.size(), i + 1);
    EXPECT_EQ(script.Sent[i], c.Request);
  }
  device.Close(false, false);
}

TEST(DeviceHttpHost, AChildsPacketiserNamesTheServerOfItsOwnPort) {
  CTcpIpPort port(true);
  port.SetServerName("box");
  port.SetServerPort(81);
  CHttpPacketiser packetiser(true);
  CHttpFlowController flowController(true);
  CTestDevice parent(true, "Box");
  parent.Create(&port, &packetiser, &flowController);
  CTestDevice child(true, "Alarm");
  child.SetParent(&parent);
  parent.AddChildDevice(&child);
  child.Create(nullptr, nullptr, nullptr);
  ASSERT_NE(child.GetPacketiser(), nullptr);
  EXPECT_EQ(child.GetPacketiser()->GetHost(), "box:81");
  parent.RemoveChildDevice(&child);
}

// A port of another kind leaves the host alone: the packetiser says HTTP/1.0.
TEST(DeviceHttpHost, OtherPortsSetNoHost) {
  CTestPort port;
  CHttpPacketiser packetiser(true);
  CHttpFlowController flowController(true);
  CTestDevice device(true);
  device.Create(&port, &packetiser, &flowController);
  EXPECT_EQ(packetiser.GetHost(), "");
}

// A child that talks to its parent's equipment over a connection of its own takes over the
// parent port's settings before each request, and its URL prefix follows the proxy setting.
TEST(DeviceHttpHost, AChildTakesOverItsParentsTarget) {
  CTcpIpPort port(true);
  CHttpPacketiser packetiser(true);
  CHttpFlowController flowController(true);
  CTestDevice parent(true, "Camera");
  parent.Create(&port, &packetiser, &flowController);
  CTestDevice child(true, "Head");
  child.SetParent(&parent);
  parent.AddChildDevice(&child);
  CTcpIpPort childPort(true);
  CHttpPacketiser childPacketiser(true);
  CHttpFlowController childFlowController(true);
  child.Create(&childPort, &childPacketiser, &childFlowController);

  port.SetServerName("cam");
  port.SetServerPort(8080);
  port.SetReceiveTimeout(3000);
  port.SetUseProxy(true);
  port.SetProxyServerName("proxy");
  port.SetProxyPort(3128);
  child.RefreshHttpTarget();
  EXPECT_EQ(childPort.GetServerName(), "cam");
  EXPECT_EQ(childPort.GetServerPort(), 8080);
  EXPECT_EQ(childPort.GetReceiveTimeout(), 3000U);
  EXPECT_TRUE(childPort.GetUseProxy());
  EXPECT_EQ(childPort.GetProxyServerName(), "proxy");
  EXPECT_EQ(childPort.GetProxyPort(), 3128);
  EXPECT_EQ(childPacketiser.GetUrlPrefix(), "http://cam:8080");

  port.SetUseProxy(false);
  child.RefreshHttpTarget();
  EXPECT_FALSE(childPort.GetUseProxy());
  EXPECT_EQ(childPacketiser.GetUrlPrefix(), "");

  // A parent without a TCP/IP port changes nothing.
  CTestPort other;
  CTestDevice serial(true, "Serial");
  serial.Create(&other, nullptr, nullptr);
  child.SetParent(&serial);
  child.RefreshHttpTarget();
  EXPECT_EQ(childPort.GetServerName(), "cam");
  child.SetParent(&parent);
  parent.RemoveChildDevice(&child);
}

// The requests a child sends to its parent's server: the parent's target, the User-Agent
// line, the owner's Authorization line for that server, and nothing sent for a parent of
// another kind or without a path.
TEST(DeviceHttpHost, AChildsHttpRequestsGoToTheParentCamerasServer) {
  struct SAuthorizer : IHttpRequestAuthorizer {
    void AuthorizeRequest(CCommandBlock& command, const char* serverName) override {
      Servers.push_back(serverName);
      if (!command.Address.IsEmpty()) command.Command.AppendText("Authorization: Digest nc=00000001\r\n");
    }
    std::vector<std::string> Servers;
  };
  struct SCase {
    const char* Name;
    int32_t ParentCategory;
    bool Post;
    const char* Path;
    const char* Address;  // empty: the command sends nothing
    const char* Data;
  };
  const SCase cases[] = {
      {"get", eDeviceCategoryCamera, false, "/recording/metadata/control?handle=3&command=stop",
       "GET /recording/metadata/control?handle=3&command=stop", ""},
      {"post", eDeviceCategoryCamera, true, "/recording/metadata/setfilter?handle=3",
       "POST /recording/metadata/setfilter?handle=3", "<PackageInfo/>"},
      {"parent not a camera", eDeviceCategoryAudio, false, "/x", "", ""},
      {"no path", eDeviceCategoryCamera, true, "", "", ""},
  };
  const std::string userAgent = "User-Agent: " + std::string(CApplicationManager::GetInstance()->GetIdentity().c_str()) +
                                "\r\n";
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CTcpIpPort port(true);
    port.SetServerName("nvr");
    port.SetServerPort(8080);
    port.SetUseProxy(true);
    CHttpPacketiser packetiser(true);
    CTestDevice parent(true, "Camera");
    parent.Category().InitValue(c.ParentCategory);
    parent.Create(&port, &packetiser, nullptr);
    CTestDevice child(true, "Controller");
    child.SetParent(&parent);
    CTcpIpPort childPort(true);
    CHttpPacketiser childPacketiser(true);
    child.Create(&childPort, &childPacketiser, nullptr);

    SAuthorizer authorizer;
    if (c.Post) {
      child.SendHttpPost(c.Path, c.Data, "command", authorizer);
    } else {
      child.SendHttpGet(c.Path, "command", authorizer);
    }
    CCommandBlock command;
    ASSERT_TRUE(child.PopCommand(command));
    EXPECT_EQ(command.GetDescription(), "command");
    EXPECT_EQ(command.Address.ToString(), c.Address);
    EXPECT_EQ(command.Data.ToString(), c.Data);
    if (*c.Address != '\0') {
      EXPECT_EQ(command.Command.ToString(), userAgent + "Authorization: Digest nc=00000001\r\n");
    } else {
      EXPECT_TRUE(command.Command.IsEmpty());
    }
    // The request goes to the parent's server, through its proxy setting.
    EXPECT_EQ(authorizer.Servers, std::vector<std::string>{"nvr"});
    EXPECT_EQ(childPacketiser.GetUrlPrefix(), "http://nvr:8080");
  }
}

}  // namespace
