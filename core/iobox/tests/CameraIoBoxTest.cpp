/*
 * Checks what CIoBox offers its camera boxes: the HTTP transport, the GET requests for the box
 * itself and for a raw-data child device, and the hold that keeps a detection pin on. CCameraBox
 * makes these members reachable, and Queued() empties the queue of either device into readable
 * text, so requests are compared without being sent. The transport has to be created before a
 * request can be queued.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/iobox/tests/CameraIoBoxTestSupport.h"

namespace {

using SStrings = std::vector<std::string>;

// A plain box with the camera transport and the shared request senders opened to the test.
class CCameraBox : public CIoBox {
 public:
  CCameraBox() : CIoBox(true, 47) {}
  // Left to the test to call, so that a box without a transport can be checked too.
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override {
    CreateCameraTransport(port, packetiser, flowController);
  }
  void SetCredentials(const char* user, const char* password) {
    m_UserName.SetValue(CStdStr(user));
    m_Password.SetValue(CStdStr(password));
  }
  using CIoBox::IsDetectionHeld;
  using CIoBox::SendChildGetCommand;
  using CIoBox::TuneRawDataChild;
  // Needs Create() to have run, as the result of the cast is dereferenced unchecked.
  CTcpIpPort& Port() { return *dynamic_cast<CTcpIpPort*>(GetPort()); }
};

// "target|lines|description" of each queued command.
SStrings Queued(CDevice& device) {
  SStrings queued;
  CCommandBlock command;
  // Popping empties the queue, so a second call returns only what was queued since the first.
  while (device.PopCommand(command))
    queued.push_back(Text(command.GetAddress()) + "|" + Text(command.GetCommand()) + "|" +
                     command.GetDescription().c_str());
  return queued;
}

TEST(CameraIoBox, TransportAndGetRequests) {
  CCameraBox bare;
  bare.SendGetCommand("/command/inquiry.cgi?inq=sensor", "IO Sense");
  EXPECT_TRUE(Queued(bare).empty()) << "no transport, nothing queued";

  CCameraBox box;
  box.Create(nullptr, nullptr, nullptr);
  CTcpIpPort& port = box.Port();
  EXPECT_EQ(port.GetServerName(), "0.0.0.0");
  EXPECT_EQ(port.GetServerPort(), 80);
  EXPECT_EQ(port.GetReceiveTimeout(), 15000u);
  auto* packetiser = dynamic_cast<CHttpPacketiser*>(box.GetPacketiser());
  ASSERT_NE(packetiser, nullptr);
  EXPECT_TRUE(packetiser->GetCloseConnection());
  EXPECT_NE(dynamic_cast<CHttpFlowController*>(box.GetFlowController()), nullptr);

  port.SetServerName("127.0.0.1");
  port.SetServerPort(8081);
  // Sent before the credentials are set, so it carries a Host line only. The lines belong to the
  // moment of sending: the next request, queued behind it, has the Authorization line as well.
  box.SendGetCommand("/command/main.cgi?Trigger=alarmout1on", "IO Output");
  box.SetCredentials("admin", "");
  box.SendGetCommand("/command/inquiry.cgi?inq=sensor", "IO Sense");
  // An empty target still queues a command under its description, but with neither a request line
  // nor header lines, although credentials are set.
  box.SendGetCommand("", "Activity RawData");
  // With an empty password the colon stays, so the Base64 value stands for "admin:".
  EXPECT_EQ(Queued(box), (SStrings{
                             "GET /command/main.cgi?Trigger=alarmout1on|Host: 127.0.0.1:8081\r\n|IO Output",
                             "GET /command/inquiry.cgi?inq=sensor|Host: 127.0.0.1:8081\r\nAuthorization: Basic "
                             "YWRtaW46\r\n|IO Sense",
                             "||Activity RawData",
                         }));
  EXPECT_EQ(packetiser->GetUrlPrefix(), "");
  port.SetUseProxy(true);
  // The prefix is read after another request, by which time the box must have passed the proxy
  // setting on to the packetiser.
  box.SendGetCommand("/command/inquiry.cgi?inq=sensor", "IO Sense");
  EXPECT_EQ(packetiser->GetUrlPrefix(), "http://127.0.0.1:8081");
}

TEST(CameraIoBox, RawDataChildFollowsTheBoxAndReadsTheStream) {
  CCameraBox box;
  box.Create(nullptr, nullptr, nullptr);
  CDevice child(true);
  EXPECT_FALSE(CCameraBox::TuneRawDataChild(child)) << "no transport yet";
  box.SendChildGetCommand(child, "/command/actrawdata.cgi", "Activity RawData");
  EXPECT_TRUE(Queued(child).empty());

  child.SetParent(&box);
  child.Create(nullptr, nullptr, nullptr);
  // Tuning needs the child's transport and switches both its flow controller and its packetiser to
  // streaming, as the two checks below confirm.
  ASSERT_TRUE(CCameraBox::TuneRawDataChild(child));
  auto* flow = dynamic_cast<CHttpFlowController*>(child.GetFlowController());
  auto* packetiser = dynamic_cast<CHttpPacketiser*>(child.GetPacketiser());
  ASSERT_NE(flow, nullptr);
  ASSERT_NE(packetiser, nullptr);
  EXPECT_TRUE(flow->IsStream());
  EXPECT_TRUE(packetiser->IsStream());

  // The child takes over where the box points now.
  box.Port().SetServerName("127.0.0.1");
  box.Port().SetServerPort(8082);
  box.Port().SetReceiveTimeout(4000);
  box.SetCredentials("u", "p");
  // The box's address, timeout and credentials were changed after the tuning, so the child can
  // only have them from this call, which brings its port up to date before queueing.
  box.SendChildGetCommand(child, "/command/actrawdata.cgi", "Activity RawData");
  box.SendChildGetCommand(child, "", "Activity RawData");
  EXPECT_EQ(Queued(child), (SStrings{
                               "GET /command/actrawdata.cgi|Host: 127.0.0.1:8082\r\nAuthorization: Basic dTpw\r\n|"
                               "Activity RawData",
                               "||Activity RawData",
                           }));
  auto* childPort = dynamic_cast<CTcpIpPort*>(child.GetPort());
  ASSERT_NE(childPort, nullptr);
  EXPECT_EQ(childPort->GetServerNameAndPort(), "127.0.0.1:8082");
  EXPECT_EQ(childPort->GetReceiveTimeout(), 4000u);
  // The request belongs to the child's queue alone; the box's own queue stays untouched.
  EXPECT_TRUE(Queued(box).empty());
}

TEST(CameraIoBox, DetectionHoldKeepsAPinOnForItsPulseDuration) {
  CIoBox::CIoPin pin;
  pin.PulseDuration = 1000;
  // The caller keeps the start of the hold and passes it in again for each step; it is zero as
  // long as no hold has begun.
  CDateTime hold;
  struct SStep {
    int64_t AtMs;
    bool State;
    bool Held;
  };
  // On at 0, off 300 ms later is held, on again restarts the hold, off after it is taken
  // (and starts a hold of its own, which keeps the pin off).
  const SStep steps[] = {{0, true, false},    {300, false, true},   {900, true, false},
                         {1800, false, true}, {1900, false, false}, {1950, false, true}};
  // With a hold of 1000 ms, off at 300 is held. On at 900 restarts the hold, so off at 1800 is
  // only 900 ms later and is held too. At 1900 the full 1000 ms have passed and off is taken; 1950
  // is then 50 ms into the new hold.
  for (const SStep& step : steps)
    EXPECT_EQ(CCameraBox::IsDetectionHeld(pin, step.State, AfterMs(kNoon, step.AtMs), hold), step.Held) << step.AtMs;
  // Off within the hold, but with the clock set back, is taken.
  EXPECT_FALSE(CCameraBox::IsDetectionHeld(pin, true, kNoon, hold));
  // A time before the start of the hold counts as its end, or the pin would stay on until the
  // clock had caught up.
  EXPECT_FALSE(CCameraBox::IsDetectionHeld(pin, false, AfterMs(kNoon, -1), hold));
  // Without a pulse duration nothing is held.
  pin.PulseDuration = 0;
  CDateTime none;
  EXPECT_FALSE(CCameraBox::IsDetectionHeld(pin, false, kNoon, none));
  // With no pulse duration the hold time is not even started.
  EXPECT_TRUE(none.IsZero());
}

}  // namespace
