#pragma once
// Inside the sound layer: the bytes and cursors of one buffer, shared by the caller's
// operations and the device's pulls under one mutex.

#include <cstdint>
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

  // The device's pull: while playing, the next `count` bytes from the write cursor on
  // (round the loop as often as needed), the cursor moving past them; `held` of them stay
  // with the device (the play cursor lags by that much). While stopped: silence, nothing
  // moves, false.
  bool Render(uint8_t* out, uint32_t count, uint32_t held);

  void GetPositions(uint32_t* play, uint32_t* write) const;
  ESoundResult SetPlayPosition(uint32_t play);
  ESoundResult Lock(uint32_t offset, uint32_t bytes, SLockedParts* parts);
  ESoundResult Unlock(const SLockedParts& parts);
  void SetPlaying(bool playing);
  bool IsPlaying() const;

 private:
  void CopyOut(uint32_t from, uint8_t* out, uint32_t count) const;
  void CopyIn(uint32_t to, const uint8_t* in, uint32_t count);

  const SPcmFormat m_Format;
  mutable std::mutex m_Mutex;
  std::vector<uint8_t> m_Bytes;
  uint32_t m_Next = 0;  // the write cursor: the next byte the device takes
  uint32_t m_Held = 0;  // bytes before it the device is still playing
  bool m_Playing = false;
  // The open lock: its parts point into m_Staging until Unlock copies them in.
  bool m_Locked = false;
  uint32_t m_LockOffset = 0;
  SLockedParts m_LockedParts;
  std::vector<uint8_t> m_Staging;
};

}  // namespace sound
