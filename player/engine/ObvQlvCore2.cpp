#include "player/engine/ObvQlvCore2.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "core/runtime/LogRouter.h"
#include "platform/os/TickCount.h"
#include "platform/os/Waitable.h"
#include "player/engine/LayoutPaneSink.h"
#include "player/engine/QlvIndexFile2.h"

namespace {

// How long the last picture of a range lasts, at most, for the sound heard with it.
constexpr int64_t kLastPictureSoundMs = 200;

bool IsSet(os::CEvent& event) { return os::WaitForSingleObject(event, 0) == 0; }

}  // namespace

CObvQlvCore2::CObvQlvCore2() : m_Entries(this) {}

CObvQlvCore2::~CObvQlvCore2() { Unload(); }

intptr_t CObvQlvCore2::TellWindow(intptr_t code) {
  if (m_PasswordListener == nullptr) return 0;
  char buffer[QLV_PASSWORD_BUFFER] = {};
  return m_PasswordListener->RequestPassword(buffer, code);
}

int CObvQlvCore2::Load(const std::vector<SFileInformationLite>& records) {
  PrepareLoad(records);
  return CompleteLoad();
}

void CObvQlvCore2::PrepareLoad(const std::vector<SFileInformationLite>& records) {
  Unload();
  m_FilesToLoad.store(0);
  m_FilesLoaded.store(0);
  m_Declined = false;
  m_LeftOut.clear();
  if (records.empty()) return;
  TellWindow(m_Entries.empty() ? QLV_PASSWORD_BATCH_END : QLV_PASSWORD_BATCH_SKIP);
  for (size_t i = 0; i < records.size(); ++i) {
    m_Entries.Add(records[i]);
    // A later entry with another password is declined, not asked for again.
    if (i == 1) TellWindow(QLV_PASSWORD_BATCH_SKIP);
    CQlvFilePtr<CQlvIndexFile2> handle = m_Entries.back();
    const int prepared = handle.Get()->Prepare();
    if (prepared == QLV_ENTRY_DECLINED) m_Declined = true;
    if (prepared == QLV_ENTRY_CANCELLED) {
      // The user chose not to open it: it leaves the selection.
      m_LeftOut.push_back({records[i], handle.Get()->GetFailure()});
      std::lock_guard<std::recursive_mutex> guard(m_Entries.EntriesLock());
      m_Entries.back().Destroy();
      m_Entries.pop_back();
      continue;
    }
    if (prepared != QLV_ENTRY_LOADED) handle.SetLoadState(QLV_LOAD_FAILED);
  }
  TellWindow(QLV_PASSWORD_BATCH_END);
}

int CObvQlvCore2::CompleteLoad() {
  int result = m_Declined ? 0 : 1;
  // Candidates of the overall range: the movie files' and the index files' own.
  SObvCoreTime firstFileBegin = SObvCoreTime::FromMilliseconds(-1);
  SObvCoreTime headerBegin = firstFileBegin;
  SObvCoreTime lastFileEnd(1, 0);
  SObvCoreTime headerEnd(1, 0);

  bool anyLoaded = false;
  for (CQlvFilePtr<CQlvIndexFile2>& handle : m_Entries) {
    // Those the preparation refused stay for their panes to say why.
    if (handle.GetLoadState() != QLV_LOAD_NOT_TRIED) continue;
    if (handle.Load(false) != QLV_ENTRY_LOADED) continue;
    anyLoaded = true;

    CQlvIndexFile2* entry = handle.Get();
    CMovieFileList2& movies = entry->GetMovieList();
    const SObvCoreTime movieBegin =
        movies.front().GetLoadState() == QLV_LOAD_FAILED ? entry->GetBeginTime() : movies.GetFirstFileBegin();
    const SObvCoreTime movieEnd =
        movies.back().GetLoadState() == QLV_LOAD_FAILED ? entry->GetEndTime() : movies.GetLastFileEnd();
    if (movieBegin.IsBefore(firstFileBegin)) firstFileBegin = movieBegin;
    if (movieEnd.IsAfter(lastFileEnd)) lastFileEnd = movieEnd;
    if (entry->GetBeginTime().IsBefore(headerBegin)) headerBegin = entry->GetBeginTime();
    if (entry->GetEndTime().IsAfter(headerEnd)) headerEnd = entry->GetEndTime();
    movies.SetBeginEndListener(this);
    movies.Start();
  }
  if (m_Entries.empty()) {
    SetLoadMode(0);
    SetState(QLV_INDEX_NOTHING_LOADED);
    return result;
  }
  m_Entries.SetBeginEndListener(this);
  m_Entries.Start();
  // Nothing of the selection can play: the entries stay for their panes to say why, but
  // there is no range and nothing to command.
  if (!anyLoaded) {
    SetLoadMode(0);
    SetState(QLV_INDEX_NOTHING_LOADED);
    return result;
  }

  // The index files' range counts where it lies within the files' range.
  const auto within = [&](const SObvCoreTime& t) { return t.IsNotBefore(firstFileBegin) && t.IsNotAfter(lastFileEnd); };
  {
    CObvSimpleLockGuard guard(m_ClockLock);
    m_Begin = within(headerBegin) ? headerBegin : firstFileBegin;
    m_End = within(headerEnd) ? headerEnd : lastFileEnd;
    m_SoundEnd = m_End;
    // The last pictures of movies cut short found for the selection before are not these.
    m_PlayEndMs = 0;
    if (!within(headerEnd) && headerEnd.IsAfter(lastFileEnd)) {
      m_SoundEnd = SObvCoreTime::FromMilliseconds(
          std::min(headerEnd.ToMilliseconds(), lastFileEnd.ToMilliseconds() + kLastPictureSoundMs));
    }
  }
  SetLoadMode(QLV_INDEX_LOAD_MODE);
  SetState(QLV_INDEX_LOADED);
  return result;
}

