#include "player/engine/QlvAudioFile.h"

#include "platform/os/TickCount.h"
#include "player/engine/ObvFilePlayerAudioPlayer.h"
#include "player/engine/ObvQlvCore.h"
#include "player/engine/QlvCoreAccess.h"

namespace {
// How long a device may take nothing more of the end before the end is reported without it.
constexpr uint32_t kPlayOutMarginMs = 500;
// How long a device may take or play none of the sound fed to it before it is taken to play
// nothing: a sound server's new stream plays a second or more after it took the first bytes.
constexpr uint32_t kDeviceSilentMs = CObvFilePlayerAudioPlayer::FEED_AHEAD_MS + kPlayOutMarginMs;
// How much sound is queued before play at normal speed starts, and in how many frames at most.
// The queue stays at that (HoldQueue): what the device holds (a sound server's stream, some
// tens of ms) and, beyond it, enough to ride out a busy machine keeping this thread from
// feeding the device for a while (a large picture drawn, or the thread not run at all): the
// device would play silence meanwhile.
constexpr uint32_t kOpeningSoundMs = 800;
constexpr int kOpeningFrames = 50;
}  // namespace

CQlvAudioFile::CQlvAudioFile(const SFileInformationLite& file, CObvQlvCore* engine)
    : CQlvFile(file, engine),
      m_Decoder(GetQlvCoreAccess().CreateAudioDecoder()),
      m_AudioPlayer(CObvFilePlayerAudioPlayer::GetInstance()) {}

CQlvAudioFile::~CQlvAudioFile() {
  Unload();
  // The output must not keep sounding this file, nor keep its decoder once it is gone.
  if (m_AudioPlayer && m_AudioPlayer->GetDecoder() == m_Decoder.get()) {
    m_AudioPlayer->Open(nullptr, false);
    m_AudioPlayer->SetDecoder(nullptr);
  }
}

int CQlvAudioFile::StartTimer(uint32_t delay) { return ArmTimer(CObvQlvCore::EVENT_AUDIO, delay); }

int CQlvAudioFile::Load(bool unloadAfterwards) {
  StopTimer();
  IQlvCoreAccess& core = GetQlvCoreAccess();
  if (unloadAfterwards) {
    // Only its range is wanted: read from its header and index, with no device opened for it.
    const int read = core.ReadTimeRange(kQlvAudio, path.c_str(), &m_Begin, &m_End);
    if (read == 0) return QLV_FILE_FAILED;
    if (read == 1) return m_Begin.GetSeconds() <= 0 || m_End.GetSeconds() <= 0 ? QLV_FILE_NO_RANGE : QLV_FILE_OK;
  }
  if (core.LoadFile(kQlvAudio, this, path.c_str()) != 1) return QLV_FILE_FAILED;
  if (!password.empty()) core.SetPassword(kQlvAudio, *this, password.c_str());
  PollTimeRange(kQlvAudio, *this);
  if (unloadAfterwards) {
    core.UnloadFile(kQlvAudio, *this);
    SObvCoreExtendedId::Clear();
  }
  if (m_Begin.GetSeconds() <= 0 || m_End.GetSeconds() <= 0) return QLV_FILE_NO_RANGE;
  if (!unloadAfterwards) Flush();
  return QLV_FILE_OK;
}

int CQlvAudioFile::SetupPlayback() {
  if (GetQlvCoreAccess().Cue(kQlvAudio, *this, m_Begin, m_Engine->GetZeroSpeed(), false) != 1) return QLV_FILE_FAILED;
  IObvQlvCoreListener* listener = m_Engine->GetListener();
  if (m_Engine->GetMode() == PM_Audio_Only) listener->ChangeTimeRange(m_Begin, m_End);
  m_ShownTime = SObvCoreTime();  // shown anew with the file
  ShowTime(m_Begin);
  return QLV_FILE_OK;
}

int CQlvAudioFile::Unload() {
  if (SObvCoreExtendedId::IsEmpty()) return QLV_FILE_OK;
  CQlvFile::Unload();
  StopTimer();
  GetQlvCoreAccess().UnloadFile(kQlvAudio, *this);
  SObvCoreExtendedId::Clear();
  return QLV_FILE_OK;
}

SObvCoreTime CQlvAudioFile::GetCurrentTime() {
  SObvCoreTime time;
  GetQlvCoreAccess().GetCurrentFrameTime(kQlvAudio, *this, &time);
  return time;
}

int CQlvAudioFile::CueAndWait(const SObvCoreTime& target, const SObvCoreTime& speed, bool clearBuffer) {
  return CueAndWaitOn(kQlvAudio, *this, target, speed, clearBuffer);
}

