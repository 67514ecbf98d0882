#pragma once
// A sound device for the engine's tests that plays in real time, keeping every sample heard,
// and what was heard of a sound whose samples count up (CFakeCore's counting sound).

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sound/VirtualSoundClock.h"

namespace enginetest {

constexpr int kCountingRate = 8000;  // of the fake core's sound
constexpr int kCountingWrap = 30000;  // its samples count from 1 to this, then from 1 again

// What a device played: every sample (silence included), and how many had been played by
// each wall ms the device's thread woke at.
struct SHeardLog {
  std::vector<int16_t> samples;
  std::vector<std::pair<double, size_t>> counts;
  // The wall ms of the device's wake that played sample `index`.
  double WallAt(size_t index) const {
    const auto played = std::upper_bound(counts.begin(), counts.end(), index,
                                         [](size_t i, const std::pair<double, size_t>& c) { return i < c.second; });
    if (played != counts.end()) return played->first;
    return counts.empty() ? 0 : counts.back().first;
  }
};

// A control the test gave the engine: when it was pressed and when the engine reported taking
// it (wall ms; 0 not known).
struct SControlAt {
  std::string name;
  double pressedMs = 0;
  double tookMs = 0;
};

// The virtual sound device, played at `pace` times real time (a device a little slow on its
// rate plays at less than 1), keeping every sample heard.
class CPacedDevice {
 public:
  CPacedDevice(sound::CVirtualSoundClock& clock, double pace) : m_Clock(clock), m_Pace(pace) {
    m_Thread = std::thread([this] { Run(); });
  }
  ~CPacedDevice() {
    {
      std::lock_guard<std::mutex> guard(m_Mutex);
      m_Quit = true;
    }
    m_Thread.join();
  }
  // Waits until `done` holds for the samples heard (under the lock); false after a guard time.
  bool WaitFor(const std::function<bool(const std::vector<int16_t>&, double)>& done) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return done(m_Heard, m_PlayedMs); });
  }
  std::vector<int16_t> Heard() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Heard;
  }
  // From now on the device plays at `pace` times real time.
  void SetPace(double pace) { m_Pace.store(pace); }
  SHeardLog Log() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return SHeardLog{m_Heard, m_Counts};
  }
  double PlayedMs() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_PlayedMs;
  }
  // The recorded ms (past the recording's begin) of a counting sound heard last at wall `ms`;
  // -1 before any.
  double HeardAt(double ms) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    const auto after = std::upper_bound(m_HeardAt.begin(), m_HeardAt.end(), std::pair{ms, int16_t{32767}});
    return after == m_HeardAt.begin() ? -1 : double(std::prev(after)->second) * 1000 / kCountingRate;
  }
  // Whether the device's thread woke at least every `gapMs` through the `beforeMs` up to wall
  // `ms`: a busy machine may keep it from running a while, and meanwhile nothing is heard.
  bool RanSteadilyBefore(double ms, double beforeMs, double gapMs) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    auto it = std::lower_bound(m_Counts.begin(), m_Counts.end(), std::pair{ms - beforeMs, size_t{0}});
    if (it == m_Counts.begin() || it == m_Counts.end()) return false;
    double last = std::prev(it)->first;
    for (; it != m_Counts.end() && it->first <= ms; ++it) {
      if (it->first - last > gapMs) return false;
      last = it->first;
    }
    return ms - last <= gapMs;
  }
  // How many samples (silence included) had been played by wall `ms`.
  size_t PlayedBy(double ms) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    const auto after = std::upper_bound(m_Counts.begin(), m_Counts.end(), std::pair{ms, SIZE_MAX});
    return after == m_Counts.begin() ? 0 : std::prev(after)->second;
  }
  // The wall ms at which sample `sample` (counted from the first played) was played: a wake
  // of the device's thread that came late played what the time overslept asked for, in that
  // time, as a card does while nobody looks.
  double WallAtSample(size_t sample) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    const auto played = std::upper_bound(m_Counts.begin(), m_Counts.end(), std::pair{1e300, sample},
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
    if (played == m_Counts.end()) return 1e300;
    const size_t k = size_t(played - m_Counts.begin());
    if (k == 0) return played->first;
    const double samples = double(played->second - m_Counts[k - 1].second);
    const double ms = m_PlayedAt[k].second - m_PlayedAt[k - 1].second;
    return played->first - double(played->second - sample) * ms / samples;
  }
  // How far the device's clock went on between wall `fromMs` and `toMs`: a device thread kept
  // from running moves it on in one jump, and what follows it may pass a picture over.
  double ClockMovedMs(double fromMs, double toMs) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    const auto at = [&](double ms) {
      const auto after = std::upper_bound(m_PlayedAt.begin(), m_PlayedAt.end(), std::pair{ms, 1e300});
      return after == m_PlayedAt.begin() ? 0.0 : std::prev(after)->second;
    };
    return at(toMs) - at(fromMs);
  }

 private:
  void Run() {
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    double owed = 0;
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(m_Mutex);
        if (m_Quit) return;
      }
      // The device's own period: it plays what the time that passed asks for.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
      owed += m_Pace.load() * std::chrono::duration<double, std::milli>(now - last).count();
      last = now;
      const auto ms = static_cast<uint32_t>(owed);
      owed -= ms;
      m_Clock.Advance(ms);
      const std::vector<uint8_t> bytes = m_Clock.TakePlayed();
      {
        std::lock_guard<std::mutex> guard(m_Mutex);
        const size_t from = m_Heard.size();
        m_Heard.resize(from + bytes.size() / 2);
        std::memcpy(m_Heard.data() + from, bytes.data(), bytes.size() / 2 * 2);
        m_PlayedMs += ms;
        const double nowMs = std::chrono::duration<double, std::milli>(now.time_since_epoch()).count();
        m_Counts.emplace_back(nowMs, m_Heard.size());
        m_PlayedAt.emplace_back(nowMs, m_PlayedMs);
        for (size_t i = m_Heard.size(); i-- > from;) {
          if (m_Heard[i] == 0) continue;
          m_HeardAt.emplace_back(nowMs, m_Heard[i]);
          break;
        }
      }
      m_Changed.notify_all();
    }
  }

  sound::CVirtualSoundClock& m_Clock;
  std::atomic<double> m_Pace;
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  bool m_Quit = false;
  std::vector<int16_t> m_Heard;  // silence included
  std::vector<std::pair<double, int16_t>> m_HeardAt;  // wall ms, the last sample of sound played by then
  std::vector<std::pair<double, size_t>> m_Counts;    // wall ms, the samples played by then
  std::vector<std::pair<double, double>> m_PlayedAt;  // wall ms, the device's ms played by then
  double m_PlayedMs = 0;
  std::thread m_Thread;
};

