#include "player/engine/MovieFileList2.h"

#include "core/api/ObvCoreDecompressInfo.h"
#include "player/engine/IndexFileSearch.h"
#include "player/engine/LayoutPaneSink.h"
#include "player/engine/ObvQlvCore2.h"
#include "player/engine/QlvCoreAccess.h"
#include "player/engine/QlvMovieFile2.h"

namespace {

constexpr uint32_t kMovieStepMs = 10;
constexpr int64_t kBlindStepMs = 100;  // how far a frame step moves where there is no frame
constexpr int kStopCues = 3;

}  // namespace

CMovieFileList2::CMovieFileList2(CObvQlvCore2* engine) : m_Engine(engine) { CreateEvents(1); }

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
  m_LastStepped = nullptr;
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

CQlvMovieFile2* CMovieFileList2::FindFileAt(const SObvCoreTime& t) {
  std::lock_guard<std::recursive_mutex> guard(m_SearchMutex);
  const auto inFailedSpan = [&](size_t failed) {
    const bool inside = InFailedSpan(failed, t);
    m_LoadFailed.store(inside);
    return inside;
  };
  return FindFileAtTime(*this, t, m_Current, inFailedSpan);
}

CQlvMovieFile2* CMovieFileList2::PeekFileAt(const SObvCoreTime& t) {
  std::lock_guard<std::recursive_mutex> guard(m_SearchMutex);
  CQlvMovieFile2* current = m_Current;
  return FindFileAtTime(*this, t, current, [&](size_t failed) { return InFailedSpan(failed, t); }, false);
}

SObvCoreTime CMovieFileList2::NextStepTime(const SObvCoreTime& t, int frames) {
  SObvCoreTime target = t;
  target.AddMilliseconds(frames * kBlindStepMs);
  CQlvMovieFile2* file = FindFileAt(t);
  if (file != nullptr) {
    if (frames > 0 && file->GetBeginTime().IsAfter(t) && file->GetBeginTime().IsBefore(target)) {
      return file->GetBeginTime();
    }
    if (frames < 0 && file->GetEndTime().IsAfter(target) && file->GetEndTime().IsBefore(t)) {
      return file->GetEndTime();
    }
  }
  return target;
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
  std::lock_guard<std::mutex> guard(m_PaneMutex);
  const SObvCoreDecompressInfo* picture = file->GetDecompressInfo();
  if (m_Pane == nullptr || picture == nullptr || picture->BitmapBits == nullptr) return;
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

void CMovieFileList2::ReportTime(const SObvCoreTime& t) {
  if (IMovieTimeCodeListener* listener = m_TimeCodeListener.load()) listener->ChangeTimeCode(t);
}

void CMovieFileList2::ShowMissingText() {
  ShowText(m_LoadFailed.load() ? QLV_TEXT_LOAD_FAILED : QLV_TEXT_NO_RECORD);
}

void CMovieFileList2::RestartTimer() {
  StopTimer(0);
  StartTimer(0, kMovieStepMs);
}

void CMovieFileList2::FrameStep() {
  const int speed = m_Engine->GetSpeed();
  const SObvCoreTime clock = m_Engine->GetCurrentTime();
  SObvCoreTime now = clock;
  // Play that comes to an end shows the picture there, and stops on the step after.
  const SObvCoreTime begin = m_Engine->GetBeginTime();
  const SObvCoreTime end = m_Engine->GetEndTime();
  const bool atEdge = (speed >= 1 && clock.IsNotBefore(end)) || (speed < 0 && clock.IsNotAfter(begin));
  if (atEdge && !m_EdgeShown) {
    now = speed < 0 ? begin : end;
    m_EdgeShown = true;
  } else if (m_Engine->StopAtRangeEnd(*this, *this, m_BeginEndListener.load(), speed, clock)) {
    return;
  }
  ReportTime(now);
  if (CQlvMovieFile2* file = FindFileAt(now)) {
    file->SetSpeed(speed);
    if (file != m_Playing) {
      // A file play has just started on, or just entered, stands where it was, or at its
      // first frame: it starts at the clock's time and speed, so that none of its first
      // pictures is passed over; later steps only correct its drift.
      if (file->CueAndWait(now, file->GetSpeedSpan(), true) == QLV_FILE_OK) m_Playing = file;
    } else {
      file->CueNear(now, file->GetSpeedSpan(), false);
    }
    bool same = false;
    SObvCoreTime shown;
    file->ShowCurrentFrame(&same, &shown);
  } else {
    ShowMissingText();
  }
  RestartTimer();
}

void CMovieFileList2::OnPlay() {
  m_Playing = nullptr;
  m_EdgeShown = false;
  FrameStep();
  m_Play.Set();
}

void CMovieFileList2::ShowStillAt(const SObvCoreTime& t, int cues) {
  ReportTime(t);
  if (CQlvMovieFile2* file = FindFileAt(t)) {
    file->SetSpeed(0);
    for (int cue = 0; cue < cues; ++cue) file->CueAndWait(t, QlvSpeedSeconds(0), false);
    bool same = false;
    SObvCoreTime shown;
    file->ShowCurrentFrame(&same, &shown);
  } else {
    ShowMissingText();
  }
}

void CMovieFileList2::OnPause() {
  StopTimer(0);
  m_Playing = nullptr;
  ShowStillAt(m_Engine->GetCurrentTime(), 1);
  m_Pause.Set();
}

void CMovieFileList2::OnStop() {
  StopTimer(0);
  m_Playing = nullptr;
  // The core settles on the begin only after repeated cues.
  ShowStillAt(m_Engine->GetBeginTime(), kStopCues);
  m_Stop.Set();
}

void CMovieFileList2::OnFrameStep(int frames) {
  StopTimer(0);
  m_Playing = nullptr;
  const SObvCoreTime now = m_Engine->GetCurrentTime();
  ReportTime(now);
  SObvCoreTime t = now;
  bool stepped = true;
  if (CQlvMovieFile2* file = FindFileAt(now)) {
    file->SetSpeed(frames > 0 ? 1 : -1);
    IQlvCoreAccess& core = GetQlvCoreAccess();
    bool same = false;
    if (file != m_LastStepped) {
      if (file->CueAndWait(now, QlvSpeedSeconds(0), true) != QLV_FILE_OK) {
        stepped = false;
      } else {
        file->ShowCurrentFrame(&same, &t);
        m_LastStepped = file;
      }
    } else if ((frames > 0 && core.IsReachedEnd(EQlvMediaKind::Movie, *file) != 0) ||
               (frames < 0 && core.IsReachedBegin(EQlvMediaKind::Movie, *file) != 0)) {
      t = NextStepTime(t, frames);
    } else {
      core.PlayAtSpeed(EQlvMediaKind::Movie, *file, file->GetSpeedSpan());
      int step = frames;
      core.StepFrames(EQlvMediaKind::Movie, *file, &step);
      file->ShowCurrentFrame(&same, &t);
    }
  } else {
    ShowMissingText();
    t = NextStepTime(t, frames);
  }
  if (stepped) {
    const SObvCoreTime begin = m_Engine->GetBeginTime();
    const SObvCoreTime end = m_Engine->GetEndTime();
    if (t.IsBefore(begin)) t = begin;
    if (t.IsAfter(end)) t = end;
    // Only the selected pane moves the common clock.
    if (IsSelectedPane()) {
      m_Engine->Goto(t);
      ReportTime(t);
    }
  }
  m_Pause.Set();
}
