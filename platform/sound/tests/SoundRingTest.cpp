#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "platform/sound/SoundRing.h"

// The play cursor of a device that takes sound ahead of what it plays: it must stand where
// the device is heard, not where it took its last bytes.

namespace {

using sound::CSoundRing;
using Clock = CSoundRing::Clock;
using std::chrono::milliseconds;

constexpr uint32_t kRingBytes = 48000;  // 3 s at 8000 Hz, mono
constexpr uint32_t kPull = 160;         // 10 ms

uint32_t Distance(uint32_t from, uint32_t to) { return (to + kRingBytes - from) % kRingBytes; }

// Bytes taken but not heard at `at`.
uint32_t Unheard(const CSoundRing& ring, Clock::time_point at) {
  uint32_t play = 0;
  uint32_t write = 0;
  ring.GetPositionsAt(&play, &write, at);
  return Distance(play, write);
}

TEST(SoundRingPlayCursor, StandsWhereTheDeviceIsHeard) {
  struct SCase {
    const char* name;
    uint32_t heldMs;  // what the device holds before each pull once it plays
  };
  // A device that plays what it takes at once (a disk), and one that holds 200 ms (a sound
  // server), both pulling 10 ms at a time.
  for (const SCase c : {SCase{"no latency", 0}, SCase{"200 ms", 200}}) {
    SCOPED_TRACE(c.name);
    CSoundRing ring({1, 8000}, kRingBytes);
    ring.SetPlaying(true);
    std::vector<uint8_t> out(kPull);
    const Clock::time_point start = Clock::now();
    // Starting, it fills what it holds at once, then takes 10 ms whenever 10 ms were heard.
    for (uint32_t i = 0; i < c.heldMs / 10; ++i) ASSERT_TRUE(ring.RenderAt(out.data(), kPull, start));
    for (int i = 0; i < 100; ++i) {
      const Clock::time_point pull = start + milliseconds(10 * i);
      ASSERT_TRUE(ring.RenderAt(out.data(), kPull, pull));
      const uint32_t held = c.heldMs * 16;
      ASSERT_EQ(held + kPull, Unheard(ring, pull)) << "pull " << i;
      ASSERT_EQ(held + kPull / 2, Unheard(ring, pull + milliseconds(5))) << "pull " << i;
    }
    // A late pull: the device plays on what it held, and the cursor moves on with it.
    const Clock::time_point last = start + milliseconds(990);
    const uint32_t held = c.heldMs * 16;
    EXPECT_EQ(held, Unheard(ring, last + milliseconds(10)));
    EXPECT_EQ(held > 160 ? held - 160 : 0, Unheard(ring, last + milliseconds(20)));
    EXPECT_EQ(0u, Unheard(ring, last + milliseconds(10 + c.heldMs + 5))) << "all it took was heard";

    // Stopped, it takes nothing more; started again, it still holds as much before each pull.
    ring.SetPlaying(false);
    EXPECT_EQ(0u, Unheard(ring, last + milliseconds(30)));
    ring.SetPlaying(true);
    const Clock::time_point again = last + milliseconds(2000);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(ring.RenderAt(out.data(), kPull, again + milliseconds(10 * i)));
    EXPECT_EQ(held + kPull, Unheard(ring, again + milliseconds(90)));
  }
}

// A sound server's new stream takes its first bytes at once and plays them a second or more
// later; a device that stalls plays on from what it had left, whatever it held before.
TEST(SoundRingPlayCursor, ADeviceThatDoesNotComeBackForMoreHasNotBegunAndAStallIsCountedAnew) {
  CSoundRing ring({1, 8000}, kRingBytes);
  ring.SetPlaying(true);
  std::vector<uint8_t> out(kPull);
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(ring.RenderAt(out.data(), kPull, start));
  EXPECT_EQ(kPull / 2, Unheard(ring, start + milliseconds(5)));
  EXPECT_EQ(kPull, Unheard(ring, start + milliseconds(25))) << "not back within twice its pull: nothing heard";
  EXPECT_EQ(kPull, Unheard(ring, start + milliseconds(1500)));

  // It begins: 200 ms held before each pull.
  const Clock::time_point begun = start + milliseconds(1500);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(ring.RenderAt(out.data(), kPull, begun));
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(ring.RenderAt(out.data(), kPull, begun + milliseconds(10 * i)));
  EXPECT_EQ(200u * 16 + kPull, Unheard(ring, begun + milliseconds(490)));

  // A stall of half a second: the device played out what it held and comes back empty.
  const Clock::time_point after = begun + milliseconds(1000);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(ring.RenderAt(out.data(), kPull, after + milliseconds(10 * i)));
  EXPECT_EQ(kPull, Unheard(ring, after + milliseconds(90)));
}

// Every sound card's clock is off its nominal rate by some parts in a million: over ten
// minutes that comes to more than a picture, which the cursor must not take for latency.
TEST(SoundRingPlayCursor, KeepsToADeviceThatPlaysOffItsNominalRateForTenMinutes) {
  struct SCase {
    const char* name;
    double offPerMillion;
  };
  for (const SCase c : {SCase{"nominal", 0}, SCase{"fast", 100}, SCase{"slow", -100}}) {
    SCOPED_TRACE(c.name);
    CSoundRing ring({1, 8000}, kRingBytes);
    ring.SetPlaying(true);
    const double rate = 16000.0 * (1 + c.offPerMillion * 1e-6);  // bytes a second it plays
    constexpr double kHeld = 1600;                                // 100 ms it keeps ahead
    constexpr uint32_t kTake = 512;                               // 32 ms a pull
    std::vector<uint8_t> out(kTake);
    const Clock::time_point start = Clock::now();
    const auto at = [&](double seconds) {
      return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    uint64_t pulled = 0;
    uint32_t seed = 1;
    double worstMs = 0;
    double worstAt = 0;
    double checked = 0;
    while (checked < 600) {
      // It fills what it keeps ahead at once, then pulls whenever it holds less, its thread
      // woken up to 8 ms late.
      seed = seed * 1103515245u + 12345u;
      const double late = static_cast<double>((seed >> 16) % 9) / 1000.0;
      const double seconds = pulled < kHeld ? 0 : (static_cast<double>(pulled) - kHeld) / rate + late;
      ASSERT_TRUE(ring.RenderAt(out.data(), kTake, at(seconds)));
      pulled += kTake;
      // Half way to the next pull, about once a second.
      const double between = seconds + 0.016;
      if (seconds > 0 && between >= checked + 1) {
        const double heard = static_cast<double>(pulled) - std::max(0.0, rate * between);
        const double errorMs = (Unheard(ring, at(between)) - heard) / 16.0;
        if (std::abs(errorMs) > worstMs) {
          worstMs = std::abs(errorMs);
          worstAt = between;
        }
        checked = between;
      }
    }
    EXPECT_LT(worstMs, 10.0) << "at " << worstAt << " s";
  }
}

// A sound server's stream as SDL feeds it: the server plays what it holds at its rate and asks
// for more whenever it holds less than it keeps; SDL's thread brings it, late on a busy
// machine. Brought too late, the server has played out what it held and plays silence
// meanwhile: that time is lost to the sound, not a change of the device's pace.
class CServerStream {
 public:
  // A server that keeps `keepMs` ahead of what it plays.
  CServerStream(CSoundRing& ring, Clock::time_point start, double keepMs)
      : m_Ring(&ring), m_Start(start), m_Keep(keepMs * kRate / 1000) {}
  static constexpr double kRate = 16000;   // bytes a second, 8000 Hz mono
  static constexpr uint32_t kTake = 512;   // 32 ms a pull

  // Goes on with another ring, as the device does when the next buffer of its format comes.
  void Feed(CSoundRing& ring) { m_Ring = &ring; }
  // The next pull, `lateSeconds` after it is due (after as many as the server asks for at once).
  void Pull(double lateSeconds) {
    const double due = m_Seconds + std::max(0.0, m_Held - m_Keep) / kRate;
    PlayTo(due + lateSeconds);
    do {
      ASSERT_TRUE(m_Ring->RenderAt(m_Out, kTake, At(m_Seconds)));
      m_Held += kTake;
    } while (m_Held <= m_Keep);
  }
  double Seconds() const { return m_Seconds; }
  // The error of the ring's play cursor in ms half way to the next pull (positive: the
  // cursor stands before what is heard).
  double CursorErrorMs() const {
    const double between = m_Seconds + std::max(0.0, m_Held - m_Keep) / kRate / 2;
    const double unheard = std::max(0.0, m_Held - (between - m_Seconds) * kRate);
    uint32_t play = 0;
    uint32_t write = 0;
    m_Ring->GetPositionsAt(&play, &write, At(between));
    const double shown = (write + m_Ring->Size() - play) % m_Ring->Size();
    return (shown - unheard) / (kRate / 1000);
  }

 private:
  Clock::time_point At(double seconds) const {
    return m_Start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }
  void PlayTo(double seconds) {
    m_Held = std::max(0.0, m_Held - (seconds - m_Seconds) * kRate);
    m_Seconds = seconds;
  }

  CSoundRing* m_Ring;
  Clock::time_point m_Start;
  double m_Keep;
  double m_Seconds = 0;
  double m_Held = 0;
  uint8_t m_Out[kTake] = {};
};

// Minutes of a busy machine, whose late pulls cost the sound a percent of its time, then a
// quiet one: what the device held is never taken from the time lost, neither in the play
// nor in the next ones on the same device.
TEST(SoundRingPlayCursor, KeepsToAServerStreamThatLosesTimeOnABusyMachine) {
  struct SCase {
    const char* name;
    double keepMs;    // what the server keeps ahead of what it plays
    uint32_t mostLateMs;  // SDL's pulls in the busy minutes come less late than this
  };
  // A server that keeps a pull's worth plays out what it held when a pull comes 100 ms late;
  // one that keeps 300 ms plays on through a pull 250 ms late, and that is no stall.
  for (const SCase c : {SCase{"64 ms kept", 64, 100}, SCase{"300 ms kept", 300, 250}}) {
    SCOPED_TRACE(c.name);
    const Clock::time_point start = Clock::now();
    CSoundRing ring({1, 8000}, kRingBytes);
    ring.SetPlaying(true);
    CServerStream stream(ring, start, c.keepMs);
    uint32_t seed = 7;
    const auto random = [&seed](uint32_t below) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % below;
    };
    double worstMs = 0;
    double worstAt = 0;
    const auto check = [&] {
      const double error = std::abs(stream.CursorErrorMs());
      if (stream.Seconds() > 1 && error > worstMs) {
        worstMs = error;
        worstAt = stream.Seconds();
      }
    };
    // Two minutes quiet, three busy (SDL's thread up to 10 ms late, and one pull in 40 from
    // 30 ms up to the case's latest late), then three quiet again.
    const auto busy = [&](double seconds) { return seconds >= 120 && seconds < 300; };
    while (stream.Seconds() < 480) {
      const bool stalled = busy(stream.Seconds()) && random(40) == 0;
      stream.Pull((stalled ? 30 + random(c.mostLateMs - 30) : busy(stream.Seconds()) ? random(11) : random(3)) / 1000.0);
      check();
    }
    EXPECT_LT(worstMs, 40.0) << worstMs << " at " << worstAt << " s";

    // The next play goes on with the same device in another ring: it holds what it held.
    CSoundRing next({1, 8000}, kRingBytes);
    next.SetDeviceHold(ring.GetDeviceHold());
    next.SetPlaying(true);
    stream.Feed(next);
    worstMs = 0;
    const double from = stream.Seconds();
    while (stream.Seconds() < from + 60) {
      stream.Pull(random(3) / 1000.0);
      check();
    }
    EXPECT_LT(worstMs, 40.0) << "at " << worstAt << " s, in the next play";
  }
}

TEST(SoundRingPlayCursor, ADeviceThatPlaysWhatItTakesAtOnceHasItsCursorAtTheWriteCursor) {
  CSoundRing ring({2, 48000}, 192000 * 3);
  ring.SetPlaying(true);
  std::vector<uint8_t> out(1920);
  ASSERT_TRUE(ring.Render(out.data(), 1920));
  uint32_t play = 0;
  uint32_t write = 0;
  ring.GetPositions(&play, &write);
  EXPECT_EQ(1920u, write);
  EXPECT_EQ(write, play);
}

// A device that says how much of what it took it still holds (a sound server): the play cursor
// runs from what it said at the nominal rate while it plays, and a stop that drops what it held
// gives those bytes back. 8000 Hz mono: 16 bytes a millisecond.
TEST(SoundRingPlayCursor, ADeviceThatTellsWhatItHoldsIsHeardWhereItSaid) {
  enum class EStep { Pull, Report, ReportStill, TakeBack, Stop };
  struct SStep {
    EStep Kind;
    int AtMs;
    uint32_t Bytes = 0;  // pulled, or held as reported
  };
  struct SCase {
    const char* Name;
    std::vector<SStep> Steps;
    int CheckMs;
    uint32_t Play;  // the cursors from where the ring started
    uint32_t Write;
  };
  const std::vector<SCase> cases = {
      {"filled, not started yet: nothing heard however long it waits",
       {{EStep::Pull, 0, 4000}, {EStep::ReportStill, 0, 4000}}, 500, 0, 4000},
      {"playing: the cursor runs from the report", {{EStep::Pull, 0, 4000}, {EStep::Report, 0, 4000}}, 100, 1600, 4000},
      {"a pull after the report comes behind what was still held",
       {{EStep::Pull, 0, 4000}, {EStep::Report, 0, 4000}, {EStep::Pull, 20, 320}}, 40, 640, 4320},
      {"a report overrules what the pulls made of it",
       {{EStep::Pull, 0, 4000}, {EStep::Report, 0, 4000}, {EStep::Report, 50, 2000}}, 50, 2000, 4000},
      {"a thread woken late: the device plays out what it held, the cursor stops at the write cursor",
       {{EStep::Pull, 0, 4000}, {EStep::Report, 0, 4000}}, 400, 4000, 4000},
      {"holding more than this play gave it: none of it is heard yet",
       {{EStep::Pull, 0, 4000}, {EStep::Report, 0, 20000}}, 100, 0, 4000},
      {"before any report the pulls are what it holds", {{EStep::Pull, 0, 4000}, {EStep::Pull, 10, 320}}, 300, 0, 4320},
      {"dropped while playing: what was not heard goes back",
       {{EStep::Pull, 0, 4000}, {EStep::Report, 0, 4000}, {EStep::TakeBack, 100}}, 200, 1600, 1600},
      {"dropped before it played: all of it goes back",
       {{EStep::Pull, 0, 4000}, {EStep::ReportStill, 0, 4000}, {EStep::TakeBack, 100}}, 200, 0, 0},
      {"dropped after it played out: nothing goes back",
       {{EStep::Pull, 0, 4000}, {EStep::Report, 0, 4000}, {EStep::TakeBack, 300}}, 400, 4000, 4000},
      {"after a drop the next pulls wait for the device's word that it plays",
       {{EStep::Pull, 0, 4000}, {EStep::Report, 0, 4000}, {EStep::TakeBack, 100}, {EStep::Pull, 100, 4000}}, 300, 1600,
       5600},
      {"stopped and dropped, then started: the play goes on where the sound stopped",
       {{EStep::Pull, 0, 4000},
        {EStep::Report, 0, 4000},
        {EStep::Stop, 100},
        {EStep::TakeBack, 100},
        {EStep::Pull, 150, 4000},
        {EStep::Report, 150, 4000}},
       200, 2400, 5600},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CSoundRing ring({1, 8000}, kRingBytes);
    ring.SetPlaying(true);
    const Clock::time_point start = Clock::now();
    for (const SStep& step : c.Steps) {
      const Clock::time_point at = start + milliseconds(step.AtMs);
      std::vector<uint8_t> out(step.Bytes);
      switch (step.Kind) {
        case EStep::Pull:
          ring.SetPlaying(true);
          ASSERT_TRUE(ring.RenderReported(out.data(), step.Bytes, at));
          break;
        case EStep::Report:
        case EStep::ReportStill:
          ring.ReportHeld(step.Bytes, at, step.Kind == EStep::Report);
          break;
        case EStep::TakeBack:
          ring.TakeBackHeld(at);
          break;
        case EStep::Stop:
          ring.SetPlaying(false);
          break;
      }
    }
    uint32_t play = 0;
    uint32_t write = 0;
    ring.GetPositionsAt(&play, &write, start + milliseconds(c.CheckMs));
    EXPECT_EQ(c.Play, play);
    EXPECT_EQ(c.Write, write);
  }
}

// Stopped, the ring gives a device nothing; a drop gives back no more than the ring holds.
TEST(SoundRingPlayCursor, ADeviceThatTellsWhatItHoldsTakesNothingWhileStopped) {
  CSoundRing ring({1, 8000}, 1600);
  std::vector<uint8_t> out(320, 0x55);
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(ring.RenderReported(out.data(), 320, start));
  EXPECT_EQ(std::vector<uint8_t>(320, 0), out) << "silence";
  ring.ReportHeld(100000, start, false);  // more than the ring: a device that held another ring's sound too
  ring.TakeBackHeld(start);
  uint32_t play = 0;
  uint32_t write = 0;
  ring.GetPositionsAt(&play, &write, start);
  EXPECT_EQ(0u, write);
  EXPECT_EQ(write, play);
}

}  // namespace
