// The status monitor's pin and user tables: what each "iobox" and "user" element stores and
// reports, the key wrap, system alerts, the hand-over of analytics values to a local box,
// the queries, and the queries from other threads while the stream updates the tables.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/camera/Camera.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/iobox/IoBox.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/IoManager.h"
#include "core/remote/tests/RemoteTestSupport.h"

namespace {

// The clock counts in units of 100 ns: the first test below expects three steps of 1000 ms to add
// 3 * 1000 * 10000. A fixed start lets the tests compare stored times exactly.
constexpr uint64_t kPinStart = 133000000000000000ULL;
constexpr const char* kServer = "192.0.2.7";

// A monitor whose port names the server, with its clock at kPinStart.
class CMonitorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records take their server name from this port. Pin() writes another name into each element,
    // so a lookup with Box() succeeds only if the element's own servername is ignored.
    m_Port.SetServerName(kServer);
    Monitor.Create(&m_Port, &m_Packetiser, &m_FlowController);
    Monitor.Clock.Set(kPinStart);
  }

  CTcpIpPort m_Port{true};
  CHttpPacketiser m_Packetiser{true};
  CHttpFlowController m_FlowController{true};

 public:
  // Declared after the port, packetiser and flow controller, so it is destroyed before them. It
  // was handed plain pointers to all three in SetUp.
  CTestStatusMonitor Monitor;
};

// The attributes go into the pin tag as they stand, so callers write the quotes themselves. The
// servername differs from kServer on purpose.
std::string Pin(const std::string& attributes, const std::string& inner = "", int32_t box = 5) {
  return "<iobox ID=\"" + std::to_string(box) + "\" servername=\"elsewhere\"><pin " + attributes + ">" + inner +
         "</pin></iobox>";
}

// The id under which the tables file a box of the server: local id 0, the box's own id as the
// remote id, and the port's server name.
SObvCoreDeviceId Box(int32_t id = 5) { return SObvCoreDeviceId(0, id, kServer); }

// Reduces notices to (notify id, key) pairs, so one comparison checks their number, their order
// and their contents.
std::vector<std::pair<int32_t, int32_t>> Ids(const std::vector<SNotice>& notices) {
  std::vector<std::pair<int32_t, int32_t>> ids;
  for (const SNotice& notice : notices) ids.emplace_back(notice.NotifyId, notice.Data);
  return ids;
}

using CRemotePinTable = CMonitorFixture;

