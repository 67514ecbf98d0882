/*
 * Checks the library I/O box against a scripted plug-in instead of a camera. A test writes the
 * model's script and the files of replies, builds a box, calls the worker's hooks in its own
 * thread and compares pins, events, queued commands and the calls the plug-in logged. The script
 * has to be in place before the box is built, because pins and defaults follow from it. Log and
 * reply files live in one folder shared by all boxes, so a test empties the log before the step
 * whose calls it counts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/library/SwitchingIoBox.h"
#include "core/library/tests/RecordingIoBox.h"
#include "core/library/tests/ScriptedLibrary.h"
#include "core/runtime/StructuredElement.h"

namespace {

class SwitchingIoBoxes : public LibraryDevices {
 protected:
  void SetUp() override {
    LibraryDevices::SetUp();
    // The folder outlives each test, so replies left over from an earlier one would otherwise
    // answer this test's calls.
    for (const char* file : {"startalarm", "iostatus", "rawdata"}) CTempFolder::WriteText(Folder() / file, "");
  }
  // Writes the script first, since the box takes its pins and defaults from the capabilities it
  // describes. The box is quiet, so nothing happens between the test's own calls.
  static std::unique_ptr<CRecordingIoBox> MakeBox(const std::string& script) {
    Script(script);
    auto box = std::make_unique<CRecordingIoBox>(true, kScripted);
    box->Create(nullptr, nullptr, nullptr);
    return box;
  }
  // Lists the pins in index order as "type/number name", with " on" for enabled ones, so one
  // string comparison covers count, order, numbering and names.
  static std::string Pins(CIoBox& box) {
    std::string text;
    for (int32_t index = 0; index < box.GetPinCount(); ++index) {
      const CIoBox::CIoPin pin = box.GetPinByIndex(index);
      text += std::to_string(pin.Type) + "/" + std::to_string(pin.PinNumber) + " " + pin.Name.c_str() +
              (pin.Enable ? " on" : "") + "; ";
    }
    return text;
  }
};

constexpr const char* kDetectionModel = "inputs 2\noutputs 1\nmod 1\ntampering 1\nptzpresets 16\n";

TEST_F(SwitchingIoBoxes, PinsAndDefaultsFollowTheLibrarysCapabilities) {
  struct SCase {
    const char* Script;
    const char* Pins;
    const char* TamperLevel;
    const char* Threshold;
    bool RawData;
    size_t Positions;
  };
  // With 16 presets the position list has 17 entries, one per preset and one for the current
  // position. Detection without presets leaves a single entry, and no detection leaves none. The
  // detection pin takes the number after the last input: 3 after two inputs, 1 when there are
  // none.
  const SCase cases[] = {
      {kDetectionModel,
       "0/1 Input 1; 0/2 Input 2; 3/1 Output 1; 1004/3 VMD (Camera); 1008/4 TamperingAlarm; ", "1", "30", true, 17},
      // Tampering alone brings no pin: it rides on the detection.
      {"inputs 1\noutputs 1\ntampering 1\n", "0/1 Input 1; 3/1 Output 1; ", "0", "1", false, 0},
      {"uod 1\n", "1004/1 VMD (Camera); ", "1", "30", true, 1},
  };
  for (const SCase& c : cases) {
    auto box = MakeBox(c.Script);
    EXPECT_EQ(Pins(*box), c.Pins) << c.Script;
    EXPECT_EQ(ValueText(*box, "TamperLevel"), c.TamperLevel) << c.Script;
    EXPECT_EQ(ValueText(*box, "Threshold"), c.Threshold) << c.Script;
    EXPECT_EQ(box->HasRawDataObject(), c.RawData) << c.Script;
    EXPECT_EQ(box->GetPositionList().size(), c.Positions) << c.Script;
    EXPECT_EQ(box->GetTypeCode(), 61);
    EXPECT_EQ(box->GetName(), "SCRIPTED-1 IoBox");
  }
  // A model no library serves keeps its defaults and calls nothing.
  CSwitchingIoBox unserved(true, "JQM-Q99");
  EXPECT_EQ(unserved.GetPinCount(), 0);
  EXPECT_EQ(ValueText(unserved, "Manufacturer"), "Unknown");
}

TEST_F(SwitchingIoBoxes, AnEnabledPinStartsMonitoringAndPolling) {
  auto box = MakeBox(kDetectionModel);
  Calls();
  // Nothing enabled: monitoring stops and the worker may end.
  EXPECT_TRUE(box->OnIdleCommand(nullptr));
  EXPECT_EQ(Calls("StopAlarmMonitoring").size(), 1u);
  EXPECT_TRUE(box->TakeCommands().empty());

  ASSERT_TRUE(box->Enable(1, CIoBox::kInputPin));
  // One enabled pin turns the answer to false, and this pass both starts monitoring and queues the
  // status poll.
  EXPECT_FALSE(box->OnIdleCommand(nullptr));
  // The logged argument is the result the plug-in returned, so "1" here means the start succeeded.
  EXPECT_EQ(Arguments(Calls("StartAlarmMonitoring")), std::vector<std::string>{"1"});
  EXPECT_TRUE(box->IsAlarmMonitoring());
  EXPECT_EQ(box->TakeCommands(), std::vector<std::string>{"Request PinStatus"});
  // A failed start still polls; the poll answers false until monitoring runs.
  CTempFolder::WriteText(Folder() / "startalarm", "-200\n");
  // Monitoring is running at this point; this call makes the next idle pass start it again, which
  // then meets the scripted -200.
  box->OnDeviceNotUsed();
  EXPECT_FALSE(box->OnIdleCommand(nullptr));
  EXPECT_FALSE(box->IsAlarmMonitoring());
  EXPECT_EQ(box->TakeCommands(), std::vector<std::string>{"Request PinStatus"});
  EXPECT_FALSE(box->Run("Request PinStatus"));
  // The poll gives up before it reaches the library, so no status call is logged while monitoring
  // is off.
  EXPECT_TRUE(Calls("GetIoStatus").empty());
}

TEST_F(SwitchingIoBoxes, StatusEntriesSetThePinsTheyMatch) {
  auto box = MakeBox(kDetectionModel);
  // Input 1 is the only inverted pin, so its expected states below are the opposite of the
  // reply's.
  ASSERT_TRUE(box->Enable(1, CIoBox::kInputPin, true));
  ASSERT_TRUE(box->Enable(2, CIoBox::kInputPin));
  ASSERT_TRUE(box->Enable(3, CIoBox::kLibraryPin));
  ASSERT_TRUE(box->Enable(4, CSwitchingIoBox::kTamperingPin));
  box->OnIdleCommand(nullptr);
  box->TakeEvents();
  struct SCase {
    const char* Reply;
    bool Result;
    std::vector<int32_t> States;  // inputs 1 and 2, detection, tampering
    std::vector<std::string> Events;
  };
  // A reply is the call's result followed by number:kind:state entries, where kind 0 is an input,
  // 2 the detection and 4 tampering. In "1 1:0:0", input 1 reports 0 and shows 1 through its
  // inversion. The cases run on the same box, so each one's states start from the previous case.
  // Result -301 still applies its entries and counts as success, while -300 changes nothing and
  // answers false.
  const SCase cases[] = {
      // Inverted input 1 reads 1 from 0; the later of two entries for input 2 wins; an
      // audio-detection entry (kind 5) matches nothing; kind 2 is the detection pin.
      {"1 1:0:0 2:0:1 2:0:0 3:5:1 3:2:1 4:4:1",
       true,
       {1, 0, 1, 1},
       {"3 1 Input Change", "3 4 Input Change", "3 3 Activity Input Change"}},
      // An input number of the wrong kind is not that input.
      {"1 2:1:1 1:2:0", true, {1, 0, 1, 1}, {}},
      // A state out of range is logged and kept; inverted it reads 0.
      {"1 2:0:2", true, {1, 2, 1, 1}, {"3 2 Input Change"}},
      {"-301 1:0:1", true, {0, 2, 1, 1}, {"3 1 Input Change"}},
      {"-300", false, {0, 2, 1, 1}, {}},
  };
  std::string file;
  for (const SCase& c : cases) file += std::string(c.Reply) + "\n";
  // Each poll uses up one line; the -200 at the end is left for the poll after the loop.
  CTempFolder::WriteText(Folder() / "iostatus", file + "-200\n");
  for (const SCase& c : cases) {
    EXPECT_EQ(box->Run("Request PinStatus"), c.Result) << c.Reply;
    const std::vector<int32_t> states = {box->GetPin(1, 0).State, box->GetPin(2, 0).State, box->GetPin(3, 1004).State,
                                         box->GetPin(4, 1008).State};
    EXPECT_EQ(states, c.States) << c.Reply;
    EXPECT_EQ(box->TakeEvents(), c.Events) << c.Reply;
  }
  EXPECT_EQ(box->GetLastErrorText(), "Invalid Pin Status");
  // Any other failure opens the alarm stream anew.
  CTempFolder::WriteText(Folder() / "calls", "");
  EXPECT_FALSE(box->Run("Request PinStatus"));
  std::vector<std::string> restart;
  // The object's name is cut off, leaving operation and result, so calls on any object compare in
  // the order they were made.
  for (const std::string& call : Calls()) restart.push_back(call.substr(call.find(' ') + 1));
  // The failed poll itself stops and restarts monitoring, so it answers false although monitoring
  // is on again afterwards.
  EXPECT_EQ(restart, (std::vector<std::string>{"GetIoStatus -200", "StopAlarmMonitoring", "StartAlarmMonitoring 1"}));
  EXPECT_TRUE(box->IsAlarmMonitoring());
}

TEST_F(SwitchingIoBoxes, OutputsAreSentWithTheirPulsesAndRevertWhenRefused) {
  auto box = MakeBox(kDetectionModel);
  // The output is a pulse of 1500 ms: once switched on, the box has to switch it off by itself.
  ASSERT_TRUE(box->Enable(1, CIoBox::kAlarmOutputPin, false, 1500));
  box->OnIdleCommand(nullptr);
  CTempFolder::WriteText(Folder() / "calls", "");
  ASSERT_TRUE(box->SetOutput(1, 1, {}));
  box->TakeEvents();
  box->OnIdleCommand(nullptr);
  // The first field is the output's number and the last the level sent, here on.
  EXPECT_EQ(Arguments(Calls("SetAlarmOutput")), std::vector<std::string>{"1 -1 1"});
  CIoBox::CIoPin pin = box->GetPin(1, CIoBox::kAlarmOutputPin);
  // Sending the output starts the pulse's clock, which the next steps move back instead of
  // waiting.
  EXPECT_FALSE(pin.PulseStartTime.IsZero());
  // A pulse that began 1.5 s ago has run out: the output goes off and says so.
  pin.PulseStartTime = CDateTime::Now() - CTimeInterval(int64_t{1500} * kTicksPerMillisecond);
  box->SetPin(pin);
  // Clears the events so far, so the one checked below can come only from the pulse running out.
  box->TakeEvents();
  box->OnIdleCommand(nullptr);
  // No second SetOutput was made: the idle pass found 1500 ms elapsed and sent level 0.
  EXPECT_EQ(Arguments(Calls("SetAlarmOutput")), (std::vector<std::string>{"1 -1 1", "1 -1 0"}));
  EXPECT_EQ(box->GetOutputPinState(1), 0);
  EXPECT_EQ(box->TakeEvents(), std::vector<std::string>{"4 1 Output Change"});

  // The camera refuses: the pin shows the camera's state again and a later command is sent.
  Script(std::string(kDetectionModel) + "setoutput 0\n");
  auto refusing = MakeBox(std::string(kDetectionModel) + "setoutput 0\n");
  ASSERT_TRUE(refusing->Enable(1, CIoBox::kAlarmOutputPin, true));
  ASSERT_TRUE(refusing->SetOutput(1, 1, {}));
  refusing->TakeEvents();
  refusing->OnIdleCommand(nullptr);
  EXPECT_EQ(refusing->GetOutputPinState(1), 0);
  EXPECT_EQ(refusing->TakeEvents(), std::vector<std::string>{"4 1 Output Change"});
  EXPECT_EQ(refusing->GetLastErrorText(), "Failed to Change Output Io.");
  // The refusal put the pin back to 0, so asking for 1 is a change once more.
  ASSERT_TRUE(refusing->SetOutput(1, 1, {}));
  refusing->OnIdleCommand(nullptr);
  // Inverted: the level sent is the state's opposite.
  EXPECT_EQ(Arguments(Calls("SetAlarmOutput")).back(), "1 -1 0");
}

TEST_F(SwitchingIoBoxes, RawDataDrivesTheDetectionPin) {
  struct SCase {
    bool Invert;
    int32_t Pulse;
    const char* Replies;
    std::vector<int32_t> States;
    std::vector<size_t> EventCounts;
  };
  // A reply is the result followed by four values, and one nonzero value is enough for "on". In
  // the first case 0, 3, 3 gives states 0, 1, 1 and one event, as the repeat changes nothing.
  // Inverted, all zeros read 1 and the 9 reads 0. In the pulse case the second reading still
  // counts one event although the state stays 1, because the values changed.
  const SCase cases[] = {
      {false, 0, "1 0 0 0 0\n1 0 3 0 0\n1 0 3 0 0\n", {0, 1, 1}, {0, 1, 0}},
      {true, 0, "1 0 0 0 0\n1 0 0 0 9\n", {1, 0}, {0, 1}},
      // Within the pulse an off reading keeps the pin on; its values are stored.
      {false, 60000, "1 4 0 0 0\n1 0 0 0 0\n", {1, 1}, {1, 1}},
  };
  for (const SCase& c : cases) {
    auto box = MakeBox(kDetectionModel);
    ASSERT_TRUE(box->Enable(3, CIoBox::kLibraryPin, c.Invert, c.Pulse));
    // Enabling an inverted pin may already change its state, so events up to here are dropped
    // before counting.
    box->TakeEvents();
    CTempFolder::WriteText(Folder() / "rawdata", c.Replies);
    for (size_t reading = 0; reading < c.States.size(); ++reading) {
      EXPECT_TRUE(box->Run("Moving Object Detection RawData")) << c.Replies << reading;
      EXPECT_EQ(box->GetPin(3, CIoBox::kLibraryPin).State, c.States[reading]) << c.Replies << reading;
      EXPECT_EQ(box->TakeEvents().size(), c.EventCounts[reading]) << c.Replies << reading;
    }
  }
  auto box = MakeBox(kDetectionModel);
  CTempFolder::WriteText(Folder() / "rawdata", "-300 0 0 0 0\n");
  EXPECT_FALSE(box->Run("Moving Object Detection RawData"));
  // Without a detection pin there is nothing to report to.
  auto plain = MakeBox("inputs 1\n");
  EXPECT_FALSE(plain->Run("Moving Object Detection RawData"));
}

TEST_F(SwitchingIoBoxes, AFailedStartIsRetriedAndACredentialsChangeRestartsEverything) {
  auto box = MakeBox(kDetectionModel + std::string("detectionlist 17\n"));
  // The first start is refused and the second succeeds, one line for each.
  CTempFolder::WriteText(Folder() / "startalarm", "-201\n1\n");
  ASSERT_TRUE(box->Enable(1, CIoBox::kInputPin));
  // The thread's start does not use up a reply: both are still there for the two retries below.
  box->OnThreadStart();
  box->TakeCommands();
  CTempFolder::WriteText(Folder() / "calls", "");
  // The worker's first property pass queues the retry; the refused start leaves requests
  // that queue it again.
  for (int32_t attempt = 0; attempt < 2; ++attempt) {
    // The property itself does not matter here; passing it on is what makes the box notice that
    // monitoring is not running.
    ASSERT_TRUE(box->SendPropertyRequest(box->FindPropertyIndex(Property(*box, "User Name"))));
    ASSERT_EQ(box->TakeCommands(), std::vector<std::string>{"Retry Start I/O Streaming"}) << attempt;
    box->Run("Retry Start I/O Streaming");
  }
  EXPECT_EQ(Arguments(Calls("StartAlarmMonitoring")), (std::vector<std::string>{"-201", "1"}));
  EXPECT_EQ(box->GetLastErrorText(), "Failed to Start Io Monitoring.");
  EXPECT_TRUE(box->IsAlarmMonitoring());
  // Monitoring on: the detection sets are read once.
  EXPECT_TRUE(box->IsPositionListRead());
  ASSERT_EQ(box->GetPositionList().size(), 17u);
  EXPECT_EQ(box->GetPositionList()[1].Sent.windows[3].threshold, 42);

  CTempFolder::WriteText(Folder() / "calls", "");
  // New credentials make the old connection useless, so this one request stops both streams, hands
  // the new connection on, forgets the detection sets and queues a restart.
  EXPECT_TRUE(box->Request("Password", "new"));
  EXPECT_EQ(Calls("StopAlarmMonitoring").size(), 1u);
  EXPECT_EQ(Calls("StopDetectionRawData").size(), 1u);
  // Both objects get the new connection.
  ASSERT_EQ(Calls("SetConnectInfo").size(), 2u);
  EXPECT_NE(Object(Calls("SetConnectInfo")[0]), Object(Calls("SetConnectInfo")[1]));
  EXPECT_FALSE(box->IsAlarmMonitoring());
  EXPECT_FALSE(box->IsPositionListRead());
  EXPECT_EQ(box->TakeCommands(), std::vector<std::string>{"Retry Start I/O Streaming"});
  box->Run("Retry Start I/O Streaming");
  EXPECT_TRUE(box->IsAlarmMonitoring());
  // The sets were marked unread, so the restart reads them again, and a single call brings the
  // whole list.
  EXPECT_EQ(Calls("GetDetectionParam").size(), 1u);
}

TEST_F(SwitchingIoBoxes, EditedDetectionSettingsGoToTheSelectedPosition) {
  struct SCase {
    const char* What;
    const char* Script;
    bool PinEnabled;
    const char* VmdType;
    size_t Sent;       // SetDetectionParam calls
    bool SentIsEdited;  // the entry's sent record afterwards
  };
  // An accepted call copies the edited set into the sent record and a refused one leaves the
  // record alone. Audio detection makes no library call but still updates the record. With the pin
  // disabled the edit is kept and nothing is sent.
  const SCase cases[] = {
      {"taken", "", true, "0", 1, true},
      {"refused", "setdetection -101\n", true, "0", 1, false},
      {"audio detection", "", true, "1", 0, true},
      {"pin disabled", "", false, "0", 0, false},
  };
  for (const SCase& c : cases) {
    auto box = MakeBox(kDetectionModel + std::string(c.Script));
    if (c.PinEnabled) box->Enable(3, CIoBox::kLibraryPin);
    // Chosen before the log is emptied, so calls caused by this request are not counted below.
    box->Request("VMDType", c.VmdType);
    CTempFolder::WriteText(Folder() / "calls", "");
    // Only sets the text; the Threshold request that follows carries both edits in one call. The
    // corner 0,-5 lies outside the allowed range and becomes 1,1.
    Property(*box, "DetectionArea1")->SetValueFromText("0,-5,640,480");
    ASSERT_TRUE(box->Request("Threshold", "55")) << c.What;
    const std::vector<std::string> sent = Arguments(Calls("SetDetectionParam"));
    ASSERT_EQ(sent.size(), c.Sent) << c.What;
    if (c.Sent > 0) {
      EXPECT_EQ(sent[0], "99 55 16 1 0 1,1,640,480 0 0 1,200,100,300 0 0 200,1,300,100 0 0 200,200,300,300");
    }
    const std::vector<SLibraryPositionParameter> positions = box->GetPositionList();
    ASSERT_EQ(positions.size(), 17u);
    // Entry 16, the current position, is the one selected when nothing else was chosen.
    const SLibDDetectionParam& edited = positions[16].Edited;
    EXPECT_EQ(edited.windows[0].points[0].y, 1) << c.What;
    EXPECT_EQ(edited.windows[0].points[1].x, 640) << c.What;
    // The one threshold property goes to all four windows, so checking the last window shows it
    // was spread.
    EXPECT_EQ(edited.windows[3].threshold, 55) << c.What;
    EXPECT_EQ(positions[16].Sent.windows[0].threshold == 55, c.SentIsEdited) << c.What;
    // Only the selected position changed.
    EXPECT_EQ(positions[0].Edited.windows[0].threshold, -1) << c.What;
  }
  // Another position: preset 3; one out of the list sends nothing.
  auto box = MakeBox(kDetectionModel);
  box->Enable(3, CIoBox::kLibraryPin);
  EXPECT_TRUE(box->Request("DetectionPosition", "3"));
  // Selecting a preset sends the settings in force to it, here the default threshold 30.
  EXPECT_EQ(box->GetPositionList()[3].Sent.windows[0].threshold, 30);
  // The list's indexes run from 0 to 16, so 17 is the first one outside it.
  EXPECT_FALSE(box->Request("DetectionPosition", "17"));
  // A model without presets keeps one position, whatever is selected.
  auto single = MakeBox("mod 1\n");
  single->Enable(1, CIoBox::kLibraryPin);
  EXPECT_TRUE(single->Request("DetectionPosition", "5"));
  EXPECT_EQ(single->GetPositionList().size(), 1u);
  // Selection 5 has no entry of its own here and falls back to entry 0.
  EXPECT_EQ(single->GetPositionList()[0].Sent.windows[0].threshold, 30);
}

TEST_F(SwitchingIoBoxes, PositionsAreWrittenAndReadAsElements) {
  auto box = MakeBox(kDetectionModel);
  box->Enable(3, CIoBox::kLibraryPin);
  box->Request("Area3Active", "0");
  CStructuredElement written("Positions");
  // The second argument gives the direction: true writes the list into the element, false reads it
  // back.
  box->SerializePositionList(written, true, true);
  ASSERT_EQ(written.GetChildCount(), 17);
  EXPECT_EQ(written.GetChild(0)->GetName(), "Preset0");
  EXPECT_EQ(written.GetChild(15)->GetName(), "Preset15");
  const CStructuredElement& current = *written.GetChild(16);
  EXPECT_EQ(current.GetName(), "Current");
  EXPECT_EQ(current.GetAttribute("DetectionArea1"), "3,3,637,477");
  EXPECT_EQ(current.GetAttribute("Area3Active"), "0");
  EXPECT_EQ(current.GetAttribute("Area2Active"), "1");
  EXPECT_EQ(current.GetAttribute("OdThreshold"), "30");

  // Read into another box: the third element misnamed, the last with a new threshold.
  CStructuredElement read(written);
  // Elements are matched by place and name together: the third must be "Preset2", so under another
  // name it is skipped while the ones after it are still read.
  read.GetChild(2)->SetName("Preset3");
  read.GetChild(16)->SetAttribute("OdThreshold", "55");
  read.GetChild(1)->SetAttribute("Area1Enable", "0");
  auto other = MakeBox(kDetectionModel);
  other->SerializePositionList(read, false, true);
  EXPECT_EQ(other->GetLastErrorText(), "SerializePositionList: Incorrect pin element found");
  const std::vector<SLibraryPositionParameter> positions = other->GetPositionList();
  // The element stores one threshold, and reading it fills all four windows.
  for (const SLibDDetectionWindow& window : positions[16].Sent.windows) EXPECT_EQ(window.threshold, 55);
  // The window's mode is the reverse of the attribute: Area3Active "0" gives mode 1, Area2Active
  // "1" gives mode 0.
  EXPECT_EQ(positions[16].Sent.windows[2].mode, 1);
  EXPECT_EQ(positions[16].Sent.windows[1].mode, 0);
  // Reading fills the sent records only; the edited ones keep their initial -1.
  EXPECT_EQ(positions[16].Edited.windows[0].threshold, -1);
  EXPECT_EQ(positions[1].Sent.windows[0].on, 0);
  EXPECT_EQ(positions[2].Sent.windows[0].threshold, -1);  // the skipped element's entry
  // The first position's sent set goes to the camera as it is.
  CTempFolder::WriteText(Folder() / "calls", "");
  EXPECT_TRUE(other->SetAllInitialParameters());
  // One call only: the other sixteen positions are not sent at this point.
  EXPECT_EQ(Calls("SetDetectionParam").size(), 1u);
}

}  // namespace
