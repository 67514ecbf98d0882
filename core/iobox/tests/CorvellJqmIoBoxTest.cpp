/*
 * Drives a JQM camera box by hand, without a camera: the tests supply the time, the reply text and
 * the activity text, then compare the request targets and pin events the box has gathered.
 * Targets() and Take() hand over what has collected since their last call and empty it, so a
 * comparison covers just the steps after the previous one. Property requests go out by property
 * index, and replies are matched by their description. The last test builds its boxes from the
 * model table instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/iobox/CorvellJqmIoBox.h"
#include "core/iobox/tests/CameraIoBoxTestSupport.h"

namespace {

using SEvents = std::vector<std::tuple<int32_t, int32_t, std::string>>;
using SStrings = std::vector<std::string>;

// Has two inputs, two outputs and one activity pin. The activity pin has number 1, like the first
// input and the first output, so a look-up needs the type (1) as well as the number.
class CTestJqm : public TDrivenCameraBox<CCorvellJqmIoBox> {
 public:
  CTestJqm() {
    AddInputPins(2);
    AddOutputPins(2, false);
    AddCameraMotionPin();
  }
  bool Pass(CDateTime now) { return RunIdlePass(now); }
  bool Activity(const std::string& body, CDateTime now) { return ApplyActivityData(CDataArray(body.c_str()), now); }
  void SetOutputKey(const char* format) { m_OutputKeyFormat = format; }
  void SetArea(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    m_ActivityArea.SetValue(TRectangle<int32_t>{left, top, right, bottom});
  }
  // Finds the index that SendPropertyRequest takes by comparing addresses, not names. The walk
  // relies on GetProperty giving null past the last property; an unregistered property gives -1.
  int32_t IndexOf(const IProperty& property) {
    for (int32_t index = 0; GetProperty(index) != nullptr; ++index) {
      if (GetProperty(index) == &property) return index;
    }
    return -1;
  }
  // Writes the pulse length straight into the pin table, hence the lock. The pin must already
  // exist, as the found index goes directly into the table.
  void SetPulse(int32_t number, int32_t type, int32_t pulse) {
    CSimpleLockGuard guard(m_PinLock);
    m_Pins[IndexOfPin(number, type, true)].PulseDuration = pulse;
  }
  TProperty<int32_t>& Threshold() { return m_Threshold; }
  TProperty<int32_t>& Sensitivity() { return m_Sensitivity; }
  TRectangleProperty<int32_t>& Area() { return m_ActivityArea; }
};

TEST(CorvellJqmIoBox, TriggersOutputsAndReadsSensors) {
  CTestJqm box;
  EXPECT_EQ(box.GetName(), "JQM IO-Box");
  box.Enable(1, 3, false, 2000);
  box.Enable(2, 3, true);
  box.Enable(2, 0, true);
  // The Take() below drops the events of these two calls, so the one event compared later comes
  // from the end of output 1's pulse.
  ASSERT_TRUE(box.SetOutput(1, 1, {}));
  ASSERT_TRUE(box.SetOutput(2, 1, {}));
  box.Take();
  EXPECT_FALSE(box.Pass(kNoon));
  EXPECT_FALSE(box.Pass(kNoon));
  // Output 1 has a 2000 ms pulse, so the pass at exactly noon + 2000 switches it off. Output 2 is
  // inverted: setting it to 1 sends off, and with no pulse given it gets no second request.
  EXPECT_FALSE(box.Pass(AfterMs(kNoon, 2000)));
  EXPECT_EQ(box.Targets(), (SStrings{"/command/main.cgi?Trigger=alarmout1on", "/command/main.cgi?Trigger=alarmout2off",
                                     "/command/main.cgi?Trigger=alarmout1off"}));
  EXPECT_EQ(box.Take(), (SEvents{{4, 1, "Set Output"}}));
  // The sensor inquiry, then its reply; the second input is inverted.
  EXPECT_FALSE(box.Pass(AfterMs(kNoon, 2001)));
  EXPECT_EQ(box.Targets(), SStrings{"/command/inquiry.cgi?inq=sensor"});
  // Sensor2=0 on the inverted input gives state 1 and an event. Sensor1=1 gives no event, since
  // input 1 is not enabled in this test.
  EXPECT_TRUE(box.Reply("IO Sense", "Sensor1=1&Sensor2=0"));
  EXPECT_EQ(box.GetPinState(2), 1);
  EXPECT_EQ(box.Take(), (SEvents{{3, 2, "Input Change"}}));

  // A one-output model names its trigger without a number.
  CTestJqm single;
  single.SetOutputKey("alarmout");
  single.Enable(1, 3);
  ASSERT_TRUE(single.SetOutput(1, 1, {}));
  single.Pass(kNoon);
  EXPECT_EQ(single.Targets(), SStrings{"/command/main.cgi?Trigger=alarmouton"});
}

TEST(CorvellJqmIoBox, ActivitySettingsGoOutAndAreReadBack) {
  CTestJqm box;
  // Corners of 0 go out as 001: the request raises them to 1 and pads them to three digits.
  box.SetArea(0, 0, 320, 240);
  EXPECT_TRUE(box.SendPropertyRequest(box.IndexOf(box.Area())));
  box.Threshold().SetValue(90);
  EXPECT_TRUE(box.SendPropertyRequest(box.IndexOf(box.Threshold())));
  EXPECT_EQ(box.Targets(), (SStrings{"/command/activitydetection.cgi?ActSet=001,001,320,240",
                                     "/command/activitydetection.cgi?ActThreshold=90"}));
  EXPECT_EQ(box.Last.GetDescription(), "Threshold Request");

  // The description picks which setting is read, so one body can answer both the threshold and the
  // sensitivity.
  EXPECT_TRUE(box.Reply("Threshold", "ActThreshold=77&ActSensitivity=3&ActSet=010,020,300,200&"));
  EXPECT_TRUE(box.Reply("Sensitivity", "ActThreshold=77&ActSensitivity=3&ActSet=010,020,300,200&"));
  EXPECT_TRUE(box.Reply("Activity Area", "ActSet=010,020,300,200&"));
  struct SCase {
    const char* Description;
    const char* Body;
  };
  // The refused bodies have no key, an empty value, three numbers where an area needs four, or a
  // key without its equals sign.
  for (const SCase& c : {SCase{"Threshold", "nothing"}, SCase{"Threshold", "ActThreshold=&"},
                         SCase{"Activity Area", "ActSet=1,2,3&"}, SCase{"Sensitivity", "ActSensitivity"}})
    EXPECT_FALSE(box.Reply(c.Description, c.Body)) << c.Body;
  EXPECT_TRUE(box.Reply("Threshold Request", "")) << "settings replies are not parsed";
}

TEST(CorvellJqmIoBox, ActivityStreamHoldsThePin) {
  CTestJqm box;
  box.SetPulse(1, 1, 1000);
  box.Targets();
  box.Take();
  // The value 1a raises the pin at noon. At 300 ms the 0 is stored at once, but the 1000 ms pulse
  // keeps the state at 1 until the message at 1000 ms. That explains the event order below: state
  // and value, then value alone, then state alone.
  EXPECT_TRUE(box.Activity("ActRawData=1a\r\n", kNoon));
  EXPECT_TRUE(box.Activity("ActRawData=0\r\n", AfterMs(kNoon, 300)));
  EXPECT_EQ(box.GetPinsOfType(1).front().State, 1) << "held";
  EXPECT_EQ(box.GetPinsOfType(1).front().Value1, 0);
  EXPECT_TRUE(box.Activity("ActRawData=0\r\n", AfterMs(kNoon, 1000)));
  EXPECT_EQ(box.GetPinsOfType(1).front().State, 0);
  EXPECT_EQ(box.Take(), (SEvents{{3, 1, "Activity Input Change"},
                                 {5, 1, "Activity Change"},
                                 {5, 1, "Activity Change"},
                                 {3, 1, "Activity Input Change"}}));
  // A body needs the key, a readable value and the line end; 12 is refused for lacking the line
  // end. The stored value must survive all four.
  for (const char* bad : {"nothing", "ActRawData=", "ActRawData=12", "ActRawData=zz\r\n"})
    EXPECT_FALSE(box.Activity(bad, kNoon)) << bad;
  EXPECT_EQ(box.GetPinsOfType(1).front().Value1, 0);
}

}  // namespace

TEST(CorvellJqmModelIoBox, ModelsNumberTheActivityPinAfterTheInputs) {
  struct SCase {
    int32_t Type;
    const char* Name;
    int32_t Inputs;
  };
  // Types 21 and 41 share a name but not an input count, so a model has to be found by its type
  // code. Type 17 has 3 inputs, which makes its activity pin number 4.
  const SCase cases[] = {
      {17, "JQM-Q16 IO-Box", 3}, {20, "JQM-Q01 IO-Box", 1}, {24, "JQM-Q19 IO-Box", 1},
      {21, "VTZ-Q31 IO-Box", 1}, {41, "VTZ-Q31 IO-Box", 4},
  };
  for (const SCase& c : cases) {
    const SCorvellJqmModel* model = CCorvellJqmModelIoBox::FindModel(c.Type);
    ASSERT_NE(model, nullptr) << c.Type;
    CCorvellJqmModelIoBox box(true, *model);
    EXPECT_EQ(box.GetTypeCode(), c.Type);
    EXPECT_EQ(box.GetName(), c.Name);
    EXPECT_EQ(box.GetPinsOfType(CIoBox::kInputPin).size(), static_cast<size_t>(c.Inputs)) << c.Type;
    const std::vector<CIoBox::CIoPin> activity = box.GetPinsOfType(CIoBox::kDetectionPin);
    ASSERT_EQ(activity.size(), 1u) << c.Type;
    EXPECT_EQ(activity[0].PinNumber, c.Inputs + 1) << c.Type;
    EXPECT_EQ(activity[0].PulseDuration, 1000);
    EXPECT_FALSE(activity[0].Enable);
    const std::vector<CIoBox::CIoPin> outputs = box.GetPinsOfType(CIoBox::kAlarmOutputPin);
    ASSERT_EQ(outputs.size(), 2u) << c.Type;
    EXPECT_EQ(outputs[0].PinNumber, 1);
  }
  EXPECT_EQ(CCorvellJqmModelIoBox::FindModel(50), nullptr);
}
