/*
 * Turns the calls of the user-interface thread into thread messages and carries them out on one
 * core thread, against a movie, an audio and an index file object held in atomic pointers. A call
 * goes through PostCommand to CoreThreadProc, which takes messages and timer events in turn, and
 * DispatchCommand hands it to its handler. The transport handlers share Transport, where the mode
 * decides whether the pair, the index file or the separate files are commanded. State and mode sit
 * behind a lock each and are reported to the listener as they change. Initialize must have started
 * the thread before a command can be posted.
 */
#include "player/engine/ObvQlvCore.h"

#include "core/runtime/LogRouter.h"
#include "platform/os/MessageQueue.h"
#include "platform/os/Waitable.h"
#include "player/engine/QlvAudioFile.h"
#include "player/engine/QlvCoreAccess.h"
#include "player/engine/QlvIndexFile.h"
#include "player/engine/QlvMovieFile.h"

namespace {

// Shared by the whole process: null until an engine is constructed, and an engine constructed
// later replaces it.
CObvCommonLog* g_EngineLog = nullptr;

// How long Uninitialize waits between reports while the core thread finishes a command.
constexpr uint32_t kCoreThreadQuitWaitMs = 3000;

}  // namespace

CObvCommonLog* GetQlvEngineLog() { return g_EngineLog; }

CObvQlvCore::CObvQlvCore(IObvQlvCoreListener* listener, CObvCommonLog* log)
    : m_Listener(listener),
      m_StateLock(true, 4000),
      m_ModeLock(true, 4000),
      m_ZeroSpeed(SObvCoreTime::FromSpan(0, 0, 0, 0, 0, 0)) {
  g_EngineLog = log;
  m_PlaybackClock.Reset(SObvCoreTime());
}

CObvQlvCore::~CObvQlvCore() { Uninitialize(); }

int CObvQlvCore::Initialize() {
  // A second call while the thread runs succeeds without starting another.
  if (m_ThreadStarted) return 0;
  // Checked before the thread starts, because its loop waits on these events together.
  for (os::CEvent& event : m_Events) {
    if (!event.IsValid()) return -1;
  }
  // An earlier Uninitialize leaves the flag set, and the new thread would then end at its first
  // message.
  m_Quitting = false;
  if (!m_CoreThread.Start([this] { return CoreThreadProc(); })) return -1;
  m_ThreadStarted = true;
  return 0;
}

void CObvQlvCore::Uninitialize() {
  if (m_ThreadStarted) {
    // Ended cooperatively: the quit message ends the loop, and the flag shortens the waits
    // of a command in progress. Every command ends by itself, so the join ends too.
    m_Quitting = true;
    // The message wakes a thread that stands in its endless wait. Should the queue be too full to
    // take it, the thread has messages to remove anyway and sees the flag after the next one.
    os::PostThreadMessage(m_CoreThread.GetId(), os::kWmQuit, 0, 0);
    // The wait has no final limit: a timeout is only logged and the join is tried again, so the
    // deletions below cannot run beside a command.
    while (!m_CoreThread.Join(kCoreThreadQuitWaitMs)) {
      CLogRouter::GetInstance()->Log(nullptr, "CObvQlvCore::Uninitialize: Wait TimeOut CoreThread", eLogWarning, "Player");
    }
    m_CoreThread.Close();
    m_ThreadStarted = false;
  }
  // Deleted after the join, when no command or timer event can be using them. This part also runs
  // when the thread was never started; deleting a null pointer does nothing.
  DeleteMovieFile();
  DeleteAudioFile();
  DeleteIndexFile();
  StopSyncTimer();
}

// Commands of the user-interface thread ----------------------------------------------------

bool CObvQlvCore::PostCommand(uint32_t message, uintptr_t wParam) {
  // On false nothing was queued, so a caller that passes a pointer in wParam still owns it.
  if (!m_ThreadStarted) return false;
  return os::PostThreadMessage(m_CoreThread.GetId(), message, wParam, 0);
}

