/*
 * Picks a sound system and builds buffers on it. Create tries the virtual system, then PulseAudio
 * where wanted, then SDL, and the device keeps the one that opened. CreateBuffer checks format and
 * size, makes a ring and has that system open an output on it; the buffer then owns the output and
 * shares the ring.
 */
#include "platform/sound/SoundDevice.h"

#include <cstdlib>

#include "platform/sound/SoundBuffer.h"
#include "platform/sound/SoundRing.h"
#include "platform/sound/SoundSystem.h"

namespace sound {

namespace {

// The limits DirectSound sets on a buffer.
constexpr uint32_t kMinimumRate = 100;
constexpr uint32_t kMaximumRate = 200000;
constexpr uint16_t kMaximumChannels = 8;
constexpr uint32_t kMinimumBytes = 4;
// 268435455, one byte under 256 MiB; frames are of even size, so a mono buffer reaches 268435454
// at most.
constexpr uint32_t kMaximumBytes = 0x0FFFFFFF;

// A sound server is asked for first unless SDL_AUDIODRIVER names another driver: SDL can
// neither tell how much the server still holds nor drop it.
bool WantsSoundServer() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  if (driver == nullptr || *driver == '\0') return true;
  const std::string chosen = driver;
  return chosen == "pulseaudio" || chosen == "pulse";
}

}  // namespace

ESoundResult CSoundDevice::Create(std::unique_ptr<CSoundDevice>& device, std::string* detail) {
  device.reset();
  std::shared_ptr<CSoundSystem> system;
  ESoundResult result;
  if (!OpenVirtualSoundSystem(system, result, detail)) {
    result = ESoundResult::NoDevice;
    // No detail is asked for here: when both fail, the caller reads SDL's reason.
    if (WantsSoundServer()) result = OpenPulseSoundSystem(system, nullptr);
    if (result != ESoundResult::Ok) result = OpenSdlSoundSystem(system, detail);
  }
  if (result == ESoundResult::Ok) device.reset(new CSoundDevice(std::move(system)));
  return result;
}

CSoundDevice::CSoundDevice(std::shared_ptr<CSoundSystem> system) : m_System(std::move(system)) {}

CSoundDevice::~CSoundDevice() = default;

ESoundResult CSoundDevice::CreateBuffer(const SPcmFormat& format, uint32_t bytes,
                                        std::unique_ptr<CSoundBuffer>& buffer, std::string* detail) {
  buffer.reset();
  if (format.Channels < 1 || format.Channels > kMaximumChannels || format.SamplesPerSecond < kMinimumRate ||
      format.SamplesPerSecond > kMaximumRate) {
    if (detail != nullptr) *detail = "unsupported sound format";
    return ESoundResult::BadFormat;
  }
  // The channel check above keeps BlockAlign from being 0 in the remainder. In stereo a frame is 4
  // bytes, so 4410 bytes are refused (2 left over) and 4412 pass.
  if (bytes < kMinimumBytes || bytes > kMaximumBytes || bytes % format.BlockAlign() != 0) {
    if (detail != nullptr) *detail = "buffer size out of range or not whole sample frames";
    return ESoundResult::InvalidParameter;
  }
  auto ring = std::make_shared<CSoundRing>(format, bytes);
  std::unique_ptr<CSoundOutput> output;
  const ESoundResult result = m_System->OpenOutput(ring, output, detail);
  if (result == ESoundResult::Ok) buffer.reset(new CSoundBuffer(std::move(ring), std::move(output)));
  return result;
}

}  // namespace sound
