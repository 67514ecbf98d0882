// How many video streams the camera runs and which recording modes share them: modes whose
// codec, size and quality agree, and whose frame rates agree or do not matter, take one
// stream instance.

#include <algorithm>
#include <array>

#include "core/library/SwitchingCamera.h"
#include "core/media/ImageCodec.h"
#include "core/runtime/LogRouter.h"
#include "plugins/base/LibraryDevice.h"

namespace {

// The values serve both as row numbers in the tables of ModeLists and as bit positions in the
// share masks. Monitoring is bit 1, schedule 2 and alarm 4, so 3 means monitoring with schedule, 5
// monitoring with alarm, 6 schedule with alarm and 7 all three. Renumbering them would break
// tables and masks alike.
enum EMode : int32_t { eMonitoring = 0, eSchedule = 1, eAlarm = 2 };

// Gives the column in the tables of ModeLists: JPEG, MPEG4, H264. Every codec value other than 0
// and 1 falls into the last column.
int32_t KindIndex(int32_t codec) { return codec == 0 ? 0 : codec == 1 ? 1 : 2; }

// Builds the mask of the modes whose values agree. The values 5, 5, 8 give 3, the values 5, 8, 8
// give 6, and three different values give 0. A mask with a single bit never comes out.
int32_t ShareMaskOf(int32_t monitoring, int32_t schedule, int32_t alarm) {
  if (monitoring == schedule && schedule == alarm) return 7;
  if (monitoring == schedule) return 3;
  if (monitoring == alarm) return 5;
  if (schedule == alarm) return 6;
  return 0;
}

}  // namespace

// Picks the lists that count for a mode under its present codec. The result holds pointers to the
// properties, so values read through it are current, but the choice of lists is not: after a codec
// change the method must be called again. The mode must be 0, 1 or 2, as it is used as an index
// unchecked.
SSwitchingModeLists CSwitchingCamera::ModeLists(int32_t mode) {
  TListProperty<int32_t>* const codecs[] = {&m_VideoCodec, &m_ScheduleVideoCodec, &m_AlarmVideoCodec};
  TListProperty<int32_t>* const resolutions[3][3] = {
      {&m_JpegResolutionList, &m_Mpeg4ResolutionList, &m_H264ResolutionList},
      {&m_ScheduleJpegResolutionList, &m_ScheduleMpeg4ResolutionList, &m_ScheduleH264ResolutionList},
      {&m_AlarmJpegResolutionList, &m_AlarmMpeg4ResolutionList, &m_AlarmH264ResolutionList}};
  TListProperty<int32_t>* const rates[3][3] = {
      {&m_JpegFrameRateList, &m_Mpeg4FrameRateList, &m_H264FrameRateList},
      {&m_ScheduleJpegFrameRateList, &m_ScheduleMpeg4FrameRateList, &m_ScheduleH264FrameRateList},
      {&m_AlarmJpegFrameRateList, &m_AlarmMpeg4FrameRateList, &m_AlarmH264FrameRateList}};
  TListProperty<int32_t>* const qualities[3][3] = {
      {&m_JpegQualityList, &m_Mpeg4BitRateList, &m_H264BitRateList},
      {&m_ScheduleJpegQualityList, &m_ScheduleMpeg4BitRateList, &m_ScheduleH264BitRateList},
      {&m_AlarmJpegQualityList, &m_AlarmMpeg4BitRateList, &m_AlarmH264BitRateList}};
  SSwitchingModeLists lists;
  lists.Codec = codecs[mode];
  const int32_t kind = KindIndex(lists.Codec->GetValue());
  lists.Resolution = resolutions[mode][kind];
  lists.FrameRate = rates[mode][kind];
  lists.Quality = qualities[mode][kind];
  // The JPEG rate list is given along whatever the codec is, because the pacing of a shared JPEG
  // stream compares these lists directly.
  lists.JpegFrameRate = rates[mode][0];
  return lists;
}

int32_t CSwitchingCamera::GetCodecShareMask() {
  return ShareMaskOf(m_VideoCodec.GetValue(), m_ScheduleVideoCodec.GetValue(), m_AlarmVideoCodec.GetValue());
}