bool CObvQlvCore::Prepare(SFileInformationLite& file) {
  CStdStr password;
  IQlvCoreAccess& core = GetQlvCoreAccess();
  const CStdStr path = file.path;  // the 8-bit code page is UTF-8 already
  // A result of 0 for the null password leads into the password loop; with another result the file
  // goes on with an empty password.
  if (core.CheckPassword(path.c_str(), nullptr) == 0) {
    // The password already in the record is tried first, so the listener is asked only when that
    // one does not fit. Working on a copy keeps rejected entries out of the caller's record.
    CStdStr candidate = file.password;
    while (core.CheckPassword(path.c_str(), candidate.c_str()) != 1) {
      if (m_Listener == nullptr || m_Listener->RequestPassword(&candidate) != 0) return false;
    }
    password = candidate;
  }
  // Set here and not in the handler, so that GetState tells of the loading as soon as Prepare
  // returns, even while earlier commands are still queued. The listener is therefore told on the
  // calling thread.
  SetState(LOADING_MIDEAFILE_MOVIE);
  // The handler may run after the caller's record is gone, so it gets a copy of its own. DoPrepare
  // deletes it, or the line after the post when the post failed.
  auto* copy = new SFileInformationLite(file);
  copy->password = password;
  file.password = password;
  if (!PostCommand(QLV_MSG_PREPARE, reinterpret_cast<uintptr_t>(copy))) delete copy;
  return true;
}

void CObvQlvCore::Play() { PostCommand(QLV_MSG_PLAY); }
void CObvQlvCore::PlayFast(int speed) { PostCommand(QLV_MSG_PLAY_FAST, static_cast<uintptr_t>(speed)); }
void CObvQlvCore::PlaySlow() { PostCommand(QLV_MSG_PLAY_SLOW); }
void CObvQlvCore::PlayFrame() { PostCommand(QLV_MSG_PLAY_FRAME); }
void CObvQlvCore::Stop() { PostCommand(QLV_MSG_STOP); }
void CObvQlvCore::Pause() { PostCommand(QLV_MSG_PAUSE); }
void CObvQlvCore::Reverse() { PostCommand(QLV_MSG_REVERSE); }
void CObvQlvCore::ReverseFrame() { PostCommand(QLV_MSG_REVERSE_FRAME); }
void CObvQlvCore::ReverseImage(bool on) { PostCommand(QLV_MSG_REVERSE_IMAGE, on ? 1 : 0); }
void CObvQlvCore::UnprepareMovie() { PostCommand(QLV_MSG_UNPREPARE_MOVIE); }
void CObvQlvCore::UnprepareAudio() { PostCommand(QLV_MSG_UNPREPARE_AUDIO); }
void CObvQlvCore::UnprepareIndexFile() { PostCommand(QLV_MSG_UNPREPARE_INDEX); }
bool CObvQlvCore::Synchronize(bool on) { return PostCommand(QLV_MSG_SYNCHRONIZE, on ? 1 : 0); }
void CObvQlvCore::Goto() { PostCommand(QLV_MSG_GOTO); }

// Queries ---------------------------------------------------------------------------------

int CObvQlvCore::GetState() {
  CObvSimpleLockGuard guard(m_StateLock);
  return m_State;
}

int CObvQlvCore::GetMode() {
  CObvSimpleLockGuard guard(m_ModeLock);
  return m_Mode;
}

// A movie file decides alone: a movie without a password beside an audio file with one gives
// false.
bool CObvQlvCore::IsLockedFile() const {
  if (const CQlvMovieFile* movie = m_MovieFile.load()) return !movie->password.empty();
  if (const CQlvAudioFile* audio = m_AudioFile.load()) return !audio->password.empty();
  return false;
}

// The lock is held across the callback so that the listener hears of changes in the order they
// were stored, although Prepare sets a state from another thread than the commands do.
void CObvQlvCore::SetState(int state) {
  CObvSimpleLockGuard guard(m_StateLock);
  const int old = m_State;
  m_State = state;
  if (m_Listener) m_Listener->ChangePlayState(old, state);
}

void CObvQlvCore::SetMode(int mode) {
  CObvSimpleLockGuard guard(m_ModeLock);
  m_Mode = mode;
}

// SetMode has released its lock by the time the listener is called, so the callback may lead to
// GetMode on another thread; SetState differs here.
void CObvQlvCore::ChangeMode(int mode) {
  SetMode(mode);
  if (m_Listener) m_Listener->ChangePlayMode(mode);
}

// The core thread -------------------------------------------------------------------------

