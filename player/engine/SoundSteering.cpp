#include "player/engine/SoundSteering.h"

#include <algorithm>
#include <cmath>

void SSoundSteering::Wait(int64_t frameMs, uint32_t now) {
  waiting = true;
  fromMs = frameMs;
  waitUntil = now + WAIT_FOR_SOUND_MS;
}

bool SSoundSteering::MayStart(bool heard, int64_t heardMs, uint32_t now) const {
  if (!waiting) return true;
  return (heard && heardMs >= fromMs) || static_cast<int32_t>(now - waitUntil) >= 0;
}

void SSoundSteering::Start(uint32_t now) {
  waiting = false;
  speed = NORMAL_SPEED;
  offsetMs = 0;
  since = now;
  driftMs = 0;
  steeredAt = now;
}

double SSoundSteering::Offset(uint32_t now) const {
  return offsetMs + (speed - NORMAL_SPEED) / 1000.0 * static_cast<double>(static_cast<uint32_t>(now - since));
}

bool SSoundSteering::Steer(double leadMs, uint32_t now) {
  // A longer gap between steps is no steady lead, nor is the lead of a stall of the sound.
  constexpr uint32_t kLongestStepMs = 100;
  const double seconds = std::min<uint32_t>(now - steeredAt, kLongestStepMs) / 1000.0;
  steeredAt = now;
  if (std::abs(leadMs) <= double{IN_STEP_MS}) {
    driftMs = std::clamp(driftMs + learnPerSecond * leadMs * seconds, double{-LARGEST_DRIFT}, double{LARGEST_DRIFT});
  }
  // A lasting change below a millisecond a second changes nothing.
  const double limit = largestChange;
  const double change = std::clamp(std::round(gainPerSecond * leadMs) + std::trunc(driftMs), -limit, limit);
  const int wanted = NORMAL_SPEED - static_cast<int>(change);
  if (wanted == speed) return false;
  offsetMs = Offset(now);
  since = now;
  speed = wanted;
  return true;
}
