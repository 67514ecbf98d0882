#pragma once
// A looping secondary sound buffer, as DirectSound's is to the player: a ring of PCM bytes
// that the device reads at the play cursor while the buffer plays, wrapping at the end.
//
// Cursors: the play cursor is where the device is playing; the write cursor is the first
// byte after the data the device has already taken. Bytes between the two are with the
// device, so changing them takes effect only on the next turn of the loop; a caller writes
// at or after the write cursor. While stopped both cursors are equal.
//
// Writing is Lock at an offset (the range comes back in two parts when it runs past the
// end of the ring), filling the parts, and Unlock, which is when the bytes enter the ring.
// Operations may come from any thread; one Lock/Unlock pair belongs to one caller.

#include <cstdint>
#include <memory>

#include "platform/sound/SoundFormat.h"

namespace sound {

class CSoundRing;
class CSoundOutput;

// Status bits, as the player tests them.
constexpr uint32_t kStatusPlaying = 0x1;
constexpr uint32_t kStatusLooping = 0x4;

// A locked range: Part1 runs from the lock offset towards the end of the ring, Part2 (null
// unless the range wraps) from the start of the ring.
struct SLockedParts {
  uint8_t* Part1 = nullptr;
  uint32_t Bytes1 = 0;
  uint8_t* Part2 = nullptr;
  uint32_t Bytes2 = 0;
};

class CSoundBuffer {
 public:
  // Stops the sound at once and releases the buffer.
  ~CSoundBuffer();
  CSoundBuffer(const CSoundBuffer&) = delete;
  CSoundBuffer& operator=(const CSoundBuffer&) = delete;

  const SPcmFormat& GetFormat() const;
  uint32_t GetBufferBytes() const;

  void GetCurrentPosition(uint32_t* play, uint32_t* write) const;
  // Moves the play cursor (rounded down to a sample frame) and the write cursor with it;
  // InvalidParameter beyond the ring.
  ESoundResult SetCurrentPosition(uint32_t play);

  // `bytes` from `offset` (1 byte up to the ring's size; the offset inside the ring). The
  // parts hold the ring's current bytes. InvalidCall while another lock is open.
  ESoundResult Lock(uint32_t offset, uint32_t bytes, SLockedParts* parts);
  // Takes the parts Lock gave, with Bytes1/Bytes2 lowered to what was written when less
  // was; InvalidParameter (the lock stays open) for any other pointers or larger counts.
  ESoundResult Unlock(const SLockedParts& parts);

  // Plays from the play cursor round the loop until Stop; playing again is no change.
  void PlayLooping();
  // The device takes no more bytes; the cursors stay where it stopped. A device that can drop
  // what it took and has not played yet (a sound server) falls silent at once and gives those
  // bytes back: the cursors then stand where the sound stopped. One that cannot plays it out.
  void Stop();
  // kStatusPlaying | kStatusLooping while playing, else 0.
  uint32_t GetStatus() const;

 private:
  friend class CSoundDevice;
  CSoundBuffer(std::shared_ptr<CSoundRing> ring, std::unique_ptr<CSoundOutput> output);

  std::shared_ptr<CSoundRing> m_Ring;
  std::unique_ptr<CSoundOutput> m_Output;
};

}  // namespace sound
