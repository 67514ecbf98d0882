#pragma once
// The media clock of synchronised and index-mode playback: a time that moves on with the
// tick count at a speed. Not thread-safe: its owner guards it.

#include <cstdint>

#include "core/runtime/ObvCoreTime.h"

struct SPlaybackClock {
  // Speed 200 runs at one fifth of normal; -1 runs backwards; 0 stands still.
  enum : int { SPEED_SLOW = 200 };

  SObvCoreTime time;
  uint32_t tick = 0;
  int speed = 0;
  bool paused = true;

  // Stands still at `at`.
  void Reset(const SObvCoreTime& at);
  void Start(const SObvCoreTime& at, int newSpeed);
  // Stops where the last reading left it (no advance first).
  void Pause();
  // Runs on from the stored time, from now.
  void Resume();
  void SetSpeed(int newSpeed) { speed = newSpeed; }
  int GetSpeed() const { return speed; }
  // Advances by the ticks elapsed times the speed and returns the time; unchanged while
  // paused. Sub-millisecond parts are dropped on each advance.
  SObvCoreTime GetNow();
};
