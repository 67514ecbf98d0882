// The camera properties a library-backed camera shows, and a user's change of them turned
// into the instance and pan/tilt records and the queued commands that apply them.

#include <initializer_list>
#include <string>

#include "core/library/SwitchingCamera.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TextTable.h"
#include "plugins/base/LibraryDevice.h"

namespace {

// Captions of camera properties whose text ids have no built-in text.
constexpr std::pair<int32_t, const char*> kCaptions[] = {
    {2046, "Default Video Codec"},
    {2051, "Jpeg Frame Rate List"},          {2061, "Jpeg Resolution List"},
    {2071, "Jpeg Quality List"},             {2052, "Schedule Jpeg Frame Rate List"},
    {2062, "Schedule Jpeg Resolution List"}, {2072, "Schedule Jpeg Quality List"},
    {2053, "Alarm Jpeg Frame Rate List"},    {2063, "Alarm Jpeg Resolution List"},
    {2073, "Alarm Jpeg Quality List"},       {2056, "Mpeg4 Frame Rate List"},
    {2066, "Mpeg4 Resolution List"},         {2076, "Mpeg4 BitRate List"},
    {2057, "Schedule Mpeg4 Frame Rate List"}, {2067, "Schedule Mpeg4 Resolution List"},
    {2077, "Schedule Mpeg4 BitRate List"},   {2058, "Alarm Mpeg4 Frame Rate List"},
    {2068, "Alarm Mpeg4 Resolution List"},   {2078, "Alarm Mpeg4 BitRate List"},
    {2111, "H264 Frame Rate List"},          {2101, "H264 Resolution List"},
    {2106, "H264 BitRate List"},             {2112, "Schedule H264 Frame Rate List"},
    {2102, "Schedule H264 Resolution List"}, {2107, "Schedule H264 BitRate List"},
    {2113, "Alarm H264 Frame Rate List"},    {2103, "Alarm H264 Resolution List"},
    {2108, "Alarm H264 BitRate List"},       {2127, "VidCapSize Horizontal"},
    {2128, "VidCapSize Vertical"},           {2129, "Rendil Mode"},
    {2130, "IRIlluminator Mode"},            {2131, "IRIlluminator MaxStrength"},
};

// The first entry of at least the wanted value, else the last; false for none.
bool FirstAtLeast(const std::vector<SLibDNamedValue>& values, int32_t wanted, SLibDNamedValue& chosen) {
  // With an empty list the chosen value is left untouched, so a caller that ignores the result
  // keeps what it had before.
  if (values.empty()) return false;
  // The first match is the nearest one only if the list ascends. With 5, 10 and 25 a wanted 12
  // gives 25, and a wanted 30 gives the last entry, 25.
  for (const SLibDNamedValue& value : values) {
    if (value.value >= wanted) {
      chosen = value;
      return true;
    }
  }
  chosen = values.back();
  return true;
}

}  // namespace

