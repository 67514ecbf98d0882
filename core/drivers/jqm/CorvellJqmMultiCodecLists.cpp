// The multi-codec camera's lists and the stream settings the recording schedule
// asks for. These run on the schedule thread (and while the camera is built or
// read); the properties lock themselves, the schedule items are changed under
// the schedule lock.

#include <algorithm>
#include <cstdio>

#include "core/drivers/jqm/CorvellJqmMultiCodecPlatformCamera.h"
#include "core/drivers/jqm/JqmLists.h"
#include "core/runtime/TextTable.h"

namespace {

// Width as the value, then the caption id. The two sizes of width 704 are missing here because
// RebuildResolutionLists adds at most one of them, depending on firmware and TV standard.
constexpr int32_t kSizes[][2] = {{160, 14500}, {320, 14501}, {384, 14502}, {640, 14503}};

// The modes that pair JPEG with a second codec; in the others one codec serves live view and
// recording alike.
bool IsTwoStreamMode(int32_t mode) { return mode == 2 || mode == 3 || mode == 5 || mode == 6; }

// Puts the major number in the high byte so that versions compare as plain integers: 2.40 becomes
// 0x0228 and 3.10 becomes 0x030A. Each part keeps its low 8 bits only, so a minor number of 256
// would count as 0.
uint16_t PackVersion(int32_t major, int32_t minor) {
  return static_cast<uint16_t>(((major & 0xFF) << 8) | (minor & 0xFF));
}

}  // namespace

// List refresh.

bool CCorvellJqmMultiCodecPlatformCamera::RefreshSettings() {
  // Both values are read before the lock is taken, and the fillers run after it is released;
  // m_CameraLock covers just the comparison and the remembered copies. Of two threads that see the
  // same change, one finds it and refills the lists.
  const int32_t standard = m_TvStandard.GetValue();
  const CStdStr firmware = GetFirmwareVersion();
  bool standardChanged = false;
  bool firmwareChanged = false;
  {
    CSimpleLockGuard guard(m_CameraLock);
    if (standard != m_ListTvStandard) {
      m_ListTvStandard = standard;
      standardChanged = true;
    }
    if (firmware != m_ListFirmwareVersion) {
      m_ListFirmwareVersion = firmware;
      firmwareChanged = true;
    }
  }
  if (standardChanged) {
    // The rates depend on the TV standard alone, the sizes on standard and firmware, so a mere
    // firmware change refills the sizes only.
    FillFrameRateList();
    FillResolutionList();
  } else if (firmwareChanged) {
    FillResolutionList();
  }
  return standardChanged || firmwareChanged;
}

// Resolution lists.

void CCorvellJqmMultiCodecPlatformCamera::FillResolutionList() {
  // The basic items are put in on the first call, while the default list is still empty. Later
  // calls skip this and go straight to the rebuild, which keeps the values chosen so far.
  if (m_DefaultResolution.GetItemCount() == 0) {
    TListProperty<int32_t>* const codecLists[] = {
        &m_JpegResolutionList,  &m_ScheduleJpegResolutionList,  &m_AlarmJpegResolutionList,
        &m_Mpeg4ResolutionList, &m_ScheduleMpeg4ResolutionList, &m_AlarmMpeg4ResolutionList,
        &m_H264ResolutionList,  &m_ScheduleH264ResolutionList,  &m_AlarmH264ResolutionList};
    for (TListProperty<int32_t>* list : codecLists) list->ClearItems(true);
    CTextTable* texts = CTextTable::GetInstance();
    static const char* const kCaptions[] = {"160x120", "320x240", "384x288", "640x480", "704x576", "704x480"};
    // All six captions are registered, though only four sizes are added below: ids 14504 and 14505
    // are needed once the rebuild offers a size of width 704.
    for (int32_t i = 0; i < 6; ++i) texts->AddText(14500 + i, kCaptions[i]);
    m_DefaultResolution.InitValueWithItem(kSizes[0][0], kSizes[0][1]);
    for (int32_t i = 1; i < 4; ++i) m_DefaultResolution.AddItem(kSizes[i][0], kSizes[i][1]);
    m_DefaultResolution.InitValue(640);
    for (TListProperty<int32_t>* list : {&m_Resolution, &m_DefaultResolutionSecondary, &m_ResolutionSecondary})
      list->AssignItems(m_DefaultResolution);
    for (TListProperty<int32_t>* list : codecLists) list->AssignItems(m_DefaultResolution);
  }
  RebuildResolutionLists();
}

