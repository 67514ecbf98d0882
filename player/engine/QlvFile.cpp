/*
 * Gives the recordings a common base: a time range, one pacing timer, and bounded waits on the
 * core. The playback operations here only report success, so a derived class overrides the ones it
 * needs. PollTimeRange stores the range that ClampIntoRange later holds a cue to. ArmTimer and
 * PollPause go through the engine, so an object built with a null engine must override or avoid
 * them.
 */
#include "player/engine/QlvFile.h"

#include <cstdlib>

#include "core/runtime/DeviceId.h"
#include "platform/os/EventTimer.h"
#include "platform/os/TickCount.h"
#include "player/engine/ObvQlvCore.h"
#include "player/engine/QlvCoreAccess.h"

namespace {

constexpr int kTimeRangeWaitMs = 5000;

}  // namespace

CQlvFile::CQlvFile(const SFileInformationLite& file, CObvQlvCore* engine)
    : SFileInformationLite(file), m_Engine(engine) {}

// A virtual call in a destructor reaches only this class's version, so a derived class with a
// timer of its own must stop it in its own destructor.
CQlvFile::~CQlvFile() { StopTimer(); }

int CQlvFile::Open() {
  const int result = Load(false);
  return result == QLV_FILE_OK ? SetupPlayback() : result;
}

int CQlvFile::Load(bool) { return QLV_FILE_OK; }
int CQlvFile::SetupPlayback() { return QLV_FILE_OK; }

int CQlvFile::Unload() {
  StopTimer();
  m_Begin = SObvCoreTime();
  m_End = SObvCoreTime();
  return QLV_FILE_OK;
}

int CQlvFile::Play() { return QLV_FILE_OK; }
int CQlvFile::PlaySlow() { return QLV_FILE_OK; }
int CQlvFile::PlayFrame(int) { return QLV_FILE_OK; }
int CQlvFile::Stop() { return QLV_FILE_OK; }
int CQlvFile::Pause() { return QLV_FILE_OK; }
int CQlvFile::Goto(const SObvCoreTime&) { return QLV_FILE_OK; }
int CQlvFile::OnPlayTimer(bool) { return QLV_FILE_OK; }
int CQlvFile::ContinuePlayback(bool) { return QLV_FILE_OK; }
int CQlvFile::StartTimer(uint32_t) { return QLV_FILE_OK; }

void CQlvFile::StopTimer() {
  // Id 0 means no timer is armed, which makes a second call harmless.
  if (m_TimerId != 0) os::KillTimerEvent(m_TimerId);
  m_TimerId = 0;
  m_TimerRunning = false;
}

SObvCoreTime CQlvFile::GetCurrentTime() { return SObvCoreTime(); }

int CQlvFile::ArmTimer(int eventIndex, uint32_t delay) {
  m_TimerId = os::SetTimerEvent(delay, m_Engine->GetEvent(eventIndex));
  m_TimerRunning = true;
  return QLV_FILE_OK;
}

bool CQlvFile::PollPause(uint32_t ms) const {
  if (m_Engine->IsQuitting()) return false;
  os::Sleep(ms);
  return true;
}

int CQlvFile::PollTimeRange(EQlvMediaKind kind, const SObvCoreExtendedId& id) {
  IQlvCoreAccess& core = GetQlvCoreAccess();
  // The core tells when the recording's index has been read, or could not be; only an access
  // that cannot tell is asked again and again. A file cut short is scanned to its last good
  // frame, which on a busy machine takes far longer than the polls' 300 ms: the wait bounds a
  // hang, not a slow scan.
  const int waited = core.WaitForTimeRange(kind, id, kTimeRangeWaitMs);
  if (waited >= 0) {
    core.GetStartTime(kind, id, &m_Begin);
    core.GetEndTime(kind, id, &m_End);
    // Only the answer 1 counts as no wait; otherwise one wait is reported, whatever times were
    // read above.
    return waited == 1 ? 0 : 1;
  }
  int waits = 0;
  // At most 60 passes of 5 ms. A range first seen on the third pass returns 2; 0 means it was
  // there at once.
  for (int pass = 0; pass < 60; ++pass) {
    core.GetStartTime(kind, id, &m_Begin);
    core.GetEndTime(kind, id, &m_End);
    if (m_Begin.GetSeconds() > 0 && m_End.GetSeconds() > 0) break;
    ++waits;
    if (!PollPause(5)) break;
  }
  return waits;
}

SObvCoreTime CQlvFile::ClampIntoRange(const SObvCoreTime& target) const {
  if (target.IsBefore(m_Begin)) return m_Begin;
  if (target.IsAfter(m_End)) return m_End;
  return target;
}

int CQlvFile::CueAndWaitOn(EQlvMediaKind kind, const SObvCoreExtendedId& id, const SObvCoreTime& target,
                           const SObvCoreTime& speed, bool clearBuffer) {
  IQlvCoreAccess& core = GetQlvCoreAccess();
  if (core.Cue(kind, id, ClampIntoRange(target), speed, clearBuffer) != 1) return QLV_FILE_FAILED;
  // 30 polls of 5 ms make the 150 ms limit. Running out of polls, or a quitting engine, still
  // returns success.
  for (int poll = 0; poll < 30; ++poll) {
    int status = 0;
    core.GetCueStatus(kind, id, &status);
    if (status == 1 || status == 2) break;
    if (!PollPause(5)) break;
  }
  return QLV_FILE_OK;
}

int CQlvFile::CueNearOn(EQlvMediaKind kind, const SObvCoreExtendedId& id, const SObvCoreTime& target,
                        const SObvCoreTime& speed, bool clearBuffer) {
  IQlvCoreAccess& core = GetQlvCoreAccess();
  SObvCoreTime current;
  core.GetCurrentTime(kind, id, &current);
  // Unlike in CueAndWaitOn the target is not clamped. When the recording is already near, no cue
  // is sent and `speed` goes unused.
  if (!QlvStandsNear(target, current) && core.Cue(kind, id, target, speed, clearBuffer) != 1) return QLV_FILE_FAILED;
  return QLV_FILE_OK;
}

bool QlvStandsNear(const SObvCoreTime& target, const SObvCoreTime& standing) {
  // Strictly less: 299 ms either way is near, 300 ms is not.
  return std::llabs(target.ToMilliseconds() - standing.ToMilliseconds()) < 300;
}

bool QlvRunsAhead(const SObvCoreTime& recording, const SObvCoreTime& clock, int speed) {
  // With the clock at 10,000 ms and speed 2, a recording at 10,400 runs ahead and one at 10,200
  // does not; at speed -1 one at 9,600 does.
  return !QlvStandsNear(clock, recording) && (speed < 0 ? recording.IsBefore(clock) : recording.IsAfter(clock));
}

SObvCoreTime QlvSpeedSeconds(int seconds) { return SObvCoreTime::FromSpan(0, 0, 0, 0, seconds, 0); }

SObvCoreTime QlvSpeedMilliseconds(int milliseconds) {
  return SObvCoreTime::FromSpan(0, 0, 0, 0, 0, milliseconds);
}

bool QlvSameMillisecond(const SObvCoreTime& a, const SObvCoreTime& b) {
  return a.ToMilliseconds() == b.ToMilliseconds();
}