int CQlvAudioFile::CueNear(const SObvCoreTime& target, const SObvCoreTime& speed, bool clearBuffer) {
  return CueNearOn(kQlvAudio, *this, target, speed, clearBuffer);
}

bool CQlvAudioFile::GetHeardTime(int64_t* ms) const {
  return m_AudioPlayer && m_AudioPlayer->GetDecoder() == m_Decoder.get() && m_AudioPlayer->GetHeardTime(ms);
}

bool CQlvAudioFile::HeardNear(const SObvCoreTime& target) const {
  int64_t heard = 0;
  return GetHeardTime(&heard) && QlvStandsNear(target, SObvCoreTime::FromMilliseconds(heard));
}

int CQlvAudioFile::CueToCurrent(const SObvCoreTime& speed, bool clearBuffer) {
  return GetQlvCoreAccess().Cue(kQlvAudio, *this, GetCurrentTime(), speed, clearBuffer);
}

int CQlvAudioFile::Play() {
  m_Speed = QlvSpeedSeconds(m_Engine->GetSpeed());
  m_Fed = false;
  if (m_Engine->GetSpeed() == QLV_SPEED_NORMAL) {
    SObvCoreTime from = GetCurrentTime();
    if (from.IsZero()) from = m_Begin;
    // Once its sound is heard the recording stands and is stepped on as the device takes
    // the sound: played on by the core's clock, frames a late timer did not take in time
    // would be passed over, and heard as a hole. Without sound the core's clock moves it.
    m_Fed = QueueOpeningSound(from);
    m_FedTakenAt = os::GetTickCount();
    m_FedQueuedMs = m_AudioPlayer ? m_AudioPlayer->QueuedMilliseconds() : 0;
    if (!m_Fed) GetQlvCoreAccess().PlayAtSpeed(kQlvAudio, *this, m_Speed);
  } else {
    CueToCurrent(m_Speed, false);
  }
  if (!IsTimerRunning()) StartTimer(5);
  return QLV_FILE_OK;
}

bool CQlvAudioFile::QueueOpeningSound(const SObvCoreTime& at) {
  if (!m_AudioPlayer || !m_AudioPlayer->IsEnabled() || at.IsBefore(m_Begin) || at.IsNotBefore(m_End)) return false;
  QueueSoundFrom(at, kOpeningSoundMs);
  // Started first: the time shown is then the sound heard, not the opening read ahead.
  const bool started = m_AudioPlayer->PlayOut();
  bool same = false;
  UpdateAudio(&same);
  return started;
}

bool CQlvAudioFile::QueueSoundFrom(const SObvCoreTime& at, uint32_t ms) {
  if (!m_AudioPlayer) return false;
  m_AudioPlayer->HoldStart(true);
  const bool queued = QueueHeldSoundFrom(at, ms);
  m_AudioPlayer->HoldStart(false);
  return queued;
}

bool CQlvAudioFile::QueueHeldSoundFrom(const SObvCoreTime& at, uint32_t ms) {
  IQlvCoreAccess& core = GetQlvCoreAccess();
  const SObvCoreTime still = QlvSpeedSeconds(0);
  core.PlayAtSpeed(kQlvAudio, *this, still);
  // Where the recording stands is its frame's time: after a cue at a standstill (a pause cues
  // it back to the sound heard) its playback time may still be where it was read to, far
  // ahead, and a cue from there would pass over the frame the sound goes on in.
  SObvCoreTime standing;
  core.GetCurrentFrameTime(kQlvAudio, *this, &standing);
  if (!QlvStandsNear(at, standing) && core.Cue(kQlvAudio, *this, at, still, false) != 1) return false;
  SObvCoreTime playback;
  core.GetCurrentTime(kQlvAudio, *this, &playback);
  m_AudioPlayer->PlayAt(*this, playback);
  // A recording cued just now may not have read its first frame yet.
  if (m_AudioPlayer->GetLastFrameIndex() == -1) {
    if (CueAndWait(at, still, false) != QLV_FILE_OK) return false;
    core.GetCurrentTime(kQlvAudio, *this, &playback);
    m_AudioPlayer->PlayAt(*this, playback);
  }
  if (m_AudioPlayer->GetLastFrameIndex() == -1) return false;
  StepQueued(ms);
  return true;
}

