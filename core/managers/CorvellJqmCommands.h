#pragma once
// What the camera manager asks of a camera of the maker's HTTP-CGI driver when the camera
// raises an event: the driver's camera class implements it next to CCamera, and the manager
// finds it with dynamic_cast. A camera without it gets no commands.

#include <cstdint>

#include "core/runtime/StdStr.h"

class ICorvellJqmCommands {
 public:
  virtual ~ICorvellJqmCommands() = default;

  // Queues an HTTP GET of the path ahead of the queue, opening the device when it is idle.
  virtual void SendGetCommandForced(const char* path, const char* description) = 0;
  // The association bits of the camera's "Trigger AlarmBuffer" event: the picture-memory
  // and alarm-buffer commands that switch them. False when the camera refused (nothing sent).
  virtual bool TriggerAlarm(uint16_t bits) = 0;
  // The driver's key texts: 0 the clock command that the synchronisation text completes,
  // 1 and 2 the picture memory's two alarm switches. Empty for any other index.
  virtual CStdStr GetKeyText(int32_t index) = 0;
};
