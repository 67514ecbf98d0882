/*
 * Plays the movie and sound files listed in an index as one recording, driven by one clock and a
 * one-shot timer. Load fills both lists, and PlayAt starts the core, the clock and the timer. A
 * tick in OnPlayTimer reads the clock, moves the lists with StepForward or StepBackward, shows the
 * moment with UpdateAt and arms the next tick. Pause, PlayFrame and Goto stop the timer and reset
 * the clock to the place they reach. These steps share the lists' current entries, so a current
 * file must be fetched again after a list has moved.
 */
#include "player/engine/QlvIndexFile.h"

#include "core/runtime/LogRouter.h"
#include "platform/os/EventTimer.h"
#include "player/engine/ObvQlvCore.h"
#include "player/engine/QlvAudioFile.h"
#include "player/engine/QlvCoreAccess.h"
#include "player/engine/QlvIndexFormat.h"
#include "player/engine/QlvMovieFile.h"

namespace {

// Both ends count as inside, so a moment shared by two adjoining files lies in both.
bool Within(const SObvCoreTime& time, const CQlvFile* file) {
  return time.IsNotBefore(file->GetBeginTime()) && time.IsNotAfter(file->GetEndTime());
}

}  // namespace

CQlvIndexFile::CQlvIndexFile(const SFileInformationLite& file, CObvQlvCore* engine) : CQlvFile(file, engine) {
  m_Clock.Reset(SObvCoreTime());
}

CQlvIndexFile::~CQlvIndexFile() { StopTimer(); }

int CQlvIndexFile::StartTimer(uint32_t delay) {
  m_IndexTimerId = os::SetTimerEvent(delay, m_Engine->GetEvent(CObvQlvCore::EVENT_INDEX));
  m_IndexTimerRunning = true;
  return QLV_FILE_OK;
}

void CQlvIndexFile::StopTimer() {
  if (m_IndexTimerId != 0) os::KillTimerEvent(m_IndexTimerId);
  m_IndexTimerId = 0;
  m_IndexTimerRunning = false;
}

// The inherited Open calls the Load(bool) overload, which does nothing here, so the index is read
// only by calling this one. The range comes from the index contents, not from the listed files,
// which is why other methods compare a file's edges with m_Begin and m_End.
int CQlvIndexFile::Load() {
  IObvQlvCoreListener* listener = m_Engine->GetListener();
  SQlvIndexContents contents;
  if (CQlvIndexFormat::ReadLenient(path, contents) != 0) {
    listener->NotifyPrepareError(QLV_PREPARE_ERROR_INDEX);
    return QLV_FILE_FAILED;
  }
  // A name that would leave the data folder is not played; the log says why.
  for (const CStdStr& refusal : contents.refusedNames) CLogRouter::GetInstance()->Log(nullptr, refusal.c_str(), eLogError, "Player");
  m_Begin = contents.begin;
  m_End = contents.end;
  for (const SFileInformationLite& movie : contents.movies) m_Movies.Add(movie.name, movie.path, m_Engine);
  for (const SFileInformationLite& audio : contents.audios) m_Audios.Add(audio.name, audio.path, m_Engine);
  listener->ChangeTimeRange(m_Begin, m_End);
  m_Movies.MoveFirst();
  m_Audios.MoveFirst();
  return QLV_FILE_OK;
}

int CQlvIndexFile::Stop() {
  StopTimer();
  if (!m_Movies.GetCurrent().IsValid()) return QLV_FILE_OK;
  m_Movies.RenewCurrent();
  if (m_Audios.GetCurrent().IsValid()) m_Audios.RenewCurrent();
  m_Clock.Reset(m_Begin);
  m_Movies.MoveFirst();
  m_Audios.MoveFirst();
  CQlvMovieFile* movie = m_Movies.GetCurrent().Get();
  // The later of the two begins: for an index from 10:00:00 whose first movie starts at 10:00:05,
  // the picture of 10:00:05 is cued while the clock stands at 10:00:00.
  const SObvCoreTime first = movie->GetBeginTime().IsAfter(m_Begin) ? movie->GetBeginTime() : m_Begin;
  movie->CueAndVerify(first, m_Engine->GetZeroSpeed(), false);
  bool same = false;
  movie->UpdateImage(&same);
  if (CQlvAudioFile* audio = m_Audios.GetCurrent().Get()) audio->ShowTime(audio->GetBeginTime());
  return QLV_FILE_OK;
}

