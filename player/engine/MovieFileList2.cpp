#include "player/engine/MovieFileList2.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/api/ObvCoreDecompressInfo.h"
#include "platform/os/TickCount.h"
#include "player/engine/IndexFileSearch.h"
#include "player/engine/LayoutPaneSink.h"
#include "player/engine/ObvQlvCore2.h"
#include "player/engine/QlvCoreAccess.h"
#include "player/engine/QlvMovieFile2.h"

namespace {

constexpr uint32_t kMovieStepMs = 10;
constexpr int64_t kBlindStepMs = 100;  // how far a frame step moves where there is no frame
constexpr int kStopCues = 3;
// The most pictures a frame step decodes on its way from a key picture, and how far back it
// looks for the picture before the one shown.
constexpr int kWalkLimit = 600;
constexpr int64_t kCueBackLimitMs = 600000;
// How often, and how far apart, a step that found the core not read on yet is made again.
constexpr int kStepTries = 100;
constexpr uint32_t kStepRetryMs = 2;
// How often, and how far apart, a pause tries to stand at the picture on screen.
constexpr int kStandTries = 10;
constexpr uint32_t kStandRetryMs = 20;
// Steps that try to show the first picture of a file play came to, while the core has not
// read it yet, before play goes on without it.
constexpr int kEntryTries = 5;

// Fast play passes over files as it passes over pictures; normal, slow and reverse play
// show every file.
bool PassesOverFiles(int speed) { return speed > 1 && speed != QLV_INDEX_SPEED_SLOW; }

// Where play enters a file: its first picture, or its last backwards.
SObvCoreTime EdgeOf(const CQlvMovieFile2& file, int speed) {
  return speed < 0 ? file.GetEndTime() : file.GetBeginTime();
}

// Calls `visit` on the loaded files after the one at `from` in the direction of play,
// nearest first, until it returns false.
template <typename Visit>
void WalkOn(CMovieFileList2& files, size_t from, int speed, Visit visit) {
  if (speed > 0) {
    for (size_t k = from + 1; k < files.size(); ++k) {
      if (files[k].IsLoaded() && !visit(files[k].Get())) return;
    }
  } else {
    for (size_t k = std::min(from, files.size()); k-- > 0;) {
      if (files[k].IsLoaded() && !visit(files[k].Get())) return;
    }
  }
}

size_t IndexOf(const CMovieFileList2& files, const CQlvMovieFile2* file) {
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].Get() == file) return i;
  }
  return files.size();
}

}  // namespace

CMovieFileList2::CMovieFileList2(CObvQlvCore2* engine) : m_Engine(engine) {
  CreateEvents(1);
  SetStateEvents(this);
}

CMovieFileList2::~CMovieFileList2() {
  DetachPane();
  // Steps end early on the quit; the thread is never killed, so wait until it has ended.
  EndThreadBeforeDestruction();
  UnloadAll();
}

void CMovieFileList2::Add(const SFileInformationLite& file) {
  auto* movie = new CQlvMovieFile2(file, m_Engine, this);
  movie->SetFrameListener(this);
  push_back(CQlvFilePtr<CQlvMovieFile2>(movie));
}

void CMovieFileList2::UnloadAll() {
  std::lock_guard<std::recursive_mutex> guard(m_SearchMutex);
  for (CQlvFilePtr<CQlvMovieFile2>& handle : *this) handle.Destroy();
  clear();
  m_Current = nullptr;
  m_Waiting = nullptr;
  m_OpenedAhead = nullptr;
  m_DecodedAhead = nullptr;
}

void CMovieFileList2::SetPane(ILayoutPaneSink* pane) {
  std::lock_guard<std::mutex> guard(m_PaneMutex);
  m_Pane = pane;
}

ILayoutPaneSink* CMovieFileList2::GetPane() const {
  std::lock_guard<std::mutex> guard(m_PaneMutex);
  return m_Pane;
}

void CMovieFileList2::DetachPane() {
  std::lock_guard<std::mutex> guard(m_PaneMutex);
  if (m_Pane == nullptr) return;
  m_Pane->Lock();
  m_Pane->SetEntry(nullptr);
  m_Pane->Unlock();
  m_Pane = nullptr;
}

bool CMovieFileList2::IsSelectedPane() const {
  std::lock_guard<std::mutex> guard(m_PaneMutex);
  return m_Pane != nullptr && m_Pane->IsSelectedPane();
}

void CMovieFileList2::SetHeaderRange(const SObvCoreTime& begin, const SObvCoreTime& end) {
  m_HeaderBegin = begin;
  m_HeaderEnd = end;
}

SObvCoreTime CMovieFileList2::GetFirstFileBegin() const {
  return empty() ? SObvCoreTime() : front().Get()->GetBeginTime();
}

