// Synchronised playback of a movie with its audio: one clock, one 25 ms timer for both.
// Every operation here runs on the core thread and needs both file objects.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/os/EventTimer.h"
#include "platform/os/TickCount.h"
#include "player/engine/ObvFilePlayerAudioPlayer.h"
#include "player/engine/ObvQlvCore.h"
#include "player/engine/QlvAudioFile.h"
#include "player/engine/QlvCoreAccess.h"
#include "player/engine/QlvMovieFile.h"

namespace {

// Sound heard this far from the clock is not steered to: the recording is cued instead.
constexpr int64_t kSteerRangeMs = 1000;
// Pictures this far behind the sound heard are not steered to it: the clock goes to the sound.
constexpr int64_t kPullBackMs = 300;
// How long the last picture of a movie lasts, at most, for the sound heard with it.
constexpr int64_t kLastPictureMs = 200;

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
  EndSteering();
  movie->SetSpeed(speed);
  audio->SetSpeed(speed);
  m_PlaybackClock.SetSpeed(GetSpeed());
  m_SyncEdgeCued = false;
  m_SyncEdgeShownMs = -1;
  const int from = GetState();
  if (from == PLAYING || from == PLAYING_FAST || from == PLAYING_SLOW || from == REVERSING) {
    // The recording read on at the old speed, ahead of the picture on screen (or behind it):
    // play at the new one goes on from the clock, not from where it was read to.
    movie->CueAndWait(m_PlaybackClock.time, m_ZeroSpeed, true);
  }
  if (GetSpeed() == QLV_SPEED_NORMAL && WaitForSound()) {
    StartSyncTimer(1);
    return;
  }
  // The clock runs on from where it stood, and from before the recordings start: resumed
  // after them by a thread held between, it would trail them for the rest of the play.
  m_PlaybackClock.Resume();
  IQlvCoreAccess& core = GetQlvCoreAccess();
  core.PlayAtSpeed(EQlvMediaKind::Movie, *movie, speed);
  if (GetSpeed() != QLV_SPEED_NORMAL) core.PlayAtSpeed(EQlvMediaKind::Audio, *audio, speed);
  StartSyncTimer(5);
}

bool CObvQlvCore::WaitForSound() {
  // Sound comes in only as the recording plays, and the device plays it some time after it
  // took it: begun together, what is heard would trail the pictures by that much. The sound
  // starts first, from the clock's time, and the pictures stand until it is heard there.
  CQlvMovieFile* movie = m_MovieFile.load();
  CQlvAudioFile* audio = m_AudioFile.load();
  const bool started = audio->QueueOpeningSound(m_PlaybackClock.time);
  GetQlvCoreAccess().PlayAtSpeed(EQlvMediaKind::Audio, *audio, audio->GetSpeed());
  if (!started) return false;
  m_Steering.Wait(movie->GetCurrentTime().ToMilliseconds(), os::GetTickCount());
  return true;
}

SObvCoreTime CObvQlvCore::SyncClockNow() {
  const SObvCoreTime base = m_PlaybackClock.GetNow();
  if (m_PlaybackClock.paused || m_Steering.waiting) return base;
  return SObvCoreTime::FromMilliseconds(base.ToMilliseconds() + std::llround(m_Steering.Offset(os::GetTickCount())));
}

void CObvQlvCore::EndSteering() {
  EndClockSteering();
  m_RecordingPace.Reset();
}

void CObvQlvCore::EndClockSteering() {
  if (!m_PlaybackClock.paused && !m_Steering.waiting) m_PlaybackClock.time = SyncClockNow();
  m_Steering.Start(os::GetTickCount());
}

void CObvQlvCore::SteerToSound(const SObvCoreTime& clock) {
  int64_t heard = 0;
  if (!CObvFilePlayerAudioPlayer::GetInstance()->GetHeardTime(&heard)) return;
  const double lead = static_cast<double>(clock.ToMilliseconds() - heard);
  if (m_Steering.Steer(lead, os::GetTickCount())) PaceRecording();
}

void CObvQlvCore::PaceRecording() {
  if (!m_RecordingPace.TakeChange(m_Steering.speed)) return;
  GetQlvCoreAccess().PlayAtSpeed(EQlvMediaKind::Movie, *m_MovieFile.load(),
                                 QlvSpeedMilliseconds(m_RecordingPace.Speed(m_Steering.speed)));
}

