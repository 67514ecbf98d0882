#pragma once
// The pieces the maker's model classes build their identity and capability records from:
// items in the texts the host shows ("640x480", "15fps", "Level 3", "64kbit/s"), the
// lists several models share, and the fields a model's constructor and table builder set.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "plugins/base/LibraryDeviceRecords.h"

namespace models {

using SizeList = std::initializer_list<std::pair<int32_t, int32_t>>;

// "640x480", with the fourth value 0.
std::vector<SLibDResolution> ImageSizes(SizeList sizes);
// "1fps" 1, ...
std::vector<SLibDNamedValue> FrameRates(std::initializer_list<int32_t> rates);
// 1, 2, 3, 4, 5, 6, 8, 10, 12, 15, 16, 20, 25 and 30 frames per second.
std::vector<SLibDNamedValue> StandardFrameRates();
// "Level 1" 1 to "Level 10" 10.
std::vector<SLibDNamedValue> Qualities();
// The fifteen rates from "64kbit/s" to "8192kbit/s", values in kbit/s.
std::vector<SLibDNamedValue> StandardBitRates();

// The ten 16:9 sizes from 320x192 to 1920x1080 of a 1920 x 1080 capture size.
std::vector<SLibDResolution> SixteenByNineImageSizes();

// The capture size a table builder goes by: the one given, or the model's default when
// either value is -1 (no capture size).
std::pair<int32_t, int32_t> CaptureSize(int32_t width, int32_t height, int32_t defaultWidth, int32_t defaultHeight);

// One codec entry, its fifth list the one item "none".
SLibDVideoCodecInfo VideoCodec(const char* name, std::vector<SLibDResolution> sizes,
                               std::vector<SLibDNamedValue> frameRates, std::vector<SLibDNamedValue> qualities,
                               std::vector<SLibDNamedValue> bitRates);
// "JPEG" with the qualities and no bit rates, "MPEG4" and "H.264" with the qualities and the
// standard bit rates, all with the standard frame rates.
std::vector<SLibDVideoCodecInfo> ThreeStandardCodecs(const std::vector<SLibDResolution>& jpegSizes,
                                                     const std::vector<SLibDResolution>& otherSizes);

// The scalars a model's table builder writes before its codecs.
struct SCodecListScalars {
  int32_t ChannelCount;
  int32_t SecondChannelCount;
  std::array<bool, 5> FeatureFlags;  // the sixth flag, edge storage, stays false
  std::array<int32_t, 4> Values;
};
void SetCodecListScalars(SLibDVideoCodecList& list, const SCodecListScalars& scalars);
// Replaces the entries and the codec names (in the entries' order), sets the Eflip flag and
// empties the integer list; the mask and the scalars stay.
void ReplaceCodecs(SLibDVideoCodecList& list, std::vector<SLibDVideoCodecInfo> codecs, bool eflip);

// A model's identity: maker "Corvell Corporation", version "1.00", the counts, and the video
// option text "80,1024-65535" with the option flags true, false, false, false.
struct SModelIdentity {
  const char* ModelName;
  int32_t VideoInputCount;
  int32_t AudioInputCount;
  int32_t PanTiltCount;
  bool MultiInputEncoder;
};
void SetIdentity(SLibDDeviceInfo& device, SLibDVideoOptionInfo& option, const SModelIdentity& identity);

// Replaces the first codec and item lists and empties the second ones; the flag stays.
void SetAudioInfo(SLibDAudioInfo& info, std::vector<SLibDAudioCodecInfo> codecs, std::vector<SLibDNamedValue> items);
SLibDAudioCodecInfo G711AudioCodec();

// The fields of the I/O information a model's constructor sets; the detection image size is
// the table builder's and stays.
struct SIoCapabilities {
  int32_t InputCount;
  int32_t OutputCount;
  std::array<int32_t, 3> DetectionValues;
  bool Tampering;
};
void SetIoInfo(SLibDIoInfo& info, const SIoCapabilities& capabilities);

// Pan/tilt information with only the protocol "Default" 0.
SLibDPanTiltInfo DefaultPanTiltInfo();

// What the fixed cameras of the two families fill alike: "G711" and "G726" audio at every
// rate with the items "low" and "high"; one input and the outputs given, with detection
// values 4, 4, 1 and tampering; the exposure modes "Full auto", and "Shutter Priority" with
// fifteen unlabelled shutter choices 0 to 14, and the backlight and day/night flags.
void SetFixedCameraRecords(SLibDAudioInfo& audio, SLibDIoInfo& io, SLibDPanTiltInfo& panTilt, int32_t outputCount);

}  // namespace models