// Recorded ms a clock at `speed` (recorded ms a wall second) went on between wall `fromMs` and
// `toMs`: the wall time, or the device's clock where it went further, since a clock that
// follows the sound goes with the device, and a device thread kept from running by a busy
// machine moves the device on in one jump.
inline double ClockWentOn(CPacedDevice& device, double fromMs, double toMs, double speed) {
  if (toMs <= fromMs) return 0;
  return speed * std::max(toMs - fromMs, device.ClockMovedMs(fromMs, toMs)) / 1000;
}

// What was heard of a counting recording: samples passed over and samples heard twice.
struct SHeardCount {
  int64_t skipped = 0;
  int64_t repeated = 0;
  int last = 0;  // the last sample heard
};

// How far a counting sound went on from `previous` to `sample`, negative back: past the
// last sample it counts from 1 again, which fast play may reach passing frames over. Read on
// up to three fifths of the count (2.25 s): fast play that a busy machine held a while passes
// seconds over at once, while sound heard twice goes back by up to what was queued ahead of
// it, 1.4 s.
inline int StepOn(int previous, int sample) {
  int step = ((sample - previous) % kCountingWrap + kCountingWrap) % kCountingWrap;
  if (step >= kCountingWrap * 3 / 5) step -= kCountingWrap;
  return step;
}

// Whether `sample` comes right after `previous` in a counting sound. Sound written a few
// percent longer or shorter (the queue made up again) holds a sample twice or leaves one
// out now and then: that is neither heard twice nor passed over.
inline bool FollowsOn(int previous, int sample) {
  const int step = StepOn(previous, sample);
  return step >= 0 && step <= 2;
}

inline SHeardCount CountHeard(const std::vector<int16_t>& heard) {
  SHeardCount count;
  int previous = 0;
  for (const int16_t sample : heard) {
    if (sample == 0) continue;  // silence
    if (previous != 0 && !FollowsOn(previous, sample)) {
      const int step = StepOn(previous, sample);
      if (step > 0) {
        count.skipped += step - 1;
      } else {
        count.repeated += 1 - step;
      }
    }
    previous = sample;
  }
  count.last = previous;
  return count;
}

// When the sound was heard, for a failure to tell: wall ms are told past `originMs`, beside
// the controls the engine was given.
struct SHeardWhen {
  double originMs = 0;
  std::vector<SControlAt> controls;
};

