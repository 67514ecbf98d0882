// Exposure mode and value, day/night, and the picture features Clarivex, Nexor, Rendil and
// the infrared light.

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "plugins/common/CorvellCommon.h"

namespace {

// These names are compared letter by letter with the host's mode, the stored exposureMode and the
// modeName entries of the capability table.
constexpr const char kFullAuto[] = "Full auto";
constexpr const char kShutterPriority[] = "Shutter Priority";
constexpr const char kIrisPriority[] = "Iris Priority";

// The index is the mode number, so off is 3 here but 0 in kRendilWords. Getters and setters share
// the arrays, and a new order would change both.
constexpr const char* kFeatureWords[] = {"high", "mid", "low", "off"};  // Clarivex and Nexor
constexpr const char* kRendilWords[] = {"off", "on"};

// The value of the key among the words, whose index becomes the mode: 1; 0 for another
// value or no key, the mode untouched.
int32_t ReadModeWord(const std::string& reply, const char* key, const char* const* words, size_t count,
                     int32_t* mode) {
  std::string value;
  if (!CCorvellCommon::FindReplyValue(reply, key, value)) return kLibDNothingDone;
  for (size_t i = 0; i < count; ++i) {
    if (value != words[i]) continue;
    *mode = static_cast<int32_t>(i);
    return kLibDDone;
  }
  return kLibDNothingDone;
}

enum class EPriority { None, Shutter, Iris };

// Names without a value to adjust, full auto among them, give None, which the value setters answer
// with kLibDWrongMode.
EPriority PriorityOf(const std::string& mode) {
  if (mode == kShutterPriority) return EPriority::Shutter;
  if (mode == kIrisPriority) return EPriority::Iris;
  return EPriority::None;
}

// Forward from the first item, or backward from the last one, to the value's neighbour.
int32_t StepAlong(const std::vector<SLibDNamedValue>& list, bool forward, int32_t& value) {
  // In a list of 10, 20, 30 a forward step from 20 gives 30 and a backward step gives 10. The
  // result is 1, with the value unchanged, when the step would leave the list or the value is not
  // in it.
  const size_t count = list.size();
  for (size_t n = 0; n < count; ++n) {
    // The direction of the search matters when a value occurs twice: forward stops at its first
    // place, backward at its last.
    const size_t i = forward ? n : count - 1 - n;
    if (list[i].value != value) continue;
    if (forward ? i + 1 == count : i == 0) return 1;
    value = list[forward ? i + 1 : i - 1].value;
    return 0;
  }
  return 1;
}

}  // namespace

int32_t CCorvellCommon::SetExposureMode(const std::string& mode) {
  if (mode.empty()) return kLibDOutOfRange;
  const char* word = nullptr;
  if (mode == kFullAuto) word = "full";
  if (mode == kShutterPriority) word = "shutter";
  if (mode == kIrisPriority) word = "iris";
  // An unknown name sends nothing, so the camera keeps its mode.
  if (word == nullptr) return kLibDNothingDone;
  return SendCommand("/command/camera.cgi?ExpMode=%s", word);
}

int32_t CCorvellCommon::SetBacklightCompensation(bool on) {
  return SendCommand("/command/camera.cgi?BLComp=%s", on ? "on" : "off");
}

int32_t CCorvellCommon::StepShutterValue(int32_t step, int32_t& value, unsigned modeIndex) {
  if (modeIndex >= m_PanTiltInfo.exposureModes.size()) return 1;
  // A negative step moves forward through the shutter list and a positive one backward, the
  // reverse of StepIrisValue. A mode index outside the table gives 1, the same as the end of the
  // list.
  return StepAlong(m_PanTiltInfo.exposureModes[modeIndex].shutterChoices, step <= 0, value);
}

int32_t CCorvellCommon::StepIrisValue(int32_t step, int32_t& value, unsigned modeIndex) {
  if (modeIndex >= m_PanTiltInfo.exposureModes.size()) return 1;
  return StepAlong(m_PanTiltInfo.exposureModes[modeIndex].irisChoices, step > 0, value);
}

