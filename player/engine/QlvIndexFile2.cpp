/*
 * Reads an index strictly, settles one password for its recordings and loads them, and keeps a
 * list of sound files with one opened ahead of play. Prepare must succeed before LoadFiles, and
 * Load runs it if that has not happened yet; LoadFiles then works through the handles Prepare put
 * in the lists. Failures that end loading go through Fail, which keeps the text, logs it and hands
 * the result back. The sound list deletes its files itself and drops its pointers to the current
 * and opened-ahead file with them.
 */
#include "player/engine/QlvIndexFile2.h"

#include <cstring>

#include "core/runtime/LogRouter.h"
#include "platform/os/TickCount.h"
#include "player/engine/IndexFileSearch.h"
#include "player/engine/ObvQlvCore2.h"
#include "player/engine/QlvAudioFile2.h"
#include "player/engine/QlvCoreAccess.h"
#include "player/engine/QlvIndexFormat.h"
#include "player/engine/QlvMovieFile2.h"

namespace {

enum : int { kOpens = 1, kLocked = 0 };

}  // namespace

CAudioFileList2::~CAudioFileList2() { UnloadAll(); }

void CAudioFileList2::Add(const SFileInformationLite& file) {
  push_back(CQlvFilePtr<CQlvAudioFile2>(new CQlvAudioFile2(file, m_Engine, m_Scheduler)));
}

void CAudioFileList2::UnloadAll() {
  for (CQlvFilePtr<CQlvAudioFile2>& handle : *this) handle.Destroy();
  clear();
  m_Current = nullptr;
  m_OpenedAhead = nullptr;
}

CQlvAudioFile2* CAudioFileList2::FindFileAt(const SObvCoreTime& t) {
  // Taken before the search, which may change m_Current; Entered needs the old file to see the
  // change.
  CQlvAudioFile2* const previous = m_Current;
  CQlvAudioFile2* file = FindFileAtTime(*this, t, m_Current, [](size_t) { return false; });
  Entered(previous);
  return file;
}

bool CAudioFileList2::SwitchFile(CQlvAudioFile2* previous, CQlvAudioFile2* next) {
  return SwitchOpenFile(previous, next);
}

// The flag is tested before it is set, so `file` itself is not returned. With A, B and C listed
// and B not loaded, the file after A is C. Null when no loaded file follows or `file` is not in
// the list.
CQlvAudioFile2* CAudioFileList2::FileAfter(const CQlvAudioFile2* file) const {
  bool after = false;
  for (const CQlvFilePtr<CQlvAudioFile2>& handle : *this) {
    if (after && handle.IsLoaded()) return handle.Get();
    if (handle.Get() == file) after = true;
  }
  return nullptr;
}

bool CAudioFileList2::SwitchTo(CQlvAudioFile2* file) {
  if (file == m_Current) return true;
  // A refused switch leaves m_Current as it was.
  if (!SwitchFile(m_Current, file)) return false;
  CQlvAudioFile2* const previous = m_Current;
  m_Current = file;
  Entered(previous);
  return true;
}

void CAudioFileList2::Entered(const CQlvAudioFile2* previous) {
  if (m_Current != previous) KeepOpenAhead(m_Current, m_OpenedAhead, static_cast<CQlvAudioFile2*>(nullptr));
}

void CAudioFileList2::OpenAhead(CQlvAudioFile2* file) {
  if (file == m_Current || !KeepOpenAhead(m_Current, m_OpenedAhead, file)) return;
  // No wait for the cue: the core reads the first frames while the current file plays.
  GetQlvCoreAccess().Cue(kQlvAudio, *file, file->GetBeginTime(), QlvSpeedSeconds(0), false);
}

// The base gets a null engine, so ArmTimer and the base's PollPause must not run on this object.
// PollPause is overridden for that reason, and the base's polling loops do not end early here.
CQlvIndexFile2::CQlvIndexFile2(const SFileInformationLite& file, CObvQlvCore2* engine,
                               const CQlvMediaThread* audioScheduler)
    : CQlvFile(file, nullptr), m_Movies(engine), m_Audios(engine, audioScheduler), m_Engine2(engine) {}

CQlvIndexFile2::~CQlvIndexFile2() = default;

bool CQlvIndexFile2::PollPause(uint32_t ms) const {
  os::Sleep(ms);
  return true;
}

int CQlvIndexFile2::Fail(int result, const CStdStr& reason) {
  const size_t slash = path.find_last_of("/\\");
  m_Failure = CStdStr((slash == std::string::npos ? path : path.substr(slash + 1)) + ": " + reason);
  // Under the null key: the player's own lines reach the log file through it.
  CLogRouter::GetInstance()->Log(nullptr, CStdStr("The index file \"" + path + "\" did not load: " + reason).c_str(),
                                 eLogError, "Player");
  return result;
}

