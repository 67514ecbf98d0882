#pragma once
// The manager of the cameras (category 9, "Camera Manager"), the one object that owns every
// camera of the core. Besides what every manager does it makes cameras by type code, drives
// their periodic work (OnTimer), supervises their video-loss alerts through their ports and
// the system I/O box, reacts to camera events with camera commands, switches the analytics
// packages by schedule, and keeps the camera groups with the top group "Root".
//
// While it exists it is the camera manager of the I/O, audio and alarm parts
// (CameraManagerServices.h).
//
// Threads: OnTimer and ReportVideoLoss run on the thread of the periodic processing, OnNotify
// on the thread that posted, the rest on any thread.
//
// Locks, besides the base's: the group lock guards the group list; the alert lock makes the
// video-loss walks (ReportVideoLoss and the alert notifications) one at a time, the ports'
// own threads change their alert state under the port's lock meanwhile; the package lock
// guards the cameras' package flags. The alert lock is taken before the list lock; the group
// and package locks are leaves: no other lock is taken inside them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/camera/DeviceGroup.h"
#include "core/managers/CameraManagerServices.h"
#include "core/managers/DeviceManager.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/SimpleLock.h"

class CCamera;
class CCameraDiscovery;
class CGenericLimitationStore;

class CCameraManager : public CDeviceManager, public ICameraManagerServices {
 public:
  // How often the analytics packages follow the schedules.
  static constexpr int32_t kPackageScheduleIntervalMs = 800;

  // Logs "Created" (Debug), makes the top group "Root" (id 1), and becomes the camera
  // manager of the I/O, audio and alarm parts.
  CCameraManager();
  // Withdraws from those parts, logs "Destroyed" (Debug); the base deletes the cameras.
  ~CCameraManager() override;

  // The remote replies (base), then the camera events: (2, 10, 39) the system alert pin
  // was disabled; (2, 9, 32) "Alert VIDEO LOSS", (2, 9, 40) "Use Alarm Buffer", (2, 9, 41)
  // "Trigger AlarmBuffer", (2, 9, 42) "Time Synchronization", (2, 9, 30) "Video Codec".
  void OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) override;
  // ReleaseCamera; false for a null device.
  bool DeleteDevice(CDevice* device) override;
  bool DeleteDevice(const SObvCoreDeviceId& key) override;
  // The periodic pass: package schedules (at most every 800 ms), alarm inputs, and for
  // every camera time synchronisation, frame-buffer size, schedule, what a self-describing
  // or auto-connect camera still has to learn (CameraDiscovery.h), tour and recording
  // check; the schedules of the cached cameras and the tours of the running remote ones.
  void OnTimer(const CDateTime& now) override;
  int32_t TypeFromName(const char* name) override;
  // A camera's device details: the camera sections of CameraDetailsXml.h.
  void ExportDeviceDetails(CStructuredElement* element, CDevice* device, const std::vector<CStdStr>& include) override;
  void ParseExtraDeviceDetails(CStructuredElement* element, CDevice* device,
                               std::vector<SRemoteDetailsRequest>& requests) override;
  void ExportIncludeSections(const std::vector<SObvCoreDeviceId>& keys, const std::vector<CStdStr>& include) override;
  CStdStr NameFromType(int32_t type) override;
  // Every camera that carries metadata checks its metadata stream.
  void CheckDevicesStreaming() override;
  // Re-raises the outstanding video-loss alerts while video-loss alerts are on, and
  // withdraws them while they are off.
  void ReportVideoLoss() override;
  // The camera of the code, named when the name is not empty; a code outside the table logs
  // "CreateNew: Could not create <name>, type not supported." and gives null.
  CDevice* CreateNew(int32_t type, const char* model, bool quiet, const char* name, int32_t fifth) override;

  // Cleans up after the listed camera of the key (its alert, package pins and motion
  // detection), removes it, then lets groups, pin links, audio groups and storage locations
  // drop what went with it. False when no such camera is listed.
  bool ReleaseCamera(const SObvCoreDeviceId& key);

  // Look-ups.

  // The first camera carrying metadata with a package on the pin; null when none.
  CDevice* FindCameraWithPackagePin(int32_t pin);
  // A schedule item active now of some camera uses that pin of that box as an input.
  bool IsInputUsedBySchedule(const SObvCoreDeviceId& box, int32_t pin) override;
  // A camera of a server (GetServerCamera) or, on this PC, the n-th shared camera for
  // id -n-1 and the listed camera of the id otherwise.
  CDevice* FindCameraByServer(const char* server, int32_t id, bool* cacheReference);
  // Drops schedule inputs of boxes or pins that went; true when a camera changed.
  bool RemoveInvalidScheduleInputs() override;

  // The limitation documents of the cameras' models, for the whole process.
  CGenericLimitationStore& GetLimitationStore() { return *m_LimitationStore; }
  bool RequestLimitation(const char* serverName, int32_t* jobId, const SObvCoreDeviceId& camera) override;

  // Groups.

  // Drops the members that neither this manager nor the audio manager knows any more (a
  // device of a server counts while it is mirrored, cached or described by its server).
  bool PurgeGroupMembers() override;
  // The smallest positive id no group has.
  int32_t GetNextGroupId();
  // Adds a copy at the position among the groups of the same second attribute (-1 or
  // beyond them: last); a group of second attribute 0 renames the top group instead once
  // there is one. A group without id gets the next one.
  void AddGroup(const CDeviceGroup& group, int32_t position);
  // A new group of the next id; its id.
  int32_t AddGroup(const char* name, int32_t firstAttribute, int32_t secondAttribute, int32_t position);
  // Leaves the top group "Root" alone, without members.
  void ResetGroups();
  // A copy of the group list, the top group first.
  std::vector<CDeviceGroup> GetGroups();

  // The steps of the periodic pass, for callers that drive them one by one.

  // Runs the package passes, then restores the default packages, unless the last run is
  // less than 800 ms ago (a clock that went back runs them).
  void ApplyPackageSchedules(const CDateTime& now);
  void ApplyScheduledPackages(const CDateTime& now, bool secondPass);
  int32_t GetRaisedBufferCount() const { return m_RaisedBufferCount.load(std::memory_order_relaxed); }

 private:
  // The video-loss line on the alert channel, and the system alert input of the camera.
  void LogVideoLoss(CDevice* camera);
  bool SwitchVideoLossAlert(CDevice* camera, bool on);
  void OnAlertVideoLossChanged(CCamera* camera);
  void OnUseAlarmBufferSet(CCamera* camera);
  void RestoreDefaultPackages();
  bool HasPackageFlag(CDevice* camera);
  void SetPackageFlag(CDevice* camera, bool flagged);

  std::unique_ptr<CGenericLimitationStore> m_LimitationStore;
  // Ends its probes before the base deletes the cameras.
  std::unique_ptr<CCameraDiscovery> m_Discovery;
  CSimpleLock m_GroupLock{"CCameraManager::m_GroupLock"};
  std::vector<CDeviceGroup> m_Groups;
  CSimpleLock m_AlertLock{"CCameraManager::m_AlertLock"};
  // The time of the last package step; 0: never. OnTimer's thread only.
  CDateTime m_LastPackageSchedule;
  // Self-describing cameras whose frame buffer was raised for large pictures.
  std::atomic<int32_t> m_RaisedBufferCount{0};
  CSimpleLock m_PackageLock{"CCameraManager::m_PackageLock"};
  std::vector<CDevice*> m_PackageFlagged;
};
