#pragma once
// The link from the socket ports to the system-alert machinery of the device managers: a
// camera's socket port that loses its connection raises a video-loss alert on pin 32667 of
// the system I/O box, and clears it when data comes again. The managers do not live in this
// room: the I/O manager registers the three calls below when it is built and withdraws them
// when it goes. Without them video-loss alerts count as switched on, camera names are empty
// and no pin is set, so the port's log line is still written.
//
// Threads: the calls run on the port's worker thread. Registration may happen at any time;
// a call already under way finishes with the handler it started with.

#include <cstdint>

#include "core/runtime/DeviceId.h"
#include "core/runtime/StdStr.h"

// The system I/O box and its video-loss pin.
constexpr int32_t kSystemIoBoxLocalId = 2147483647;
constexpr int32_t kVideoLossPin = 32667;

struct SSystemAlertHandler {
  // The I/O manager's video-loss switch (UseVideoLoss of its system-alert settings).
  bool (*IsVideoLossAlertOn)() = nullptr;
  // The camera manager's name of the camera with that local id; empty when unknown.
  CStdStr (*GetCameraName)(int32_t localId) = nullptr;
  // The I/O manager's SetPinState: true when the box and the pin were found and set.
  bool (*SetPinState)(int32_t rawData, bool state, const SObvCoreDeviceId& deviceId, int32_t pin) = nullptr;
};

// Replaces the handler; a default-constructed one withdraws it.
void SetSystemAlertHandler(const SSystemAlertHandler& handler);

// What the ports call; each falls back to the behaviour without managers.
bool IsVideoLossAlertOn();
CStdStr GetAlertCameraName(int32_t localId);
bool SetSystemAlertPin(int32_t rawData, bool state, int32_t pin);
