#pragma once
// The interface's records of an I/O box's pins and of an external control device's command
// table; CObvCoreUtility converts them to the core's own and back (ObvCoreUtilityIo.cpp).

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/DeviceId.h"

// One pin. The core pin's further flag and its linked devices do not cross the interface.
struct SObvCoreIoPin {
  int32_t Type = 0;  // 0 input, 1 output, 3-999 raw data, 1001-1008 special
  int32_t PinNumber = 0;
  bool Enable = false;
  bool Invert = false;
  bool SelfPulseOnly = false;
  int32_t PulseDuration = 0;
  int32_t State = 0;
  int32_t Value1 = 0;
  int32_t Value2 = 0;
  int32_t Value3 = 0;
  int32_t Value4 = 0;
  std::string Name;
};

// The sound file an audio-output pin of a camera I/O box plays.
struct SObvCoreAudioOutputPin {
  int32_t PinNumber = 0;
  std::string SoundFile;
};

// One entry of an external control device's command table.
struct SObvCoreControlCommand {
  SObvCoreExtendedId Id;
  std::string First;
  std::string Second;
};

// The HTTP command pair of one output pin of the system I/O box, with the cameras the pin
// was last switched for.
struct SObvCoreIoOutputCommand {
  int32_t PinNumber = 0;
  int32_t IpPort = 0;
  bool UseProxy = false;
  int32_t ProxyIpPort = 0;
  int32_t ReceiveTimeOut = 15000;
  std::vector<SObvCoreExtendedId> Cameras;
  std::string OnCommand;
  std::string OffCommand;
  std::string ServerName;
  std::string ProxyServerName;
};
