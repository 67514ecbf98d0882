#include "player/engine/ObvFilePlayerAudioPlayer.h"

#include <algorithm>
#include <cstdlib>

#include "core/runtime/DeviceId.h"
#include "player/engine/QlvCoreAccess.h"

namespace {

CObvFilePlayerAudioPlayer* g_Instance = nullptr;

constexpr int kLocalFileMicrophone = 46;
constexpr int kStartBytes = 2559;
constexpr int64_t kDriftMs = 1000;
constexpr int64_t kLagMs = 300;

}  // namespace

CObvFilePlayerAudioPlayer* CObvFilePlayerAudioPlayer::GetInstance() {
  if (g_Instance == nullptr) g_Instance = new CObvFilePlayerAudioPlayer();
  return g_Instance;
}

void CObvFilePlayerAudioPlayer::DeleteInstance() {
  delete g_Instance;
  g_Instance = nullptr;
}

CObvFilePlayerAudioPlayer::CObvFilePlayerAudioPlayer() = default;

CObvFilePlayerAudioPlayer::~CObvFilePlayerAudioPlayer() { m_Output.Create(nullptr, false); }

bool CObvFilePlayerAudioPlayer::Open(const SObvCoreExtendedId* file, bool on) {
  m_Enabled = file != nullptr && on ? 1 : 0;
  const bool created = m_Output.Create(file, on);
  // No frame taken yet: the first one asked for is the one the file stands at, so the
  // opening frame sounds and a G.726 stream is decoded from its start.
  m_LastFrameIndex = -1;
  m_WrittenEndMs = 0;
  m_SampleRate = 0;
  m_Channels = 0;
  if (file != nullptr && on) {
    IQlvCoreAccess& core = GetQlvCoreAccess();
    core.GetSampleRate(*file, &m_SampleRate);
    core.GetChannels(*file, &m_Channels);
  }
  return created;
}

bool CObvFilePlayerAudioPlayer::PlayAt(const SObvCoreExtendedId& file, const SObvCoreTime& time) {
  if (m_Enabled == 0) return false;
  m_PlaybackTime = time;
  IQlvCoreAccess& core = GetQlvCoreAccess();
  int rate = 0;
  int channels = 0;
  core.GetSampleRate(file, &rate);
  core.GetChannels(file, &channels);
  if (!m_Output.HasBuffer() || rate != m_SampleRate || channels != m_Channels) Open(&file, m_Enabled != 0);
  if (m_Decoder == nullptr) return true;

  // A local file played faster than real time or in time-lapse skips frames on purpose.
  bool checkJumps = true;
  int type = 0;
  if (core.GetDeviceType(file, &type) == 1 && type == kLocalFileMicrophone) {
    SObvCoreTime speed;
    core.GetAudioPlaySpeed(file, &speed);
    if (core.GetTimelapseMode(file) == 1 || speed.GetSecond() != 1) checkJumps = false;
  }

  SQlvAudioFrame info;
  for (;;) {
    int index = -1;
    m_Decoder->GetCurrentFrame(file, m_LastFrameIndex, &index);
    info = SQlvAudioFrame();
    m_Decoder->GetAudioInfo(&info);
    if (index == -1 || m_LastFrameIndex == index + 1) {
      m_Output.SilenceAhead();
      return true;
    }
    if (index == m_LastFrameIndex) {
      m_Output.SilenceAhead();
      break;
    }
    if (checkJumps && m_LastFrameIndex != -1 && index != m_LastFrameIndex + 1) m_Output.Stop();
    m_LastFrameIndex = index;
    if (!DecodeFrame(info)) return true;
    if (m_Output.GetQueued() > kStartBytes && !m_Output.IsPlaying()) m_Output.Play();
  }
  if (std::llabs(m_PlaybackTime.ToMilliseconds() - info.time.ToMilliseconds()) > kDriftMs) m_Output.Stop();
  return true;
}

bool CObvFilePlayerAudioPlayer::PlayOut() {
  if (m_Enabled == 0 || !m_Output.HasBuffer() || m_Output.GetQueued() <= 0) return false;
  if (!m_Output.IsPlaying()) m_Output.Play();
  return m_Output.IsPlaying();
}

void CObvFilePlayerAudioPlayer::KeepUpWith(const SObvCoreTime& clock) {
  if (m_Enabled == 0 || m_WrittenEndMs == 0 || !m_Output.IsPlaying()) return;
  const int64_t heard = m_WrittenEndMs - int64_t{QueuedMilliseconds()};
  const int64_t lag = clock.ToMilliseconds() - heard;
  if (lag < kLagMs) return;
  const int64_t bytesPerSecond = int64_t{m_SampleRate} * std::max(m_Channels, 1) * 2;
  m_Output.Skip(static_cast<uint32_t>(lag * bytesPerSecond / 1000));
}

uint32_t CObvFilePlayerAudioPlayer::QueuedMilliseconds() const {
  const int queued = m_Output.GetQueued();
  const int bytesPerSecond = m_SampleRate * std::max(m_Channels, 1) * 2;
  if (queued <= 0 || bytesPerSecond <= 0) return 0;
  return static_cast<uint32_t>(int64_t{queued} * 1000 / bytesPerSecond);
}

bool CObvFilePlayerAudioPlayer::DecodeFrame(const SQlvAudioFrame& frame) {
  switch (frame.codec) {
    case 0:
      break;
    case 1:
    case 2:
      m_Decoder->DecodeG7xx();
      break;
    case 4:
      m_Decoder->DecodeAac();
      break;
    default:
      return false;
  }
  SQlvAudioFrame decoded;
  m_Decoder->GetAudioInfo(&decoded);
  if (decoded.output == nullptr || decoded.outputLength <= 0) return false;
  const uint32_t bytes = frame.codec == 0 ? static_cast<uint32_t>(decoded.outputLength)
                                          : 2u * static_cast<uint32_t>(decoded.outputLength);
  const int64_t bytesPerSecond = int64_t{m_SampleRate} * std::max(m_Channels, 1) * 2;
  m_WrittenEndMs = bytesPerSecond > 0 ? frame.time.ToMilliseconds() + int64_t{bytes} * 1000 / bytesPerSecond : 0;
  return m_Output.Write(decoded.output, bytes);
}