int CQlvIndexFile::PlayAt(const SObvCoreTime& speed, bool audioFirst) {
  CQlvMovieFile* movie = m_Movies.GetCurrent().Get();
  if (movie == nullptr) return QLV_FILE_OK;
  CQlvAudioFile* audio = m_Audios.GetCurrent().Get();
  movie->SetSpeed(speed);
  if (audio) audio->SetSpeed(speed);
  IQlvCoreAccess& core = GetQlvCoreAccess();
  if (audio && audioFirst) core.PlayAtSpeed(EQlvMediaKind::Audio, *audio, speed);
  core.PlayAtSpeed(EQlvMediaKind::Movie, *movie, speed);
  if (audio && !audioFirst) core.PlayAtSpeed(EQlvMediaKind::Audio, *audio, speed);
  m_Clock.SetSpeed(m_Engine->GetSpeed());
  m_Clock.Resume();
  m_EdgeShown = false;
  StartTimer(5);
  return QLV_FILE_OK;
}

int CQlvIndexFile::Play() { return PlayAt(QlvSpeedSeconds(m_Engine->GetSpeed()), true); }

// The engine's speed counts milliseconds for the core here, so 500 plays half a second of
// recording per second; Play passes the same number as whole seconds.
int CQlvIndexFile::PlaySlow() { return PlayAt(QlvSpeedMilliseconds(m_Engine->GetSpeed()), false); }

int CQlvIndexFile::Pause() {
  StopTimer();
  CQlvMovieFile* movie = m_Movies.GetCurrent().Get();
  if (movie == nullptr) return QLV_FILE_OK;
  // Read before the cue, because the movie's own place, not the clock's, becomes the common place
  // of picture, sound and clock.
  const SObvCoreTime now = movie->GetCurrentTime();
  movie->CueAndWait(now, m_Engine->GetZeroSpeed(), true);
  if (CQlvAudioFile* audio = m_Audios.GetCurrent().Get()) {
    audio->Flush();
    audio->CueAndWait(now, m_Engine->GetZeroSpeed(), true);
  }
  m_Clock.Reset(now);
  m_Clock.Pause();
  bool same = false;
  movie->UpdateImage(&same);
  return QLV_FILE_OK;
}

void CQlvIndexFile::DropQueuedSound() {
  if (CQlvAudioFile* audio = m_Audios.GetCurrent().Get()) audio->DropQueued();
}

int CQlvIndexFile::OnPlayTimer(bool) {
  // An expiry already signalled when StopTimer ran can still arrive here; it must not move the
  // lists or the clock.
  if (!m_IndexTimerRunning) return QLV_FILE_OK;
  CTickCountMgr::Start();
  SObvCoreTime now = m_Clock.GetNow();
  const int speed = m_Engine->GetSpeed();
  // Both flags at the beginning make the engine stop the index, at either end.
  if ((speed < 0 && !StepBackward(now)) || (speed > 0 && !StepForward(now))) {
    // The picture at the end comes first; the step after stops.
    if (ShowEdgePicture(speed)) {
      // The timer is one-shot, so this arms the tick that meets the end again. ShowEdgePicture
      // then returns false and the flags below are set.
      if (m_IndexTimerRunning) StartTimer(GetNextDelay());
      return QLV_FILE_OK;
    }
    m_Engine->SetMovieBegin();
    m_Engine->SetAudioBegin();
    return QLV_FILE_OK;
  }
  m_Engine->ClearFlags();
  bool same = false;
  UpdateAt(now, &same);
  if (m_IndexTimerRunning) StartTimer(GetNextDelay());
  return QLV_FILE_OK;
}

void CQlvIndexFile::KeepPlaying() {
  IQlvCoreAccess& core = GetQlvCoreAccess();
  if (CQlvMovieFile* movie = m_Movies.GetCurrent().Get()) core.PlayAtSpeed(EQlvMediaKind::Movie, *movie, movie->GetSpeed());
  if (CQlvAudioFile* audio = m_Audios.GetCurrent().Get()) core.PlayAtSpeed(EQlvMediaKind::Audio, *audio, audio->GetSpeed());
}

bool CQlvIndexFile::ShowEdgePicture(int speed) {
  CQlvMovieFile* movie = m_Movies.GetCurrent().Get();
  if (m_EdgeShown || movie == nullptr) return false;
  m_EdgeShown = true;
  SObvCoreTime edge = speed < 0 ? movie->GetBeginTime() : movie->GetEndTime();
  // The index may begin or end inside a file: with a movie to 10:30:02 and an index to 10:30:00,
  // forward play ends on the picture of 10:30:00.
  if (speed < 0 && edge.IsBefore(m_Begin)) edge = m_Begin;
  if (speed > 0 && edge.IsAfter(m_End)) edge = m_End;
  m_Engine->ClearFlags();
  bool same = false;
  UpdateAt(edge, &same);
  return true;
}