uint32_t CObvQlvCore::CoreThreadProc() {
  // The order must match the EVENT_ indexes, because the result of the wait goes to OnEvent as the
  // index.
  os::CWaitable* events[EVENT_COUNT] = {&m_Events[0], &m_Events[1], &m_Events[2], &m_Events[3]};
  for (;;) {
    os::SMessage message;
    // The queue is emptied before each wait and one event is handled per wait, so a command posted
    // during play waits for no more than the event in progress and the commands before it.
    while (os::PeekMessage(&message, os::EPeekMessage::Remove)) {
      // The flag ends the thread too: a quit message cannot be posted to a full queue.
      if (message.Message == os::kWmQuit || IsQuitting()) return 0;
      DispatchCommand(message.Message, message.WParam);
    }
    // A result that is neither an event index nor the failure value means that a message arrived,
    // and the loop goes back to the queue.
    const uint32_t result = os::MsgWaitForMultipleObjects(events, os::kInfinite);
    if (result < EVENT_COUNT) {
      OnEvent(static_cast<int>(result));
    } else if (result == os::kWaitFailed) {
      // A wait that cannot be made would spin; the engine has nothing left to do.
      return 1;
    }
  }
}

void CObvQlvCore::DispatchCommand(uint32_t message, uintptr_t wParam) {
  switch (message) {
    case QLV_MSG_PREPARE: DoPrepare(reinterpret_cast<SFileInformationLite*>(wParam)); break;
    case QLV_MSG_PLAY: DoPlay(); break;
    case QLV_MSG_PLAY_FAST: DoPlayFast(static_cast<int>(wParam)); break;
    case QLV_MSG_PLAY_SLOW: DoPlaySlow(); break;
    case QLV_MSG_PLAY_FRAME: DoPlayFrame(); break;
    case QLV_MSG_STOP: DoStop(); break;
    case QLV_MSG_PAUSE: DoPause(); break;
    case QLV_MSG_REVERSE: DoReverse(); break;
    case QLV_MSG_REVERSE_FRAME: DoReverseFrame(); break;
    case QLV_MSG_REVERSE_IMAGE: DoReverseImage(wParam != 0); break;
    case QLV_MSG_UNPREPARE_MOVIE: DoUnprepareMovieFile(); break;
    case QLV_MSG_UNPREPARE_AUDIO: DoUnprepareAudioFile(); break;
    case QLV_MSG_UNPREPARE_INDEX: DoUnprepareIndexFile(); break;
    // Stores and reports the mode without commanding a file; the next transport command acts by
    // it.
    case QLV_MSG_SYNCHRONIZE: ChangeMode(wParam != 0 ? PM_Movie_Audio_Synchronized : PM_Movie_Audio_Unsynchronized); break;
    case QLV_MSG_GOTO: DoGoto(); break;
    default: break;
  }
}

// A file's event may still be set when the file has been deleted, so the pointer is loaded afresh
// and a null one drops the event.
void CObvQlvCore::OnEvent(int index) {
  switch (index) {
    case EVENT_MOVIE:
      if (CQlvMovieFile* movie = m_MovieFile.load()) movie->OnPlayTimer(true);
      break;
    case EVENT_AUDIO:
      if (CQlvAudioFile* audio = m_AudioFile.load()) audio->OnPlayTimer(true);
      break;
    case EVENT_SYNC:
      OnSyncTimer();
      break;
    case EVENT_INDEX:
      if (CQlvIndexFile* index = m_IndexFile.load()) index->OnPlayTimer(true);
      break;
    default:
      break;
  }
}

// Prepare ---------------------------------------------------------------------------------

void CObvQlvCore::DeleteMovieFile() { delete m_MovieFile.exchange(nullptr); }
// The pointer is null before the destructor runs, so HasAudioFile already says false meanwhile,
// and a repeated call deletes nothing.
void CObvQlvCore::DeleteAudioFile() { delete m_AudioFile.exchange(nullptr); }
void CObvQlvCore::DeleteIndexFile() { delete m_IndexFile.exchange(nullptr); }

void CObvQlvCore::DoPrepare(SFileInformationLite* file) {
  if (file == nullptr) return;
  switch (file->type) {
    case QLV_FILE_MOVIE:
      // The failed file is deleted before the listener is told, so the engine no longer holds it
      // when the error arrives.
      if (PrepareMovieFile(*file) != 0) {
        DeleteMovieFile();
        if (m_Listener) m_Listener->NotifyPrepareError(QLV_PREPARE_ERROR_MOVIE);
      }
      break;
    case QLV_FILE_AUDIO:
      if (PrepareAudioFile(*file) != 0) {
        DeleteAudioFile();
        if (m_Listener) m_Listener->NotifyPrepareError(QLV_PREPARE_ERROR_AUDIO);
      }
      break;
    case QLV_FILE_INDEX:
      PrepareIndexFile(*file);
      break;
    default:
      break;
  }
  // Brings both recordings to the stop position once the second file has completed the pair. The
  // mode can still be the synchronised one when this prepare failed and its file was deleted,
  // hence the test for both files.
  if (GetMode() == PM_Movie_Audio_Synchronized && HasFilePair()) SynchronizedStop();
  delete file;
}

