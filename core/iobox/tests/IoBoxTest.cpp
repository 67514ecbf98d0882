#include <gtest/gtest.h>

#include "core/iobox/IoBox.h"
#include "core/iobox/SystemIoBox.h"
#include "core/runtime/StructuredElement.h"

namespace {

CIoBox::CIoPin Pin(int32_t number, int32_t type, bool enable = true, bool inverted = false) {
  CIoBox::CIoPin pin;
  pin.PinNumber = number;
  pin.Type = type;
  pin.Enable = enable;
  pin.Inverted = inverted;
  pin.Name = "Pin";
  return pin;
}

TEST(IoBox, InputStatesFollowTheirValues) {
  CIoBox box(true, 40);
  box.AddPin(Pin(1, 0));
  box.AddPin(Pin(2, 0, true, true));
  box.AddPin(Pin(3, 0, false));
  box.AddPin(Pin(4, 3));
  struct SCase {
    int32_t Number;
    int32_t Value;
    bool Done;
    int32_t State;
    int32_t Stored;
  };
  const SCase cases[] = {
      {1, 0, true, 0, 0},  {1, 1, true, 1, 0},  {1, 5, true, 1, 5},  {1, -3, true, 0, 0},
      {2, 1, true, 0, 0},  {2, 0, true, 1, 0},  // inverted
      {3, 1, false, 0, 0},                      // disabled
      {4, 1, false, 0, 0},                      // a raw-data pin is no input
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(box.SetInputState(c.Number, c.Value, false), c.Done) << c.Number << " " << c.Value;
    const CIoBox::CIoPin pin = box.GetPin(c.Number, c.Number == 4 ? 3 : 0);
    EXPECT_EQ(pin.State, c.State) << c.Number << " " << c.Value;
    EXPECT_EQ(pin.Value, c.Stored) << c.Number << " " << c.Value;
  }
}

TEST(IoBox, PinsAreNamedByNumberWithinTheirClass) {
  CIoBox box(true, 40);
  box.AddPin(Pin(1, 0));
  box.AddPin(Pin(1, 3));
  box.AddPin(Pin(5, 1006));
  EXPECT_EQ(box.GetPinCount(), 3);
  EXPECT_TRUE(box.HasPin(5, 1007));
  EXPECT_FALSE(box.HasPinOfType(5, 1007));
  EXPECT_TRUE(box.HasPin(1, 999));
  EXPECT_EQ(box.GetPin(2, 0).PinNumber, -1);
  EXPECT_EQ(box.GetPinState(1), 0);
  EXPECT_EQ(box.GetPinState(2), -1);
  box.AddPin(Pin(1, 1));  // the output replaces the input of the same number
  EXPECT_EQ(box.GetPinCount(), 3);
  EXPECT_EQ(box.GetPinList(1).size(), 1u);
  EXPECT_TRUE(box.RemovePin(1, 1));
  EXPECT_FALSE(box.RemovePin(1, 1));

  CStructuredElement pins("pins");
  box.SerializePins(pins, true);
  CIoBox copy(true, 40);
  copy.SerializePins(pins, false);
  ASSERT_EQ(copy.GetPinCount(), 2);
  EXPECT_EQ(copy.GetPinByIndex(0).Type, 3);
  EXPECT_EQ(copy.GetPinByIndex(1).PinNumber, 5);
  EXPECT_EQ(copy.GetPinByIndex(1).Name, "Pin");
}

TEST(SystemIoBox, AlertsNeedAnEnabledAlertPin) {
  CSystemIoBox box(true);
  EXPECT_FALSE(box.AddSystemAlertInfo(7, 1, "x"));
  EXPECT_TRUE(box.AddSystemAlertInfo(7, 32667, "first"));
  EXPECT_TRUE(box.AddSystemAlertInfo(8, 32667, "second"));
  ASSERT_EQ(box.GetAlertInfoList().size(), 2u);
  EXPECT_TRUE(box.RemoveSystemAlert(7, 32667, ""));
  EXPECT_EQ(box.GetRemovedAlertText(), "first");
  EXPECT_FALSE(box.RemoveSystemAlert(7, 32667, ""));
  CIoBox::CIoPin pin = box.GetPin(32667, 1003);
  pin.Enable = false;
  box.SetPin(pin);
  EXPECT_FALSE(box.AddSystemAlertInfo(9, 32667, "third"));

  CStdStr text;
  GetSystemAlertCategoryText(MakeErrorCode(1, 9, 5, 3, 1), text);
  EXPECT_EQ(text, "VIDEO LOSS");
  GetSystemAlertCategoryText(MakeErrorCode(1, 15, 2, 3, 1), text);
  EXPECT_EQ(text, "DISK FULL");
  GetSystemAlertSourceText(MakeErrorCode(1, 15, 2, 3, 1), SObvCoreDeviceId(), text);
  EXPECT_EQ(text, "2");
}

}  // namespace
