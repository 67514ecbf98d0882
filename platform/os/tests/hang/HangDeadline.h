#pragma once
// When a test program's hang report speaks, and which limit it speaks of. The program's life is
// a run of stretches, each started by a test's start or end: a test, the time between two tests
// (a suite's set-up or tear-down), the time before the first and after the last. A stretch that
// outlasts the stretch limit is a hang. The program's own limit stands for the runner's time-out:
// a program that reaches it with every stretch short is slow (too much in one shard), not hung.

#include <chrono>

namespace hang {

using Clock = std::chrono::steady_clock;

enum class EOverrun { None, Stretch, Program };

// Zero: no such limit.
struct SHangLimits {
  std::chrono::seconds Stretch{0};
  std::chrono::seconds Program{0};
};

struct SOverrun {
  Clock::time_point When = Clock::time_point::max();
  EOverrun Kind = EOverrun::None;
};

// The first overrun ahead of a program started at programStarted whose current stretch started at
// stretchStarted, if that stretch goes on. Where both limits fall at once, the stretch's wins: that
// stretch has overrun its own limit.
inline SOverrun NextOverrun(const SHangLimits& limits, Clock::time_point programStarted,
                            Clock::time_point stretchStarted) {
  SOverrun next;
  if (limits.Stretch.count() > 0) next = {stretchStarted + limits.Stretch, EOverrun::Stretch};
  if (limits.Program.count() > 0 && programStarted + limits.Program < next.When)
    next = {programStarted + limits.Program, EOverrun::Program};
  return next;
}

}  // namespace hang
