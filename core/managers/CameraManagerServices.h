#pragma once
// What the I/O, audio and alarm parts ask of the camera manager beyond the device manager
// base: the schedules' alarm inputs and the camera groups. The camera manager registers
// itself here while it exists; while none is registered no schedule uses an input and
// nothing is purged.

#include "core/runtime/DeviceId.h"

class ICameraManagerServices {
 public:
  virtual ~ICameraManagerServices() = default;

  // Drops the schedule inputs whose I/O box or pin no longer exists; true when a camera
  // changed.
  virtual bool RemoveInvalidScheduleInputs() = 0;
  // Drops the group members that no manager knows any more; true when one was dropped.
  virtual bool PurgeGroupMembers() = 0;
  // A schedule item active now uses that pin of that box as an alarm input.
  virtual bool IsInputUsedBySchedule(const SObvCoreDeviceId& box, int32_t pin) = 0;
  // Asks the server for the generic limitations of the camera's model (all stored models
  // for an empty key); the job id of the request, or -1 and false when nothing was sent.
  virtual bool RequestLimitation(const char* serverName, int32_t* jobId, const SObvCoreDeviceId& camera) {
    *jobId = -1;
    return false;
  }
};

// Null while none is registered. Registration happens during start-up and shutdown.
ICameraManagerServices* GetCameraManagerServices();
void SetCameraManagerServices(ICameraManagerServices* services);
