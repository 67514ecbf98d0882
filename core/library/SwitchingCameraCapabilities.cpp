// What the model's library reports, turned into the camera's lists, selections and
// capability bits, and kept in step with the schedule and alarm variants of the lists.

#include <algorithm>
#include <map>
#include <string>

#include "core/library/SwitchingCamera.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TextTable.h"
#include "plugins/base/LibraryDevice.h"

namespace {

constexpr int32_t kLabelTextBase = 15500;
// Selection returns this for an empty list, and ReadCodecLists reads it as "nothing remembered"
// and falls back to its default thresholds.
constexpr int32_t kNoSelection = -1;
constexpr uint32_t kCameraCanIrIlluminator = 0x80000;

enum class EKind { Jpeg, Mpeg4, H264, Other };

// The tests run in order and the first match wins. The match is case-sensitive and on the exact
// spelling, so "MJPEG" counts as JPEG, while "MPEG-4" or "H264" ends up as Other. ReadCodecLists
// offers no codec entry for Other and adds only its picture sizes to the default list.
EKind KindOf(const std::string& name) {
  if (name.find("JPEG") != std::string::npos) return EKind::Jpeg;
  if (name.find("MPEG4") != std::string::npos) return EKind::Mpeg4;
  if (name.find("H.264") != std::string::npos) return EKind::H264;
  return EKind::Other;
}

int32_t TextId(const std::string& label) { return CTextTable::GetInstance()->AllocateId(kLabelTextBase, label.c_str()); }

// The value, or none for an empty list.
int32_t Selection(const TListProperty<int32_t>& list) { return list.IsEmpty() ? kNoSelection : list.GetValue(); }

// The first item of a list also becomes its value; later ones are appended.
void Add(TListProperty<int32_t>& list, int32_t value, const std::string& label) {
  if (list.IsEmpty()) {
    list.InitValueWithItem(value, TextId(label));
  } else {
    list.AppendItem(value, TextId(label));
  }
}

// The main list's items, keeping the copy's selection where it is still offered.
void CopyKeepingSelection(TListProperty<int32_t>& copy, const TListProperty<int32_t>& main) {
  // Both values have to be read before AssignItems replaces the items. An empty copy has no
  // selection of its own, so whatever its GetValue gives must not be put back.
  const bool hadItems = !copy.IsEmpty();
  const int32_t selected = copy.GetValue();
  copy.AssignItems(main);
  if (hadItems && copy.IndexOfValue(selected) >= 0) copy.InitValue(selected);
}

}  // namespace

// The capability bits sit in the Status field of a larger record, so the whole record is fetched,
// changed and stored to keep the other bits and fields. With 0x5 stored, switching 0x4 off leaves
// 0x1.
void CSwitchingCamera::SetCapabilityBits(uint32_t bits, bool on) {
  SShadowTourStatus record;
  GetCapabilities(record);
  const uint32_t mask = static_cast<uint32_t>(record.Status);
  record.Status = static_cast<int32_t>(on ? mask | bits : mask & ~bits);
  SetCapabilities(record);
}

// Returns a list of its own, which the caller can use without releasing anything. Without a main
// device, or when the library refuses, the list is empty.
SLibDVideoCodecList CSwitchingCamera::ReadCodecList() {
  SLibDVideoCodecList codecs;
  if (m_MainDevice == nullptr) return codecs;
  const int32_t result = m_MainDevice->GetVideoCodecInfo(&codecs);
  SLibDVideoCodecList copy;
  // The copy has to be made before the release below, which runs after a refused call as well.
  if (IsLibraryDone(result)) copy = codecs;
  m_MainDevice->ReleaseVideoCodecInfo(&codecs);
  return copy;
}

// Returns true only when it changed the audio bit. On input 2 with audio on, the bit goes off; on
// input 1 with audio off, it comes on. An empty source list leaves the bit alone.
bool CSwitchingCamera::AdjustAudioForVideoSource() {
  if (!IsVtzQ71() || m_VideoSource.IsEmpty()) return false;
  const bool audio = GetAudioSupport();
  if (m_VideoSource.GetValue() > 1 && audio) {
    SetCapabilityBits(eCameraAudioSupport, false);
    return true;
  }
  if (m_VideoSource.GetValue() == 1 && !audio) {
    SetCapabilityBits(eCameraAudioSupport, true);
    return true;
  }
  return false;
}

