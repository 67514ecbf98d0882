// The worker thread's half of a setting change: each queued command, by its name, applied
// through the camera's library objects.

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/camera/ShadowTourInfo.h"

#include "core/library/SwitchingCamera.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextTable.h"
#include "core/runtime/LogRouter.h"
#include "plugins/base/LibraryDevice.h"

namespace {

// Gives the letters used in the instance log line, with A placed before S although its bit is
// higher: usage 5 becomes MA, 7 becomes MAS and 0 an empty text.
CStdStr UsageLetters(int32_t usage) {
  CStdStr letters;
  if ((usage & 1) != 0) letters += "M";
  if ((usage & 4) != 0) letters += "A";
  if ((usage & 2) != 0) letters += "S";
  return letters;
}

// Lets a model without a feature pass without an error line. It is used for the day/night and
// pan/tilt settings, while the other settings log everything but a success.
bool Tolerated(int32_t code) { return code == kLibDDone || code == kLibDNotSupported; }

}  // namespace

void CSwitchingCamera::LogLibraryError(const char* prefix, int32_t code) {
  CStdStr line;
  line.Format("%s%d", prefix, code);
  Log(line.c_str(), eLogError);
}

// Selects the action by the command's description, so these texts must match the queued ones
// exactly. A description that matches nothing is ignored.
void CSwitchingCamera::ApplyLibraryParameters(const CCommandBlock& command) {
  const CStdStr description = command.GetDescription();
  if (m_MainDevice == nullptr) {
    // Nothing to read without the model's object, but a refresh left pending would hold
    // back every later one of its kind.
    if (description == "Refresh CameraTourInfo") m_TourRefreshPending.store(false);
    if (description == "Refresh ShadowTourInfo") m_ShadowTourRefreshPending.store(false);
    return;
  }
  if (description == "Set Parameters") {
    ApplyInstanceCommand(false);
  } else if (description == "Set All Instance Parameters") {
    ApplyInstanceCommand(true);
  } else if (description == "Set PTZ Parameters") {
    ApplyPanTiltCommand();
  } else if (description == "Set DayNight Parameters") {
    if (!CanDayNight()) return;
    const int32_t mode = m_DayNightMode.GetValue();
    // Translates the property into the library's code: 0 and 2 become 20, 3 becomes 30, and 1 or
    // another value becomes 10.
    const int32_t code = mode == 0 || mode == 2 ? 20 : mode == 3 ? 30 : 10;
    const int32_t result = m_MainDevice->SetDayNightMode(code);
    if (!Tolerated(result)) LogLibraryError("[PTZ]Set Library Device DayNight Mode Error Code = ", result);
  } else if (description == "Set Clarivex Parameters" || description == "Set Nexor Parameters") {
    const bool clarivex = description == "Set Clarivex Parameters";
    // The ability is tested for the command at hand, so a model with only one of the two modes
    // ignores the command for the other.
    if (clarivex ? !CanClarivex() : !CanNexor()) return;
    int32_t mode = clarivex ? m_ClarivexMode.GetValue() : m_NexorMode.GetValue();
    // The values 0 to 2 pass through and all others are folded into 3, so the library sees only 0
    // to 3.
    if (mode < 0 || mode > 2) mode = 3;
    const int32_t result = clarivex ? m_MainDevice->SetClarivexMode(mode) : m_MainDevice->SetNexorMode(mode);
    if (!IsLibraryDone(result))
      LogLibraryError(clarivex ? "[Camera]Set Library Device Clarivex Mode Error Code = "
                               : "[Camera]Set Library Device Nexor Mode Error Code = ",
                      result);
  } else if (description == "Set Rendil Parameters") {
    if (!CanRendil()) return;
    // Only the value 1 switches the mode on; any other value is sent as 0.
    const int32_t result = m_MainDevice->SetRendilMode(m_RendilMode.GetValue() == 1 ? 1 : 0);
    if (!IsLibraryDone(result)) LogLibraryError("[Camera]Set Library Device Rendil Mode Error Code = ", result);
  } else if (description == "Set IRIlluminator Parameters") {
    if (!CanFunction(0x80000)) return;
    const int32_t result =
        m_MainDevice->SetIrLedMode(m_IrIlluminatorMode.GetValue() == 1 ? 1 : 0, m_IrIlluminatorMaxStrength.GetValue());
    if (!IsLibraryDone(result)) LogLibraryError("[Camera]Set Library Device IRIlluminator Mode Error Code = ", result);
  } else if (description == "Set CameraTourInfo") {
    SCameraTourInfo info;
    CopyCameraTourInfo(info);
    // The tours shown are read back from the camera, also after a refusal.
    ApplyTourInfo(info);
    RefreshCameraTourInfo();
  } else if (description == "Set ShadowTourInfo") {
    SShadowTourInfo info;
    GetShadowTourInfo(info);
    // The tours are refreshed only after the camera accepted them, unlike the camera tours above,
    // which are refreshed in either case.
    if (ApplyShadowTours(info)) RefreshShadowTourInfo();
  } else if (description == "Refresh ShadowTourInfo") {
    SShadowTourInfo info;
    if (FetchShadowTours(info)) SetShadowTourInfo(info);
    // Cleared also when the fetch failed. A flag left set would stop OnIdleCommand from serving
    // any later refresh request.
    m_ShadowTourRefreshPending.store(false);
  } else if (description == "Refresh CameraTourInfo") {
    SCameraTourInfo info;
    if (RefreshTourInfo(info)) StoreCameraTourInfo(info);
    // Cleared whatever the result, for the same reason as the shadow-tour flag.
    m_TourRefreshPending.store(false);
  }
}