bool CQlvAudioFile::StepQueued(uint32_t ms) {
  if (!m_AudioPlayer) return false;
  IQlvCoreAccess& core = GetQlvCoreAccess();
  bool came = false;
  for (int frame = 0; frame < kOpeningFrames && m_AudioPlayer->QueuedMilliseconds() < ms; ++frame) {
    // Past its last frame a step brings nothing: no more of them, which on a busy machine
    // would take as long as the sound queued lasts.
    if (!m_End.IsZero() && m_AudioPlayer->GetWrittenEndMs() > m_End.ToMilliseconds()) break;
    const int last = m_AudioPlayer->GetLastFrameIndex();
    int one = 1;
    if (core.StepFrames(kQlvAudio, *this, &one) != 1) break;
    SObvCoreTime playback;
    core.GetCurrentTime(kQlvAudio, *this, &playback);
    m_AudioPlayer->PlayAt(*this, playback);
    if (m_AudioPlayer->GetLastFrameIndex() != last) came = true;
  }
  return came;
}

void CQlvAudioFile::FollowInOutput() {
  m_PlayingOut = false;
  if (m_AudioPlayer) m_AudioPlayer->FollowWith(m_Decoder.get());
}

int CQlvAudioFile::PlaySlow() {
  m_Fed = false;
  m_Speed = QlvSpeedMilliseconds(m_Engine->GetSpeed());
  GetQlvCoreAccess().PlayAtSpeed(kQlvAudio, *this, m_Speed);
  if (!IsTimerRunning()) StartTimer(5);
  return QLV_FILE_OK;
}

int CQlvAudioFile::PlayFrame(int frames) {
  StopTimer();
  m_Fed = false;
  IQlvCoreAccess& core = GetQlvCoreAccess();
  m_Speed = QlvSpeedSeconds(frames);
  core.PlayAtSpeed(kQlvAudio, *this, m_Speed);
  int step = frames;
  if (core.StepFrames(kQlvAudio, *this, &step) != 1) return QLV_FILE_FAILED;
  bool same = false;
  UpdateAudio(&same);
  Flush();
  return QLV_FILE_OK;
}

int CQlvAudioFile::Stop() {
  StopTimer();
  m_Fed = false;
  Flush();
  const int result = CueAndWait(m_Begin, m_Engine->GetZeroSpeed(), true);
  if (result != QLV_FILE_OK) return result;
  ShowTime(m_Begin);
  return QLV_FILE_OK;
}

int CQlvAudioFile::Pause() {
  StopTimer();
  m_Fed = false;
  return FlushToHeard(GetCurrentTime());
}

int CQlvAudioFile::FlushToHeard(const SObvCoreTime& otherwise) {
  // The recording was read ahead of the sound heard by what the output queued; the device
  // still plays out what it took of it.
  int64_t heard = 0;
  const bool sounds = m_AudioPlayer && m_AudioPlayer->GetDecoder() == m_Decoder.get();
  // Dropped already by the control that leads here: the sound goes on where that left it.
  const bool isHeard = sounds && (m_AudioPlayer->StopPlayedOut(&heard) || m_AudioPlayer->GetPendingStart(&heard));
  Flush();
  // The time shown stands where play goes on from.
  if (!isHeard) {
    const int result = CueAndWait(otherwise, m_Engine->GetZeroSpeed(), true);
    if (result == QLV_FILE_OK && !otherwise.IsZero()) ShowTime(otherwise);
    return result;
  }
  m_AudioPlayer->StartAt(heard);
  ShowTime(SObvCoreTime::FromMilliseconds(heard));
  const SObvCoreTime cue = SObvCoreTime::FromMilliseconds(CObvFilePlayerAudioPlayer::CueBeforeStart(heard));
  return CueAndWait(cue, m_Engine->GetZeroSpeed(), true);
}

int CQlvAudioFile::DropQueued() {
  if (!m_AudioPlayer || m_AudioPlayer->GetDecoder() != m_Decoder.get() || !m_AudioPlayer->HoldsSound()) {
    return QLV_FILE_OK;
  }
  return FlushToHeard(GetCurrentTime());
}

int CQlvAudioFile::Goto(const SObvCoreTime& time) {
  StopTimer();
  m_Fed = false;
  // The sound goes on from the new place, not from where it was heard.
  Flush();
  const int result = CueAndWait(time, m_Engine->GetZeroSpeed(), true);
  if (result != QLV_FILE_OK) return result;
  ShowTime(time);
  return QLV_FILE_OK;
}