// The device information comes first, and if it cannot be read, everything learned earlier stays
// as it was. The order of the later steps matters: the fractional-rate flag must be known before
// ReadCodecLists, which adds further codec and rate entries because of it.
void CSwitchingCamera::ReadLibraryCapabilities() {
  if (m_MainDevice == nullptr) return;
  SLibDDeviceInfo device;
  if (!IsLibraryDone(m_MainDevice->GetDeviceInfo(&device))) return;
  m_Manufacturer.SetValue(CStdStr(device.maker));
  if (device.audioInputCount > 0) SetCapabilityBits(eCameraAudioSupport, true);
  // Runs after the line above because that line switches audio on by the device's count of audio
  // inputs, without looking at the selected video input. On input 2 this call takes the bit away
  // again.
  AdjustAudioForVideoSource();
  m_SingleSetting = device.multiInputEncoder;
  m_ReconnectReadsCapabilities = device.furtherFlags[0];
  SLibDVideoOptionInfo options;
  // The flag is only raised here, so a later reading in which the option call fails does not take
  // fractional rates away.
  if (IsLibraryDone(m_MainDevice->GetVideoOptionInfo(&options)) && options.fractionalRates) m_HasFractionalRates = true;
  if (device.videoInputCount > 0) {
    // The index is zero-based while the list's values start at 1, and it must be taken before the
    // list is cleared. A selected input 3 gives 2; if the device now reports two inputs, the check
    // after the loop fails and input 1, the first one added, stays selected.
    const int32_t selected = m_VideoSource.IsEmpty() ? 0 : m_VideoSource.GetValue() - 1;
    m_VideoSource.ClearItems(true);
    m_VideoSource.SetSupported(true);
    for (int32_t input = 1; input <= device.videoInputCount; ++input)
      Add(m_VideoSource, input, "Input " + std::to_string(input));
    if (selected >= 0 && selected < device.videoInputCount) m_VideoSource.InitValue(selected + 1);
  }
  const SLibDVideoCodecList codecs = ReadCodecList();
  LogCodecCapabilities(codecs);
  ReadCodecLists(codecs);
  // Either sign is enough for the flip ability: a non-zero eflip field or a 180 in the integer
  // list.
  const bool flips = codecs.eflip != 0 || std::find(codecs.integerList.begin(), codecs.integerList.end(), 180) !=
                                              codecs.integerList.end();
  // These bits are written in both directions, so a new reading, for instance after another video
  // standard was set, can also withdraw an ability.
  SetCapabilityBits(eCameraCanEflip, flips);
  SetCapabilityBits(eCameraCanMetaData, codecs.featureFlags[0]);
  SetCapabilityBits(eCameraCanClarivex, codecs.featureFlags[1]);
  SetCapabilityBits(eCameraCanNexor, codecs.featureFlags[2]);
  SetCapabilityBits(eCameraCanRendil, codecs.featureFlags[3]);
  SetCapabilityBits(kCameraCanIrIlluminator, codecs.featureFlags[4]);
  m_StreamType.InitValue(codecs.channelCount);
  m_LastStreamType = codecs.secondChannelCount;
}