// Copies the tour into the library's structure and sends it as a whole. A refusal is logged and
// returned as false, without a retry.
bool CSwitchingCamera::ApplyTourInfo(const SCameraTourInfo& info) {
  if (m_MainDevice == nullptr) return false;
  SLibDTourList tours;
  tours.tourOn = info.Enable;
  tours.resumeTime = info.RsmTime;
  // Entries are filled from slot 1, so the first position lands in tours[1], the second in
  // tours[2], and slot 0 is left as constructed.
  int32_t number = 1;
  for (const SCameraTourPosition& position : info.Positions) {
    SLibDTour& tour = tours.tours[number++];
    tour.on = position.Enable;
    tour.sequence = position.Sequence;
    tour.stayTime = position.StayTime;
    tour.reservedValue = 0;
    tour.speed = position.Speed;
  }
  const int32_t result = m_MainDevice->SetTour(&tours);
  if (IsLibraryDone(result)) return true;
  LogLibraryError("[Camera]Set Library Device Tour Error Code = ", result);
  return false;
}

// Sends the channel records to the camera, one after another. With all set it takes the pending
// settings and also switches unused channels off; otherwise it takes the current settings and
// touches only instances that exist and are in use.
void CSwitchingCamera::ApplyInstanceCommand(bool all) {
  std::vector<SLibDVideoChannelSetting> records;
  {
    // The records are copied under the lock and sent without it, because the library calls and
    // pauses below may take long and other threads need the settings meanwhile.
    CSimpleLockGuard guard(m_InstanceLock);
    records = all ? m_PendingSettings : m_InstanceSettings;
  }
  CStdStr line;
  for (int32_t i = 0; i < static_cast<int32_t>(records.size()); ++i) {
    const SLibDVideoChannelSetting& record = records[static_cast<size_t>(i)];
    // A record beyond the instance array gets null instead of an access past its end.
    CLibraryDevice* instance = i < kInstanceCount ? m_InstanceDevices[static_cast<size_t>(i)] : nullptr;
    bool configured = false;
    if (all && record.usageMask == 0) {
      // The library counts channels from 1, so the record at index 0 stops channel 1.
      m_MainDevice->StopVideoChannel(i + 1);
    } else if (all || (instance != nullptr && record.usageMask != 0)) {
      // When all records are sent, one without an instance object of its own goes through the main
      // device.
      const int32_t result = (instance != nullptr ? instance : m_MainDevice)->SetVideoChannel(&record);
      // The first refusal abandons the remaining records: the loss is reported, the device given
      // up and the method left before the pending flag is cleared.
      if (!IsLibraryDone(result)) {
        LogLibraryError("Set Library Device Parameters Error Code = ", result);
        Pause(3000);
        ReportVideoLoss(true);
        OnDeviceNotUsed();
        return;
      }
      configured = true;
    }
    if (configured) {
      line.Format(
          "[Instance Info] Instance[%d: %s], Codec[%s],  Resolution[%s: (%3d,%3d)], FPS[%s: %d], Quality[%s: %d], "
          "Bitrate[%s: %d], GOV[%s: %d]",
          record.channelNumber, UsageLetters(record.usageMask).c_str(), record.codecName.c_str(),
          record.imageSize.label.c_str(), record.imageSize.width, record.imageSize.height,
          record.frameRate.label.c_str(), record.frameRate.value, record.quality.label.c_str(), record.quality.value,
          record.bitRate.label.c_str(), record.bitRate.value, record.gov.label.c_str(), record.gov.value);
      Log(line.c_str(), eLogError);
    } else if (all) {
      line.Format("[Instance Info] Instance[%d] OFF", record.channelNumber);
      Log(line.c_str(), eLogError);
    }
    // In single-setting mode the camera is asked, after the first record only, which source it
    // really uses. The property and the audio then follow its answer.
    if (m_SingleSetting && i == 0) {
      SLibDVideoChannelSetting current;
      if (IsLibraryDone(m_MainDevice->InquireVideoSettings(&current))) {
        m_VideoSource.SetValue(current.channelId);
        SetDirtyDevice(true);
        AdjustAudioForVideoSource();
      }
    }
    // Codec 0 is JPEG, and with it a pause follows every record, also one that was skipped.
    if (m_VideoCodec.GetValue() == 0) Pause(500);
  }
  // Reached only when no record was refused. Clearing the flag lets the idle step start the
  // streams again.
  m_ParametersPending.store(false);
}