// The steps share one monitor and build on each other: a step's expected key and record count
// depend on all the steps before it, so inserting or moving one shifts the numbers that follow.
TEST_F(CRemotePinTable, EachElementStoresAndReportsOnlyWhatChanged) {
  // The second number of each pair is the notify id seen in the steps: 3 for inputs and analytics,
  // 4 for outputs.
  CNoticeCollector notices({{10, 3}, {10, 4}});
  struct SStep {
    const char* Name;
    std::string Element;
    std::vector<std::pair<int32_t, int32_t>> Posted;  // NotifyID, key
    // Records stored after the step, counted over all boxes.
    size_t Pins;
  };
  // Only 11 and 12 may end up as linked devices. The entry with id 0 and the lens are left out,
  // and the mixed spelling of the tags does not stop the scan before 12.
  const std::string cameras =
      "<cameras><camera id=\"11\"/><Camera ID=\"0\"/><lens id=\"3\"/><camera id=\"12\"/></cameras>";
  // A new record takes the next key and a change keeps the key it has. Number 1 on box 5 is key 1
  // as an input and key 2 as an output, and number 1 on box 6 is key 5. From "no stream type" on,
  // each element is dropped: no notice, and the count stays at 5.
  const SStep steps[] = {
      {"new input",
       Pin(R"(number="1" name="Door" type="input" eventtype="alarm" streamtype="0" state="1" rawdata="0")"),
       {{3, 1}},
       1},
      {"equal repeat", Pin(R"(number="1" name="Door" type="input" streamtype="0" state="1" rawdata="0")"), {}, 1},
      {"raw data changes",
       Pin(R"(number="1" type="input" streamtype="0" state="1" rawdata="7")", cameras),
       {{3, 1}},
       1},
      {"output of the same number",
       Pin(R"(number="1" type="output" streamtype="0" state="1" rawdata="0")"),
       {{4, 2}},
       2},
      {"type written in capitals", Pin(R"(number="2" type="Input" streamtype="0" state="1" rawdata="0")"), {{3, 3}}, 3},
      {"analytics",
       Pin(R"(number="3" name="Zone " comment="north" type="wqz" streamtype="0" state="1" rawdata="2")"),
       {{3, 4}},
       4},
      {"another box", Pin(R"(number="1" type="input" streamtype="0" state="1" rawdata="0")", "", 6), {{3, 5}}, 5},
      {"no stream type", Pin(R"(number="4" type="input" state="1" rawdata="0")"), {}, 5},
      {"no state", Pin(R"(number="4" type="input" streamtype="0" rawdata="0")"), {}, 5},
      {"no raw data", Pin(R"(number="4" type="input" streamtype="0" state="1")"), {}, 5},
      {"no number", Pin(R"(type="input" streamtype="0" state="1" rawdata="0")"), {}, 5},
      {"no pin", "<iobox ID=\"5\"><nip/></iobox>", {}, 5},
      {"no box id",
       "<iobox><pin number=\"4\" type=\"input\" streamtype=\"0\" state=\"1\" rawdata=\"0\"/></iobox>",
       {},
       5},
      {"not XML", "<iobox ID=\"5\"><pin></iobox>", {}, 5},
  };
  for (const SStep& step : steps) {
    SCOPED_TRACE(step.Name);
    // Each step gets its own second, so a record's time tells which step wrote it last.
    Monitor.Clock.AdvanceMs(1000);
    Monitor.HandleIoBoxElement(step.Element.c_str(), "iobox");
    EXPECT_EQ(Ids(notices.Take()), step.Posted);
    EXPECT_EQ(Monitor.GetPins().size(), step.Pins);
  }

  SRemotePinRecord door;
  // The lookup goes by key, not by pin number: key 3 below is the pin with number 2.
  ASSERT_TRUE(Monitor.GetPinRecord(1, door));
  // The third step changed this record without giving a name, and the name from the first step is
  // still there.
  EXPECT_EQ(door.Name, "Door");
  EXPECT_EQ(door.Type, 0);
  EXPECT_EQ(door.RawData, 7);
  EXPECT_TRUE(door.DeviceId.Equals(Box()));
  EXPECT_EQ(door.DeviceId.ServerName, kServer);
  // The stored record keeps the time of its last change, not of the equal repeat.
  EXPECT_EQ(door.Time.GetValue(), kPinStart + 3 * 1000 * 10000ULL);
  ASSERT_EQ(door.LinkedDevices.size(), 2u);
  EXPECT_TRUE(door.LinkedDevices[0].Equals(SObvCoreDeviceId(0, 11, kServer)));
  EXPECT_TRUE(door.LinkedDevices[1].Equals(SObvCoreDeviceId(0, 12, kServer)));
  SRemotePinRecord record;
  ASSERT_TRUE(Monitor.GetPinRecord(3, record));
  // Type names are matched with their case: "Input" is not recognised and gives -1. The pin is
  // still stored, and it was reported with the input notice.
  EXPECT_EQ(record.Type, -1);
  ASSERT_TRUE(Monitor.GetPinRecord(4, record));
  EXPECT_EQ(record.Type, 1006);
  // The stored name is made of two attributes, name "Zone " and comment "north".
  EXPECT_EQ(record.Name, "Zone north");
  EXPECT_FALSE(Monitor.GetPinRecord(99, record));
}

