/*
 * Links audio devices to cameras and reads their stream settings. These calls turn the id into a
 * device and check its category before they touch the audio manager or the device. The camera
 * groups are kept by the audio manager under the device's own id, where writing and reading a list
 * meet, while codec, channel count and sample rate come from the device itself through one helper.
 * Descriptions and storage locations are passed straight on to shared functions.
 */
#include "core/api/ObvCoreApiAudio.h"

#include "core/api/ObvCoreApiDevice.h"
#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreCameraServices.h"
#include "core/api/ObvCoreDescriptionCopy.h"
#include "core/api/ObvCoreDeviceProperties.h"
#include "core/api/ObvCoreDeviceRecords.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/camera/AudioDevice.h"
#include "core/device/DeviceCategory.h"
#include "core/managers/AudioManager.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/UseLock.h"

namespace {

// Null when there is no audio manager or the one found is of another type; dynamic_cast accepts a
// null pointer, so the result is all a caller has to test.
CAudioManager* GetAudioManager() { return dynamic_cast<CAudioManager*>(::GetDeviceManager(eDeviceCategoryAudio)); }

// The audio device the id names, by local id and then the remote-device cache.
template <class F>
int32_t WithAudioDevice(const SObvCoreExtendedId& id, F&& read) {
  // Declared before the lookup, so it is destroyed only after read has finished with the device
  // pointer.
  CObvCoreDeviceHolds holds;
  CDevice* device = CObvCoreUtility::GetDevice(id, true, false, true);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  auto* audio = dynamic_cast<CAudioDevice*>(device);
  // The cast is tested along with the category because read takes a CAudioDevice reference; a
  // failure of either gives 102.
  if (device->GetCategory() != eDeviceCategoryAudio || !audio) return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  read(*audio);
  return OBV_OK;
}

}  // namespace

// Adds only the trace; the checks and the change are in the Impl, which can also be called
// directly.
int32_t CObvCoreApiAudio::SetCameraListToAudio(const SObvCoreExtendedId& id,
                                               const std::vector<SObvCoreExtendedId>& cameras) {
  return ObvCoreTracedCall("CObvCoreApiAudio::SetCameraListToAudio()",
                           [&] { return SetCameraListToAudioImpl(id, cameras); });
}

int32_t CObvCoreApiAudio::SetCameraListToAudioImpl(const SObvCoreExtendedId& id,
                                                   const std::vector<SObvCoreExtendedId>& cameras) {
  // Taken before the lookup and held until return, so it covers the whole use of the device
  // pointer.
  CObvCoreUseLock useLock(id);
  CDevice* device = ResolveDevice(id, 0);
  if (!device) {
    CObvCoreApiTrace::ReportError("Device Configuration : Set camera to audio error(device doesn't exist. id = %s)",
                                  CObvCoreApiTrace::FormatId(id).c_str());
    return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  }
  if (device->GetCategory() != eDeviceCategoryAudio) {
    CObvCoreApiTrace::ReportError(
        "Device Configuration : Set camera to audio error(Invalid id. Category error. id = %s)",
        CObvCoreApiTrace::FormatId(id).c_str());
    return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  }
  std::vector<SObvCoreDeviceId> keys;
  for (const SObvCoreExtendedId& camera : cameras) {
    SObvCoreDeviceId key;
    CObvCoreUtility::ToDeviceId(camera, key);
    keys.push_back(key);
  }
  // The group is stored under the id the device reports, not the one passed in;
  // GetCameraListFromAudio searches by the same key.
  if (CAudioManager* manager = GetAudioManager()) manager->SetAudioGroup(device->GetDeviceId(), keys);
  return OBV_OK;
}

int32_t CObvCoreApiAudio::GetCameraListFromAudio(const SObvCoreExtendedId& id,
                                                 std::vector<SObvCoreExtendedId>& cameras) {
  CDevice* device = CObvCoreUtility::GetDevice(id, true, false, true);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  if (device->GetCategory() != eDeviceCategoryAudio) return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  std::vector<SObvCoreDeviceId> keys;
  if (CAudioManager* manager = GetAudioManager()) manager->FindAudioGroup(device->GetDeviceId(), keys, true);
  // Emptied only once the device has passed both checks, so 100 or 102 leaves the caller's list as
  // it was. With no group read, the result is an empty list and OBV_OK.
  cameras.clear();
  for (const SObvCoreDeviceId& key : keys) {
    SObvCoreExtendedId camera;
    CObvCoreUtility::ToExtendedId(key, camera);
    cameras.push_back(camera);
  }
  return OBV_OK;
}

// The assignment runs only for an audio device, so codec keeps its old value on 100 or 102. The
// next two reads work the same way.
int32_t CObvCoreApiAudio::GetAudioCodec(const SObvCoreExtendedId& id, int32_t& codec) {
  return WithAudioDevice(id, [&](CAudioDevice& audio) { codec = audio.GetAudioCodec(); });
}

int32_t CObvCoreApiAudio::GetChannels(const SObvCoreExtendedId& id, int32_t& channels) {
  return WithAudioDevice(id, [&](CAudioDevice& audio) { channels = audio.GetChannelCount(); });
}

int32_t CObvCoreApiAudio::GetSampleRate(const SObvCoreExtendedId& id, int32_t& sampleRate) {
  return WithAudioDevice(id, [&](CAudioDevice& audio) { sampleRate = audio.GetSamplingFrequency(); });
}

// No category check is made here; the code for a device of another kind comes from the description
// copy.
int32_t CObvCoreApiAudio::GetAudioRecord(const SObvCoreExtendedId& id, SObvCoreAudio& record) {
  return CopyDeviceDescription(id, record);
}

int32_t GetDeviceExtendedId(CDevice* device, SObvCoreExtendedId& id) {
  // The device must not be null. The key is a copy, and only these three fields of id are written.
  const SObvCoreDeviceId key = device->GetDeviceId();
  id.LocalId = key.LocalId;
  id.RemoteId = key.RemoteId;
  id.RemoteServerName = key.ServerName;
  return OBV_OK;
}

int32_t CObvCoreApiAudio::AddStorageLocationToDevice(const SObvCoreExtendedId& id, const SObvCoreExtendedId& location,
                                                     int32_t& mediaTypeMask) {
  return ObvCoreAddStorageLocation(id, location, mediaTypeMask);
}

int32_t CObvCoreApiAudio::GetStorageLocationListFromDevice(const SObvCoreExtendedId& id,
                                                           std::vector<SObvCoreStorageLocationItem>& items) {
  return ObvCoreGetStorageLocationList("CObvCoreApiAudio", id, items);
}