// Rebuilds the main lists from the library's report while keeping the user's choices: remember the
// selections, clear, refill and reselect codec by codec, then hand the result to the monitoring,
// schedule and alarm lists. The three arrays run in parallel, with index 0 for JPEG, 1 for MPEG4
// and 2 for H.264; the third holds qualities for JPEG but bit rates for the other two.
void CSwitchingCamera::ReadCodecLists(const SLibDVideoCodecList& codecs) {
  TListProperty<int32_t>* const resolutionLists[] = {&m_JpegResolutionList, &m_Mpeg4ResolutionList,
                                                     &m_H264ResolutionList};
  TListProperty<int32_t>* const frameRateLists[] = {&m_JpegFrameRateList, &m_Mpeg4FrameRateList,
                                                    &m_H264FrameRateList};
  TListProperty<int32_t>* const qualityLists[] = {&m_JpegQualityList, &m_Mpeg4BitRateList, &m_H264BitRateList};
  int32_t rememberedResolution[3];
  int32_t rememberedFrameRate[3];
  int32_t rememberedQuality[3];
  // The selections have to be saved before the lists are cleared below, as they set the thresholds
  // by which the refilled lists choose their values.
  for (size_t k = 0; k < 3; ++k) {
    rememberedResolution[k] = Selection(*resolutionLists[k]);
    rememberedFrameRate[k] = Selection(*frameRateLists[k]);
    rememberedQuality[k] = Selection(*qualityLists[k]);
  }
  {
    // The reading fills instance 0's record.
    CSimpleLockGuard guard(m_InstanceLock);
    // The loop below writes through front() without checking, so at least one record must exist.
    if (m_InstanceSettings.empty()) m_InstanceSettings.emplace_back();
  }
  const int32_t rememberedCodec = Selection(m_VideoCodec);
  for (TListProperty<int32_t>* list : {&m_DefaultVideoCodec, &m_VideoCodec, &m_DefaultResolution, &m_Resolution})
    list->ClearItems(true);
  for (size_t k = 0; k < 3; ++k) {
    resolutionLists[k]->ClearItems(true);
    frameRateLists[k]->ClearItems(true);
    qualityLists[k]->ClearItems(true);
  }
  // The maxima grow by comparison as items are added, so without the reset a value from an earlier
  // reading could outlive the item it came from.
  m_MaximumJpegQuality = 0;
  m_MaximumMpeg4BitRate = 0;
  m_MaximumH264BitRate = 0;
  // A wanted codec that the library no longer offers matches nothing in the loop, and the first
  // codec added then stays selected.
  const int32_t wantedCodec = rememberedCodec == kNoSelection ? kVideoCodecMpeg4 : rememberedCodec;
  // The library's name of each offered codec value.
  std::map<int32_t, std::string> libraryNames;

  for (const SLibDVideoCodecInfo& codec : codecs.codecs) {
    const EKind kind = KindOf(codec.codecName);
    // Other shares index 0 with JPEG, so k may only be used where known has been checked;
    // otherwise an unknown codec would write into the JPEG lists.
    const auto k = static_cast<size_t>(kind == EKind::Mpeg4 ? 1 : kind == EKind::H264 ? 2 : 0);
    const bool known = kind != EKind::Other;
    if (known) {
      const int32_t value = kind == EKind::Jpeg    ? kVideoCodecJpeg
                            : kind == EKind::Mpeg4 ? kVideoCodecMpeg4
                                                   : kVideoCodecH264;
      const char* text = kind == EKind::Jpeg ? "JPEG" : kind == EKind::Mpeg4 ? "MPEG4" : "H.264";
      Add(m_DefaultVideoCodec, value, text);
      libraryNames[value] = codec.codecName;
      if (value == wantedCodec) m_DefaultVideoCodec.InitValue(value);
      if (kind == EKind::Mpeg4 && m_HasFractionalRates) {
        Add(m_DefaultVideoCodec, kVideoCodecMpeg4IFrame, "MPEG4(I frame)");
        // The I-frame entry is a second list value for the same library codec, so both values lead
        // to one library name.
        libraryNames[kVideoCodecMpeg4IFrame] = codec.codecName;
        if (wantedCodec == kVideoCodecMpeg4IFrame) m_DefaultVideoCodec.InitValue(kVideoCodecMpeg4IFrame);
      }
    }

    // Resolutions: the remembered one (to a multiple of 10), else the first of at least
    // 640, or 1280 for a codec that offers so large a picture.
    const bool large = std::any_of(codec.imageSizes.begin(), codec.imageSizes.end(),
                                   [](const SLibDResolution& size) { return size.width >= 1280; });
    int32_t threshold = large ? 1280 : 640;
    // Equal widths get counted-up values below, and the same size may get another one at the next
    // reading. Rounding down makes the search independent of that: a remembered 641 gives 640,
    // which finds the size whether it is now listed as 640, 641 or 642.
    if (known && rememberedResolution[k] != kNoSelection) threshold = rememberedResolution[k] / 10 * 10;
    bool selected = false;
    for (size_t i = 0; i < codec.imageSizes.size(); ++i) {
      const SLibDResolution& size = codec.imageSizes[i];
      // The width serves as the list value and must be unique in the default list, which collects
      // the sizes of all codecs. If three codecs each offer a width of 640, the first gets 640,
      // the second 641 and the third 642, and each codec's own list uses the same number as the
      // default list.
      int32_t value = size.width;
      while (m_DefaultResolution.IndexOfValue(value) >= 0) ++value;
      Add(m_DefaultResolution, value, size.label);
      if (known) Add(*resolutionLists[k], value, size.label);
      // Takes the first size that reaches the threshold, or the last one if none does, so a codec
      // with sizes ends up with a selection. Widths 320, 640 and 1280 have the threshold 1280 and
      // select 1280; widths 176 and 352 miss 640 and select 352.
      if (selected || (value < threshold && i + 1 < codec.imageSizes.size())) continue;
      selected = true;
      // The default list is shared by the codecs, so each codec with sizes moves this selection on
      // and the last one in the library's order decides it.
      m_DefaultResolution.InitValue(value);
      if (!known) continue;
      resolutionLists[k]->InitValue(value);
      CSimpleLockGuard guard(m_InstanceLock);
      m_InstanceSettings.front().imageSize = size;
    }

    if (known) {
      // Frame rates, in hundredths of frames per second.
      int32_t rateThreshold = rememberedFrameRate[k] != kNoSelection ? rememberedFrameRate[k] : 1000;
      // Without a remembered rate the threshold of 1000 means 10 frames per second. Rates 5, 10
      // and 30 then select 10, as 500 falls short; if only 1 and 5 are offered, the last one, 5,
      // is taken.
      bool rateSelected = false;
      // These entries are added ahead of the library's whole rates, which keeps the smaller values
      // in front. Only an exact match with the remembered rate selects one; a remembered 33 picks
      // "0.33fps", and the loop below then adds its items without choosing again.
      if (kind == EKind::Mpeg4 && m_HasFractionalRates && !codec.frameRates.empty()) {
        static const std::pair<int32_t, const char*> kFractional[] = {{25, "0.25fps"}, {33, "0.33fps"}, {50, "0.5fps"}};
        for (const auto& [value, label] : kFractional) {
          Add(*frameRateLists[k], value, label);
          if (rateThreshold < 100 && value == rateThreshold) {
            frameRateLists[k]->InitValue(value);
            rateSelected = true;
          }
        }
      }
      for (size_t i = 0; i < codec.frameRates.size(); ++i) {
        const SLibDNamedValue& rate = codec.frameRates[i];
        // The library's whole frames per second become hundredths in the list, so 15 is stored as
        // 1500. The instance record keeps the library's own value of 15.
        Add(*frameRateLists[k], rate.value * 100, rate.label);
        if (rateSelected || (rate.value * 100 < rateThreshold && i + 1 < codec.frameRates.size())) continue;
        rateSelected = true;
        frameRateLists[k]->InitValue(rate.value * 100);
        CSimpleLockGuard guard(m_InstanceLock);
        m_InstanceSettings.front().frameRate = rate;
      }

      // Qualities: the middle one, or the remembered JPEG quality.
      if (!codec.qualities.empty()) {
        // The index is rounded down and stays inside a non-empty list: one entry gives index 0,
        // four or five give index 2. Its value serves as a threshold for the same first-match
        // search as above, not as the choice itself.
        int32_t qualityThreshold = codec.qualities[codec.qualities.size() * 50 / 100].value;
        if (kind == EKind::Jpeg && rememberedQuality[0] != kNoSelection) qualityThreshold = rememberedQuality[0];
        bool qualitySelected = false;
        for (size_t i = 0; i < codec.qualities.size(); ++i) {
          const SLibDNamedValue& quality = codec.qualities[i];
          // Only JPEG has a quality list in the camera. For the other codecs the loop just puts
          // the chosen quality into the instance record.
          if (kind == EKind::Jpeg) {
            Add(m_JpegQualityList, quality.value, quality.label);
            m_MaximumJpegQuality = std::max(m_MaximumJpegQuality, quality.value);
          }
          if (qualitySelected || (quality.value < qualityThreshold && i + 1 < codec.qualities.size())) continue;
          qualitySelected = true;
          if (kind == EKind::Jpeg) m_JpegQualityList.InitValue(quality.value);
          CSimpleLockGuard guard(m_InstanceLock);
          m_InstanceSettings.front().quality = quality;
        }
      }

      // Bit rates: the remembered one, else the first of at least 1024.
      const bool hasList = kind != EKind::Jpeg;
      const int32_t bitThreshold = hasList && rememberedQuality[k] != kNoSelection ? rememberedQuality[k] : 1024;
      bool bitSelected = false;
      for (size_t i = 0; i < codec.bitRates.size(); ++i) {
        const SLibDNamedValue& bitRate = codec.bitRates[i];
        if (hasList) {
          Add(*qualityLists[k], bitRate.value, bitRate.label);
          int32_t& maximum = kind == EKind::Mpeg4 ? m_MaximumMpeg4BitRate : m_MaximumH264BitRate;
          maximum = std::max(maximum, bitRate.value);
        }
        // From 512, 1024 and 2048 the default threshold selects 1024, and a remembered 1500 moves
        // up to 2048. If the codec offers no more than 512, that last entry is taken.
        if (bitSelected || (bitRate.value < bitThreshold && i + 1 < codec.bitRates.size())) continue;
        bitSelected = true;
        if (hasList) qualityLists[k]->InitValue(bitRate.value);
        CSimpleLockGuard guard(m_InstanceLock);
        m_InstanceSettings.front().bitRate = bitRate;
      }
    }

    // This stands outside the check for a known codec, so the record gets the last entry of the
    // last codec that reports such values, whatever its kind.
    if (!codec.govValues.empty()) {
      CSimpleLockGuard guard(m_InstanceLock);
      m_InstanceSettings.front().gov = codec.govValues.back();
    }
  }

  m_VideoCodec.AssignItems(m_DefaultVideoCodec);
  {
    // The parameter routine finds instance 0's codec by its library name.
    const auto name = libraryNames.find(m_VideoCodec.GetValue());
    CSimpleLockGuard guard(m_InstanceLock);
    // The name is left empty when the library offered no codec of a known kind.
    m_InstanceSettings.front().codecName = name != libraryNames.end() ? name->second : std::string();
  }
  // The copying starts only now because the schedule and alarm lists take over the finished items
  // of the main lists; done earlier, they would miss codecs still to be added.
  SyncScheduleAlarmCodecLists();
  m_Resolution.AssignItems(m_DefaultResolution);
  FillResolutionList();
  FillFrameRateList();
  FillQualityList();
}