// Input 1 and output 1 of the same box are separate records with different states and cameras, so
// an answer taken from the wrong class shows up at once.
TEST_F(CRemotePinTable, QueriesTellTheInputAndOutputClassesApart) {
  Monitor.HandleIoBoxElement(
      Pin(R"(number="1" type="input" streamtype="0" state="1" rawdata="9")", "<cameras><camera id=\"11\"/></cameras>")
          .c_str(),
      "iobox");
  Monitor.HandleIoBoxElement(
      Pin(R"(number="1" type="output" streamtype="0" state="2" rawdata="0")", "<cameras><camera id=\"12\"/></cameras>")
          .c_str(),
      "iobox");
  Monitor.HandleIoBoxElement(
      Pin(R"(number="2" type="input" streamtype="0" state="0" rawdata="0")", "<cameras><camera id=\"13\"/></cameras>")
          .c_str(),
      "iobox");

  EXPECT_EQ(Monitor.GetPinState(Box(), 1), 1);
  EXPECT_EQ(Monitor.GetPinRawData(Box(), 1), 9);
  EXPECT_EQ(Monitor.GetOutputPinState(Box(), 1), 2);
  // A pin that is not stored answers 0, the same as an inactive one. The state alone does not tell
  // the two apart.
  EXPECT_EQ(Monitor.GetPinState(Box(6), 1), 0);
  EXPECT_EQ(Monitor.GetOutputPinState(Box(), 2), 0);

  std::vector<SObvCoreDeviceId> linked;
  // The type argument only selects the class to search. The pin came in as "input", which is
  // stored as type 0, and 1003 finds it as well.
  ASSERT_TRUE(Monitor.GetPinLinkedDevices(Box(), 1, 1003, linked));
  ASSERT_EQ(linked.size(), 1u);
  EXPECT_EQ(linked[0].RemoteId, 11);
  ASSERT_TRUE(Monitor.GetPinLinkedDevices(Box(), 1, 3, linked));
  // The vector still held camera 11 from the call before; finding 12 in front shows that the query
  // replaces the contents instead of appending.
  EXPECT_EQ(linked[0].RemoteId, 12);
  // Pin 2 exists as an input only, so asking for it with an output type fails.
  EXPECT_FALSE(Monitor.GetPinLinkedDevices(Box(), 2, 3, linked));

  // A camera counts only if the record that links it is an input and its state is not 0. Camera 11
  // hangs on input 1, which has state 1.
  EXPECT_TRUE(Monitor.IsDeviceLinkedToActiveInput(SObvCoreDeviceId(0, 11, kServer)));
  EXPECT_FALSE(Monitor.IsDeviceLinkedToActiveInput(SObvCoreDeviceId(0, 12, kServer)));  // an output
  EXPECT_FALSE(Monitor.IsDeviceLinkedToActiveInput(SObvCoreDeviceId(0, 13, kServer)));  // inactive
}

TEST_F(CRemotePinTable, KeysStartAgainAtOneAfter32767) {
  SRemotePinRecord record;
  record.DeviceId = Box();
  record.Type = 0;
  // Each number is a new record and uses up one key: number 0 gets key 1, and number 32766 gets
  // key 32767, the last one before the wrap.
  for (int32_t number = 0; number < 32767; ++number) {
    record.Number = number;
    Monitor.Clock.Set(kPinStart + 1);
    ASSERT_TRUE(Monitor.UpdatePin(record));
    // UpdatePin writes the key into the caller's record. The same record is used again each round,
    // so the key left from the round before must be overwritten.
    ASSERT_EQ(record.Key, number + 1);
    // Stored in the future, so the purge takes it again and the table stays small.
    Monitor.Clock.Set(kPinStart);
    Monitor.PurgePins(false, 0);
  }
  // A number the loop did not use, so this is a new record that needs the next key. After 32767
  // that is 1, neither 0 nor 32768.
  record.Number = -5;
  ASSERT_TRUE(Monitor.UpdatePin(record));
  EXPECT_EQ(record.Key, 1);
}

TEST_F(CRemotePinTable, SystemAlertsWithoutRawDataOnlyClearTheOtherState) {
  // Listens before the first UpdatePin, so the empty Take below also shows that UpdatePin posts no
  // input notice itself; the element handlers do.
  CNoticeCollector notices({{10, 3}});
  SRemotePinRecord earlier;
  earlier.DeviceId = Box();
  earlier.Type = 1003;
  earlier.Number = 1;
  earlier.State = 0;
  ASSERT_TRUE(Monitor.UpdatePin(earlier));
  earlier.Number = 2;
  earlier.State = 1;
  ASSERT_TRUE(Monitor.UpdatePin(earlier));

  // Raw data 0 makes this a mere state report. The alert is now in state 1, so the record with
  // state 0 goes, the one with state 1 stays, and no new pin is stored.
  Monitor.HandleIoBoxElement(Pin(R"(number="1" type="alert" state="1" rawdata="0")").c_str(), "iobox");
  EXPECT_TRUE(notices.Take().empty());
  const std::vector<SRemotePinRecord> pins = Monitor.GetPins();
  ASSERT_EQ(pins.size(), 1u);
  EXPECT_EQ(pins[0].State, 1);
  EXPECT_EQ(Monitor.GetSystemAlert().State, 1);

  // With raw data the alert is a pin of its own; no stream type is needed.
  Monitor.HandleIoBoxElement(Pin(R"(number="3" type="alert" state="1" rawdata="4" alerttext="Disk HTTP full")").c_str(),
                             "iobox");
  // Keys 1 and 2 went to the two records above. The removal of one of them does not free its key,
  // so this pin gets 3.
  EXPECT_EQ(Ids(notices.Take()), (std::vector<std::pair<int32_t, int32_t>>{{3, 3}}));
  EXPECT_EQ(Monitor.GetSystemAlert().AlertText, "Disk HTTP full");
  EXPECT_EQ(Monitor.GetSystemAlert().State, 1);
}

