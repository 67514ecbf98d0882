#include "player/engine/ObvFilePlayerAudioPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/runtime/DeviceId.h"
#include "player/engine/QlvCoreAccess.h"

namespace {

CObvFilePlayerAudioPlayer* g_Instance = nullptr;

constexpr int kLocalFileMicrophone = 46;
constexpr int kStartBytes = 2559;
constexpr int64_t kDriftMs = 1000;
// In fast play, the most sound queued that a frame is written behind: it is heard that
// little after the picture of its time.
constexpr uint32_t kFastQueueMs = 80;
// Frame times in whole milliseconds, and frames cut at other points: a frame that begins
// this little before the end of the sound written follows on from it.
constexpr int64_t kOverlapMs = 20;
// How far the queue may move from the amount held before the frames are stretched, and by
// how much: 2 % is not heard as a change of pitch; 5 % only catches up with a device far off
// its rate (or a machine too busy to keep it fed on time).
constexpr int64_t kQueueSlackMs = 30;
constexpr double kStretch = 0.02;
constexpr int64_t kQueueFarMs = 150;
constexpr double kFarStretch = 0.05;

// `frames` sample frames of `channels` 16-bit samples, linearly interpolated to `count` frames
// with the first and last kept.
void Stretch(const int16_t* in, size_t frames, int channels, size_t count, std::vector<uint8_t>& out) {
  out.resize(count * static_cast<size_t>(channels) * 2);
  auto* samples = reinterpret_cast<int16_t*>(out.data());
  for (size_t j = 0; j < count; ++j) {
    const double at = count > 1 ? double(j) * double(frames - 1) / double(count - 1) : 0.0;
    const size_t i = std::min(static_cast<size_t>(at), frames - 1);
    const size_t next = std::min(i + 1, frames - 1);
    const double weight = at - double(i);
    for (int c = 0; c < channels; ++c) {
      const double value = in[i * channels + c] * (1 - weight) + in[next * channels + c] * weight;
      samples[j * channels + c] = static_cast<int16_t>(std::lround(value));
    }
  }
}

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
  m_FirstFrameIndex = -1;
  m_WrittenBeginMs = 0;
  m_WrittenEndMs = 0;
  m_HeldQueueMs = 0;
  m_StartAtMs = 0;
  m_StartAtAskedMs = 0;
  m_Written.clear();
  m_WrittenBytes = 0;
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
  // A file that has not told its format yet (the next of a series, just opened) is taken to
  // have the one it follows in.
  const bool told = rate > 0 && channels > 0;
  if (!m_Output.HasBuffer() || (told && (rate != m_SampleRate || channels != m_Channels))) {
    // A recording tells its format once it has read its first frames: the sound written
    // before in the format taken until then is written again, unless it was heard already.
    const bool heard = m_Output.IsPlaying();
    const int again = heard ? -1 : m_FirstFrameIndex;
    const int64_t startAt = m_StartAtAskedMs;
    Open(&file, m_Enabled != 0);
    if (again > 0) m_LastFrameIndex = again - 1;
    // A recording opened just now for a resume tells its format only here: its sound still
    // starts where the resume is to go on.
    if (!heard) StartAt(startAt);
  }
  // A recording that follows none has no output before it has told its format: its frames
  // are taken once it has, as a frame decoded into no output is lost (and an AAC or G.726
  // decoder would go on from it).
  if (m_Decoder == nullptr || (!told && !m_Output.HasBuffer())) return true;

