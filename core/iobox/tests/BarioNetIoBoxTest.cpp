#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/iobox/BarioNetIoBox.h"
#include "core/iobox/tests/IoBoxTestSupport.h"

namespace {

using SEvents = std::vector<std::tuple<int32_t, int32_t, std::string>>;

class CTestBarioNet : public TRecordingBox<CBarioNetIoBox> {
 public:
  CTestBarioNet() : TRecordingBox<CBarioNetIoBox>(true) {}
  void Enable(int32_t number, int32_t type, bool invert = false, int32_t pulse = 0) {
    CIoPin pin = GetPin(number, type);
    pin.Enable = true;
    pin.Invert = invert;
    pin.PulseDuration = pulse;
    SetPin(pin);
  }
  // The texts queued by one idle pass, the lines joined by "|".
  std::vector<std::string> Pass() {
    OnIdleCommand(nullptr);
    std::vector<std::string> texts;
    CCommandBlock command;
    while (PopCommand(command)) {
      const CDataArray data = command.GetData();
      std::string text(reinterpret_cast<const char*>(data.GetData()), static_cast<size_t>(data.GetLength()));
      for (char& c : text) {
        if (c == '\r') c = '|';
      }
      texts.push_back(text + " " + command.GetDescription().c_str());
    }
    return texts;
  }
  bool Reply(const std::string& text) {
    CCommandBlock reply;
    reply.Data = CDataArray(text.c_str());
    return OnReceived(reply, CCommandBlock());
  }
};

TEST(BarioNetIoBox, OutputsGoOutAsSetioLines) {
  CTestBarioNet box;
  EXPECT_EQ(box.GetPinCount(), 14);
  EXPECT_TRUE(box.Pass().empty()) << "nothing enabled";
  box.Enable(1, 3, false, 150);
  box.Enable(2, 3, false, 90000);
  box.Enable(3, 3);
  box.Enable(4, 3);
  box.Enable(1, 0);
  EXPECT_EQ(box.Pass(), (std::vector<std::string>{"interval,5 IO Sense Interval"}));
  struct SCase {
    std::vector<int32_t> Outputs;
    std::string Text;
  };
  const SCase cases[] = {
      {{4}, "setio,102,1 IO Output"},
      {{1}, "setio,1,0|setio,1,2 IO Output"},
      {{2}, "setio,2,0|setio,2,500 IO Output"},
      {{1, 3}, "setio,1,0|setio,1,2|setio,101,1 IO Output"},
  };
  for (const SCase& c : cases) {
    for (const int32_t number : c.Outputs) box.SetOutput(number, 1, {});
    EXPECT_EQ(box.Pass(), std::vector<std::string>{c.Text});
  }
  // A pin numbered 7 never reaches the device.
  CIoBox::CIoPin seventh;
  seventh.Type = 3;
  seventh.PinNumber = 7;
  box.AddPin(seventh);
  box.SetOutput(7, 1, {});
  EXPECT_EQ(box.Pass(), (std::vector<std::string>{"interval,5 IO Sense Interval"}));
}

TEST(BarioNetIoBox, StateLinesSetThePins) {
  CTestBarioNet box;
  box.Enable(1, 0, true);
  box.Enable(3, 0);
  box.Enable(2, 3);
  box.Take();
  EXPECT_TRUE(box.Reply("statechange,203,1\r"));
  EXPECT_EQ(box.GetPinState(3), 1);
  EXPECT_TRUE(box.Reply("state,201,0\r"));
  EXPECT_EQ(box.GetPinState(1), 1) << "inverted";
  EXPECT_TRUE(box.Reply("state,2,1\rstate,2,0\r"));
  EXPECT_EQ(box.GetOutputPinState(2), 0) << "the last line counts";
  EXPECT_EQ(box.Take(), (SEvents{{3, 3, "Input Change"}, {3, 1, "Input Change"}}));
  EXPECT_TRUE(box.Reply(""));
  EXPECT_FALSE(box.Reply("hello\r"));
  EXPECT_FALSE(box.Reply("statechange,203,2\r")) << "an invalid state";
  EXPECT_EQ(box.GetPinState(3), 1);
  // A pin before the bad line keeps its new state, and it is reported.
  EXPECT_FALSE(box.Reply("state,201,1\rstate,203,x\r"));
  EXPECT_EQ(box.GetPinState(1), 0);
  EXPECT_EQ(box.Take(), (SEvents{{3, 1, "Input Change"}}));
}

}  // namespace