// Sends the head's settings step by step. A failing step is logged and the next one still runs, so
// one refused setting does not hold back the rest.
void CSwitchingCamera::ApplyPanTiltCommand() {
  const SLibDPanTiltSettings settings = GetPanTiltSettings();
  CStdStr line;
  line.Format("PTZControlChannel[%d],  Protocol[%s: %d], FocusMode[%s], BrightMode[%s]", settings.controlChannel,
              settings.protocolName.c_str(), settings.protocolNumber, settings.secondFlag ? "Auto" : "Manual",
              settings.exposureMode.c_str());
  Log(line.c_str(), 0x10);
  int32_t result = m_MainDevice->SetPanTiltSettings(&settings);
  if (!Tolerated(result)) LogLibraryError("[PTZ]Set Library Device Parameters Error Code = ", result);
  if (CanFocus()) {
    // The secondFlag field carries the focus mode, with true meaning automatic, as the log line
    // above shows.
    result = m_MainDevice->SetFocusMode(settings.secondFlag);
    if (!Tolerated(result)) LogLibraryError("[PTZ]Set Library Device Focus Mode Error Code = ", result);
  }
  if (CanBright()) {
    result = m_MainDevice->SetExposureMode(settings.exposureMode);
    if (!Tolerated(result)) LogLibraryError("[PTZ]Set Library Device Bright Mode Error Code = ", result);
  }
  if (m_BacklightSupported) {
    // The library takes only on or off, so every value other than 0 counts as on.
    result = m_MainDevice->SetBacklightCompensation(settings.backlightCompensation != 0);
    if (!Tolerated(result)) LogLibraryError("[PTZ]Set Library Device BLC Mode Error Code = ", result);
  }
}

