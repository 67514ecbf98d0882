// The worker thread's half of a setting change: each queued command, by its name, applied
// through the camera's library objects.

#include <cstring>

#include "core/library/SwitchingCamera.h"
#include "core/runtime/LogRouter.h"
#include "plugins/base/LibraryDevice.h"

namespace {

CStdStr UsageLetters(int32_t usage) {
  CStdStr letters;
  if ((usage & 1) != 0) letters += "M";
  if ((usage & 4) != 0) letters += "A";
  if ((usage & 2) != 0) letters += "S";
  return letters;
}

bool Tolerated(int32_t code) { return code == kLibDDone || code == kLibDNotSupported; }

}  // namespace

void CSwitchingCamera::LogLibraryError(const char* prefix, int32_t code) {
  CStdStr line;
  line.Format("%s%d", prefix, code);
  Log(line.c_str(), eLogError);
}

void CSwitchingCamera::OnSend(const CCommandBlock& command) {
  if (m_MainDevice == nullptr) return;
  const CStdStr description = command.GetDescription();
  if (description == "Set Parameters") {
    ApplyInstanceCommand(false);
  } else if (description == "Set All Instance Parameters") {
    ApplyInstanceCommand(true);
  } else if (description == "Set PTZ Parameters") {
    ApplyPanTiltCommand();
  } else if (description == "Set DayNight Parameters") {
    if (!CanDayNight()) return;
    const int32_t mode = m_DayNightMode.GetValue();
    const int32_t code = mode == 0 || mode == 2 ? 20 : mode == 3 ? 30 : 10;
    const int32_t result = m_MainDevice->SetDayNightMode(code);
    if (!Tolerated(result)) LogLibraryError("[PTZ]Set Library Device DayNight Mode Error Code = ", result);
  } else if (description == "Set Clarivex Parameters" || description == "Set Nexor Parameters") {
    const bool clarivex = description == "Set Clarivex Parameters";
    if (clarivex ? !CanClarivex() : !CanNexor()) return;
    int32_t mode = clarivex ? m_ClarivexMode.GetValue() : m_NexorMode.GetValue();
    if (mode < 0 || mode > 2) mode = 3;
    const int32_t result = clarivex ? m_MainDevice->SetClarivexMode(mode) : m_MainDevice->SetNexorMode(mode);
    if (!IsLibraryDone(result))
      LogLibraryError(clarivex ? "[Camera]Set Library Device Clarivex Mode Error Code = "
                               : "[Camera]Set Library Device Nexor Mode Error Code = ",
                      result);
  } else if (description == "Set Rendil Parameters") {
    if (!CanRendil()) return;
    const int32_t result = m_MainDevice->SetRendilMode(m_RendilMode.GetValue() == 1 ? 1 : 0);
    if (!IsLibraryDone(result)) LogLibraryError("[Camera]Set Library Device Rendil Mode Error Code = ", result);
  } else if (description == "Set IRIlluminator Parameters") {
    if (!CanFunction(0x80000)) return;
    const int32_t result =
        m_MainDevice->SetIrLedMode(m_IrIlluminatorMode.GetValue() == 1 ? 1 : 0, m_IrIlluminatorMaxStrength.GetValue());
    if (!IsLibraryDone(result)) LogLibraryError("[Camera]Set Library Device IRIlluminator Mode Error Code = ", result);
  } else if (description == "Refresh CameraTourInfo") {
    SCameraTourInfo info;
    if (RefreshTourInfo(info)) StoreCameraTourInfo(info);
    m_TourRefreshPending.store(false);
  }
}

void CSwitchingCamera::ApplyInstanceCommand(bool all) {
  std::vector<SLibDVideoSettings> records;
  {
    CSimpleLockGuard guard(m_InstanceLock);
    records = all ? m_PendingSettings : m_InstanceSettings;
  }
  CStdStr line;
  for (int32_t i = 0; i < static_cast<int32_t>(records.size()); ++i) {
    const SLibDVideoSettings& record = records[static_cast<size_t>(i)];
    CLibraryDevice* instance = i < kInstanceCount ? m_InstanceDevices[static_cast<size_t>(i)] : nullptr;
    bool configured = false;
    if (all && record.usageMask == 0) {
      m_MainDevice->StopVideoChannel(i + 1);
    } else if (all || (instance != nullptr && record.usageMask != 0)) {
      const int32_t result = (instance != nullptr ? instance : m_MainDevice)->SetVideoChannel(&record);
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
    if (m_SingleSetting && i == 0) {
      SLibDVideoSettings current;
      if (IsLibraryDone(m_MainDevice->InquireVideoSettings(&current))) {
        m_VideoSource.SetValue(current.channelId);
        SetDirtyDevice(true);
        AdjustAudioForVideoSource();
      }
    }
    if (m_VideoCodec.GetValue() == 0) Pause(500);
  }
  m_ParametersPending.store(false);
}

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
    result = m_MainDevice->SetFocusMode(settings.secondFlag);
    if (!Tolerated(result)) LogLibraryError("[PTZ]Set Library Device Focus Mode Error Code = ", result);
  }
  if (CanBright()) {
    result = m_MainDevice->SetExposureMode(settings.exposureMode);
    if (!Tolerated(result)) LogLibraryError("[PTZ]Set Library Device Bright Mode Error Code = ", result);
  }
  if (m_BacklightSupported) {
    result = m_MainDevice->SetBacklightCompensation(settings.backlightCompensation != 0);
    if (!Tolerated(result)) LogLibraryError("[PTZ]Set Library Device BLC Mode Error Code = ", result);
  }
}
