// A stand-in for the encoder board's device library: inputs whose number is a multiple of 3
// carry a signal (1); input 16 answers 2, which is no signal either.

#include "core/api/AnalogEncoderDevice.h"

namespace {

int g_FreedCount = 0;

class CTestEncoderBoard : public IAnalogEncoderDevice {
 public:
  ~CTestEncoderBoard() override = default;
  int32_t GetInputStatus(int32_t input) override {
    if (input == 16) return 2;
    return input % 3 == 0 ? 1 : 0;
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IAnalogEncoderDevice* LoadLibraryDevice() {
  return new CTestEncoderBoard();
}

extern "C" __attribute__((visibility("default"))) void FreeLibraryDevice(IAnalogEncoderDevice* device) {
  delete static_cast<CTestEncoderBoard*>(device);
  ++g_FreedCount;
}

// How many objects were handed back.
extern "C" __attribute__((visibility("default"))) int TestEncoderFreedCount() { return g_FreedCount; }
