/*
 * Queues a recording's sound at the clock time of its engine and closes or re-opens the recording
 * in the core, with the inherited core id telling which state it is in.
 */
#include "player/engine/QlvAudioFile2.h"

#include "platform/os/TickCount.h"
#include "player/engine/ObvFilePlayerAudioPlayer.h"
#include "player/engine/ObvQlvCore2.h"
#include "player/engine/QlvCoreAccess.h"
#include "player/engine/QlvMediaSchedule.h"

CQlvAudioFile2::CQlvAudioFile2(const SFileInformationLite& file, CObvQlvCore2* engine,
                               const CQlvMediaThread* scheduler)
    : CQlvAudioFile(file, nullptr), m_Engine2(engine), m_Scheduler(scheduler) {}

SObvCoreTime CQlvAudioFile2::GetSpeedSpan() const { return QlvIndexSpeedSpan(m_IndexSpeed); }

void CQlvAudioFile2::PlayAudioAt() {
  CObvFilePlayerAudioPlayer::GetInstance()->PlayAt(*this, m_Engine2->GetCurrentTime());
}

bool CQlvAudioFile2::PollPause(uint32_t ms) const {
  // False ends the caller's wait before another sleep; without a scheduler the wait is never cut
  // short here.
  if (m_Scheduler != nullptr && m_Scheduler->IsQuitting()) return false;
  os::Sleep(ms);
  return true;
}

bool CQlvAudioFile2::CloseInCore() {
  // The id is cleared only after the core answers 1, so a refused close still counts as open.
  if (GetQlvCoreAccess().UnloadFile(kQlvAudio, *this) != 1) return false;
  SObvCoreExtendedId::Clear();
  return true;
}

bool CQlvAudioFile2::OpenInCore() {
  IQlvCoreAccess& core = GetQlvCoreAccess();
  if (core.LoadFile(kQlvAudio, this, path.c_str()) != 1) return false;
  if (!password.empty()) core.SetPassword(kQlvAudio, *this, password.c_str());
  return true;
}
