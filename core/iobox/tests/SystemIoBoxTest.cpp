/*
 * Exercises the system I/O box from outside: alerts raised and removed on its alert pins, and
 * outputs switched through HTTP requests to a fake camera process. Notifications are collected in
 * lists guarded by a mutex, and a test empties a list with Take so that the next check sees just
 * what happened since. Time is driven by hand: a test calls IdlePass with the moment it wants, so
 * holds and pulses of several seconds need no waiting. The alert handler and the camera address
 * lookup are process-wide, so the tests that install them put the empty ones back at their end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "core/device/ports/SystemAlert.h"
#include "core/iobox/SystemIoBox.h"
#include "core/runtime/NotifyListener.h"
#include "core/runtime/StructuredElement.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

// CTimeInterval counts in steps of 100 ns, so ten million of them make one second.
constexpr int64_t kSecond = 10000000;

// A box whose idle pass a test runs at the time it likes, and that records its pin events.
class CTestSystemIoBox : public CSystemIoBox {
 public:
  using SEvent = std::tuple<int32_t, int32_t, std::string>;
  explicit CTestSystemIoBox(bool quiet) : CSystemIoBox(quiet) {}
  // Unregisters while the mutex and the event list still exist; left to a base destructor, a
  // notification could arrive after they are gone.
  ~CTestSystemIoBox() override { NotifyRemoveListener(this); }

  using CSystemIoBox::IdlePass;
  // Keeps the item id, the code and the text, with a null text stored as an empty one; the group
  // id is dropped. In these events the code carries the pin number, as in {4, 1, "Set Output"} for
  // pin 1. The lock ends before the waiters are woken and the base is called, so neither runs with
  // the mutex held.
  void OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) override {
    {
      std::lock_guard<std::mutex> guard(m_Mutex);
      m_Events.emplace_back(itemId, code, text != nullptr ? text : "");
    }
    m_Changed.notify_all();
    CSystemIoBox::OnPropertyChanged(groupId, itemId, code, text);
  }
  // The list is searched before the first wait, so an event recorded earlier counts too. A found
  // event stays in the list; after 20 seconds without it the result is false.
  bool WaitForEvent(const SEvent& event) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::seconds(20), [&] {
      return std::find(m_Events.begin(), m_Events.end(), event) != m_Events.end();
    });
  }
  // Hands the events over and leaves an empty list, so a second call in a row returns nothing new.
  std::vector<SEvent> Take() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(m_Events, {});
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::vector<SEvent> m_Events;
};

// The alert notifications (group 1, category 10): the data 40 or 41.
class CAlertRecorder : public CObvCoreNotifyListener {
 public:
  CAlertRecorder() { AddFilterTriple(1, 10, -1); }
  ~CAlertRecorder() override { NotifyRemoveListener(this); }
  // Locked because the notifying thread need not be the test's own.
  void OnNotify(void*, int32_t, int32_t, int32_t, uint16_t data) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Data.push_back(data);
  }
  std::vector<int32_t> Take() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(m_Data, {});
  }

 private:
  std::mutex m_Mutex;
  std::vector<int32_t> m_Data;
};

TEST(SystemIoBox, AlertsComeAndGo) {
  CAlertRecorder recorder;
  CTestSystemIoBox box(false);
  EXPECT_EQ(box.GetName(), "[ System IO-Box ]");
  box.SetName(" [System IO] ");
  // The box keeps its fixed name; SetName has no effect on it.
  EXPECT_EQ(box.GetName(), "[ System IO-Box ]");
  // The box starts with an alert pin of its own, 32667. This second one of the same type shows
  // that alerts are kept per pin.
  CIoBox::CIoPin second;
  second.Type = 1003;
  second.PinNumber = 32668;
  box.AddPin(second);

  EXPECT_FALSE(box.AddSystemAlertInfo(7, 1, "x")) << "no alert pin of that number";
  EXPECT_TRUE(box.AddSystemAlertInfo(7, 32667, "first"));
  EXPECT_FALSE(box.AddSystemAlertInfo(7, 32667, "again")) << "a duplicate";
  // Code 7 is already raised on 32667, but a duplicate needs both the same code and the same pin,
  // so this one is accepted.
  EXPECT_TRUE(box.AddSystemAlertInfo(7, 32668, "other pin"));
  EXPECT_TRUE(box.AddSystemAlertInfo(8, 32667, "second"));
  EXPECT_EQ(box.GetAlertCount(), 3);
  EXPECT_EQ(box.GetLastAlertCode(), 8);
  // The text given is empty while the alert was raised with "other pin": the code and the pin
  // number are enough to find it.
  EXPECT_TRUE(box.RemoveSystemAlert(7, 32668, ""));
  EXPECT_FALSE(box.RemoveSystemAlert(7, 32668, ""));
  // Three accepted alerts give three times 40 and the one removal gives 41. The refused calls
  // before it notify nobody.
  EXPECT_EQ(recorder.Take(), (std::vector<int32_t>{40, 40, 40, 41}));

  // Disabling the pin removes every alert, one removal each.
  box.Take();
  // Alerts 7 and 8 are still raised on this pin, which is why disabling it must produce exactly
  // two 41s.
  CIoBox::CIoPin pin = box.GetPin(32667, 1003);
  pin.Enable = false;
  EXPECT_TRUE(box.SetPin(pin));
  EXPECT_EQ(box.GetAlertCount(), 0);
  EXPECT_EQ(recorder.Take(), (std::vector<int32_t>{41, 41}));
  // Taken once into a variable, because Take empties the list and the search below needs both ends
  // of the same vector.
  const auto events = box.Take();
  EXPECT_NE(std::find(events.begin(), events.end(), CTestSystemIoBox::SEvent{39, 32667, "Disable System Alert Pin"}),
            events.end());
  EXPECT_EQ(box.GetPin(32667, 1003).State, 0);
  EXPECT_FALSE(box.AddSystemAlertInfo(9, 32667, "third")) << "the pin is disabled";
  EXPECT_TRUE(recorder.Take().empty());
  pin.PinNumber = 5;
  EXPECT_FALSE(box.SetPin(pin)) << "only 32667 is the alert pin";
}

TEST(SystemIoBox, AlertTexts) {
  struct SCase {
    int32_t Category, Level, Detail;
    const char* Text;
    bool Known;
  };
  // The text depends on category, level and detail together: 17 with level 3 has different texts
  // for details 1 and 2, and the same category with level 2 has none. An unmatched code returns
  // false but still fills in "Unknown".
  const SCase cases[] = {
      {15, 3, 1, "DISK FULL", true},
      {9, 3, 1, "VIDEO LOSS", true},
      {17, 3, 1, "RECORD COUNT", true},
      {17, 3, 2, "SYSTEM ERROR : Recording abnormality stop.", true},
      {9, 3, 2, "Unknown", false},
      {17, 2, 1, "Unknown", false},
  };
  for (const SCase& c : cases) {
    CStdStr text;
    EXPECT_EQ(GetSystemAlertCategoryText(MakeErrorCode(1, c.Category, 5, c.Level, c.Detail), text), c.Known);
    EXPECT_EQ(text, c.Text);
  }
}

// Kept at file level because the recording function receives no context through which it could
// reach a test's own list.
std::vector<std::tuple<int32_t, bool, int32_t>> g_PinStates;
bool RecordPinState(int32_t code, bool state, const SObvCoreDeviceId&, int32_t pin) {
  g_PinStates.emplace_back(code, state, pin);
  return true;
}

TEST(SystemIoBox, AbnormalStopsClearThemselvesAfterTenSeconds) {
  SSystemAlertHandler handler;
  handler.SetPinState = RecordPinState;
  // Must be in place before the idle passes, whose clearing is observed through this handler
  // alone.
  SetSystemAlertHandler(handler);
  g_PinStates.clear();
  CTestSystemIoBox box(true);
  const int32_t stop = MakeErrorCode(1, 17, 6, 3, 2);
  ASSERT_TRUE(box.AddSystemAlertInfo(stop, 32667, "stop"));
  // Differs from the stop in its last detail only, 1 instead of 2, and must not be cleared by the
  // passes below.
  ASSERT_TRUE(box.AddSystemAlertInfo(MakeErrorCode(1, 17, 6, 3, 1), 32667, "count"));
  SSystemAlertInfo last;
  // The later alert's time is the reference. The stop was raised just before it, so at the
  // 9-second pass the stop is slightly older than 9 seconds, still short of ten.
  ASSERT_TRUE(box.GetLastAlertInfo(last));
  box.IdlePass(last.Time + CTimeInterval(9 * kSecond));
  EXPECT_TRUE(g_PinStates.empty());
  // At 11 seconds the handler is asked once to set the pin state to false, for the stop alert and
  // not for the count alert.
  box.IdlePass(last.Time + CTimeInterval(10 * kSecond + kSecond));
  EXPECT_EQ(g_PinStates, (std::vector<std::tuple<int32_t, bool, int32_t>>{{stop, false, 32667}}));
  SetSystemAlertHandler(SSystemAlertHandler());
}

TEST(SystemIoBox, OutputCommandsAreCheckedAndKept) {
  CTestSystemIoBox box(true);
  CIoBox::CIoPin pin;
  pin.Type = 4;
  pin.PinNumber = 1;
  pin.Name = "Siren";
  box.AddPin(pin);
  // The box began with its alert pin, and the siren pin added afterwards was placed ahead of it,
  // at index 0.
  EXPECT_EQ(box.GetPinByIndex(1).Type, 1003) << "the alert pin stays last";
  SSystemOutputCommand command;
  command.PinNumber = 1;
  // A command needs host, numeric port and path, or the %camera placeholder, which goes without a
  // port. An empty text is valid and means no command.
  const std::pair<const char*, bool> texts[] = {
      {"http://10.0.0.5:8080/command/on", true},
      {"http://%camera/command/on", true},
      {"", true},
      {"http://10.0.0.5/command/on", false},       // no port
      {"http://10.0.0.5:8080", false},             // no path
      {"http://10.0.0.5:80/a b", false},           // a blank
      {"http://10.0.0.5:80/a\r\nX: y", false},     // a line break
      {"http://10.0.0.5:8x/on", false},
  };
  for (const auto& [text, valid] : texts) {
    command.OnCommand = text;
    EXPECT_EQ(box.UpdateOutputCommand(command), valid) << text;
  }
  // The loop left a refused text in the record, so a valid one is put back before the other
  // settings are tested.
  command.OnCommand = "http://10.0.0.5:8080/command/on";
  command.UseProxy = true;
  command.ReceiveTimeOut = 3000;
  ASSERT_TRUE(box.UpdateOutputCommand(command));
  command.PinNumber = 2;
  EXPECT_FALSE(box.UpdateOutputCommand(command)) << "no record of that pin";

  CStructuredElement pins("pins");
  // The flag true writes the pins into the element; false, used on the copy, reads them back from
  // it.
  box.SerializePins(pins, true);
  CTestSystemIoBox copy(true);
  copy.SerializePins(pins, false);
  SSystemOutputCommand back;
  ASSERT_TRUE(copy.GetOutputCommand(1, back));
  EXPECT_EQ(back.OnCommand, "http://10.0.0.5:8080/command/on");
  EXPECT_TRUE(back.UseProxy);
  EXPECT_EQ(back.ReceiveTimeOut, 3000);
  // The siren and the alert pin. The copy had its own alert pin before reading, so a count of 3
  // would mean that it was added twice.
  EXPECT_EQ(copy.GetPinCount(), 2);

  // An output without a command pair is not switched at all.
  CIoBox::CIoPin plain;
  // Type 3 is an output without commands, unlike the type 4 pins used elsewhere. The refused
  // switch must leave both the state and the Changed flag alone.
  plain.Type = 3;
  plain.PinNumber = 9;
  box.AddPin(plain);
  EXPECT_FALSE(box.SetSystemOutput(9, 1, {}));
  EXPECT_EQ(box.GetOutputPinState(9), 0);
  EXPECT_FALSE(box.GetPin(9, 3).Changed);
}

// A fake camera answering every request; its requests are read from its output.
class CCameraPeer {
 public:
  // Starts the camera script and reads its output until it reports its port. The -u switch keeps
  // Python from buffering, so the lines arrive as they are printed. If the output ends first, Port
  // stays 0, which the tests check before going on.
  explicit CCameraPeer(const CTempFolder& folder) {
    const std::string routes = folder.Write("routes.json", R"({"*": {"body": "OK"}})");
    EXPECT_TRUE(m_Peer.Start({"/usr/bin/python3", "-u", REELVANT_SOURCE_DIR "/tools/peers/fake_camera.py", routes}, true));
    std::string line;
    while (m_Peer.ReadLine(line)) {
      if (line.rfind("fake camera listening on port ", 0) == 0) {
        // The prefix is 30 characters long, so the rest of the line is the port number.
        Port = std::stoi(line.substr(30));
        break;
      }
    }
  }
  // The target of the next request; empty when none comes.
  std::string NextRequest() {
    // Skips other output and cuts the 12 characters of "REQUEST GET ", so "REQUEST GET /on" gives
    // "/on". It blocks until a request is logged or the output ends, which lets a test wait for a
    // request that is still under way.
    std::string line;
    while (m_Peer.ReadLine(line)) {
      if (line.rfind("REQUEST GET ", 0) == 0) return line.substr(12);
    }
    return std::string();
  }

  int Port = 0;

 private:
  CPeerProcess m_Peer;
};

std::map<int32_t, int> g_CameraPorts;
// Finds the port by the camera's local id; for an unknown camera it returns false and leaves the
// address untouched.
bool CameraAddress(const SObvCoreDeviceId& camera, CSystemIoBox::SCameraAddress& address) {
  const auto found = g_CameraPorts.find(camera.LocalId);
  if (found == g_CameraPorts.end()) return false;
  address.ServerName = "127.0.0.1";
  address.ServerPort = found->second;
  return true;
}

struct SOutputFixture {
  explicit SOutputFixture(const char* on, const char* off, int32_t pulse = 0, bool invert = false) : Box(false) {
    CIoBox::CIoPin pin;
    pin.Type = 4;
    pin.PinNumber = 1;
    pin.Name = "Siren";
    pin.PulseDuration = pulse;
    pin.Invert = invert;
    // The pin has to be added first, since a command for a pin without a record is refused.
    Box.AddPin(pin);
    SSystemOutputCommand command;
    command.PinNumber = 1;
    command.OnCommand = on;
    command.OffCommand = off;
    EXPECT_TRUE(Box.UpdateOutputCommand(command));
  }
  CTestSystemIoBox Box;
};

std::string Url(const CCameraPeer& peer, const char* path) {
  return "http://127.0.0.1:" + std::to_string(peer.Port) + path;
}

TEST(SystemIoBoxOutputs, SwitchesSendTheirRequests) {
  CTempFolder folder;
  CCameraPeer camera(folder);
  ASSERT_NE(camera.Port, 0);
  {
    // A pulse: On at the first pass, Off at the first pass two seconds later.
    SOutputFixture fixture(Url(camera, "/command/on?x=1").c_str(), Url(camera, "/command/off").c_str(), 2000);
    // SetSystemOutput only marks the switch; the request goes out with the idle pass.
    CTestSystemIoBox& box = fixture.Box;
    ASSERT_TRUE(box.SetSystemOutput(1, 1, {}));
    const CDateTime start = CDateTime::Now();
    box.IdlePass(start);
    EXPECT_EQ(camera.NextRequest(), "/command/on?x=1");
    // Drops the events of switching on, so that the check below sees just the one raised when the
    // pulse ends.
    box.Take();
    box.IdlePass(start + CTimeInterval(kSecond));
    EXPECT_EQ(box.GetOutputPinState(1), 1);
    box.IdlePass(start + CTimeInterval(2 * kSecond));
    EXPECT_EQ(camera.NextRequest(), "/command/off");
    EXPECT_EQ(box.GetOutputPinState(1), 0);
    EXPECT_EQ(box.Take(), (std::vector<CTestSystemIoBox::SEvent>{{4, 1, "Set Output"}}));
  }
  {
    // The same camera serves both blocks; the first box is gone by now, so its requests cannot mix
    // with these.
    SOutputFixture fixture(Url(camera, "/on").c_str(), Url(camera, "/inverted-off").c_str(), 0, true);
    ASSERT_TRUE(fixture.Box.SetSystemOutput(1, 1, {}));
    fixture.Box.IdlePass(CDateTime::Now());
    EXPECT_EQ(camera.NextRequest(), "/inverted-off") << "an inverted pin sends the Off command";
  }
}

TEST(SystemIoBoxOutputs, CameraCommandsGoToEveryLinkedCamera) {
  CTempFolder first;
  CTempFolder second;
  CCameraPeer a(first);
  CCameraPeer b(second);
  ASSERT_NE(a.Port, 0);
  ASSERT_NE(b.Port, 0);
  // Two separate camera processes, told apart by local id, so each one's output proves that it got
  // its own request from the single %camera command.
  g_CameraPorts = {{11, a.Port}, {12, b.Port}};
  CSystemIoBox::SetCameraAddressLookup(CameraAddress);
  SOutputFixture fixture("http://%camera/command/alarm", "");
  ASSERT_TRUE(fixture.Box.SetSystemOutput(1, 1, {SObvCoreDeviceId(11, 0, ""), SObvCoreDeviceId(12, 0, "")}));
  fixture.Box.IdlePass(CDateTime::Now());
  EXPECT_EQ(a.NextRequest(), "/command/alarm");
  EXPECT_EQ(b.NextRequest(), "/command/alarm");
  CSystemIoBox::SetCameraAddressLookup(nullptr);
}

TEST(SystemIoBoxOutputs, AFailedRequestClearsItsPin) {
  // Port 1 on this host refuses the connection.
  SOutputFixture fixture("http://127.0.0.1:1/command/on", "");
  ASSERT_TRUE(fixture.Box.SetSystemOutput(1, 5, {}));
  EXPECT_EQ(fixture.Box.GetPin(1, 4).Value1, 5);
  fixture.Box.IdlePass(CDateTime::Now());
  // The refusal may be noticed after IdlePass has returned, so the test waits for the event before
  // it reads the pin.
  ASSERT_TRUE(fixture.Box.WaitForEvent({4, 1, "Clear Output"}));
  EXPECT_EQ(fixture.Box.GetOutputPinState(1), 0);
  EXPECT_EQ(fixture.Box.GetPin(1, 4).Value1, 0);
}

}  // namespace