// Registers the properties group by group and then gives them their start values. The current
// interval, resolution, quality and colour level raise requests but are not persistent, while
// their default counterparts are persistent and raise none.
void CSwitchingCamera::InitLibraryProperties() {
  CTextTable& texts = *CTextTable::GetInstance();
  for (const auto& [id, text] : kCaptions) texts.AddText(id, text);
  // The four flags hold for a whole group, so a property that needs other flags has to go into a
  // call of its own. Each property is also marked as supported here, and exceptions must therefore
  // be set after the calls.
  const auto add = [this](std::initializer_list<IProperty*> properties, bool request, bool persistent, bool marked,
                          bool enabled) {
    for (IProperty* property : properties) {
      AddProperty(property, request, persistent, marked, enabled);
      property->SetSupported(true);
    }
  };
  add({&m_DefaultInterval}, false, true, true, true);
  add({&m_Interval}, true, false, false, false);
  add({&m_DefaultResolution}, false, true, true, true);
  add({&m_Resolution}, true, false, false, false);
  add({&m_DefaultImageQuality}, false, true, true, true);
  add({&m_ImageQuality}, true, false, false, false);
  add({&m_DefaultColorLevel}, false, true, true, true);
  add({&m_ColorLevel}, true, false, false, false);
  add({&m_TvStandard, &m_MountAngle}, false, true, true, true);
  add({&m_UserName, &m_Password, &m_StreamMode, &m_FocusMode, &m_BrightMode, &m_BrightExpMode, &m_BrightBlcMode,
       &m_DayNightMode, &m_AutoPanTiltSpeed},
      true, true, true, true);
  add({&m_FreezeDuringPtzMovement, &m_NoMotionDetectDuringPtzMovement}, false, true, true, true);
  add({&m_VideoCodec, &m_DefaultVideoCodec, &m_ScheduleVideoCodec, &m_AlarmVideoCodec}, true, true, true, true);
  add({&m_JpegFrameRateList, &m_JpegResolutionList, &m_JpegQualityList, &m_ScheduleJpegFrameRateList,
       &m_ScheduleJpegResolutionList, &m_ScheduleJpegQualityList, &m_AlarmJpegFrameRateList,
       &m_AlarmJpegResolutionList, &m_AlarmJpegQualityList, &m_Mpeg4FrameRateList, &m_Mpeg4ResolutionList,
       &m_Mpeg4BitRateList, &m_ScheduleMpeg4FrameRateList, &m_ScheduleMpeg4ResolutionList,
       &m_ScheduleMpeg4BitRateList, &m_AlarmMpeg4FrameRateList, &m_AlarmMpeg4ResolutionList,
       &m_AlarmMpeg4BitRateList, &m_H264FrameRateList, &m_H264ResolutionList, &m_H264BitRateList,
       &m_ScheduleH264FrameRateList, &m_ScheduleH264ResolutionList, &m_ScheduleH264BitRateList,
       &m_AlarmH264FrameRateList, &m_AlarmH264ResolutionList, &m_AlarmH264BitRateList},
      true, true, true, true);
  add({&m_VidCapSizeHorizontal, &m_VidCapSizeVertical}, true, true, true, true);
  add({&m_VideoSource}, true, true, false, true);
  add({&m_ParentId}, true, true, true, true);
  add({&m_RendilMode, &m_IrIlluminatorMode, &m_IrIlluminatorMaxStrength, &m_ControlNumber}, true, true, true, true);
  add({&m_Protocol}, true, true, false, true);

  m_BrightExpMode.ClearItems(true);
  m_DayNightMode.ClearItems(true);
  m_VidCapSizeHorizontal.InitValue(0);
  m_VidCapSizeVertical.InitValue(0);
  // This takes back the support that the helper above has just granted, so it must stay behind
  // those calls. While the property is unsupported, SendPropertyRequest passes over its requests.
  m_VideoSource.SetSupported(false);
  m_ParentId.InitValue(0);
  m_RendilMode.InitValue(1);
  m_IrIlluminatorMode.InitValue(1);
  m_IrIlluminatorMaxStrength.ClearItems(true);
  // The items are built before the start value of 6 is set, so that value names an entry that
  // exists. The loop bound and that start value belong together.
  for (int32_t strength = 1; strength <= 6; ++strength)
    m_IrIlluminatorMaxStrength.AppendItem(strength,
                                          texts.AllocateId(15500, std::to_string(strength).c_str()));
  m_IrIlluminatorMaxStrength.InitValue(6);
  m_ControlNumber.InitValue(1);
  m_UserName.InitValue(CStdStr("fune"));
  m_Password.InitValue(CStdStr("fune"));
  m_StreamMode.InitValue(true);
  m_CameraPlatform.InitValue(6);
  m_LastIoBoxId.InitValue(2);
  m_Flipped.store(false);
  m_ParametersPending.store(true);
  m_VideoLossReported.store(false);
  m_BacklightSupported = false;
}

// The description is what tells the commands apart. SendPropertyRequest passes an empty array each
// time, so the settings to apply must already be in the records and properties when a command is
// queued.
void CSwitchingCamera::QueueLibraryCommand(const char* description, const CDataArray& data) {
  CCommandBlock command;
  command.SetDescription(description);
  command.Info = data;
  QueueCommand(command, false);
}

