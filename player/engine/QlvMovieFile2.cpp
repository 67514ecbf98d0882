/*
 * Fetches, decodes and hands over the current picture of one recording in an index list, and
 * counts those pictures for a rate text. ShowCurrentFrame drives the path: it retries
 * GetCurrentFrame, which sets the fetch mode for the inherited fetch, then passes the picture to
 * the frame listener. OpenInCore must have made a decoder first; CloseInCore drops it, and showing
 * then fails until the next open.
 */
#include "player/engine/QlvMovieFile2.h"

#include <cstdio>

#include "platform/os/TickCount.h"
#include "player/engine/IndexModeListeners.h"
#include "player/engine/MovieFileList2.h"
#include "player/engine/ObvQlvCore2.h"
#include "player/engine/QlvCoreAccess.h"

namespace {

constexpr int kShowAttempts = 40;
constexpr int64_t kMeterWindowMs = 5000;

}  // namespace

void DipsManager::AddStamp(const SObvCoreTime& now) { m_Stamps.push_front(now.ToMilliseconds()); }

// Stamps sit newest first, so expired ones, including those exactly 5000 ms old, are popped from
// the back. Adding 2500 rounds to the nearest whole rate: 123 stamps give 125500 / 5000 = 25, 122
// give 24.
int DipsManager::GetRate(const SObvCoreTime& now) {
  const int64_t oldest = now.ToMilliseconds() - kMeterWindowMs;
  while (!m_Stamps.empty() && m_Stamps.back() <= oldest) m_Stamps.pop_back();
  return static_cast<int>((static_cast<int64_t>(m_Stamps.size()) * 1000 + 2500) / kMeterWindowMs);
}

void DipsManager::UpdateText(const SObvCoreTime& now) {
  std::snprintf(m_Text, sizeof m_Text, "%d dips", GetRate(now));
}

CQlvMovieFile2::CQlvMovieFile2(const SFileInformationLite& file, CObvQlvCore2* engine, CMovieFileList2* list)
    : CQlvMovieFile(file, nullptr), m_Engine2(engine), m_List(list) {}

CQlvMovieFile2::~CQlvMovieFile2() = default;

SObvCoreTime QlvIndexSpeedSpan(int speed) {
  return speed == QLV_INDEX_SPEED_SLOW ? QlvSpeedMilliseconds(200) : QlvSpeedSeconds(speed);
}

SObvCoreTime CQlvMovieFile2::GetSpeedSpan() const { return QlvIndexSpeedSpan(m_IndexSpeed); }

// False tells the caller to stop waiting because the list is quitting; without a list it sleeps
// each time.
bool CQlvMovieFile2::PollPause(uint32_t ms) const {
  if (m_List != nullptr && m_List->IsQuitting()) return false;
  os::Sleep(ms);
  return true;
}

int CQlvMovieFile2::GetCurrentFrame(int* resultCode, SObvCoreTime* time, bool* sameFrame) {
  const bool paused = m_Engine2->GetState() == QLV_INDEX_PAUSED;
  SFrameFetchMode mode;
  mode.speed = m_IndexSpeed;
  mode.playSpeed = GetSpeedSpan();
  mode.lowerTarget = m_IndexSpeed == -1 && paused;
  mode.walkBack = m_IndexSpeed == 0 || (m_IndexSpeed == -1 && paused);
  // The index stays where it was, so that a miss is not taken for a new frame.
  mode.resetOnMiss = false;
  mode.turn = m_List != nullptr && m_List->IsReverseImage();
  return FetchCurrentFrame(mode, resultCode, time, sameFrame);
}

int CQlvMovieFile2::ShowCurrentFrame(bool* sameFrame, SObvCoreTime* time) {
  *sameFrame = false;
  if (!m_Decoder) return QLV_FILE_FAILED;
  int resultCode = 0;
  int attempts = 0;
  for (; attempts < kShowAttempts; ++attempts) {
    m_Decoder->ResetPictureCodec();
    // The index is -1 after an open or close, and a miss leaves it there, so the loop goes on
    // until a first frame has come.
    if (GetCurrentFrame(&resultCode, time, sameFrame) == QLV_FILE_OK && m_LastFrameIndex != -1) break;
    if (!PollPause(1)) break;
  }
  const SObvCoreTime now = SObvCoreTime::Now();
  if (!*sameFrame) {
    AddStamp(now);
    UpdateText(now);
  }
  const int state = m_Engine2->GetState();
  // During play an unchanged frame is not handed over again; stopped or paused, it still is.
  if (*sameFrame && state != QLV_INDEX_STOPPED && state != QLV_INDEX_PAUSED) return QLV_FILE_OK;
  // Leaving the loop because the list quits does not count as a timeout.
  m_FetchTimedOut = attempts >= kShowAttempts;
  if (CheckImageType(resultCode) != 0) {
    if (m_FrameListener) m_FrameListener->ShowText(QLV_TEXT_NO_RECORD);
    return QLV_FILE_NO_RANGE;
  }
  if (!m_Decoder->HasBitmap()) return QLV_FILE_FAILED;
  // Reverse play shows only frames that stand on their own.
  if (m_Engine2->GetSpeed() == -1 && IsQlvDependentFrame(m_Decoder->GetFrameType())) return QLV_FILE_OK;
  m_PictureTime = GetFrameTime();
  if (m_FrameListener) m_FrameListener->UpdateFrame(this);
  return QLV_FILE_OK;
}

bool CQlvMovieFile2::CloseInCore() {
  if (m_Decoder) m_Decoder->Cleanup();
  m_Decoder.reset();
  m_LastFrameIndex = -1;
  // If the core refuses, the id is kept, so IsOpenInCore still says open although the decoder is
  // gone.
  if (GetQlvCoreAccess().UnloadFile(kQlvMovie, *this) != 1) return false;
  SObvCoreExtendedId::Clear();
  return true;
}

bool CQlvMovieFile2::OpenInCore() {
  IQlvCoreAccess& core = GetQlvCoreAccess();
  const int loaded = core.LoadFile(kQlvMovie, this, path.c_str());
  if (loaded == 1 && !password.empty()) core.SetPassword(kQlvMovie, *this, password.c_str());
  m_Decoder = core.CreateMovieDecoder();
  m_LastFrameIndex = -1;
  return m_Decoder != nullptr && loaded == 1;
}
