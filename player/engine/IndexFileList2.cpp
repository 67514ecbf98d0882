#include "player/engine/IndexFileList2.h"

#include <algorithm>
#include <cstdlib>

#include "player/engine/IndexFileSearch.h"
#include "player/engine/ObvFilePlayerAudioPlayer.h"
#include "player/engine/ObvQlvCore2.h"
#include "player/engine/QlvCoreAccess.h"
#include "player/engine/QlvAudioFile2.h"
#include "player/engine/QlvIndexFile2.h"

namespace {

constexpr uint32_t kIndexStepMs = 10;
constexpr uint32_t kMovieListQuitWaitMs = 2000;
// Sound queued ahead of what is heard at normal speed (the next file is opened before it is due).
constexpr uint32_t kFeedAheadMs = CObvFilePlayerAudioPlayer::FEED_AHEAD_MS;
// A pause between two files up to this long is queued as silence, so the files' sound keeps
// its place; after a longer one the sound starts anew when the clock comes to the next file.
constexpr int64_t kLongestSilenceMs = 3000;
// The longest sound frame recorded (AAC at 8 kHz: 128 ms), and a little.
constexpr int64_t kLastFrameMs = 150;
// Sound heard this near the clock is in step with it.
constexpr int64_t kInStepMs = 100;

}  // namespace

CIndexFileList2::CIndexFileList2(CObvQlvCore2* engine) : m_Engine(engine) {
  CreateEvents(1);
  SetStateEvents(this);
}

CIndexFileList2::~CIndexFileList2() {
  EndThreadBeforeDestruction();
  UnloadAll();
}

void CIndexFileList2::Add(const SFileInformationLite& file) {
  std::lock_guard<std::recursive_mutex> guard(m_EntriesMutex);
  push_back(CQlvFilePtr<CQlvIndexFile2>(new CQlvIndexFile2(file, m_Engine, this)));
}

void CIndexFileList2::UnloadAll() {
  // Every movie scheduler ends before any entry goes: they look at each other's entries when
  // they reach an end.
  for (CQlvFilePtr<CQlvIndexFile2>& entry : *this) entry.Get()->GetMovieList().Quit(kMovieListQuitWaitMs);
  std::lock_guard<std::recursive_mutex> guard(m_EntriesMutex);
  for (CQlvFilePtr<CQlvIndexFile2>& entry : *this) entry.Destroy();
  clear();
}

void CIndexFileList2::OnMessage(const os::SMessage& message) {
  switch (message.Message) {
    case QLV_SCHEDULE_PLAY:
      m_TakenSpeed = m_Engine->GetSpeed();
      DropQueuedSound();
      AudioStep();
      m_PausedSoundMs = 0;
      break;
    case QLV_SCHEDULE_STOP:
      StopTimer(0);
      m_PausedSoundMs = 0;
      CloseOutput();
      break;
    case QLV_SCHEDULE_PAUSE:
      StopTimer(0);
      PauseSound();
      CloseOutput();
      break;
    default:
      break;
  }
}

void CIndexFileList2::OnEvent(int) { AudioStep(); }

void CIndexFileList2::CloseOutput() {
  // Entries going away close the output too.
  std::lock_guard<std::recursive_mutex> guard(m_EntriesMutex);
  CObvFilePlayerAudioPlayer::GetInstance()->Open(nullptr, false);
  m_Sounding = nullptr;
  m_Feeding = nullptr;
}

void CIndexFileList2::PauseSound() {
  m_PausedSoundMs = 0;
  int64_t playedOut = 0;
  if (m_Feeding == nullptr || !CObvFilePlayerAudioPlayer::GetInstance()->StopPlayedOut(&playedOut)) return;
  m_PausedClockMs = m_Engine->GetCurrentTime().ToMilliseconds();
  m_PausedSoundMs = playedOut;
}

void CIndexFileList2::DropQueuedSound() {
  // A play at another speed or the other way sounds none of what was queued for the play
  // it ends; at normal speed it goes on with the sample after the last one heard. After a
  // pause or a stop nothing sounds, and where the pause left the sound is kept.
  if (m_Sounding == nullptr && m_Feeding == nullptr) return;
  // Play at normal speed while it plays at it keeps the sound queued: it is the new state's.
  if (m_Feeding != nullptr && m_Engine->GetSpeed() == 1) return;
  StopTimer(0);
  PauseSound();
  CloseOutput();
}

