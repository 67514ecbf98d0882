#include "player/engine/SoundSteering.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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

bool SSoundSteering::Steer(double leadMs, uint32_t now, double inStepMs) {
  // A longer gap between steps is no steady lead, nor is the lead of a stall of the sound.
  constexpr uint32_t kLongestStepMs = 100;
  const double seconds = std::min<uint32_t>(now - steeredAt, kLongestStepMs) / 1000.0;
  steeredAt = now;
  if (std::abs(leadMs) <= inStepMs) {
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

SRecordingPace::EStep SRecordingPace::Step(const SFound& found, uint32_t now) {
  constexpr int64_t kSlackMs = 5;
  if (std::llabs(found.recordingMs - found.clockMs) >= STEER_RANGE_MS) {
    recording = nullptr;
    stands = false;
    return EStep::Cue;
  }
  if (recording != found.recording) {
    // Entered or cued just now: it plays at the clock's speed from where it stands (a
    // recording left standing goes on).
    recording = found.recording;
    stepTick = now;
    leadMs = 0;
    stands = false;
    steering.Start(now);
    return EStep::NewSpeed;
  }
  const uint32_t sinceStep = now - stepTick;
  stepTick = now;
  const bool wasStanding = stands;
  stands = found.waitingMs != 0 &&
           (stands || (found.periodMs > 0 && found.waitingMs - found.clockMs > found.periodMs + kSlackMs));
  if (found.pictureMs != 0) {
    // The recording's clock turned to this picture between the last step and this one. The
    // picture is taken at the first step after that, half a step's lateness late on average:
    // the recording leads the clock by as much.
    const double early = found.periodMs > 0 ? double(found.periodMs) / 2.0 : 0.0;
    const double lead =
        double(found.pictureMs - found.clockMs) - early + (double(sinceStep) - double(found.plannedMs)) / 2.0;
    leadMs += (lead - leadMs) / 4;
    if (!stands) steering.Steer(leadMs, now, found.periodMs > 0 ? early : double{SSoundSteering::IN_STEP_MS});
  }
  return stands != wasStanding || found.pictureMs != 0 ? EStep::NewSpeed : EStep::Keep;
}

int SRecordingPace::Speed(int clockSpeed) const {
  return stands ? 0 : std::max(clockSpeed + steering.speed - SSoundSteering::NORMAL_SPEED, 1);
}

bool SRecordingPace::TakeChange(int clockSpeed) {
  const int speed = Speed(clockSpeed);
  if (speed == speedSet) return false;
  speedSet = speed;
  return true;
}
