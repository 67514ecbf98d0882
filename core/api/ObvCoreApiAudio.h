#pragma once
// The audio-device family of the core interface: the cameras an audio device belongs to,
// and the stream settings of an audio device (also of the file microphone behind an open
// audio file). Static members only; codes of ObvCoreReturnCodes.h. No member takes the use
// lock; the audio manager and the devices guard themselves.

#include <cstdint>
#include <vector>

class CDevice;
struct SObvCoreAudio;
struct SObvCoreExtendedId;
struct SObvCoreStorageLocationItem;

class CObvCoreApiAudio {
 public:
  CObvCoreApiAudio() = delete;

  // Replaces the cameras of the audio device. Traced. 100 no device, 102 not an audio device.
  static int32_t SetCameraListToAudio(const SObvCoreExtendedId& id, const std::vector<SObvCoreExtendedId>& cameras);
  static int32_t SetCameraListToAudioImpl(const SObvCoreExtendedId& id,
                                          const std::vector<SObvCoreExtendedId>& cameras);
  // The list is replaced.
  static int32_t GetCameraListFromAudio(const SObvCoreExtendedId& id, std::vector<SObvCoreExtendedId>& cameras);
  // The stream's codec, channel count and samples per second. 100 no device, 102 not an
  // audio device.
  static int32_t GetAudioCodec(const SObvCoreExtendedId& id, int32_t& codec);
  static int32_t GetChannels(const SObvCoreExtendedId& id, int32_t& channels);
  static int32_t GetSampleRate(const SObvCoreExtendedId& id, int32_t& sampleRate);
  // Storage locations of the device, served by the recording storage (ObvCoreCameraServices.h);
  // OBV_ERR_RECODING_FATAL without it.
  static int32_t AddStorageLocationToDevice(const SObvCoreExtendedId& id, const SObvCoreExtendedId& location,
                                            int32_t& mediaTypeMask);
  // The list is replaced. Traced.
  static int32_t GetStorageLocationListFromDevice(const SObvCoreExtendedId& id,
                                                  std::vector<SObvCoreStorageLocationItem>& items);
  // The description of an audio device; 0 with category and type 0 for any other device.
  static int32_t GetAudioRecord(const SObvCoreExtendedId& id, SObvCoreAudio& record);
};

// The device's own identity (local id, remote id, server name) into the id; its movie-file
// and audio-file ids stay. 1.
int32_t GetDeviceExtendedId(CDevice* device, SObvCoreExtendedId& id);
