#pragma once
// The sound device of tests: no sound leaves the process, and time stands still until the
// test moves it. While a clock exists, CSoundDevice::Create makes its devices on it; the
// buffers behave as on a sound card, except that their play cursors move only in Advance
// and the write cursor never runs ahead of the play cursor.
//
// One clock at a time. Its operations may be called from any thread, alongside the
// buffers' own.

#include <cstdint>
#include <memory>
#include <vector>

namespace sound {

class CVirtualSoundState;

class CVirtualSoundClock {
 public:
  CVirtualSoundClock();
  // Buffers made on the clock stay usable; their play cursors no longer move.
  ~CVirtualSoundClock();
  CVirtualSoundClock(const CVirtualSoundClock&) = delete;
  CVirtualSoundClock& operator=(const CVirtualSoundClock&) = delete;

  // Whether CSoundDevice::Create finds a device (at first it does); without one it fails
  // with NoDevice, as on a machine without sound.
  void SetDeviceAvailable(bool available);

  // Devices made from now on behave as a sound server's streams do: a new one takes its
  // first pull at once but plays it only after `startMs`; then each takes sound ahead of
  // what it plays, in pulls of `pullMs`, and holds up to `heldMs` of it, which the buffer's
  // play cursor does not show (it stands where the device took the sound). Stopped, a device
  // still plays what it holds. 0, 0, 0 (at first): the play cursor is what is heard.
  // A buffer's device is kept for the next buffer of its format, as the real device is.
  void SetServerLike(uint32_t startMs, uint32_t pullMs, uint32_t heldMs);

  // Lets the time pass: the play cursor of every playing buffer moves on by that much
  // sound, round the loop as often as it takes. Fractions of a sample frame carry over to
  // the next call.
  void Advance(uint32_t milliseconds);

  // The bytes that passed the play cursors since the last call, in the order they played
  // (one buffer after another within a call: meaningful while one buffer plays at a time).
  std::vector<uint8_t> TakePlayed();

 private:
  std::shared_ptr<CVirtualSoundState> m_State;
};

}  // namespace sound
