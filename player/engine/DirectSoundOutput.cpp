#include "player/engine/DirectSoundOutput.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/runtime/LogRouter.h"
#include "platform/os/TickCount.h"
#include "platform/sound/SoundBuffer.h"
#include "platform/sound/SoundDevice.h"
#include "player/engine/QlvCoreAccess.h"

namespace {

// How long a missing sound device is believed before it is looked for again.
constexpr uint32_t kDeviceRetryMs = 5000;

uint32_t Distance(uint32_t from, uint32_t to, uint32_t size) {
  const uint32_t d = (to + size - from) % size;
  return d == 0 ? size : d;
}

}  // namespace

CDirectSoundOutput::CDirectSoundOutput() = default;

CDirectSoundOutput::~CDirectSoundOutput() { Release(); }

void CDirectSoundOutput::Release() {
  if (m_Buffer) m_Buffer->Stop();
  m_Buffer.reset();
  m_BufferBytes = 0;
}

bool CDirectSoundOutput::Create(const SObvCoreExtendedId* file, bool on) {
  if (!on || file == nullptr) {
    Release();
    return true;
  }
  IQlvCoreAccess& core = GetQlvCoreAccess();
  int codec = 3;
  int channels = 0;
  int rate = 0;
  core.GetAudioCodec(*file, &codec);
  core.GetChannels(*file, &channels);
  core.GetSampleRate(*file, &rate);

  if (!m_Device) {
    if (m_DeviceFailed && os::GetTickCount() - m_DeviceFailedTick < kDeviceRetryMs) return false;
    std::string detail;
    if (sound::CSoundDevice::Create(m_Device, &detail) != sound::ESoundResult::Ok) {
      if (!m_DeviceFailed) {
        const std::string text = "CDirectSoundOutput::Create: no sound device, pictures play without sound (" + detail + ")";
        CLogRouter::GetInstance()->Log(nullptr, text.c_str(), eLogWarning, "Audio");
      }
      m_DeviceFailed = true;
      m_DeviceFailedTick = os::GetTickCount();
      return false;
    }
    m_DeviceFailed = false;
  }
  if (codec != 1 && codec != 2 && codec != 4) return false;
  if (channels < 1 || channels > 8 || rate < 100 || rate > 200000) return false;

  Release();
  sound::SPcmFormat format;
  format.Channels = static_cast<uint16_t>(channels);
  format.SamplesPerSecond = static_cast<uint32_t>(rate);
  const uint32_t bytes = 3 * format.BytesPerSecond();
  if (m_Device->CreateBuffer(format, bytes, m_Buffer) != sound::ESoundResult::Ok) {
    m_Buffer.reset();
    return false;
  }
  m_BufferBytes = bytes;
  Reset();
  m_Pending.clear();
  return true;
}

bool CDirectSoundOutput::Write(const uint8_t* bytes, uint32_t length) {
  // A device that stalls (a busy machine, a sound server holding its stream) takes nothing
  // for a while: what comes meanwhile waits behind the queue instead of being lost. Only
  // what would wait longer than half a buffer gives way, oldest first.
  m_Pending.insert(m_Pending.end(), bytes, bytes + length);
  Flush();
  const size_t most = m_BufferBytes / 2;
  if (m_Pending.size() > most) {
    size_t drop = m_Pending.size() - most;
    const uint32_t align = m_Buffer ? m_Buffer->GetFormat().BlockAlign() : 1;
    drop += (align - drop % align) % align;
    m_Pending.erase(m_Pending.begin(), m_Pending.begin() + static_cast<std::ptrdiff_t>(std::min(drop, m_Pending.size())));
  }
  return true;
}

void CDirectSoundOutput::DropPending() { m_Pending.clear(); }