SObvCoreTime CMovieFileList2::GetLastFileEnd() const { return empty() ? SObvCoreTime() : back().Get()->GetEndTime(); }

bool CMovieFileList2::InFailedSpan(size_t failed, const SObvCoreTime& t) const {
  SObvCoreTime from = m_HeaderBegin;
  for (size_t i = failed; i-- > 0;) {
    if ((*this)[i].IsLoaded()) {
      from = (*this)[i].Get()->GetEndTime();
      break;
    }
  }
  SObvCoreTime to = m_HeaderEnd;
  for (size_t i = failed + 1; i < size(); ++i) {
    if ((*this)[i].IsLoaded()) {
      to = (*this)[i].Get()->GetBeginTime();
      break;
    }
  }
  return t.IsAfter(from) && t.IsBefore(to);
}

CQlvMovieFile2* CMovieFileList2::FindFileAt(const SObvCoreTime& t, bool backwards) {
  std::lock_guard<std::recursive_mutex> guard(m_SearchMutex);
  const auto inFailedSpan = [&](size_t failed) {
    const bool inside = InFailedSpan(failed, t);
    m_LoadFailed.store(inside);
    return inside;
  };
  return FindFileAtTime(*this, t, m_Current, inFailedSpan, true, backwards ? EQlvGapFile::Later : EQlvGapFile::Earlier);
}

CQlvMovieFile2* CMovieFileList2::PeekFileAt(const SObvCoreTime& t) {
  const bool backwards = m_Engine->GetSpeed() < 0 && m_Engine->GetState() == QLV_INDEX_PLAYING;
  std::lock_guard<std::recursive_mutex> guard(m_SearchMutex);
  CQlvMovieFile2* current = m_Current;
  return FindFileAtTime(*this, t, current, [&](size_t failed) { return InFailedSpan(failed, t); }, false,
                        backwards ? EQlvGapFile::Later : EQlvGapFile::Earlier);
}

SObvCoreTime CMovieFileList2::NextStepTime(const SObvCoreTime& t, int frames, CQlvMovieFile2** reached) {
  SObvCoreTime target = t;
  target.AddMilliseconds(frames * kBlindStepMs);
  if (reached != nullptr) *reached = nullptr;
  std::lock_guard<std::recursive_mutex> guard(m_SearchMutex);
  // The nearest loaded file beyond t in the step's direction.
  CQlvMovieFile2* beyond = nullptr;
  for (size_t i = 0; i < size() && beyond == nullptr; ++i) {
    const size_t k = frames > 0 ? i : size() - 1 - i;
    CQlvMovieFile2* file = (*this)[k].Get();
    if (!(*this)[k].IsLoaded()) continue;
    if (frames > 0 ? file->GetBeginTime().IsAfter(t) : file->GetEndTime().IsBefore(t)) beyond = file;
  }
  if (beyond == nullptr) return target;
  const SObvCoreTime edge = EdgeOf(*beyond, frames);
  if (frames > 0 ? edge.IsAfter(target) : edge.IsBefore(target)) return target;
  if (reached != nullptr) *reached = beyond;
  return edge;
}

CQlvMovieFile2* CMovieFileList2::NextDueFile(const SObvCoreTime& now, int speed, bool passOver) {
  std::lock_guard<std::recursive_mutex> guard(m_SearchMutex);
  const size_t playing = IndexOf(*this, m_Playing);
  CQlvMovieFile2* due = nullptr;
  if (playing == size() || speed == 0) return due;
  WalkOn(*this, playing, speed, [&](CQlvMovieFile2* file) {
    if (speed > 0 ? now.IsBefore(file->GetBeginTime()) : now.IsAfter(file->GetEndTime())) return false;
    due = file;
    return passOver;
  });
  return due;
}

SObvCoreTime CMovieFileList2::NextFileEdge(int speed) {
  std::lock_guard<std::recursive_mutex> guard(m_SearchMutex);
  const size_t playing = IndexOf(*this, m_Playing);
  SObvCoreTime edge;
  if (playing == size() || speed == 0) return edge;
  WalkOn(*this, playing, speed, [&](CQlvMovieFile2* file) {
    edge = EdgeOf(*file, speed);
    return false;
  });
  return edge;
}

bool CMovieFileList2::SelectDewarper(const SDewarpPresetList& presets, os::CDynamicLibrary* module,
                                     bool presetsFound) {
  std::lock_guard<std::mutex> guard(m_PaneMutex);
  if (m_Pane == nullptr) return false;
  m_Pane->SelectDewarper(presets, module, presetsFound);
  return true;
}

bool CMovieFileList2::GetDewarper(Dewarper** dewarper) {
  std::lock_guard<std::mutex> guard(m_PaneMutex);
  if (m_Pane == nullptr) return false;
  *dewarper = m_Pane->GetDewarper();
  return true;
}

