#pragma once
// The device library of the analog encoder board, as far as the core uses it: the exports
// "LoadLibraryDevice" (a new device object, or null) and "FreeLibraryDevice" (hands it
// back), and the device object's input query.

#include <cstdint>
#include <vector>

// Where the board's library is installed.
inline constexpr const char kAnalogEncoderLibraryPath[] = "/usr/Corvell/lib/additional/libkolt.so";

class IAnalogEncoderDevice {
 public:
  // 1 when the analog input (1 to 16) carries a signal.
  virtual int32_t GetInputStatus(int32_t input) = 0;

 protected:
  virtual ~IAnalogEncoderDevice() = default;
};

using LoadAnalogEncoderDeviceFunction = IAnalogEncoderDevice* (*)();
using FreeAnalogEncoderDeviceFunction = void (*)(IAnalogEncoderDevice*);

// Empties inputs; loads the library at path (it stays loaded), creates a device object, and
// appends 1 or 0 for the inputs 1 to 16 in order; then hands the object back when the library
// exports the release. 0 when the library, its creation export or the object is missing.
int32_t ReadAnalogEncoderInputs(const char* path, std::vector<int32_t>& inputs);
