#pragma once
// The manager of the audio devices (category 14, "Audio Manager"): microphones of the
// camera models and the encoder, the MP3 streaming box, the microphones of recording
// servers and of device plug-ins. It adds the audio groups, for each audio device the
// cameras whose pictures its sound belongs to, and the audio part of the device details.
// Its devices open by use (auto-open off): a microphone also streams while a linked camera
// wants pre-recording. While it exists it is the devices' audio links (DeviceAudioLinks.h),
// so a camera's recording starts, and rolls over, its grouped microphones' recordings.
//
// Locks, besides the base's: the group lock guards the two group lists and the usage lock
// the record of usage checks. Both are leaves: nothing is taken inside them (device lists,
// interrogators and devices are asked after they are let go), so they may be taken inside
// the list lock and any device's lock.

#include <cstdint>
#include <map>
#include <vector>

#include "core/device/DeviceAudioLinks.h"
#include "core/managers/DeviceManager.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/SimpleLock.h"

class CAudioDevice;

struct SAudioGroup {
  SObvCoreDeviceId AudioDevice;
  std::vector<SObvCoreDeviceId> Cameras;
};

class CAudioManager : public CDeviceManager, public IDeviceAudioLinks {
 public:
  // How often an audio device looks at its cameras' pre-recording wishes.
  static constexpr int32_t kUsageCheckIntervalMs = 1000;

  CAudioManager();
  ~CAudioManager() override;

  // (2, 13, 1): the audio groups of an interrogator's new server data; everything else
  // goes to the base.
  void OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) override;
  // Removes the device, then its local group, the group members and storage entries that
  // went with it. False, changing nothing, when the device is not listed.
  bool DeleteDevice(const SObvCoreDeviceId& key) override;
  using CDeviceManager::DeleteDevice;
  // Every listed audio device follows its cameras' pre-recording wishes.
  void OnTimer(const CDateTime& now) override;
  int32_t TypeFromName(const char* name) override;
  CStdStr NameFromType(int32_t type) override;
  // "cameras" and "storagelocation" ("all" or their own names), "genericinfo" (its own name,
  // type 60).
  void ExportDeviceDetails(CStructuredElement* element, CDevice* device, const std::vector<CStdStr>& include) override;
  void ParseExtraDeviceDetails(CStructuredElement* element, CDevice* device,
                               std::vector<SRemoteDetailsRequest>& requests) override;
  CDevice* CreateNew(int32_t type, const char* model, bool quiet, const char* name, int32_t fifth) override;

  // The cameras of an audio device; their number. A device of a server without a group
  // here is asked of its server's data when askServer.
  int32_t FindAudioGroup(const SObvCoreDeviceId& audio, std::vector<SObvCoreDeviceId>& cameras, bool askServer);
  // The audio devices whose group holds the camera, local groups first; their number.
  int32_t GetAudioGroupList(const SObvCoreDeviceId& camera, std::vector<SObvCoreDeviceId>& audioDevices);
  // The audio links of the devices.
  std::vector<SObvCoreDeviceId> GetAudioGroupList(const SObvCoreDeviceId& camera) override;
  void UseDeviceById(const SObvCoreDeviceId& id, const std::function<void(CDevice*)>& use) override;
  // Replaces or makes the group and marks the audio device dirty.
  void SetAudioGroup(const SObvCoreDeviceId& audio, const std::vector<SObvCoreDeviceId>& cameras);
  // Drops from the local groups the cameras the camera manager no longer knows.
  bool PruneAudioGroups();
  // At most once a second (the first time, and after the clock went back, always): the
  // device's stopped recorders go, it is kept open while a linked camera wants
  // pre-recording, and its usage is brought up to date.
  void UpdateLinkedUsage(CAudioDevice& device, const CDateTime& now);

 private:
  std::vector<SAudioGroup>& SelectGroups(const SObvCoreDeviceId& audio) {
    return audio.LocalId != 0 ? m_LocalGroups : m_RemoteGroups;
  }
  // The cameras of the "cameras" element, logged per faulty child.
  std::vector<SObvCoreDeviceId> ReadCameras(const CStructuredElement& cameras, const char* caller);
  void SetRemoteError(const char* text, uint32_t level);

  CSimpleLock m_GroupLock{"CAudioManager::m_GroupLock"};
  std::vector<SAudioGroup> m_LocalGroups;
  std::vector<SAudioGroup> m_RemoteGroups;
  // When each device last looked at its cameras; under the usage lock.
  CSimpleLock m_UsageLock{"CAudioManager::m_UsageLock"};
  std::map<CDevice*, CDateTime> m_LastUsageCheck;
};
