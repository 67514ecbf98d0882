#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/sound/SoundRing.h"
#include "platform/sound/SoundSystem.h"

namespace sound {

namespace {

// What the server keeps of our stream: enough that our thread (or the server's), at nice 0 on a
// busy machine, may be woken this much late without the server running dry, and half of what
// the player queues ahead, so that its own thread may be as late. How much of it is not heard
// yet the server tells (the play cursor), and Stop drops it, so neither the picture nor a
// Pause waits on it.
constexpr pa_usec_t kHeldUsec = 400 * PA_USEC_PER_MSEC;
// The server asks for more once this much is missing; it starts (and starts again after it ran
// dry) as soon as it holds as much, so that it never waits for a full buffer.
constexpr pa_usec_t kRequestUsec = 20 * PA_USEC_PER_MSEC;
// How often the server is asked where it plays while it is fed.
constexpr pa_usec_t kUpdateUsec = 100 * PA_USEC_PER_MSEC;
// A sink that mixes no further ahead than this plays a new stream's sound in time for its
// picture.
constexpr pa_usec_t kSinkAheadUsec = 100 * PA_USEC_PER_MSEC;

std::string PulseFailure(const char* what, pa_context* context) {
  return std::string(what) + ": " + pa_strerror(pa_context_errno(context));
}

// The threaded main loop's lock, for a scope.
class CLoopLock {
 public:
  explicit CLoopLock(pa_threaded_mainloop* loop) : m_Loop(loop) { pa_threaded_mainloop_lock(m_Loop); }
  ~CLoopLock() { pa_threaded_mainloop_unlock(m_Loop); }
  CLoopLock(const CLoopLock&) = delete;
  CLoopLock& operator=(const CLoopLock&) = delete;

 private:
  pa_threaded_mainloop* m_Loop;
};

// One stream and what it plays from: a buffer's ring, or none while it waits in the system for
// the next buffer of its format. The callbacks run on the loop's thread under its lock; the
// ring changes under that lock too.
class CPulseStream {
 public:
  CPulseStream(pa_threaded_mainloop* loop, const SPcmFormat& format) : m_Loop(loop), m_Format(format) {}

  // Under the loop's lock.
  ~CPulseStream() {
    if (m_Stream == nullptr) return;
    pa_stream_set_state_callback(m_Stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_Stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(m_Stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(m_Stream, nullptr, nullptr);
    pa_stream_disconnect(m_Stream);
    pa_stream_unref(m_Stream);
  }
  CPulseStream(const CPulseStream&) = delete;
  CPulseStream& operator=(const CPulseStream&) = delete;

  const SPcmFormat& Format() const { return m_Format; }

  // Under the loop's lock.
  ESoundResult Connect(pa_context* context, std::string* detail) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = m_Format.SamplesPerSecond;
    spec.channels = static_cast<uint8_t>(m_Format.Channels);
    pa_channel_map map{};
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kHeldUsec, &spec));
    attributes.prebuf = static_cast<uint32_t>(pa_usec_to_bytes(kRequestUsec, &spec));
    attributes.minreq = attributes.prebuf;
    attributes.fragsize = static_cast<uint32_t>(-1);

