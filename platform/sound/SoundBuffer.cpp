/*
 * Forwards a buffer's calls to the ring, which holds the bytes, cursors and playing flag, and to
 * the output, which runs the device pulling from that ring. Only starting, stopping and
 * destruction touch both, and there the order matters.
 */
#include "platform/sound/SoundBuffer.h"

#include "platform/sound/SoundRing.h"
#include "platform/sound/SoundSystem.h"

namespace sound {

CSoundBuffer::CSoundBuffer(std::shared_ptr<CSoundRing> ring, std::unique_ptr<CSoundOutput> output)
    : m_Ring(std::move(ring)), m_Output(std::move(output)) {}

CSoundBuffer::~CSoundBuffer() {
  Stop();
  m_Output.reset();
}

const SPcmFormat& CSoundBuffer::GetFormat() const { return m_Ring->Format(); }

uint32_t CSoundBuffer::GetBufferBytes() const { return m_Ring->Size(); }

void CSoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) const { m_Ring->GetPositions(play, write); }

ESoundResult CSoundBuffer::SetCurrentPosition(uint32_t play) { return m_Ring->SetPlayPosition(play); }

ESoundResult CSoundBuffer::Lock(uint32_t offset, uint32_t bytes, SLockedParts* parts) {
  return m_Ring->Lock(offset, bytes, parts);
}

ESoundResult CSoundBuffer::Unlock(const SLockedParts& parts) { return m_Ring->Unlock(parts); }

void CSoundBuffer::PlayLooping() {
  // Set before the device starts, since a pull that finds the ring not playing gets silence.
  m_Ring->SetPlaying(true);
  m_Output->Start();
}

void CSoundBuffer::Stop() {
  // The ring goes silent first, so a pull racing with the device's pause takes nothing.
  m_Ring->SetPlaying(false);
  m_Output->Stop();
}

// While playing this gives 0x1 | 0x4 = 0x5.
uint32_t CSoundBuffer::GetStatus() const { return m_Ring->IsPlaying() ? kStatusPlaying | kStatusLooping : 0; }

}  // namespace sound