bool CMovieFileList2::GetImagePlacement(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  std::lock_guard<std::mutex> guard(m_PaneMutex);
  if (m_Pane == nullptr) return false;
  m_Pane->GetImagePlacement(x, y, width, height);
  return true;
}

void CMovieFileList2::UpdateFrame(CQlvMovieFile2* file) {
  // A step on its way to the picture it shows draws none of those it passes.
  if (m_Quiet) return;
  // Play draws no picture before its time: the core hands out the picture at or after its
  // position, up to a picture early. It waits, decoded, for the step at its time.
  if (!m_ShowUpTo.IsZero() && file->GetPictureTime().IsAfter(m_ShowUpTo)) {
    m_Waiting = file;
    return;
  }
  // Backwards, a picture after both the clock and the picture on screen is one play has passed:
  // the recording, read on ahead before it turned, may still hand it out. It is never due, so
  // it is not kept waiting.
  if (!m_ShowDownTo.IsZero() && file->GetPictureTime().IsAfter(m_ShowDownTo)) return;
  m_Waiting = nullptr;
  std::lock_guard<std::mutex> guard(m_PaneMutex);
  const SObvCoreDecompressInfo* picture = file->GetDecompressInfo();
  if (picture == nullptr || picture->BitmapBits == nullptr) return;
  m_PictureTime = file->GetPictureTime();
  if (m_Pane == nullptr) return;
  m_Pane->Lock();
  m_Pane->ClearText();
  m_Pane->SetFrameHeader(picture->Header);
  m_Pane->SetFrameBits(picture->BitmapBits);
  m_Pane->SetDisplayState(QLV_PANE_PICTURE);
  m_Pane->DrawCameras();
  m_Pane->Unlock();
  m_Pane->Paint();
}

void CMovieFileList2::ShowText(const std::string& text) {
  std::lock_guard<std::mutex> guard(m_PaneMutex);
  m_PictureTime = SObvCoreTime();
  if (m_Pane != nullptr) m_Pane->ShowText(text);
}

void CMovieFileList2::OnMessage(const os::SMessage& message) {
  switch (message.Message) {
    case QLV_SCHEDULE_PLAY:
      OnPlay();
      break;
    case QLV_SCHEDULE_PAUSE:
      OnPause();
      break;
    case QLV_SCHEDULE_STOP:
      OnStop();
      break;
    case QLV_SCHEDULE_FRAME:
      OnFrameStep(static_cast<int>(static_cast<intptr_t>(message.WParam)));
      break;
    default:
      break;
  }
}

void CMovieFileList2::OnEvent(int) { FrameStep(); }

void CMovieFileList2::ReportTime(const SObvCoreTime& clock) {
  IMovieTimeCodeListener* listener = m_TimeCodeListener.load();
  if (listener == nullptr) return;
  SObvCoreTime picture;
  {
    std::lock_guard<std::mutex> guard(m_PaneMutex);
    picture = m_PictureTime;
  }
  listener->ChangeTimeCode(clock, picture);
}

void CMovieFileList2::ShowMissingText() {
  ShowText(m_LoadFailed.load() ? QLV_TEXT_LOAD_FAILED : QLV_TEXT_NO_RECORD);
}

void CMovieFileList2::RestartTimer(uint32_t delayMs) {
  StopTimer(0);
  StartTimer(0, delayMs);
}

