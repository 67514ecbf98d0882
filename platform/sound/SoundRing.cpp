#include "platform/sound/SoundRing.h"

#include <algorithm>
#include <cstring>

namespace sound {

namespace {

// A pull this much later than the device could play on what it had is taken to have found
// it played out.
constexpr double kDryJitterSeconds = 0.005;
// The pace is fitted once the pulls span this long: over less, their jitter of a pull or so
// says little of a pace that is off by parts in a million.
constexpr double kPaceFitSeconds = 10;
// A pace further off than this is a fault of the count (time the device lost that was not
// found as such), not the device's: sound cards are off by a few hundred parts in a million.
constexpr double kMostPace = 0.001;
// What the device held is the most its pulls ran ahead over this long, in slots of this.
constexpr double kHeldWindowSeconds = 10;
constexpr double kHeldSlotSeconds = 0.1;

}  // namespace

CSoundRing::CSoundRing(const SPcmFormat& format, uint32_t bytes) : m_Format(format), m_Bytes(bytes, 0) {}

void CSoundRing::CopyOut(uint32_t from, uint8_t* out, uint32_t count) const {
  const uint32_t size = Size();
  while (count > 0) {
    const uint32_t run = std::min(count, size - from);
    std::memcpy(out, m_Bytes.data() + from, run);
    out += run;
    count -= run;
    from = (from + run) % size;
  }
}

void CSoundRing::CopyIn(uint32_t to, const uint8_t* in, uint32_t count) {
  std::memcpy(m_Bytes.data() + to, in, count);
}

bool CSoundRing::Take(uint8_t* out, uint32_t count) {
  if (!m_Playing) {
    std::memset(out, 0, count);
    return false;
  }
  CopyOut(m_Next, out, count);
  m_Next = static_cast<uint32_t>((m_Next + static_cast<uint64_t>(count)) % Size());
  return true;
}

bool CSoundRing::Render(uint8_t* out, uint32_t count) {
  std::lock_guard<std::mutex> guard(m_Mutex);
  m_Timed = false;
  m_Reported = false;
  return Take(out, count);
}

bool CSoundRing::RenderReported(uint8_t* out, uint32_t count, Clock::time_point at) {
  std::lock_guard<std::mutex> guard(m_Mutex);
  if (!Take(out, count)) return false;
  m_Timed = false;
  m_ReportedBytes = (m_Reported ? ReportedHeldAt(at) : 0) + count;
  m_ReportedAt = at;
  m_Reported = true;
  m_TakenInPlay += count;
  return true;
}

void CSoundRing::ReportHeld(uint32_t bytes, Clock::time_point at, bool running) {
  std::lock_guard<std::mutex> guard(m_Mutex);
  m_Reported = true;
  m_Timed = false;
  m_ReportedBytes = bytes;
  m_ReportedAt = at;
  m_ReportedRunning = running;
}

void CSoundRing::TakeBackHeld(Clock::time_point at) {
  std::lock_guard<std::mutex> guard(m_Mutex);
  if (!m_Reported) return;
  m_Next = (m_Next + Size() - Unheard(at)) % Size();
  m_TakenInPlay = 0;
  m_ReportedBytes = 0;
  m_ReportedAt = at;
  m_ReportedRunning = false;
}

double CSoundRing::ReportedHeldAt(Clock::time_point at) const {
  const double since = m_ReportedRunning ? std::chrono::duration<double>(at - m_ReportedAt).count() : 0.0;
  return std::max(0.0, m_ReportedBytes - std::max(since, 0.0) * m_Format.BytesPerSecond());
}

bool CSoundRing::RenderAt(uint8_t* out, uint32_t count, Clock::time_point at) {
  std::lock_guard<std::mutex> guard(m_Mutex);
  if (!Take(out, count)) return false;
  m_Timed = true;
  m_Reported = false;
  if (!m_Pulled) {
    m_Pulled = true;
    m_Pulls = 0;
    StartCount(at, m_HeldBytes);
  } else if (RanDry(at)) {
    // A pull that comes after the device played out all it held (a busy machine, a server's
    // underrun): it stood silent meanwhile and starts over from nothing, and the time lost is
    // no pace of the device; counted on, it would come back as sound held that never was (the
    // pace fitted to it), more with every minute. A pull late by less is no stall: a server
    // that keeps more than the delay plays on through it, and what it held is still there.
    StartCount(at, 0);
  } else {
    m_PulledBytes += m_LastPullBytes;
    const double seconds = std::chrono::duration<double>(at - m_FirstPullAt).count();
    AddLead(seconds, static_cast<double>(m_PulledBytes) - seconds * m_Format.BytesPerSecond());
  }
  m_LastPullAt = at;
  m_LastPullBytes = count;
  ++m_Pulls;
  return true;
}

bool CSoundRing::RanDry(Clock::time_point at) const {
  // A few milliseconds more are the jitter of the pulls' times.
  const double since = std::chrono::duration<double>(at - m_LastPullAt).count() - kDryJitterSeconds;
  return since * (m_Format.BytesPerSecond() + m_Pace) > m_HeldBytes + m_LastPullBytes;
}

void CSoundRing::StartCount(Clock::time_point at, double heldBefore) {
  m_FirstPullAt = at;
  m_PulledBytes = 0;
  m_HeldBefore = heldBefore;
  m_HeldBytes = heldBefore;
  m_Recent.clear();
  m_Leads = 0;
  m_MeanSeconds = 0;
  m_MeanBytes = 0;
  m_SecondsSquares = 0;
  m_SecondsBytes = 0;
}

void CSoundRing::AddLead(double seconds, double bytes) {
  // The most a tenth of a second's pulls ran ahead, over the last few seconds: what the
  // device held is found anew from its recent pulls, so that neither time it lost nor a pace
  // a little off is added up over minutes into sound held that never was.
  const auto slot = static_cast<int64_t>(seconds / kHeldSlotSeconds);
  if (!m_Recent.empty() && m_Recent.back().Slot == slot) {
    if (bytes > m_Recent.back().Bytes) m_Recent.back() = SLead{slot, seconds, bytes};
  } else {
    if (!m_Recent.empty()) FitPace(m_Recent.back());
    m_Recent.push_back(SLead{slot, seconds, bytes});
  }
  while (seconds - m_Recent.front().Seconds > kHeldWindowSeconds) m_Recent.pop_front();

  m_HeldBytes = m_HeldBefore;
  for (const SLead& lead : m_Recent) m_HeldBytes = std::max(m_HeldBytes, lead.Bytes - m_Pace * lead.Seconds);
}

void CSoundRing::FitPace(const SLead& lead) {
  // Of each slot only its highest lead: a late pull and the burst that makes up for it are
  // no pace of the device, and a server that plays on through them (it holds more than the
  // delay) never counts anew, so dips of busy minutes would tilt the line for good.
  const double seconds = lead.Seconds;
  const double bytes = lead.Bytes;
  ++m_Leads;
  const double fromMeanSeconds = seconds - m_MeanSeconds;
  m_MeanSeconds += fromMeanSeconds / static_cast<double>(m_Leads);
  m_MeanBytes += (bytes - m_MeanBytes) / static_cast<double>(m_Leads);
  m_SecondsSquares += fromMeanSeconds * (seconds - m_MeanSeconds);
  m_SecondsBytes += fromMeanSeconds * (bytes - m_MeanBytes);
  if (seconds >= kPaceFitSeconds && m_SecondsSquares > 0) {
    const double most = kMostPace * m_Format.BytesPerSecond();
    m_Pace = std::clamp(m_SecondsBytes / m_SecondsSquares, -most, most);
  }
}

uint32_t CSoundRing::Unheard(Clock::time_point at) const {
  if (m_Reported) {
    // More than this play gave it is sound from before (a sink's silence a new stream waits
    // behind): none of this play is heard yet.
    const double most = static_cast<double>(std::min<uint64_t>(m_TakenInPlay, Size()));
    const auto bytes = static_cast<uint32_t>(std::min(ReportedHeldAt(at), most));
    return bytes - bytes % m_Format.BlockAlign();
  }
  if (!m_Timed || !m_Pulled) return 0;
  const double since = std::chrono::duration<double>(at - m_LastPullAt).count();
  if (m_Playing && m_Pulls == 1 && since * m_Format.BytesPerSecond() > 2.0 * m_LastPullBytes) {
    return std::min(m_LastPullBytes, Size()) / m_Format.BlockAlign() * m_Format.BlockAlign();
  }
  const double rate = m_Format.BytesPerSecond() + m_Pace;
  const double unheard = m_HeldBytes + m_LastPullBytes - std::max(since, 0.0) * rate;
  if (unheard <= 0) return 0;
  const uint32_t bytes = static_cast<uint32_t>(std::min(unheard, static_cast<double>(Size())));
  return bytes - bytes % m_Format.BlockAlign();
}

void CSoundRing::GetPositionsAt(uint32_t* play, uint32_t* write, Clock::time_point at) const {
  std::lock_guard<std::mutex> guard(m_Mutex);
  if (play != nullptr) *play = (m_Next + Size() - Unheard(at)) % Size();
  if (write != nullptr) *write = m_Next;
}

ESoundResult CSoundRing::SetPlayPosition(uint32_t play) {
  if (play >= Size()) return ESoundResult::InvalidParameter;
  std::lock_guard<std::mutex> guard(m_Mutex);
  m_Next = play - play % m_Format.BlockAlign();
  return ESoundResult::Ok;
}

ESoundResult CSoundRing::Lock(uint32_t offset, uint32_t bytes, SLockedParts* parts) {
  if (parts == nullptr || offset >= Size() || bytes == 0 || bytes > Size()) return ESoundResult::InvalidParameter;
  std::lock_guard<std::mutex> guard(m_Mutex);
  if (m_Locked) return ESoundResult::InvalidCall;
  m_Staging.resize(bytes);
  CopyOut(offset, m_Staging.data(), bytes);
  SLockedParts locked;
  locked.Part1 = m_Staging.data();
  locked.Bytes1 = std::min(bytes, Size() - offset);
  locked.Bytes2 = bytes - locked.Bytes1;
  locked.Part2 = locked.Bytes2 > 0 ? m_Staging.data() + locked.Bytes1 : nullptr;
  m_Locked = true;
  m_LockOffset = offset;
  m_LockedParts = locked;
  *parts = locked;
  return ESoundResult::Ok;
}

ESoundResult CSoundRing::Unlock(const SLockedParts& parts) {
  std::lock_guard<std::mutex> guard(m_Mutex);
  if (!m_Locked) return ESoundResult::InvalidCall;
  const SLockedParts& locked = m_LockedParts;
  const bool firstFits = parts.Part1 == locked.Part1 && parts.Bytes1 <= locked.Bytes1;
  const bool secondFits = parts.Bytes2 == 0
                              ? parts.Part2 == nullptr || parts.Part2 == locked.Part2
                              : parts.Part2 == locked.Part2 && parts.Bytes2 <= locked.Bytes2;
  if (!firstFits || !secondFits) return ESoundResult::InvalidParameter;
  CopyIn(m_LockOffset, parts.Part1, parts.Bytes1);
  if (parts.Bytes2 > 0) CopyIn(0, parts.Part2, parts.Bytes2);
  m_Locked = false;
  return ESoundResult::Ok;
}

CSoundRing::SDeviceHold CSoundRing::GetDeviceHold() const {
  std::lock_guard<std::mutex> guard(m_Mutex);
  return SDeviceHold{m_HeldBytes, m_Pace};
}

void CSoundRing::SetDeviceHold(const SDeviceHold& hold) {
  std::lock_guard<std::mutex> guard(m_Mutex);
  m_HeldBytes = hold.HeldBytes;
  m_Pace = hold.Pace;
}

void CSoundRing::SetPlaying(bool playing) {
  std::lock_guard<std::mutex> guard(m_Mutex);
  if (playing != m_Playing) m_Pulled = false;
  if (playing && !m_Playing) m_TakenInPlay = 0;
  m_Playing = playing;
}

bool CSoundRing::IsPlaying() const {
  std::lock_guard<std::mutex> guard(m_Mutex);
  return m_Playing;
}

}  // namespace sound