void CIndexFileList2::AudioStep() {
  const int speed = m_Engine->GetSpeed();
  const SObvCoreTime now = m_Engine->GetCurrentTime();
  // A command sets the clock (a play command its speed too) before its message comes here:
  // until then a step leaves the sound of the state it ends as it is, for the command to
  // drop. Read after the clock, which a command changes only once it is announced.
  if (speed != m_TakenSpeed || HasCommandInHand()) {
    StopTimer(0);
    StartTimer(0, kIndexStepMs);
    return;
  }
  CObvFilePlayerAudioPlayer* player = CObvFilePlayerAudioPlayer::GetInstance();
  const SObvCoreTime end = m_Engine->GetPlayEnd();
  if (speed >= 1 && now.IsNotBefore(end)) {
    // The sound up to the end, the last picture's included, is heard out before the end is
    // reported; then it ends.
    std::lock_guard<std::recursive_mutex> guard(m_EntriesMutex);
    // The last frame that begins before the end sounds whole: a recording's end is its last
    // frame's time, and a G.711 frame lasts 64 ms past it.
    int64_t heard = 0;
    const int64_t soundEnd = m_Engine->GetSoundEndTime().ToMilliseconds();
    const int64_t heardTo = std::max(soundEnd, std::min(player->GetWrittenEndMs(), soundEnd + kLastFrameMs));
    const bool beforeEnd = !player->GetHeardTime(&heard) || heard < heardTo;
    if (m_Sounding != nullptr && beforeEnd && m_Sounding->PlayingOut()) {
      player->GetOutput().SilenceAhead();
      StopTimer(0);
      StartTimer(0, kIndexStepMs);
      return;
    }
    if (m_Sounding != nullptr) CloseOutput();
  }
  if (m_Engine->StopAtRangeEnd(*this, *this, m_BeginEndListener.load(), speed, now)) return;
  {
    std::lock_guard<std::recursive_mutex> guard(m_EntriesMutex);
    CAudioFileList2* files = nullptr;
    for (CQlvFilePtr<CQlvIndexFile2>& entry : *this) {
      if (!entry.IsLoaded() || !entry.Get()->GetMovieList().IsSelectedPane()) continue;
      files = &entry.Get()->GetAudioList();
      break;
    }
    if (files != nullptr && speed == 1) {
      FeedSound(*files, now);
    } else {
      m_Feeding = nullptr;
      CQlvAudioFile2* file = files != nullptr ? files->FindFileAt(now) : nullptr;
      if (file != nullptr) {
        // Another file (another pane, or the next file) brings its own decoder and format.
        if (!player->GetOutput().HasBuffer() || file != m_Sounding) file->Flush();
        file->SetSpeed(speed);
        if (file != m_Sounding || speed != m_SoundingSpeed) {
          // The sound starts anew here: after a control dropped what was queued, or in another
          // file. The recording reads on at the speed it was last cued at, even standing at the
          // clock: cued near the clock it would run on at the old speed (or the other way) and
          // be cued back over what was heard once it drifted off.
          file->CueAndWait(now, file->GetSpeedSpan(), false);
          if (const int64_t heard = HeardBefore(now, speed); heard != 0) player->StartAt(heard);
          m_Sounding = file;
          m_SoundingSpeed = speed;
        } else {
          file->CueNear(now, file->GetSpeedSpan(), false);
        }
        file->PlayAudioAt();
      } else {
        CloseOutput();
      }
    }
  }
  StopTimer(0);
  StartTimer(0, kIndexStepMs);
}

int64_t CIndexFileList2::HeardBefore(const SObvCoreTime& clock, int speed) const {
  if (m_PausedSoundMs == 0 || clock.ToMilliseconds() != m_PausedClockMs ||
      std::llabs(m_PausedSoundMs - m_PausedClockMs) >= CObvQlvCore2::FOLLOW_SOUND_RANGE_MS) {
    return 0;
  }
  if (speed == 1 || (speed > 1 && m_PausedSoundMs > m_PausedClockMs)) return m_PausedSoundMs;
  return 0;
}

void CIndexFileList2::StartFeeding(CAudioFileList2& files, const SObvCoreTime& clock) {
  const int64_t heard = HeardBefore(clock, 1);
  const SObvCoreTime now = heard != 0 ? SObvCoreTime::FromMilliseconds(heard) : clock;
  m_PausedSoundMs = 0;
  CQlvAudioFile2* file = files.FindFileAt(now);
  const auto sounds = [&](const CQlvAudioFile2* f) {
    return f != nullptr && now.IsNotBefore(f->GetBeginTime()) &&
           now.ToMilliseconds() <= f->GetEndTime().ToMilliseconds() + kLastFrameMs;
  };
  if (!sounds(file)) {
    // A file's end is its last frame's time: that frame sounds on past it, into a pause
    // after the file.
    for (CQlvFilePtr<CQlvAudioFile2>& entry : files) {
      if (entry.IsLoaded() && sounds(entry.Get()) && files.SwitchTo(entry.Get())) file = entry.Get();
    }
  }
  // Before the first file, in a pause between files or after the last: silent until the
  // clock comes to a file.
  if (!sounds(file)) {
    CloseOutput();
    m_Engine->FollowNoSound();
    return;
  }
  file->Flush();
  m_Sounding = file;
  m_SoundingSpeed = 1;
  m_Feeding = &files;
  m_FeedClockMoves = m_Engine->GetClockMoves();
  m_SilenceMs = 0;
  m_FedOut = false;
  m_PlayedOut = false;
  // The recording stands where the clock is, not where the last feeding left it: the sound
  // starts at the clock's time, from the frame that holds it.
  const SObvCoreTime still = QlvSpeedSeconds(0);
  const SObvCoreTime from = SObvCoreTime::FromMilliseconds(std::max(
      CObvFilePlayerAudioPlayer::CueBeforeStart(now.ToMilliseconds()), file->GetBeginTime().ToMilliseconds()));
  file->CueAndWait(from, still, false);
  CObvFilePlayerAudioPlayer::GetInstance()->StartAt(now.ToMilliseconds());
  m_CueFrom = from;
  m_FileCued = file->QueueSoundFrom(from, kFeedAheadMs);
  if (CObvFilePlayerAudioPlayer::GetInstance()->IsEnabled()) m_Engine->WaitForSound();
}