// Moves the shutter or iris by one list entry in the direction of the step's sign; the size of the
// step has no further effect. The stored mode picks which of the two is moved, and the value to
// start from is asked of the camera.
int32_t CCorvellCommon::SetExposureValue(int32_t step) {
  if (step == 0 || step < -10000 || step > 10000) return kLibDOutOfRange;
  std::string mode;
  {
    // The mode is copied out so that the lock is not held during the requests below.
    CSimpleLockGuard guard(m_ConfigurationLock);
    mode = m_PanTiltSettings.exposureMode;
  }
  const EPriority priority = PriorityOf(mode);
  if (priority == EPriority::None) return kLibDWrongMode;
  // A model without exposure modes has no list to step along: nothing may be sent.
  const std::vector<SLibDPanTiltModeInfo>& modes = m_PanTiltInfo.exposureModes;
  if (modes.empty()) return kLibDNotSupported;
  unsigned shutterIndex = 0;
  unsigned irisIndex = 0;
  for (unsigned i = 0; i < modes.size(); ++i) {
    if (modes[i].modeName == kShutterPriority) shutterIndex = i;
    if (modes[i].modeName == kIrisPriority) irisIndex = i;
  }

  std::string reply;
  // Asked anew and not taken from ReadCameraReplyCache, because a stale value would make the step
  // start from the wrong entry.
  if (!InquireGroup("camera", reply)) return GetLastErrorCode();
  int32_t value = 0;
  if (priority == EPriority::Shutter) {
    ReadShutterValue(reply, value);
    // At the end of the list, or with a value not in it, nothing is sent and the call still
    // succeeds.
    if (StepShutterValue(step, value, shutterIndex) == 1) return kLibDDone;
    return SendCommand("/command/camera.cgi?Shutter=%d", value);
  }
  ReadIrisValue(reply, value);
  if (StepIrisValue(step, value, irisIndex) == 1) return kLibDDone;
  return SendCommand("/command/camera.cgi?Iris=%d", value);
}

// Maps a level from 0 to 10000 onto 0 up to the last value of the mode's list. The result is
// scaled, not looked up, so it need not be one of the listed values.
int32_t CCorvellCommon::SetExposureLevel(int32_t level) {
  if (level < 0 || level > 10000) return kLibDOutOfRange;
  std::string mode;
  {
    CSimpleLockGuard guard(m_ConfigurationLock);
    mode = m_PanTiltSettings.exposureMode;
  }
  const EPriority priority = PriorityOf(mode);
  if (priority == EPriority::None) return kLibDWrongMode;
  for (const SLibDPanTiltModeInfo& entry : m_PanTiltInfo.exposureModes) {
    // If no entry bears the stored mode's name, the loop ends without a command and the call
    // returns kLibDDone.
    if (entry.modeName != mode) continue;
    const std::vector<SLibDNamedValue>& list =
        priority == EPriority::Shutter ? entry.shutterChoices : entry.irisChoices;
    if (list.empty()) return kLibDNotSupported;
    // Computed in 64 bits, since a large list value times 10000 would not fit into 32.
    const int64_t product = int64_t{list.back().value} * level;
    int64_t value = product / 10000;
    // Rounds by the first decimal digit: a last value of 33 at level 5000 gives 165000, so value
    // is 16, the digit is 5 and the result is 17.
    if ((product * 10 / 10000) % 10 >= 5) ++value;
    value = std::clamp<int64_t>(value, 0, 10000);
    return priority == EPriority::Shutter ? SendCommand("/command/camera.cgi?Shutter=%d", static_cast<int32_t>(value))
                                          : SendCommand("/command/camera.cgi?Iris=%d", static_cast<int32_t>(value));
  }
  return kLibDDone;
}

// Gives 10 for automatic, 20 for manual with DayNight off and 30 for manual with it on, the
// numbers SetDayNightMode takes. Any other reply sets -1 with kLibDNothingDone, while a failed
// inquiry leaves the mode untouched.
int32_t CCorvellCommon::GetDayNightMode(int32_t* mode) {
  if (mode == nullptr) return kLibDOutOfRange;
  std::string reply;
  if (!InquireGroup("camera", reply)) return GetLastErrorCode();
  std::string value;
  FindReplyValue(reply, "&DayNightMode=", value);
  if (value == "auto") {
    *mode = 10;
    return kLibDDone;
  }
  if (value == "manual") {
    std::string dayNight;
    FindReplyValue(reply, "&DayNight=", dayNight);
    if (dayNight == "off" || dayNight == "on") {
      *mode = dayNight == "off" ? 20 : 30;
      return kLibDDone;
    }
  }
  *mode = -1;
  return kLibDNothingDone;
}

int32_t CCorvellCommon::SetDayNightMode(int32_t mode) {
  switch (mode) {
    // 0 is accepted as a second number for 20; GetDayNightMode reports 20 for both.
    case 0:
    case 20: return SendCommand("/command/camera.cgi?DayNightMode=manual&DayNight=off");
    case 10: return SendCommand("/command/camera.cgi?DayNightMode=auto");
    case 30: return SendCommand("/command/camera.cgi?DayNightMode=manual&DayNight=on");
    default: return kLibDOutOfRange;
  }
}

