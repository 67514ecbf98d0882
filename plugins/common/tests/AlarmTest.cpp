// Alarm sources, the alarm data stream and the tampering clear against the fake camera: the
// pins a message gives, in order and kind, and the time rules with a clock the test turns.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "plugins/common/tests/TestCamera.h"
#include "plugins/tests/support/CameraTest.h"

namespace {

const std::string kAlarmDataOn = "/command/system.cgi?AlarmData=on";
const std::string kAlarmDataOff = "/command/system.cgi?AlarmData=off";
const std::string kAlarmData = "/command/alarmdata.cgi?interval=1";
const std::string kTamperingClear = "/command/system.cgi?TamperingStatusClear=on";

// The connection's time-out: each read that finds nothing waits it out, and the fake camera's
// answers must come within it, which took over a second on a busy machine under ThreadSanitizer.
constexpr int32_t kTimeoutMs = 5000;

struct SPinCase {
  int32_t Number;
  int32_t Kind;
  int32_t State;
  bool operator==(const SPinCase&) const = default;
};

std::vector<SPinCase> Pins(const SLibDIoStatusList& list) {
  std::vector<SPinCase> pins;
  for (const SLibDIoStatus& pin : list) {
    EXPECT_TRUE(pin.enabled);
    pins.push_back({pin.number, pin.kind, pin.state});
  }
  return pins;
}

// One message of the alarm data stream.
std::string Message(const std::string& entries) {
  return "--boundary\r\nContent-Type: text/plain\r\n" + entries + "\r\n\r\n";
}

// The alarm data reply: its header, the messages at once, then the stream kept open.
std::string AlarmStream(const std::vector<std::string>& messages) {
  std::string raw = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=boundary\r\n\r\n";
  for (const std::string& message : messages) raw += Message(message);
  return "{\"raw\": " + JsonText(raw) + ", \"hold\": true}";
}

class AlarmTest : public CameraTest {
 protected:
  AlarmTest() {
    SLibDIoInfo& io = m_Camera.IoInfo();
    io.inputCount = 2;
    io.outputCount = 1;
    io.detection = true;
    io.tampering = true;
    io.audioDetection = true;
    m_Camera.SetSecondsClock([this] { return m_Now.load(); });
  }

  void StartMonitoring(const std::vector<std::string>& messages, const std::string& sensors = "Sensor1=1&Sensor2=0") {
    StartCamera({{kAlarmData, AlarmStream(messages)}, {InquiryPath("sensor"), Body(sensors)}, {"*", Body("")}});
    Connect(m_Camera, kTimeoutMs);
    ASSERT_EQ(m_Camera.StartAlarmMonitoring(), kLibDDone);
    EXPECT_EQ(NextPath(), kAlarmDataOn);
    EXPECT_EQ(NextPath(), kAlarmData);
    EXPECT_EQ(NextPath(), InquiryPath("sensor"));
  }

  std::vector<SPinCase> ReadPins(int32_t expected = kLibDDone) {
    SLibDIoStatusList list;
    EXPECT_EQ(m_Camera.GetIoStatus(&list), expected);
    return Pins(list);
  }