// Saves the lists a camera learned about its model, or loads them again. Saving is done only for a
// device with a number, loading only for one whose number is 0; the other cases return without a
// change.
void CSwitchingCamera::XmlExchangeLibraryParameters(CStructuredElement& element, bool store) {
  // Runs parallel to kNames, and the order carries meaning: the first three are resolutions and
  // the first nine depend on the video standard. A new list must be entered in both arrays at the
  // same place and the counts adapted.
  TListProperty<int32_t>* const lists[] = {
      &m_JpegResolutionList, &m_Mpeg4ResolutionList, &m_H264ResolutionList, &m_JpegFrameRateList,
      &m_Mpeg4FrameRateList, &m_H264FrameRateList,   &m_JpegQualityList,    &m_Mpeg4BitRateList,
      &m_H264BitRateList,    &m_Protocol,            &m_BrightExpMode,      &m_DayNightMode};
  static const char* const kNames[] = {"jpeg_resolution", "mpeg4_resolution", "h264_resolution", "jpeg_framerate",
                                       "mpeg4_framerate", "h264_framerate",   "jpeg_quality",    "mpeg4_bitrate",
                                       "h264_bitrate",    "ptz_protocol",     "bright_mode",     "daynight_mode"};
  constexpr size_t kKinds = 12;
  constexpr size_t kVideoLists = 9;
  if (store) {
    if (GetDeviceIdNumber() == 0) return;
    CStructuredElement parameters("libraryparam", "");
    if (m_VideoSource.GetItemCount() > 0) parameters.AddAttribute("channel", m_VideoSource.GetItemCount());
    CStdStr codecs;
    // Builds one comma-separated text, such as JPEG,H.264, which the loading half searches for the
    // codec names.
    for (int32_t item = 0; item < m_DefaultVideoCodec.GetItemCount(); ++item)
      codecs += (item == 0 ? "" : ",") + m_DefaultVideoCodec.GetItemText(item);
    if (!codecs.empty()) parameters.AddAttribute("codec", codecs.c_str());
    // The capabilities are written as one decimal number and read back with base 10 below.
    SShadowTourStatus record;
    GetCapabilities(record);
    CStdStr status;
    status.Format("%ld", static_cast<long>(record.Status));
    parameters.AddAttribute("status", status.c_str());
    for (size_t kind = 0; kind < kKinds; ++kind) {
      for (int32_t item = 0; item < lists[kind]->GetItemCount(); ++item) {
        CStructuredElement child(kNames[kind], "");
        child.AddAttribute("value", lists[kind]->GetItemValue(item));
        child.AddAttribute("text", lists[kind]->GetItemText(item).c_str());
        parameters.AddChild(child);
      }
    }
    element.AddChild(parameters);
    return;
  }
  if (GetDeviceIdNumber() != 0) return;
  // Another video standard makes all nine video lists invalid. They are emptied here so that the
  // element's entries can fill them again; the protocol, brightness and day/night lists stay.
  if (m_TvStandard.GetValue() != m_LastVideoStandard) {
    m_LastVideoStandard = m_TvStandard.GetValue();
    for (size_t kind = 0; kind < kVideoLists; ++kind) lists[kind]->ClearItems(true);
  }
  // Another capture size affects only the three resolution lists, so frame rates, qualities and
  // bit rates are kept.
  if (m_VidCapSizeHorizontal.GetValue() != m_LastCaptureWidth || m_VidCapSizeVertical.GetValue() != m_LastCaptureHeight) {
    m_LastCaptureWidth = m_VidCapSizeHorizontal.GetValue();
    m_LastCaptureHeight = m_VidCapSizeVertical.GetValue();
    for (size_t kind = 0; kind < 3; ++kind) lists[kind]->ClearItems(true);
  }
  // Emptiness is recorded before anything is loaded. Tested during the loop, a list would stop
  // being empty after its first entry and refuse all the others.
  bool empty[kKinds];
  for (size_t kind = 0; kind < kKinds; ++kind) empty[kind] = lists[kind]->IsEmpty();
  const bool codecsEmpty = m_DefaultVideoCodec.IsEmpty();
  const bool sourcesEmpty = m_VideoSource.IsEmpty();
  const CStructuredElement* parameters = element.FindChild("libraryparam");
  if (parameters == nullptr) return;
  CTextTable& texts = *CTextTable::GetInstance();
  int32_t channels = 0;
  // The count must lie between 1 and kMaximumLibrarySources; otherwise the sources are left alone.
  // Sources already present are not replaced.
  if (sourcesEmpty && parameters->GetAttributeInt("channel", channels) && channels > 0 &&
      channels <= kMaximumLibrarySources) {
    m_VideoSource.SetSupported(true);
    for (int32_t input = 1; input <= channels; ++input) {
      const int32_t id = texts.AllocateId(15500, ("Input " + std::to_string(input)).c_str());
      // The first input sets up the list and the starting value, and the others are appended. A
      // count of 3 gives the values 1, 2 and 3 with the texts Input 1 to Input 3.
      if (input == 1) {
        m_VideoSource.InitValueWithItem(1, id);
        m_VideoSource.InitValue(1);
      } else {
        m_VideoSource.AppendItem(input, id);
      }
    }
  }
  // The starting value is set by the last codec found: with JPEG,MPEG4,H.264 the items are 0, 1, 7
  // and 4 and the start is 4, while without H.264 it is 1.
  if (codecsEmpty) {
    const std::string codecs = parameters->GetAttribute("codec").c_str();
    const auto add = [&](int32_t value, const char* text) {
      m_DefaultVideoCodec.AddItem(value, texts.AllocateId(15500, text));
    };
    if (codecs.find("JPEG") != std::string::npos) add(0, "JPEG");
    // MPEG4 brings two items, the plain codec and its I-frame variant, and the plain one is made
    // the starting value.
    if (codecs.find("MPEG4") != std::string::npos) {
      add(1, "MPEG4");
      m_DefaultVideoCodec.InitValue(1);
      add(7, "MPEG4(I frame)");
      m_DefaultVideoCodec.InitValue(1);
    }
    if (codecs.find("H.264") != std::string::npos) {
      add(4, "H.264");
      m_DefaultVideoCodec.InitValue(4);
    }
  }
  SShadowTourStatus record;
  // A text that does not begin with a number gives 0, so no status bits are set then.
  record.Status = static_cast<int32_t>(std::strtol(parameters->GetAttribute("status").c_str(), nullptr, 10));
  SetCapabilities(record);
  for (int32_t index = 0; index < parameters->GetChildCount(); ++index) {
    const CStructuredElement& child = *parameters->GetChild(index);
    int32_t value = 0;
    // A child without a readable value is skipped, as it cannot become a list item.
    if (!child.GetAttributeInt("value", value)) continue;
    for (size_t kind = 0; kind < kKinds; ++kind) {
      // Lists that already had entries keep them, and a child whose name is not in kNames matches
      // no list and has no effect.
      if (!empty[kind] || child.GetName() != kNames[kind]) continue;
      const int32_t id = texts.AllocateId(15500, child.GetAttribute("text").c_str());
      lists[kind]->AddItem(value, id);
      // The resolutions of all three codecs are also collected in the default list, from which
      // m_Resolution is filled below.
      if (kind < 3) m_DefaultResolution.AddItem(value, id);
    }
  }
  // The default lists must be complete before they are copied. The schedule and alarm codecs and
  // the resolution, frame rate and quality lists are brought into line only after that.
  m_VideoCodec.AssignItems(m_DefaultVideoCodec);
  SyncScheduleAlarmCodecLists();
  m_Resolution.AssignItems(m_DefaultResolution);
  FillResolutionList();
  FillFrameRateList();
  FillQualityList();
}