bool CCorvellJqmMultiCodecPlatformCamera::Supports704Width() {
  int32_t major = 0;
  int32_t minor = 0;
  // A major number alone is enough; the minor one then stays 0. The minor part is read as a whole
  // number, so "2.4" means 4 and ranks below "2.40".
  if (std::sscanf(GetFirmwareVersion().c_str(), "%d.%d", &major, &minor) < 1) return false;
  const uint16_t version = PackVersion(major, minor);
  if (version == 0) return false;
  switch (GetTypeCode()) {
    case 50:
    case 58:
    case 59:
      // Two separate ranges: 2.40 and later within major version 2, and everything from 3.10 on.
      // Versions 3.0 to 3.9 fall in between and do not qualify.
      return version >= PackVersion(3, 10) || ((version >> 8) == 2 && (version & 0xFF) >= 40);
    case 51:
      return version >= PackVersion(2, 40);
    case 52:
      return version >= PackVersion(2, 30);
    case 53:
    case 54:
    case 63:
      return version >= PackVersion(1, 20);
    default:
      return false;
  }
}

void CCorvellJqmMultiCodecPlatformCamera::RebuildResolutionLists() {
  // A device the managers have not numbered yet has no identity; its server name is the
  // default "localhost" then, not empty.
  const SObvCoreDeviceId id = GetDeviceId();
  // Without an id the lists stay as they are, so remembered values are not touched before the
  // camera has its identity.
  if (id.LocalId == 0 && id.RemoteId == 0) return;
  const bool wide = Supports704Width();
  const bool pal = m_TvStandard.GetValue() == 0;
  // At most one of the two is true, so a list never offers both sizes of width 704. Any standard
  // other than 0 counts as the 480-line case.
  const bool has576 = wide && pal;
  const bool has480 = wide && !pal;
  TListProperty<int32_t>* const lists[] = {
      &m_DefaultResolution,        &m_Resolution,          &m_DefaultResolutionSecondary,
      &m_ResolutionSecondary,      &m_JpegResolutionList,  &m_ScheduleJpegResolutionList,
      &m_AlarmJpegResolutionList,  &m_Mpeg4ResolutionList, &m_ScheduleMpeg4ResolutionList,
      &m_AlarmMpeg4ResolutionList, &m_H264ResolutionList,  &m_ScheduleH264ResolutionList,
      &m_AlarmH264ResolutionList};
  for (TListProperty<int32_t>* list : lists) {
    // Taken before the items are cleared, because the choice below depends on the value the list
    // had.
    const int32_t remembered = list->GetValue();
    list->ClearItems(true);
    for (const auto& size : kSizes) list->AddItem(size[0], size[1]);
    if (has576) list->AddItem(kPal704, 14504);
    if (has480) list->AddItem(kNtsc704, 14505);
    // A stored size that is no longer offered is replaced by its counterpart of the other
    // standard, or by 640 when the firmware has no width of 704. After a change from standard 0 to
    // 1 a list at kPal704 moves to kNtsc704. The device is marked dirty so that the new choice is
    // saved. A camera with no local id keeps its value even if the item is gone.
    if (id.LocalId != 0 && remembered == kPal704 && !has576) {
      list->SetValue(has480 ? kNtsc704 : 640);
      SetDirtyDevice(true);
    } else if (id.LocalId != 0 && remembered == kNtsc704 && !has480) {
      list->SetValue(has576 ? kPal704 : 640);
      SetDirtyDevice(true);
    } else {
      list->InitValue(remembered);
    }
  }
  if (id.LocalId != 0) ReplaceScheduleResolutions(has576, has480);
}