int CObvQlvCore::SynchronizedPause() {
  CQlvMovieFile* movie = m_MovieFile.load();
  CQlvAudioFile* audio = m_AudioFile.load();
  StopSyncTimer();
  EndSteering();
  movie->SetSpeed(m_ZeroSpeed);
  audio->SetSpeed(m_ZeroSpeed);
  const SObvCoreTime now = m_PlaybackClock.GetNow();
  // The picture on screen stays, not the next one decoded already and waiting for the clock.
  const SObvCoreTime still = movie->GetStillTarget(now);
  const bool ahead = !QlvSameMillisecond(still, movie->GetFrameTime());
  movie->CueAndWait(still, m_ZeroSpeed, true);
  // The sound goes on from where it was heard to, not from where the recording was read to.
  audio->FlushToHeard(now);
  m_PlaybackClock.Pause();
  if (ahead && movie->StandAtShownPicture()) return QLV_FILE_OK;
  bool same = false;
  return movie->UpdateImage(&same);
}

void CObvQlvCore::SynchronizedStop() {
  CQlvMovieFile* movie = m_MovieFile.load();
  CQlvAudioFile* audio = m_AudioFile.load();
  StopSyncTimer();
  EndSteering();
  movie->SetSpeed(m_ZeroSpeed);
  movie->CueAndWait(movie->GetBeginTime(), m_ZeroSpeed, true);
  movie->ResetLastFrameIndex();
  audio->SetSpeed(m_ZeroSpeed);
  audio->Flush();
  audio->CueAndWait(audio->GetBeginTime(), m_ZeroSpeed, true);
  m_PlaybackClock.Reset(m_CommonBegin);
  bool same = false;
  movie->UpdateImage(&same);
  audio->ShowTime(audio->GetBeginTime());
}

void CObvQlvCore::SynchronizedPlayFrame(int frames) {
  CQlvMovieFile* movie = m_MovieFile.load();
  StopSyncTimer();
  EndSteering();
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
  EndSteering();
  GetQlvCoreAccess().PlayAtSpeed(EQlvMediaKind::Movie, *movie, m_ZeroSpeed);
  movie->CueAndWait(time, m_ZeroSpeed, true);
  bool same = false;
  const int result = movie->UpdateImage(&same);
  const SObvCoreTime frameTime = movie->GetCurrentTime();
  audio->Flush();  // the sound goes on from the new place
  audio->CueAndWait(frameTime, m_ZeroSpeed, true);
  audio->ShowTime(frameTime);
  m_PlaybackClock.Reset(frameTime);
  if (result != 0) {
    DoStop();
  } else {
    SetState(PAUSED);
  }
}

SObvCoreTime CObvQlvCore::CueMovieToClock(const SObvCoreTime& now, int clockSpeed, const SObvCoreTime& movieSpeed) {
  CQlvMovieFile* movie = m_MovieFile.load();
  SObvCoreTime at;
  if (clockSpeed != QLV_SPEED_NORMAL && clockSpeed != 0 &&
      GetQlvCoreAccess().GetCurrentTime(EQlvMediaKind::Movie, *movie, &at) == 1 && QlvRunsAhead(at, now, clockSpeed)) {
    // This clock comes up to the recording, and the sound is cued on to it.
    m_PlaybackClock.time = at;
    return at;
  }
  movie->CueNear(now, movieSpeed, false);
  return now;
}

SObvCoreTime CObvQlvCore::SyncMovieEnd(int clockSpeed) {
  CQlvMovieFile* movie = m_MovieFile.load();
  const SObvCoreTime end = movie->GetEndTime();
  if (clockSpeed <= 0 || GetQlvCoreAccess().IsReachedEnd(EQlvMediaKind::Movie, *movie) != 1) return end;
  // A recording cut short ends with the last picture there is: the clock would otherwise
  // run on with it to the end its header claims.
  const SObvCoreTime shown = movie->GetCurrentTime();
  return !shown.IsZero() && shown.IsBefore(end) ? shown : end;
}

