/*
 * Pins down how a box numbers, finds, changes, posts and stores its pins, along with the defaults
 * of its detection settings and the XML forms of pins and limit records. Most checks are tables of
 * cases that are run against a box built for them, with the expected result beside the input.
 * Where events matter, a recording box collects them and Take() returns and empties the list, so
 * setup events are dropped by calling it first. A pin is picked by number and type together, as
 * inputs and outputs may share a number.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/iobox/IoBox.h"
#include "core/iobox/tests/IoBoxTestSupport.h"
#include "core/runtime/StructuredElement.h"

namespace {

// The type numbers seen in these tests include 0 for an input, 1 for a detection input, 3 for an
// output and 1003 for the system pin. State and values keep their defaults, so a test that needs
// others sets them afterwards.
CIoBox::CIoPin BoxPin(int32_t number, int32_t type, bool enable = true, bool invert = false) {
  CIoBox::CIoPin pin;
  pin.PinNumber = number;
  pin.Type = type;
  pin.Enable = enable;
  pin.Invert = invert;
  pin.Name = "Pin";
  return pin;
}

// A box that registers every detection setting, as a camera box registers those it uses.
class CDetectionSettingsBox : public CRecordingIoBox {
 public:
  // FindProperty sees a setting only once it is registered. The settings are members inherited
  // from the base, so they already exist when this body runs.
  CDetectionSettingsBox() : CRecordingIoBox(21) {
    for (IProperty* property : Settings()) AddProperty(property, true, true, true, true);
  }
  // The order matters: the test below takes entries 21 to 24 by position, and a setting inserted
  // before them would shift those indexes.
  std::vector<IProperty*> Settings() {
    return {&m_PollInterval,   &m_UserName,      &m_Password,          &m_Threshold,         &m_Sensitivity,
            &m_ActivityArea,   &m_Threshold1,    &m_Threshold4,        &m_Sensitivity1,      &m_Sensitivity4,
            &m_DetectionArea1, &m_DetectionArea2, &m_DetectionArea3,   &m_DetectionArea4,    &m_Area1Active,
            &m_Area4Active,    &m_Area1Enable,   &m_Area4Enable,       &m_MDDisableDuration, &m_AlarmStreamType,
            &m_TamperLevel,    &m_VMDType,       &m_MinObjectWidth,    &m_MaxObjectHeight,   &m_UnattendedDetectionTime};
  }
};

TEST(IoBox, DetectionSettings) {
  // A plain box registers only the poll interval and the parent id.
  CRecordingIoBox plain(21);
  EXPECT_NE(plain.FindProperty("Poll Interval", false, false), nullptr);
  EXPECT_NE(plain.FindProperty("Parent ID", false, false), nullptr);
  EXPECT_EQ(plain.FindProperty("Threshold", false, false), nullptr);
  EXPECT_EQ(plain.FindProperty("DetectionArea1", false, false), nullptr);

  CDetectionSettingsBox box;
  // Item is the item id within group 10. Several settings may share one: Threshold, Threshold1 and
  // Threshold4 are all item 6, while the four detection areas have 18 to 21.
  struct SCase {
    const char* Name;
    int32_t Item;
    const char* Value;
  };
  // The texts of 3031, 3033 and 3035 come from the boxes that use them.
  const SCase cases[] = {
      {"Poll Interval", 0, "250"},          {"User Name", 1, ""},
      {"Password", 2, ""},                  {"Threshold", 6, "1"},
      {"Sensitivity", 7, "1"},              {"Activity Area", 8, "1,1,640,480"},
      {"Threshold1", 6, "0"},               {"Threshold4", 6, "0"},
      {"Sensitivity1", 7, "0"},             {"Sensitivity4", 7, "0"},
      {"DetectionArea1", 18, "1,1,100,100"}, {"DetectionArea2", 19, "1,200,100,100"},
      {"DetectionArea3", 20, "200,1,100,100"}, {"DetectionArea4", 21, "200,200,100,100"},
      {"Area1Active", 9, "0"},              {"Area4Active", 15, "0"},
      {"Area1Enable", 10, "0"},             {"Area4Enable", 16, "0"},
      {"MDDisableDuration", 17, "0"},       {"AlarmStreamType", 37, "0"},
      {"TamperLevel", 35, "0"},
  };
  for (const SCase& c : cases) {
    IProperty* property = box.FindProperty(c.Name, false, false);
    ASSERT_NE(property, nullptr) << c.Name;
    EXPECT_EQ(property->GetGroupId(), 10) << c.Name;
    EXPECT_EQ(property->GetItemId(), c.Item) << c.Name;
    EXPECT_EQ(std::string(property->GetValueText().c_str()), c.Value) << c.Name;
  }
  struct SDefault {
    IProperty* Property;
    int32_t Item;
    const char* Value;
  };
  const std::vector<IProperty*> settings = box.Settings();
  // By position in Settings(), 21 is m_VMDType, 22 m_MinObjectWidth, 23 m_MaxObjectHeight and 24
  // m_UnattendedDetectionTime.
  const SDefault unnamed[] = {{settings[21], 36, "0"},
                              {settings[22], 24, "8"},
                              {settings[23], 27, "479"},
                              {settings[24], 17, "40"}};
  for (const SDefault& d : unnamed) {
    EXPECT_EQ(d.Property->GetItemId(), d.Item);
    EXPECT_EQ(std::string(d.Property->GetValueText().c_str()), d.Value);
  }
  // Threshold and Sensitivity are read back once after a set, the others twice.
  const std::pair<const char*, int32_t> readings[] = {{"Threshold", 1}, {"Sensitivity", 1}, {"Threshold1", 2}};
  for (const auto& [name, count] : readings) {
    auto* property = dynamic_cast<CPropertyBase*>(box.FindProperty(name, false, false));
    ASSERT_NE(property, nullptr) << name;
    // This overwrites the value, so it has to come after the defaults have been compared.
    property->SetValueFromText("5");
    EXPECT_EQ(property->GetReadingCount(), count) << name;
  }
}

TEST(IoBox, InputStatesFollowTheirValues) {
  CIoBox box(true, 40);
  box.AddPin(BoxPin(1, 0));
  box.AddPin(BoxPin(2, 0, true, true));
  box.AddPin(BoxPin(3, 0, false));
  box.AddPin(BoxPin(4, 3));
  struct SCase {
    int32_t Number;
    int32_t Value;
    bool Done;
    int32_t State;
    int32_t Stored;
  };
  // The rows run in order on one box. A value above 0 gives state 1, other values give 0, and
  // invert then flips the result. The stored value is separate: 5 is kept as 5, while 1 and -3
  // leave 0.
  const SCase cases[] = {
      {1, 0, true, 0, 0},  {1, 1, true, 1, 0},  {1, 5, true, 1, 5},  {1, -3, true, 0, 0},
      {2, 1, true, 0, 0},  {2, 0, true, 1, 0},  // inverted
      {3, 1, false, 0, 0},                      // disabled
      {4, 1, false, 0, 0},                      // an output is no input
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(box.SetInputState(c.Number, c.Value, false), c.Done) << c.Number << " " << c.Value;
    // Number 4 exists only as an output, so it is read back with type 3 to show that the refused
    // call left it alone.
    const CIoBox::CIoPin pin = box.GetPin(c.Number, c.Number == 4 ? 3 : 0);
    EXPECT_EQ(pin.State, c.State) << c.Number << " " << c.Value;
    EXPECT_EQ(pin.Value1, c.Stored) << c.Number << " " << c.Value;
  }
}

TEST(IoBox, LibraryPinStateSetsOnlyAnEnabledNamedDetectionPin) {
  CRecordingIoBox box(58);
  box.AddPin(BoxPin(1, 1));  // a detection input of the same number is not the named pin
  box.AddPin(BoxPin(1, CIoBox::kLibraryPin));
  box.AddPin(BoxPin(2, CIoBox::kLibraryPin, false));
  box.AddPin(BoxPin(2, CIoBox::kLibraryPin));  // a second pin of that number is never reached
  struct SCase {
    int32_t Number;
    bool Exists;
    int32_t State;  // of the first named pin afterwards
    int32_t Value4;
    bool Changed;
  };
  const SCase cases[] = {
      {1, true, 2, 8, true},
      {2, true, 0, 0, false},  // disabled: found, untouched
      {3, false, 0, 0, false},
  };
  for (const SCase& c : cases) {
    // The result tells whether the pin exists, not whether it changed: number 2 gives true
    // although its first pin is disabled and keeps state 0. After the number come the state and
    // four values, the last of which ends up in Value4.
    EXPECT_EQ(box.SetLibraryPinState(c.Number, 2, 5, 6, 7, 8), c.Exists) << c.Number;
    if (!c.Exists) continue;
    // The library pins were added as 1, 2 and 2, so index number - 1 is the first pin with that
    // number. Index 2, checked after the loop, is the second pin numbered 2.
    const CIoBox::CIoPin pin = box.GetPinsOfType(CIoBox::kLibraryPin)[c.Number - 1];
    EXPECT_EQ(pin.State, c.State) << c.Number;
    EXPECT_EQ(pin.Value4, c.Value4) << c.Number;
    EXPECT_EQ(pin.Changed, c.Changed) << c.Number;
  }
  EXPECT_EQ(box.GetPin(1, 1).State, 0);
  EXPECT_EQ(box.GetPinsOfType(CIoBox::kLibraryPin)[2].State, 0);
  // A change made this way shows in the pin's Changed flag and posts no event.
  EXPECT_TRUE(box.Take().empty());
}

TEST(IoBox, NumberingAndLookUps) {
  struct SCase {
    const char* What;
    std::vector<std::pair<int32_t, int32_t>> Pins;  // number, type
    int32_t Type;
    int32_t Free;
    int32_t Next;
  };
  // Free is the lowest unused number and Next is one above the highest, both within the class of
  // the asked type. With 1, 2 and 4 taken, Free is 3 and Next is 5. Types 0 and 1 count together,
  // as do 1006 and 1007, but an input does not use up an output's number. Type 2 belongs to
  // neither class and gets 1 for both.
  const SCase cases[] = {
      {"empty", {}, 0, 1, 1},
      {"gap", {{1, 0}, {2, 0}, {4, 0}}, 0, 3, 5},
      {"inputs 1 and 7", {{1, 0}, {7, 1}}, 0, 2, 8},
      {"partner filter type takes the number", {{1, 1007}}, 1006, 2, 2},
      {"other types do not", {{1, 0}, {2, 3}}, 3, 1, 3},
      {"system pin does not raise the next number", {{2, 0}, {32667, 1003}}, 0, 1, 3},
      {"neither class", {{1, 0}}, 2, 1, 1},
  };
  for (const SCase& c : cases) {
    CIoBox box(true, 40);
    for (const auto& [number, type] : c.Pins) box.AddPin(BoxPin(number, type));
    EXPECT_EQ(box.FindFreePinNumber(c.Type), c.Free) << c.What;
    EXPECT_EQ(box.GetNextPinNumber(c.Type), c.Next) << c.What;
  }

  CIoBox box(true, 40);
  box.AddPin(BoxPin(5, 1007));
  box.AddPin(BoxPin(5, 1006));
  box.AddPin(BoxPin(1, 3));
  box.AddPin(BoxPin(9, 2));
  struct SHas {
    int32_t Number;
    int32_t Type;
    bool Has;
  };
  // HasPin is no plain match on number and type. Number 5 is found for type 0 although no pin here
  // has that type, and 1 is found for 999 through the output. Number 9 is not found for 2, nor 5
  // for 1006, although both pins were added.
  const SHas has[] = {{5, 1006, false}, {5, 1007, true}, {5, 0, true}, {1, 999, true},
                      {1, 0, false},    {9, 2, false},   {6, 1006, false}};
  for (const SHas& c : has) EXPECT_EQ(box.HasPin(c.Number, c.Type), c.Has) << c.Number << "/" << c.Type;
  EXPECT_EQ(box.GetPinState(1), -1) << "only an output has number 1";
  EXPECT_EQ(box.GetOutputPinState(1), 0);
  // A missing pin comes back as a pin numbered -1. GetPinByIndex differs: out of range it gives a
  // pin numbered 0.
  EXPECT_EQ(box.GetPin(2, 0).PinNumber, -1);
  std::vector<SIoPinRef> refs;
  // Type 1009 counts all four pins and type 0 the two numbered 5. Type 2 counts none, although pin
  // 9 has that type.
  EXPECT_EQ(box.GetPinList(refs, 1009, false), 4);
  EXPECT_EQ(box.GetPinList(refs, 2, false), 0);
  EXPECT_EQ(box.GetPinList(refs, 0, false), 2);
}

TEST(IoBox, PinsKeepTheSystemPinLast) {
  CIoBox box(true, 40);
  // Zero and negative counts add nothing.
  box.AddInputPins(0);
  box.AddOutputPins(-1, false);
  EXPECT_EQ(box.GetPinCount(), 0);
  box.AddInputPins(2);
  EXPECT_EQ(box.GetPinByIndex(1).Name, "Input 2");
  EXPECT_FALSE(box.GetPinByIndex(1).Enable);
  // AddPin returns the index the pin was given. The system pin lands at 2, behind the two inputs;
  // the next input takes over index 2 and pushes it to 3.
  EXPECT_EQ(box.AddPin(BoxPin(32667, 1003)), 2);
  EXPECT_EQ(box.AddPin(BoxPin(3, 0)), 2) << "in front of the trailing system pin";
  EXPECT_EQ(box.GetPinByIndex(3).Type, 1003);
  box.AddNamedPins(2, "VMD");
  // The system pin is one of the four counted, so the first number is 4 + 1 = 5. It comes from the
  // count and not from the highest ordinary number, 3, which would give 4.
  EXPECT_EQ(box.GetPinByIndex(3).PinNumber, 5) << "numbered after the four input-class pins";
  EXPECT_EQ(box.GetPinByIndex(4).PinNumber, 6);
  EXPECT_EQ(box.GetPinByIndex(9).PinNumber, 0) << "out of range gives a new pin";
}

TEST(IoBox, SetPinRecomputesInputStates) {
  // Old enable, old invert, old state; new enable, new invert, given state.
  struct SCase {
    bool OldEnable, OldInvert;
    int32_t OldState;
    bool Enable, Invert;
    int32_t SystemState;
    bool Event;
  };
  // The Event column follows two rules: a change of Enable posts one event, and a change of Invert
  // posts one only if the pin is enabled. SystemState applies to the system device; an ordinary
  // one ends at 0 in these rows.
  const SCase cases[] = {
      {true, false, 0, true, true, 1, true},    // invert flipped: 0 becomes 1
      {true, false, 3, true, true, 0, true},    // a positive state becomes 0
      {true, false, 1, true, false, 1, false},  // unchanged keeps the state
      {false, false, 0, true, true, 1, true},   // enabled now, inverted
      {false, false, 0, true, false, 0, true},  // enabled now
      {false, true, 1, false, true, 1, false},  // disabled, nothing changed
      {true, true, 1, false, true, 0, true},    // disabled now
      {false, false, 1, false, true, 0, false}, // invert of a disabled pin: no event
  };
  for (const SCase& c : cases) {
    for (const bool system : {false, true}) {
      CRecordingIoBox box(40);
      // The largest int32 as device id makes this the system device, whose input state is worked
      // out from the old state and the new settings instead of going to 0.
      if (system) box.SetDeviceId(2147483647);
      box.AddPin(BoxPin(1, 0, c.OldEnable, c.OldInvert));
      // An output with the same number shows that SetPin goes by type as well.
      box.AddPin(BoxPin(1, 3));
      // Puts the old state in place before the change under test. The Take() after it drops
      // whatever the setup posted, so only SetPin's own event is counted.
      box.ForceState(1, 0, c.OldState);
      box.Take();
      CIoBox::CIoPin given = BoxPin(1, 0, c.Enable, c.Invert);
      given.State = c.OldState;
      // A value in the given pin must not be carried over: 9 goes in and 0 is expected.
      given.Value1 = 9;
      EXPECT_TRUE(box.SetPin(given));
      const CIoBox::CIoPin after = box.GetPin(1, 0);
      const int32_t expected = system ? c.SystemState : 0;
      // The distance from the start of the table is the row number, which tells the failing case
      // apart.
      EXPECT_EQ(after.State, expected) << &c - cases << (system ? " system" : " ordinary");
      EXPECT_EQ(after.Value1, 0);
      const auto posted = box.Take();
      EXPECT_EQ(posted.size(), c.Event ? 1u : 0u) << &c - cases;
      // EXPECT_EQ does not stop the test on failure, so posted[0] is read only if there is an
      // entry.
      if (!posted.empty()) {
        EXPECT_EQ(posted[0], std::make_tuple(3, 1, std::string("Set Pin")));
      }
    }
  }
  CRecordingIoBox box(40);
  box.AddPin(BoxPin(1, 3));
  CIoBox::CIoPin output = BoxPin(1, 3);
  output.State = 5;
  EXPECT_TRUE(box.SetPin(output));
  EXPECT_EQ(box.GetOutputPinState(1), 5) << "an output takes the given state";
  EXPECT_TRUE(box.Take().empty());
  EXPECT_FALSE(box.SetPin(BoxPin(2, 3)));
}

TEST(IoBox, OutputsClearsAndRemovals) {
  CRecordingIoBox box(40);
  box.AddPin(BoxPin(1, 3));
  box.AddPin(BoxPin(2, 3, false));
  box.AddPin(BoxPin(1, 0));
  EXPECT_TRUE(box.SetOutput(1, 1, {SObvCoreDeviceId(4, 0, "")}));
  EXPECT_TRUE(box.SetOutput(2, 1, {})) << "a disabled output is found";
  EXPECT_FALSE(box.SetOutput(3, 1, {}));
  const CIoBox::CIoPin output = box.GetPin(1, 3);
  EXPECT_TRUE(output.Changed);
  ASSERT_EQ(output.SourceDeviceIds.size(), 1u);
  // Being found is not the same as being switched: the disabled output keeps 0, and the event list
  // below has no entry for it.
  EXPECT_EQ(box.GetOutputPinState(2), 0);
  // Stores 7 so that the 0 checked later must come from the clear. The call itself adds no event
  // to the list below.
  box.SetInputState(1, 7, false);
  EXPECT_TRUE(box.ClearPin(1, 3));
  // Type 1004 reaches input 1 here: its value goes from 7 to 0 and Clear Input is posted.
  EXPECT_TRUE(box.ClearPin(1, 1004));
  EXPECT_FALSE(box.ClearPin(5, 0));
  EXPECT_EQ(box.GetPin(1, 0).Value1, 0);
  EXPECT_EQ(box.GetOutputPinState(1), 0);
  EXPECT_EQ(box.Take(), (std::vector<CRecordingIoBox::SEvent>{
                            {4, 1, "Set Output"}, {4, 1, "Clear Output"}, {3, 1, "Clear Input"}}));
  EXPECT_FALSE(box.RemovePin(7, 0));
  EXPECT_TRUE(box.RemovePin(1, 3));
  EXPECT_EQ(box.GetPinCount(), 2);
  EXPECT_TRUE(box.Take().empty()) << "an output switched off posts nothing";
}

TEST(IoBoxXml, BothPinFormsReadBackWhatTheyWrite) {
  CIoBox::CIoPin pin = BoxPin(12, 3, true, true);
  // The angle brackets, ampersand and quotes must be escaped on writing and restored on reading.
  // xmllint judges the text independently of the project's own parser.
  pin.Name = "Gate <relay> & \"door\"";
  pin.SelfPulseOnly = true;
  pin.PulseDuration = 1500;
  // The state is runtime data that must not be written, so the pin read back is expected to have
  // state 0 despite this 1.
  pin.State = 1;
  for (const bool attributes : {false, true}) {
    CStructuredElement element("pin");
    if (attributes) {
      pin.SerializeWithIds(element, true);
    } else {
      pin.Serialize(element, true);
    }
    const std::string text = element.ExportToXml();
    EXPECT_EQ(XmllintComplaint(text), "") << text;
    EXPECT_EQ(text.find("State"), std::string::npos) << text;
    EXPECT_NE(text.find("Invert"), std::string::npos) << text;
    CStructuredElement parsed;
    // Reads from the exported text and not from the element in memory, so writing and parsing are
    // both part of the round trip.
    ASSERT_TRUE(parsed.ImportFromXml(text.c_str()));
    CIoBox::CIoPin back;
    if (attributes) {
      back.SerializeWithIds(parsed, false);
    } else {
      back.Serialize(parsed, false);
    }
    EXPECT_EQ(back.Name, pin.Name);
    EXPECT_EQ(std::make_tuple(back.Type, back.PinNumber, back.Enable, back.Invert, back.SelfPulseOnly,
                              back.PulseDuration, back.State),
              std::make_tuple(3, 12, true, true, true, 1500, 0));
  }
  // Texts as the readers take them.
  CStructuredElement odd("pin");
  odd.AddAttribute("Type", "1");
  // Reading a number stops at the first character that does not fit, so -7x gives -7. A state is
  // taken if present, although the writer leaves it out, and the absent pulse duration reads 0.
  odd.AddAttribute("PinNumber", "-7x");
  odd.AddAttribute("Enable", "true");
  odd.AddAttribute("SelfPulseOnly", "1");
  odd.AddAttribute("State", "4");
  CIoBox::CIoPin back;
  back.SerializeWithIds(odd, false);
  EXPECT_EQ(back.PinNumber, -7);
  EXPECT_FALSE(back.Enable) << "only the text 1 enables";
  EXPECT_FALSE(back.SelfPulseOnly) << "never on a detection input";
  EXPECT_EQ(back.State, 4);
  EXPECT_EQ(back.PulseDuration, 0);
}

TEST(IoBoxXml, DeviceExchangesCarryThePins) {
  CIoBox empty(true, 40);
  // Without pins neither form writes a container. The container names differ in case: pins in the
  // attribute form, Pins in the element form.
  CStructuredElement none("iobox");
  empty.XmlExchangePropertyAttributes(none, true);
  EXPECT_EQ(none.FindChild("pins"), nullptr);
  CStructuredElement noneElements("Device");
  empty.XmlExchangeProperties(noneElements, true);
  EXPECT_EQ(noneElements.FindChild("Pins"), nullptr);

  CIoBox box(true, 40);
  box.AddInputPins(2);
  box.AddPin(BoxPin(4, 3));
  CStructuredElement device("iobox");
  box.XmlExchangePropertyAttributes(device, true);
  const std::string text = device.ExportToXml();
  EXPECT_EQ(XmllintComplaint(text), "") << text;

  // The attribute reload keeps the runtime state of pins that stay, then applies the read
  // settings through SetPin.
  CIoBox loaded(true, 40);
  // Compared with the saved pins 1, 2 and 4, this box has input 1 disabled, lacks input 2 and has
  // an extra output 9. Loading drops 9 and adds 2, so the count is 3 again. Output 4 is switched
  // on first because its state is not in the text and therefore reads as 0.
  loaded.AddPin(BoxPin(1, 0, false));
  loaded.AddPin(BoxPin(4, 3));
  loaded.AddPin(BoxPin(9, 3));
  loaded.SetOutput(4, 1, {});
  CStructuredElement parsed;
  ASSERT_TRUE(parsed.ImportFromXml(text.c_str()));
  loaded.XmlExchangePropertyAttributes(parsed, false);
  ASSERT_EQ(loaded.GetPinCount(), 3);
  EXPECT_EQ(loaded.GetPinByIndex(1).Name, "Input 2");
  EXPECT_EQ(loaded.GetOutputPinState(4), 0) << "the read state of an output is applied";
  EXPECT_EQ(loaded.GetPreviousPins().size(), 3u);

  // The element form starts from an empty table.
  CStructuredElement elements("Device");
  box.XmlExchangeProperties(elements, true);
  ASSERT_NE(elements.FindChild("Pins"), nullptr);
  CIoBox fresh(true, 40);
  // Pin 30 is not among the saved pins, so it shows whether the old table is really dropped and
  // not merged.
  fresh.AddPin(BoxPin(30, 0));
  fresh.XmlExchangeProperties(elements, false);
  EXPECT_EQ(fresh.GetPinCount(), 3);
  EXPECT_FALSE(fresh.HasPinOfType(30, 0));
}

TEST(IoBoxXml, LimitRecordRoundTrip) {
  SGenericObjectDetectionLimit limit;
  // The fields get different values so that two swapped ones would show; -2 also checks that the
  // sign survives.
  limit.OdStatus = 3;
  limit.OdPresetNum = 16;
  limit.OdFrameNum = -2;
  limit.OdThreshold = SValueRange{1, 99, 2};
  limit.ReleaseTimeRange = SValueRange{0, 600, 10};
  limit.OdMinDetectionAreaWidth = 22;
  limit.OdMinDetectionAreaHeight = 23;
  CStructuredElement element("genericinfo");
  limit.SerializeToXml(element, true);
  const std::string text = element.ExportToXml();
  EXPECT_EQ(XmllintComplaint(text), "") << text;
  CStructuredElement parsed;
  ASSERT_TRUE(parsed.ImportFromXml(text.c_str()));
  // A child the reader does not know must not disturb the fields around it.
  parsed.AddChild(CStructuredElement("Unrelated"));
  SGenericObjectDetectionLimit back;
  back.SerializeToXml(parsed, false);
  EXPECT_EQ(std::make_tuple(back.OdStatus, back.OdPresetNum, back.OdFrameNum), std::make_tuple(3, 16, -2));
  EXPECT_EQ(std::make_tuple(back.OdThreshold.Min, back.OdThreshold.Max, back.OdThreshold.Step),
            std::make_tuple(1, 99, 2));
  EXPECT_EQ(back.ReleaseTimeRange.Max, 600);
  EXPECT_EQ(std::make_pair(back.OdMinDetectionAreaWidth, back.OdMinDetectionAreaHeight), std::make_pair(22, 23));

  CStructuredElement bare("genericinfo");
  bare.AddAttribute("OdStatus", "1");
  // Here back still holds the values of the first read, which brings out the difference: the
  // missing OdPresetNum drops from 16 to 0, while the range without a child keeps its maximum of
  // 99.
  back.SerializeToXml(bare, false);
  EXPECT_EQ(back.OdStatus, 1);
  EXPECT_EQ(back.OdPresetNum, 0) << "a missing attribute reads 0";
  EXPECT_EQ(back.OdThreshold.Max, 99) << "a range without its child keeps its value";

  CIoBox box(true, 40);
  // The record set on the box must come back through the output argument; one field stands for the
  // whole.
  box.SetObjectDetectionRecord(limit);
  SGenericObjectDetectionLimit copy;
  box.GetObjectDetectionRecord(copy);
  EXPECT_EQ(copy.OdPresetNum, 16);
}

}  // namespace