void CObvQlvCore2::Unload() {
  if (GetLoadMode() == QLV_INDEX_LOAD_MODE || !m_Entries.empty()) {
    const uint64_t number = ++m_CommandNumber;
    if (m_Entries.PostStop(number) && !m_Entries.WaitConfirmed(QLV_SCHEDULE_STOP, number, m_ConfirmTimeoutMs)) {
      ++m_MissedConfirmations;
      CLogRouter::GetInstance()->Log(nullptr, "CObvQlvCore2::Unload: the audio scheduler did not confirm the stop", 2,
                                     "Player");
    }
    m_Entries.UnloadAll();
  }
  SetLoadMode(0);
  SetState(QLV_INDEX_NOTHING_LOADED);
}

void CObvQlvCore2::AttachViews(const std::vector<ILayoutPaneSink*>& views) {
  for (size_t i = 0; i < m_Entries.size() && i < views.size(); ++i) {
    ILayoutPaneSink* view = views[i];
    if (view == nullptr) continue;
    CQlvIndexFile2* entry = m_Entries[i].Get();
    entry->GetMovieList().SetPane(view);
    view->Lock();
    view->SetEntry(entry);
    view->Unlock();
    // The pane says that the entry failed, and why.
    const int state = m_Entries[i].GetLoadState();
    const std::string why = entry->GetFailure().empty() ? std::string() : "\n" + entry->GetFailure();
    if (state == QLV_LOAD_RESULT_5) view->ShowText(QLV_TEXT_ALL_FAILED + why);
    if (state == QLV_LOAD_FAILED) view->ShowText(QLV_TEXT_INDEX_FAILED + why);
  }
}

void CObvQlvCore2::PlayIfLoaded(int speed) {
  if (GetLoadMode() == QLV_INDEX_LOAD_MODE) Play(speed);
}

void CObvQlvCore2::PauseIfLoaded() {
  if (GetLoadMode() == QLV_INDEX_LOAD_MODE) Pause();
}

void CObvQlvCore2::StopIfLoaded() {
  if (GetLoadMode() == QLV_INDEX_LOAD_MODE) Stop();
}

void CObvQlvCore2::PlayFrameIfLoaded(int frames) {
  if (GetLoadMode() == QLV_INDEX_LOAD_MODE) PlayFrame(frames);
}

void CObvQlvCore2::GotoIfLoaded(const SObvCoreTime& time) {
  if (GetLoadMode() == QLV_INDEX_LOAD_MODE) Goto(time);
}

void CObvQlvCore2::ReverseImage(bool reverse) {
  for (CQlvFilePtr<CQlvIndexFile2>& entry : m_Entries) entry.Get()->GetMovieList().SetReverseImage(reverse);
}

CQlvIndexFile2* CObvQlvCore2::GetActiveEntry() {
  for (CQlvFilePtr<CQlvIndexFile2>& entry : m_Entries) {
    if (entry.IsLoaded() && entry.Get()->GetMovieList().IsSelectedPane()) return entry.Get();
  }
  return nullptr;
}

CQlvIndexFile2* CObvQlvCore2::GetFirstLoadedEntry() {
  for (CQlvFilePtr<CQlvIndexFile2>& entry : m_Entries) {
    if (entry.IsLoaded()) return entry.Get();
  }
  return nullptr;
}