// Gives the camera group's reply, from memory once one has been stored. An empty m_CameraReply
// stands for not asked yet, and a failed inquiry stores nothing, so the next call asks again.
bool CCorvellCommon::ReadCameraReplyCache(std::string& reply) {
  {
    CSimpleLockGuard guard(m_PictureModeLock);
    reply = m_CameraReply;
  }
  if (!reply.empty()) return true;
  // Asked outside the lock: two callers may both ask, and the later reply stays.
  if (!InquireGroup("camera", reply)) return false;
  // Taken a second time just for the store, as the first guard ended before the request.
  CSimpleLockGuard guard(m_PictureModeLock);
  m_CameraReply = reply;
  return true;
}

// Shared by the Clarivex, Nexor and Rendil getters. The null check comes first, so a bad call
// costs no request; the key and word list decide which feature is read.
int32_t CCorvellCommon::ReadCachedMode(const char* key, const char* const* words, size_t count, int32_t* mode) {
  if (mode == nullptr) return kLibDOutOfRange;
  std::string reply;
  if (!ReadCameraReplyCache(reply)) return GetLastErrorCode();
  return ReadModeWord(reply, key, words, count, mode);
}

int32_t CCorvellCommon::GetClarivexMode(int32_t* mode) {
  return ReadCachedMode("&Clarivex=", kFeatureWords, std::size(kFeatureWords), mode);
}

int32_t CCorvellCommon::SetClarivexMode(int32_t mode) {
  // The mode indexes kFeatureWords directly, so this range must match the array's four words.
  if (mode < 0 || mode > 3) return kLibDOutOfRange;
  return SendCommand("/command/camera.cgi?Clarivex=%s", kFeatureWords[mode]);
}

int32_t CCorvellCommon::GetNexorMode(int32_t* mode) {
  return ReadCachedMode("&Nexor=", kFeatureWords, std::size(kFeatureWords), mode);
}

int32_t CCorvellCommon::SetNexorMode(int32_t mode) {
  if (mode < 0 || mode > 3) return kLibDOutOfRange;
  return SendCommand("/command/camera.cgi?Nexor=%s", kFeatureWords[mode]);
}

int32_t CCorvellCommon::GetRendilMode(int32_t* mode) {
  return ReadCachedMode("&Rendil=", kRendilWords, std::size(kRendilWords), mode);
}

int32_t CCorvellCommon::SetRendilMode(int32_t mode) {
  // Only two words exist for Rendil, so the limits are narrower than for the other two features.
  if (mode != 0 && mode != 1) return kLibDOutOfRange;
  return SendCommand("/command/camera.cgi?Rendil=%s", kRendilWords[mode]);
}

// Reads both values from the cached reply: "&IRLed=daynight&IRLedMaxStrength=4&" gives mode 1 and
// strength 4.
int32_t CCorvellCommon::GetIrLedMode(int32_t* mode, int32_t* maximumStrength) {
  static constexpr const char* kIrLedWords[] = {"off", "daynight"};
  if (mode == nullptr || maximumStrength == nullptr) return kLibDOutOfRange;
  std::string reply;
  if (!ReadCameraReplyCache(reply)) return GetLastErrorCode();
  // Writes the mode at once, so it may already be set when a missing strength makes the call
  // return kLibDNothingDone. The strength itself is written only on success.
  if (ReadModeWord(reply, "&IRLed=", kIrLedWords, std::size(kIrLedWords), mode) != kLibDDone) return kLibDNothingDone;
  // The strength counts only when another pair follows it.
  static const std::string kStrengthKey = "&IRLedMaxStrength=";
  const size_t at = reply.find(kStrengthKey);
  if (at == std::string::npos) return kLibDNothingDone;
  const size_t start = at + kStrengthKey.size();
  const size_t end = reply.find('&', start);
  if (end == std::string::npos) return kLibDNothingDone;
  int32_t strength = 0;
  if (!ReadLeadingInt(reply.substr(start, end - start), strength)) return kLibDNothingDone;
  *maximumStrength = strength;
  return kLibDDone;
}

int32_t CCorvellCommon::SetIrLedMode(int32_t mode, int32_t maximumStrength) {
  // The strength must lie between 1 and 6 even for switching off, because the one command always
  // carries both values.
  if ((mode != 0 && mode != 1) || maximumStrength < 1 || maximumStrength > 6) return kLibDOutOfRange;
  return SendCommand("/command/camera.cgi?IRLed=%s&IRLedMaxStrength=%d", mode == 1 ? "daynight" : "off",
                     maximumStrength);
}