int32_t CSwitchingCamera::GetResolutionShareMask(bool alarmUsed, bool scheduleUsed) {
  const SSwitchingModeLists modes[3] = {ModeLists(eMonitoring), ModeLists(eSchedule), ModeLists(eAlarm)};
  const int32_t mask =
      ShareMaskOf(modes[0].Resolution->GetValue(), modes[1].Resolution->GetValue(), modes[2].Resolution->GetValue());
  if (mask != 0) return mask;
  // Three different sizes still give a pair, so this mask is never 0. If only schedule recording
  // is used, schedule keeps a stream of its own and monitoring goes with alarm (5). In all other
  // cases alarm stays apart and monitoring goes with schedule (3).
  return alarmUsed || !scheduleUsed ? 3 : 5;
}

int32_t CSwitchingCamera::GetQualityShareMask() {
  const SSwitchingModeLists modes[3] = {ModeLists(eMonitoring), ModeLists(eSchedule), ModeLists(eAlarm)};
  return ShareMaskOf(modes[0].Quality->GetValue(), modes[1].Quality->GetValue(), modes[2].Quality->GetValue());
}

// Finds the sharing that all three masks allow. A 7 allows any grouping and so yields to the other
// mask, while two different groupings exclude each other. For example, 7, 3, 3 gives 3, and 3, 5,
// 7 gives 0.
int32_t CSwitchingCamera::CombineShareMasks(int32_t codec, int32_t resolution, int32_t quality) {
  const auto pair = [](int32_t a, int32_t b) {
    if (a == b) return a;
    if (a == 7) return b;
    if (b == 7) return a;
    return 0;
  };
  return pair(pair(codec, resolution), quality);
}

// Works like the other masks, but also reports whether the modes that share are JPEG modes. With
// JPEG, JPEG and H264 the mask is 3 and the flag is true, whatever the two JPEG rates are. Without
// a common rate the flag is false.
int32_t CSwitchingCamera::GetFrameRateShareMask(bool& jpeg) {
  SSwitchingModeLists modes[3] = {ModeLists(eMonitoring), ModeLists(eSchedule), ModeLists(eAlarm)};
  // A JPEG mode's rate does not matter: it equals every other JPEG mode.
  const auto same = [&](int32_t a, int32_t b) {
    const bool jpegA = modes[a].Codec->GetValue() == 0;
    const bool jpegB = modes[b].Codec->GetValue() == 0;
    // A JPEG mode and a mode with another codec never agree, even if their rate values happen to
    // be equal.
    if (jpegA || jpegB) return jpegA && jpegB;
    return modes[a].FrameRate->GetValue() == modes[b].FrameRate->GetValue();
  };
  int32_t mask = 0;
  int32_t first = -1;
  if (same(0, 1) && same(1, 2)) {
    mask = 7, first = 0;
  } else if (same(0, 1)) {
    mask = 3, first = 0;
  } else if (same(0, 2)) {
    mask = 5, first = 0;
  } else if (same(1, 2)) {
    mask = 6, first = 1;
  }
  jpeg = first >= 0 && modes[first].Codec->GetValue() == 0;
  return mask;
}

// Matches the wishes of one mode, the source, against what the codec offers. Channel number and
// usage mask are left for the caller to fill in. An empty list in the codec leaves the matching
// field at its default.
SLibDVideoChannelSetting CSwitchingCamera::BuildInstanceSetting(const SLibDVideoCodecInfo& codec,
                                                                const std::string& codecText, int32_t source,
                                                                int32_t modeMask) {
  const SSwitchingModeLists lists = ModeLists(source);
  const CStdStr wantedResolution = lists.Resolution->GetValueText();
  int32_t wantedRate = lists.FrameRate->GetValue();
  const int32_t wantedQuality = lists.Quality->GetValue();
  // A shared JPEG stream has to run at the highest rate among its modes, and the slower ones are
  // thinned out later by their intervals. With mask 3 and rates of 500 and 1000 the wanted rate is
  // 1000. Masks with a single bit keep the rate of the source.
  if (codecText == "JPEG" && (modeMask == 7 || modeMask == 3 || modeMask == 5 || modeMask == 6)) {
    wantedRate = 0;
    for (int32_t mode = 0; mode < 3; ++mode)
      if ((modeMask & (1 << mode)) != 0) wantedRate = std::max(wantedRate, ModeLists(mode).JpegFrameRate->GetValue());
  }
  SLibDVideoChannelSetting record;
  record.codecName = codecText;
  if (!codec.imageSizes.empty()) {
    record.imageSize = codec.imageSizes.back();
    for (const SLibDResolution& size : codec.imageSizes) {
      if (size.label != wantedResolution.c_str()) continue;
      record.imageSize = size;
      break;
    }
  }
  const auto firstAtLeast = [](const std::vector<SLibDNamedValue>& values, int32_t wanted, int32_t scale,
                               SLibDNamedValue& chosen) {
    if (values.empty()) return;
    chosen = values.back();
    for (const SLibDNamedValue& value : values) {
      if (static_cast<int64_t>(value.value) * scale < wanted) continue;
      chosen = value;
      return;
    }
  };
  // The property lists hold rates in hundredths of a frame per second, the library whole frames. A
  // wanted 1200 therefore passes over 5 and 10, which count as 500 and 1000, and takes 25.
  firstAtLeast(codec.frameRates, wantedRate, 100, record.frameRate);
  // The same wish is looked up as a bit rate and as a JPEG quality, since its list depends on the
  // codec. UpdateStreamSettings later reads the quality for JPEG and the bit rate otherwise. A
  // quality must match exactly, or the last one is taken.
  firstAtLeast(codec.bitRates, wantedQuality, 1, record.bitRate);
  if (!codec.qualities.empty()) {
    record.quality = codec.qualities.back();
    for (const SLibDNamedValue& quality : codec.qualities) {
      if (quality.value != wantedQuality) continue;
      record.quality = quality;
      break;
    }
  }
  firstAtLeast(codec.govValues, wantedRate, 1, record.gov);
  record.rotation = m_EflipMode.GetValue() ? 180 : 0;
  return record;
}

