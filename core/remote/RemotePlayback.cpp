/*
 * Holds the state of one playback under a single lock and loads file devices with it. A load
 * resets the state, each arriving part then updates it from its header fields, and the last frame
 * time goes back into the request text when a stream is opened anew. Speed commands take effect
 * here at once, and a speed saved for an awaited answer keeps the part headers from overwriting
 * the new one. Each getter locks for itself, so values from two calls may stem from different
 * parts. A handle of -1 means that the server has not yet named a playback.
 */
#include "core/remote/RemotePlayback.h"

#include <cstdlib>
#include <type_traits>

#include "core/device/DeviceStorageLocations.h"
#include "core/device/RingBuffer.h"
#include "core/recordings/FileCamera.h"
#include "core/recordings/FileMicrophone.h"

#include "core/remote/RemoteFileController.h"
#include "core/remote/RemoteMedia.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

void CRemotePlayback::Reset(const SObvCoreDeviceId& recording, const CDateTime& start, const CDateTime& end,
                            const CDateTime& cueTime, int32_t autostep, const char* name, bool clearCueStatus) {
  CSimpleLockGuard guard(m_Lock);
  m_Recording = recording;
  m_StartTime = start;
  m_EndTime = end;
  // Zero stands for no frame seen yet; the first part with a time then sets both ends of the
  // range.
  m_MinimumTime = CDateTime();
  m_MaximumTime = CDateTime();
  // Taking the cue time as the current frame makes the first stream ask for it through
  // GetStreamTexts.
  m_CurrentFrameTime = cueTime;
  m_FrameRate = 0;
  m_Autostep = autostep;
  m_Handle.store(-1);
  m_ReachedBegin = false;
  m_ReachedEnd = false;
  // Drops a command still awaiting its answer: a ConfirmSpeed that comes late finds zero and
  // changes nothing.
  m_SavedSpeed = CTimeInterval();
  if (clearCueStatus) m_CueStatus = 0;
  m_LoadName = name != nullptr ? name : "";
}

void CRemotePlayback::ReadPart(const CRemotePartHeader& header, const char* cueStatusField, const CDateTime& frameTime,
                               bool stopAtLimits) {
  CSimpleLockGuard guard(m_Lock);
  int32_t cueStatus = 0;
  // A zero does not overwrite a status reported earlier; that one stays until a cue command or a
  // load clears it.
  if (header.GetInt(cueStatusField, cueStatus) && cueStatus != 0) m_CueStatus = cueStatus;
  int32_t handle = 0;
  if (header.GetInt("Playback-Handle", handle)) m_Handle.store(handle);
  if (!frameTime.IsZero()) m_CurrentFrameTime = frameTime;
  header.GetTime("Start-Time", m_StartTime);
  header.GetTime("End-Time", m_EndTime);
  int32_t percent = 0;
  // 100 percent becomes 1000 ms and 50 percent 500 ms. While a saved speed is pending, the header
  // may still report the speed from before the command, so it is passed over.
  if (header.GetInt("Playback-Speed", percent) && m_SavedSpeed.IsZero())
    m_PlayingSpeed = CTimeInterval(int64_t{percent} * 10 * kTicksPerMillisecond);
  bool reachedBegin = false;
  bool reachedEnd = false;
  if (header.GetBool("Reached-Begin", reachedBegin)) m_ReachedBegin = reachedBegin;
  if (header.GetBool("Reached-End", reachedEnd)) m_ReachedEnd = reachedEnd;
  // Tests what this part reported, not the remembered flags, so a later part without these fields
  // does not stop a playback started again. It has to follow the Playback-Speed field, which would
  // otherwise undo the stop.
  if (stopAtLimits && (reachedBegin || reachedEnd)) m_PlayingSpeed = CTimeInterval();
  header.GetBool("Timelapse-Mode", m_Timelapse);
  CStdStr rate;
  if (header.GetText("Frame-Rate", rate)) m_FrameRate = static_cast<float>(std::atof(rate.c_str()));
  if (!frameTime.IsZero()) {
    // The range only widens: frames at 10:00, 10:05 and 09:58 give 09:58 to 10:05, whatever the
    // direction of play.
    if (m_MinimumTime.IsZero() || frameTime < m_MinimumTime) m_MinimumTime = frameTime;
    if (m_MaximumTime.IsZero() || m_MaximumTime < frameTime) m_MaximumTime = frameTime;
  }
}

// Both texts are emptied first, so an autostep of 0 or an unknown time adds no parameter to the
// request.
void CRemotePlayback::GetStreamTexts(SObvCoreDeviceId& recording, CStdStr& autostepText, CStdStr& timeText) {
  CSimpleLockGuard guard(m_Lock);
  recording = m_Recording;
  autostepText.clear();
  timeText.clear();
  if (m_Autostep != 0) autostepText.Format("&autostep=%d", m_Autostep);
  // A new stream goes on from the frame shown last.
  if (!m_CurrentFrameTime.IsZero()) timeText = "&time=" + RemotePlaybackTimeValue(m_CurrentFrameTime);
}

