/*
 * Checks how the audio output box ties a sound file to a type 5 pin: the record's lifetime, its
 * way through the pin elements, and playback from the idle pass. CTestAudioBox replaces
 * SendAudioFile, so the tests read the played paths from Played and need no sound device. Events
 * are read through Take.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/iobox/CorvellJqmWithAudioOutputIoBox.h"
#include "core/iobox/tests/IoBoxTestSupport.h"
#include "core/runtime/StructuredElement.h"

namespace {

using SEvents = std::vector<std::tuple<int32_t, int32_t, std::string>>;

// Records the files the box hands to its audio output instead of playing them.
class CTestAudioBox : public TRecordingBox<CCorvellJqmWithAudioOutputIoBox> {
 public:
  CTestAudioBox() : TRecordingBox<CCorvellJqmWithAudioOutputIoBox>(true) {}
  std::vector<std::string> Played;

 protected:
  void SendAudioFile(const CStdStr& path) override {
    Played.push_back(path);
  }
};

CIoBox::CIoPin Pin(int32_t type, int32_t number) {
  CIoBox::CIoPin pin;
  pin.Type = type;
  pin.PinNumber = number;
  pin.Name = "Speaker";
  return pin;
}

SAudioOutputPin Record(int32_t number, const char* file) {
  SAudioOutputPin record;
  record.PinNumber = number;
  record.SoundFile = file;
  return record;
}

TEST(AudioOutputIoBox, RecordsLiveAndDieWithTheirPins) {
  CTestAudioBox box;
  EXPECT_EQ(box.GetName(), "JQM with Audio Output IO-Box");
  box.AddPin(Pin(5, 1));
  // Type 0 with the same number: the number alone does not identify a pin, and the record belongs
  // to the type 5 one.
  box.AddPin(Pin(0, 1));
  SAudioOutputPin read;
  ASSERT_TRUE(box.GetAudioOutputPin(1, read));
  EXPECT_EQ(read.SoundFile, "");
  EXPECT_TRUE(box.SetAudioOutputPin(Record(1, "bell.g64")));
  EXPECT_FALSE(box.SetAudioOutputPin(Record(2, "x.g64"))) << "no pin, no record";
  EXPECT_FALSE(box.GetAudioOutputPin(2, read));

  // An input of the same number goes alone.
  EXPECT_TRUE(box.RemovePin(1, 0));
  ASSERT_TRUE(box.GetAudioOutputPin(1, read));
  EXPECT_EQ(read.SoundFile, "bell.g64");
  EXPECT_TRUE(box.RemovePin(1, 5));
  EXPECT_FALSE(box.GetAudioOutputPin(1, read));
  EXPECT_FALSE(box.RemovePin(1, 5));
}

TEST(AudioOutputIoBox, SoundFilesTravelWithThePinElements) {
  CTestAudioBox box;
  box.AddPin(Pin(5, 1));
  box.AddPin(Pin(5, 2));
  box.AddPin(Pin(3, 1));
  box.SetAudioOutputPin(Record(2, "door.g32"));
  CStructuredElement pins("Pins");
  box.SerializePins(pins, true);
  ASSERT_EQ(pins.GetChildCount(), 3);
  // Children follow the order in which the pins were added: index 1 is type 5 number 2, index 2 is
  // the type 3 pin, which has no sound file.
  EXPECT_EQ(pins.GetChild(1)->GetAttribute("SoundFile"), "door.g32");
  EXPECT_EQ(pins.GetChild(2)->GetAttribute("SoundFile"), "");

  CTestAudioBox copy;
  // Pin 7 is there to show that reading replaces the pins: the count below is 3, not 4.
  copy.AddPin(Pin(5, 7));
  copy.SerializePins(pins, false);
  EXPECT_EQ(copy.GetPinCount(), 3);
  SAudioOutputPin read;
  EXPECT_FALSE(copy.GetAudioOutputPin(7, read)) << "the old pin's record went with it";
  ASSERT_TRUE(copy.GetAudioOutputPin(2, read));
  EXPECT_EQ(read.SoundFile, "door.g32");
  ASSERT_TRUE(copy.GetAudioOutputPin(1, read));
  EXPECT_EQ(read.SoundFile, "");
  copy.Close(true, false);
}

TEST(AudioOutputIoBox, PlaysOneTriggeredPinPerPass) {
  CTestAudioBox box;
  box.AddPin(Pin(5, 1));
  box.AddPin(Pin(5, 2));
  box.SetAudioOutputPin(Record(1, "bell.g64"));
  // A pin with an empty file is still played: the audio output reports the file.
  ASSERT_TRUE(box.SetOutput(2, 1, {}));
  ASSERT_TRUE(box.SetOutput(1, 1, {}));
  // Drops the events of the two SetOutput calls, so the later Take holds just those of the idle
  // passes.
  box.Take();
  // False means a file was played in this pass; two triggered pins take two passes.
  EXPECT_FALSE(box.OnIdleCommand(nullptr));
  EXPECT_FALSE(box.OnIdleCommand(nullptr));
  EXPECT_TRUE(box.OnIdleCommand(nullptr)) << "nothing left";
  EXPECT_EQ(box.Played, (std::vector<std::string>{"bell.g64", ""}));
  EXPECT_EQ(box.Take(), (SEvents{{4, 1, "Set Output"}, {4, 2, "Set Output"}}));
  // Playing resets the pin to 0, so an output acts as a one-time trigger.
  EXPECT_EQ(box.GetOutputPinState(1), 0);
  EXPECT_EQ(box.GetOutputPinState(2), 0);
}

}  // namespace