// Works out how far the slower modes of a shared JPEG stream must be thinned. The type is a share
// mask, and the rate is in whole frames. With rate 10, a schedule rate of 1000 sets the pace, and
// a monitoring rate of 500 gets 100000 / 500 = 200 milliseconds. An interval of 0 means no
// thinning.
void CSwitchingCamera::ComputeSharedJpegIntervals(int32_t type, int32_t rate, std::array<int32_t*, 3> intervals) {
  const int32_t paced = rate * 100;
  int32_t values[3];
  for (int32_t mode = 0; mode < 3; ++mode) values[mode] = ModeLists(mode).JpegFrameRate->GetValue();
  // The modes of the type, in the order in which they are tested for the paced one.
  std::vector<int32_t> order;
  switch (type) {
    case 7: order = {eAlarm, eSchedule, eMonitoring}; break;
    case 3: order = {eSchedule, eMonitoring}; break;
    case 5: order = {eAlarm, eMonitoring}; break;
    case 6: order = {eAlarm, eSchedule}; break;
    default: return;
  }
  const auto found = std::find_if(order.begin(), order.end(), [&](int32_t mode) { return values[mode] == paced; });
  // The library may have had no rate equal to a wanted one. A wanted 700 can end up as 10 frames,
  // and then no mode matches 1000 and the intervals stay as the caller set them.
  if (found == order.end()) return;
  for (int32_t mode : order) {
    if (mode == *found) continue;
    *intervals[static_cast<size_t>(mode)] = values[mode] < paced && values[mode] > 0 ? 100000 / values[mode] : 0;
  }
}