// Logs the library's report as it came, before the lists are built from it, so frame rates appear
// in whole frames per second and equal widths are not yet counted up.
void CSwitchingCamera::LogCodecCapabilities(const SLibDVideoCodecList& codecs) {
  CStdStr line;
  for (const SLibDVideoCodecInfo& codec : codecs.codecs) {
    Log(codec.codecName.c_str(), eLogWarning);
    for (const SLibDNamedValue& value : codec.bitRates) {
      line.Format("Bitrate [%s: %d] ", value.label.c_str(), value.value);
      Log(line.c_str(), eLogWarning);
    }
    for (const SLibDNamedValue& value : codec.frameRates) {
      line.Format("Framerate [%s: %d] ", value.label.c_str(), value.value);
      Log(line.c_str(), eLogWarning);
    }
    for (const SLibDNamedValue& value : codec.qualities) {
      line.Format("Quality [%s: %d] ", value.label.c_str(), value.value);
      Log(line.c_str(), eLogWarning);
    }
    for (const SLibDNamedValue& value : codec.govValues) {
      line.Format("GOV [%s: %d] ", value.label.c_str(), value.value);
      Log(line.c_str(), eLogWarning);
    }
    for (const SLibDResolution& size : codec.imageSizes) {
      line.Format("ResolutionInfo [%s: (%3d,%3d)]", size.label.c_str(), size.width, size.height);
      Log(line.c_str(), eLogWarning);
    }
  }
}

