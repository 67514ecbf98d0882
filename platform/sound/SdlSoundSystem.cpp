#include <SDL.h>

#include <mutex>

#include "platform/sound/SoundRing.h"
#include "platform/sound/SoundSystem.h"

namespace sound {

namespace {

// SDL counts its subsystem starts without a lock of its own.
std::mutex g_SdlMutex;

// About 10 ms a pull, in the power of two SDL prefers: close to the gap DirectSound keeps
// between its play and write cursors.
uint16_t PeriodFrames(uint32_t samplesPerSecond) {
  uint16_t frames = 64;
  while (frames < samplesPerSecond / 100 && frames < 8192) frames *= 2;
  return frames;
}

std::string SdlFailure(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

class CSdlSoundSystem : public CSoundSystem, public std::enable_shared_from_this<CSdlSoundSystem> {
 public:
  ~CSdlSoundSystem() override {
    std::lock_guard<std::mutex> guard(g_SdlMutex);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  ESoundResult OpenOutput(const std::shared_ptr<CSoundRing>& ring, std::unique_ptr<CSoundOutput>& output,
                          std::string* detail) override;
};

// One SDL device per buffer: SDL converts the buffer's format to the hardware's.
class CSdlOutput : public CSoundOutput {
 public:
  CSdlOutput(std::shared_ptr<CSdlSoundSystem> system, std::shared_ptr<CSoundRing> ring, SDL_AudioDeviceID id)
      : m_System(std::move(system)), m_Ring(std::move(ring)), m_Id(id) {}
  ~CSdlOutput() override {
    std::lock_guard<std::mutex> guard(g_SdlMutex);
    SDL_CloseAudioDevice(m_Id);  // joins SDL's thread: no pull after this
  }

  void Start() override { SDL_PauseAudioDevice(m_Id, 0); }
  // SDL holds the device's lock around each pull, so none runs once this returns.
  void Stop() override { SDL_PauseAudioDevice(m_Id, 1); }

  static void SDLCALL Pull(void* ring, Uint8* stream, int length) {
    static_cast<CSoundRing*>(ring)->RenderAt(stream, static_cast<uint32_t>(length), CSoundRing::Clock::now());
  }

 private:
  std::shared_ptr<CSdlSoundSystem> m_System;  // keeps SDL's audio up while the device is open
  std::shared_ptr<CSoundRing> m_Ring;
  SDL_AudioDeviceID m_Id;
};

ESoundResult CSdlSoundSystem::OpenOutput(const std::shared_ptr<CSoundRing>& ring,
                                         std::unique_ptr<CSoundOutput>& output, std::string* detail) {
  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(ring->Format().SamplesPerSecond);
  wanted.format = AUDIO_S16LSB;
  wanted.channels = static_cast<Uint8>(ring->Format().Channels);
  wanted.samples = PeriodFrames(ring->Format().SamplesPerSecond);
  wanted.callback = &CSdlOutput::Pull;
  wanted.userdata = ring.get();
  std::lock_guard<std::mutex> guard(g_SdlMutex);
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
  if (id == 0) {
    if (detail != nullptr) *detail = SdlFailure("sound device cannot open");
    return ESoundResult::NoDevice;
  }
  output = std::make_unique<CSdlOutput>(shared_from_this(), ring, id);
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