// A time exactly on a movie's end stays in that movie. A time in a gap jumps to the next begin,
// and the clock is restarted there so that later ticks count from it: with one movie ending at
// 10:00:10 and the next starting at 10:00:15, 10:00:11 becomes 10:00:15.
bool CQlvIndexFile::StepForward(SObvCoreTime& time) {
  if (time.IsNotBefore(m_End)) return false;
  const int movieIndex = m_Movies.GetCurrentIndex();
  const int audioIndex = m_Audios.GetCurrentIndex();
  while (time.IsAfter(m_Movies.GetCurrent().Get()->GetEndTime())) {
    if (m_Movies.MoveNext() != 0) return false;
  }
  const SObvCoreTime begin = m_Movies.GetCurrent().Get()->GetBeginTime();
  if (time.IsBefore(begin)) {
    time = begin;
    m_Clock.Start(time, m_Engine->GetSpeed());
  }
  if (m_Audios.GetCurrent().IsValid() && m_Engine->GetSpeed() > 0) {
    // When no later sound file can be entered the loop just ends, and the picture goes on without
    // it.
    while (time.IsAfter(m_Audios.GetCurrent().Get()->GetEndTime()) && m_Audios.MoveNext() == 0) {
    }
  }
  if (movieIndex != m_Movies.GetCurrentIndex() || audioIndex != m_Audios.GetCurrentIndex()) KeepPlaying();
  return true;
}

// The mirror of StepForward: a gap takes the time back to the end of the earlier movie, so with
// the same two files 10:00:14 becomes 10:00:10.
bool CQlvIndexFile::StepBackward(SObvCoreTime& time) {
  if (time.IsNotAfter(m_Begin)) return false;
  const int movieIndex = m_Movies.GetCurrentIndex();
  const int audioIndex = m_Audios.GetCurrentIndex();
  while (time.IsBefore(m_Movies.GetCurrent().Get()->GetBeginTime())) {
    if (m_Movies.MovePrev() != 0) return false;
  }
  const SObvCoreTime end = m_Movies.GetCurrent().Get()->GetEndTime();
  if (time.IsAfter(end)) {
    time = end;
    m_Clock.Start(time, m_Engine->GetSpeed());
  }
  if (m_Audios.GetCurrent().IsValid()) {
    while (time.IsBefore(m_Audios.GetCurrent().Get()->GetBeginTime()) && m_Audios.MovePrev() == 0) {
    }
  }
  if (movieIndex != m_Movies.GetCurrentIndex() || audioIndex != m_Audios.GetCurrentIndex()) KeepPlaying();
  return true;
}

// Outside the current movie's range no picture is fetched and `sameFrame` stays false. The results
// of the cue and image calls are not passed on; the return value is success either way.
int CQlvIndexFile::UpdateAt(const SObvCoreTime& time, bool* sameFrame) {
  *sameFrame = false;
  CQlvMovieFile* movie = m_Movies.GetCurrent().Get();
  if (movie && Within(time, movie)) {
    movie->CueNear(time, movie->GetSpeed(), false);
    movie->UpdateImage(sameFrame);
  }
  CQlvAudioFile* audio = m_Audios.GetCurrent().Get();
  if (movie && audio && Within(m_Clock.time, audio)) {
    // Near the sound heard, a cue back to the clock would sound what is queued twice.
    if (!audio->HeardNear(time)) audio->CueNear(time, movie->GetSpeed(), false);
    bool sameTime = false;
    audio->UpdateAudio(&sameTime);
  }
  return QLV_FILE_OK;
}

