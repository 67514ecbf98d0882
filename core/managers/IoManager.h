#pragma once
// The manager of the I/O boxes (category 10, "IO Manager"). Besides what every manager
// does it makes the boxes by type code, keeps the three virtual boxes of this PC (system,
// recorder motion detection, metadata filter), links pins to the cameras they trigger,
// raises and clears system alerts on the system box, holds the system-alert settings and
// the queue of pin alarm events, and writes and reads the pins of the device details.
//
// While it exists it is the link of the ports' video-loss alerts (SystemAlert.h) and the
// cameras' I/O manager (CameraIoManager.h).
//
// Locks, besides the base's: the link lock guards the four link lists, the settings lock
// the system-alert settings, the event lock the alarm-event queue. All three are leaves:
// a box that loses a pin drops its links while the list lock may be held. No lock of
// this manager is held while it posts a notification: listeners (the alarm dispatcher)
// take this manager's list lock themselves. The detection exclusions (either way round)
// take the camera manager's list lock before this manager's list lock, never inside it.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/camera/CameraIoManager.h"
#include "core/managers/DeviceManager.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/SimpleLock.h"

class CIoBox;
class CSystemIoBox;
class CWqzIoBox;

// One camera a pin triggers. The pin's type class is that of the list holding the link.
struct SPinCameraLink {
  SObvCoreDeviceId Camera;
  SObvCoreDeviceId IoBox;
  int32_t PinNumber = 0;
};

// A pin that went on, for the camera manager's alarm handling.
struct SPinAlarmEvent {
  SObvCoreDeviceId IoBox;
  int32_t PinNumber = 0;
  CDateTime Time;
};

class CStructuredElement;

struct SSystemAlertSettings {
  // Where the current and maximum record counts come from (the recording-server client
  // keeps them); without a source the record's own values are used.
  using FRecordCounts = void (*)(int32_t& current, int32_t& maximum);
  static void SetRecordCountSource(FRecordCounts source);

  // The element "SystemAlert" with the seven fields as attributes. Writing appends it to
  // element, the two counts taken from the source first. Reading needs element itself to
  // be "SystemAlert"; a missing attribute leaves its field, the two counts start from the
  // source.
  void Serialize(CStructuredElement& element, bool write);

  bool UseVideoLoss = false;
  bool UseDiskUsage = false;
  bool UseRecordCount = true;
  bool UseSystemError = true;
  int32_t RecordCount = 0;
  int32_t CurrentRecordCount = -1;
  int32_t MaximumRecordCount = 3000000;
};

class CIoManager : public CDeviceManager, public ICameraIoManager {
 public:
  // The three virtual boxes of this PC.
  static constexpr int32_t kSystemIoBoxId = 2147483647;
  static constexpr int32_t kMotionDetectionIoBoxId = 2147483646;
  static constexpr int32_t kWqzIoBoxId = 2147483645;
  static constexpr int32_t kSystemAlertPinNumber = 32667;
  static constexpr int32_t kSystemAlertPinType = 1003;

  CIoManager();
  // Deletes every box (the system box is not made again) after withdrawing the links.
  ~CIoManager() override;

