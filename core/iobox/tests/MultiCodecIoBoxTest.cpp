/*
 * Exercises a multi-codec camera I/O box from two sides. Nearly all cases drive the box by hand:
 * they feed it replies and alarm-stream blocks, then compare queued requests, recorded pin events
 * and position records; the last one runs it with its own workers against a camera peer. Reading
 * the events or the queue also empties them, so a case drains what its setup caused before the
 * step it checks. Position records keep two halves of every setting, committed at index 0 and
 * pending at index 1, and a request fills the pending one until a commit.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/iobox/CorvellJqmMultiCodecPlatformIoBox.h"
#include "core/iobox/tests/CameraIoBoxTestSupport.h"
#include "core/iobox/tests/CameraPeerTestSupport.h"
#include "core/runtime/StructuredElement.h"

namespace {

using SEvents = std::vector<std::tuple<int32_t, int32_t, std::string>>;
using SStrings = std::vector<std::string>;
// The library pin is numbered on from the inputs, while outputs have a count of their own: two
// inputs and two outputs give 3, not 5.
constexpr int32_t kVmd = 3;  // after the two inputs

// A registered multi-codec box with two inputs, two outputs and the detection pin, driven by
// hand: replies, requests and stream blocks as the workers would hand them over.
class CMultiCodecTestBox : public TDrivenCameraBox<CCorvellJqmMultiCodecPlatformIoBox> {
 public:
  // With presets the box keeps 17 position records, 0 to 15 and then 99 for the current position;
  // without them it keeps only the one for 99, at index 0.
  explicit CMultiCodecTestBox(bool presets = true) {
    SetHasPresets(presets);
    Create(nullptr, nullptr, nullptr);
    AddInputPins(2);
    AddOutputPins(2, false);
    AddNamedPins(1, "VMD (Camera)");
    SetDeviceId(7);
  }
  // Past the start-up: the first inquiry reply and the one after it.
  void Started(const std::string& inquiry = "") {
    // The inquiry reply takes start-up from phase 0 to 1 and the next reply ends it. Start-up can
    // mark settings as waiting to be sent, so the commit and the dropped queue keep them out of
    // the requests a test compares afterwards.
    Reply("Object Detection Inquiry", inquiry);
    Reply("Other", "");
    CommitAllParameters();
    Queued();
  }
  // The worker stays down: requests are taken by hand.
  void Open() override { ++Opens; }
  // Counts the opens the box asks for, so a test can see that enabling the pin wants the stream
  // although no connection is made.
  int32_t Opens = 0;
  // Hands one stream block straight to the parser. The time is passed in rather than read from a
  // clock, so pulse windows can be tested without waiting.
  bool Block(const char* description, const std::string& body, CDateTime now) {
    return ReadAlarmData(description, body.c_str(), now);
  }
  // Returns a copy, so a changed state needs a new call. front() requires the pin to exist: do not
  // call this after removing it.
  CIoPin Vmd() { return GetPinsOfType(kLibraryPin).front(); }
  // Changes a copy and hands it back through SetPin, so that the box reacts as to a real change,
  // for example by queueing the stream switch. The pulse is in milliseconds.
  void SetVmd(bool enable, bool invert = false, int32_t pulse = 0) {
    CIoPin pin = Vmd();
    pin.Enable = enable;
    pin.Invert = invert;
    pin.PulseDuration = pulse;
    SetPin(pin);
  }
  // The flag is read under the control lock; it is set when a changed setting needs the stream
  // reopened, and the next alarm block clears it.
  bool Restarting() {
    CSimpleLockGuard guard(m_ControlLock);
    return m_StreamRestart;
  }
  // The hold is expected after the inquiry reply and after a request with a new detection type; in
  // both cases the following reply releases it.
  bool Holding() {
    CSimpleLockGuard guard(m_ControlLock);
    return m_StreamHold;
  }
};

// A reply of the object-detection inquiry for the positions given, with sizes and areas.
std::string MultiCodecInquiryReply(const std::vector<int32_t>& numbers, const char* minSize = "8,8",
                         const char* maxSize = "639,479") {
  // Values are derived from the position number, so a record filled from the wrong position shows
  // up. Position 5 gives uod, threshold 15 and areas 5,1,50,60 to 5,4,50,60; window 2 is off and
  // window 3 is a mask in every position.
  std::string body;
  // snprintf would cut an entry at 199 characters without failing the test here; the entries built
  // below stay under 100.
  char entry[200];
  for (const int32_t n : numbers) {
    // Only ThresholdR is given, and that is enough for the box to accept the reply, whereas its
    // own requests write R, G and B with one value.
    std::snprintf(entry, sizeof entry, "Od%02dMode=%s&Od%02dThresholdR=%d&Od%02dMinObjectSize=%s&Od%02dMaxObjectSize=%s&",
                  n, n % 2 == 0 ? "mod" : "uod", n, 10 + n, n, minSize, n, maxSize);
    body += entry;
    for (int32_t w = 1; w <= 4; ++w) {
      std::snprintf(entry, sizeof entry, "Od%02dWin%d=%s&Od%02dWin%dArea=%d,%d,50,60&Od%02dWin%dMode=%s&", n, w,
                    w == 2 ? "off" : "on", n, w, n, w, n, w, w == 3 ? "mask" : "det");
      body += entry;
    }
  }
  return body;
}

// The order is that of the records: numbers 0 to 15 at the same index, then 99 at index 16.
std::vector<int32_t> AllPositions() {
  std::vector<int32_t> numbers;
  for (int32_t n = 0; n < 16; ++n) numbers.push_back(n);
  numbers.push_back(99);
  return numbers;
}

TEST(MultiCodecIoBox, InquiryReplyFillsEveryPositionAndStopsAtAMissingKey) {
  CMultiCodecTestBox box;
  box.Started();
  ASSERT_TRUE(box.Reply("Object Detection Inquiry", MultiCodecInquiryReply(AllPositions())));
  std::vector<SPositionParameter> records = box.GetPositionParameterList();
  ASSERT_EQ(records.size(), 17u);
  for (int32_t index = 0; index < 17; ++index) {
    // The last record belongs to number 99, so it must hold type 1, threshold 109 and fourth area
    // 99,4,50,60.
    const int32_t n = index == 16 ? 99 : index;
    const SPositionParameter& record = records[index];
    // A reply fills both halves, which leaves no difference between what the camera has and what
    // the box would send.
    for (size_t half = 0; half < 2; ++half) {
      EXPECT_EQ(record.DetectionType[half], n % 2) << index;
      EXPECT_EQ(record.Threshold[half], 10 + n) << index;
      EXPECT_EQ(record.Win2.Enable[half], 0) << index;
      EXPECT_EQ(record.Win3.Mode[half], 0) << index;
      EXPECT_EQ(record.Win4.Mode[half], 1) << index;
      EXPECT_EQ(record.Win4.Area[half], (std::to_string(n) + ",4,50,60").c_str()) << index;
    }
  }

  // Position 5 lacks its third window's area: 0 to 4 and the first keys of 5 are read.
  CMultiCodecTestBox cut;
  std::string body = MultiCodecInquiryReply(AllPositions());
  const std::string missing = "Od05Win3Area=5,3,50,60&";
  // erase throws if the text is not found, so this string must match what the reply builder writes
  // for position 5.
  body.erase(body.find(missing), missing.size());
  EXPECT_FALSE(cut.Reply("Object Detection Inquiry", body));
  records = cut.GetPositionParameterList();
  EXPECT_EQ(records[4].Threshold[0], 14);
  EXPECT_EQ(records[5].Threshold[0], 15);
  // Window 3 is off by default, so a 1 here can only come from the key just before the gap: what
  // was read before the stop is kept.
  EXPECT_EQ(records[5].Win3.Enable[0], 1);
  EXPECT_EQ(records[5].Win3.Area[0], "1,100,100,200");  // the default
  // The reply held 16 for position 6; the default 30 shows that nothing after the gap was read.
  EXPECT_EQ(records[6].Threshold[0], 30);
}

TEST(MultiCodecIoBox, ReportedObjectSizesAreBroughtIntoRange) {
  struct SCase {
    const char* Min;
    const char* Max;
    std::vector<int32_t> Expected;  // min width, min height, max width, max height
  };
  // A maximum is raised to at least 9 and its width cut to 639, so 2000,3 becomes 639,9. A minimum
  // of 700,500 comes down to 638,478, one below the largest maximum, but has no lower bound: -5
  // stays.
  const SCase cases[] = {
      {"8,8", "2000,3", {8, 8, 639, 9}},
      {"700,500", "639,479", {638, 478, 639, 479}},
      {"-5,2", "1,1", {-5, 2, 9, 9}},
      {"garbage", "100,100", {8, 8, 100, 100}},  // not two numbers: kept
  };
  for (const SCase& c : cases) {
    // Without presets the record for 99 is the only one, which is why it is read at index 0 below.
    CMultiCodecTestBox box(false);
    ASSERT_TRUE(box.Reply("Object Detection Inquiry", MultiCodecInquiryReply({99}, c.Min, c.Max))) << c.Min;
    const SPositionParameter record = box.GetPositionParameterList().at(0);
    EXPECT_EQ((std::vector<int32_t>{record.MinObjectWidth[1], record.MinObjectHeight[1], record.MaxObjectWidth[1],
                                    record.MaxObjectHeight[1]}),
              c.Expected)
        << c.Min << " " << c.Max;
  }
}

TEST(MultiCodecIoBox, StartUpAsksFirstAndMarksTheSettingsToSend) {
  CMultiCodecTestBox box;
  box.SetVmd(true);
  box.Enable(1, CIoBox::kInputPin);
  box.Enable(2, CIoBox::kInputPin, true);
  // Enabling the pins has already queued a stream switch and may have recorded events; both are
  // dropped so that only the inquiry is seen next.
  box.Queued();
  box.Take();
  EXPECT_TRUE(box.SendInquiry(0));
  EXPECT_EQ(box.Queued(), (SStrings{"GET /command/inquiry.cgi?inq=objectdetection|Object Detection Inquiry"}));
  // Replies before the answer change nothing.
  box.Reply("IO Sense", "Sensor1=1&Sensor2=1");
  EXPECT_EQ(box.GetPinState(1), 0);
  // A request is refused while the inquiry is unanswered, since the box does not yet know the
  // camera's settings.
  EXPECT_FALSE(box.Request("Threshold"));
  box.Reply("Object Detection Inquiry", MultiCodecInquiryReply(AllPositions()));
  EXPECT_EQ(box.GetStartupPhase(), 1);
  EXPECT_TRUE(box.FindProperty("Threshold", false, false)->IsRequestPending());
  EXPECT_TRUE(box.FindProperty("PositionMode", false, false)->IsRequestPending());
  // The camera's windows stay as the camera has them.
  EXPECT_FALSE(box.FindProperty("DetectionArea1", false, false)->IsRequestPending());
  EXPECT_TRUE(box.Holding());
  box.Take();
  // Both pins go from 0 to 1: sensor 1 reports 1, and sensor 2 reports 0 on an inverted pin. Hence
  // one event for each.
  box.Reply("IO Sense", "Sensor1=1&Sensor2=0");
  EXPECT_EQ(box.GetStartupPhase(), 2);
  EXPECT_FALSE(box.Holding());
  EXPECT_EQ(box.GetPinState(1), 1);
  EXPECT_EQ(box.GetPinState(2), 1);  // inverted
  EXPECT_EQ(box.Take(), (SEvents{{3, 1, "Input Change"}, {3, 2, "Input Change"}}));
  // Once start-up is over, another call queues no second inquiry.
  box.SendInquiry(0);
  EXPECT_TRUE(box.Queued().empty());

  // A disabled detection pin leaves the settings unmarked.
  CMultiCodecTestBox quiet;
  quiet.Reply("Object Detection Inquiry", "");
  EXPECT_FALSE(quiet.FindProperty("Threshold", false, false)->IsRequestPending());
}

TEST(MultiCodecIoBox, RequestsGoOutByGroup) {
  struct SCase {
    const char* What;
    std::vector<std::pair<const char*, const char*>> Values;
    bool Answer;
    SStrings Requests;
  };
  // Times go out as HHMMSS, and the release time is the next full minute after the detection time:
  // 40 s gives 000100, 3599 s gives 010000, and 3600 s, already a full minute, gives 010100.
  // Answer is true only in the two size cases, so a false result does not mean that nothing was
  // queued.
  const SCase cases[] = {
      {"detection time 40 s", {{"UnattendedDetectionTime", "40"}}, false,
       {"GET /command/objectdetection.cgi?DetectionTime=000040&ReleaseTime=000100|UnattendedDetectionTime,  Request"}},
      {"detection time 3599 s", {{"UnattendedDetectionTime", "3599"}}, false,
       {"GET /command/objectdetection.cgi?DetectionTime=005959&ReleaseTime=010000|UnattendedDetectionTime,  Request"}},
      {"detection time 3600 s", {{"UnattendedDetectionTime", "3600"}}, false,
       {"GET /command/objectdetection.cgi?DetectionTime=010000&ReleaseTime=010100|UnattendedDetectionTime,  Request"}},
      {"group 1 together",
       {{"PositionMode", "1"}, {"DetectionType", "1"}, {"Threshold", "44"}},
       false,
       {"GET /command/objectdetection.cgi?PositionMode=current&Od99Mode=uod&Od99ThresholdR=44&Od99ThresholdG=44&"
        "Od99ThresholdB=44|PositionChangeDetectionType, Threshold,  Request"}},
      {"a preset", {{"DetectionPosition", "3"}, {"Area2Active", "0"}}, false,
       {"GET /command/objectdetection.cgi?Od03Win2Mode=mask|Area2Active,  Request"}},
      {"areas below 1 go as 1", {{"DetectionArea1", "0,5,700,480"}, {"Area1Enable", "1"}}, false,
       {"GET /command/objectdetection.cgi?Od99Win1=on&Od99Win1Area=1,5,700,480|Area1Enable, DetectionArea1,  Request"}},
      {"width and height together", {{"MinObjectWidth", "20"}}, true,
       {"GET /command/objectdetection.cgi?Od99MinObjectSize=20,8|MinSize,  Request"}},
      {"both sizes", {{"MaxObjectWidth", "300"}, {"MinObjectHeight", "9"}}, true,
       {"GET /command/objectdetection.cgi?Od99MinObjectSize=8,9&Od99MaxObjectSize=300,479|MinSize, MaxSize,  Request"}},
  };
  for (const SCase& c : cases) {
    CMultiCodecTestBox box;
    // The pin has to be enabled, because a disabled one keeps the object sizes out of the request.
    box.SetVmd(true);
    box.Started();
    for (const auto& [name, value] : c.Values) box.SetValue(name, value);
    // Only the first name is passed, yet the other values set above must go out too: asking for
    // MaxObjectWidth also sends the minimum size, and each size is completed with its unchanged
    // half, as in 300,479.
    EXPECT_EQ(box.Request(c.Values.front().first), c.Answer) << c.What;
    EXPECT_EQ(box.Queued(), c.Requests) << c.What;
  }
}

TEST(MultiCodecIoBox, RequestsChangeOnlyThePendingHalfOfTheirPosition) {
  CMultiCodecTestBox box;
  box.SetVmd(true);
  box.Started(MultiCodecInquiryReply(AllPositions()));
  box.SetValue("DetectionPosition", "3");
  // The leading 0 is stored as set. It is raised to 1 only in the text of the request, so the
  // record and the request differ here.
  box.SetValue("DetectionArea1", "0,5,700,480");
  box.SetValue("DetectionType", "1");
  // The request copies the settings into the pending half of record 3, the chosen position. The
  // committed half keeps the camera's 3,1,50,60 until the commit, and record 16 is not touched.
  box.Request("DetectionArea1");
  box.Queued();
  std::vector<SPositionParameter> records = box.GetPositionParameterList();
  EXPECT_EQ(records[3].Win1.Area[CCorvellJqmMultiCodecPlatformIoBox::kPending], "0,5,700,480");
  EXPECT_EQ(records[3].Win1.Area[CCorvellJqmMultiCodecPlatformIoBox::kCommitted], "3,1,50,60");
  EXPECT_EQ(records[3].DetectionType[CCorvellJqmMultiCodecPlatformIoBox::kPending], 1);
  EXPECT_EQ(records[16].Win1.Area[CCorvellJqmMultiCodecPlatformIoBox::kPending], "99,1,50,60");
  // A new detection type holds the stream and restarts it.
  EXPECT_TRUE(box.Holding());
  EXPECT_TRUE(box.Restarting());
  // The reply to the request ends the hold; the restart flag is a separate one, cleared by the
  // next alarm block.
  box.Reply("DetectionType,  Request", "");
  EXPECT_FALSE(box.Holding());

  box.CommitAllParameters();
  records = box.GetPositionParameterList();
  EXPECT_EQ(records[3].Win1.Area[CCorvellJqmMultiCodecPlatformIoBox::kCommitted], "0,5,700,480");

  // A position the camera does not have: nothing is sent or stored.
  box.SetValue("DetectionPosition", "20");
  // 77 cannot come from the camera's reply, whose thresholds are 10 to 25 and 109, so finding it
  // in a record would mean the refused request had stored it.
  box.SetValue("Threshold", "77");
  EXPECT_FALSE(box.Request("Threshold"));
  EXPECT_TRUE(box.Queued().empty());
  for (const SPositionParameter& record : box.GetPositionParameterList()) EXPECT_NE(record.Threshold[1], 77);
}

TEST(MultiCodecIoBox, DisabledDetectionPinKeepsTheSizesBack) {
  CMultiCodecTestBox box;
  box.Started();
  box.SetValue("MinObjectWidth", "20");
  box.SetValue("Threshold", "50");
  // The size is left out but the threshold, also waiting, still goes. The mark on the size is
  // cleared as well, so it does not stay behind for a later request.
  EXPECT_FALSE(box.Request("MinObjectWidth"));
  EXPECT_EQ(box.Queued(), (SStrings{"GET /command/objectdetection.cgi?Od99ThresholdR=50&Od99ThresholdG=50&"
                                    "Od99ThresholdB=50|Threshold,  Request"}));
  EXPECT_FALSE(box.FindProperty("MinObjectWidth", false, false)->IsRequestPending());
}

TEST(MultiCodecIoBox, InitialParametersGoAsOnePost) {
  for (const bool presets : {true, false}) {
    CMultiCodecTestBox box(presets);
    box.Started();
    box.SetAllInitialParameters();
    const SStrings queued = box.Queued();
    ASSERT_EQ(queued, (SStrings{"POST /command/objectdetection.cgi|Cancel Parameter Changes"})) << presets;
    // The queue text shows only method, target and description, so the POST body is checked
    // through the last request.
    const std::string body = Text(box.Last.Data);
    // These are the defaults of a box whose inquiry reply was empty: threshold 30, window 1 on and
    // windows 2 to 4 off.
    const std::string current =
        "Od99Mode=mod&Od99ThresholdR=30&Od99ThresholdG=30&Od99ThresholdB=30&Od99Win1=on&Od99Win1Mode=det&"
        "Od99Win1Area=3,3,637,477&Od99Win2=off&Od99Win2Mode=det&Od99Win2Area=100,1,200,100&Od99Win3=off&"
        "Od99Win3Mode=det&Od99Win3Area=1,100,100,200&Od99Win4=off&Od99Win4Mode=det&Od99Win4Area=100,100,200,200&"
        "Od99MinObjectSize=8,8&Od99MaxObjectSize=639,479";
    if (presets) {
      // rfind with start position 0 can match only at the beginning, so this checks the prefix.
      EXPECT_EQ(body.rfind("PositionMode=current&DetectionTime=000040&ReleaseTime=000100&Od00Mode=mod&", 0), 0u)
          << body;
      // Number 99 has to follow preset 15 directly and close the body, after all presets.
      EXPECT_NE(body.find("&Od15MaxObjectSize=639,479&" + current), std::string::npos) << body;
    } else {
      // Without presets there is neither a PositionMode nor any preset number, and the whole body
      // can be compared.
      EXPECT_EQ(body, "DetectionTime=000040&ReleaseTime=000100&" + current);
    }
  }
}

TEST(MultiCodecIoBox, PositionListReadsBackWhatItWrites) {
  CMultiCodecTestBox box;
  box.Reply("Object Detection Inquiry", MultiCodecInquiryReply(AllPositions()));
  CStructuredElement positions("Positions");
  // The first flag selects the direction: true writes the records into the element, false reads
  // them from it.
  box.SerializePositionList(positions, true, true);
  ASSERT_EQ(positions.GetChildCount(), 17);
  EXPECT_EQ(positions.GetChild(0)->GetName(), "Preset0");
  EXPECT_EQ(positions.GetChild(16)->GetName(), "Current");
  // The list goes through XML text and back, so values that would not survive export or parsing
  // are caught too.
  CStructuredElement read;
  ASSERT_TRUE(read.ImportFromXml(positions.ExportToXml().c_str()));

  // This box never saw the camera's reply. Its pending half must therefore still hold the default
  // threshold 30, while the committed half takes the values read.
  CMultiCodecTestBox other;
  other.SerializePositionList(read, false, true);
  const std::vector<SPositionParameter> expected = box.GetPositionParameterList();
  const std::vector<SPositionParameter> got = other.GetPositionParameterList();
  for (size_t index = 0; index < 17; ++index) {
    EXPECT_EQ(got[index].Threshold[0], expected[index].Threshold[0]) << index;
    EXPECT_EQ(got[index].Win4.Area[0], expected[index].Win4.Area[0]) << index;
    EXPECT_EQ(got[index].Win3.Mode[0], expected[index].Win3.Mode[0]) << index;
    EXPECT_EQ(got[index].Threshold[1], 30) << index;  // the pending half untouched
  }

  // A lone "Current" goes to record 0; a wrong name is skipped; a record stops at the first
  // value that does not parse.
  CStructuredElement single("Positions");
  CStructuredElement current("Current");
  current.AddAttribute("DetectionType", "1");
  current.AddAttribute("Area1Enable", "x");
  single.AddChild(current);
  CMultiCodecTestBox lone;
  lone.SerializePositionList(single, false, true);
  EXPECT_EQ(lone.GetPositionParameterList()[0].DetectionType[0], 1);
  // "x" does not parse, so the default 1 of window 1 stays, while the detection type read before
  // it is kept.
  EXPECT_EQ(lone.GetPositionParameterList()[0].Win1.Enable[0], 1);
  EXPECT_EQ(lone.GetPositionParameterList()[16].DetectionType[0], 0);
}

TEST(MultiCodecIoBox, AlarmDataSetsTheDetectionPin) {
  struct SCase {
    const char* What;
    bool Invert;
    const char* Description;
    std::string Body;
    bool Answer;
    int32_t State;
    std::vector<int32_t> Values;
    SEvents Events;
  };
  const std::string alarm = "OdWin1=0\r\nOdWin2=0\r\nOdWin3=3\r\nOdWin4=0\r\n";
  // One nonzero window is enough for state 1. Inverted, the same alarm gives state 0, which the
  // pin already had, so no event follows although the values are stored. Raw data takes the number
  // before the comma as the value and reports under item 5 instead of 3. A block with a missing
  // window, a bad number or no final line end is refused as a whole, so not even its valid windows
  // are stored, whereas an unknown description is accepted and ignored.
  const SCase cases[] = {
      {"moving alarm", false, "Moving Object Detection Alarm", alarm, true, 1, {0, 0, 3, 0},
       {{3, kVmd, "Activity Input Change"}}},
      {"inverted", true, "Moving Object Detection Alarm", alarm, true, 0, {0, 0, 3, 0}, {}},
      {"unattended raw", false, "Unattended Object Detection RawData",
       "Window1=1,5\r\nWindow2=2,7\r\nWindow3=1,0\r\nWindow4=1,0\r\n", true, 1, {1, 2, 1, 1},
       {{5, kVmd, "Activity Change"}}},
      {"unattended alarm passes no values", false, "Unattended Object Detection Alarm", alarm, true, 1,
       {0, 0, 0, 0}, {{3, kVmd, "Activity Input Change"}}},
      {"window 4 missing", false, "Moving Object Detection Alarm", "OdWin1=0\r\nOdWin2=0\r\nOdWin3=3\r\n", false,
       0, {0, 0, 0, 0}, {}},
      {"no line end", false, "Moving Object Detection Alarm", "OdWin1=0\r\nOdWin2=0\r\nOdWin3=3\r\nOdWin4=1", false,
       0, {0, 0, 0, 0}, {}},
      {"not a number", false, "Moving Object Detection Alarm", "OdWin1=x\r\nOdWin2=0\r\nOdWin3=3\r\nOdWin4=1\r\n",
       false, 0, {0, 0, 0, 0}, {}},
      {"other stream", false, "Something", alarm, true, 0, {0, 0, 0, 0}, {}},
  };
  for (const SCase& c : cases) {
    CMultiCodecTestBox box;
    box.SetVmd(true, c.Invert);
    // Drops whatever enabling the pin recorded, so that the events compared below come from the
    // block alone.
    box.Take();
    EXPECT_EQ(box.Block(c.Description, c.Body, kNoon), c.Answer) << c.What;
    const CIoBox::CIoPin pin = box.Vmd();
    EXPECT_EQ(pin.State, c.State) << c.What;
    EXPECT_EQ((std::vector<int32_t>{pin.Value1, pin.Value2, pin.Value3, pin.Value4}), c.Values) << c.What;
    EXPECT_EQ(box.Take(), c.Events) << c.What;
    // The same block again reports nothing.
    box.Block(c.Description, c.Body, kNoon);
    EXPECT_TRUE(box.Take().empty()) << c.What;
  }
}

TEST(MultiCodecIoBox, PulseWindowsHoldTheDetectionOn) {
  CMultiCodecTestBox box;
  box.SetVmd(true, false, 5000);
  box.Take();
  const std::string on = "OdWin1=1\r\nOdWin2=0\r\nOdWin3=0\r\nOdWin4=0\r\n";
  const std::string off = "OdWin1=0\r\nOdWin2=0\r\nOdWin3=0\r\nOdWin4=0\r\n";
  box.Block("Moving Object Detection Alarm", on, kNoon);
  EXPECT_EQ(box.Vmd().State, 1);
  EXPECT_EQ(box.Take().size(), 1u);
  // Two seconds into a pulse of 5000 ms the pin stays on although all windows are 0, and no event
  // is reported.
  box.Block("Moving Object Detection Alarm", off, AfterMs(kNoon, 2000));
  EXPECT_EQ(box.Vmd().State, 1);
  EXPECT_TRUE(box.Take().empty());
  // At 6000 ms the window has run out, so the same block now turns the pin off, with one event.
  box.Block("Moving Object Detection Alarm", off, AfterMs(kNoon, 6000));
  EXPECT_EQ(box.Vmd().State, 0);
  EXPECT_EQ(box.Take(), (SEvents{{3, kVmd, "Activity Input Change"}}));

  // Raw data under a pulse: state 0 whatever the values, which are stored.
  CMultiCodecTestBox raw;
  raw.SetVmd(true, false, 5000);
  raw.Block("Moving Object Detection RawData", "Window1=9\r\nWindow2=0\r\nWindow3=0\r\nWindow4=4\r\n", kNoon);
  EXPECT_EQ(raw.Vmd().State, 0);
  EXPECT_EQ(raw.Vmd().Value4, 4);
}

TEST(MultiCodecIoBox, DisabledOrMissingDetectionPin) {
  const std::string alarm = "OdWin1=5\r\nOdWin2=0\r\nOdWin3=0\r\nOdWin4=0\r\n";
  CMultiCodecTestBox box;  // the pin stays disabled
  // A disabled pin does not make the block fail: it is accepted each time and leaves state and
  // events alone. Only a pin that does not exist gives false.
  for (int32_t block = 0; block < 3; ++block) EXPECT_TRUE(box.Block("Moving Object Detection Alarm", alarm, kNoon));
  EXPECT_EQ(box.Vmd().State, 0);
  EXPECT_TRUE(box.Take().empty());

  CMultiCodecTestBox none;
  none.RemovePin(kVmd, CIoBox::kLibraryPin);
  EXPECT_FALSE(none.Block("Moving Object Detection Alarm", alarm, kNoon));
}

TEST(MultiCodecIoBox, RestartDropsTheBlockAndResetsThePin) {
  CMultiCodecTestBox box;
  box.SetVmd(true);
  box.Started();
  box.Block("Moving Object Detection Alarm", "OdWin1=5\r\nOdWin2=0\r\nOdWin3=0\r\nOdWin4=0\r\n", kNoon);
  ASSERT_EQ(box.Vmd().State, 1);
  box.Take();
  // A new detection type asks for a stream restart. The next block is used up by it: although it
  // reports an alarm, it resets the pin from 1 to 0, with an event, and clears the restart flag.
  box.SetValue("DetectionType", "1");
  box.Request("DetectionType");
  box.Take();
  box.Block("Moving Object Detection Alarm", "OdWin1=5\r\nOdWin2=0\r\nOdWin3=0\r\nOdWin4=0\r\n", kNoon);
  EXPECT_EQ(box.Vmd().State, 0);
  EXPECT_EQ(box.Take(), (SEvents{{3, kVmd, "Activity Input Change"}}));
  EXPECT_FALSE(box.Restarting());
}

TEST(MultiCodecIoBox, DetectionPinSwitchesTheCameraStream) {
  CMultiCodecTestBox box;
  box.SetVmd(true);
  EXPECT_EQ(box.Queued(), (SStrings{"GET /command/system.cgi?AlarmData=on|AlarmDataOn"}));
  EXPECT_EQ(box.Opens, 1);
  // Enabling the pin leaves start-up at phase 0, so the inquiry still has to be answered before
  // settings can go out.
  EXPECT_EQ(box.GetStartupPhase(), 0);
  // Enabled again while the stream is not connected: nothing is queued.
  box.SetVmd(true);
  EXPECT_TRUE(box.Queued().empty());
  // Switching off is sent even though the stream never connected, since the camera was already
  // told to switch its alarm data on.
  box.SetVmd(false);
  EXPECT_EQ(box.Queued(), (SStrings{"GET /command/system.cgi?AlarmData=off|AlarmDataOff"}));
  // A failed switch goes out again, as the pin is then, after the next reply.
  CCommandBlock failed;
  failed.SetDescription("AlarmDataOff");
  // The error itself queues nothing; the retry waits for a reply, which shows that the camera
  // answers again. The pin is disabled at that point, so the retry says off.
  box.OnError(failed, 0);
  box.Reply("IO Sense", "");
  EXPECT_EQ(box.Queued(), (SStrings{"GET /command/system.cgi?AlarmData=off|AlarmDataOff"}));
}

TEST(MultiCodecIoBox, ModelsHaveTheirPins) {
  struct SCase {
    int32_t Type;
    const char* Name;
    int32_t Inputs;
    size_t Records;
  };
  // The record count tells the models apart: 17 with preset positions, 1 with the current position
  // only. Models with one input have their detection pin at 2 instead of 3.
  const SCase cases[] = {
      {59, "JQM-Q14 IO-Box", 2, 17}, {58, "JQM-Q12 IO-Box", 2, 17}, {50, "JQM-Q13 IO-Box", 2, 17},
      {51, "JQM-Q17 IO-Box", 2, 17}, {52, "JQM-Q04 IO-Box", 2, 1},  {53, "JQM-Q06 IO-Box", 1, 1},
      {54, "JQM-Q08 IO-Box", 1, 1},  {63, "JQM-Q09 IO-Box", 1, 1},
  };
  for (const SCase& c : cases) {
    const SCorvellMultiCodecModel* model = CCorvellJqmMultiCodecModelIoBox::FindModel(c.Type);
    ASSERT_NE(model, nullptr) << c.Type;
    CCorvellJqmMultiCodecModelIoBox box(true, *model);
    box.Create(nullptr, nullptr, nullptr);
    EXPECT_EQ(box.GetTypeCode(), c.Type);
    EXPECT_EQ(box.GetName(), c.Name);
    EXPECT_EQ(box.GetPinsOfType(CIoBox::kInputPin).size(), static_cast<size_t>(c.Inputs)) << c.Type;
    const std::vector<CIoBox::CIoPin> outputs = box.GetPinsOfType(CIoBox::kAlarmOutputPin);
    ASSERT_EQ(outputs.size(), 2u) << c.Type;
    EXPECT_EQ(outputs[1].PinNumber, 2);
    const std::vector<CIoBox::CIoPin> vmd = box.GetPinsOfType(CIoBox::kLibraryPin);
    ASSERT_EQ(vmd.size(), 1u) << c.Type;
    EXPECT_EQ(vmd[0].PinNumber, c.Inputs + 1) << c.Type;
    EXPECT_EQ(vmd[0].Name, "VMD (Camera)");
    EXPECT_FALSE(vmd[0].Enable);
    EXPECT_EQ(box.GetPositionParameterList().size(), c.Records) << c.Type;
  }
  // An unlisted type code gives null, so a caller has to check the result before building a box
  // from it.
  EXPECT_EQ(CCorvellJqmMultiCodecModelIoBox::FindModel(47), nullptr);
}


// The box of its own workers against the camera peer: two inputs, two outputs, the pin.
class CPeerMultiCodec : public TPeerBox<CCorvellJqmMultiCodecPlatformIoBox> {
 public:
  // The same pins in the same numbers as in the hand-driven box, so that kVmd fits both.
  explicit CPeerMultiCodec(int port) : TPeerBox<CCorvellJqmMultiCodecPlatformIoBox>(port) {
    AddInputPins(2);
    AddOutputPins(2, false);
    AddNamedPins(1, "VMD (Camera)");
  }
  // Closed while this is still the object's type: the base's destructor would close it only
  // after the worker may already call through a changed vtable.
  ~CPeerMultiCodec() override { Close(true, false); }
};

TEST(MultiCodecIoBoxPeer, TheDetectionPinFollowsTheAlarmDataStream) {
  // Locals are destroyed in reverse order, so the box is closed before the peer it talks to, and
  // the folder goes last.
  CTempFolder folder;
  // The backslashes are doubled because the text goes into JSON: the peer's JSON parser turns them
  // into the line ends that the alarm parser insists on.
  const std::string part = "OdWin1=0\\r\\nOdWin2=4\\r\\nOdWin3=0\\r\\nOdWin4=0\\r\\n";
  CCameraPeer camera(folder, "{" + StreamRoute("/command/alarmdata.cgi?interval=7", {part, part}) +
                                 ", \"/command/inquiry.cgi?inq=objectdetection\": {\"body\": \"" +
                                 MultiCodecInquiryReply(AllPositions()) + "\"}, \"*\": {\"body\": \"OK\"}}");
  ASSERT_NE(camera.Port, 0);
  CPeerMultiCodec box(camera.Port);
  box.SetEnable(kVmd, CIoBox::kLibraryPin, true);
  // The switch, the camera's settings, the box's own settings, then the stream on the child's
  // connection.
  EXPECT_EQ(camera.Await(SStrings{"/command/system.cgi?AlarmData=on", "/command/inquiry.cgi?inq=objectdetection",
                                  "/command/objectdetection.cgi?Od99MinObjectSize=8,8&Od99MaxObjectSize=639,479",
                                  "/command/alarmdata.cgi?interval=7"}),
            SStrings{});
  // A block that meets a restart (the child reopened by the idle pass) only resets the pin.
  int32_t values[4] = {};
  // The values are set by the box's worker, so the test has to poll. The array is captured by
  // reference and still holds the last reading for the check that follows.
  ASSERT_TRUE(box.WaitUntil([&] {
    box.GetPinValues(kVmd, CIoBox::kLibraryPin, values[0], values[1], values[2], values[3]);
    return values[1] == 4;
  }));
  EXPECT_EQ(std::vector<int32_t>(values, values + 4), (std::vector<int32_t>{0, 4, 0, 0}));
  EXPECT_EQ(box.GetPinsOfType(CIoBox::kLibraryPin).front().State, 1);

  // The committed settings go out as one POST.
  box.SetAllInitialParameters();
  // Requests from start-up may still come first and are skipped. An empty target ends the loop, so
  // a POST that never arrives fails the checks below instead of hanging the test.
  CCameraPeer::SRequest request = camera.Next();
  while (!request.Target.empty() && request.Target != "/command/objectdetection.cgi") request = camera.Next();
  EXPECT_EQ(request.Body.rfind("PositionMode=current&DetectionTime=000040&ReleaseTime=000100&Od00Mode=mod&", 0), 0u)
      << request.Body;
  // The area 99,4,50,60 comes from the inquiry reply; the default would be 100,100,200,200. The
  // POST thus sends back the camera's own settings.
  EXPECT_NE(request.Body.find("&Od99Win4Area=99,4,50,60&"), std::string::npos) << request.Body;

  box.SetEnable(kVmd, CIoBox::kLibraryPin, false);
  EXPECT_EQ(camera.Until("/command/system.cgi?AlarmData=off").back(), "/command/system.cgi?AlarmData=off");
}

}  // namespace