    m_Stream = pa_stream_new(context, "Reelvant", &spec, &map);
    if (m_Stream == nullptr) {
      if (detail != nullptr) *detail = PulseFailure("sound device cannot open", context);
      return ESoundResult::BadFormat;
    }
    pa_stream_set_state_callback(m_Stream, &CPulseStream::Signal, m_Loop);
    pa_stream_set_write_callback(m_Stream, &CPulseStream::Pull, this);
    pa_stream_set_latency_update_callback(m_Stream, &CPulseStream::Report, this);
    pa_stream_set_underflow_callback(m_Stream, &CPulseStream::RanDry, this);
    // Early requests: the sink keeps no more than a request of ours (else the server sets it to
    // hold most of our buffer, and a sink's monitor hears the sound that much before it plays).
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_EARLY_REQUESTS);
    if (pa_stream_connect_playback(m_Stream, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
      if (detail != nullptr) *detail = PulseFailure("sound device cannot open", context);
      return ESoundResult::NoDevice;
    }
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(m_Stream);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) {
        if (detail != nullptr) *detail = PulseFailure("sound device cannot open", context);
        return ESoundResult::NoDevice;
      }
      pa_threaded_mainloop_wait(m_Loop);
    }
    WaitForSink(context);
    return ESoundResult::Ok;
  }

  // Under the loop's lock. A new stream's sound is heard only after what its sink mixed ahead
  // before it came: the server takes back no more of that than the latency the stream asks
  // for, and a sink nobody asked for a short one mixes seconds ahead. Its first play would
  // stand silent that long, which a player takes for a stall. So the stream waits until the
  // sink has played that out and mixes no further ahead than it asks, as long as the sink
  // said it held at most.
  void WaitForSink(pa_context* context) {
    pa_usec_t deadline = 0;
    for (;;) {
      if (!AskTiming()) return;
      const pa_timing_info* timing = pa_stream_get_timing_info(m_Stream);
      if (timing == nullptr || timing->sink_usec <= kSinkAheadUsec) return;
      const pa_usec_t now = pa_rtclock_now();
      if (deadline == 0) deadline = now + timing->sink_usec + kRequestUsec;
      if (now >= deadline) return;
      // Asked again a request's time later.
      m_Woken = false;
      pa_time_event* timer = pa_context_rttime_new(context, now + kRequestUsec, &CPulseStream::Wake, this);
      if (timer == nullptr) return;
      while (!m_Woken && Ready()) pa_threaded_mainloop_wait(m_Loop);
      pa_threaded_mainloop_get_api(m_Loop)->time_free(timer);
    }
  }

  // Under the loop's lock.
  bool Ready() const { return m_Stream != nullptr && pa_stream_get_state(m_Stream) == PA_STREAM_READY; }
  void PlayFrom(std::shared_ptr<CSoundRing> ring) {
    m_Ring = std::move(ring);
    m_UpdatedAt = 0;
  }

  // The server asked while the ring stood stopped and was given nothing: it asks no more, so
  // the start fills what it misses.
  void Start() {
    if (!Ready() || !m_Ring) return;
    Fill();
    UpdateTiming();
  }

  // What the server holds is dropped with the ring's stop: a Pause or a jump is silent at
  // once, and the bytes it held are the ring's again, to be played from where the sound
  // stopped.
  void Stop() {
    if (!Ready() || !m_Ring) return;
    pa_operation* flush = pa_stream_flush(m_Stream, nullptr, nullptr);
    if (flush != nullptr) pa_operation_unref(flush);
    m_Ring->TakeBackHeld(CSoundRing::Clock::now());
    UpdateTiming();
  }

 private:
  static void Signal(pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }
  static void Pull(pa_stream*, size_t, void* stream) {
    thread_local bool raised = false;
    if (!raised) {
      raised = true;
      RaiseSoundThread();
    }
    static_cast<CPulseStream*>(stream)->Fill();
  }
  static void Wake(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* stream) {
    auto* self = static_cast<CPulseStream*>(stream);
    self->m_Woken = true;
    pa_threaded_mainloop_signal(self->m_Loop, 0);
  }
  static void Answered(pa_stream*, int, void* stream) {
    auto* self = static_cast<CPulseStream*>(stream);
    self->m_Answered = true;
    pa_threaded_mainloop_signal(self->m_Loop, 0);
  }
  static void Report(pa_stream*, void* stream) { static_cast<CPulseStream*>(stream)->ReportHeld(); }
  // The server stands until it holds enough again: where it stands is asked anew.
  static void RanDry(pa_stream*, void* stream) { static_cast<CPulseStream*>(stream)->UpdateTiming(); }

  // Waits for the server's timing; false when the stream failed meanwhile.
  bool AskTiming() {
    m_Answered = false;
    pa_operation* update = pa_stream_update_timing_info(m_Stream, &CPulseStream::Answered, this);
    if (update == nullptr) return false;
    while (!m_Answered && Ready()) pa_threaded_mainloop_wait(m_Loop);
    if (pa_operation_get_state(update) == PA_OPERATION_RUNNING) pa_operation_cancel(update);
    pa_operation_unref(update);
    return m_Answered && Ready();
  }

  // The answer comes as a latency update.
  void UpdateTiming() {
    pa_operation* update = pa_stream_update_timing_info(m_Stream, nullptr, nullptr);
    if (update != nullptr) pa_operation_unref(update);
  }

  void Fill() {
    if (!m_Ring) return;
    const uint32_t align = m_Format.BlockAlign();
    size_t wanted = pa_stream_writable_size(m_Stream);
    while (wanted >= align && wanted != static_cast<size_t>(-1)) {
      void* data = nullptr;
      size_t bytes = wanted;
      if (pa_stream_begin_write(m_Stream, &data, &bytes) < 0 || data == nullptr) return;
      bytes = std::min(bytes, wanted);
      bytes -= bytes % align;
      if (bytes == 0 || !m_Ring->RenderReported(static_cast<uint8_t*>(data), static_cast<uint32_t>(bytes),
                                                CSoundRing::Clock::now())) {
        pa_stream_cancel_write(m_Stream);
        return;
      }
      if (pa_stream_write(m_Stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      wanted -= bytes;
    }
    ReportHeld();
    // The server's own updates come further apart the longer a stream plays.
    const pa_usec_t now = pa_rtclock_now();
    if (now - m_UpdatedAt >= kUpdateUsec) {
      m_UpdatedAt = now;
      UpdateTiming();
    }
  }

  // What the server held when it last told its timing: what we wrote (counted on since), less
  // what it had read, and what its sink held of that. Its own interpolation is not used: it
  // runs ahead of the server while a new stream waits on its sink, which may take a second or
  // more. After a flush the ring counts on from its pulls until the server tells its timing
  // anew.
  void ReportHeld() {
    if (!m_Ring) return;
    const pa_timing_info* timing = pa_stream_get_timing_info(m_Stream);
    if (timing == nullptr || timing->write_index_corrupt != 0 || timing->read_index_corrupt != 0) return;
    const auto sinkBytes = static_cast<int64_t>(pa_usec_to_bytes(timing->sink_usec, pa_stream_get_sample_spec(m_Stream)));
    const int64_t held = std::clamp<int64_t>(timing->write_index - timing->read_index + sinkBytes, 0, UINT32_MAX);
    const auto age = std::chrono::microseconds(static_cast<int64_t>(pa_timeval_age(&timing->timestamp)));
    m_Ring->ReportHeld(static_cast<uint32_t>(held), CSoundRing::Clock::now() - age, timing->playing != 0);
  }

  pa_threaded_mainloop* m_Loop;
  const SPcmFormat m_Format;
  pa_stream* m_Stream = nullptr;
  std::shared_ptr<CSoundRing> m_Ring;
  pa_usec_t m_UpdatedAt = 0;  // when we last asked for the server's timing
  bool m_Answered = false;     // the server told its timing, while a caller waits for it
  bool m_Woken = false;        // a caller's timer ran out
};

// One connection to the server and the thread its callbacks run on. The loop's lock is taken
// outside a ring's mutex, never inside.
class CPulseSoundSystem : public CSoundSystem, public std::enable_shared_from_this<CPulseSoundSystem> {
 public:
  ~CPulseSoundSystem() override {
    if (m_Loop == nullptr) return;
    {
      CLoopLock lock(m_Loop);
      m_Kept.clear();
    }
    pa_threaded_mainloop_stop(m_Loop);
    if (m_Context != nullptr) {
      pa_context_set_state_callback(m_Context, nullptr, nullptr);
      pa_context_disconnect(m_Context);
      pa_context_unref(m_Context);
    }
    pa_threaded_mainloop_free(m_Loop);
  }

  ESoundResult Connect(std::string* detail) {
    m_Loop = pa_threaded_mainloop_new();
    if (m_Loop == nullptr) {
      if (detail != nullptr) *detail = "no sound server: cannot start its main loop";
      return ESoundResult::NoDevice;
    }
    m_Context = pa_context_new(pa_threaded_mainloop_get_api(m_Loop), "Reelvant");
    if (m_Context == nullptr) {
      if (detail != nullptr) *detail = "no sound server: cannot make a context";
      return ESoundResult::NoDevice;
    }
    pa_context_set_state_callback(m_Context, &CPulseSoundSystem::Signal, m_Loop);
    // A server that is not running is no device: starting one is the user's choice.
    if (pa_context_connect(m_Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      if (detail != nullptr) *detail = PulseFailure("no sound server", m_Context);
      return ESoundResult::NoDevice;
    }
    CLoopLock lock(m_Loop);
    if (pa_threaded_mainloop_start(m_Loop) < 0) {
      if (detail != nullptr) *detail = "no sound server: cannot start its main loop";
      return ESoundResult::NoDevice;
    }
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(m_Context);
      if (state == PA_CONTEXT_READY) return ESoundResult::Ok;
      if (!PA_CONTEXT_IS_GOOD(state)) {
        if (detail != nullptr) *detail = PulseFailure("no sound server", m_Context);
        return ESoundResult::NoDevice;
      }
      pa_threaded_mainloop_wait(m_Loop);
    }
  }

  ESoundResult OpenOutput(const std::shared_ptr<CSoundRing>& ring, std::unique_ptr<CSoundOutput>& output,
                          std::string* detail) override;

  // A buffer's stream outlives the buffer, silent, for the next buffer of its format: a sink
  // that was asked for no short latency before may have mixed seconds ahead, and a new
  // stream's sound is heard only after that (the server takes back no more of it than the
  // latency the new stream asks for), while a kept one goes on at once.
  void Keep(std::unique_ptr<CPulseStream> stream);

  pa_threaded_mainloop* Loop() const { return m_Loop; }

  static void Signal(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }

 private:
  // Streams of two formats at most are kept; the oldest goes first.
  static constexpr size_t kMostKept = 2;
  pa_threaded_mainloop* m_Loop = nullptr;
  pa_context* m_Context = nullptr;
  std::vector<std::unique_ptr<CPulseStream>> m_Kept;  // under the loop's lock
};

// Feeds one buffer's ring to a stream, new or kept.
class CPulseOutput : public CSoundOutput {
 public:
  CPulseOutput(std::shared_ptr<CPulseSoundSystem> system, std::unique_ptr<CPulseStream> stream)
      : m_System(std::move(system)), m_Stream(std::move(stream)) {}

  ~CPulseOutput() override {
    {
      CLoopLock lock(m_System->Loop());
      m_Stream->Stop();
      m_Stream->PlayFrom(nullptr);
    }
    m_System->Keep(std::move(m_Stream));
  }

  void Start() override {
    CLoopLock lock(m_System->Loop());
    m_Stream->Start();
  }

  // Pulls run under the loop's lock, so none runs once this returns.
  void Stop() override {
    CLoopLock lock(m_System->Loop());
    m_Stream->Stop();
  }

 private:
  std::shared_ptr<CPulseSoundSystem> m_System;  // keeps the connection while the stream is open
  std::unique_ptr<CPulseStream> m_Stream;
};

void CPulseSoundSystem::Keep(std::unique_ptr<CPulseStream> stream) {
  CLoopLock lock(m_Loop);
  if (!stream->Ready()) {
    stream.reset();  // under the lock
    return;
  }
  if (m_Kept.size() >= kMostKept) m_Kept.erase(m_Kept.begin());
  m_Kept.push_back(std::move(stream));
}

ESoundResult CPulseSoundSystem::OpenOutput(const std::shared_ptr<CSoundRing>& ring,
                                           std::unique_ptr<CSoundOutput>& output, std::string* detail) {
  const SPcmFormat& format = ring->Format();
  CLoopLock lock(m_Loop);
  std::unique_ptr<CPulseStream> stream;
  for (auto kept = m_Kept.begin(); kept != m_Kept.end(); ++kept) {
    const SPcmFormat& its = (*kept)->Format();
    if (its.Channels != format.Channels || its.SamplesPerSecond != format.SamplesPerSecond) continue;
    if ((*kept)->Ready()) stream = std::move(*kept);
    m_Kept.erase(kept);
    break;
  }
  if (!stream) {
    stream = std::make_unique<CPulseStream>(m_Loop, format);
    const ESoundResult result = stream->Connect(m_Context, detail);
    if (result != ESoundResult::Ok) return result;
  }
  stream->PlayFrom(ring);
  output = std::make_unique<CPulseOutput>(shared_from_this(), std::move(stream));
  return ESoundResult::Ok;
}

}  // namespace

ESoundResult OpenPulseSoundSystem(std::shared_ptr<CSoundSystem>& system, std::string* detail) {
  auto pulse = std::make_shared<CPulseSoundSystem>();
  const ESoundResult result = pulse->Connect(detail);
  if (result == ESoundResult::Ok) system = std::move(pulse);
  return result;
}

}  // namespace sound
