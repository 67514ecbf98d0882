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
  const int64_t delta = speed == SPEED_SLOW ? int64_t{elapsed / 5} : int64_t{elapsed} * speed;
  tick = now;
  time = SObvCoreTime::FromMilliseconds(time.ToMilliseconds() + delta);
  return time;
}