void CMovieFileList2::FrameStep() {
  const int speed = m_Engine->GetSpeed();
  const SObvCoreTime clock = m_Engine->GetCurrentTime();
  // Read after the clock, which a command changes only once it is announced: a step between
  // the two would show the file's old pictures at the new speed, or from the new place.
  if (HasCommandInHand()) {
    RestartTimer(kMovieStepMs);
    return;
  }
  const SObvCoreTime begin = m_Engine->GetBeginTime();
  const SObvCoreTime end = speed >= 1 ? m_Engine->GetPlayEnd() : m_Engine->GetEndTime();
  const bool passOver = PassesOverFiles(speed);
  // Play that came late to files goes through them one step each; the end waits for it.
  CQlvMovieFile2* due = NextDueFile(clock, speed, passOver);
  const bool behind = due != nullptr && !passOver;
  SObvCoreTime now = clock;
  if (behind) {
    if (now.IsBefore(begin)) now = begin;
    if (now.IsAfter(end)) now = end;
  }
  // Play that comes to an end shows the picture there, and stops on the step after.
  const bool atEdge = !behind && ((speed >= 1 && clock.IsNotBefore(end)) || (speed < 0 && clock.IsNotAfter(begin)));
  const bool edgeStep = atEdge && !m_EdgeShown;
  if (edgeStep) {
    now = speed < 0 ? begin : end;
    m_EdgeShown = true;
    due = nullptr;
  } else if (!behind && atEdge && speed >= 1 && HoldsLastPicture(clock)) {
    RestartTimer(NextStepDelay(speed, passOver));
    return;
  } else if (!behind && m_Engine->StopAtRangeEnd(*this, *this, m_BeginEndListener.load(), speed, clock)) {
    return;
  }
  const SObvCoreTime shownBefore = ShownPictureTime();
  // Forward play that shows every picture shows none before the clock comes to it.
  m_ShowUpTo = speed == 1 || speed == QLV_INDEX_SPEED_SLOW ? now : SObvCoreTime();
  m_ShowDownTo = speed >= 0 ? SObvCoreTime() : shownBefore.IsAfter(now) ? shownBefore : now;
  CQlvMovieFile2* file = nullptr;
  if (due != nullptr) {
    std::lock_guard<std::recursive_mutex> guard(m_SearchMutex);
    if (due != m_Current && SwitchOpenFile(m_Current, due)) m_Current = due;
    m_LoadFailed.store(m_Current != due);
    if (m_Current == due) {
      file = due;
    } else {
      // It no longer opens: play goes on past it.
      m_Playing = due;
    }
  } else {
    file = FindFileAt(now, speed < 0);
  }
  // A step that had to put its file in place does nothing more, so that the next step is
  // not late; the file play comes to next is opened in a step that only showed a picture.
  bool settled = false;
  if (file != nullptr) {
    file->SetSpeed(speed);
    bool same = false;
    SObvCoreTime shown;
    bool taken = false;
    // A file play comes to in order starts from its first picture (its last, backwards),
    // however late: none of its pictures is passed over.
    const bool fromEdge = due != nullptr && !passOver;
    if (edgeStep) {
      // The file may run a little behind the clock: it is put at the picture there.
      file->CueAndWait(now, QlvSpeedSeconds(0), true);
      m_Playing = file;
    } else if (file == m_OpenedAhead ||
               (fromEdge && file->CueAndWait(EdgeOf(*file, speed), QlvSpeedSeconds(0), true) == QLV_FILE_OK)) {
      // Entered as it stands at that picture, which is taken while the file stands there
      // (playing, it would give the next one it has read already); the file plays on from it.
      file->ShowCurrentFrame(&same, &shown);
      if (same && file == m_DecodedAhead) UpdateFrame(file);
      taken = true;
      if (fromEdge && file->GetLastFrameIndex() == -1 && ++m_EntryTries < kEntryTries) {
        // The core has not read it yet: the next step takes it.
      } else {
        m_EntryTries = 0;
        GetQlvCoreAccess().PlayAtSpeed(EQlvMediaKind::Movie, *file, file->GetSpeedSpan());
        file->CueNear(now, file->GetSpeedSpan(), false);
        m_Playing = file;
      }
    } else if (file != m_Playing) {
      // A file play has just started on, or just entered, stands where it was, or at its
      // first frame: it starts at the clock's time and speed, so that none of its first
      // pictures is passed over; later steps only correct its drift. While play starts the
      // clock stands: the file stands with it, and starts when the clock runs.
      const bool clockRuns = m_Engine->IsClockRunning();
      if (file->CueAndWait(now, clockRuns ? file->GetSpeedSpan() : QlvSpeedSeconds(0), true) == QLV_FILE_OK ||
          fromEdge) {
        m_Playing = file;
      }
      m_StandsForClock = !clockRuns && m_Playing == file;
    } else if (m_StandsForClock) {
      if (m_Engine->IsClockRunning()) {
        GetQlvCoreAccess().PlayAtSpeed(EQlvMediaKind::Movie, *file, file->GetSpeedSpan());
        m_StandsForClock = false;
      }
    } else {
      if (speed != 1) CueToClock(*file, now, speed);
      settled = true;
    }
    if (file == m_OpenedAhead) m_OpenedAhead = nullptr;
    if (file == m_DecodedAhead) m_DecodedAhead = nullptr;
    bool fetch = !taken;
    if (m_Waiting == file) {
      // A picture that came before its time is drawn by the step that reaches it; the core's
      // next one is not taken before, so that none is passed over. Play that came to its end
      // late draws the waiting picture first, and the end's on the next step.
      const bool reached = !file->GetPictureTime().IsAfter(now);
      if (reached) UpdateFrame(file);
      if (edgeStep && reached && file->GetPictureTime().IsBefore(now)) m_EdgeShown = false;
      fetch = fetch && edgeStep && m_EdgeShown;
      same = true;
    }
    if (fetch) file->ShowCurrentFrame(&same, &shown);
    if (speed >= 1) NoteReadEnd(*file);
    if (!settled || speed != 1) {
      m_Pace.Reset();
    } else if (!SteerToClock(*file, now, !same)) {
      file->CueNear(now, file->GetSpeedSpan(), false);
    }
  } else {
    ShowMissingText();
  }
  m_ShowUpTo = SObvCoreTime();
  m_ShowDownTo = SObvCoreTime();
  if (m_Waiting != file) m_Waiting = nullptr;
  const SObvCoreTime drawn = ShownPictureTime();
  if (!QlvSameMillisecond(drawn, shownBefore)) {
    const int64_t spacing = drawn.ToMilliseconds() - shownBefore.ToMilliseconds();
    m_SpacingMs = !drawn.IsZero() && !shownBefore.IsZero() && spacing > 0 && spacing <= kMostPeriodMs ? spacing : 0;
  }
  ReportTime(now);
  // Right after a picture was drawn, or in a pause between files, none is due for a while.
  const bool noneDue = (speed == 1 || speed == QLV_INDEX_SPEED_SLOW) &&
                       (!QlvSameMillisecond(drawn, shownBefore) || (file != nullptr && now.IsAfter(file->GetEndTime())));
  if (settled) OpenAhead(now, speed, noneDue);
  RestartTimer(NextStepDelay(speed, passOver));
}