// The sign of `frames` gives the direction. The timer is stopped so that no tick plays on from the
// new place.
int CQlvIndexFile::PlayFrame(int frames) {
  StopTimer();
  CQlvMovieFile* movie = m_Movies.GetCurrent().Get();
  if (movie == nullptr) return QLV_FILE_OK;
  IQlvCoreAccess& core = GetQlvCoreAccess();
  core.PlayAtSpeed(EQlvMediaKind::Movie, *movie, QlvSpeedSeconds(frames));
  int step = frames;
  const bool stepped = core.StepFrames(EQlvMediaKind::Movie, *movie, &step) == 1;
  SObvCoreTime time;
  if (core.GetCurrentFrameTime(EQlvMediaKind::Movie, *movie, &time) != 1) return QLV_FILE_FAILED;
  // A file cannot step past its own edge: there the step goes on in the neighbouring file.
  const bool atEdge = frames < 0 ? time.IsNotAfter(movie->GetBeginTime()) : time.IsNotBefore(movie->GetEndTime());
  // A refused step is an error only inside the file; on its edge the neighbour is tried.
  if (!stepped && !atEdge) return QLV_FILE_FAILED;
  if (frames < 0) {
    // Standing exactly on the begin also leads to the previous movie's end. When no previous movie
    // can be entered, the time stays and the same place is shown.
    if (time.IsNotAfter(movie->GetBeginTime()) && m_Movies.MovePrev() == 0) time = m_Movies.GetCurrent().Get()->GetEndTime();
    if (m_Audios.GetCurrent().IsValid()) {
      while (time.IsNotAfter(m_Audios.GetCurrent().Get()->GetBeginTime()) && m_Audios.MovePrev() == 0) {
      }
    }
  } else if (frames > 0) {
    if (time.IsNotBefore(movie->GetEndTime()) && m_Movies.MoveNext() == 0) time = m_Movies.GetCurrent().Get()->GetBeginTime();
    if (m_Audios.GetCurrent().IsValid()) {
      while (time.IsNotBefore(m_Audios.GetCurrent().Get()->GetEndTime()) && m_Audios.MoveNext() == 0) {
      }
    }
  }
  m_Clock.Reset(time);
  bool same = false;
  UpdateAt(time, &same);
  // The current movie is fetched again because the step may have entered another file; speed 0
  // makes it stand there.
  core.PlayAtSpeed(EQlvMediaKind::Movie, *m_Movies.GetCurrent().Get(), m_Engine->GetZeroSpeed());
  return QLV_FILE_OK;
}

// Walks the lists from the current file, so a target in a gap lands on the near edge of the movie
// reached last. With movies 10:00 to 10:10 and 10:20 to 10:30, 10:15 becomes 10:10 coming from the
// second and 10:20 coming from the first.
int CQlvIndexFile::Goto(const SObvCoreTime& time) {
  if (QlvSameMillisecond(m_Clock.time, time)) return QLV_FILE_OK;
  if (!m_Movies.GetCurrent().IsValid()) return QLV_FILE_OK;
  // The engine stands after a go-to.
  StopTimer();
  const auto current = [&] { return m_Movies.GetCurrent().Get(); };
  SObvCoreTime target = time;
  if (target.IsBefore(current()->GetBeginTime())) {
    while (target.IsBefore(current()->GetBeginTime())) {
      if (m_Movies.MovePrev() != 0) {
        target = current()->GetBeginTime();
        break;
      }
    }
    if (target.IsAfter(current()->GetEndTime())) target = current()->GetEndTime();
    if (m_Audios.GetCurrent().IsValid()) {
      while (target.IsBefore(m_Audios.GetCurrent().Get()->GetBeginTime()) && m_Audios.MovePrev() == 0) {
      }
    }
  } else if (target.IsAfter(current()->GetEndTime())) {
    while (target.IsAfter(current()->GetEndTime())) {
      if (m_Movies.MoveNext() != 0) {
        target = current()->GetEndTime();
        break;
      }
    }
    if (target.IsBefore(current()->GetBeginTime())) target = current()->GetBeginTime();
    if (m_Audios.GetCurrent().IsValid() && m_Engine->GetSpeed() >= 1) {
      while (target.IsAfter(m_Audios.GetCurrent().Get()->GetEndTime()) && m_Audios.MoveNext() == 0) {
      }
    }
  }
  CQlvMovieFile* movie = current();
  if (Within(target, movie)) {
    int result = QLV_FILE_OK;
    // Up to five tries with a second between them, so at most four seconds of pauses; the test for
    // attempt 4 spares the pause after the last. A quitting engine ends the tries early.
    for (int attempt = 0; attempt < 5; ++attempt) {
      movie->CueAndWait(target, m_Engine->GetZeroSpeed(), true);
      bool same = false;
      result = movie->UpdateImage(&same);
      if (result == QLV_FILE_OK || attempt == 4 || !PollPause(1000)) break;
    }
    if (result != QLV_FILE_OK) return result;
    // The picture obtained may lie beside the time asked for, so sound and clock follow the
    // picture.
    target = movie->GetCurrentTime();
  }
  CQlvAudioFile* audio = m_Audios.GetCurrent().Get();
  if (audio) audio->Flush();  // the sound goes on from the new place
  if (audio && Within(target, audio)) audio->CueAndWait(target, m_Engine->GetZeroSpeed(), true);
  m_Clock.Reset(target);
  return QLV_FILE_OK;
}