int CObvQlvCore::PrepareMovieFile(const SFileInformationLite& file) {
  // The former movie goes first, so a failed load leaves no movie at all, not the old one.
  DeleteMovieFile();
  auto* movie = new CQlvMovieFile(file, this);
  m_MovieFile = movie;
  int result = movie->Load(false);
  if (result != 0) {
    SetState(NO_MIDEAFILE_PRESENT);
    return result;
  }
  CQlvAudioFile* audio = m_AudioFile.load();
  if (audio == nullptr) {
    result = movie->SetupPlayback();
    if (result != 0) {
      SetState(NO_MIDEAFILE_PRESENT);
      return result;
    }
    m_Listener->ChangeTimeRange(movie->GetBeginTime(), movie->GetEndTime());
    SetState(STOPED);
    ChangeMode(PM_Movie_Only);
    return 0;
  }
  // With overlapping ranges the audio is set up first and the movie is stopped only if that
  // worked; without an overlap the movie is stopped on its own.
  if (ComputeSyncRange()) {
    ChangeMode(PM_Movie_Audio_Synchronized);
    result = audio->SetupPlayback();
    if (result == 0) result = movie->Stop();
  } else {
    ChangeMode(PM_Movie_Audio_Separated);
    result = movie->Stop();
  }
  if (result != 0) {
    SetState(NO_MIDEAFILE_PRESENT);
    return result;
  }
  m_Listener->ChangeTimeRange(movie->GetBeginTime(), movie->GetEndTime());
  SetState(STOPED);
  return 0;
}

int CObvQlvCore::PrepareAudioFile(const SFileInformationLite& file) {
  DeleteAudioFile();
  auto* audio = new CQlvAudioFile(file, this);
  m_AudioFile = audio;
  int result = audio->Load(false);
  if (result != 0) {
    SetState(NO_MIDEAFILE_PRESENT);
    return result;
  }
  if (!HasMovieFile()) {
    result = audio->SetupPlayback();
    m_Listener->ChangeTimeRange(audio->GetBeginTime(), audio->GetEndTime());
    if (result != 0) {
      SetState(NO_MIDEAFILE_PRESENT);
      return result;
    }
    // The mode first, as for a pair: a listener told of the state asks for the mode.
    ChangeMode(PM_Audio_Only);
    SetState(STOPED);
    return 0;
  }
  const bool overlap = ComputeSyncRange();
  ChangeMode(overlap ? PM_Movie_Audio_Synchronized : PM_Movie_Audio_Separated);
  result = audio->SetupPlayback();
  if (result != 0) {
    SetState(NO_MIDEAFILE_PRESENT);
    return result;
  }
  // Separated files have no common range, so the range reported before stays in force.
  if (overlap) m_Listener->ChangeTimeRange(m_CommonBegin, m_CommonEnd);
  SetState(STOPED);
  return 0;
}

int CObvQlvCore::PrepareIndexFile(const SFileInformationLite& file) {
  DeleteIndexFile();
  auto* index = new CQlvIndexFile(file, this);
  m_IndexFile = index;
  int result = index->Load();
  if (result != 0) {
    DeleteIndexFile();  // it reported its failure; nothing of it can play
    return result;
  }
  ChangeMode(PM_Single_Index);
  result = index->Stop();
  if (result != 0) return result;
  SetState(STOPED);
  return 0;
}

// Transport -------------------------------------------------------------------------------

int CObvQlvCore::GetTransportMode() {
  const int mode = GetMode();
  // Synchronised play needs the pair (Synchronize may come with one file, or the second
  // file's prepare may have failed): a single file then plays on its own.
  if (mode == PM_Movie_Audio_Synchronized && !HasFilePair()) {
    // Only the answer changes, not the stored mode: with mode 4 and a movie alone this gives 1,
    // and once an audio file is there the same stored mode gives 4 again.
    if (HasMovieFile()) return PM_Movie_Only;
    if (HasAudioFile()) return PM_Audio_Only;
    return PM_None;
  }
  return mode;
}

