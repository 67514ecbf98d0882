// The live audio stream, and switching a video channel off.

#include <string>

#include "plugins/common/CorvellCommon.h"

namespace {

constexpr int32_t kAudioWaitMs = 1000;

int32_t AudioKind(const std::string& codecName) {
  if (codecName == "G711") return kLibDAudioG711;
  if (codecName == "G726") return kLibDAudioG726;
  if (codecName == "AAC") return kLibDAudioAac;
  return kLibDAudioUnknown;
}

}  // namespace

// StopAudioStream takes m_AudioLock itself, so it runs before the guard here; a stream left open
// from an earlier start is closed first.
int32_t CCorvellCommon::StartAudioStream() {
  StopAudioStream();
  CSimpleLockGuard guard(m_AudioLock);
  if (const int32_t result = HttpGet(m_AudioSocket, "/audio"); result != kLibDDone) return result;
  // Starts the silence clock, so the first GetAudioFrame does not measure from an older stream.
  m_AudioLastData = NowSeconds();
  return kLibDDone;
}

int32_t CCorvellCommon::StopAudioStream() {
  CSimpleLockGuard guard(m_AudioLock);
  if (m_AudioSocket.IsOpen()) CloseSocket(m_AudioSocket);
  return kLibDDone;
}

int32_t CCorvellCommon::GetAudioFrame(SLibDAudioFrame* frame) {
  if (frame == nullptr) return kLibDOutOfRange;
  std::string codecName;
  {
    // The codec name is copied and this lock released before m_AudioLock is taken, so the two are
    // not held together here.
    CSimpleLockGuard guard(m_ConfigurationLock);
    codecName = m_AudioSettings.codecName;
  }
  CSimpleLockGuard guard(m_AudioLock);
  if (!m_AudioSocket.IsOpen()) return kLibDNothingDone;
  frame->kind = AudioKind(codecName);
  // Checked after the kind is set, so a call without a buffer still learns the audio kind along
  // with kLibDOutOfRange.
  if (frame->buffer == nullptr || frame->size < 1) return kLibDOutOfRange;
  // The blocks go out as received: one may hold part of a codec frame or several frames.
  const int32_t received = ReceiveAvailable(m_AudioSocket, frame->buffer, frame->size, kAudioWaitMs);
  if (received < 0) return GetLastErrorCode();
  if (received == 0) {
    // Silence counts as a timeout only past the full limit: at 5000 ms, 5 seconds still give
    // kLibDNoFrame and 6 go to ReaderTimedOut.
    return NowSeconds() - m_AudioLastData > CurrentTimeoutMs() / 1000 ? ReaderTimedOut("Audio stream") : kLibDNoFrame;
  }
  frame->length = received;
  m_AudioLastData = NowSeconds();
  return kLibDDone;
}

int32_t CCorvellCommon::StopVideoChannel(int32_t channel) {
  {
    CSimpleLockGuard guard(m_CodecListLock);
    // One list with two or more channels is enough to send the command; otherwise there is nothing
    // to switch off and the call succeeds at once.
    if (m_VideoCodecList.channelCount < 2 && m_VideoCodecList.secondChannelCount < 2) return kLibDDone;
  }
  return SendCommand("/command/camera.cgi?ImageCodec%d=off", channel);
}