bool CObvQlvCore::SyncEdgeShown(const SObvCoreTime& edge, bool atBegin, const SObvCoreTime& now,
                                const SObvCoreTime& movieSpeed) {
  if (m_SyncEdgeShownMs >= 0) return true;
  CQlvMovieFile* movie = m_MovieFile.load();
  if (!m_SyncEdgeCued) {
    m_SyncEdgeCued = true;
    movie->CueNear(edge, movieSpeed, false);
  }
  // A recording behind the clock (a core that cannot keep up) hands its last pictures out
  // after the clock came to the edge: they are shown as they come, and the play ends after
  // the last of them. One that has read to its edge has no later picture to hand out.
  const EQlvMediaKind kind = EQlvMediaKind::Movie;
  IQlvCoreAccess& core = GetQlvCoreAccess();
  const bool reached = (atBegin ? core.IsReachedBegin(kind, *movie) : core.IsReachedEnd(kind, *movie)) == 1;
  bool same = false;
  movie->UpdateImage(&same);
  const int64_t shownMs = movie->GetShownPicture().ToMilliseconds();
  const int64_t edgeMs = edge.ToMilliseconds();
  const bool there = shownMs != 0 && (atBegin ? shownMs <= edgeMs : shownMs >= edgeMs);
  // One that comes no nearer is not waited for.
  const bool givenUp = std::llabs(now.ToMilliseconds() - edgeMs) >= kSteerRangeMs;
  if (there || (reached && same) || givenUp) m_SyncEdgeShownMs = now.ToMilliseconds();
  return false;
}

void CObvQlvCore::EndSyncPlayAt(const SObvCoreTime& now, const SObvCoreTime& movieEnd, int clockSpeed) {
  CQlvMovieFile* movie = m_MovieFile.load();
  CQlvAudioFile* audio = m_AudioFile.load();
  CObvFilePlayerAudioPlayer* player = CObvFilePlayerAudioPlayer::GetInstance();
  // The sound of the movie's last moments, its last picture's included, is heard out
  // first: the device plays it a little after it took it. A sound that ends by then is
  // heard out to the last sample queued: its end is its last frame's time, and that
  // frame sounds on past it (stopped earlier, the rest the device has not taken is lost).
  int64_t heard = 0;
  const int64_t pictureSoundEnd = movieEnd.ToMilliseconds() + kLastPictureMs;
  const bool soundEndsFirst = audio->GetEndTime().ToMilliseconds() <= pictureSoundEnd;
  const bool soundToCome = clockSpeed == QLV_SPEED_NORMAL && player->GetHeardTime(&heard) &&
                           (soundEndsFirst || heard < pictureSoundEnd) && audio->PlayingOut();
  // The last picture stays for its period, as every other one does, from when it was shown.
  const int64_t period = std::min(movie->GetLeastSpacingMs(), kLastPictureMs * 5);
  const int64_t shownMs = std::max(movieEnd.ToMilliseconds(), m_SyncEdgeShownMs);
  const bool pictureStays = now.ToMilliseconds() < shownMs + period;
  if (!soundToCome && !pictureStays) SetMovieEnd();
}