// Each mode keeps its own codec as long as the main list still offers it. If schedule recording
// uses H.264 and only JPEG and MPEG4 remain, its selection is not restored.
void CSwitchingCamera::SyncScheduleAlarmCodecLists() {
  CopyKeepingSelection(m_ScheduleVideoCodec, m_VideoCodec);
  CopyKeepingSelection(m_AlarmVideoCodec, m_VideoCodec);
}

// In each row the main list comes first, then its schedule and alarm copies. The main list must be
// complete before this is called, since the copies' items are replaced by what it holds now.
void CSwitchingCamera::FillResolutionList() {
  const std::array<std::array<TListProperty<int32_t>*, 3>, 3> groups{{
      {&m_JpegResolutionList, &m_ScheduleJpegResolutionList, &m_AlarmJpegResolutionList},
      {&m_Mpeg4ResolutionList, &m_ScheduleMpeg4ResolutionList, &m_AlarmMpeg4ResolutionList},
      {&m_H264ResolutionList, &m_ScheduleH264ResolutionList, &m_AlarmH264ResolutionList},
  }};
  for (const auto& group : groups) {
    CopyKeepingSelection(*group[1], *group[0]);
    CopyKeepingSelection(*group[2], *group[0]);
  }
}

void CSwitchingCamera::FillFrameRateList() {
  const std::array<std::array<TListProperty<int32_t>*, 3>, 3> groups{{
      {&m_JpegFrameRateList, &m_ScheduleJpegFrameRateList, &m_AlarmJpegFrameRateList},
      {&m_Mpeg4FrameRateList, &m_ScheduleMpeg4FrameRateList, &m_AlarmMpeg4FrameRateList},
      {&m_H264FrameRateList, &m_ScheduleH264FrameRateList, &m_AlarmH264FrameRateList},
  }};
  for (const auto& group : groups) {
    CopyKeepingSelection(*group[1], *group[0]);
    CopyKeepingSelection(*group[2], *group[0]);
  }
}