// Compares names exactly, including case, and fills the codec only on a match. SendPropertyRequest
// gives up on a miss, and BuildInstanceSettings answers it with an empty list.
bool CSwitchingCamera::FindCodecInfo(SLibDVideoCodecInfo& codec, const std::string& name) {
  const SLibDVideoCodecList codecs = ReadCodecList();
  for (const SLibDVideoCodecInfo& entry : codecs.codecs) {
    if (entry.codecName != name) continue;
    codec = entry;
    return true;
  }
  // A miss can mean that the stream type no longer fits the device, so it is brought in line with
  // the channel count of the list just read. The comparison avoids setting an unchanged value.
  if (m_MainDevice != nullptr && codecs.channelCount != m_StreamType.GetValue()) m_StreamType.SetValue(codecs.channelCount);
  return false;
}

// The index only has to name a property. The method then collects the pending requests of the
// whole camera, writes them into the records and queues one command for each affected area, so
// several changes made together are applied in one call. It returns false for an unknown index,
// for an empty instance list and for a codec the library doesn't list.
bool CSwitchingCamera::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property == nullptr) return false;
  SLibDVideoChannelSetting instance;
  {
    // The first record is edited as a copy. The lock is thus not held during the codec lookup, and
    // the stored list stays as it was if that lookup fails.
    CSimpleLockGuard guard(m_InstanceLock);
    if (m_InstanceSettings.empty()) return false;
    instance = m_InstanceSettings.front();
  }
  bool codecChanged = false;
  if (m_VideoCodec.IsRequestPending()) {
    m_VideoCodec.RemoveRequest();
    const int32_t codec = m_VideoCodec.GetValue();
    // The I-frame variant has no library name of its own and borrows the text of codec 1. What
    // sets it apart is the GOV value chosen further down. A value without an item gives an empty
    // name.
    const int32_t item = m_VideoCodec.IndexOfValue(codec == kVideoCodecMpeg4IFrame ? 1 : codec);
    instance.codecName = item >= 0 ? std::string(m_VideoCodec.GetItemText(item)) : std::string();
    codecChanged = true;
  }
  // The instance carries the library's name, which the "Video Codec" texts repeat.
  SLibDVideoCodecInfo codec;
  if (!FindCodecInfo(codec, instance.codecName)) return false;
  // Sizes, rates, bit rates and qualities belong to a codec, so a new codec forces each of the
  // blocks below to choose again, even without a request of its own.
  bool parametersChanged = codecChanged;

  // The interval is in milliseconds and the rate in frames per second: 40 gives 25, and 300 gives
  // 3. An interval below 1 keeps 30, which also avoids a division by zero. Above 1000 the result
  // is 0, which any list of positive rates meets with its first entry.
  int32_t wantedRate = 30;
  {
    const int32_t interval = m_Interval.GetValue();
    if (interval >= 1) wantedRate = 1000 / interval;
  }
  if (codecChanged || m_Resolution.IsRequestPending()) {
    m_Resolution.RemoveRequest();
    const CStdStr text = m_Resolution.GetValueText();
    bool found = false;
    for (const SLibDResolution& size : codec.imageSizes) {
      if (size.label != text.c_str()) continue;
      instance.imageSize = size;
      found = true;
      break;
    }
    // If the codec has no size with the wanted label, its last size is taken. A codec without
    // sizes leaves the size of the record alone.
    if (!found && !codec.imageSizes.empty()) instance.imageSize = codec.imageSizes.back();
    parametersChanged = true;
  }
  if (codecChanged || m_Interval.IsRequestPending()) {
    m_Interval.RemoveRequest();
    FirstAtLeast(codec.frameRates, wantedRate, instance.frameRate);
    parametersChanged = true;
  }
  if (codecChanged || m_ImageQuality.IsRequestPending()) {
    m_ImageQuality.RemoveRequest();
    // The quality is a percentage held in 64 bits, so the product with the largest bit rate can't
    // overflow. For example, 50 percent of 4000 asks for the first bit rate of at least 2000.
    const int64_t quality = m_ImageQuality.GetValue();
    const int64_t largest = m_VideoCodec.GetValue() == kVideoCodecH264 ? m_MaximumH264BitRate : m_MaximumMpeg4BitRate;
    FirstAtLeast(codec.bitRates, static_cast<int32_t>(quality * largest / 100), instance.bitRate);
    if (!codec.qualities.empty()) {
      // Spreads the percentage over the positions of the list. With five entries, 50 gives 4 * 50
      // / 100 = 2 and 100 gives 4, the last one. The clamp keeps a percentage outside 0 to 100
      // within the list.
      const int64_t at = (static_cast<int64_t>(codec.qualities.size()) - 1) * quality / 100;
      instance.quality = codec.qualities[static_cast<size_t>(std::clamp<int64_t>(at, 0, codec.qualities.size() - 1))];
    }
    // The I-frame variant takes the first GOV value. The other codecs take the first one that is
    // at least the frame rate, which means a group of about one second or longer.
    if (m_VideoCodec.GetValue() == kVideoCodecMpeg4IFrame) {
      if (!codec.govValues.empty()) instance.gov = codec.govValues.front();
    } else {
      FirstAtLeast(codec.govValues, wantedRate, instance.gov);
    }
    parametersChanged = true;
  }
  bool flipChanged = false;
  if (codecChanged || m_EflipMode.IsRequestPending()) {
    m_EflipMode.RemoveRequest();
    SetFlipState(m_EflipMode.GetValue());
    flipChanged = parametersChanged = true;
  }
  bool sourceChanged = false;
  if (m_VideoSource.IsSupported() && m_VideoSource.IsRequestPending()) {
    m_VideoSource.RemoveRequest();
    // With a single setting the channel number in the records stays as it is, but the parameters
    // still count as changed and are sent again.
    sourceChanged = !m_SingleSetting;
    parametersChanged = true;
  }
  {
    CSimpleLockGuard guard(m_InstanceLock);
    // The list was unlocked in between and may have been emptied, hence the second check. Only the
    // first record receives the edited copy, while rotation and channel go to every record,
    // because all instances show the same camera.
    if (!m_InstanceSettings.empty()) m_InstanceSettings.front() = instance;
    for (SLibDVideoChannelSetting& record : m_InstanceSettings) {
      if (flipChanged) record.rotation = m_EflipMode.GetValue() ? 180 : 0;
      if (sourceChanged) record.channelId = m_VideoSource.GetValue();
    }
  }

  bool allInstances = false;
  const int32_t streamType = m_StreamType.GetValue();
  const bool splitStreams = streamType == 2 || streamType == 3;
  // Types 2 and 3 run separate streams for the recording modes. A camera that has just left one of
  // them for another type also comes through here, so that its stream settings are worked out
  // again.
  if (splitStreams || ((m_LastStreamType == 2 || m_LastStreamType == 3) && m_LastStreamType != streamType)) {
    if (ApplyStreamSettingsIfChanged()) {
      allInstances = true;
      // The command for all instances takes the place of the one for the single set of parameters,
      // so at most one of the two is queued below.
      parametersChanged = false;
    }
  }

  bool clarivex = false, nexor = false, rendil = false, infrared = false, panTilt = false, dayNight = false;
  if (m_ClarivexMode.IsRequestPending()) {
    m_ClarivexMode.RemoveRequest();
    clarivex = true;
  }
  if (m_NexorMode.IsRequestPending()) {
    m_NexorMode.RemoveRequest();
    nexor = true;
  }
  if (m_RendilMode.IsRequestPending()) {
    m_RendilMode.RemoveRequest();
    rendil = true;
    // Rendil mode 1 does not go together with Clarivex mode 3, which therefore falls back to 1.
    if (m_RendilMode.GetValue() == 1 && m_ClarivexMode.GetValue() == 3) m_ClarivexMode.SetValue(1);
  }
  // Mode and strength travel in one command, so a change of either clears both requests.
  if (m_IrIlluminatorMode.IsRequestPending() || m_IrIlluminatorMaxStrength.IsRequestPending()) {
    m_IrIlluminatorMode.RemoveRequest();
    m_IrIlluminatorMaxStrength.RemoveRequest();
    infrared = true;
  }
  {
    // The pan/tilt record is guarded by the same lock as the instance list. Its fields are filled
    // here and its command is queued only after the lock is released.
    CSimpleLockGuard guard(m_InstanceLock);
    if (m_ControlNumber.IsRequestPending()) {
      m_ControlNumber.RemoveRequest();
      m_PanTiltSettings.controlChannel = m_ControlNumber.GetValue();
      panTilt = true;
    }
    if (m_Protocol.IsRequestPending()) {
      m_Protocol.RemoveRequest();
      m_PanTiltSettings.protocolName = m_Protocol.GetValueText().c_str();
      m_PanTiltSettings.protocolNumber = m_Protocol.GetValue();
      panTilt = true;
    }
    if (m_AutoPanTiltSpeed.IsRequestPending()) {
      m_AutoPanTiltSpeed.RemoveRequest();
      // The record's third field is the automatic speed, its fourth the automatic focus.
      m_PanTiltSettings.autoFocus = m_AutoPanTiltSpeed.GetValue();
      panTilt = true;
    }
    if (m_FocusMode.IsRequestPending()) {
      m_FocusMode.RemoveRequest();
      m_PanTiltSettings.secondFlag = m_FocusMode.GetValue();
      panTilt = true;
    }
    if (m_BrightExpMode.IsRequestPending()) {
      m_BrightExpMode.RemoveRequest();
      m_PanTiltSettings.exposureMode = m_BrightExpMode.GetValueText().c_str();
      panTilt = true;
    }
    if (m_BrightBlcMode.IsRequestPending()) {
      m_BrightBlcMode.RemoveRequest();
      m_PanTiltSettings.backlightCompensation = m_BrightBlcMode.GetValue() ? 1 : 0;
      panTilt = true;
    }
  }
  if (m_DayNightMode.IsRequestPending()) {
    m_DayNightMode.RemoveRequest();
    dayNight = true;
  }
  bool credentialsChanged = false;
  for (IProperty* credential : {static_cast<IProperty*>(&m_UserName), static_cast<IProperty*>(&m_Password)}) {
    if (!credential->IsRequestPending()) continue;
    credential->RemoveRequest();
    credentialsChanged = true;
  }
  // Clears the request of the property that was asked for even if no block above dealt with it, so
  // it doesn't stay pending.
  property->RemoveRequest();

  // With split streams the connection data is applied and a restart is flagged whatever the change
  // was. Otherwise a running first instance is released only if credentials or stream parameters
  // changed, so a pure pan/tilt change doesn't interrupt the picture.
  if (splitStreams) {
    ApplyConnectInfo();
    m_RestartStreams.store(true);
  } else if (m_InstanceStarted[0].load() && (credentialsChanged || parametersChanged)) {
    OnDeviceNotUsed();
  }
  if (parametersChanged) {
    m_ParametersPending.store(true);
    QueueLibraryCommand("Set Parameters", CDataArray());
  }
  if (allInstances) {
    m_ParametersPending.store(true);
    QueueLibraryCommand("Set All Instance Parameters", CDataArray());
  }
  if (panTilt) QueueLibraryCommand("Set PTZ Parameters", CDataArray());
  if (dayNight) QueueLibraryCommand("Set DayNight Parameters", CDataArray());
  if (clarivex) QueueLibraryCommand("Set Clarivex Parameters", CDataArray());
  if (nexor) QueueLibraryCommand("Set Nexor Parameters", CDataArray());
  if (rendil) QueueLibraryCommand("Set Rendil Parameters", CDataArray());
  if (infrared) QueueLibraryCommand("Set IRIlluminator Parameters", CDataArray());
  return true;
}

