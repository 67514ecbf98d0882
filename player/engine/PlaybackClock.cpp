#include "player/engine/PlaybackClock.h"

#include "platform/os/TickCount.h"

void SPlaybackClock::Reset(const SObvCoreTime& at) {
  time = at;
  tick = 0;
  speed = 0;
  paused = true;
}

void SPlaybackClock::Start(const SObvCoreTime& at, int newSpeed) {
  time = at;
  speed = newSpeed;
  paused = false;
  tick = os::GetTickCount();
}

void SPlaybackClock::Pause() { paused = true; }

void SPlaybackClock::Resume() {
  paused = false;
  tick = os::GetTickCount();
}

SObvCoreTime SPlaybackClock::GetNow() {
  if (paused) return time;
  const uint32_t now = os::GetTickCount();
  const uint32_t elapsed = now - tick;
  if (speed == SPEED_SLOW) {
    // The milliseconds short of a whole one of slow time stay for the next read: dropped, a
    // clock read every few milliseconds would hardly move.
    time = SObvCoreTime::FromMilliseconds(time.ToMilliseconds() + int64_t{elapsed / 5});
    tick += elapsed / 5 * 5;
    return time;
  }
  const int64_t delta = int64_t{elapsed} * speed;
  tick = now;
  time = SObvCoreTime::FromMilliseconds(time.ToMilliseconds() + delta);
  return time;
}