void CMovieFileList2::NoteReadEnd(CQlvMovieFile2& file) {
  if (m_ReadEndMs.load() != 0 || empty() || &file != back().Get()) return;
  // The last file cut short: the core stands at its last picture before the end it claims.
  // Its time is read once the core says so, as it stays there: read before, it may be that of
  // the picture before, the core having come to the last one meanwhile (a busy machine), and
  // a whole file would be taken for one cut short.
  if (GetQlvCoreAccess().IsReachedEnd(EQlvMediaKind::Movie, file) != 1) return;
  const SObvCoreTime last = file.GetCurrentTime();
  if (!last.IsZero() && last.IsBefore(file.GetEndTime())) m_ReadEndMs.store(last.ToMilliseconds());
}

void CMovieFileList2::CueToClock(CQlvMovieFile2& file, const SObvCoreTime& now, int speed) {
  // One ahead of the clock is left to run: the clock is every pane's and the sound's, and
  // the file's pictures wait for it at the file's end.
  SObvCoreTime at;
  if (GetQlvCoreAccess().GetCurrentTime(EQlvMediaKind::Movie, file, &at) == 1 && QlvRunsAhead(at, now, speed)) return;
  file.CueNear(now, file.GetSpeedSpan(), false);
}

bool CMovieFileList2::SteerToClock(CQlvMovieFile2& file, const SObvCoreTime& now, bool newPicture) {
  SRecordingPace::SFound found;
  found.recording = &file;
  found.recordingMs = file.GetCurrentTime().ToMilliseconds();
  found.clockMs = now.ToMilliseconds();
  if (newPicture && !file.GetFrameTime().IsZero()) found.pictureMs = file.GetFrameTime().ToMilliseconds();
  if (m_Waiting == &file) found.waitingMs = file.GetPictureTime().ToMilliseconds();
  found.periodMs = file.GetLeastSpacingMs();
  found.plannedMs = kMovieStepMs;
  const SRecordingPace::EStep step = m_Pace.Step(found, os::GetTickCount());
  if (step == SRecordingPace::EStep::Cue) return false;
  if (step == SRecordingPace::EStep::NewSpeed && m_Pace.TakeChange(SSoundSteering::NORMAL_SPEED)) {
    GetQlvCoreAccess().PlayAtSpeed(EQlvMediaKind::Movie, file,
                                   QlvSpeedMilliseconds(m_Pace.Speed(SSoundSteering::NORMAL_SPEED)));
  }
  return true;
}

uint32_t CMovieFileList2::NextStepDelay(int speed, bool passOver) {
  if (passOver) return kMovieStepMs;
  const SObvCoreTime now = m_Engine->GetCurrentTime();
  // Behind: the next file comes at once.
  if (NextDueFile(now, speed, false) != nullptr) return 1;
  // The next file's first picture, and a picture that waits for its time, come at their
  // time, not up to a step late.
  const auto wallUntil = [&](const SObvCoreTime& t) {
    // To the microsecond: the slow clock keeps its fractions of a millisecond.
    const int64_t recordedUs =
        ((int64_t{t.Seconds} - now.Seconds) * 1000000 + t.Microseconds - now.Microseconds) * (speed < 0 ? -1 : 1);
    const int64_t wallUs = speed == QLV_INDEX_SPEED_SLOW ? recordedUs * 5 : recordedUs / std::max(1, std::abs(speed));
    return static_cast<uint32_t>(std::clamp<int64_t>((wallUs + 999) / 1000, 1, kMovieStepMs));
  };
  uint32_t delay = kMovieStepMs;
  const SObvCoreTime edge = NextFileEdge(speed);
  if (!edge.IsZero()) delay = wallUntil(edge);
  if (m_Waiting != nullptr) delay = std::min(delay, wallUntil(m_Waiting->GetPictureTime()));
  return delay;
}