// Turns the masks into numbered records, one for each stream instance. The list is empty if the
// codec of any mode is not offered, even of a mode that isn't used, and the caller then leaves its
// records alone.
std::vector<SLibDVideoChannelSetting> CSwitchingCamera::BuildInstanceSettings(int32_t resolutionMask, int32_t rateMask,
                                                                              bool jpeg, bool alarmUsed,
                                                                              bool scheduleUsed, bool threeStreams,
                                                                              std::array<int32_t*, 3> intervals) {
  for (int32_t* interval : intervals) *interval = 0;
  std::vector<SLibDVideoChannelSetting> list;
  SLibDVideoCodecInfo codecs[3];
  std::string texts[3];
  for (int32_t mode = 0; mode < 3; ++mode) {
    texts[mode] = ModeLists(mode).Codec->GetValueText().c_str();
    if (!FindCodecInfo(codecs[mode], texts[mode])) return list;
  }
  // The source supplies size, rate and quality, and the codec mode supplies the codec. The mode
  // mask only steers the JPEG rate, while the usage mask is what the record carries. Numbers
  // follow the position in the list, starting at 1.
  const auto add = [&](int32_t source, int32_t codecMode, int32_t modeMask, int32_t usage, int32_t jpegType) {
    SLibDVideoChannelSetting record = BuildInstanceSetting(codecs[codecMode], texts[codecMode], source, modeMask);
    record.channelNumber = static_cast<int32_t>(list.size()) + 1;
    record.usageMask = usage;
    if (jpeg && jpegType > 0) ComputeSharedJpegIntervals(jpegType, record.frameRate.value, intervals);
    list.push_back(record);
  };
  // An instance that isn't needed still gets a record, with usage 0. ReplaceInstanceSettings can
  // stop a running stream only if its place in the list exists.
  const auto off = [&](int32_t number) {
    SLibDVideoChannelSetting record;
    record.channelNumber = number;
    record.usageMask = 0;
    list.push_back(record);
  };
  // Each mode gets its own record, in the order monitoring, alarm, schedule. Recording modes that
  // aren't used keep their place with usage 0.
  const auto separate = [&] {
    add(eMonitoring, eMonitoring, 1, 1, 0);
    add(eAlarm, eAlarm, 4, alarmUsed ? 4 : 0, 0);
    add(eSchedule, eSchedule, 2, scheduleUsed ? 2 : 0, 0);
  };
  // The layout says which modes share an instance, and the mode left over takes the other one.
  // Layout 7 needs a single instance and switches the second off.
  const auto twoInstances = [&](int32_t layout, int32_t mode, int32_t jpegType, bool sameCodec) {
    switch (layout) {
      case 7:
        add(eAlarm, eAlarm, 7, 7, jpegType);
        off(2);
        break;
      case 3:
        add(eSchedule, eSchedule, mode, 3, jpegType);
        add(eAlarm, eAlarm, 4, alarmUsed ? 4 : 0, 0);
        break;
      case 5:
        add(eAlarm, eAlarm, mode, 5, jpegType);
        add(eSchedule, eSchedule, 2, scheduleUsed ? 2 : 0, 0);
        break;
      case 6: {
        add(eMonitoring, eMonitoring, 1, 1, 0);
        // Alarm and schedule share the second instance here. Size, rate and quality come from the
        // alarm mode, and only the codec may be taken from the schedule mode.
        SLibDVideoChannelSetting record = BuildInstanceSetting(codecs[sameCodec ? eSchedule : eAlarm],
                                                               texts[sameCodec ? eSchedule : eAlarm], eAlarm, mode);
        record.channelNumber = 2;
        record.usageMask = alarmUsed || scheduleUsed ? 6 : 0;
        if (jpeg && jpegType > 0) ComputeSharedJpegIntervals(jpegType, record.frameRate.value, intervals);
        list.push_back(record);
        break;
      }
      default:
        separate();
        // Three records exist already, so the switched-off third one below must not be added.
        return;
    }
    if (threeStreams) off(3);
  };
  // If both masks name the same grouping, it is used as it stands. A rate mask of 7 for JPEG modes
  // puts no limit on the grouping, so the other mask decides alone.
  if (resolutionMask == rateMask || (rateMask == 7 && jpeg)) {
    twoInstances(resolutionMask, resolutionMask, resolutionMask, false);
  } else if (resolutionMask == 7 || rateMask == 7) {
    // One mask allows every grouping, so the other one sets the layout: 7 and 3 give layout 3. If
    // the other mask is 0, the modes are kept separate.
    const int32_t other = resolutionMask == 7 ? rateMask : resolutionMask;
    twoInstances(other == 7 ? 0 : other, resolutionMask, rateMask, true);
  } else {
    // Two different partial groupings, such as 3 and 5, can't both be met, so no instance is
    // shared.
    separate();
  }
  return list;
}

