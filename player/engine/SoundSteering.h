#pragma once
// Synchronised play at normal speed keeps the pictures on the sound that is heard: the
// sound device plays at its own pace, so the pictures follow it, not the other way round.
// When play starts, the pictures wait until the sound of their time is heard; then the
// pictures' clock is steered towards the sound by changes of its speed (a few percent, a
// half at most while it catches up with a stall of the sound), which no one sees, instead
// of jumps of the sound, which everyone hears. A device that plays steadily a little slower or
// faster than its rate would leave the pictures a steady lead (a second's worth of the
// difference); what lead remains while the two are in step is added up into a lasting change
// of speed, which takes it away.
//
// A plain record of the synchronised play's state; its owner guards it. Times are tick
// counts (ms).

#include <cstdint>

struct SSoundSteering {
  enum : int {
    NORMAL_SPEED = 1000,   // recording ms a second
    WAIT_FOR_SOUND_MS = 2500,  // a sound server's new stream plays after a second or more
    IN_STEP_MS = 40,       // a lead up to this is added up into the lasting change
    LARGEST_DRIFT = 100,   // ms a second the lasting change comes to at most
  };

  // How hard a lead is steered away: the share of it taken away a second, the share added up
  // into the lasting change a second, and the most the speed changes (ms a second). Pictures
  // that follow the sound heard catch up with a stall of the sound that a busy machine causes
  // within a fraction of a second, while the few milliseconds the sound heard is misjudged
  // change their pace by a few percent, which no one sees. A recording steered to a clock by
  // its pictures' leads, measured once a picture, is steered gently (`Gentle`).
  double gainPerSecond = 4.0;
  double learnPerSecond = 1.0;
  int largestChange = 500;
  static SSoundSteering Gentle() {
    SSoundSteering steering;
    steering.gainPerSecond = 1.0;
    steering.learnPerSecond = 0.5;
    steering.largestChange = 200;
    return steering;
  }

  bool waiting = false;    // the pictures wait for the sound to reach `fromMs`
  int64_t fromMs = 0;
  uint32_t waitUntil = 0;  // then they start without it
  int speed = NORMAL_SPEED;
  double offsetMs = 0;     // the pictures' lead over a clock at normal speed, at `since`
  uint32_t since = 0;
  double driftMs = 0;      // the lasting change, ms a second (positive: slower)
  uint32_t steeredAt = 0;  // the last Steer

  void Wait(int64_t frameMs, uint32_t now);
  // The sound heard has reached the picture, or it has not come in time.
  bool MayStart(bool heard, int64_t heardMs, uint32_t now) const;
  // Normal speed from `now` on, no lead.
  void Start(uint32_t now);
  // The pictures' lead over a clock at normal speed from the start.
  double Offset(uint32_t now) const;
  // Moves the pictures' clock by `ms`: it follows the pictures the recording shows, whose
  // clock the recording keeps itself and restarts on each change of speed.
  void Shift(double ms) { offsetMs += ms; }
  // The speed for the pictures' lead over the sound heard (ms, positive when the pictures
  // are ahead); true when it changed. A lead up to `inStepMs` is added up into the lasting
  // change.
  bool Steer(double leadMs, uint32_t now, double inStepMs = IN_STEP_MS);
};

// A recording played on a clock it does not keep itself: each picture it hands out tells how
// far its own clock is ahead of the play's, and its speed is steered gently toward the play's
// clock both ways (slower ahead, faster behind), so that at normal speed the pictures come at
// their time and none is passed over. A recording in step hands a picture out up to a period
// before its time: the core hands out the frame at or after its clock's time, as soon as the
// one before is due; a reader may hand out the one at or before it. The steering aims between
// the two, at half a period early, where neither a step that comes late makes a picture late
// nor a recording a little ahead passes over one; a lead within that period is in step. One
// handed out more than a period early waits for the clock, and the recording stands
// meanwhile: played on, it would pass over the next. The clock is never moved to a picture.
// Both engines pace their recordings so.
struct SRecordingPace {
  enum class EStep { Keep, NewSpeed, Cue };
  // The recording this far from the clock is cued to it rather than steered.
  static constexpr int64_t STEER_RANGE_MS = 300;
  // What a step found; times in recorded ms.
  struct SFound {
    const void* recording = nullptr;  // the one play is in: another starts the steering anew
    int64_t recordingMs = 0;          // where the recording stands
    int64_t clockMs = 0;
    int64_t pictureMs = 0;  // a new picture the recording handed out at this step; 0 none
    int64_t waitingMs = 0;  // a picture handed out early that waits for the clock; 0 none
    int64_t periodMs = 0;   // the recording's period; 0 unknown
    uint32_t plannedMs = 0;  // the step was due this long after the one before
  };

  const void* recording = nullptr;
  uint32_t stepTick = 0;
  double leadMs = 0;  // the recording ahead of where it is in step, averaged over a few pictures
  bool stands = false;
  int speedSet = SSoundSteering::NORMAL_SPEED;  // what the recording was set to play at last
  SSoundSteering steering = SSoundSteering::Gentle();

  // Ends the steering: the recording plays at the clock's speed until a step starts it anew.
  void Reset() {
    recording = nullptr;
    stands = false;
    steering.speed = SSoundSteering::NORMAL_SPEED;
  }
  EStep Step(const SFound& found, uint32_t now);
  // The speed for the recording (recording ms a second) when the play's clock runs at
  // `clockSpeed`: 0 while it stands.
  int Speed(int clockSpeed) const;
  // Whether that speed differs from the one set last; notes it as set.
  bool TakeChange(int clockSpeed);
};