void CMovieFileList2::OpenAhead(const SObvCoreTime& now, int speed, bool mayDecode) {
  std::lock_guard<std::recursive_mutex> guard(m_SearchMutex);
  // The loaded file after the current one in the direction of play.
  CQlvMovieFile2* next = nullptr;
  const size_t current = IndexOf(*this, m_Current);
  if (current < size()) {
    WalkOn(*this, current, speed, [&](CQlvMovieFile2* file) {
      next = file;
      return false;
    });
  }
  const int64_t ahead = kQlvOpenAheadMs * (speed > 1 && speed != QLV_INDEX_SPEED_SLOW ? speed : 1);
  const SObvCoreTime edge = next == nullptr ? SObvCoreTime() : EdgeOf(*next, speed);
  const int64_t distance = (edge.ToMilliseconds() - now.ToMilliseconds()) * (speed > 0 ? 1 : -1);
  if (next != nullptr && distance > ahead) next = nullptr;
  // One opened ahead for another way of play is closed again.
  if (KeepOpenAhead(m_Current, m_OpenedAhead, next)) {
    // It stands at its edge, ready: the step that enters it only has to let it play.
    m_DecodedAhead = nullptr;
    m_AheadTried = false;
    next->SetSpeed(0);
    if (next->CueAndWait(edge, QlvSpeedSeconds(0), true) != QLV_FILE_OK) {
      next->CloseInCore();
      m_OpenedAhead = nullptr;
    }
    return;
  }
  if (m_OpenedAhead == nullptr || m_AheadTried || !mayDecode) return;
  // A new decoder's first picture takes tens of milliseconds: it is decoded now, once, while
  // no picture is due, not by the step that enters the file at that picture's time.
  // Fetched as in play, which takes the picture there as it is; standing, a fetch would wait
  // for a picture the core has not read yet.
  m_AheadTried = true;
  const bool quiet = m_Quiet;
  m_Quiet = true;
  bool same = false;
  SObvCoreTime shown;
  m_OpenedAhead->SetSpeed(1);
  m_OpenedAhead->ShowCurrentFrame(&same, &shown);
  m_OpenedAhead->SetSpeed(0);
  m_Quiet = quiet;
  if (m_OpenedAhead->GetLastFrameIndex() != -1) m_DecodedAhead = m_OpenedAhead;
}

void CMovieFileList2::CloseOpenedAhead() {
  std::lock_guard<std::recursive_mutex> guard(m_SearchMutex);
  KeepOpenAhead(m_Current, m_OpenedAhead, static_cast<CQlvMovieFile2*>(nullptr));
  m_DecodedAhead = nullptr;
}

bool CMovieFileList2::HoldsLastPicture(const SObvCoreTime& clock) {
  const SObvCoreTime shown = ShownPictureTime();
  return m_SpacingMs > 0 && !shown.IsZero() && clock.ToMilliseconds() < shown.ToMilliseconds() + m_SpacingMs;
}

void CMovieFileList2::OnPlay() {
  // Play leaves the place the last still stood at: a pause there later is no pause again.
  m_StillClock = SObvCoreTime();
  m_SpacingMs = 0;
  m_Waiting = nullptr;
  m_Playing = nullptr;
  m_StandsForClock = false;
  m_Pace.Reset();
  m_EdgeShown = false;
  m_EntryTries = 0;
  FrameStep();
}

void CMovieFileList2::ShowStillAt(const SObvCoreTime& t, int cues) {
  if (CQlvMovieFile2* file = FindFileAt(t)) {
    file->SetSpeed(0);
    // What the core read stays out: before the cue has turned its reader (a busy machine) it
    // would hand out a picture of the place play left.
    for (int cue = 0; cue < cues; ++cue) file->CueAndWait(t, QlvSpeedSeconds(0), true);
    bool same = false;
    SObvCoreTime shown;
    file->ShowCurrentFrame(&same, &shown);
  } else {
    ShowMissingText();
  }
  ReportTime(t);
}

void CMovieFileList2::OnPause() {
  StopTimer(0);
  m_Waiting = nullptr;
  m_Playing = nullptr;
  m_Pace.Reset();
  CloseOpenedAhead();
  const SObvCoreTime t = m_Engine->GetCurrentTime();
  // Paused from play, or again where it stands (to turn the picture), the pane keeps the
  // picture it shows: the core has read on to the next one, which waits for its time, and a
  // cue to the clock may stand it there. What is saved or turned is what the user sees.
  // A pause after a seek shows the picture at the new clock.
  const bool keep = (m_Engine->GetState() == QLV_INDEX_PLAYING && !m_Engine->IsSoughtSincePlay()) ||
                    QlvSameMillisecond(t, m_StillClock);
  const SObvCoreTime shown = ShownPictureTime();
  CQlvMovieFile2* file = keep && !shown.IsZero() ? FindFileAt(t) : nullptr;
  if (file != nullptr && !shown.IsBefore(file->GetBeginTime()) && !shown.IsAfter(file->GetEndTime()) &&
      StandAtPicture(*file, shown)) {
    ReportTime(t);
  } else {
    ShowStillAt(t, 1);
  }
  m_StillClock = t;
}

