#pragma once
// The part of the I/O manager that cameras and their schedules call. The manager lives in a
// layer above the cameras; it registers itself here while it exists, and the camera model
// reaches it only through this interface (nothing is found while none is registered). The
// camera's video-loss alert goes through the ports' system-alert link (SystemAlert.h).

#include <cstdint>
#include <functional>

#include "core/runtime/DeviceId.h"
#include "core/runtime/StdStr.h"

// The I/O box that carries the recorder-side motion-detection pins, one per camera, and the
// type of those pins.
constexpr int32_t kMotionDetectionIoBoxLocalId = 2147483646;
constexpr int32_t kMotionDetectionPinType = 1001;
// The type of a switching input pin.
constexpr int32_t kInputPinType = 0;

// What the camera's motion-detection settings ask of the pins of the I/O boxes.
struct SCameraMotionPinRequest {
  CStdStr CameraName;
  // The camera's "Server Name" and "Server Port"; HasPort false for a camera without port.
  bool HasPort = false;
  CStdStr ServerName;
  int32_t ServerPort = 0;
  bool CanMetaData = false;
  bool UseVmd = false;
  // 1: the camera's own I/O box, 2: the recorder-side detection.
  int32_t LastIoBoxId = 0;
  // No metadata monitoring runs (GetMetaMonitoringStatus 0).
  bool MetaMonitoringIdle = true;
};

class ICameraIoManager {
 public:
  virtual ~ICameraIoManager() = default;

  // The manager knows an I/O box of that id (local and remote look-ups).
  virtual bool IsKnownDevice(const SObvCoreDeviceId& id) = 0;
  // The box has a pin of that number whose type is in the class of the given type.
  virtual bool HasPin(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType) = 0;
  // The state of the pin of a local or remote box; 0 or -1 (off) when the manager does not
  // hold that box or pin.
  virtual int32_t GetPinState(const SObvCoreDeviceId& box, int32_t pinNumber) { return 0; }
  // The box has a pin of that number and exactly that type.
  virtual bool HasPinOfType(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType) { return false; }
  // Holding the manager's device list for reading the whole time: finds the motion-detection
  // I/O box, and when it exists, `wanted` answers true (the camera has motion-detection
  // settings) and the box has a pin of the motion-detection type numbered cameraId, gives
  // that pin the name and marks the box's configuration changed. `wanted` is asked inside
  // the list lock: the camera takes its motion-detection lock for reading there.
  virtual void RenameCameraPin(int32_t cameraId, const char* name, const std::function<bool()>& wanted) = 0;
  // Holding the manager's device list for reading: on the motion-detection I/O box, adds the
  // camera's enabled pin (motion-detection type, numbered with the camera's device id, named
  // `name`) and links it to the camera when `wanted` and it is missing, or removes it when
  // not `wanted`; the box is marked changed either way. Nothing without the box.
  virtual void UpdateCameraMotionPin(const SObvCoreDeviceId& camera, const char* name, bool wanted) {}
  // "Use VMD" off (and no metadata monitoring): disables the camera's pins on every box;
  // on: enables the first pin that delivers the camera's motion. One box at a time under
  // the list lock.
  virtual void UpdateMotionDetectionPins(const SCameraMotionPinRequest& camera) {}
  // Sets the camera's pin on the motion-detection I/O box (a box of "Type" 44 only).
  virtual void SetCameraMotionPin(int32_t cameraId, bool on) {}
  // Takes the input of a package pin of the metadata-filter I/O box off (state 0, empty
  // text); nothing without the box or the pin.
  virtual void ClearPackageInput(int32_t pinNumber) {}
};

// Null while no manager is registered. The manager unregisters (null) before it is
// destroyed; registration happens during start-up and shutdown, on one thread.
ICameraIoManager* GetCameraIoManager();
void SetCameraIoManager(ICameraIoManager* manager);