  // Pin events: (2, 10, 3) an input changed and (1, 10, 39) triggers the linked cameras'
  // schedule checks; (10, 15, 2) clears the alert of a removed storage location; (2, 9, 43)
  // follows a camera's "Use Meta Data".
  void OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) override;
  // Each makes its box once: nothing when a device of its id is listed.
  void CreateSystemIoBox() override;
  void CreateMotionDetectionIoBox() override;
  void CreateWqzIoBox() override;
  // Drops the box's local links, switches its active switching pins off, removes it, then
  // lets the cameras drop inputs and group members that went with it. False when the box
  // is not listed.
  bool DeleteDevice(const SObvCoreDeviceId& key) override;
  using CDeviceManager::DeleteDevice;
  // The base reset, then the local links go and the dirty flag is cleared; unless final,
  // the system box is made again.
  void ResetDevices(bool withCache, bool final) override;
  // The base operation, then the remote links go.
  void DeleteManagedDevices() override;
  int32_t TypeFromName(const char* name) override;
  CStdStr NameFromType(int32_t type) override;
  // "genericinfo" (type 60), "pins" with each pin's "cameras" ("all" or "details") and
  // "Positions" ("positions", camera-platform boxes).
  void ExportDeviceDetails(CStructuredElement* element, CDevice* device, const std::vector<CStdStr>& include) override;
  // Reads those sections back; a faulty pin or camera element is logged and skipped. For
  // a box of a server, the cameras its pins trigger become one follow-up request.
  void ParseExtraDeviceDetails(CStructuredElement* element, CDevice* device,
                               std::vector<SRemoteDetailsRequest>& requests) override;
  // The box of the code; the three virtual boxes only as quiet, temporary objects (null
  // otherwise); null for a code outside the table.
  CDevice* CreateNew(int32_t type, const char* model, bool quiet, const char* name, int32_t fifth) override;
  bool RemoveIoBox(CDevice* device) { return CDeviceManager::RemoveDevice(device); }

  // Pin links.

  // Replaces the cameras of one pin; a repeated camera is logged and dropped.
  void SetCameraList(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType,
                     const std::vector<SObvCoreDeviceId>& cameras);
  // The cameras of the pin at that position of the box's pin list; logged and empty when
  // the box or the position is missing.
  std::vector<SObvCoreDeviceId> GetCameraList(const SObvCoreDeviceId& box, int32_t pinIndex);
  // The cameras of a pin; a box of a server is asked through its status monitor.
  bool GetGroupDevices(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType,
                       std::vector<SObvCoreDeviceId>& cameras);
  // Whether the local pin triggers any camera. A question only.
  bool HasPinCameraList(const SIoPinRef& pin);
  // Removes the pin's most recently added local link, then lets the cameras drop schedule
  // inputs that no longer exist; false when the pin had none.
  bool RemoveLastPinCameraLink(const SIoPinRef& pin);
  // Drops every camera bound to the pin (a pin that left its box), then lets the cameras
  // drop schedule inputs that no longer exist. Answers false, as the boxes expect nothing.
  bool RemovePinCameraList(const SIoPinRef& pin);
  // Removes the local links whose camera the camera manager no longer finds.
  bool RemoveStaleCameraLinks();
  // A switching pin linked to the camera is on, here or on a server.
  bool IsCameraAlarmActive(const SObvCoreDeviceId& camera);

  // Pins.

  // The state of a switching pin: -1 when the box has no such pin, 0 when the box is not
  // found.
  int32_t GetPinState(const SObvCoreDeviceId& box, int32_t pinNumber) override;
  bool HasPin(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType) override;
  bool HasPinOfType(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType) override;
  CStdStr GetPinName(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType);
  // Switches an output here or, for a box of a server, through the server.
  bool SendRemotePinState(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t state,
                          const std::vector<SObvCoreDeviceId>* cameras);
  bool SetSystemInput(int32_t pinNumber, int32_t value);
  bool SetMotionDetectionPin(int32_t pinNumber, int32_t value);

  // System alerts.

  // The listed or remote system box of the id. The pointer stays valid while the caller
  // holds the list lock (GetListLock).
  CSystemIoBox* GetSystemIoBox(const SObvCoreDeviceId& box);
  bool HasSystemAlertPin(const SObvCoreDeviceId& box);
  bool IsSystemAlertPin(const SObvCoreDeviceId& box, int32_t pinNumber);
  // Raises or clears the alert of the code on the system box's alert pin. The pin's input
  // is on while any alert is held and carries the newest alert's code; it is posted when it
  // goes on and when it goes off, not when alerts join or leave meanwhile.
  bool SetPinState(int32_t code, bool raise, const SObvCoreDeviceId& box, int32_t pinNumber);
  bool AddAlarmEvent(const SObvCoreDeviceId& box, int32_t pinNumber, const CDateTime& time);
  // Moves the queued events out, oldest first; false when there are none.
  bool TakeAlarmEvents(std::vector<SPinAlarmEvent>& events);
  SSystemAlertSettings GetSystemAlertSettings();
  void SetSystemAlertSettings(const SSystemAlertSettings& settings);
  void SetSystemAlertRecordCount(int32_t count);

  // The listed (or, withRemote, also the remote) box that posted a notification, found by
  // address alone (the sender may be gone); null when it is none of these. Under the list
  // lock.
  CIoBox* FindBoxBySenderLocked(void* sender, bool withRemote);
  // An enabled recorder motion-detection pin switches off the detection pins of the camera's
  // own I/O boxes (those named as the pin) and the camera's metadata analytics.
  void ExcludeCameraDetection(const CStdStr& pinName);
  // The reverse: a camera box that switches its own detection on disables the recorder's
  // motion-detection pins of the camera of its name, when both speak to one address.
  void ExcludeRecorderDetection(CIoBox& box);
  // The camera of the box's name on the box's server and port stops its metadata stream
  // ("Use Meta Data" 0), the camera's detection now being the box's.
  void ExcludeCameraMetaData(CIoBox& box);
  // The listed or remote box of the id; under the list lock.
  CIoBox* FindBoxLocked(const SObvCoreDeviceId& box);

  // The cameras' side (CameraIoManager.h).
  bool IsKnownDevice(const SObvCoreDeviceId& id) override;
  void RenameCameraPin(int32_t cameraId, const char* name, const std::function<bool()>& wanted) override;
  // The link is set after the list lock is released: the link lock goes first.
  void UpdateCameraMotionPin(const SObvCoreDeviceId& camera, const char* name, bool wanted) override;
  void SetCameraMotionPin(int32_t cameraId, bool on) override;
  void ClearPackageInput(int32_t pinNumber) override;
  // The metadata cameras' pin work: work runs under the list lock with the metadata-filter
  // box (null without it); the cameras of pins it removes are dropped after the lock.
  void WithWqzIoBox(const std::function<void(CWqzIoBox*)>& work);
  void UpdateMotionDetectionPins(const SCameraMotionPinRequest& camera) override;

 private:
  // The list of links of the box's locality and the type's class; under the link lock.
  std::vector<SPinCameraLink>& SelectLinks(const SObvCoreDeviceId& box, int32_t pinType);
  void MarkBoxDirty(const SObvCoreDeviceId& box);
  // Makes one virtual box unless a device of its id is listed.
  template <class TBox>
  void CreateVirtualBox(int32_t localId, const char* name);
  void ForceScheduleChecks(const SObvCoreDeviceId& box, int32_t pinNumber);
  void FollowMetaData(CDevice* camera);
  // Disables the enabled recorder motion-detection pins of that name on every box.
  void DisableRecorderDetectionPins(const CStdStr& cameraName);

  CSimpleLock m_LinkLock{"CIoManager::m_LinkLock"};
  std::vector<SPinCameraLink> m_LocalSwitchingLinks;
  std::vector<SPinCameraLink> m_LocalRawLinks;
  std::vector<SPinCameraLink> m_RemoteSwitchingLinks;
  std::vector<SPinCameraLink> m_RemoteRawLinks;
  CSimpleLock m_SettingsLock{"CIoManager::m_SettingsLock"};
  SSystemAlertSettings m_Settings;
  CSimpleLock m_EventLock{"CIoManager::m_EventLock"};
  std::vector<SPinAlarmEvent> m_AlarmEvents;
};

// The registered manager of the I/O boxes; null when there is none.
CIoManager* FindIoManager();