// A null speed means stop.
void CRemotePlayback::ChangeSpeed(const CTimeInterval* speed, bool cue, bool awaitAnswer) {
  CSimpleLockGuard guard(m_Lock);
  if (awaitAnswer) m_SavedSpeed = m_PlayingSpeed;
  m_PlayingSpeed = speed != nullptr ? *speed : CTimeInterval();
  // With the old status gone, the next status other than zero that a part brings belongs to this
  // cue.
  if (cue) m_CueStatus = 0;
}

// After a change from 1000 ms to 2000 ms, a refusal brings back 1000 ms and an acceptance keeps
// 2000 ms. Either way the saved speed becomes zero, which lets the part headers set the speed
// again.
void CRemotePlayback::ConfirmSpeed(bool accepted) {
  CSimpleLockGuard guard(m_Lock);
  if (m_SavedSpeed.IsZero()) return;
  if (!accepted) m_PlayingSpeed = m_SavedSpeed;
  m_SavedSpeed = CTimeInterval();
}

// Holds until a part brings a Timelapse-Mode field of its own.
void CRemotePlayback::SetTimelapse(bool on) {
  CSimpleLockGuard guard(m_Lock);
  m_Timelapse = on;
}

CDateTime CRemotePlayback::GetStartTime() {
  CSimpleLockGuard guard(m_Lock);
  return m_StartTime;
}

CDateTime CRemotePlayback::GetEndTime() {
  CSimpleLockGuard guard(m_Lock);
  return m_EndTime;
}

// Until the first part with a frame time arrives, this is the cue time of the load.
CDateTime CRemotePlayback::GetCurrentFrameTime() {
  CSimpleLockGuard guard(m_Lock);
  return m_CurrentFrameTime;
}

bool CRemotePlayback::IsAtBegin() {
  CSimpleLockGuard guard(m_Lock);
  return m_ReachedBegin;
}

bool CRemotePlayback::IsAtEnd() {
  CSimpleLockGuard guard(m_Lock);
  return m_ReachedEnd;
}

float CRemotePlayback::GetFrameRate() {
  CSimpleLockGuard guard(m_Lock);
  return m_FrameRate;
}

int32_t CRemotePlayback::GetCueStatus() {
  CSimpleLockGuard guard(m_Lock);
  return m_CueStatus;
}

bool CRemotePlayback::IsTimelapse() {
  CSimpleLockGuard guard(m_Lock);
  return m_Timelapse;
}

int64_t CRemotePlayback::GetPlaySpeed() {
  CSimpleLockGuard guard(m_Lock);
  return m_PlayingSpeed.GetValue();
}

// Zero until a part with a frame time has come in since the load.
CDateTime CRemotePlayback::GetMinimumTime() {
  CSimpleLockGuard guard(m_Lock);
  return m_MinimumTime;
}

CDateTime CRemotePlayback::GetMaximumTime() {
  CSimpleLockGuard guard(m_Lock);
  return m_MaximumTime;
}

CStdStr CRemotePlayback::GetLoadName() {
  CSimpleLockGuard guard(m_Lock);
  return m_LoadName;
}

template <class TBase>
bool TRemoteFileDevice<TBase>::LoadRecording(const SRecordingItem& item, const char* name, const CDateTime& start,
                                             const CDateTime& end, const CDateTime& cueTime, int32_t autostep) {
  if (!this->IsCreated()) this->Create(nullptr, nullptr, nullptr);
  // The sound keeps its cue status across loads.
  m_Playback.Reset(item.ID, start, end, cueTime, autostep, name, std::is_base_of_v<CFileCamera, TBase>);
  // The playback state is already reset at this point, so a load that fails here has still given
  // up the previous recording's times and handle.
  if (!AimAtRecordingServer(this->m_Port, item.ID)) return false;
  this->SetName(PlaybackDeviceName(name).c_str());
  this->ClearFailureHold();
  {
    CSimpleLockGuard guard(this->m_StateLock);
    this->m_InUse = true;
  }
  // Emptied before the stream opens, so that no reader gets frames of the previous recording after
  // the load.
  this->m_RingBuffer->Clear();
  this->Open();
  return true;
}

template <class TBase>
void TRemoteFileDevice<TBase>::UnloadFile() {
  // The handle goes first, so the device no longer reports itself ready while the base class
  // unloads.
  m_Playback.ForgetHandle();
  TBase::UnloadFile();
}

template <class TBase>
int32_t TRemoteFileDevice<TBase>::RemoveReader() {
  m_Playback.ForgetHandle();
  return TBase::RemoveReader();
}

// The member bodies live in this source file, so a further base class needs its own line here or
// its users will not link.
template class TRemoteFileDevice<CFileCamera>;
template class TRemoteFileDevice<CFileMicrophone>;