// Users have a key sequence of their own that starts at 1, and the notice carries that key, not
// the user's ID.
TEST_F(CRemotePinTable, UsersAreReportedOnChangeAndForgottenAMinuteAfterIt) {
  CNoticeCollector notices({{13, 37}});
  const char* const login = R"(<user ID="7" name="ann" fullname="Ann Lee" loginstate="1"/>)";
  const char* const logout = R"(<user ID="7" name="ann" fullname="Ann Lee" loginstate="0"/>)";
  const std::vector<std::pair<int32_t, int32_t>> key1 = {{37, 1}};

  Monitor.HandleUserElement(login, "user");
  EXPECT_EQ(Ids(notices.Take()), key1);
  Monitor.HandleUserElement(login, "user");
  EXPECT_TRUE(notices.Take().empty());
  // The logout is a change and restarts the minute. The record written at 0 s is changed at 30 s
  // and expires at 90 s, not at 60 s.
  Monitor.Clock.AdvanceMs(30000);
  Monitor.HandleUserElement(logout, "user");
  EXPECT_EQ(Ids(notices.Take()), key1);
  ASSERT_EQ(Monitor.GetUsers().size(), 1u);
  EXPECT_EQ(Monitor.GetUsers()[0].FullName, "Ann Lee");

  // A minute after its last change the record goes with the next element.
  Monitor.Clock.AdvanceMs(60000);
  // This element purges user 7 first and then stores user 8 under key 2. The login of user 7 after
  // it finds no record, so it counts as new and gets key 3 instead of its old key 1.
  Monitor.HandleUserElement(R"(<user ID="8" loginstate="1"/>)", "user");
  Monitor.HandleUserElement(login, "user");
  EXPECT_EQ(Ids(notices.Take()), (std::vector<std::pair<int32_t, int32_t>>{{37, 2}, {37, 3}}));

  // An element without an ID or without a loginstate is ignored.
  Monitor.HandleUserElement(R"(<user name="x" loginstate="1"/>)", "user");
  Monitor.HandleUserElement(R"(<user ID="9"/>)", "user");
  EXPECT_TRUE(notices.Take().empty());

  Monitor.LogoutAllUsers();
  // Both remaining users were logged in, so each is reported once, in the order of their keys.
  EXPECT_EQ(Ids(notices.Take()), (std::vector<std::pair<int32_t, int32_t>>{{37, 2}, {37, 3}}));
  for (const SRemoteUserRecord& user : Monitor.GetUsers()) EXPECT_FALSE(user.LoggedIn);
}

TEST_F(CRemotePinTable, CloseFindsNoPinForTheSystemAlertRecordAndPostsNothing) {
  CNoticeCollector notices({{10, 42}}, 1);
  CNoticeCollector closedPosts({{10, 42}});
  Monitor.HandleIoBoxElement(Pin(R"(number="1" type="alert" state="0" rawdata="0")").c_str(), "iobox");
  // The input shares number 1 with the alert but is a different pin. The table is therefore not
  // empty when Close looks for the alert's pin, and the input must not be taken for it.
  Monitor.HandleIoBoxElement(Pin(R"(number="1" type="input" streamtype="0" state="1" rawdata="0")").c_str(), "iobox");
  ASSERT_EQ(Monitor.GetSystemAlert().State, 0);
  Monitor.Close(true, false);
  EXPECT_TRUE(notices.Take().empty());
  EXPECT_TRUE(closedPosts.Take().empty());
}

