#pragma once
// The sound parts of a recording server's multipart replies, as the live and the file
// microphone of a server both read them.

#include <cstdint>

#include "core/camera/AudioInfo.h"
#include "core/device/Device.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TypedProperty.h"

class CRemotePartHeader;

// Fills the frame (sound information, then the sound) from one part: the command's
// template gives the frame's time, the part header the codec (by its lower-cased
// Content-Type), channels, rate and bit rate. False, nothing filled, without a template.
bool ReadRemoteSoundPart(const CRemotePartHeader& header, const CCommandBlock& reply, const CCommandBlock& command,
                         CDeviceFrame& frame, SAudioInfo& info, CDateTime& time);
// The level-4 line of a stored sound frame.
CStdStr FormatStoredSound(const SAudioInfo& info, int64_t storedIndex, int32_t indexNumber, int32_t length);

// The sound format a server's microphone last streamed, under a lock of its own (a leaf).
class CRemoteSoundFormat {
 public:
  // A part's format; when it differs, readers learn of it through a change of the sampling
  // frequency property.
  void Take(const SAudioInfo& info, TProperty<int32_t>& samplingFrequency);
  int32_t GetCodec();
  int32_t GetChannelCount();
  int32_t GetSampleRate();

 private:
  CSimpleLock m_Lock{"CRemoteSoundFormat::m_Lock"};
  int32_t m_Codec = 3;
  int32_t m_ChannelCount = 0;
  int32_t m_SampleRate = 0;
};