bool CMovieFileList2::StandAtPicture(CQlvMovieFile2& file, const SObvCoreTime& picture) {
  m_Quiet = true;
  SObvCoreTime shown;
  bool found = false;
  // A cue empties what the core read: on a busy machine the picture may not come at once.
  for (int attempt = 0; attempt < kStandTries && !found && !IsQuitting(); ++attempt) {
    if (attempt > 0) os::Sleep(kStandRetryMs);
    found = StandAt(file, picture, &shown) && !shown.IsAfter(picture);
  }
  for (int walk = 0; found && walk < kWalkLimit && shown.IsBefore(picture); ++walk) found = StepWithin(file, 1, &shown);
  m_Quiet = false;
  file.SetSpeed(0);
  if (!found || !QlvSameMillisecond(shown, picture)) return false;
  UpdateFrame(&file);
  return true;
}

void CMovieFileList2::OnStop() {
  StopTimer(0);
  m_Waiting = nullptr;
  m_Playing = nullptr;
  m_Pace.Reset();
  CloseOpenedAhead();
  // The core settles on the begin only after repeated cues.
  m_StillClock = m_Engine->GetBeginTime();
  ShowStillAt(m_StillClock, kStopCues);
}

SObvCoreTime CMovieFileList2::ShownPictureTime() {
  std::lock_guard<std::mutex> guard(m_PaneMutex);
  return m_PictureTime;
}

bool CMovieFileList2::StandAt(CQlvMovieFile2& file, const SObvCoreTime& t, SObvCoreTime* shown) {
  file.SetSpeed(0);
  if (file.CueAndWait(t, QlvSpeedSeconds(0), true) != QLV_FILE_OK) return false;
  const bool quiet = m_Quiet;
  // Cued at (or past) its last picture's time the core stands at a picture before it (the key
  // picture of an inter-frame codec): the file steps on to its last one, shown alone.
  const bool toLast = !t.IsBefore(file.GetEndTime());
  m_Quiet = true;
  bool same = false;
  SObvCoreTime position;
  file.ShowCurrentFrame(&same, &position);
  *shown = file.GetFrameTime();
  for (int walk = 0; toLast && walk < kWalkLimit && !shown->IsZero() && shown->IsBefore(file.GetEndTime()); ++walk) {
    if (!StepWithin(file, 1, shown)) break;
  }
  m_Quiet = quiet;
  if (!quiet && !shown->IsZero()) UpdateFrame(&file);
  return !shown->IsZero();
}

bool CMovieFileList2::StandBefore(CQlvMovieFile2& file, const SObvCoreTime& from, SObvCoreTime* shown) {
  const bool quiet = m_Quiet;
  m_Quiet = true;
  // A cue between two pictures may stand the core at the later one: the cue goes further
  // back until it comes to an earlier picture.
  SObvCoreTime key;
  bool found = false;
  for (int64_t back = 1; back <= kCueBackLimitMs && !found; back *= 2) {
    SObvCoreTime before = from;
    before.AddMilliseconds(-back);
    if (!StandAt(file, before, &key)) break;
    found = key.IsBefore(from);
    if (before.IsBefore(file.GetBeginTime())) break;
  }
  // The core stands at the picture before (JPEG), or at the key picture that one is built on:
  // the pictures from there up to the one shown are counted, and the file steps again from
  // the key picture to the last of them, decoding each.
  int count = 0;
  SObvCoreTime next;
  while (found && count < kWalkLimit && StepWithin(file, 1, &next) && next.IsBefore(from)) ++count;
  // Cued to the key picture's own time: a cue between pictures may now find the later one.
  if (found) found = StandAt(file, key, shown) && QlvSameMillisecond(*shown, key);
  for (int k = 0; found && k < count; ++k) found = StepWithin(file, 1, shown);
  m_Quiet = quiet;
  if (found && !quiet) UpdateFrame(&file);
  return found;
}