bool CObvQlvCore2::IsLockedSelection() {
  return std::any_of(m_Entries.begin(), m_Entries.end(),
                     [](const CQlvFilePtr<CQlvIndexFile2>& entry) { return entry.Get()->HasAnyPassword(); });
}

SObvCoreTime CObvQlvCore2::GetCurrentTime() {
  CObvSimpleLockGuard guard(m_ClockLock);
  return SteeredNow();
}

bool CObvQlvCore2::IsClockRunning() {
  CObvSimpleLockGuard guard(m_ClockLock);
  return !m_Clock.paused;
}

SObvCoreTime CObvQlvCore2::SteeredNow() {
  const SObvCoreTime base = m_Clock.GetNow();
  if (m_Clock.paused || m_Clock.speed != 1) return base;
  if (m_Steering.waiting) return SObvCoreTime::FromMilliseconds(m_Steering.fromMs);
  return SObvCoreTime::FromMilliseconds(base.ToMilliseconds() + std::llround(m_Steering.Offset(os::GetTickCount())));
}

void CObvQlvCore2::EndSteering() {
  if (!m_Clock.paused) m_Clock.time = SteeredNow();
  m_Steering.Start(os::GetTickCount());
}

void CObvQlvCore2::WaitForSound() {
  CObvSimpleLockGuard guard(m_ClockLock);
  if (m_Clock.speed != 1) return;
  EndSteering();
  m_Steering.Wait(m_Clock.time.ToMilliseconds(), os::GetTickCount());
}

bool CObvQlvCore2::SoundWaitOver(bool heard, int64_t heardMs) {
  const uint32_t tick = os::GetTickCount();
  if (!m_Steering.waiting || !m_Steering.MayStart(heard, heardMs, tick)) return !m_Steering.waiting;
  // The clock runs on from where it stood.
  m_Clock.time = SObvCoreTime::FromMilliseconds(m_Steering.fromMs);
  if (!m_Clock.paused) m_Clock.Resume();
  m_Steering.Start(tick);
  return true;
}

void CObvQlvCore2::FollowSound(int64_t heardMs, bool pullBack) {
  CObvSimpleLockGuard guard(m_ClockLock);
  if (m_Clock.paused || m_Clock.speed != 1 || !SoundWaitOver(true, heardMs)) return;
  const int64_t lead = SteeredNow().ToMilliseconds() - heardMs;
  if (pullBack && lead <= -PULL_BACK_MS) {
    m_Clock.GetNow();
    m_Clock.time = SObvCoreTime::FromMilliseconds(heardMs);
    m_Steering.Start(os::GetTickCount());
    return;
  }
  if (std::llabs(lead) >= FOLLOW_SOUND_RANGE_MS) return;
  m_Steering.Steer(static_cast<double>(lead), os::GetTickCount());
}

void CObvQlvCore2::FollowNoSound() {
  CObvSimpleLockGuard guard(m_ClockLock);
  if (m_Clock.paused || m_Clock.speed != 1 || !SoundWaitOver(false, 0)) return;
  if (m_Steering.speed == SSoundSteering::NORMAL_SPEED) return;
  EndSteering();
}

int CObvQlvCore2::GetSpeed() {
  CObvSimpleLockGuard guard(m_ClockLock);
  return m_Clock.GetSpeed();
}

SObvCoreTime CObvQlvCore2::GetBeginTime() {
  CObvSimpleLockGuard guard(m_ClockLock);
  return m_Begin;
}

SObvCoreTime CObvQlvCore2::GetEndTime() {
  CObvSimpleLockGuard guard(m_ClockLock);
  return m_End;
}

SObvCoreTime CObvQlvCore2::GetPlayEnd() {
  const SObvCoreTime end = GetEndTime();
  // The sound scheduler holds the entries while it waits on the core, which a busy machine
  // or a slow disk makes long: the pictures go on meanwhile with the end found last.
  std::unique_lock<std::recursive_mutex> entries(m_Entries.EntriesLock(), std::try_to_lock);
  if (!entries.owns_lock()) {
    const int64_t found = m_PlayEndMs;
    return found > 0 && found < end.ToMilliseconds() ? SObvCoreTime::FromMilliseconds(found) : end;
  }
  int64_t latest = 0;
  for (CQlvFilePtr<CQlvIndexFile2>& entry : m_Entries) {
    if (!entry.IsLoaded()) continue;
    const int64_t readEnd = entry.Get()->GetMovieList().GetReadEndMs();
    if (readEnd == 0) {
      latest = 0;
      break;
    }
    latest = std::max(latest, readEnd);
  }
  m_PlayEndMs = latest;
  return latest > 0 && latest < end.ToMilliseconds() ? SObvCoreTime::FromMilliseconds(latest) : end;
}

