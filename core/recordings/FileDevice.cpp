/*
 * Supplies fallback answers for devices that implement only part of the interface: loads are
 * refused, while playback counts as ready.
 */
#include "core/recordings/FileDevice.h"

bool IFileDevice::LoadRecording(const SRecordingItem& /*item*/, const char* /*name*/, const CDateTime& /*start*/,
                                const CDateTime& /*end*/, const CDateTime& /*cueTime*/, int32_t /*autostep*/) {
  return false;
}

bool IFileDevice::LoadFile(const char* /*fileName*/, const char* /*displayName*/, const CDateTime* /*startTime*/,
                           const CDateTime* /*endTime*/, const CDateTime* /*desiredTime*/, int32_t /*numberOfFiles*/,
                           bool /*singleFile*/) {
  return false;
}

bool IFileDevice::IsPlaybackReady() { return true; }
std::shared_ptr<CTimeRangeSignal> IFileDevice::GetTimeRangeSignal() { return nullptr; }
// Asks the device's own start and end times, so one missing end keeps this false. A device whose
// reading can end without finding both must override it.
bool IFileDevice::IsTimeRangeSettled() { return !GetStartTime().IsZero() && !GetEndTime().IsZero(); }
// Reports the cue as reached, so it never looks under way.
int32_t IFileDevice::GetCueStatus() { return 2; }
bool IFileDevice::IsTimelapse() { return false; }
int64_t IFileDevice::GetPlaySpeed() { return 0; }
CDateTime IFileDevice::GetMinimumTime() { return CDateTime(); }
CDateTime IFileDevice::GetMaximumTime() { return CDateTime(); }
CStdStr IFileDevice::GetLoadFileName() { return CStdStr(); }
int32_t IFileDevice::SetPassword(const char* /*password*/) { return 0; }
