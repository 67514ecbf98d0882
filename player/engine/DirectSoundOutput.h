#pragma once
// The sound of one audio file: three seconds of 16-bit PCM in a looping buffer, kept filled
// to half a buffer ahead of the play position as decoded sound arrives.
//
// Used from one engine thread at a time; takes no lock of its own.

#include <cstdint>
#include <memory>
#include <vector>

namespace sound {
class CSoundDevice;
class CSoundBuffer;
}  // namespace sound

struct SObvCoreExtendedId;

class CDirectSoundOutput {
 public:
  CDirectSoundOutput();
  ~CDirectSoundOutput();
  CDirectSoundOutput(const CDirectSoundOutput&) = delete;
  CDirectSoundOutput& operator=(const CDirectSoundOutput&) = delete;

  // `on` false (or no file): stops and releases the buffer, true. Otherwise a buffer in the
  // file's format (codec 1, 2 or 4); false without a sound device or for another codec, and
  // the output stays closed. After a missing device, opening is not retried for a few
  // seconds (each try costs a real open of the device).
  bool Create(const SObvCoreExtendedId* file, bool on);
  // Adds these bytes behind those not yet written (at most half a buffer waits), then
  // Flush; true.
  bool Write(const uint8_t* bytes, uint32_t length);
  // Forgets the bytes not yet written: after a jump they are no longer the sound to come.
  void DropPending();
  // Writes what fits so that half a buffer is queued ahead of the play position, padded
  // with silence to half a buffer; 1 when a block was written, else 0.
  int Flush();
  // While playing, silences the half buffer beyond the queued sound; once the play position
  // has passed that sound, the write cursor moves to the device's write position first.
  // Called when no new sound came: the loop would otherwise come round to sound it played
  // before.
  void SilenceAhead();
  void Play();
  void Stop();
  // Both cursors back to the buffer's start.
  void Reset();
  bool IsPlaying() const;
  bool HasBuffer() const { return m_Buffer != nullptr; }
  // Bytes queued ahead of the play position, those not yet written included; negative when
  // the play position overtook the write cursor and none wait; 0 without a buffer.
  int GetQueued() const;
  // Bytes queued (or waiting) that the device has not taken yet: what it took, it plays out
  // even when stopped.
  int GetUntaken() const;
  uint32_t GetBufferBytes() const { return m_BufferBytes; }

 private:
  void Release();
  // How far the write cursor is ahead of the device's play position, or of its write position
  // (what it takes next); negative once that position overtook it.
  int CursorAhead(bool ofDeviceWrite) const;
  int WithPending(int ahead) const;

  std::unique_ptr<sound::CSoundDevice> m_Device;
  std::unique_ptr<sound::CSoundBuffer> m_Buffer;
  uint32_t m_BufferBytes = 0;
  std::vector<uint8_t> m_Pending;
  std::vector<uint8_t> m_Block;
  uint32_t m_WriteCursor = 0;
  bool m_DeviceFailed = false;
  uint32_t m_DeviceFailedTick = 0;
};