// Serves two callers. For a change by the user (applyAll) it only stores the new records as
// pending. For a schedule it replaces the records in use and brings resolution, interval and
// quality in line with the first instance, which is the one that carries monitoring.
void CSwitchingCamera::UpdateStreamSettings(bool applyAll, const std::vector<CCameraSchedule::CScheduleItem>& items,
                                            int32_t& interval, int32_t& scheduleInterval, int32_t& alarmInterval) {
  bool alarmUsed = applyAll;
  bool scheduleUsed = applyAll;
  if (!applyAll) {
    for (const CCameraSchedule::CScheduleItem& item : items) {
      if (!item.Enable) continue;
      // An item that records on alarm or event counts as alarm only, even if its schedule flag is
      // set as well. Disabled items count for nothing.
      if (item.AlarmRecording || item.EventRecording) {
        alarmUsed = true;
      } else if (item.ScheduleRecording) {
        scheduleUsed = true;
      }
    }
  }
  const bool threeStreams = m_StreamType.GetValue() == 3;
  int32_t shared =
      CombineShareMasks(GetCodecShareMask(), GetResolutionShareMask(alarmUsed, scheduleUsed), GetQualityShareMask());
  bool jpeg = false;
  int32_t rateMask = GetFrameRateShareMask(jpeg);
  if (!threeStreams) {
    // With fewer than three streams a mask must not stay 0, so two modes are grouped although they
    // differ. The choice between 3 and 5 follows the same rule as in GetResolutionShareMask.
    if (shared == 0) shared = alarmUsed || !scheduleUsed ? 3 : 5;
    if (rateMask == 0 && !jpeg) rateMask = alarmUsed || !scheduleUsed ? 3 : 5;
  }
  std::vector<SLibDVideoChannelSetting> list = BuildInstanceSettings(
      shared, rateMask, jpeg, alarmUsed, scheduleUsed, threeStreams, {&interval, &scheduleInterval, &alarmInterval});
  if (list.empty()) return;
  if (applyAll) {
    CSimpleLockGuard guard(m_InstanceLock);
    m_PendingSettings = list;
    return;
  }
  bool changed = false;
  {
    CSimpleLockGuard guard(m_InstanceLock);
    const auto inUse = [](const std::vector<SLibDVideoChannelSetting>& records) {
      return std::count_if(records.begin(), records.end(),
                           [](const SLibDVideoChannelSetting& r) { return r.usageMask != 0; });
    };
    // Only the number of instances in use is compared. New sizes or rates in the same number of
    // instances do not count as a change here, though the records are replaced in either case.
    changed = inUse(m_InstanceSettings) != inUse(list);
  }
  ReplaceInstanceSettings(list, changed);
  const SLibDVideoChannelSetting first = GetInstanceSettings().front();
  if (first.imageSize.label != m_Resolution.GetValueText().c_str() || changed) {
    m_DefaultResolution.SetValueFromText(first.imageSize.label.c_str());
    m_Resolution.SetValueFromText(first.imageSize.label.c_str());
  }
  // The record holds whole frames per second, so 25 gives 40 milliseconds. A rate of 0 leaves the
  // interval found while the records were built.
  if (first.frameRate.value > 0) interval = 1000 / first.frameRate.value;
  if ((interval > 0 && interval != m_Interval.GetValue()) || changed) {
    m_DefaultInterval.SetValue(interval);
    m_Interval.SetValue(interval);
  }
  const int32_t quality = GetRecordingParameter(first.codecName == "JPEG" ? first.quality.value : first.bitRate.value);
  if (quality != m_ImageQuality.GetValue() || changed) {
    m_DefaultImageQuality.SetValue(quality);
    m_ImageQuality.SetValue(quality);
  }
}

void CSwitchingCamera::ReplaceInstanceSettings(const std::vector<SLibDVideoChannelSetting>& list, bool changed) {
  SLibDConnectInfo connection;
  // The connection data is gathered before the lock is taken, so the lock covers only the records
  // and the devices.
  const bool connectable = m_MainDevice != nullptr && m_Port != nullptr &&
                           FillLibraryConnectInfo(m_Port, m_UserName.GetValue(), m_Password.GetValue(), connection);
  CSimpleLockGuard guard(m_InstanceLock);
  m_InstanceSettings = list;
  if (!changed) return;
  for (size_t i = 0; i < list.size() && i < static_cast<size_t>(kInstanceCount); ++i) {
    // The reference lets a device created below land in the member array. The loop stops at the
    // shorter of list and array.
    CLibraryDevice*& instance = m_InstanceDevices[i];
    if (instance == nullptr) {
      if (list[i].usageMask != 0) {
        instance = m_Binding.CreateObject(m_TypeName.GetValue().c_str());
        // Without the record now, its first start would go to "0.0.0.0".
        if (instance != nullptr && connectable) instance->SetConnectInfo(&connection);
      }
      ResetVideoDecoder(*m_DecodedFrames[i]);
      // Each instance owns two decoders, the second one offset by the instance count, and both
      // must start fresh for a new stream.
      ResetVideoDecoder(*m_DecodedFrames[i + kInstanceCount]);
    } else if (list[i].usageMask == 0) {
      // The device is stopped but kept, so the instance can be used again later without creating a
      // new one.
      instance->StopVideoStream();
      m_InstanceStarted[i].store(false);
      m_InstanceFramePending[i].store(true);
    }
  }
}

