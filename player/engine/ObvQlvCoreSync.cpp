// Synchronised playback of a movie with its audio: one clock, one 25 ms timer for both.
// Every operation here runs on the core thread and needs both file objects.

#include "platform/os/EventTimer.h"
#include "player/engine/ObvFilePlayerAudioPlayer.h"
#include "player/engine/ObvQlvCore.h"
#include "player/engine/QlvAudioFile.h"
#include "player/engine/QlvCoreAccess.h"
#include "player/engine/QlvMovieFile.h"

namespace {

// How much sound is queued before synchronised play starts, and in how many frames at most.
constexpr uint32_t kOpeningSoundMs = 200;
constexpr int kOpeningFrames = 50;

}  // namespace

bool CObvQlvCore::ComputeSyncRange() {
  CQlvMovieFile* movie = m_MovieFile.load();
  CQlvAudioFile* audio = m_AudioFile.load();
  if (movie == nullptr || audio == nullptr) return false;
  const SObvCoreTime movieBegin = movie->GetBeginTime();
  const SObvCoreTime movieEnd = movie->GetEndTime();
  if (audio->GetBeginTime().IsNotBefore(movieEnd)) return false;
  if (movieBegin.IsNotBefore(audio->GetEndTime())) return false;
  m_CommonBegin = movieBegin;
  m_CommonEnd = movieEnd;
  return true;
}

uint32_t CObvQlvCore::StartSyncTimer(uint32_t delay) {
  m_SyncTimerId = os::SetTimerEvent(delay, m_Events[EVENT_SYNC]);
  m_SyncTimerRunning = true;
  return 0;
}

void CObvQlvCore::StopSyncTimer() {
  if (m_SyncTimerId != 0) os::KillTimerEvent(m_SyncTimerId);
  m_SyncTimerId = 0;
  m_SyncTimerRunning = false;
}

void CObvQlvCore::SynchronizedPlay() {
  m_MovieFile.load()->SetPace(false);
  SynchronizedPlayAt(QlvSpeedSeconds(GetSpeed()));
}

void CObvQlvCore::SynchronizedPlaySlow() {
  m_MovieFile.load()->SetPace(true);
  SynchronizedPlayAt(QlvSpeedMilliseconds(GetSpeed()));
}

void CObvQlvCore::SynchronizedPlayAt(const SObvCoreTime& speed) {
  CQlvMovieFile* movie = m_MovieFile.load();
  CQlvAudioFile* audio = m_AudioFile.load();
  movie->SetSpeed(speed);
  audio->SetSpeed(speed);
  IQlvCoreAccess& core = GetQlvCoreAccess();
  core.PlayAtSpeed(EQlvMediaKind::Movie, *movie, speed);
  if (GetSpeed() == QLV_SPEED_NORMAL) QueueOpeningSound(*audio);
  core.PlayAtSpeed(EQlvMediaKind::Audio, *audio, speed);
  // The clock runs on from where it stood.
  m_PlaybackClock.SetSpeed(GetSpeed());
  m_PlaybackClock.Resume();
  m_SyncEdgeShown = false;
  StartSyncTimer(5);
}

void CObvQlvCore::QueueOpeningSound(CQlvAudioFile& audio) {
  // Sound comes in only as the recording plays, and the output waits for a start amount of
  // it: begun that way, what is heard trails the pictures by that amount. The recording is
  // stepped over its opening frames instead, and the sound starts with the clock.
  CObvFilePlayerAudioPlayer* player = CObvFilePlayerAudioPlayer::GetInstance();
  const SObvCoreTime now = m_PlaybackClock.time;
  if (!player->IsEnabled() || now.IsBefore(audio.GetBeginTime()) || now.IsNotBefore(audio.GetEndTime())) return;
  IQlvCoreAccess& core = GetQlvCoreAccess();
  audio.CueNear(now, m_ZeroSpeed, false);
  bool same = false;
  audio.UpdateAudio(&same);
  for (int frame = 0; frame < kOpeningFrames && player->QueuedMilliseconds() < kOpeningSoundMs; ++frame) {
    int one = 1;
    if (core.StepFrames(EQlvMediaKind::Audio, audio, &one) != 1) break;
    audio.UpdateAudio(&same);
  }
  player->PlayOut();
}

int CObvQlvCore::SynchronizedPause() {
  CQlvMovieFile* movie = m_MovieFile.load();
  CQlvAudioFile* audio = m_AudioFile.load();
  StopSyncTimer();
  movie->SetSpeed(m_ZeroSpeed);
  audio->SetSpeed(m_ZeroSpeed);
  const SObvCoreTime now = m_PlaybackClock.GetNow();
  movie->CueAndWait(now, m_ZeroSpeed, true);
  audio->Flush();
  audio->CueAndWait(now, m_ZeroSpeed, true);
  m_PlaybackClock.Pause();
  bool same = false;
  return movie->UpdateImage(&same);
}

void CObvQlvCore::SynchronizedStop() {
  CQlvMovieFile* movie = m_MovieFile.load();
  CQlvAudioFile* audio = m_AudioFile.load();
  StopSyncTimer();
  movie->SetSpeed(m_ZeroSpeed);
  movie->CueAndWait(movie->GetBeginTime(), m_ZeroSpeed, true);
  movie->ResetLastFrameIndex();
  audio->SetSpeed(m_ZeroSpeed);
  audio->Flush();
  audio->CueAndWait(audio->GetBeginTime(), m_ZeroSpeed, true);
  m_PlaybackClock.Reset(m_CommonBegin);
  bool same = false;
  movie->UpdateImage(&same);
  m_Listener->ChangeAudioTimeCode(audio->GetBeginTime());
}

