/*
 * Reads the input counts and a frame-rate ceiling from the library object during construction,
 * then answers frame-rate questions from the stored numbers alone. SetUsedFrameRate replaces the
 * total in use, while CheckFrameRateBudget tests an increment and reserves nothing, so whoever
 * accepts an increment must report the new total itself. The ceiling and the total are shared
 * under m_FrameRateLock.
 */
#include "core/library/SwitchingEncoder.h"

#include <cstdio>

#include "core/runtime/LogRouter.h"
#include "plugins/base/LibraryDevice.h"

CSwitchingEncoder::CSwitchingEncoder(bool quiet, const char* model) : TLibraryDevice(quiet) {
  const CStdStr modelName = InitLibraryIdentity(model, " Encoder");
  InitLibraryProperties();
  m_LibraryDevice = m_Binding.CreateObject(modelName.c_str());
  // A virtual call in a constructor runs this class's own version, so an override in a derived
  // class is not reached from here.
  if (m_Binding.HasModule()) ReadLibraryCapabilities();
  m_UserName.SetValue(CStdStr("fune"));
  m_Password.SetValue(CStdStr("pelor"));
}

CSwitchingEncoder::~CSwitchingEncoder() = default;

void CSwitchingEncoder::InitLibraryProperties() {
  for (IProperty* property : std::initializer_list<IProperty*>{&m_UserName, &m_Password, &m_CameraMaxCount,
                                                               &m_AudioMaxCount, &m_IoBoxMaxCount, &m_SingleSetting})
    AddProperty(property, true, true, true, true);
}

void CSwitchingEncoder::ReadLibraryCapabilities() {
  // Cleared first, so that an early return below leaves zero counts instead of older ones.
  m_CameraMaxCount.SetValue(0);
  m_AudioMaxCount.SetValue(0);
  m_IoBoxMaxCount.SetValue(0);
  m_SingleSetting.SetValue(false);
  if (m_LibraryDevice == nullptr) return;
  SLibDDeviceInfo info;
  if (!IsLibraryDone(m_LibraryDevice->GetDeviceInfo(&info))) return;
  m_Manufacturer.SetValue(CStdStr(info.maker));
  SLibDVideoOptionInfo options;
  if (IsLibraryDone(m_LibraryDevice->GetVideoOptionInfo(&options)) && options.fractionalRates)
    m_FrameRateLimited = true;
  if (m_FrameRateLimited) {
    SLibDVideoCodecList codecs;
    m_LibraryDevice->GetVideoCodecInfo(&codecs);
    // The list goes back to the library on the next line, so the limit is read from this copy.
    const SLibDVideoCodecList copy = codecs;
    m_LibraryDevice->ReleaseVideoCodecInfo(&codecs);
    if (!copy.codecs.empty() && !copy.codecs.front().imageSizes.empty()) {
      // The first image size of the first codec stands for the encoder. A limit of zero or less
      // leaves the ceiling as it was.
      const int32_t limit = copy.codecs.front().imageSizes.front().frameRateLimit;
      CSimpleLockGuard guard(m_FrameRateLock);
      if (limit > 0) m_MaximumFrameRate = limit;
    }
  }
  m_CameraMaxCount.InitValue(info.videoInputCount);
  m_AudioMaxCount.InitValue(info.audioInputCount);
  m_IoBoxMaxCount.InitValue(info.ioCount);
  m_SingleSetting.InitValue(info.multiInputEncoder);
}

void CSwitchingEncoder::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  if (m_OwnsPort && m_Port == nullptr) m_Port = MakeLibraryDevicePort(GetName(), IsQuiet());
  if (IsQuiet()) UnregisterLogCallers(true, true);
}

bool CSwitchingEncoder::SetUsedFrameRate(int32_t framesPerSecond) {
  CSimpleLockGuard guard(m_FrameRateLock);
  // Stored even when the answer is false.
  m_UsedFrameRate = framesPerSecond;
  return m_MaximumFrameRate >= framesPerSecond;
}

// With a ceiling of 120 and 90 in use, an increment of 30 fits exactly and one of 31 does not.
bool CSwitchingEncoder::CheckFrameRateBudget(int32_t additionalFramesPerSecond) {
  CSimpleLockGuard guard(m_FrameRateLock);
  // In 64 bits: the sum may pass the 32-bit range.
  const bool fits = int64_t{m_MaximumFrameRate} >= int64_t{m_UsedFrameRate} + additionalFramesPerSecond;
  char line[200];
  snprintf(line, sizeof line, "[Encoder Total Framerate : %d] + [Increment Framerate : %d] %s [Max FPS : %d] -> %s",
           m_UsedFrameRate, additionalFramesPerSecond, fits ? "<=" : ">", m_MaximumFrameRate, fits ? "OK" : "NG");
  Log(line, fits ? eLogDisplay : eLogError);
  return fits;
}

int32_t CSwitchingEncoder::GetMaximumFrameRate() {
  CSimpleLockGuard guard(m_FrameRateLock);
  return m_MaximumFrameRate;
}