void CObvQlvCore::OnSyncTimer() {
  if (!m_SyncTimerRunning || !HasFilePair()) return;
  CQlvMovieFile* movie = m_MovieFile.load();
  CQlvAudioFile* audio = m_AudioFile.load();
  CObvFilePlayerAudioPlayer* player = CObvFilePlayerAudioPlayer::GetInstance();
  IQlvCoreAccess& core = GetQlvCoreAccess();
  if (m_Steering.waiting) {
    int64_t heard = 0;
    const bool isHeard = player->GetHeardTime(&heard);
    if (!m_Steering.MayStart(isHeard, heard, os::GetTickCount())) {
      StartSyncTimer(1);
      return;
    }
    // The pictures start from the one shown, as the recording does.
    m_PlaybackClock.time = SObvCoreTime::FromMilliseconds(m_Steering.fromMs);
    core.PlayAtSpeed(EQlvMediaKind::Movie, *movie, movie->GetSpeed());
    m_PlaybackClock.Resume();
    m_Steering.Start(os::GetTickCount());
    m_RecordingPace.Reset();
    player->HoldQueue();
  }
  CTickCountMgr::Start();
  SObvCoreTime now = SyncClockNow();
  const int clockSpeed = m_PlaybackClock.GetSpeed();
  const bool steered = clockSpeed == QLV_SPEED_NORMAL;
  const SObvCoreTime movieSpeed = steered ? QlvSpeedMilliseconds(m_Steering.speed) : movie->GetSpeed();
  const SObvCoreTime movieEnd = SyncMovieEnd(clockSpeed);
  const bool atBegin = now.IsNotAfter(movie->GetBeginTime()) && clockSpeed <= 0;
  const bool atEnd = !atBegin && now.IsNotBefore(movieEnd) && clockSpeed >= 0;
  if (atBegin || atEnd) {
    // Play ends on a tick after the one that showed the picture at the edge.
    if (SyncEdgeShown(atBegin ? movie->GetBeginTime() : movieEnd, atBegin, now, movieSpeed)) {
      if (atBegin) {
        SetMovieBegin();
      } else {
        EndSyncPlayAt(now, movieEnd, clockSpeed);
      }
    }
  } else {
    ClearMovieFlag();
    now = CueMovieToClock(now, clockSpeed, movieSpeed);
    // With the sound, each picture waits for the clock to come to it, and the recording is
    // paced to the clock; without, the pictures go by the recording's clock.
    if (steered && now.IsNotBefore(audio->GetBeginTime()) && now.IsBefore(audio->GetEndTime())) {
      SRecordingPace::SFound found;
      movie->UpdateImageOnClock(now.ToMilliseconds(), &found.pictureMs);
      found.recording = movie;
      found.recordingMs = movie->GetCurrentTime().ToMilliseconds();
      found.clockMs = now.ToMilliseconds();
      found.waitingMs = movie->HasHeldPicture() ? movie->GetHeldPictureMs() : 0;
      found.periodMs = movie->GetLeastSpacingMs();
      found.plannedMs = m_SyncDelay;
      // One too far off is cued to the clock above.
      if (m_RecordingPace.Step(found, os::GetTickCount()) != SRecordingPace::EStep::Keep) PaceRecording();
    } else {
      m_RecordingPace.Reset();
      if (steered) PaceRecording();
      bool same = false;
      movie->UpdateImage(&same);
    }
  }
  // The pair may have been stopped, or a file taken away, by the movie's end.
  bool followed = false;
  if (GetState() != STOPED && HasFilePair()) {
    now = SyncClockNow();
    // Sound that starts later than the movie (or, backwards, ends earlier) waits for the
    // clock to come to it rather than falling silent for the rest of the play.
    if (now.IsNotAfter(audio->GetBeginTime())) {
      if (clockSpeed <= 0) {
        SetAudioBegin();
      } else {
        ClearAudioFlag();
      }
    } else if (now.IsNotBefore(audio->GetEndTime())) {
      // Forward, what is queued of the end is heard out first.
      if (clockSpeed < 0) {
        ClearAudioFlag();
      } else if (clockSpeed == 0 || !audio->PlayingOut()) {
        SetAudioEnd();
      }
    } else {
      ClearAudioFlag();
      // The sound heard near the clock plays on as the device takes it, and the pictures
      // follow it; far from it, or silent, the recording is cued to the clock.
      int64_t heard = 0;
      const bool isHeard = steered && player->GetHeardTime(&heard);
      if (isHeard && heard - now.ToMilliseconds() >= kPullBackMs) {
        // The pictures fell behind the sound further than steering makes up for soon (a
        // machine too busy to show them all): the clock goes to the sound, and the pictures
        // in between are passed over. The sound is never moved to the pictures.
        m_Steering.Shift(static_cast<double>(heard - now.ToMilliseconds()));
        now = SyncClockNow();
        movie->CueNear(now, movieSpeed, false);
      }
      followed = isHeard && std::llabs(heard - now.ToMilliseconds()) < kSteerRangeMs;
      if (!followed) audio->CueNear(now, audio->GetSpeed(), false);
      bool same = false;
      audio->UpdateAudio(&same);
      if (followed) SteerToSound(now);
    }
  }
  // With no sound to follow (before it, after its end, or cued anew) the pictures keep their
  // own time: a speed the steering left would hold for the rest of the play.
  if (steered && !followed && m_Steering.speed != SSoundSteering::NORMAL_SPEED && HasMovieFile()) {
    EndClockSteering();
    PaceRecording();
  }
  if (m_SyncTimerRunning) {
    // The movie may have gone with its end.
    CQlvMovieFile* shown = m_MovieFile.load();
    uint32_t delay = GetNextDelay();
    if (shown != nullptr && steered && shown->HasHeldPicture()) {
      const double ahead = static_cast<double>(shown->GetHeldPictureMs() - SyncClockNow().ToMilliseconds());
      delay = static_cast<uint32_t>(std::clamp(ahead * 1000.0 / m_Steering.speed + 1, 1.0, double(delay)));
    } else if (shown != nullptr) {
      const double ratio = m_RecordingPace.Speed(m_Steering.speed) / 1000.0;
      delay = steered ? shown->DelayToFrameAfter(SyncClockNow().ToMilliseconds(), ratio, delay)
                      : shown->DelayToNextFrame(delay);
    }
    m_SyncDelay = delay;
    StartSyncTimer(delay);
  }
}