// The JPEG row carries qualities and the other two rows bit rates, matching the arrays in
// ReadCodecLists.
void CSwitchingCamera::FillQualityList() {
  const std::array<std::array<TListProperty<int32_t>*, 3>, 3> groups{{
      {&m_JpegQualityList, &m_ScheduleJpegQualityList, &m_AlarmJpegQualityList},
      {&m_Mpeg4BitRateList, &m_ScheduleMpeg4BitRateList, &m_AlarmMpeg4BitRateList},
      {&m_H264BitRateList, &m_ScheduleH264BitRateList, &m_AlarmH264BitRateList},
  }};
  for (const auto& group : groups) {
    CopyKeepingSelection(*group[1], *group[0]);
    CopyKeepingSelection(*group[2], *group[0]);
  }
}

// Turns the library's pan/tilt report into capability bits, lists and the pan/tilt record. The
// return value tells whether the camera can pan and tilt, zoom, focus or change brightness;
// presets, tours or day/night modes alone do not make it true.
bool CSwitchingCamera::ReadPanTiltCapabilities() {
  if (m_MainDevice == nullptr) return false;
  SLibDPanTiltInfo reported;
  m_MainDevice->GetPanTiltInfo(&reported);
  // The copy has to be complete before the release, as the rest of the method reads only from it.
  const SLibDPanTiltInfo info = reported;
  m_MainDevice->ReleasePanTiltInfo(&reported);
  CStdStr line;
  {
    CSimpleLockGuard guard(m_InstanceLock);
    m_PanTiltSettings.controlChannel = 1;
  }
  for (size_t i = 0; i < info.protocols.size(); ++i) {
    const SLibDNamedValue& protocol = info.protocols[i];
    line.Format("[PTZ Protocol] %s, %d", protocol.label.c_str(), protocol.value);
    Log(line.c_str(), eLogWarning);
    Add(m_Protocol, protocol.value, protocol.label);
    // The first protocol is a fallback that a PELCO-D entry replaces wherever it stands in the
    // list. With PELCO-P first and PELCO-D second, the record holds PELCO-P for one pass and then
    // PELCO-D.
    if (i == 0 || protocol.label.find("PELCO-D") != std::string::npos) {
      CSimpleLockGuard guard(m_InstanceLock);
      m_PanTiltSettings.protocolName = protocol.label;
      m_PanTiltSettings.protocolNumber = protocol.value;
    }
    // The property has to follow the record to the same protocol. The first entry is left out
    // because Add already selects the first item of an empty list.
    if (i > 0 && protocol.label.find("PELCO-D") != std::string::npos) m_Protocol.InitValue(protocol.value);
  }
  SetCapabilityBits(eCameraCanPanTilt, info.panTiltFlag);
  SetCapabilityBits(eCameraCanZoom, info.zoomFlag);
  SetCapabilityBits(eCameraCanFocus, info.focusFlag);
  if (info.brightFlag) {
    SetCapabilityBits(eCameraCanBright, true);
    for (size_t i = 0; i < info.exposureModes.size(); ++i) {
      line.Format("[Bright Mode] %s", info.exposureModes[i].modeName.c_str());
      Log(line.c_str(), eLogWarning);
      // The list value is the mode's position in the report, while the pan/tilt record below keeps
      // the mode by its name.
      Add(m_BrightExpMode, static_cast<int32_t>(i), info.exposureModes[i].modeName);
    }
    if (!info.exposureModes.empty()) {
      CSimpleLockGuard guard(m_InstanceLock);
      m_PanTiltSettings.exposureMode = info.exposureModes.front().modeName;
    }
  }
  // Only a positive count is taken over, so a report without presets leaves the earlier count and
  // bit in place.
  if (info.presetCount > 0) {
    SetCapabilityBits(eCameraCanPreset, true);
    m_PresetCount = info.presetCount;
  }
  if (info.tourCount > 0) SetCapabilityBits(eCameraCanCameraTour, true);
  if (info.dayNightFlag) {
    SetCapabilityBits(eCameraCanDayNight, true);
    m_DayNightMode.ClearItems(true);
    for (int32_t code : info.dayNightModes) {
      // The library's codes become the list's values, so 20 turns into 2, "Day Mode". A code
      // outside the three known ones falls back to 0, "Disable".
      const int32_t value = code == 10 ? 1 : code == 20 ? 2 : code == 30 ? 3 : 0;
      const char* text = value == 1 ? "Auto" : value == 2 ? "Day Mode" : value == 3 ? "Night Mode" : "Disable";
      Add(m_DayNightMode, value, text);
    }
    if (!m_DayNightMode.IsEmpty()) m_DayNightMode.InitValue(m_DayNightMode.GetItemValue(0));
    // The mode goes to the camera with the next property requests.
    m_DayNightMode.SetRequestPending(true);
  }
  if (info.backlightFlag) {
    m_BacklightSupported = true;
    SetCapabilityBits(eCameraCapabilityBit18, true);
  }
  m_PanTiltFurtherValues = {info.panOrigin, info.tiltOrigin};
  // This bit does not depend on the report; it is set whenever a main device exists.
  SetCapabilityBits(eCameraCanDynamicMasking, true);
  if (info.shadowTourCount > 0) {
    SetCapabilityBits(eCameraCanShadowTour, true);
    m_ShadowTourCount = info.shadowTourCount;
  }
  return CanPanTilt() || CanZoom() || CanFocus() || CanBright();
}