int CDirectSoundOutput::Flush() {
  if (!m_Buffer) return 0;
  const uint32_t size = m_BufferBytes;
  const uint32_t half = size / 2;
  uint32_t play = 0;
  uint32_t write = 0;
  m_Buffer->GetCurrentPosition(&play, &write);
  const uint32_t free = Distance(m_WriteCursor, play, size);
  uint32_t n = 0;
  // Exactly half free is half queued: nothing to add. (While the buffer stands, play and
  // write positions are equal, so only less than half free means the play position
  // overtook the cursor.)
  if (free >= half) {
    n = free - half;
  } else {
    // The play position passed our cursor: start again from where the device may take bytes.
    m_WriteCursor = write;
    const uint32_t ahead = Distance(m_WriteCursor, play, size);
    n = ahead > half ? ahead - half : 0;
  }
  n = std::min<uint32_t>(n, static_cast<uint32_t>(m_Pending.size()));
  // Whole sample frames only, so that channels never swap.
  const uint32_t align = m_Buffer->GetFormat().BlockAlign();
  n -= n % align;
  if (n == 0) return 0;

  // Silence after the data, so that a late next write does not replay old sound.
  m_Block.assign(half, 0);
  std::memcpy(m_Block.data(), m_Pending.data(), n);
  sound::SLockedParts parts;
  if (m_Buffer->Lock(m_WriteCursor, half, &parts) != sound::ESoundResult::Ok) return 0;
  std::memcpy(parts.Part1, m_Block.data(), parts.Bytes1);
  if (parts.Part2 != nullptr) std::memcpy(parts.Part2, m_Block.data() + parts.Bytes1, parts.Bytes2);
  m_Buffer->Unlock(parts);
  m_Pending.erase(m_Pending.begin(), m_Pending.begin() + n);
  m_WriteCursor = (m_WriteCursor + n) % size;
  return 1;
}

void CDirectSoundOutput::SilenceAhead() {
  if (!IsPlaying()) return;
  // Sound still waiting goes in first; Flush leaves silence behind it.
  if (!m_Pending.empty()) {
    Flush();
    return;
  }
  uint32_t play = 0;
  uint32_t write = 0;
  m_Buffer->GetCurrentPosition(&play, &write);
  const uint32_t half = m_BufferBytes / 2;
  // Once the play position has passed the data, the cursor follows the device: else, a turn
  // of the loop later, the old data would look queued again.
  if (Distance(play, m_WriteCursor, m_BufferBytes) > half) m_WriteCursor = write;
  sound::SLockedParts parts;
  if (m_Buffer->Lock(m_WriteCursor, half, &parts) != sound::ESoundResult::Ok) return;
  std::memset(parts.Part1, 0, parts.Bytes1);
  if (parts.Part2 != nullptr) std::memset(parts.Part2, 0, parts.Bytes2);
  m_Buffer->Unlock(parts);
}

void CDirectSoundOutput::Play() {
  if (m_Buffer) m_Buffer->PlayLooping();
}

void CDirectSoundOutput::Stop() {
  if (m_Buffer) m_Buffer->Stop();
}

void CDirectSoundOutput::Reset() {
  m_WriteCursor = 0;
  if (m_Buffer) m_Buffer->SetCurrentPosition(0);
}

bool CDirectSoundOutput::IsPlaying() const {
  return m_Buffer && (m_Buffer->GetStatus() & sound::kStatusPlaying) != 0;
}

int CDirectSoundOutput::GetQueued() const { return WithPending(CursorAhead(false)); }

int CDirectSoundOutput::GetUntaken() const { return WithPending(std::max(CursorAhead(true), 0)); }  // past it: all taken

int CDirectSoundOutput::WithPending(int ahead) const {
  if (m_Pending.empty()) return ahead;
  return std::max(ahead, 0) + static_cast<int>(m_Pending.size());
}

int CDirectSoundOutput::CursorAhead(bool ofDeviceWrite) const {
  if (!m_Buffer) return 0;
  uint32_t play = 0;
  uint32_t write = 0;
  m_Buffer->GetCurrentPosition(&play, &write);
  const uint32_t d = Distance(ofDeviceWrite ? write : play, m_WriteCursor, m_BufferBytes);
  if (d > m_BufferBytes / 2) return static_cast<int>(d) - static_cast<int>(m_BufferBytes);
  return static_cast<int>(d);
}
