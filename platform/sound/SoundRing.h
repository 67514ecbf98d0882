#pragma once
// Inside the sound layer: the bytes and cursors of one buffer, shared by the caller's
// operations and the device's pulls under one mutex. A device's own lock (SDL's, held around
// each pull, or the PulseAudio loop's, held around each fill, Start and Stop) is taken outside
// it, never inside: the ring calls no device under its mutex, and a buffer starts and stops
// its output without holding it.

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/sound/SoundBuffer.h"
#include "platform/sound/SoundFormat.h"

namespace sound {

class CSoundRing {
 public:
  CSoundRing(const SPcmFormat& format, uint32_t bytes);

  const SPcmFormat& Format() const { return m_Format; }
  uint32_t Size() const { return static_cast<uint32_t>(m_Bytes.size()); }

  using Clock = std::chrono::steady_clock;

  // The device's pull: while playing, the next `count` bytes from the write cursor on
  // (round the loop as often as needed), the cursor moving past them. While stopped:
  // silence, nothing moves, false.
  // Render is the pull of a device that has played the bytes when it returns (the play
  // cursor is the write cursor). RenderAt is the pull of a device that plays them from
  // `at` on, in real time, after what it still holds from earlier pulls: how much that is
  // it never says, so it is taken from the pulls themselves. A device pulls ahead of what it
  // plays by its latency; counted from the first pull of a play, the bytes pulled run ahead
  // of the bytes played by the time passed, and the most they ran ahead before a pull, over
  // the last seconds, is what the device still held then. The bytes played are counted at the
  // device's own pace, fitted to its pulls: a sound card's clock is off its nominal rate by up
  // to a few hundred parts in a million, which over minutes comes to more than a picture. A
  // device keeps its latency and its pace while stopped (it plays silence): both are kept for
  // the buffer's life, unless the device stalls or a pull comes after it played out what it
  // held (it stood silent meanwhile), after which what it holds is counted anew. A device that
  // took its first bytes and does not come back for more within twice their length has not
  // begun to play (a sound server's new stream starts a second or more later): none of them
  // is heard yet.
  bool Render(uint8_t* out, uint32_t count);
  bool RenderAt(uint8_t* out, uint32_t count, Clock::time_point at);
  // The pull of a device that says itself how much of what it took it has not played yet
  // (ReportHeld, after each pull and whenever it learns more): those bytes are heard after
  // what it held at `at`, and the play cursor runs from that report at the nominal rate while
  // the device plays, never further back than the write cursor nor than where the play began.
  bool RenderReported(uint8_t* out, uint32_t count, Clock::time_point at);
  // `running` false: the device holds the bytes but does not play them yet (it waits to
  // fill up, or stands stopped).
  void ReportHeld(uint32_t bytes, Clock::time_point at, bool running);
  // The device dropped what it held at `at` (it stops at once): those bytes are the ring's
  // again, the write cursor goes back to where the sound stopped, and a play goes on there.
  void TakeBackHeld(Clock::time_point at);

  // The play cursor is where the device is heard, `at` (now) for a device of RenderAt.
  void GetPositions(uint32_t* play, uint32_t* write) const { GetPositionsAt(play, write, Clock::now()); }
  void GetPositionsAt(uint32_t* play, uint32_t* write, Clock::time_point at) const;
  ESoundResult SetPlayPosition(uint32_t play);
  // What was found of the device so far: a device that goes on with another ring holds as
  // much there, at the same pace.
  struct SDeviceHold {
    double HeldBytes = 0;  // before a pull, at most
    double Pace = 0;       // bytes a second it plays over its nominal rate
  };
  SDeviceHold GetDeviceHold() const;
  void SetDeviceHold(const SDeviceHold& hold);
  ESoundResult Lock(uint32_t offset, uint32_t bytes, SLockedParts* parts);
  ESoundResult Unlock(const SLockedParts& parts);
  void SetPlaying(bool playing);
  bool IsPlaying() const;

 private:
  bool Take(uint8_t* out, uint32_t count);
  // Bytes taken by the device but not heard by `at`.
  uint32_t Unheard(Clock::time_point at) const;
  double ReportedHeldAt(Clock::time_point at) const;
  // Whether a pull at `at` came after the device played out what it held.
  bool RanDry(Clock::time_point at) const;
  // Counts the pulls anew from one at `at`, what the device held before kept as a floor.
  void StartCount(Clock::time_point at, double heldBefore);
  void AddLead(double seconds, double bytes);
  struct SLead;
  void FitPace(const SLead& lead);
  void CopyOut(uint32_t from, uint8_t* out, uint32_t count) const;
  void CopyIn(uint32_t to, const uint8_t* in, uint32_t count);

  const SPcmFormat m_Format;
  mutable std::mutex m_Mutex;
  std::vector<uint8_t> m_Bytes;
  uint32_t m_Next = 0;  // the write cursor: the next byte the device takes
  bool m_Playing = false;
  // What a device of RenderReported held when it last said, or pulled.
  bool m_Reported = false;
  double m_ReportedBytes = 0;
  Clock::time_point m_ReportedAt;
  bool m_ReportedRunning = false;
  uint64_t m_TakenInPlay = 0;  // by such a device since the play started or it dropped what it held
  // The pulls of a device of RenderAt since it last started playing.
  bool m_Timed = false;
  bool m_Pulled = false;           // a pull came since the start of the play
  Clock::time_point m_FirstPullAt;
  uint64_t m_PulledBytes = 0;      // since the first pull, before the last one
  double m_HeldBytes = 0;          // what the device held before a pull, at most
  double m_HeldBefore = 0;         // as much, found before the first pull (kept over a stop)
  double m_Pace = 0;               // bytes a second the device plays over its nominal rate
  Clock::time_point m_LastPullAt;
  uint32_t m_LastPullBytes = 0;
  uint32_t m_Pulls = 0;            // since the start of the play
  // Each pull since the first as (seconds since the first, bytes pulled before it minus the
  // bytes due at the nominal rate); of each slot of time only the highest is kept: their
  // least-squares line gives the pace, and the highest of the recent ones against that line
  // what the device held.
  struct SLead {
    int64_t Slot;
    double Seconds;
    double Bytes;
  };
  std::deque<SLead> m_Recent;
  uint64_t m_Leads = 0;
  double m_MeanSeconds = 0;
  double m_MeanBytes = 0;
  double m_SecondsSquares = 0;     // sums of the products of the deviations from the means
  double m_SecondsBytes = 0;
  // The open lock: its parts point into m_Staging until Unlock copies them in.
  bool m_Locked = false;
  uint32_t m_LockOffset = 0;
  SLockedParts m_LockedParts;
  std::vector<uint8_t> m_Staging;
};

}  // namespace sound