// The first callable runs once for the pair, the second once for each file commanded separately.
// With mode PM_None neither runs, but the speed and the final state are still set.
template <typename Synchronized, typename Each>
void CObvQlvCore::Transport(int speed, int finalState, Synchronized synchronized, Each each) {
  // Play while it plays at normal speed changes nothing: what is queued is the new state's.
  if (finalState == PLAYING && GetState() == PLAYING && m_Speed == speed) {
    // Set again although nothing changes, so that the listener gets its report for this command
    // too.
    SetState(finalState);
    return;
  }
  DropQueuedSound();
  // Stored before the callables run, because they are handed no speed: normal, fast and reverse
  // play call the same functions and differ by this value alone.
  m_Speed = speed;
  const int mode = GetTransportMode();
  if (mode == PM_Movie_Audio_Synchronized) {
    synchronized();
  } else if (mode == PM_Single_Index) {
    if (CQlvFile* index = m_IndexFile.load()) each(index);
  } else if (mode != PM_None) {
    // Reached in the unsynchronised and separated modes with both files, the movie first, and in
    // the single-file modes with the one that exists.
    if (CQlvFile* movie = m_MovieFile.load()) each(movie);
    if (CQlvFile* audio = m_AudioFile.load()) each(audio);
  }
  SetState(finalState);
}

void CObvQlvCore::DoPlay() {
  Transport(QLV_SPEED_NORMAL, PLAYING, [this] { SynchronizedPlay(); }, [](CQlvFile* file) { file->Play(); });
}

void CObvQlvCore::DoPlayFast(int speed) {
  Transport(speed, PLAYING_FAST, [this] { SynchronizedPlay(); }, [](CQlvFile* file) { file->Play(); });
}

void CObvQlvCore::DoPlaySlow() {
  Transport(QLV_SPEED_SLOW, PLAYING_SLOW, [this] { SynchronizedPlaySlow(); }, [](CQlvFile* file) { file->PlaySlow(); });
}

void CObvQlvCore::DoPlayFrame() {
  // The frame fetch steps by the state, so it is set before the step.
  SetState(PLAYING_FRAME);
  // The final state is PAUSED, so the listener hears of PLAYING_FRAME and then of PAUSED. The
  // speed becomes 1 whatever it was, and a later pause keeps that.
  Transport(QLV_SPEED_NORMAL, PAUSED, [this] { SynchronizedPlayFrame(1); }, [](CQlvFile* file) { file->PlayFrame(1); });
}

void CObvQlvCore::DoStop() {
  Transport(QLV_SPEED_STOP, STOPED, [this] { SynchronizedStop(); }, [](CQlvFile* file) { file->Stop(); });
}

void CObvQlvCore::DoPause() {
  // The speed stays: resuming from the pause plays on at it.
  Transport(GetSpeed(), PAUSED, [this] { SynchronizedPause(); }, [](CQlvFile* file) { file->Pause(); });
}

void CObvQlvCore::DoReverse() {
  Transport(QLV_SPEED_REVERSE, REVERSING, [this] { SynchronizedPlay(); }, [](CQlvFile* file) { file->Play(); });
}

void CObvQlvCore::DoReverseFrame() {
  // Set before the step for the same reason as in DoPlayFrame.
  SetState(REVERSING_FRAME);
  Transport(QLV_SPEED_REVERSE, PAUSED, [this] { SynchronizedPlayFrame(-1); },
            [](CQlvFile* file) { file->PlayFrame(-1); });
}

// Only the flag changes; it takes effect when IsReverseImage is next asked.
void CObvQlvCore::DoReverseImage(bool on) { m_ReverseImage = on; }

void CObvQlvCore::DropQueuedSound() {
  if (GetTransportMode() == PM_Single_Index) {
    if (CQlvIndexFile* index = m_IndexFile.load()) index->DropQueuedSound();
  } else if (CQlvAudioFile* audio = m_AudioFile.load()) {
    audio->DropQueued();
  }
}

void CObvQlvCore::DoGoto() {
  DropQueuedSound();
  const int mode = GetTransportMode();
  const SObvCoreTime target = GetCurrent();
  // Starts as a failure, so when no file is there to take the go-to, the command ends in DoStop.
  int result = 1;
  if (mode == PM_Movie_Audio_Synchronized) {
    SynchronizedGoto(target);
    return;
  }
  if (mode == PM_Single_Index) {
    if (CQlvFile* index = m_IndexFile.load()) result = index->Goto(target);
  } else if (mode != PM_None) {
    if (CQlvMovieFile* movie = m_MovieFile.load()) result = movie->Goto(target);
    // The audio follows only a movie that reached the target. In audio-only mode there is no movie
    // and the result is still 1, so the mode lets the audio through; from then on its own result
    // decides between pause and stop.
    if (CQlvAudioFile* audio = m_AudioFile.load(); audio && (result == 0 || mode == PM_Audio_Only)) {
      result = audio->Goto(target);
    }
  }
  if (result != 0) {
    DoStop();
  } else {
    SetState(PAUSED);
  }
}