int CQlvIndexFile2::Prepare() {
  m_Failure.clear();
  SQlvIndexContents contents;
  const int read = CQlvIndexFormat::ReadStrict(path, contents);
  // Kept even when the reading failed, so this comes before the check of `read`.
  m_RefusedNames = contents.refusedNames;
  for (const CStdStr& refusal : m_RefusedNames) CLogRouter::GetInstance()->Log(nullptr, refusal.c_str(), eLogWarning, "Player");
  if (read != 0) return Fail(QLV_ENTRY_FAILED, contents.failure);
  m_RecordingName = contents.recordingName;
  m_Begin = contents.begin;
  m_End = contents.end;
  m_Movies.SetHeaderRange(m_Begin, m_End);
  for (const SFileInformationLite& movie : contents.movies) m_Movies.Add(movie);
  for (const SFileInformationLite& audio : contents.audios) m_Audios.Add(audio);

  if (password.empty()) {
    // One file stands for all: the password that opens it is later given to the other listed
    // files. At least one file must be listed at this point.
    const CStdStr& probe = !contents.movies.empty() ? contents.movies.front().path : contents.audios.front().path;
    const int asked = AskPassword(probe, &password);
    if (asked == QLV_ENTRY_CANCELLED) return Fail(asked, "no password was given for the locked recording");
    if (asked == QLV_ENTRY_DECLINED) {
      return Fail(asked, "it is locked with another password than the recordings selected with it");
    }
  }
  m_Prepared = true;
  // Matches LoadFiles, which also reports a file that failed to load: 3 movies and 2 sound files
  // are announced as 5.
  if (m_Engine2 != nullptr) m_Engine2->AddFilesToLoad(static_cast<int>(m_Movies.size() + m_Audios.size()));
  return QLV_ENTRY_LOADED;
}

int CQlvIndexFile2::Load(bool) {
  if (!m_Prepared) {
    const int prepared = Prepare();
    // A cancelled request becomes a plain failure here; a caller that must tell the two apart
    // calls Prepare itself.
    if (prepared != QLV_ENTRY_LOADED) return prepared == QLV_ENTRY_CANCELLED ? QLV_ENTRY_FAILED : prepared;
  }
  return LoadFiles();
}

int CQlvIndexFile2::LoadFiles() {
  int failures = 0;
  int firstResult = QLV_FILE_OK;
  for (size_t i = 0; i < m_Movies.size(); ++i) {
    m_Movies[i].Get()->password = password;
    // Only the first file stays open in the core; the others are opened when play reaches them.
    const int result = m_Movies[i].Load(i != 0);
    if (result != QLV_FILE_OK) {
      if (failures == 0) firstResult = result;
      ++failures;
    }
    if (m_Engine2 != nullptr) m_Engine2->NoteFileLoaded();
  }
  // One movie that loads is enough. When all have failed, the first failure is the first movie's,
  // so firstResult and the name below belong together.
  if (failures == static_cast<int>(m_Movies.size())) {
    const CStdStr first = m_Movies.front().Get()->name;
    return Fail(QLV_ENTRY_NO_MOVIE, "none of its movie files could be loaded; the first, \"" + first +
                                         (firstResult == QLV_FILE_NO_RANGE ? "\", holds no pictures"
                                                                           : "\", is not a readable recording"));
  }
  for (size_t i = 0; i < m_Audios.size(); ++i) {
    m_Audios[i].Get()->password = password;
    m_Audios[i].Load(i != 0);  // the sound is optional
    if (m_Engine2 != nullptr) m_Engine2->NoteFileLoaded();
  }
  return QLV_ENTRY_LOADED;
}

// The first check passes no password. Any answer but kLocked leaves without asking and gives an
// empty password; a locked recording is asked for until it opens, with no limit on tries.
// `password` is written only on success.
int CQlvIndexFile2::AskPassword(const CStdStr& probePath, CStdStr* password) {
  IQlvCoreAccess& core = GetQlvCoreAccess();
  CStdStr candidate;
  int opens = core.CheckPassword(probePath.c_str(), nullptr);
  if (opens == kLocked) {
    IPasswordRequestListener* window = m_Engine2->GetPasswordListener();
    bool first = true;
    while (opens != kOpens) {
      char buffer[QLV_PASSWORD_BUFFER] = {};
      const intptr_t reply =
          window != nullptr ? window->RequestPassword(buffer, first ? QLV_PASSWORD_FIRST : QLV_PASSWORD_ASK) : -1;
      // 1 declines and any other non-zero reply cancels; without a window the -1 above cancels
      // too.
      if (reply == 1) return QLV_ENTRY_DECLINED;
      if (reply != 0) return QLV_ENTRY_CANCELLED;
      // Ends the text even if the window filled the whole buffer.
      buffer[QLV_PASSWORD_BUFFER - 1] = '\0';
      candidate = buffer;
      opens = core.CheckPassword(probePath.c_str(), candidate.c_str());
      first = false;
    }
  }
  *password = candidate;
  return QLV_ENTRY_LOADED;
}

// Asks only the first file, movies before sounds; once LoadFiles has succeeded the files share one
// password.
bool CQlvIndexFile2::HasPassword() const {
  if (!m_Movies.empty()) return !m_Movies.front().Get()->password.empty();
  if (!m_Audios.empty()) return !m_Audios.front().Get()->password.empty();
  return false;
}

// Looks through both lists, so it also finds a password that only a later file carries.
bool CQlvIndexFile2::HasAnyPassword() const {
  for (const auto& movie : m_Movies) {
    if (!movie.Get()->password.empty()) return true;
  }
  for (const auto& audio : m_Audios) {
    if (!audio.Get()->password.empty()) return true;
  }
  return false;
}