  std::atomic<int64_t> m_Now{1000};
  CTestCamera m_Camera;
};

TEST_F(AlarmTest, AlarmSourcesListInputsOutputsAndDetectionPins) {
  StartCamera({{InquiryPath("system"), Turns({Body("TamperingFunc=on&TamperingLevel=middle"),
                                               Body("TamperingFunc=maybe&TamperingLevel=extreme")})},
               {InquiryPath("audiodetection"), Body("ADFunc=off")}});
  Connect(m_Camera);
  SLibDAlarmSourceList list;
  ASSERT_EQ(m_Camera.InquireAlarmSources(&list), kLibDDone);
  std::vector<SPinCase> pins;
  std::vector<bool> enabled;
  for (const SLibDIoStatus& pin : list.sources) {
    pins.push_back({pin.number, pin.kind, pin.state});
    enabled.push_back(pin.enabled);
  }
  EXPECT_EQ(pins, (std::vector<SPinCase>{{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {3, 4, 0}, {4, 5, 0}}));
  EXPECT_EQ(enabled, (std::vector<bool>{true, true, true, true, false}));
  EXPECT_EQ(list.tamperingLevel, 2);
  EXPECT_EQ(m_Camera.StoredTamperingLevel(), 2);

  // A value that is neither "on" nor "off" keeps the pin before; an unknown level is 0.
  ASSERT_EQ(m_Camera.SetWqzAlarm(1), kLibDDone);
  ASSERT_EQ(m_Camera.InquireAlarmSources(&list), kLibDDone);
  ASSERT_EQ(list.sources.size(), 5u);
  EXPECT_TRUE(list.sources[3].enabled);
  EXPECT_EQ(list.tamperingLevel, 0);
  EXPECT_EQ(list.wqzAlarm, 1);
  EXPECT_EQ(m_Camera.SetWqzAlarm(2), kLibDOutOfRange);
}

TEST_F(AlarmTest, OutputsAndStatusBeforeMonitoring) {
  StartCamera({{"*", Body("")}});
  Connect(m_Camera);
  SLibDIoOutput output;
  output.number = 2;
  output.state = 0;
  EXPECT_EQ(m_Camera.SetAlarmOutput(&output), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/main.cgi?Trigger=alarmout2off");
  output.number = 1;
  output.state = 7;
  EXPECT_EQ(m_Camera.SetAlarmOutput(&output), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/main.cgi?Trigger=alarmout1on");
  EXPECT_EQ(ReadPins(kLibDNothingDone), std::vector<SPinCase>{});
  // Stopping what never started sends nothing.
  EXPECT_EQ(m_Camera.StopAlarmMonitoring(), kLibDDone);
  EXPECT_TRUE(m_Peer.NothingRequested());
}

TEST_F(AlarmTest, MessagesBecomePinsInBitOrder) {
  StartMonitoring({"Sensor1=1&Sensor2=0&OdWin1=0&OdWin2=1&Tampering=0&Audio=1",
                   "Sensor1=1&Sensor2=0&Tampering=0&Audio=1",
                   "Sensor1=0\r\nSensor2=1\r\nOdWin1=0\r\nOdWin3=0\r\nTampering=1",
                   "Unknown=1"});
  // First the states of the sensor inquiry.
  EXPECT_EQ(ReadPins(), (std::vector<SPinCase>{{1, 0, 1}, {2, 0, 0}}));
  EXPECT_EQ(ReadPins(), (std::vector<SPinCase>{{1, 0, 1}, {2, 0, 0}, {3, 2, 1}, {4, 4, 0}, {5, 5, 1}}));
  // Without windows the tampering bit is the first pin past the inputs.
  EXPECT_EQ(ReadPins(), (std::vector<SPinCase>{{1, 0, 1}, {2, 0, 0}, {4, 2, 0}, {5, 4, 1}}));
  // Window 1 replaces the value the sensors left.
  EXPECT_EQ(ReadPins(), (std::vector<SPinCase>{{1, 0, 0}, {2, 0, 1}, {3, 2, 0}, {4, 4, 1}}));
  EXPECT_EQ(ReadPins(kLibDNoFrame), std::vector<SPinCase>{});

  // Nothing more: -300 until the stream has been silent for the time-out and 15 seconds.
  m_Now += kTimeoutMs / 1000 + 15;
  EXPECT_EQ(ReadPins(kLibDNoFrame), std::vector<SPinCase>{});
  m_Now += 1;
  EXPECT_EQ(ReadPins(kLibDTimeout), std::vector<SPinCase>{});
  std::string timedOut;
  EXPECT_EQ(m_Camera.GetLastErrorText(&timedOut), kLibDDone);
  EXPECT_EQ(timedOut, "Alarm stream: nothing received within the time-out");

  EXPECT_EQ(m_Camera.StopAlarmMonitoring(), kLibDDone);
  EXPECT_EQ(NextPath(), kAlarmDataOff);
  EXPECT_EQ(ReadPins(kLibDNothingDone), std::vector<SPinCase>{});
}

TEST_F(AlarmTest, WqzAlarmAndLodWindowsGiveTheDetectionBit) {
  ASSERT_EQ(m_Camera.SetWqzAlarm(1), kLibDDone);
  StartMonitoring({"Sensor1=0&Sensor2=1&OdWin2=0&WQZ=1", "Sensor1=0&Sensor2=0&OdWin1=1", "Sensor1=1&WQZ=0"});
  ReadPins();
  EXPECT_EQ(ReadPins(), (std::vector<SPinCase>{{1, 0, 0}, {2, 0, 1}, {3, 2, 1}}));
  // The window entries count for nothing with the WQZ alarm.
  EXPECT_EQ(ReadPins(), (std::vector<SPinCase>{{1, 0, 0}, {2, 0, 0}}));
  m_Camera.SetLodDetection(true);
  EXPECT_EQ(ReadPins(), (std::vector<SPinCase>{{1, 0, 1}}));  // bit 0 with the LOD flag
}

TEST_F(AlarmTest, LodWindowsAreMdWinEntries) {
  m_Camera.SetLodDetection(true);
  m_Camera.IoInfo().inputCount = 0;
  StartMonitoring({"MdWin1=0&MdWin2=1&OdWin1=0", "OdWin1=1"}, "");
  EXPECT_EQ(ReadPins(), (std::vector<SPinCase>{{1, 2, 1}}));
  EXPECT_EQ(ReadPins(kLibDNoFrame), std::vector<SPinCase>{});
}

TEST_F(AlarmTest, SensorNumbersFromTheCameraStayWithinTheMask) {
  // Numbers outside 1 to 32 switch no pin (the detection pin follows the last valid
  // sensor); any value other than 0 is on.
  struct SCase {
    const char* Message;
    std::vector<SPinCase> Pins;
  };
  const SCase cases[] = {
      {"Sensor0=1", {}},
      {"Sensor33=1", {}},
      {"Sensor-5=1", {}},
      {"Sensor99999999999=1", {}},
      {"Sensor2=0&Sensor33=1&OdWin1=1", {{2, 0, 0}, {3, 2, 1}}},
      {"Sensor1=2&Sensor2=-1", {{1, 0, 1}, {2, 0, 1}}},
      {"Sensor32=1&Sensor2=0", {{2, 0, 0}, {32, 2, 1}}},
      {"Sensor32=1&Tampering=1&Audio=1", {{32, 2, 1}}},  // no pins past 32
      {"Sensor2=0&OdWin1=3&Tampering=7&Audio=0", {{2, 0, 0}, {3, 2, 1}, {4, 4, 1}, {5, 5, 0}}},
  };
  std::vector<std::string> messages;
  for (const SCase& test : cases) messages.push_back(test.Message);
  StartMonitoring(messages);
  ReadPins();
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Message);
    EXPECT_EQ(ReadPins(test.Pins.empty() ? kLibDNoFrame : kLibDDone), test.Pins);
  }
}

// A one-input model whose sensor inquiry lists a second sensor: that line is an input in the
// stream too. Only a number the inquiry gave no kind takes the bit-order rule.
TEST_F(AlarmTest, SensorsOfTheInquiryStayInputsInTheStream) {
  m_Camera.IoInfo().inputCount = 1;
  struct SCase {
    const char* Inquiry;
    std::vector<SPinCase> Plain;     // "Sensor1=0&Sensor2=1"
    std::vector<SPinCase> Detected;  // the same with detection, tampering and audio on
  };
  const SCase cases[] = {
      {"Sensor1=0&Sensor2=0", {{1, 0, 0}, {2, 0, 1}}, {{1, 0, 0}, {2, 0, 1}, {3, 2, 1}, {4, 4, 1}, {5, 5, 1}}},
      {"Sensor1=0", {{1, 0, 0}, {2, 2, 1}}, {{1, 0, 0}, {2, 2, 1}, {3, 4, 1}, {4, 5, 1}, {5, 5, 1}}},
  };
  StartCamera({{kAlarmData, AlarmStream({"Sensor1=0&Sensor2=1", "Sensor1=0&Sensor2=1&OdWin1=1&Tampering=1&Audio=1"})},
               {InquiryPath("sensor"), Turns({Body(cases[0].Inquiry), Body(cases[1].Inquiry)})},
               {"*", Body("")}});
  Connect(m_Camera, kTimeoutMs);
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Inquiry);
    ASSERT_EQ(m_Camera.StartAlarmMonitoring(), kLibDDone);
    ReadPins();
    EXPECT_EQ(ReadPins(), test.Plain);
    EXPECT_EQ(ReadPins(), test.Detected);
    EXPECT_EQ(m_Camera.StopAlarmMonitoring(), kLibDDone);
  }
}

