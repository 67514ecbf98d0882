#include "player/engine/QlvFile.h"

#include "platform/os/EventTimer.h"
#include "platform/os/TickCount.h"
#include "player/engine/ObvQlvCore.h"

CQlvFile::CQlvFile(const SFileInformationLite& file, CObvQlvCore* engine)
    : SFileInformationLite(file), m_Engine(engine) {}

CQlvFile::~CQlvFile() { StopTimer(); }

int CQlvFile::Open() {
  const int result = Load(false);
  return result == QLV_FILE_OK ? SetupPlayback() : result;
}

int CQlvFile::Load(bool) { return QLV_FILE_OK; }
int CQlvFile::SetupPlayback() { return QLV_FILE_OK; }

int CQlvFile::Unload() {
  StopTimer();
  m_Begin = SObvCoreTime();
  m_End = SObvCoreTime();
  return QLV_FILE_OK;
}

int CQlvFile::Play() { return QLV_FILE_OK; }
int CQlvFile::PlaySlow() { return QLV_FILE_OK; }
int CQlvFile::PlayFrame(int) { return QLV_FILE_OK; }
int CQlvFile::Stop() { return QLV_FILE_OK; }
int CQlvFile::Pause() { return QLV_FILE_OK; }
int CQlvFile::Goto(const SObvCoreTime&) { return QLV_FILE_OK; }
int CQlvFile::OnPlayTimer(bool) { return QLV_FILE_OK; }
int CQlvFile::ContinuePlayback(bool) { return QLV_FILE_OK; }
int CQlvFile::StartTimer(uint32_t) { return QLV_FILE_OK; }

void CQlvFile::StopTimer() {
  if (m_TimerId != 0) os::KillTimerEvent(m_TimerId);
  m_TimerId = 0;
  m_TimerRunning = false;
}

SObvCoreTime CQlvFile::GetCurrentTime() { return SObvCoreTime(); }

int CQlvFile::ArmTimer(int eventIndex, uint32_t delay) {
  m_TimerId = os::SetTimerEvent(delay, m_Engine->GetEvent(eventIndex));
  m_TimerRunning = true;
  return QLV_FILE_OK;
}

bool CQlvFile::PollPause(uint32_t ms) const {
  if (m_Engine->IsQuitting()) return false;
  os::Sleep(ms);
  return true;
}

SObvCoreTime QlvSpeedSeconds(int seconds) { return SObvCoreTime::FromSpan(0, 0, 0, 0, seconds, 0); }

SObvCoreTime QlvSpeedMilliseconds(int milliseconds) {
  return SObvCoreTime::FromSpan(0, 0, 0, 0, 0, milliseconds);
}

bool QlvSameMillisecond(const SObvCoreTime& a, const SObvCoreTime& b) {
  return a.ToMilliseconds() == b.ToMilliseconds();
}