// A local box that mirrors a server's box and records the values handed to it.
class CRecordingBox : public CIoBox {
 public:
  explicit CRecordingBox(int32_t type) : CIoBox(true, type) {}
  // The first number of a row names the setter: 1 for output, 2 for object and 3 for library pins.
  // Rows have seven numbers whichever setter ran; this one fills the two values it lacks with 0.
  void SetOutputPinValues(int32_t number, int32_t state, int32_t value, int32_t value2) override {
    Calls.push_back({1, number, state, value, value2, 0, 0});
  }
  void SetObjectPinState(int32_t number, int32_t state, int32_t value, int32_t value2, int32_t value3,
                         int32_t value4) override {
    Calls.push_back({2, number, state, value, value2, value3, value4});
  }
  bool SetLibraryPinState(int32_t number, int32_t state, int32_t value, int32_t value2, int32_t value3,
                          int32_t value4) override {
    Calls.push_back({3, number, state, value, value2, value3, value4});
    return true;
  }
  std::vector<std::vector<int32_t>> Calls;
};

class CMirroringIoManager : public CIoManager {
 public:
  // Files the device under the id it has at this moment, so SetDeviceId must come before this
  // call.
  void Mirror(CDevice* device) {
    CWriteLockGuard guard(m_RemoteLock);
    m_RemoteDevices.emplace_back(device->GetDeviceId(), device);
  }
};

// Stream type 1 marks values meant for a local box. If box type and pin type fit, the element is
// used up and never stored, even when a value is missing and nothing can be handed over. If they
// do not fit, it is stored like an ordinary input.
TEST_F(CRemotePinTable, AnalyticsInputsGoToTheLocalBoxThatMirrorsTheServersBox) {
  // No monitor is given this manager, yet the boxes are found through it, so it has to exist
  // before the first element is handled.
  CMirroringIoManager manager;
  struct SCase {
    const char* Name;
    int32_t BoxType;
    int32_t PinType;
    std::string Attributes;
    std::vector<int32_t> Call;  // empty: nothing handed over
    size_t Pins;                // stored records afterwards
  };
  // Four different values, so the recorded call shows which attribute went to which argument.
  const std::string values = R"(rawdata="5" rawdata2="6" rawdata3="7" rawdata4="8")";
  const SCase cases[] = {
      {"test box, stream 1", 48, CIoBox::kDetectionPin, R"(streamtype="1" state="1" )" + values, {1, 2, 1, 5, 6, 0, 0}, 0},
      {"test box, stream 0", 48, CIoBox::kDetectionPin, R"(streamtype="0" state="1" )" + values, {}, 1},
      {"test box, no rawdata2", 48, CIoBox::kDetectionPin, R"(streamtype="1" state="1" rawdata="5")", {}, 0},
      {"object box", 40, CIoBox::kObjectDataPin, R"(streamtype="1" state="2" )" + values, {2, 2, 2, 5, 6, 7, 8}, 0},
      {"object box, no rawdata4",
       40,
       CIoBox::kObjectDataPin,
       R"(streamtype="1" state="2" rawdata="5" rawdata2="6" rawdata3="7")",
       {},
       0},
      {"library box", 50, CIoBox::kLibraryPin, R"(streamtype="1" state="3" )" + values, {3, 2, 3, 5, 6, 7, 8}, 0},
      {"pin of another type", 48, CIoBox::kInputPin, R"(streamtype="1" state="1" )" + values, {}, 1},
      {"box of another type", 57, CIoBox::kDetectionPin, R"(streamtype="1" state="1" )" + values, {}, 1},
  };
  // The manager keeps the boxes of earlier cases, so each case takes a fresh id, starting at 101.
  // With a repeated id an earlier box could be found instead.
  int32_t boxId = 100;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new monitor for each case, so the record count at the end is that case's alone.
    CTestStatusMonitor monitor;
    monitor.Create(&m_Port, &m_Packetiser, &m_FlowController);
    CNoticeCollector activity({{10, 5}});
    auto* box = new CRecordingBox(c.BoxType);
    box->SetDeviceId(SObvCoreDeviceId(0, ++boxId, kServer));
    CIoBox::CIoPin pin;
    pin.Type = c.PinType;
    // Must equal the number in the element below, or the box has no matching pin.
    pin.PinNumber = 2;
    box->AddPin(pin);
    manager.Mirror(box);

    // The element says "input" in each case. It is the type of the local box's pin that decides
    // about the hand-over.
    monitor.HandleIoBoxElement(Pin("number=\"2\" type=\"input\" " + c.Attributes, "", boxId).c_str(), "iobox");
    if (c.Call.empty()) {
      EXPECT_TRUE(box->Calls.empty());
      EXPECT_TRUE(activity.Take().empty());
    } else {
      ASSERT_EQ(box->Calls.size(), 1u);
      EXPECT_EQ(box->Calls[0], c.Call);
      const std::vector<SNotice> posted = activity.Take();
      ASSERT_EQ(posted.size(), 1u);
      // The activity notice names the local box as its caller and carries the pin number, not a
      // key of the monitor's table.
      EXPECT_EQ(posted[0].Caller, static_cast<void*>(box));
      EXPECT_EQ(posted[0].Data, 2);
    }
    EXPECT_EQ(monitor.GetPins().size(), c.Pins);
  }
}

