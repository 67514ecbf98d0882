// The library I/O box over the built JQM-Q21 plug-in, whose camera is the fake camera: the
// sensor inquiry, the alarm-data stream and the output triggers as they travel.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/device/ports/TcpIpPort.h"
#include "core/library/LibraryBinding.h"
#include "core/library/tests/RecordingIoBox.h"
#include "plugins/tests/support/CameraTest.h"

namespace {

const std::string kAlarmDataOn = "/command/system.cgi?AlarmData=on";
const std::string kAlarmData = "/command/alarmdata.cgi?interval=1";

// The alarm-data reply: its header, the messages at once, then the stream kept open.
std::string AlarmStream(const std::vector<std::string>& messages) {
  // The raw text carries its own status line and headers, and the multipart type lets each message
  // arrive as a separate part of one endless reply.
  std::string raw = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=boundary\r\n\r\n";
  for (const std::string& message : messages)
    raw += "--boundary\r\nContent-Type: text/plain\r\n" + message + "\r\n\r\n";
  return "{\"raw\": " + JsonText(raw) + ", \"hold\": true}";
}

class SwitchingIoBoxPeer : public CameraTest {
 protected:
  static void SetUpTestSuite() {
    static const bool loaded = LoadDeviceLibraryModules(MODEL_LIBRARY_DIR) > 0;
    ASSERT_TRUE(loaded);
  }
  // A quiet box runs no worker: the test calls its hooks.
  std::unique_ptr<CRecordingIoBox> MakeBox(bool quiet = true) {
    auto box = std::make_unique<CRecordingIoBox>(quiet, "JQM-Q21");
    box->Create(nullptr, nullptr, nullptr);
    auto* port = dynamic_cast<CTcpIpPort*>(box->GetPort());
    // This helper returns a value, so it cannot use the ASSERT macros, which return without one;
    // the null check below guards the port instead.
    EXPECT_NE(port, nullptr);
    if (port != nullptr) {
      port->SetServerName("127.0.0.1");
      port->SetServerPort(m_Peer.Port());
    }
    // The address has to be on the port by now, since this step applies the connection settings to
    // the library.
    EXPECT_TRUE(box->ApplyConnectInfo());
    return box;
  }
  // The paths the camera received since the last look.
  std::vector<std::string> Paths() {
    std::vector<SCameraRequest> requests;
    EXPECT_TRUE(m_Peer.TakeRequests(requests));
    std::vector<std::string> paths;
    const std::string prefix = "http://127.0.0.1:" + std::to_string(m_Peer.Port());
    // A request target may be a bare path or a full URL; cutting the fake camera's own prefix lets
    // both forms compare with the same expected path.
    for (const SCameraRequest& request : requests)
      paths.push_back(request.Target.rfind(prefix, 0) == 0 ? request.Target.substr(prefix.size()) : request.Target);
    return paths;
  }
  static bool Has(const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  }
};

TEST_F(SwitchingIoBoxPeer, CameraStatesReachThePinsAndOutputsReachTheCamera) {
  StartCamera({{kAlarmData, AlarmStream({"Sensor1=1&OdWin1=1&Tampering=0", "Sensor1=0&OdWin1=0&Tampering=1"})},
               {InquiryPath("sensor"), Body("Sensor1=0")},
               {"/command/main.cgi?Trigger=alarmout1off", Status(500, "Internal Server Error")},
               {"*", Body("")}});
  auto box = MakeBox();
  std::string pins;
  for (int32_t index = 0; index < box->GetPinCount(); ++index) {
    const CIoBox::CIoPin pin = box->GetPinByIndex(index);
    pins += std::to_string(pin.Type) + "/" + std::to_string(pin.PinNumber) + " " + pin.Name.c_str() +
            (pin.Enable ? " on" : "") + "; ";
  }
  // Inputs, detection and tampering share one run of numbers, here 1, 2 and 3, while outputs count
  // from 1 on their own. A pin is therefore identified by number and type together.
  EXPECT_EQ(pins, "0/1 Input 1; 3/1 Output 1; 1004/2 VMD (Camera); 1008/3 TamperingAlarm; ");

  for (const auto& [number, type] : {std::pair{1, 0}, {1, 3}, {2, 1004}, {3, 1008}})
    ASSERT_TRUE(box->Enable(number, type)) << type;
  // Drops whatever enabling the pins recorded, so that the lists below hold only changes coming
  // from the camera.
  box->TakeEvents();
  // False keeps the worker going, because pins are enabled; the same pass starts monitoring and
  // queues the first poll.
  EXPECT_FALSE(box->OnIdleCommand(nullptr));
  ASSERT_TRUE(box->IsAlarmMonitoring());
  // Taking the requests empties the camera's list, so one snapshot serves all three checks; their
  // order is not checked.
  const std::vector<std::string> started = Paths();
  for (const std::string& path : {kAlarmDataOn, kAlarmData, InquiryPath("sensor")}) EXPECT_TRUE(Has(started, path)) << path << ::testing::PrintToString(started);
  EXPECT_EQ(box->TakeCommands(), std::vector<std::string>{"Request PinStatus"});

  // The sensor inquiry first, then one message per reading.
  const std::vector<std::vector<std::string>> events = {
      {},
      {"3 1 Input Change", "3 2 Activity Input Change"},
      {"3 1 Input Change", "3 3 Input Change", "3 2 Activity Input Change"},
  };
  // Each run consumes one reading. The inquiry's Sensor1=0 equals the pin's state and gives no
  // event. The first message raises the sensor and the detection. The second drops both and raises
  // tampering, hence three events.
  for (const std::vector<std::string>& expected : events) {
    EXPECT_TRUE(box->Run("Request PinStatus"));
    EXPECT_EQ(box->TakeEvents(), expected);
  }
  EXPECT_EQ(box->GetPinState(1), 0);
  EXPECT_EQ(box->GetPin(3, 1008).State, 1);

  // SetOutput changes the pin only; the trigger goes to the camera in the next idle pass.
  ASSERT_TRUE(box->SetOutput(1, 1, {}));
  box->OnIdleCommand(nullptr);
  EXPECT_TRUE(Has(Paths(), "/command/main.cgi?Trigger=alarmout1on"));
  // The camera refuses to switch off: the pin stays with the camera's state.
  box->TakeEvents();
  ASSERT_TRUE(box->SetOutput(1, 0, {}));
  box->OnIdleCommand(nullptr);
  EXPECT_TRUE(Has(Paths(), "/command/main.cgi?Trigger=alarmout1off"));
  EXPECT_EQ(box->GetOutputPinState(1), 1);
  // Exactly one event covers both the request and its refusal, reporting the pin's return to 1.
  EXPECT_EQ(box->TakeEvents(), std::vector<std::string>{"4 1 Output Change"});
  box->Close(true, false);
}

TEST_F(SwitchingIoBoxPeer, ACameraThatRefusesMonitoringIsAskedAgainAfterAPause) {
  // The first request to switch alarm data on gets the error and the next one succeeds, so only a
  // repeated request can start monitoring.
  StartCamera({{kAlarmDataOn, Turns({Status(500, "Internal Server Error"), Body("")})},
               {kAlarmData, AlarmStream({"Sensor1=0"})},
               {"*", Body("")}});
  // Not quiet: here the box's own worker makes the requests, and the test only watches what the
  // camera receives.
  auto box = MakeBox(false);
  ASSERT_TRUE(box->Enable(1, CIoBox::kInputPin));
  box->Open();
  // The worker's start asks, is refused, waits and asks again.
  std::vector<std::chrono::steady_clock::time_point> asked;
  // Other requests are skipped, and the loop gives up when none arrives for 15 s. Matching the end
  // of the target accepts both bare paths and full URLs.
  for (SCameraRequest request; asked.size() < 2 && m_Peer.NextRequest(request, 15000);)
    if (request.Target.ends_with(kAlarmDataOn)) asked.push_back(std::chrono::steady_clock::now());
  ASSERT_EQ(asked.size(), 2u);
  // Only a lower bound: a second request sooner than 2.9 s fails, while a slower machine merely
  // lengthens the gap.
  EXPECT_GE(asked[1] - asked[0], std::chrono::milliseconds(2900));
  box->Close(true, false);
}

}  // namespace