  // A local file played faster than real time or in time-lapse skips frames on purpose.
  bool checkJumps = true;
  bool fast = false;  // faster than real time
  bool onOtherThanNormal = false;  // forward, slower or faster than real time
  int type = 0;
  if (core.GetDeviceType(file, &type) == 1 && type == kLocalFileMicrophone) {
    SObvCoreTime speed;
    core.GetAudioPlaySpeed(file, &speed);
    if (core.GetTimelapseMode(file) == 1 || speed.GetSecond() != 1) checkJumps = false;
    const int64_t msPerSecond = int64_t{speed.GetSecond()} * 1000 + speed.GetMillisecond();
    fast = msPerSecond > 1000;
    onOtherThanNormal = msPerSecond > 0 && msPerSecond != 1000;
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
    if (checkJumps && m_LastFrameIndex != -1 && index != m_LastFrameIndex + 1) {
      m_Output.Stop();
      m_Output.DropPending();
    }
    m_LastFrameIndex = index;
    if (m_FirstFrameIndex == -1) m_FirstFrameIndex = index;
    // Away from normal speed frames are taken by the clock's time, and a recording cued back
    // to the clock hands out again frames written already: none is sounded twice.
    if (onOtherThanNormal && m_WrittenEndMs != 0 && info.time.ToMilliseconds() + kOverlapMs < m_WrittenEndMs) continue;
    // Faster than real time the device cannot sound every frame the clock passes: sounded
    // at its own pace they would fall ever further behind the pictures. A frame is written
    // only while little is queued before it; the others are passed over. The sound starts
    // with the first frame, as waiting for more would put it behind too.
    if (fast && QueuedMilliseconds() > kFastQueueMs) continue;
    if (!DecodeFrame(info)) return true;
    const int startBytes = fast ? 0 : kStartBytes;
    if (!m_StartHeld && m_Output.GetQueued() > startBytes && !m_Output.IsPlaying()) m_Output.Play();
  }
  if (std::llabs(m_PlaybackTime.ToMilliseconds() - info.time.ToMilliseconds()) > kDriftMs) m_Output.Stop();
  return true;
}

bool CObvFilePlayerAudioPlayer::PlayOut() {
  if (m_Enabled == 0 || !m_Output.HasBuffer() || m_Output.GetQueued() <= 0) return false;
  if (!m_Output.IsPlaying()) m_Output.Play();
  m_Output.Flush();  // what waited behind a stalled device
  return m_Output.IsPlaying();
}

bool CObvFilePlayerAudioPlayer::GetHeardTime(int64_t* ms) const {
  return WrittenTimeBefore(m_Output.GetQueued(), m_Output.IsPlaying(), ms);
}

bool CObvFilePlayerAudioPlayer::StopPlayedOut(int64_t* ms) {
  const bool playing = m_Output.IsPlaying();
  m_Output.Stop();
  // A device that ran out (its feeder kept from running on a busy machine) played all that
  // was written: it stands at the end of it.
  if (m_Enabled != 0 && playing && m_WrittenEndMs != 0 && m_Output.GetQueued() <= 0 && m_Output.HasBuffer()) {
    *ms = m_WrittenEndMs;
    return true;
  }
  return WrittenTimeBefore(m_Output.GetUntaken(), playing, ms);
}

void CObvFilePlayerAudioPlayer::NoteWritten(uint32_t bytes, double recordedMs) {
  m_Written.push_back(SWritten{bytes, recordedMs});
  m_WrittenBytes += bytes;
  while (m_Written.size() > 1 && m_WrittenBytes - m_Written.front().Bytes >= m_Output.GetBufferBytes()) {
    m_WrittenBytes -= m_Written.front().Bytes;
    m_Written.pop_front();
  }
}

bool CObvFilePlayerAudioPlayer::WrittenTimeBefore(int beforeEndBytes, bool playing, int64_t* ms) const {
  if (m_Enabled == 0 || m_WrittenEndMs == 0 || !playing || m_Output.GetQueued() <= 0) return false;
  // Bytes of a stretched frame hold more or less of the recording than their length: the
  // time before the end is counted by what each write held.
  double beforeEndMs = 0;
  int64_t left = std::max(beforeEndBytes, 0);
  for (auto written = m_Written.rbegin(); written != m_Written.rend() && left > 0; ++written) {
    const int64_t bytes = std::min<int64_t>(left, written->Bytes);
    beforeEndMs += written->RecordedMs * static_cast<double>(bytes) / static_cast<double>(written->Bytes);
    left -= bytes;
  }
  beforeEndMs += BytesToMilliseconds(static_cast<int>(left));
  // Until the device has played some of it, its start is not heard either: a sound server's
  // new stream plays a second or more after it took the first bytes.
  const int64_t time = m_WrittenEndMs - std::llround(beforeEndMs);
  if (time <= m_WrittenBeginMs) return false;
  *ms = time;
  return true;
}

void CObvFilePlayerAudioPlayer::HoldQueue() { m_HeldQueueMs = std::max<int64_t>(1, QueuedMilliseconds()); }