void CObvQlvCore::SynchronizedPlayFrame(int frames) {
  CQlvMovieFile* movie = m_MovieFile.load();
  StopSyncTimer();
  IQlvCoreAccess& core = GetQlvCoreAccess();
  core.PlayAtSpeed(EQlvMediaKind::Movie, *movie, QlvSpeedSeconds(frames));
  int step = frames;
  if (core.StepFrames(EQlvMediaKind::Movie, *movie, &step) != 1) return;
  SObvCoreTime time;
  if (core.GetCurrentFrameTime(EQlvMediaKind::Movie, *movie, &time) != 1) return;
  // The audio follows the movie's frame time.
  m_PlaybackClock.Reset(time);
  bool same = false;
  SynchronizedUpdateAt(time, &same);
}

void CObvQlvCore::SynchronizedUpdateAt(const SObvCoreTime& time, bool* sameFrame) {
  CQlvMovieFile* movie = m_MovieFile.load();
  CQlvAudioFile* audio = m_AudioFile.load();
  if (time.IsNotBefore(movie->GetBeginTime()) && time.IsNotAfter(movie->GetEndTime())) {
    movie->CueNear(time, movie->GetSpeed(), false);
    movie->UpdateImage(sameFrame);
  }
  const SObvCoreTime now = m_PlaybackClock.GetNow();
  if (now.IsNotBefore(audio->GetBeginTime()) && now.IsNotAfter(audio->GetEndTime())) {
    audio->CueNear(now, audio->GetSpeed(), false);
    bool sameTime = false;
    audio->UpdateAudio(&sameTime);
  }
}

void CObvQlvCore::SynchronizedGoto(const SObvCoreTime& time) {
  CQlvMovieFile* movie = m_MovieFile.load();
  CQlvAudioFile* audio = m_AudioFile.load();
  StopSyncTimer();
  GetQlvCoreAccess().PlayAtSpeed(EQlvMediaKind::Movie, *movie, m_ZeroSpeed);
  movie->CueAndWait(time, m_ZeroSpeed, true);
  bool same = false;
  const int result = movie->UpdateImage(&same);
  const SObvCoreTime frameTime = movie->GetCurrentTime();
  audio->CueAndWait(frameTime, m_ZeroSpeed, true);
  m_Listener->ChangeAudioTimeCode(frameTime);
  m_PlaybackClock.Reset(frameTime);
  if (result != 0) {
    DoStop();
  } else {
    SetState(PAUSED);
  }
}

void CObvQlvCore::OnSyncTimer() {
  if (!m_SyncTimerRunning || !HasFilePair()) return;
  CQlvMovieFile* movie = m_MovieFile.load();
  CQlvAudioFile* audio = m_AudioFile.load();
  CTickCountMgr::Start();
  SObvCoreTime now = m_PlaybackClock.GetNow();
  const int clockSpeed = m_PlaybackClock.GetSpeed();
  const bool atBegin = now.IsNotAfter(movie->GetBeginTime()) && clockSpeed <= 0;
  const bool atEnd = !atBegin && now.IsNotBefore(movie->GetEndTime()) && clockSpeed >= 0;
  if ((atBegin || atEnd) && !m_SyncEdgeShown) {
    // The picture at the end comes first; the tick after stops the pair.
    m_SyncEdgeShown = true;
    const SObvCoreTime edge = atBegin ? movie->GetBeginTime() : movie->GetEndTime();
    movie->CueNear(edge, movie->GetSpeed(), false);
    bool same = false;
    movie->UpdateImage(&same);
  } else if (atBegin) {
    SetMovieBegin();
  } else if (atEnd) {
    SetMovieEnd();
  } else {
    ClearMovieFlag();
    movie->CueNear(now, movie->GetSpeed(), false);
    bool same = false;
    movie->UpdateImage(&same);
  }
  // The pair may have been stopped, or a file taken away, by the movie's end.
  if (GetState() != STOPED && HasFilePair()) {
    now = m_PlaybackClock.GetNow();
    // Sound that starts later than the movie (or, backwards, ends earlier) waits for the
    // clock to come to it rather than falling silent for the rest of the play.
    if (now.IsNotAfter(audio->GetBeginTime())) {
      if (clockSpeed <= 0) {
        SetAudioBegin();
      } else {
        ClearAudioFlag();
      }
    } else if (now.IsNotBefore(audio->GetEndTime())) {
      if (clockSpeed >= 0) {
        SetAudioEnd();
      } else {
        ClearAudioFlag();
      }
    } else {
      ClearAudioFlag();
      audio->CueNear(now, audio->GetSpeed(), false);
      bool same = false;
      audio->UpdateAudio(&same);
      // The recording keeps to the clock, but the sound queued may not: the device's pace
      // and the queue's start amount let what is heard fall behind.
      if (clockSpeed == QLV_SPEED_NORMAL) CObvFilePlayerAudioPlayer::GetInstance()->KeepUpWith(now);
    }
  }
  if (m_SyncTimerRunning) {
    // The movie may have gone with its end.
    CQlvMovieFile* shown = m_MovieFile.load();
    StartSyncTimer(shown != nullptr ? shown->DelayToNextFrame(GetNextDelay()) : GetNextDelay());
  }
}
