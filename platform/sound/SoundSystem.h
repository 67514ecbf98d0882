#pragma once
// Inside the sound layer: what stands behind a device (a PulseAudio server, SDL's audio, or a
// test's virtual clock) and the output that feeds one buffer's ring to it.

#include <memory>
#include <string>

#include "platform/sound/SoundFormat.h"

namespace sound {

class CSoundRing;

// Pulls from one ring while started. After Stop returns no pull is in progress; the
// destructor stops first.
class CSoundOutput {
 public:
  virtual ~CSoundOutput() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
};

class CSoundSystem {
 public:
  virtual ~CSoundSystem() = default;
  virtual ESoundResult OpenOutput(const std::shared_ptr<CSoundRing>& ring, std::unique_ptr<CSoundOutput>& output,
                                  std::string* detail) = 0;
};

// A PulseAudio server's default sink; NoDevice when no server is running (none is started).
ESoundResult OpenPulseSoundSystem(std::shared_ptr<CSoundSystem>& system, std::string* detail);
// The SDL device; NoDevice when no driver can open one.
ESoundResult OpenSdlSoundSystem(std::shared_ptr<CSoundSystem>& system, std::string* detail);
// The installed virtual clock's device; false when no clock is installed.
bool OpenVirtualSoundSystem(std::shared_ptr<CSoundSystem>& system, ESoundResult& result, std::string* detail);

// The calling thread, which feeds a device, at the highest priority the user's limits allow.
void RaiseSoundThread();

}  // namespace sound