void CCorvellJqmMultiCodecPlatformCamera::ReplaceScheduleResolutions(bool has704x576, bool has704x480) {
  bool changed = false;
  {
    // Schedule items hold the size as text, so these strings must match the captions of the lists.
    // The else-if lets an item change once at most: it cannot go from one size of width 704 to the
    // other and back.
    CSimpleLockGuard guard(m_ScheduleLock);
    for (CCameraSchedule::CScheduleItem& item : m_Schedule.Items) {
      if (item.Resolution == "704x576" && !has704x576) {
        item.Resolution = has704x480 ? "704x480" : "640x480";
        changed = true;
      } else if (item.Resolution == "704x480" && !has704x480) {
        item.Resolution = has704x576 ? "704x576" : "640x480";
        changed = true;
      }
    }
  }
  // Called after the schedule lock is released, and once however many items changed.
  if (changed) SetDirtyDevice(true);
}

// Frame-rate and quality lists.

void CCorvellJqmMultiCodecPlatformCamera::FillFrameRateList() {
  const int32_t standard = m_TvStandard.GetValue();
  // Rates are held in hundredths of a frame per second, so 1200 is 12 and 1000 is 10. The list for
  // standard 0 has 12 but no 10, hence its own fallback.
  const int32_t fallback = standard != 0 ? 1000 : 1200;
  const jqm_lists::SListTriple mpeg4{&m_Mpeg4FrameRateList, &m_ScheduleMpeg4FrameRateList, &m_AlarmMpeg4FrameRateList};
  switch (standard) {
    case 0:
      jqm_lists::FillFrameRates(mpeg4, {1, 2, 3, 4, 5, 6, 8, 12, 16, 20, 25}, 8500, fallback);
      break;
    case 1:
      jqm_lists::FillFrameRates(mpeg4, {1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 25, 30}, 8500, fallback);
      break;
    default:
      jqm_lists::FillFrameRates(mpeg4, {}, 8500, fallback);
      break;
  }
  // The JPEG lists take their rates from the MPEG-4 list, which therefore has to be filled first.
  jqm_lists::AdoptFrameRates({&m_JpegFrameRateList, &m_ScheduleJpegFrameRateList, &m_AlarmJpegFrameRateList},
                             m_Mpeg4FrameRateList, fallback);
  CCorvellJqmH264Camera::FillFrameRateList();
}

void CCorvellJqmMultiCodecPlatformCamera::FillQualityList() {
  // The qualified calls are needed: an unqualified one would come back to this override.
  CCorvellJqmMpeg4Camera::FillQualityList();
  CCorvellJqmJpgCamera::FillQualityList();
  CCorvellJqmH264Camera::FillQualityList();
}

// Recording parameters.