SObvCoreTime CObvQlvCore2::GetSoundEndTime() {
  const SObvCoreTime playEnd = GetPlayEnd();
  CObvSimpleLockGuard guard(m_ClockLock);
  if (playEnd.IsBefore(m_End)) return SObvCoreTime::FromMilliseconds(playEnd.ToMilliseconds() + kLastPictureSoundMs);
  return m_SoundEnd;
}

SObvCoreTime CObvQlvCore2::GetFrameStepTime() {
  CObvSimpleLockGuard guard(m_ClockLock);
  return m_FrameStepFrom;
}

void CObvQlvCore2::Goto(const SObvCoreTime& time) {
  CObvSimpleLockGuard guard(m_ClockLock);
  ++m_ClockMoves;
  m_SoughtSincePlay = true;
  EndSteering();
  m_Clock.time = time;
}

void CObvQlvCore2::Play(int speed) {
  const uint64_t number = AnnounceCommand();
  ++m_ClockMoves;
  m_SoughtSincePlay = false;
  CQlvIndexFile2* active = GetActiveEntry();
  const SObvCoreTime shown = active != nullptr ? active->GetMovieList().ShownPictureTime() : SObvCoreTime();
  // The clock stands at its time, with the new speed, until every scheduler plays: cueing
  // the files may take a while, and the pictures of that while would be passed over.
  {
    CObvSimpleLockGuard guard(m_ClockLock);
    EndSteering();
    // At another speed or the other way play goes on from the picture on screen where play
    // showed it before its time (fast play shows a picture as the file hands it out, ahead
    // of the clock; reverse play one behind it): from the clock, the pictures in between
    // would come again, or be passed over.
    const int64_t ahead = (shown.ToMilliseconds() - m_Clock.time.ToMilliseconds()) * (m_Clock.speed < 0 ? -1 : 1);
    if (m_State.load() == QLV_INDEX_PLAYING && m_Clock.speed != speed && !shown.IsZero() && ahead > 0 &&
        ahead < FOLLOW_SOUND_RANGE_MS) {
      m_Clock.time = shown;
    }
    m_Clock.Pause();
    m_Clock.SetSpeed(speed);
  }
  RunCommand(ECommand::Play, number, 0);
  {
    CObvSimpleLockGuard guard(m_ClockLock);
    m_Clock.Resume();
    // The sound started for the play may make the clock wait for it.
    if (!m_Steering.waiting) m_Steering.Start(os::GetTickCount());
  }
  // The recordings and the sound stand at the clock's time: each scheduler starts them now,
  // with the clock, not at its next step.
  for (CQlvFilePtr<CQlvIndexFile2>& entry : m_Entries) {
    if (entry.IsLoaded()) entry.Get()->GetMovieList().StepNow();
  }
  m_Entries.StepNow();
  SetState(QLV_INDEX_PLAYING);
}

void CObvQlvCore2::Pause() {
  const uint64_t number = AnnounceCommand();
  ++m_ClockMoves;
  {
    CObvSimpleLockGuard guard(m_ClockLock);
    EndSteering();
    m_Clock.Pause();
  }
  RunCommand(ECommand::Pause, number, 0);
  SetState(QLV_INDEX_PAUSED);
}

void CObvQlvCore2::PlayFrame(int frames) {
  const uint64_t number = AnnounceCommand();
  ++m_ClockMoves;
  {
    CObvSimpleLockGuard guard(m_ClockLock);
    EndSteering();
    m_Clock.Pause();
    m_FrameStepFrom = m_Clock.GetNow();
  }
  RunCommand(ECommand::Frame, number, frames);
  SetState(QLV_INDEX_PAUSED);
}

void CObvQlvCore2::Stop() {
  const uint64_t number = AnnounceCommand();
  ++m_ClockMoves;
  {
    CObvSimpleLockGuard guard(m_ClockLock);
    m_Clock.Reset(m_Begin);
    m_Steering.Start(os::GetTickCount());
  }
  RunCommand(ECommand::Stop, number, 0);
  SetState(QLV_INDEX_STOPPED);
}

uint64_t CObvQlvCore2::AnnounceCommand() {
  // Each command has its own number: a confirmation that came too late for an earlier
  // command does not answer this one.
  const uint64_t number = ++m_CommandNumber;
  for (CQlvFilePtr<CQlvIndexFile2>& entry : m_Entries) {
    if (entry.IsLoaded()) entry.Get()->GetMovieList().Announce(number);
  }
  m_Entries.Announce(number);
  return number;
}