TEST_F(AlarmTest, StopWaitsForARunningRead) {
  StartMonitoring({"Sensor1=1&Sensor2=0&OdWin1=1&WQZ=1"});
  std::thread reader([this] {
    SLibDIoStatusList list;
    while (m_Camera.GetIoStatus(&list) != kLibDNothingDone) {
    }
  });
  // The alarm sources change while the stream is read.
  for (int32_t i = 0; i < 20; ++i) ASSERT_EQ(m_Camera.SetWqzAlarm(i % 2), kLibDDone);
  EXPECT_EQ(m_Camera.StopAlarmMonitoring(), kLibDDone);
  reader.join();
  EXPECT_EQ(NextPath(), kAlarmDataOff);
}

TEST_F(AlarmTest, TamperingStatusIsClearedAfterAMinuteOn) {
  m_Camera.IoInfo().detection = false;  // the bit after the inputs is the tampering pin
  const std::string on = "Sensor1=0&Sensor2=0&Tampering=1";
  const std::string off = "Sensor1=0&Sensor2=0&Tampering=0";
  StartMonitoring({on, on, on, on, off, on, on});
  ReadPins();
  ReadPins();  // first seen at 1000
  m_Now = 1059;
  ReadPins();
  EXPECT_TRUE(m_Peer.NothingRequested());
  m_Now = 1060;
  ReadPins();
  EXPECT_EQ(NextPath(), kTamperingClear);
  // Cleared: the minute starts again with the next message that has it on.
  m_Now = 1061;
  ReadPins();
  m_Now = 1200;
  ReadPins();  // off
  ReadPins();  // first seen at 1200
  m_Now = 1259;
  ReadPins();
  EXPECT_TRUE(m_Peer.NothingRequested());
}