int CQlvAudioFile::OnPlayTimer(bool continuePlayback) {
  if (!IsTimerRunning()) return QLV_FILE_OK;
  if (m_Fed && continuePlayback && m_Engine->GetSpeed() == QLV_SPEED_NORMAL) FeedOn();
  bool same = false;
  UpdateAudio(&same);
  if (!continuePlayback) return QLV_FILE_OK;
  IQlvCoreAccess& core = GetQlvCoreAccess();
  const int speed = m_Engine->GetSpeed();
  if (speed < 0 && core.IsReachedBegin(kQlvAudio, *this) != 0) {
    Pause();
    m_Engine->SetAudioBegin();
    return QLV_FILE_OK;
  }
  if (speed > 0 && core.IsReachedEnd(kQlvAudio, *this) != 0) {
    if (PlayingOut()) {
      StartTimer(20);
      return QLV_FILE_OK;
    }
    Pause();
    m_Engine->SetAudioEnd();
    return QLV_FILE_OK;
  }
  m_Engine->ClearAudioFlag();
  StartTimer(20);
  return QLV_FILE_OK;
}

void CQlvAudioFile::FeedOn() {
  const uint32_t now = os::GetTickCount();
  const uint32_t queued = m_AudioPlayer->QueuedMilliseconds();
  if (queued < m_FedQueuedMs) m_FedTakenAt = now;
  if (now - m_FedTakenAt > kDeviceSilentMs) {
    // A device that takes no sound would hold the play for good: the core's clock moves the
    // recording on instead.
    m_Fed = false;
    GetQlvCoreAccess().PlayAtSpeed(kQlvAudio, *this, m_Speed);
    return;
  }
  StepQueued(CObvFilePlayerAudioPlayer::FEED_AHEAD_MS);
  m_FedQueuedMs = m_AudioPlayer->QueuedMilliseconds();
}

bool CQlvAudioFile::PlayingOut() {
  const uint32_t now = os::GetTickCount();
  const uint32_t queued = m_AudioPlayer ? m_AudioPlayer->QueuedMilliseconds() : 0;
  if (!m_PlayingOut || queued < m_PlayOutQueuedMs) {
    // Started, or the device took some since: it has as long again as the rest lasts. A
    // device that falls behind on a busy machine still plays the end; one that took nothing
    // for that long plays no more.
    m_PlayingOut = true;
    m_PlayOutQueuedMs = queued;
    m_PlayOutUntil = now + queued + kPlayOutMarginMs;
  }
  if (m_AudioPlayer && m_AudioPlayer->PlayOut() && static_cast<int32_t>(m_PlayOutUntil - now) > 0) return true;
  m_PlayingOut = false;
  return false;
}

int CQlvAudioFile::UpdateAudio(bool* sameTime) {
  *sameTime = false;
  if (!m_AudioPlayer) return QLV_FILE_FAILED;
  IQlvCoreAccess& core = GetQlvCoreAccess();
  SObvCoreTime playback;
  core.GetCurrentTime(kQlvAudio, *this, &playback);
  m_AudioPlayer->PlayAt(*this, playback);
  SObvCoreTime current;
  SObvCoreTime frameTime;
  core.GetCurrentTime(kQlvAudio, *this, &current);
  core.GetCurrentFrameTime(kQlvAudio, *this, &frameTime);
  if (current.IsZero()) return QLV_FILE_OK;
  *sameTime = QlvSameMillisecond(frameTime, m_LastFrameTime);
  m_LastFrameTime = frameTime;
  // The recording is read ahead of the sound heard by all the output queued, more than a
  // second at normal speed.
  int64_t heard = 0;
  const bool started = m_AudioPlayer->GetDecoder() == m_Decoder.get() && m_AudioPlayer->GetOutput().IsPlaying();
  if (GetHeardTime(&heard)) {
    m_Unheard = false;
    ShowTime(SObvCoreTime::FromMilliseconds(heard));
    return QLV_FILE_OK;
  }
  // Sound started but not heard yet leaves the time where play starts, unless the device
  // plays none of it.
  const uint32_t now = os::GetTickCount();
  if (started && !m_Unheard) m_UnheardSince = now;
  m_Unheard = started;
  if (!started || now - m_UnheardSince > kDeviceSilentMs) ShowTime(current);
  return QLV_FILE_OK;
}

void CQlvAudioFile::ShowTime(const SObvCoreTime& time) {
  if (QlvSameMillisecond(time, m_ShownTime)) return;
  m_ShownTime = time;
  m_Engine->GetListener()->ChangeAudioTimeCode(time);
}

int CQlvAudioFile::Flush() {
  m_PlayingOut = false;
  m_Unheard = false;  // the sound starts anew
  if (!m_AudioPlayer) return QLV_FILE_FAILED;
  m_AudioPlayer->Open(this, false);
  m_AudioPlayer->SetDecoder(m_Decoder.get());
  m_AudioPlayer->Open(this, true);
  return QLV_FILE_OK;
}