void CObvQlvCore2::RunCommand(ECommand command, uint64_t number, int frames) {
  const uint32_t message = command == ECommand::Play    ? QLV_SCHEDULE_PLAY
                           : command == ECommand::Stop  ? QLV_SCHEDULE_STOP
                           : command == ECommand::Frame ? QLV_SCHEDULE_FRAME
                                                        : QLV_SCHEDULE_PAUSE;
  ForgetArrivals();
  std::vector<CMediaStateEvents*> waits;
  for (CQlvFilePtr<CQlvIndexFile2>& entry : m_Entries) {
    if (!entry.IsLoaded()) continue;
    CMovieFileList2& movies = entry.Get()->GetMovieList();
    bool posted = false;
    switch (command) {
      case ECommand::Play: posted = movies.PostPlay(number); break;
      case ECommand::Pause: posted = movies.PostPause(number); break;
      case ECommand::Stop: posted = movies.PostStop(number); break;
      case ECommand::Frame: posted = movies.PostFrame(number, frames); break;
    }
    if (posted) {
      waits.push_back(&movies);
    } else {
      movies.Withdraw();
    }
  }
  const bool posted = command == ECommand::Play   ? m_Entries.PostPlay(number)
                      : command == ECommand::Stop ? m_Entries.PostStop(number)
                                                  : m_Entries.PostPause(number);
  if (posted) {
    waits.push_back(&m_Entries);
  } else {
    m_Entries.Withdraw();
  }

  const uint32_t start = os::GetTickCount();
  bool missed = false;
  for (CMediaStateEvents* events : waits) {
    const uint32_t spent = os::GetTickCount() - start;
    const uint32_t left = spent >= m_ConfirmTimeoutMs ? 0 : m_ConfirmTimeoutMs - spent;
    if (!events->WaitConfirmed(message, number, left)) missed = true;
  }
  if (missed) {
    ++m_MissedConfirmations;
    CLogRouter::GetInstance()->Log(nullptr, "CObvQlvCore2: a scheduler did not confirm the command in time", 2, "Player");
  }
}

void CObvQlvCore2::ForgetArrivals() {
  CObvSimpleLockGuard guard(m_BeginEndLock);
  for (CQlvFilePtr<CQlvIndexFile2>& entry : m_Entries) {
    entry.Get()->GetMovieList().m_Begin.Reset();
    entry.Get()->GetMovieList().m_End.Reset();
  }
  m_Entries.m_Begin.Reset();
  m_Entries.m_End.Reset();
}

void CObvQlvCore2::SetState(int state) {
  m_State.store(state);
  if (IPlayerStateChangeListener* listener = m_StateListener.load()) listener->ChangeState(this);
}

bool CObvQlvCore2::StopAtRangeEnd(CQlvMediaSchedule& scheduler, CMediaStateEvents& events,
                                  IMediaBeginEndListener* listener, int speed, const SObvCoreTime& now) {
  const bool atBegin = speed < 0 && now.IsBefore(GetBeginTime());
  const bool atEnd = speed >= 1 && now.IsNotBefore(GetPlayEnd());
  if (!atBegin && !atEnd) return false;
  scheduler.StopTimer(0);
  if (listener != nullptr) atBegin ? listener->OnMediaBegin(&events) : listener->OnMediaEnd(&events);
  return true;
}

void CObvQlvCore2::OnMediaBegin(CMediaStateEvents* events) { ArriveAtEnd(events, true); }

void CObvQlvCore2::OnMediaEnd(CMediaStateEvents* events) { ArriveAtEnd(events, false); }

void CObvQlvCore2::ArriveAtEnd(CMediaStateEvents* events, bool begin) {
  const auto arrival = [begin](CMediaStateEvents& e) -> os::CEvent& { return begin ? e.m_Begin : e.m_End; };
  CObvSimpleLockGuard guard(m_BeginEndLock);
  arrival(*events).Set();
  std::lock_guard<std::recursive_mutex> entries(m_Entries.EntriesLock());
  // The state changes once, when the last of the schedulers has arrived.
  for (CQlvFilePtr<CQlvIndexFile2>& entry : m_Entries) {
    if (entry.IsLoaded() && !IsSet(arrival(entry.Get()->GetMovieList()))) return;
  }
  if (!IsSet(arrival(m_Entries))) return;
  for (CQlvFilePtr<CQlvIndexFile2>& entry : m_Entries) {
    if (entry.IsLoaded()) arrival(entry.Get()->GetMovieList()).Reset();
  }
  arrival(m_Entries).Reset();
  SetState(begin ? QLV_INDEX_AT_BEGIN : QLV_INDEX_AT_END);
}
