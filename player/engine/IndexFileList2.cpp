#include "player/engine/IndexFileList2.h"

#include "player/engine/ObvFilePlayerAudioPlayer.h"
#include "player/engine/ObvQlvCore2.h"
#include "player/engine/QlvAudioFile2.h"
#include "player/engine/QlvIndexFile2.h"

namespace {

constexpr uint32_t kIndexStepMs = 10;
constexpr uint32_t kMovieListQuitWaitMs = 2000;

}  // namespace

CIndexFileList2::CIndexFileList2(CObvQlvCore2* engine) : m_Engine(engine) { CreateEvents(1); }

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
      AudioStep();
      m_Play.Set();
      break;
    case QLV_SCHEDULE_STOP:
      StopTimer(0);
      CloseOutput();
      m_Stop.Set();
      break;
    case QLV_SCHEDULE_PAUSE:
      StopTimer(0);
      CloseOutput();
      m_Pause.Set();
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
}

void CIndexFileList2::AudioStep() {
  const int speed = m_Engine->GetSpeed();
  const SObvCoreTime now = m_Engine->GetCurrentTime();
  if (m_Engine->StopAtRangeEnd(*this, *this, m_BeginEndListener.load(), speed, now)) return;
  {
    std::lock_guard<std::recursive_mutex> guard(m_EntriesMutex);
    CQlvAudioFile2* file = nullptr;
    for (CQlvFilePtr<CQlvIndexFile2>& entry : *this) {
      if (!entry.IsLoaded() || !entry.Get()->GetMovieList().IsSelectedPane()) continue;
      file = entry.Get()->GetAudioList().FindFileAt(now);
      break;
    }
    CObvFilePlayerAudioPlayer* player = CObvFilePlayerAudioPlayer::GetInstance();
    if (file != nullptr) {
      // Another file (another pane, or the next file) brings its own decoder and format.
      if (!player->GetOutput().HasBuffer() || file != m_Sounding) {
        file->Flush();
        m_Sounding = file;
      }
      file->SetSpeed(speed);
      file->CueNear(now, file->GetSpeedSpan(), false);
      file->PlayAudioAt();
    } else {
      CloseOutput();
    }
  }
  StopTimer(0);
  StartTimer(0, kIndexStepMs);
}