bool CMovieFileList2::StepWithin(CQlvMovieFile2& file, int frames, SObvCoreTime* shown) {
  const SObvCoreTime from = file.GetFrameTime();
  IQlvCoreAccess& core = GetQlvCoreAccess();
  file.SetSpeed(frames > 0 ? 1 : -1);
  const bool quiet = m_Quiet;
  m_Quiet = true;
  bool moved = false;
  // Right after a cue the core may not have read the picture next to it yet: the step stays
  // where it is, and is made again once the core read on (a step counts from the picture the
  // core handed out last, so it is not made twice).
  for (int attempt = 0; attempt < kStepTries && !moved; ++attempt) {
    if (attempt > 0) {
      if (IsQuitting()) break;
      os::Sleep(kStepRetryMs);
    }
    core.PlayAtSpeed(EQlvMediaKind::Movie, file, file.GetSpeedSpan());
    int step = frames;
    core.StepFrames(EQlvMediaKind::Movie, file, &step);
    bool same = false;
    SObvCoreTime position;
    file.ShowCurrentFrame(&same, &position);
    *shown = file.GetFrameTime();
    moved = frames > 0 ? shown->IsAfter(from) : shown->IsBefore(from);
    // At the file's edge nothing comes.
    if (!moved && (frames > 0 ? !shown->IsBefore(file.GetEndTime()) : !shown->IsAfter(file.GetBeginTime()))) break;
  }
  m_Quiet = quiet;
  if (!quiet && !shown->IsZero()) UpdateFrame(&file);
  return moved;
}

SObvCoreTime CMovieFileList2::StepOverEdge(CQlvMovieFile2& file, const SObvCoreTime& from, const SObvCoreTime& now,
                                           int frames) {
  // From the picture, or from the clock where it ran on past the picture into a gap.
  SObvCoreTime t = from;
  if (frames > 0 ? now.IsAfter(t) : now.IsBefore(t)) t = now;
  CQlvMovieFile2* reached = nullptr;
  t = NextStepTime(t, frames, &reached);
  SObvCoreTime shown;
  if (reached != nullptr && reached != &file && FindFileAt(t, frames < 0) == reached && StandAt(*reached, t, &shown)) {
    t = shown;
  }
  return t;
}

void CMovieFileList2::OnFrameStep(int frames) {
  StopTimer(0);
  m_Waiting = nullptr;
  m_Playing = nullptr;
  m_Pace.Reset();
  CloseOpenedAhead();
  const SObvCoreTime now = m_Engine->GetFrameStepTime();
  SObvCoreTime t = now;
  bool stepped = true;
  if (CQlvMovieFile2* file = FindFileAt(now)) {
    // The step goes from the picture this pane shows to the one next to it. A pane that shows
    // no picture of this file yet (a text, or the other file of a gap) comes to the picture
    // at the clock first: that is the step.
    const SObvCoreTime from = ShownPictureTime();
    const bool ownPicture =
        !from.IsZero() && !from.IsBefore(file->GetBeginTime()) && !from.IsAfter(file->GetEndTime());
    SObvCoreTime shown;
    if (!ownPicture) {
      stepped = StandAt(*file, now, &shown);
      if (stepped) t = shown;
    } else if (frames > 0 ? !from.IsBefore(file->GetEndTime()) : !from.IsAfter(file->GetBeginTime())) {
      // Its last picture (first, backwards): on to the next file.
      t = StepOverEdge(*file, from, now, frames);
    } else if (frames > 0) {
      // The core steps from the picture it handed out last: that must be the one shown. Cued
      // to it, the core may stand at the key picture it is built on, and steps on to it.
      bool ready = QlvSameMillisecond(file->GetFrameTime(), from);
      if (!ready) {
        m_Quiet = true;
        ready = StandAt(*file, from, &shown);
        for (int walk = 0; ready && walk < kWalkLimit && shown.IsBefore(from); ++walk) {
          ready = StepWithin(*file, 1, &shown);
        }
        m_Quiet = false;
      }
      if (!ready) {
        stepped = false;
      } else if (StepWithin(*file, 1, &shown)) {
        t = shown;
      } else {
        t = StepOverEdge(*file, from, now, frames);
      }
    } else {
      // The core may hold no picture before the one it was cued to: it is cued just before
      // the picture shown, which stands it at the picture before.
      if (StandBefore(*file, from, &shown)) {
        t = shown;
      } else if (StepWithin(*file, -1, &shown)) {
        t = shown;
      } else {
        t = StepOverEdge(*file, from, now, frames);
      }
    }
  } else {
    ShowMissingText();
    t = NextStepTime(t, frames);
  }
  SObvCoreTime clock = now;
  if (stepped) {
    const SObvCoreTime begin = m_Engine->GetBeginTime();
    const SObvCoreTime end = m_Engine->GetEndTime();
    if (t.IsBefore(begin)) t = begin;
    if (t.IsAfter(end)) t = end;
    // Only the selected pane moves the common clock.
    if (IsSelectedPane()) {
      m_Engine->Goto(t);
      clock = t;
    }
  }
  ReportTime(clock);
  m_StillClock = m_Engine->GetCurrentTime();
}