// Unprepare -------------------------------------------------------------------------------

void CObvQlvCore::DoUnprepareMovieFile() {
  // Goes by the stored mode, not the transport mode, so a pair mode with one file missing still
  // takes the branch for pairs. Modes without a movie fall to the default and change nothing.
  switch (GetMode()) {
    case PM_None:
      ChangeMode(PM_None);
      break;
    case PM_Movie_Only:
      DeleteMovieFile();
      ChangeMode(PM_None);
      break;
    case PM_Movie_Audio_Unsynchronized:
    case PM_Movie_Audio_Synchronized:
    case PM_Movie_Audio_Separated:
      // Stopped before the movie goes, so that no new ticks are set off for a pair that is being
      // taken apart.
      StopSyncTimer();
      DeleteMovieFile();
      ChangeMode(PM_Audio_Only);
      // The audio may be missing although the mode names a pair, for example after its prepare
      // failed. The listener then hears of audio-only first and of PM_None right after.
      if (!HasAudioFile()) {
        ChangeMode(PM_None);
        SetState(NO_MIDEAFILE_PRESENT);
      }
      break;
    default:
      break;
  }
}

void CObvQlvCore::DoUnprepareAudioFile() {
  switch (GetMode()) {
    case PM_Audio_Only:
      DeleteAudioFile();
      ChangeMode(PM_None);
      break;
    case PM_Movie_Audio_Unsynchronized:
    case PM_Movie_Audio_Synchronized:
    case PM_Movie_Audio_Separated:
      StopSyncTimer();
      DeleteAudioFile();
      ChangeMode(PM_Movie_Only);
      // The mirror of the movie's case: without a movie left, the mode just reported is corrected
      // to PM_None.
      if (!HasMovieFile()) {
        ChangeMode(PM_None);
        SetState(NO_MIDEAFILE_PRESENT);
      }
      break;
    default:
      break;
  }
}

void CObvQlvCore::DoUnprepareIndexFile() {
  if (GetMode() == PM_Single_Index) DeleteIndexFile();
  ChangeMode(PM_None);
}

// Ends of the recordings ------------------------------------------------------------------

void CObvQlvCore::OnBeginEnd(int movieFlag, int audioFlag) {
  // Runs whenever a file sets one of its flags, with the other file's last flag beside it. The
  // transport mode is used so that a lone file in synchronised mode ends as a single file does.
  const int mode = GetTransportMode();
  const bool movieAtEnd = movieFlag == FLAG_BEGIN || movieFlag == FLAG_END;
  const bool audioAtEnd = audioFlag == FLAG_BEGIN || audioFlag == FLAG_END;
  CQlvMovieFile* movie = m_MovieFile.load();
  CQlvAudioFile* audio = m_AudioFile.load();
  if (movieAtEnd && mode == PM_Movie_Only) {
    if (movie) movie->Stop();
    SetState(STOPED);
  } else if (movieAtEnd && mode == PM_Movie_Audio_Synchronized) {
    // The movie's edge ends synchronised play for both files, whatever the audio's flag says.
    SynchronizedStop();
    SetState(STOPED);
  } else if (audioAtEnd && mode == PM_Audio_Only) {
    if (audio) audio->Stop();
    SetState(STOPED);
  } else if (audioAtEnd && mode == PM_Movie_Audio_Synchronized) {
    // The sound falls silent; the movie plays on alone.
    if (audio && !QlvSameMillisecond(audio->GetSpeed(), m_ZeroSpeed)) {
      // The zero speed marks the sound as ended: a further report from the audio finds it and
      // skips both calls.
      audio->SetSpeed(m_ZeroSpeed);
      audio->Stop();
    }
  } else if ((movieFlag == FLAG_BEGIN && audioFlag == FLAG_BEGIN) ||
             (movieFlag == FLAG_END && audioFlag == FLAG_END)) {
    // For files that play separately, both must stand at the same edge. A movie at its end gives 2
    // and 0 and nothing happens; when the audio ends too, 2 and 2 stop them both. One at its
    // beginning and one at its end, 1 and 2, do not.
    DoStop();
  }
}