class CScheduledCamera : public CCamera {
 public:
  CScheduledCamera() : CCamera(true) {}
  // Reads and clears the flag in one step, so a request made by one element is not counted again
  // for the next.
  bool TakeForcedCheck() { return m_ScheduleCheckForced.exchange(false); }
};

// A camera manager that lists the cameras it is given.
class CListingCameraManager : public CDeviceManager {
 public:
  CListingCameraManager() { SetCategory(9); }
  void List(CDevice* device) {
    CWriteLockGuard guard(m_ListLock);
    m_Devices.push_back(device);
  }
  int32_t TypeFromName(const char*) override { return 0; }
  CStdStr NameFromType(int32_t) override { return CStdStr(); }
  CDevice* CreateNew(int32_t, const char*, bool, const char*, int32_t) override { return nullptr; }
};

TEST_F(CRemotePinTable, AChangedInputMakesTheCamerasCheckTheirSchedulesAtOnce) {
  CListingCameraManager manager;
  auto* camera = new CScheduledCamera();
  camera->SetDeviceId(1);
  manager.List(camera);

  struct SStep {
    const char* Name;
    std::string Element;
    bool Forced;
  };
  // The second step is a repeat only because the first has stored the pin. The third creates a new
  // record too, but an output does not touch the schedules.
  const SStep steps[] = {
      {"input changes", Pin(R"(number="1" type="input" streamtype="0" state="1" rawdata="0")"), true},
      {"input repeats", Pin(R"(number="1" type="input" streamtype="0" state="1" rawdata="0")"), false},
      {"output changes", Pin(R"(number="1" type="output" streamtype="0" state="1" rawdata="0")"), false},
      {"analytics changes", Pin(R"(number="1" type="wqz" streamtype="0" state="1" rawdata="0")"), true},
  };
  for (const SStep& step : steps) {
    SCOPED_TRACE(step.Name);
    Monitor.HandleIoBoxElement(step.Element.c_str(), "iobox");
    EXPECT_EQ(camera->TakeForcedCheck(), step.Forced);
  }
}

// The readers' results are ignored, as they depend on timing. The test is about the locking: a
// missing lock shows as a crash, a hang or a report from a thread checker.
TEST_F(CRemotePinTable, QueriesFromOtherThreadsWhileTheStreamUpdatesTheTables) {
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      // Each reader has its own record and vector, so the monitor's tables are the only data
      // shared here apart from the stop flag.
      SRemotePinRecord record;
      std::vector<SObvCoreDeviceId> linked;
      while (!done.load()) {
        Monitor.GetPinState(Box(), 1);
        Monitor.GetPinLinkedDevices(Box(), 1, 0, linked);
        Monitor.IsDeviceLinkedToActiveInput(SObvCoreDeviceId(0, 11, kServer));
        Monitor.GetPinRecord(1, record);
      }
    });
  }
  // Five pins and two states: pin 0 is sent with state 0 in round 0 and with state 1 in round 5.
  // As 5 is odd, the state flips at each visit, so each element really writes to the table.
  for (int round = 0; round < 300; ++round) {
    const std::string state = std::to_string(round % 2);
    Monitor.HandleIoBoxElement(Pin("number=\"" + std::to_string(round % 5) +
                                       "\" type=\"input\" streamtype=\"0\" state=\"" + state + "\" rawdata=\"0\"",
                                   "<cameras><camera id=\"11\"/></cameras>")
                                   .c_str(),
                               "iobox");
    Monitor.HandleUserElement(("<user ID=\"1\" loginstate=\"" + state + "\"/>").c_str(), "user");
  }
  // Must come before the joins, since the readers loop until they see it.
  done = true;
  for (std::thread& reader : readers) reader.join();
  // Numbers 0 to 4, one record each, however often they were updated.
  EXPECT_EQ(Monitor.GetPins().size(), 5u);
}

}  // namespace
