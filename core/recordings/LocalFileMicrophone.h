#pragma once
// The file microphone over local ".aud" recordings: the audio twin of the local file camera,
// with a ring buffer of 100 frames and the file microphone flow controller. At normal speed
// GetCurrentFrame hands out the frame after the caller's last one while that stays close to
// the playback point, so that the sound goes on without gaps.

#include <cstdint>

#include "core/recordings/FileMicrophone.h"
#include "core/recordings/LocalFileDevice.h"

class CLocalFileMicrophone : public TLocalFileDevice<CFileMicrophone> {
 public:
  // The playback window in frames.
  static constexpr int32_t kRingCapacity = 100;

  // Type 46, "Local File Microphone".
  explicit CLocalFileMicrophone(bool quiet = false);
  ~CLocalFileMicrophone() override;

  int32_t GetCurrentFrame(CDataArray& data, SAudioInfo& info, int32_t lastIndex, CDeviceFrame* frame) override;
  // Of the last frame stored: codec 3 and no channels or frequency before the first.
  int32_t GetAudioCodec() override;
  int32_t GetChannelCount() override;
  int32_t GetSamplingFrequency() override;

 private:
  CRecordingFlowController* MakeFlowController() override;
  void OnPlaybackFrameInfo(const CDataArray& info) override;
  // Its listeners learn of a new format through the "Sampling Frequency" property.
  void OnFrameStored() override;

  // Under the playback lock.
  int32_t m_Codec = 3;
  int32_t m_Channels = 0;
  int32_t m_Frequency = 0;
  bool m_FormatChanged = false;
};