void CObvFilePlayerAudioPlayer::FollowWith(IQlvAudioDecoder* decoder) {
  m_Decoder = decoder;
  m_LastFrameIndex = -1;
  m_FirstFrameIndex = -1;
}

void CObvFilePlayerAudioPlayer::WriteSilence(uint32_t ms) {
  const int64_t bytesPerSecond = int64_t{m_SampleRate} * std::max(m_Channels, 1) * 2;
  const int64_t align = int64_t{std::max(m_Channels, 1)} * 2;
  const int64_t bytes = bytesPerSecond * ms / 1000 / align * align;
  if (m_Enabled == 0 || bytes <= 0) return;
  m_Silence.assign(static_cast<size_t>(bytes), 0);
  m_Output.Write(m_Silence.data(), static_cast<uint32_t>(bytes));
  NoteWritten(static_cast<uint32_t>(bytes), double(bytes) * 1000.0 / double(bytesPerSecond));
  if (m_WrittenEndMs != 0) m_WrittenEndMs += int64_t{ms};
}

uint32_t CObvFilePlayerAudioPlayer::QueuedMilliseconds() const { return BytesToMilliseconds(m_Output.GetQueued()); }

uint32_t CObvFilePlayerAudioPlayer::BytesToMilliseconds(int bytes) const {
  const int bytesPerSecond = m_SampleRate * std::max(m_Channels, 1) * 2;
  if (bytes <= 0 || bytesPerSecond <= 0) return 0;
  return static_cast<uint32_t>(int64_t{bytes} * 1000 / bytesPerSecond);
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
  uint32_t bytes = frame.codec == 0 ? static_cast<uint32_t>(decoded.outputLength)
                                    : 2u * static_cast<uint32_t>(decoded.outputLength);
  const int channels = std::max(m_Channels, 1);
  const int64_t bytesPerSecond = int64_t{m_SampleRate} * channels * 2;
  const uint8_t* sound = decoded.output;
  if (bytesPerSecond <= 0) {
    m_WrittenEndMs = 0;
  } else {
    const int64_t frameMs = int64_t{bytes} * 1000 / bytesPerSecond;
    int64_t heardMs = 0;  // of this frame, before the sound is to start
    if (m_StartAtMs != 0) {
      heardMs = m_StartAtMs - frame.time.ToMilliseconds();
      if (heardMs >= frameMs && heardMs <= START_AT_REACH_MS) return true;  // a later frame holds the start
      m_StartAtMs = 0;
      if (heardMs <= 0 || heardMs >= frameMs) heardMs = 0;
    }
    const int64_t align = int64_t{channels} * 2;
    const auto skipped = static_cast<uint32_t>(heardMs * bytesPerSecond / 1000 / align * align);
    sound += skipped;
    bytes -= skipped;
    if (m_WrittenEndMs == 0) m_WrittenBeginMs = frame.time.ToMilliseconds() + heardMs;
    m_WrittenEndMs = frame.time.ToMilliseconds() + frameMs;
  }
  const double recordedMs = bytesPerSecond > 0 ? double(bytes) * 1000.0 / double(bytesPerSecond) : 0;
  const size_t frames = bytes / (2u * static_cast<uint32_t>(channels));
  // Held queue: more queued than held is made up for by shorter frames.
  if (m_HeldQueueMs > 0 && frames > 1) {
    const int64_t off = int64_t{QueuedMilliseconds()} - m_HeldQueueMs;
    const double by = std::llabs(off) > kQueueFarMs ? kFarStretch : std::llabs(off) > kQueueSlackMs ? kStretch : 0;
    const double stretch = off > 0 ? 1 - by : 1 + by;
    if (stretch != 1) {
      std::vector<int16_t> samples(frames * static_cast<size_t>(channels));
      std::memcpy(samples.data(), sound, samples.size() * 2);
      Stretch(samples.data(), frames, channels, static_cast<size_t>(std::lround(double(frames) * stretch)), m_Stretched);
      sound = m_Stretched.data();
      bytes = static_cast<uint32_t>(m_Stretched.size());
    }
  }
  if (bytesPerSecond > 0) NoteWritten(bytes, recordedMs);
  return m_Output.Write(sound, bytes);
}