void CCorvellJqmMultiCodecPlatformCamera::UpdateRecordingParameters(
    const std::vector<CCameraSchedule::CScheduleItem>& items, int32_t& interval, int32_t& scheduleInterval,
    int32_t& alarmInterval) {
  // Comes first, because the values and texts read below are looked up in lists that depend on the
  // TV standard and firmware.
  RefreshSettings();
  const int32_t live = m_VideoCodec.GetValue();
  const int32_t scheduleCodec = m_ScheduleVideoCodec.GetValue();
  const int32_t alarmCodec = m_AlarmVideoCodec.GetValue();
  // One codec for all three uses gives the single-codec mode of the same number; any difference
  // asks for mode 2. With MPEG-4 live and JPEG on schedule, the camera is thus to deliver both.
  const int32_t mode = scheduleCodec == live && alarmCodec == live ? live : 2;
  if (m_DefaultVideoCodec.GetValue() != mode) m_DefaultVideoCodec.SetValue(mode);

  struct SLists {
    TListProperty<int32_t>* Resolution;
    TListProperty<int32_t>* FrameRate;
    TListProperty<int32_t>* Quality;
  };
  // 0 live, 1 schedule, 2 alarm lists of a codec.
  const auto listsOf = [this](int32_t codec, int32_t use) -> SLists {
    if (codec == 0) {
      const SLists jpeg[] = {{&m_JpegResolutionList, &m_JpegFrameRateList, &m_JpegQualityList},
                             {&m_ScheduleJpegResolutionList, &m_ScheduleJpegFrameRateList, &m_ScheduleJpegQualityList},
                             {&m_AlarmJpegResolutionList, &m_AlarmJpegFrameRateList, &m_AlarmJpegQualityList}};
      return jpeg[use];
    }
    if (codec == 1) {
      const SLists mpeg4[] = {
          {&m_Mpeg4ResolutionList, &m_Mpeg4FrameRateList, &m_Mpeg4BitRateList},
          {&m_ScheduleMpeg4ResolutionList, &m_ScheduleMpeg4FrameRateList, &m_ScheduleMpeg4BitRateList},
          {&m_AlarmMpeg4ResolutionList, &m_AlarmMpeg4FrameRateList, &m_AlarmMpeg4BitRateList}};
      return mpeg4[use];
    }
    // Any codec other than 0 and 1 ends here.
    const SLists h264[] = {{&m_H264ResolutionList, &m_H264FrameRateList, &m_H264BitRateList},
                           {&m_ScheduleH264ResolutionList, &m_ScheduleH264FrameRateList, &m_ScheduleH264BitRateList},
                           {&m_AlarmH264ResolutionList, &m_AlarmH264FrameRateList, &m_AlarmH264BitRateList}};
    return h264[use];
  };
  const SLists liveLists = listsOf(live, 0);
  const SLists scheduleLists = listsOf(scheduleCodec, 1);
  const SLists alarmLists = listsOf(alarmCodec, 2);

  // Index 0 the first (live) stream, 1 the second.
  int32_t resolution[2] = {liveLists.Resolution->GetValue(), -1};
  // In the second slot -1 means that nothing has asked for a second stream so far.
  int32_t rate[2] = {liveLists.FrameRate->GetValue(), -1};
  int32_t quality[2] = {liveLists.Quality->GetValue(), -1};
  if (IsTwoStreamMode(mode)) {
    // Starting from -1, the second stream gets the larger value wherever schedule and alarm
    // recording both use it.
    const auto takeAtLeast = [](int32_t& value, int32_t candidate) { value = std::max(value, candidate); };
    if (scheduleCodec != live) {
      takeAtLeast(resolution[1], scheduleLists.Resolution->GetValue());
      takeAtLeast(rate[1], scheduleLists.FrameRate->GetValue());
      takeAtLeast(quality[1], scheduleLists.Quality->GetValue());
    }
    if (alarmCodec != live) {
      takeAtLeast(resolution[1], alarmLists.Resolution->GetValue());
      takeAtLeast(rate[1], alarmLists.FrameRate->GetValue());
      takeAtLeast(quality[1], alarmLists.Quality->GetValue());
    }
  }

  struct SMaxima {
    int32_t Resolution = -1;
    int32_t Rate = -1;
    int32_t Quality = -1;
  };
  SMaxima scheduleMaxima;
  SMaxima alarmMaxima;
  for (const CCameraSchedule::CScheduleItem& item : items) {
    const bool schedule = item.ScheduleRecording;
    // An item flagged for both schedule and alarm counts as schedule; an event item is treated
    // like an alarm item.
    if (!schedule && !item.AlarmRecording && !item.EventRecording) continue;
    const SLists& lists = schedule ? scheduleLists : alarmLists;
    SMaxima& maxima = schedule ? scheduleMaxima : alarmMaxima;
    const int32_t itemRate = lists.FrameRate->ValueFromText(item.Framerate.c_str());
    maxima.Resolution = std::max(maxima.Resolution, lists.Resolution->ValueFromText(item.Resolution.c_str()));
    maxima.Rate = std::max(maxima.Rate, itemRate);
    maxima.Quality = std::max(maxima.Quality, lists.Quality->ValueFromText(item.Quality.c_str()));
    // The rate of the stream that carries the item's codec is raised at once, so that stream is at
    // least as fast as the fastest item recorded from it.
    int32_t& streamRate = rate[(schedule ? scheduleCodec : alarmCodec) == live ? 0 : 1];
    streamRate = std::max(streamRate, itemRate);
  }
  // Alarm values after schedule values: they win.
  for (const auto& [codec, maxima] : {std::pair{scheduleCodec, scheduleMaxima}, std::pair{alarmCodec, alarmMaxima}}) {
    const int32_t stream = codec == live ? 0 : 1;
    // Size and quality of the items replace the list values of the stream even when they are
    // lower.
    if (maxima.Resolution != -1) resolution[stream] = maxima.Resolution;
    if (maxima.Quality != -1) quality[stream] = maxima.Quality;
    // For JPEG the rate stays as raised above, the larger of list and items, and the recording is
    // thinned out later. An MPEG-4 stream takes the rate of the items instead: with 2500 live and
    // 1500 in the schedule it runs at 1500.
    if (codec != 0 && codec != 7 && maxima.Rate != -1) rate[stream] = maxima.Rate;
  }
  // The primary properties describe the camera's first stream.
  const int32_t primaryKind = GetPrimaryCodecKind(mode);
  // Up to here index 0 meant the live stream. With MPEG-4 live and JPEG on schedule, mode 2 puts
  // JPEG first, so the pairs are exchanged and index 0 now stands for the JPEG stream.
  if (primaryKind != live) {
    std::swap(resolution[0], resolution[1]);
    std::swap(rate[0], rate[1]);
    std::swap(quality[0], quality[1]);
  }

  const auto setWithDefault = [](auto& value, auto& defaultValue, int32_t wanted) {
    // The default is brought in line first and the current value after it, so the two agree when
    // the call ends.
    if (defaultValue.GetValue() != wanted) defaultValue.SetValue(wanted);
    value.SetValue(wanted);
  };
  // Values of 0 or below mean that no size is known, and the property keeps what it has.
  if (resolution[0] > 0 && resolution[0] != m_Resolution.GetValue())
    setWithDefault(m_Resolution, m_DefaultResolution, resolution[0]);
  if (resolution[1] > 0 && resolution[1] != m_ResolutionSecondary.GetValue())
    setWithDefault(m_ResolutionSecondary, m_DefaultResolutionSecondary, resolution[1]);

  // From hundredths of a frame per second to milliseconds: 2500 gives 40, 3000 gives 33. Without a
  // rate the interval passed in by the caller is used, so it must hold a usable value on entry.
  if (rate[0] > 0) interval = 100000 / rate[0];
  if (interval != m_Interval.GetValue()) setWithDefault(m_Interval, m_DefaultInterval, interval);
  // Falling back to the current value makes the comparison below find no change.
  const int32_t secondaryInterval = rate[1] > 0 ? 100000 / rate[1] : m_IntervalSecondary.GetValue();
  if (secondaryInterval != m_IntervalSecondary.GetValue())
    setWithDefault(m_IntervalSecondary, m_DefaultIntervalSecondary, secondaryInterval);

  // A JPEG recording keeps only every so many ms when its items ask for fewer
  // frames than the stream that carries JPEG delivers.
  const int32_t jpegRate = primaryKind == 0 ? rate[0] : rate[1];
  const auto recordingInterval = [jpegRate](int32_t codec, int32_t wanted) {
    // With the stream at 2500 and the items at 500, the result is 200 ms between recorded
    // pictures. It is 0 for other codecs, when the items want the full rate, or when no item named
    // a rate.
    return codec == 0 && jpegRate > wanted && wanted > 0 ? 100000 / wanted : 0;
  };
  scheduleInterval = recordingInterval(scheduleCodec, scheduleMaxima.Rate);
  alarmInterval = recordingInterval(alarmCodec, alarmMaxima.Rate);

  const auto percentage = [this](int32_t kind, int32_t value) {
    const TListProperty<int32_t>& list = kind == 0   ? m_JpegQualityList
                                         : kind == 1 ? m_Mpeg4BitRateList
                                                     : m_H264BitRateList;
    const int32_t scale = kind == 0 ? m_MaximumJpegQuality : kind == 1 ? m_MaximumMpeg4BitRate : m_MaximumH264BitRate;
    // The property holds a percentage of the codec's maximum, rounded down: 384 of 2048 gives 18.
    // An empty list or a missing maximum counts as 100. SendImageSettingsOfStreams turns the
    // percentage back into a list value.
    return list.GetItemCount() > 0 && scale > 0 ? value * 100 / scale : 100;
  };
  const int32_t primaryQuality = percentage(primaryKind, quality[0]);
  if (primaryQuality >= 0 && primaryQuality != m_ImageQuality.GetValue())
    setWithDefault(m_ImageQuality, m_DefaultImageQuality, primaryQuality);
  const int32_t secondaryQuality = percentage(GetSecondaryCodecKind(mode), quality[1]);
  if (secondaryQuality >= 0 && secondaryQuality != m_ImageQualitySecondary.GetValue())
    setWithDefault(m_ImageQualitySecondary, m_DefaultImageQualitySecondary, secondaryQuality);
}