// Passes a changed video standard or capture size to the library and reads the capabilities again
// after a change, so that the lists match the new setting. The last values seen are kept in
// members, so a repeated call without a change makes no library call for them.
bool CSwitchingCamera::RefreshSettings() {
  bool changed = false;
  const int32_t standard = m_TvStandard.GetValue();
  if (standard != m_LastVideoStandard) {
    m_LastVideoStandard = standard;
    if (m_MainDevice != nullptr) m_MainDevice->SetVideoStandard(standard != 0 ? 1 : 0);
    changed = true;
  }
  const int32_t width = m_VidCapSizeHorizontal.GetValue();
  const int32_t height = m_VidCapSizeVertical.GetValue();
  if (width != m_LastCaptureWidth || height != m_LastCaptureHeight) {
    m_LastCaptureWidth = width;
    m_LastCaptureHeight = height;
    if (m_MainDevice != nullptr) m_MainDevice->SetVideoCaptureSize(width, height);
    changed = true;
  }
  // Both sides being equal is the mismatch: input 2 with audio compares true with true, input 1
  // without audio compares false with false. The new reading then corrects the bit through
  // AdjustAudioForVideoSource.
  const bool audioMismatch = IsVtzQ71() && !m_VideoSource.IsEmpty() &&
                             ((m_VideoSource.GetValue() > 1) == GetAudioSupport());
  if (changed || audioMismatch) ReadLibraryCapabilities();
  return true;
}

// Works in the opposite direction to RefreshSettings: the camera's reported standard and capture
// size go into the properties. The result says only that the inquiry succeeded, not that something
// changed.
bool CSwitchingCamera::RefreshCameraInfo() {
  if (m_MainDevice == nullptr) return false;
  ApplyConnectInfo();
  SLibDVideoChannelSetting settings;
  if (!IsLibraryDone(m_MainDevice->InquireVideoSettings(&settings))) return false;
  bool changed = false;
  // A reported standard other than 0 or 1 is ignored and the property keeps its value.
  if ((settings.videoStandard == 0 || settings.videoStandard == 1) && settings.videoStandard != m_TvStandard.GetValue()) {
    m_TvStandard.SetValue(settings.videoStandard);
    changed = true;
  }
  if (settings.captureWidth != m_VidCapSizeHorizontal.GetValue()) {
    m_VidCapSizeHorizontal.SetValue(settings.captureWidth);
    changed = true;
  }
  if (settings.captureHeight != m_VidCapSizeVertical.GetValue()) {
    m_VidCapSizeVertical.SetValue(settings.captureHeight);
    changed = true;
  }
  // RefreshSettings compares with its own remembered values, so it notices what was just stored
  // here and renews the lists before the device is marked as changed.
  if (changed && RefreshSettings()) SetDirtyDevice(true);
  return true;
}