// Returns true if at least one stream property had a request, which makes the caller queue the
// command for all instances. A property added to the codec, rate, size or quality lists must be
// entered here too, or its change goes unnoticed.
bool CSwitchingCamera::ApplyStreamSettingsIfChanged() {
  IProperty* const streamProperties[] = {
      &m_VideoCodec, &m_ScheduleVideoCodec, &m_AlarmVideoCodec, &m_DefaultVideoCodec, &m_JpegFrameRateList,
      &m_JpegResolutionList, &m_JpegQualityList, &m_ScheduleJpegFrameRateList, &m_ScheduleJpegResolutionList,
      &m_ScheduleJpegQualityList, &m_AlarmJpegFrameRateList, &m_AlarmJpegResolutionList, &m_AlarmJpegQualityList,
      &m_Mpeg4FrameRateList, &m_Mpeg4ResolutionList, &m_Mpeg4BitRateList, &m_ScheduleMpeg4FrameRateList,
      &m_ScheduleMpeg4ResolutionList, &m_ScheduleMpeg4BitRateList, &m_AlarmMpeg4FrameRateList,
      &m_AlarmMpeg4ResolutionList, &m_AlarmMpeg4BitRateList, &m_H264FrameRateList, &m_H264ResolutionList,
      &m_H264BitRateList, &m_ScheduleH264FrameRateList, &m_ScheduleH264ResolutionList, &m_ScheduleH264BitRateList,
      &m_AlarmH264FrameRateList, &m_AlarmH264ResolutionList, &m_AlarmH264BitRateList};
  bool pending = false;
  for (IProperty* property : streamProperties) pending = pending || property->IsRequestPending();
  if (!pending) return false;
  int32_t interval = -1, scheduleInterval = -1, alarmInterval = -1;
  // Without a schedule at hand, the first argument makes alarm and schedule recording both count
  // as used. The new records go into m_PendingSettings, and the three intervals are needed only as
  // arguments.
  UpdateStreamSettings(true, {}, interval, scheduleInterval, alarmInterval);
  for (IProperty* property : streamProperties) property->RemoveRequest();
  return true;
}