void CIndexFileList2::FeedSound(CAudioFileList2& files, const SObvCoreTime& now) {
  CObvFilePlayerAudioPlayer* player = CObvFilePlayerAudioPlayer::GetInstance();
  int64_t heard = 0;
  const bool isHeard = player->GetHeardTime(&heard);
  // Sound far ahead of a clock that fell behind it during the play stays: the clock goes to
  // it (FollowSound). After a command that set the clock, the sound starts anew at the clock.
  const bool clockMoved = m_FeedClockMoves != m_Engine->GetClockMoves();
  const int64_t soundAhead = heard - now.ToMilliseconds();
  bool restart = m_Feeding != &files || m_Sounding == nullptr ||
                 (isHeard && (soundAhead <= -CObvQlvCore2::FOLLOW_SOUND_RANGE_MS ||
                              (clockMoved && soundAhead >= CObvQlvCore2::FOLLOW_SOUND_RANGE_MS)));
  // Sound heard in step with the clock is the clock's, whatever set the clock before.
  if (!restart && isHeard && std::llabs(soundAhead) < kInStepMs) {
    m_FeedClockMoves = m_Engine->GetClockMoves();
  }
  if (!restart && m_FedOut) {
    // After a long pause the sound starts anew once the clock has come to the next file.
    const CQlvAudioFile2* next = files.FileAfter(m_Sounding);
    restart = next != nullptr && now.IsNotBefore(next->GetBeginTime());
  }
  if (restart) {
    StartFeeding(files, now);
    return;
  }
  while (!m_FedOut && player->QueuedMilliseconds() < kFeedAheadMs) {
    if (!m_FileCued) {
      // A pause before the file is queued as silence first; the core may not have made the
      // file ready yet (it is tried again at the next step).
      if (m_SilenceMs > 0) {
        const uint32_t ms = std::min(m_SilenceMs, kFeedAheadMs - player->QueuedMilliseconds());
        player->WriteSilence(ms);
        m_SilenceMs -= ms;
        if (m_SilenceMs > 0) break;
      }
      m_FileCued = m_Sounding->QueueSoundFrom(m_CueFrom, kFeedAheadMs);
      if (!m_FileCued) break;
      continue;
    }
    if (m_Sounding->StepQueued(kFeedAheadMs)) continue;
    if (GetQlvCoreAccess().IsReachedEnd(kQlvAudio, *m_Sounding) != 1) break;  // not read that far yet
    // The next file sounds on after this one, with the pause between them as silence.
    CQlvAudioFile2* next = files.FileAfter(m_Sounding);
    const int64_t pause = next == nullptr ? 0 : next->GetBeginTime().ToMilliseconds() - player->GetWrittenEndMs();
    if (next == nullptr || pause > kLongestSilenceMs || !files.SwitchTo(next)) {
      m_FedOut = true;
      break;
    }
    m_Sounding = next;
    next->FollowInOutput();
    // Frame times in whole milliseconds leave a millisecond either way between files that follow
    // each other: no pause.
    m_SilenceMs = pause > 1 ? static_cast<uint32_t>(pause) : 0;
    m_CueFrom = next->GetBeginTime();
    m_FileCued = false;
  }
  // The file that follows is opened while this one plays: the core has made it ready by the
  // time its sound is due, and the sound runs on across the joint. Due is when the feeding
  // comes to it, which is ahead of the clock.
  CQlvAudioFile2* next = files.FileAfter(m_Sounding);
  const int64_t fedTo = std::max(now.ToMilliseconds(), player->GetWrittenEndMs());
  const bool soon = next != nullptr && next->GetBeginTime().ToMilliseconds() - fedTo <= kQlvOpenAheadMs;
  files.OpenAhead(soon ? next : nullptr);
  if (player->GetOutput().GetQueued() > 0) {
    // The sound starts with the clock (it stands still while play starts).
    if (m_Engine->IsClockRunning()) player->PlayOut();
  } else {
    m_PlayedOut = m_PlayedOut || m_FedOut;
    player->GetOutput().SilenceAhead();
  }
  // The clock, and the pictures with it, follow the sound the device plays, while there is
  // some. Once the device has played the last of it, the silence it goes on with counts as
  // queued (from where the device takes sound on) and tells a heard time that stays at the
  // sound's end: the clock would slow down to half speed towards it.
  if (!m_PlayedOut && player->GetHeardTime(&heard)) {
    m_Engine->FollowSound(heard, m_Feeding != nullptr && m_FeedClockMoves == m_Engine->GetClockMoves());
  } else {
    m_Engine->FollowNoSound();
  }
}