TEST_F(AlarmTest, FailedTamperingClearIsReported) {
  m_Camera.IoInfo().detection = false;
  m_Camera.SetTamperingClearCommand("/command/tamper.cgi?TamperingStatusClear=on");
  StartCamera({{kAlarmData, AlarmStream({"Sensor1=0&Sensor2=0&Tampering=1", "Sensor1=0&Sensor2=0&Tampering=1"})},
               {InquiryPath("sensor"), Body("")},
               {"/command/tamper.cgi?TamperingStatusClear=on", Status(401, "Unauthorized")},
               {"*", Body("")}});
  Connect(m_Camera, kTimeoutMs);
  ASSERT_EQ(m_Camera.StartAlarmMonitoring(), kLibDDone);
  ReadPins();  // no sensor states: the first message
  m_Now += 60;
  SLibDIoStatusList list;
  EXPECT_EQ(m_Camera.GetIoStatus(&list), kLibDUnauthorized);
  EXPECT_EQ(list.size(), 3u);  // the pins were read
}

TEST_F(AlarmTest, FailedStartLeavesMonitoringStopped) {
  StartCamera({{kAlarmData, Status(401, "Unauthorized")}, {"*", Body("")}});
  Connect(m_Camera, kTimeoutMs);
  EXPECT_EQ(m_Camera.StartAlarmMonitoring(), kLibDUnauthorized);
  EXPECT_EQ(ReadPins(kLibDNothingDone), std::vector<SPinCase>{});
  SLibDConnectInfo info;
  ASSERT_EQ(m_Camera.GetConnectInfo(&info), kLibDDone);
  EXPECT_EQ(info.timeoutMs, kTimeoutMs);

  // A failed sensor inquiry stops the stream again and reports its own failure.
  CFakeCamera second;
  ASSERT_TRUE(second.Start("{" + JsonText(kAlarmData) + ": " + AlarmStream({}) + ", " +
                           JsonText(InquiryPath("sensor")) + ": " + Status(404, "Not Found") + ", \"*\": " +
                           Body("") + "}"));
  SLibDConnectInfo other = ConnectInfo(kTimeoutMs);
  other.portNumber = second.Port();
  ASSERT_EQ(m_Camera.SetConnectInfo(&other), kLibDDone);
  EXPECT_EQ(m_Camera.StartAlarmMonitoring(), kLibDNothingDone);
  std::string text;
  m_Camera.GetLastErrorText(&text);
  EXPECT_EQ(text, "Not Found");
  std::vector<std::string> paths;
  SCameraRequest request;
  for (int32_t i = 0; i < 4 && second.NextRequest(request, 2000); ++i) paths.push_back(request.Target);
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_NE(paths[3].find(kAlarmDataOff), std::string::npos);
  EXPECT_EQ(ReadPins(kLibDNothingDone), std::vector<SPinCase>{});
}

}  // namespace