// The mode reported by the device only decides whether the property is set again. The property
// keeps its own value and doesn't take over the one that was read. The Nexor, Rendil and infrared
// readers below work the same way.
void CSwitchingCamera::ReadClarivexMode() {
  if (m_MainDevice == nullptr) return;
  int32_t mode = 0;
  if (!IsLibraryDone(m_MainDevice->GetClarivexMode(&mode))) return;
  // Values other than 0, 1 and 2 count as mode 3, so the comparison works with four modes only.
  if (mode < 0 || mode > 2) mode = 3;
  if (mode != m_ClarivexMode.GetValue()) m_ClarivexMode.SetValue(m_ClarivexMode.GetValue());
}

void CSwitchingCamera::ReadNexorMode() {
  if (m_MainDevice == nullptr) return;
  int32_t mode = 0;
  if (!IsLibraryDone(m_MainDevice->GetNexorMode(&mode))) return;
  if (mode < 0 || mode > 2) mode = 3;
  if (mode != m_NexorMode.GetValue()) m_NexorMode.SetValue(m_NexorMode.GetValue());
}

void CSwitchingCamera::ReadRendilMode() {
  if (m_MainDevice == nullptr) return;
  int32_t mode = 0;
  if (!IsLibraryDone(m_MainDevice->GetRendilMode(&mode))) return;
  if ((mode == 1 ? 1 : 0) != m_RendilMode.GetValue()) m_RendilMode.SetValue(m_RendilMode.GetValue());
}

void CSwitchingCamera::ReadIrLedMode() {
  if (m_MainDevice == nullptr) return;
  int32_t mode = 0;
  int32_t strength = 0;
  if (!IsLibraryDone(m_MainDevice->GetIrLedMode(&mode, &strength))) return;
  // Any reported mode except 1 counts as off. A difference in either value sets both properties
  // again, since the two are sent as a pair.
  if ((mode == 1 ? 1 : 0) != m_IrIlluminatorMode.GetValue() || strength != m_IrIlluminatorMaxStrength.GetValue()) {
    m_IrIlluminatorMode.SetValue(m_IrIlluminatorMode.GetValue());
    m_IrIlluminatorMaxStrength.SetValue(m_IrIlluminatorMaxStrength.GetValue());
  }
}
