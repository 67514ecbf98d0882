#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/sound/SoundRing.h"
#include "platform/sound/SoundSystem.h"

namespace sound {

namespace {

// SDL counts its subsystem starts without a lock of its own.
std::mutex g_SdlMutex;

// 25 ms a pull or more, in the power of two SDL prefers: the play cursor, found from the pulls,
// is the less sure of what is heard the larger they are.
uint16_t PeriodFrames(uint32_t samplesPerSecond) {
  uint16_t frames = 64;
  while (frames < samplesPerSecond / 40 && frames < 8192) frames *= 2;
  return frames;
}

std::string SdlFailure(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

// What an open SDL device plays from: the ring of the buffer that has it, or none (silence)
// while it waits in the system for the next buffer of its format. Changed under the device's
// lock, which SDL holds around each pull.
struct SSdlFeed {
  std::shared_ptr<CSoundRing> Ring;
  CSoundRing::SDeviceHold Hold;  // what was found of the device, for the next ring
};

class CSdlSoundSystem : public CSoundSystem, public std::enable_shared_from_this<CSdlSoundSystem> {
 public:
  ~CSdlSoundSystem() override {
    std::lock_guard<std::mutex> guard(g_SdlMutex);
    for (const SKept& kept : m_Kept) SDL_CloseAudioDevice(kept.Id);
    m_Kept.clear();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  ESoundResult OpenOutput(const std::shared_ptr<CSoundRing>& ring, std::unique_ptr<CSoundOutput>& output,
                          std::string* detail) override;
  // A buffer's device outlives the buffer, silent: a sound server starts a new stream only
  // after a second or more and drops what it still held of a closed one, so a new buffer of
  // the same format goes on in it, and the end of the last one's sound is heard out.
  void Keep(SDL_AudioDeviceID id, const SPcmFormat& format, std::unique_ptr<SSdlFeed> feed);

  static void SDLCALL Pull(void* feed, Uint8* stream, int length) {
    thread_local bool raised = false;
    if (!raised) {
      raised = true;
      RaiseSoundThread();
    }
    const std::shared_ptr<CSoundRing>& ring = static_cast<SSdlFeed*>(feed)->Ring;
    if (ring) {
      ring->RenderAt(stream, static_cast<uint32_t>(length), CSoundRing::Clock::now());
    } else {
      std::memset(stream, 0, static_cast<size_t>(length));
    }
  }

 private:
  struct SKept {
    SDL_AudioDeviceID Id;
    SPcmFormat Format;
    std::unique_ptr<SSdlFeed> Feed;
  };
  // Devices of two formats at most are kept; the oldest goes first.
  static constexpr size_t kMostKept = 2;
  std::vector<SKept> m_Kept;  // under g_SdlMutex
};

// One SDL device per buffer: SDL converts the buffer's format to the hardware's.
class CSdlOutput : public CSoundOutput {
 public:
  CSdlOutput(std::shared_ptr<CSdlSoundSystem> system, SDL_AudioDeviceID id, const SPcmFormat& format,
             std::unique_ptr<SSdlFeed> feed)
      : m_System(std::move(system)), m_Id(id), m_Format(format), m_Feed(std::move(feed)) {}
  ~CSdlOutput() override {
    Stop();
    SDL_LockAudioDevice(m_Id);
    m_Feed->Hold = m_Feed->Ring->GetDeviceHold();
    m_Feed->Ring.reset();
    SDL_UnlockAudioDevice(m_Id);
    m_System->Keep(m_Id, m_Format, std::move(m_Feed));
  }

  void Start() override { SDL_PauseAudioDevice(m_Id, 0); }
  // SDL holds the device's lock around each pull, so none runs once this returns. What the
  // driver took already is still played.
  void Stop() override { SDL_PauseAudioDevice(m_Id, 1); }

 private:
  std::shared_ptr<CSdlSoundSystem> m_System;  // keeps SDL's audio up while the device is open
  SDL_AudioDeviceID m_Id;
  SPcmFormat m_Format;
  std::unique_ptr<SSdlFeed> m_Feed;
};

void CSdlSoundSystem::Keep(SDL_AudioDeviceID id, const SPcmFormat& format, std::unique_ptr<SSdlFeed> feed) {
  std::lock_guard<std::mutex> guard(g_SdlMutex);
  if (m_Kept.size() >= kMostKept) {
    SDL_CloseAudioDevice(m_Kept.front().Id);  // joins SDL's thread: no pull after this
    m_Kept.erase(m_Kept.begin());
  }
  m_Kept.push_back(SKept{id, format, std::move(feed)});
}

ESoundResult CSdlSoundSystem::OpenOutput(const std::shared_ptr<CSoundRing>& ring,
                                         std::unique_ptr<CSoundOutput>& output, std::string* detail) {
  const SPcmFormat& format = ring->Format();
  std::lock_guard<std::mutex> guard(g_SdlMutex);
  for (auto kept = m_Kept.begin(); kept != m_Kept.end(); ++kept) {
    if (kept->Format.Channels != format.Channels || kept->Format.SamplesPerSecond != format.SamplesPerSecond) continue;
    ring->SetDeviceHold(kept->Feed->Hold);
    SDL_LockAudioDevice(kept->Id);
    kept->Feed->Ring = ring;
    SDL_UnlockAudioDevice(kept->Id);
    output = std::make_unique<CSdlOutput>(shared_from_this(), kept->Id, format, std::move(kept->Feed));
    m_Kept.erase(kept);
    return ESoundResult::Ok;
  }
  auto feed = std::make_unique<SSdlFeed>();
  feed->Ring = ring;
  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(format.SamplesPerSecond);
  wanted.format = AUDIO_S16LSB;
  wanted.channels = static_cast<Uint8>(format.Channels);
  wanted.samples = PeriodFrames(format.SamplesPerSecond);
  wanted.callback = &CSdlSoundSystem::Pull;
  wanted.userdata = feed.get();
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
  if (id == 0) {
    if (detail != nullptr) *detail = SdlFailure("sound device cannot open");
    return ESoundResult::NoDevice;
  }
  output = std::make_unique<CSdlOutput>(shared_from_this(), id, format, std::move(feed));
  return ESoundResult::Ok;
}

}  // namespace

ESoundResult OpenSdlSoundSystem(std::shared_ptr<CSoundSystem>& system, std::string* detail) {
  std::lock_guard<std::mutex> guard(g_SdlMutex);
  // SDL's audio starts its event subsystem, whose SIGINT/SIGTERM handlers would turn the
  // program's termination into an event nobody reads.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (detail != nullptr) *detail = SdlFailure("no sound driver");
    return ESoundResult::NoDevice;
  }
  // A driver may start without any device behind it (ALSA with no card): only opening the
  // default device tells.
  SDL_AudioSpec probe{};
  probe.freq = 48000;
  probe.format = AUDIO_S16LSB;
  probe.channels = 2;
  probe.samples = PeriodFrames(48000);
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &probe, nullptr, 0);
  if (id == 0) {
    if (detail != nullptr) *detail = SdlFailure("no sound device");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return ESoundResult::NoDevice;
  }
  SDL_CloseAudioDevice(id);
  system = std::make_shared<CSdlSoundSystem>();
  return ESoundResult::Ok;
}

}  // namespace sound
