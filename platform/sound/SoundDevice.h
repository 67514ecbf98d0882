#pragma once
// The sound output device, as DirectSound's device object is to the player: opened once,
// kept, and asked for looping buffers (SoundBuffer.h), one per sound format.
//
// The device is the default sink of a running PulseAudio server, unless SDL_AUDIODRIVER names
// another driver; without a server, the default output of SDL's audio driver (SDL_AUDIODRIVER
// chooses one; "disk" writes the sound to SDL_DISKAUDIOFILE). When no driver finds a device, Create
// fails with NoDevice: it never falls back to a device that only pretends to play.
// While a CVirtualSoundClock exists (VirtualSoundClock.h), devices are made on that
// clock instead, for tests.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sound/SoundFormat.h"

namespace sound {

class CSoundBuffer;
class CSoundSystem;

class CSoundDevice {
 public:
  // On failure `device` is empty and `detail`, when given, says why in the driver's words.
  // Finding out takes a real open of the default device: without one that can cost a
  // tenth of a second or more (and ALSA writes its complaints to standard error), so a
  // caller that found no device asks again sparingly.
  static ESoundResult Create(std::unique_ptr<CSoundDevice>& device, std::string* detail = nullptr);

  // Buffers may outlive their device: each keeps what it needs of it.
  ~CSoundDevice();
  CSoundDevice(const CSoundDevice&) = delete;
  CSoundDevice& operator=(const CSoundDevice&) = delete;

  // A stopped buffer of `bytes` (a whole number of sample frames, 4 bytes to 256 MiB) filled
  // with silence, both cursors at 0.
  ESoundResult CreateBuffer(const SPcmFormat& format, uint32_t bytes, std::unique_ptr<CSoundBuffer>& buffer,
                            std::string* detail = nullptr);

 private:
  explicit CSoundDevice(std::shared_ptr<CSoundSystem> system);

  std::shared_ptr<CSoundSystem> m_System;
};

}  // namespace sound