// The sound heard from sample `from` on as runs that count up unbroken, "first..last" samples
// (8 a recorded ms) "@" the wall ms their first and last were heard, silence by its samples;
// from a few runs before the first repeat (or, `repeat` false, the first skip) to a few after.
inline std::string DescribeHeard(const SHeardLog& log, size_t from, const SHeardWhen& when, bool repeat) {
  struct SRun {
    int first;
    int last;
    size_t begin;
    size_t end;
  };
  std::vector<SRun> runs;
  for (size_t i = from; i < log.samples.size(); ++i) {
    const int sample = log.samples[i];
    if (!runs.empty() && runs.back().end == i &&
        ((sample == 0 && runs.back().first == 0) || (sample != 0 && runs.back().first != 0 && FollowsOn(runs.back().last, sample)))) {
      runs.back().last = sample;
      runs.back().end = i + 1;
    } else {
      runs.push_back({sample, sample, i, i + 1});
    }
  }
  size_t broken = runs.size();
  int previous = 0;
  for (size_t k = 0; k < runs.size() && broken == runs.size(); ++k) {
    if (runs[k].first == 0) continue;
    if (previous != 0 && !FollowsOn(previous, runs[k].first) && (StepOn(previous, runs[k].first) < 0) == repeat) {
      broken = k;
    }
    previous = runs[k].last;
  }
  const auto ms = [&](size_t sample) { return std::to_string(std::lround(log.WallAt(sample) - when.originMs)); };
  constexpr size_t kAround = 6;
  const size_t first = broken == runs.size() ? 0 : broken - std::min(broken, kAround);
  const size_t last = broken == runs.size() ? runs.size() : std::min(runs.size(), broken + kAround + 1);
  std::string text = "heard (samples@wall ms):";
  if (first > 0) text += " ... " + std::to_string(first) + " runs";
  for (size_t k = first; k < last; ++k) {
    const SRun& run = runs[k];
    text += k == broken ? " >>" : " ";
    if (run.first == 0) {
      text += "silence(" + std::to_string(run.end - run.begin) + ")@" + ms(run.begin);
    } else {
      text += std::to_string(run.first) + ".." + std::to_string(run.last) + "@" + ms(run.begin) + ".." + ms(run.end - 1);
    }
  }
  if (last < runs.size()) text += " ... " + std::to_string(runs.size() - last) + " runs";
  if (!when.controls.empty()) {
    text += "; controls (pressed/reported at wall ms):";
    for (const SControlAt& control : when.controls) {
      text += " " + control.name + " " + std::to_string(std::lround(control.pressedMs - when.originMs)) + "/" +
              (control.tookMs == 0 ? std::string("-") : std::to_string(std::lround(control.tookMs - when.originMs)));
    }
  }
  return text;
}

// The one check of a counting sound heard from sample `from` on: at most `mostRepeated`
// samples heard twice and `mostSkipped` passed over (negative: not checked). A failure
// shows the runs heard around the first repeat or skip.
inline void ExpectHeardInTurn(const SHeardLog& log, size_t from, int64_t mostRepeated, int64_t mostSkipped,
                              const SHeardWhen& when, const std::string& note = "") {
  from = std::min(from, log.samples.size());
  const SHeardCount count = CountHeard(std::vector<int16_t>(log.samples.begin() + long(from), log.samples.end()));
  if (count.repeated > mostRepeated) {
    ADD_FAILURE() << count.repeated << " samples heard twice" << note << ", more than " << mostRepeated << "; "
                  << DescribeHeard(log, from, when, true);
  }
  if (mostSkipped >= 0 && count.skipped > mostSkipped) {
    ADD_FAILURE() << count.skipped << " samples passed over" << note << ", more than " << mostSkipped << "; "
                  << DescribeHeard(log, from, when, false);
  }
}

// What a table of controls checks of the sound heard after the engine took a control (at
// sample `tookFrom` of what the device played): none heard twice (`once`), none from before
// the sound heard last where play went on forwards (`onwards`, within what the sound may
// stand off the pictures on a busy machine), and none at all from `quietFrom` on where the
// control stood the play (`standing`).
struct SSoundAfterControl {
  bool once;
  bool onwards;
  bool standing;
};
inline void ExpectSoundAfterControl(const SHeardLog& log, size_t tookFrom, size_t quietFrom,
                                    const SSoundAfterControl& expect, const SHeardWhen& when) {
  const std::vector<int16_t>& heard = log.samples;
  tookFrom = std::min(tookFrom, heard.size());
  quietFrom = std::min(quietFrom, heard.size());
  const auto loud = [](int16_t sample) { return sample != 0; };
  const auto lastLoud = std::find_if(heard.rbegin() + long(heard.size() - tookFrom), heard.rend(), loud);
  const int lastBefore = lastLoud == heard.rend() ? 0 : *lastLoud;
  const auto firstLoud = std::find_if(heard.begin() + long(tookFrom), heard.end(), loud);
  const int firstAfter = firstLoud == heard.end() ? 0 : *firstLoud;
  SCOPED_TRACE("the last sample heard before the control " + std::to_string(lastBefore) + ", the first after " +
               std::to_string(firstAfter));
  if (expect.once) ExpectHeardInTurn(log, tookFrom, kCountingRate / 25, -1, when);
  if (expect.onwards && firstAfter != 0) {
    // From a little before the control, so that the runs show what went back.
    const size_t shownFrom = tookFrom - std::min<size_t>(tookFrom, kCountingRate / 2);
    EXPECT_GE(firstAfter, lastBefore - kCountingRate * 150 / 1000)
        << "the sound went back to what was heard already; " << DescribeHeard(log, shownFrom, when, true);
  }
  if (expect.standing) {
    const auto late = std::find_if(heard.begin() + long(quietFrom), heard.end(), loud);
    EXPECT_EQ(late, heard.end()) << "sound heard after the control stood the play: sample "
                                 << (late == heard.end() ? 0 : *late) << "; "
                                 << DescribeHeard(log, tookFrom, when, true);
  }
}

}  // namespace enginetest
