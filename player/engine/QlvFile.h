#pragma once
// A recording the select-file engine plays: loads it through the core interface, positions,
// plays and steps it, and paces itself with a one-shot timer that wakes the engine's core
// thread. Every operation runs on that thread.
//
// Results of the int operations: 0 success; 1 failure (the core interface refused, no
// decoder, no frame); 2 no time range after loading, or no picture could be obtained.

#include <cstdint>

#include "core/runtime/ObvCoreTime.h"
#include "player/engine/FileInformationLite.h"

class CObvQlvCore;
struct SObvCoreExtendedId;
enum class EQlvMediaKind;

enum : int { QLV_FILE_OK = 0, QLV_FILE_FAILED = 1, QLV_FILE_NO_RANGE = 2 };

class CQlvFile : public SFileInformationLite {
 public:
  CQlvFile(const SFileInformationLite& file, CObvQlvCore* engine);
  virtual ~CQlvFile();
  CQlvFile(const CQlvFile&) = delete;
  CQlvFile& operator=(const CQlvFile&) = delete;

  // Load (false), then SetupPlayback when the load worked.
  virtual int Open();
  // `unloadAfterwards`: read the time range only, and close the recording again.
  virtual int Load(bool unloadAfterwards);
  virtual int SetupPlayback();
  virtual int Unload();
  virtual int Play();
  virtual int PlaySlow();
  virtual int PlayFrame(int frames);
  virtual int Stop();
  virtual int Pause();
  virtual int Goto(const SObvCoreTime& time);
  // A pacing timer expired; `continuePlayback` re-arms it.
  virtual int OnPlayTimer(bool continuePlayback);
  virtual int ContinuePlayback(bool sameFrame);
  virtual int StartTimer(uint32_t delay);
  // After it returns the timer never fires; an expiry that came first is ignored by the tick.
  virtual void StopTimer();
  virtual bool IsTimerRunning() const { return m_TimerRunning; }
  virtual SObvCoreTime GetBeginTime() const { return m_Begin; }
  virtual SObvCoreTime GetEndTime() const { return m_End; }
  virtual SObvCoreTime GetCurrentTime();

  // The play speed last passed to the core (a span of recording per second).
  const SObvCoreTime& GetSpeed() const { return m_Speed; }
  void SetSpeed(const SObvCoreTime& speed) { m_Speed = speed; }

 protected:
  // Arms the one-shot timer that sets the engine's event `eventIndex`.
  int ArmTimer(int eventIndex, uint32_t delay);
  // Sleeps between polls; false once the engine is quitting, so waits end early.
  virtual bool PollPause(uint32_t ms) const;
  // Reads begin and end once both have arrived (the core reads a recording's index in the
  // background), waiting at most 300 ms for them; the number of waits (polls of 5 ms where
  // the core access cannot tell when they arrive).
  int PollTimeRange(EQlvMediaKind kind, const SObvCoreExtendedId& id);
  // Cues to `target` clamped into [begin, end] and waits up to 150 ms for the cue to end
  // (a cue still running then is taken as done); 1 when the cue was refused.
  int CueAndWaitOn(EQlvMediaKind kind, const SObvCoreExtendedId& id, const SObvCoreTime& target,
                   const SObvCoreTime& speed, bool clearBuffer);
  // Cues without waiting, only when the recording is 300 ms or more from `target`.
  int CueNearOn(EQlvMediaKind kind, const SObvCoreExtendedId& id, const SObvCoreTime& target,
                const SObvCoreTime& speed, bool clearBuffer);
  SObvCoreTime ClampIntoRange(const SObvCoreTime& target) const;

  bool m_TimerRunning = false;
  uint32_t m_TimerId = 0;
  SObvCoreTime m_Begin;
  SObvCoreTime m_End;
  CObvQlvCore* m_Engine;
  SObvCoreTime m_Speed;
};

// A speed of `seconds` of recording per second of wall time (negative: backwards).
SObvCoreTime QlvSpeedSeconds(int seconds);
// A speed of `milliseconds` of recording per second.
SObvCoreTime QlvSpeedMilliseconds(int milliseconds);
// Whether two times are the same to the millisecond.
bool QlvSameMillisecond(const SObvCoreTime& a, const SObvCoreTime& b);
// A recording standing this near a time is not cued to it again: a cue costs a read from the
// last key frame.
bool QlvStandsNear(const SObvCoreTime& target, const SObvCoreTime& standing);
// Whether a recording's clock stands at `recording` ahead of the play's clock in the way of
// play at `speed` (negative: backwards) and far enough for a cue: off normal speed it plays on
// the core's own clock, and sent back to the play's it would show pictures older than the one
// on screen.
bool QlvRunsAhead(const SObvCoreTime& recording, const SObvCoreTime& clock, int speed);