void CSwitchingCamera::GetTourStatus(SValueRange& status) {
  if (m_MainDevice == nullptr) return;
  SLibDPanTiltInfo info;
  const int32_t result = m_MainDevice->GetPanTiltInfo(&info);
  // The ranges are copied out before the release, and the result is checked only after it, so a
  // failed call releases too and leaves the caller's status untouched.
  const SLibDRange pan = info.panSpeed;
  const SLibDRange tilt = info.tiltSpeed;
  m_MainDevice->ReleasePanTiltInfo(&info);
  if (!IsLibraryDone(result)) return;
  status.Min = std::min(pan.minimum, tilt.minimum);
  // The lower of the two maxima is one that neither axis exceeds: pan up to 8 and tilt up to 6
  // give 6.
  status.Max = std::min(pan.maximum, tilt.maximum);
  status.Step = std::min(pan.third, tilt.third);
}

// The caller's structure is changed only after the library has answered and its list has been
// copied and released; on failure it keeps its old contents.
bool CSwitchingCamera::RefreshTourInfo(SCameraTourInfo& info) {
  if (m_MainDevice == nullptr) return false;
  SLibDTourList tours;
  const int32_t result = m_MainDevice->InquireTours(&tours);
  const SLibDTourList copy = tours;
  m_MainDevice->ReleaseTours(&tours);
  if (!IsLibraryDone(result)) return false;
  info.Enable = copy.tourOn;
  info.RsmTime = copy.resumeTime;
  // There is no separate switch in the report: a resume time of 0 means that the tour does not
  // resume.
  info.Resume = copy.resumeTime != 0;
  info.Positions.clear();
  // Tours are numbered from 1 and positions from 0, so tour 1 becomes position 0. A number missing
  // from the map still adds a default position, which keeps the later ones at their places.
  for (int32_t number = 1; number <= static_cast<int32_t>(copy.tours.size()); ++number) {
    const auto tour = copy.tours.find(number);
    SCameraTourPosition position;
    if (tour != copy.tours.end()) {
      position.Enable = tour->second.on;
      position.Sequence = tour->second.sequence;
      position.StayTime = tour->second.stayTime;
      position.Speed = tour->second.speed;
    }
    position.Period = 0;
    info.Positions.push_back(position);
  }
  return true;
}

void CSwitchingCamera::SetCameraTourInfo() { QueueLibraryCommand("Set CameraTourInfo", CDataArray()); }

void CSwitchingCamera::RefreshCameraTourInfo() {
  // The flag is raised before the command is queued, because the worker thread may run the command
  // at once; raised afterwards, it could stay set with no command left to end it.
  m_TourRefreshPending.store(true);
  QueueLibraryCommand("Refresh CameraTourInfo", CDataArray());
}

void CSwitchingCamera::SendShadowTourInfo() { QueueLibraryCommand("Set ShadowTourInfo", CDataArray()); }

void CSwitchingCamera::RefreshShadowTourInfo() {
  // Raised before queueing for the same reason as in RefreshCameraTourInfo.
  m_ShadowTourRefreshPending.store(true);
  QueueLibraryCommand("Refresh ShadowTourInfo", CDataArray());
}

// Starts from the monitoring settings and takes the largest resolution and the highest rate over
// the schedule's items. The two maxima are found separately and may come from different items, so
// the result is an upper bound.
int32_t CSwitchingCamera::GetFrameRateLoad() {
  if (!m_HasFractionalRates) return 0;
  int32_t resolution = m_Mpeg4ResolutionList.GetValue();
  CStdStr resolutionText = m_Mpeg4ResolutionList.GetValueText();
  int32_t frameRate = m_Mpeg4FrameRateList.GetValue();
  for (const CCameraSchedule::CScheduleItem& item : GetSchedule().Items) {
    const int32_t itemResolution = m_Mpeg4ResolutionList.ValueFromText(item.Resolution.c_str());
    if (itemResolution > resolution) {
      resolution = itemResolution;
      // The text has to move along with the value, since the weighting below decides by the name
      // of the size.
      resolutionText = item.Resolution;
    }
    frameRate = std::max(frameRate, m_Mpeg4FrameRateList.ValueFromText(item.Framerate.c_str()));
  }
  // Pictures wider than 640 weigh four times, or twice if their text contains "2CIF". At 1500,
  // which is 15 frames per second, a width of 704 labelled "4CIF" gives 6000 and a load of 60,
  // while "2CIF" gives 30.
  if (resolution > 640) frameRate *= resolutionText.find("2CIF") != std::string::npos ? 2 : 4;
  // Converts hundredths to whole frames. A rate of 25, a quarter of a frame per second, would
  // become 0, the answer for models without fractional rates, and is therefore raised to 1.
  return std::max(frameRate / 100, 1);
}
