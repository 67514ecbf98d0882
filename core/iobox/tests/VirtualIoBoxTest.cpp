/*
 * Tests the two boxes whose pins are driven by levels from software: the motion detection box and
 * the WQZ box. SetInput is given a level, and the tests then compare the pin's state and value and
 * the events that TRecordingBox collected. The WQZ box can also hold a pin on after its alert
 * ends; that hold is checked by calling IdlePass with times computed from the recorded hold start,
 * so nothing sleeps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/iobox/MotionDetectionIoBox.h"
#include "core/iobox/WqzIoBox.h"
#include "core/iobox/tests/IoBoxTestSupport.h"

namespace {

// Ten thousand steps of 100 ns.
constexpr int64_t kMillisecond = 10000;

using SEvents = std::vector<std::tuple<int32_t, int32_t, std::string>>;

// The hold time travels in PulseDuration, in milliseconds; 0 means no hold.
CIoBox::CIoPin VirtualPin(int32_t number, int32_t type, bool invert = false, int32_t hold = 0) {
  CIoBox::CIoPin pin;
  pin.PinNumber = number;
  pin.Type = type;
  pin.Invert = invert;
  pin.PulseDuration = hold;
  pin.Name = "Gate - Entry";
  return pin;
}

TEST(MotionDetectionIoBox, LevelsDriveTheCamerasPin) {
  TRecordingBox<CMotionDetectionIoBox> box(true);
  EXPECT_EQ(box.GetName(), "[ VMD (Recorder) IO-Box ]");
  box.SetName("Renamed");
  EXPECT_EQ(box.GetName(), "[ VMD (Recorder) IO-Box ]");
  box.AddPin(VirtualPin(21, 1001));
  box.AddPin(VirtualPin(22, 1001, true));
  struct SCase {
    int32_t Pin, Level, State, Value;
    bool Event;
  };
  // The rows run in order, each starting from what the one before left. Level 1 switches pin 21 on
  // with value 0, and level 5 then changes just the value to 5, which still raises an event. On
  // the inverted pin 22, level 0 switches on.
  const SCase cases[] = {
      {21, 1, 1, 0, true}, {21, 1, 1, 0, false},  // the same level twice: one event
      {21, 5, 1, 5, true}, {21, 0, 0, 0, true},
      {22, 0, 1, 0, true},  // inverted
  };
  for (const SCase& c : cases) {
    EXPECT_TRUE(box.SetInput(c.Pin, c.Level));
    const CIoBox::CIoPin pin = box.GetPin(c.Pin, 1001);
    EXPECT_EQ(pin.State, c.State) << c.Pin << "/" << c.Level;
    EXPECT_EQ(pin.Value1, c.Value) << c.Pin << "/" << c.Level;
    EXPECT_EQ(box.Take().size(), c.Event ? 1u : 0u) << c.Pin << "/" << c.Level;
  }
  EXPECT_FALSE(box.SetInput(23, 1));
  CIoBox::CIoPin off = box.GetPin(21, 1001);
  off.Enable = false;
  box.SetPin(off);
  EXPECT_TRUE(box.SetInput(21, 3)) << "a disabled pin is found";
  // The last row for this pin left value 0, so a level of 3 must not have been stored while the
  // pin is disabled.
  EXPECT_EQ(box.GetPin(21, 1001).Value1, 0);
}

class CTestWqzIoBox : public TRecordingBox<CWqzIoBox> {
 public:
  CTestWqzIoBox() : TRecordingBox<CWqzIoBox>(true) {}
  using CWqzIoBox::IdlePass;
};

TEST(WqzIoBox, AlertsWithoutHoldFollowTheLevel) {
  CTestWqzIoBox box;
  EXPECT_EQ(box.GetName(), "[ WQZ IO-Box ]");
  box.AddPin(VirtualPin(3, 1006));
  // The level 3 becomes the pin's value, and the text is kept as the comment in square brackets.
  EXPECT_TRUE(box.SetInput(3, 3, "Filter 1, Filter 2"));
  SWqzFilterPinInfo info;
  ASSERT_TRUE(box.GetFilterPinInfo(3, info));
  EXPECT_EQ(info.Comment, "[Filter 1, Filter 2]");
  EXPECT_EQ(box.GetPin(3, 1006).Value1, 3);
  // With no hold, level 0 switches the pin off at once, and the null text leaves an empty comment
  // without brackets.
  EXPECT_TRUE(box.SetInput(3, 0, nullptr));
  EXPECT_EQ(box.GetPin(3, 1006).State, 0);
  ASSERT_TRUE(box.GetFilterPinInfo(3, info));
  EXPECT_EQ(info.Comment, "");
  EXPECT_EQ(box.Take(), (SEvents{{3, 3, "Set Input"}, {3, 3, "Set Input"}}));
  EXPECT_FALSE(box.SetInput(4, 1, ""));
  EXPECT_TRUE(box.RemovePin(3, 1006));
  // The filter details go away together with their pin.
  EXPECT_FALSE(box.GetFilterPinInfo(3, info));
}

TEST(WqzIoBox, HoldKeepsThePinOnAfterTheAlert) {
  CTestWqzIoBox box;
  box.AddPin(VirtualPin(5, 1007, false, 300));
  ASSERT_TRUE(box.SetInput(5, 1, "a"));
  EXPECT_EQ(box.GetPin(5, 1007).State, 1);
  ASSERT_TRUE(box.SetInput(5, 0, "b"));
  EXPECT_EQ(box.GetPin(5, 1007).State, 1) << "held";
  SWqzFilterPinInfo info;
  ASSERT_TRUE(box.GetFilterPinInfo(5, info));
  ASSERT_FALSE(info.HoldStart.IsZero());
  // The time at which the alert ended; the passes below are counted from it.
  const CDateTime ended = info.HoldStart;
  box.Take();

  // A new alert during the hold cancels it.
  box.IdlePass(ended + CTimeInterval(100 * kMillisecond));
  ASSERT_TRUE(box.SetInput(5, 1, "c"));
  // 400 ms after the first end is past the 300 ms hold, so the pin would be off here if the new
  // alert had not cancelled it.
  box.IdlePass(ended + CTimeInterval(400 * kMillisecond));
  EXPECT_EQ(box.GetPin(5, 1007).State, 1) << "the hold was cancelled";
  // The pin stayed on throughout, so neither the new alert nor the pass raised an event.
  EXPECT_TRUE(box.Take().empty());

  ASSERT_TRUE(box.SetInput(5, 0, "d"));
  // The second end started a new hold, so its start has to be read again.
  ASSERT_TRUE(box.GetFilterPinInfo(5, info));
  box.IdlePass(info.HoldStart + CTimeInterval(299 * kMillisecond));
  EXPECT_EQ(box.GetPin(5, 1007).State, 1);
  // The limit is inclusive: held at 299 ms, off at 300 ms.
  box.IdlePass(info.HoldStart + CTimeInterval(300 * kMillisecond));
  EXPECT_EQ(box.GetPin(5, 1007).State, 0);
  EXPECT_EQ(box.Take(), (SEvents{{3, 5, "Set Input"}}));
  ASSERT_TRUE(box.GetFilterPinInfo(5, info));
  // After the hold has run out the pin is ready for the next alert, with the hold start back at
  // zero.
  EXPECT_TRUE(info.Armed);
  EXPECT_TRUE(info.HoldStart.IsZero());
}

}  // namespace