// One stream serves monitoring and both recording modes, so it takes the largest size, rate and
// quality of the three. Every codec other than JPEG uses the MPEG4 lists here.
void CSwitchingCamera::UpdateSingleStreamParameters(int32_t& interval, int32_t& scheduleInterval,
                                                    int32_t& alarmInterval) {
  const bool mpeg4 = m_VideoCodec.GetValue() != 0;
  TListProperty<int32_t>* const resolutions[] = {mpeg4 ? &m_Mpeg4ResolutionList : &m_JpegResolutionList,
                                                 mpeg4 ? &m_ScheduleMpeg4ResolutionList : &m_ScheduleJpegResolutionList,
                                                 mpeg4 ? &m_AlarmMpeg4ResolutionList : &m_AlarmJpegResolutionList};
  TListProperty<int32_t>* const rates[] = {mpeg4 ? &m_Mpeg4FrameRateList : &m_JpegFrameRateList,
                                           mpeg4 ? &m_ScheduleMpeg4FrameRateList : &m_ScheduleJpegFrameRateList,
                                           mpeg4 ? &m_AlarmMpeg4FrameRateList : &m_AlarmJpegFrameRateList};
  TListProperty<int32_t>* const qualities[] = {mpeg4 ? &m_Mpeg4BitRateList : &m_JpegQualityList,
                                               mpeg4 ? &m_ScheduleMpeg4BitRateList : &m_ScheduleJpegQualityList,
                                               mpeg4 ? &m_AlarmMpeg4BitRateList : &m_AlarmJpegQualityList};
  int32_t resolution = 0, rate = 0, quality = 0;
  for (int32_t mode = 0; mode < 3; ++mode) {
    resolution = std::max(resolution, resolutions[mode]->GetValue());
    rate = std::max(rate, rates[mode]->GetValue());
    quality = std::max(quality, qualities[mode]->GetValue());
  }
  if (resolution != m_Resolution.GetValue()) {
    m_DefaultResolution.SetValue(resolution);
    m_Resolution.SetValue(resolution);
  }
  // Rates are in hundredths, so 2500 gives 40 milliseconds. If all three rates are 0, the interval
  // passed in by the caller is kept.
  if (rate > 0) interval = 100000 / rate;
  if (interval != m_Interval.GetValue()) {
    m_DefaultInterval.SetValue(interval);
    m_Interval.SetValue(interval);
  }
  const int32_t codec = m_VideoCodec.GetValue();
  const auto recordingInterval = [&](int32_t value) {
    // With codecs 0 and 7 a recording mode slower than the stream can skip frames: 500 in a stream
    // of 2500 gives 200 milliseconds. Otherwise only rates below one frame per second get an
    // interval, such as 50 with 2000 milliseconds, and the rest get 0, which means every frame.
    if ((codec == 0 || codec == 7) && value < rate) return value >= 1 ? 100000 / value : 0;
    return value >= 1 && value <= 99 ? 100000 / value : 0;
  };
  scheduleInterval = recordingInterval(rates[1]->GetValue());
  alarmInterval = recordingInterval(rates[2]->GetValue());
  const int32_t percentage = GetRecordingParameter(quality);
  if (percentage != m_ImageQuality.GetValue()) {
    m_DefaultImageQuality.SetValue(percentage);
    m_ImageQuality.SetValue(percentage);
  }
}

void CSwitchingCamera::UpdateRecordingParameters(const std::vector<CCameraSchedule::CScheduleItem>& items,
                                                 int32_t& interval, int32_t& scheduleInterval, int32_t& alarmInterval) {
  // A new video standard or capture size must be taken in first, because the lists read below
  // depend on the refreshed settings.
  if (m_TvStandard.GetValue() != m_LastVideoStandard || m_VidCapSizeHorizontal.GetValue() != m_LastCaptureWidth ||
      m_VidCapSizeVertical.GetValue() != m_LastCaptureHeight)
    RefreshSettings();
  if (m_HasFractionalRates) {
    UpdateSingleStreamParameters(interval, scheduleInterval, alarmInterval);
    return;
  }
  const int32_t streamType = m_StreamType.GetValue();
  const bool split = streamType == 2 || streamType == 3;
  const bool lastSplit = m_LastStreamType == 2 || m_LastStreamType == 3;
  // The base class handles the plain case. A camera that has just left a split type still goes on
  // to UpdateStreamSettings, the same condition as in SendPropertyRequest, so its records are
  // rebuilt for the new type.
  if (!split && (m_LastStreamType == streamType || !lastSplit)) {
    CCamera::UpdateRecordingParameters(items, interval, scheduleInterval, alarmInterval);
    return;
  }
  UpdateStreamSettings(false, items, interval, scheduleInterval, alarmInterval);
}
