#include "player/engine/QlvMovieFile.h"

#include <algorithm>
#include <cstdlib>

#include "platform/os/TickCount.h"
#include "player/engine/ObvQlvCore.h"
#include "player/engine/QlvCoreAccess.h"

namespace {

constexpr int kFetchAttempts = 40;
constexpr int kImagePasses = 10;
constexpr int kFetchPasses = 3500;
constexpr int kWalkBackPasses = 350;
constexpr int kStepStalls = 20;
constexpr int64_t kCueTolerance = 300;  // ms between a cue's target and the frame shown
constexpr uint32_t kTickPeriodMs = 25;
// How often play that has just started looks for its next frame, and for how long.
constexpr uint32_t kFirstFramePollMs = 2;
constexpr int64_t kFirstFrameWaitMs = 1000;

bool IsPictureFrame(int type) {
  return type == QLV_FRAME_JPEG || (type >= QLV_FRAME_MPEG4_I && type <= QLV_FRAME_H264_P);
}

}  // namespace

CQlvMovieFile::CQlvMovieFile(const SFileInformationLite& file, CObvQlvCore* engine)
    : CQlvFile(file, engine), m_Decoder(GetQlvCoreAccess().CreateMovieDecoder()) {}

CQlvMovieFile::~CQlvMovieFile() { Unload(); }

SObvCoreDecompressInfo* CQlvMovieFile::GetDecompressInfo() {
  return m_Decoder ? m_Decoder->GetPicture() : nullptr;
}

bool CQlvMovieFile::HasMasks() { return m_Decoder && m_Decoder->HasMasks(*this); }

int CQlvMovieFile::StartTimer(uint32_t delay) { return ArmTimer(CObvQlvCore::EVENT_MOVIE, delay); }

int CQlvMovieFile::Load(bool unloadAfterwards) {
  StopTimer();
  IQlvCoreAccess& core = GetQlvCoreAccess();
  if (unloadAfterwards) {
    // Only its range is wanted: read from its header and index, with no device opened for it.
    const int read = core.ReadTimeRange(kQlvMovie, path.c_str(), &m_Begin, &m_End);
    if (read == 0) return QLV_FILE_FAILED;
    if (read == 1) return m_Begin.GetSeconds() <= 0 || m_End.GetSeconds() <= 0 ? QLV_FILE_NO_RANGE : QLV_FILE_OK;
  }
  if (core.LoadFile(kQlvMovie, this, path.c_str()) != 1) return QLV_FILE_FAILED;
  if (!password.empty()) core.SetPassword(kQlvMovie, *this, password.c_str());
  m_LastFrameIndex = -1;
  PollTimeRange(kQlvMovie, *this);
  if (unloadAfterwards) {
    core.UnloadFile(kQlvMovie, *this);
    SObvCoreExtendedId::Clear();
  }
  if (m_Begin.GetSeconds() <= 0 || m_End.GetSeconds() <= 0) return QLV_FILE_NO_RANGE;
  return QLV_FILE_OK;
}

int CQlvMovieFile::SetupPlayback() {
  if (GetQlvCoreAccess().Cue(kQlvMovie, *this, m_Begin, m_Engine->GetZeroSpeed(), true) != 1) return QLV_FILE_FAILED;
  m_Engine->GetListener()->ChangeTimeRange(m_Begin, m_End);
  Stop();
  bool same = false;
  int result = UpdateImage(&same);
  for (int retry = 0; result != QLV_FILE_OK && retry < 5; ++retry) {
    Stop();
    result = UpdateImage(&same);
    if (result != QLV_FILE_OK && !PollPause(100)) break;
  }
  return QLV_FILE_OK;
}

int CQlvMovieFile::Unload() {
  if (SObvCoreExtendedId::IsEmpty()) return QLV_FILE_OK;
  CQlvFile::Unload();
  StopTimer();
  if (m_Decoder) m_Decoder->Cleanup();
  GetQlvCoreAccess().UnloadFile(kQlvMovie, *this);
  SObvCoreExtendedId::Clear();
  return QLV_FILE_OK;
}

SObvCoreTime CQlvMovieFile::GetCurrentTime() {
  SObvCoreTime time;
  GetQlvCoreAccess().GetCurrentFrameTime(kQlvMovie, *this, &time);
  return time;
}

int CQlvMovieFile::CueAndWait(const SObvCoreTime& target, const SObvCoreTime& speed, bool clearBuffer) {
  m_Anchored = false;
  m_Held = false;
  return CueAndWaitOn(kQlvMovie, *this, target, speed, clearBuffer);
}

int CQlvMovieFile::CueNear(const SObvCoreTime& target, const SObvCoreTime& speed, bool clearBuffer) {
  return CueNearOn(kQlvMovie, *this, target, speed, clearBuffer);
}

int CQlvMovieFile::CueAndVerify(const SObvCoreTime& target, const SObvCoreTime& speed, bool clearBuffer) {
  const SObvCoreTime clamped = ClampIntoRange(target);
  int result = CueAndWait(clamped, speed, clearBuffer);
  for (int retry = 0; result == QLV_FILE_OK && retry < 5; ++retry) {
    if (std::llabs(GetCurrentTime().ToMilliseconds() - clamped.ToMilliseconds()) < kCueTolerance) {
      return QLV_FILE_OK;
    }
    if (!PollPause(1)) break;
    result = CueAndWait(clamped, speed, clearBuffer);
  }
  return QLV_FILE_FAILED;
}

int CQlvMovieFile::Play() {
  SetPace(false);
  m_Speed = QlvSpeedSeconds(m_Engine->GetSpeed());
  // From a standstill the recording plays on from the frame it handed out last: the one shown.
  const bool normal = m_Engine->GetSpeed() == QLV_SPEED_NORMAL;
  const int64_t from = m_Anchored ? AnchoredPosition() : m_ShownFrameMs;
  m_Held = false;
  // The anchor follows the recording's own clock, which starts within this call: taken
  // after it, no frame is looked for before the recording has turned to it.
  GetQlvCoreAccess().PlayAtSpeed(kQlvMovie, *this, m_Speed);
  m_Anchored = normal && from != 0;
  m_AnchorSettled = false;
  m_AnchorMs = from;
  m_Anchor = std::chrono::steady_clock::now();
  if (!IsTimerRunning()) StartTimer(5);
  return QLV_FILE_OK;
}

int CQlvMovieFile::PlaySlow() {
  m_Anchored = false;
  m_Held = false;
  SetPace(true);
  m_Speed = QlvSpeedMilliseconds(m_Engine->GetSpeed());
  GetQlvCoreAccess().PlayAtSpeed(kQlvMovie, *this, m_Speed);
  if (!IsTimerRunning()) StartTimer(5);
  return QLV_FILE_OK;
}

int CQlvMovieFile::PlayFrame(int frames) {
  StopTimer();
  m_Anchored = false;
  m_Held = false;
  IQlvCoreAccess& core = GetQlvCoreAccess();
  m_Speed = QlvSpeedSeconds(frames);
  core.PlayAtSpeed(kQlvMovie, *this, m_Speed);
  int step = frames;
  if (core.StepFrames(kQlvMovie, *this, &step) != 1) return QLV_FILE_FAILED;
  bool same = false;
  UpdateImage(&same);
  return QLV_FILE_OK;
}

int CQlvMovieFile::Stop() {
  StopTimer();
  m_Anchored = false;
  if (CueAndWait(m_Begin, m_Engine->GetZeroSpeed(), true) != QLV_FILE_OK) return QLV_FILE_FAILED;
  m_LastFrameIndex = -1;
  bool same = false;
  UpdateImage(&same);
  return QLV_FILE_OK;
}

int CQlvMovieFile::Pause() {
  StopTimer();
  m_Anchored = false;
  const SObvCoreTime target = GetStillTarget(GetCurrentTime());
  const bool ahead = !QlvSameMillisecond(target, m_FrameTime);
  if (CueAndWait(target, m_Engine->GetZeroSpeed(), true) != QLV_FILE_OK) return QLV_FILE_FAILED;
  if (ahead && StandAtShownPicture()) return QLV_FILE_OK;
  bool same = false;
  UpdateImage(&same);
  return QLV_FILE_OK;
}

SObvCoreTime CQlvMovieFile::GetStillTarget(const SObvCoreTime& otherwise) const {
  return m_ShownPicture.IsZero() ? otherwise : m_ShownPicture;
}

bool CQlvMovieFile::FetchQuietly() {
  int resultCode = 0;
  SObvCoreTime time;
  bool same = false;
  for (int attempt = 0; attempt < kFetchAttempts; ++attempt) {
    m_Decoder->ResetPictureCodec();
    if (GetCurrentFrame(&resultCode, &time, &same) == QLV_FILE_OK && m_LastFrameIndex != -1) return true;
    if (!PollPause(1)) break;
  }
  return false;
}

bool CQlvMovieFile::StandAtShownPicture() {
  if (!m_Decoder || m_ShownPicture.IsZero()) return false;
  const SObvCoreTime target = m_ShownPicture;
  if (!FetchQuietly()) return false;
  // Cued to it, the core may stand at the key picture it is built on: it steps on to it,
  // decoding each picture on the way.
  int stalls = 0;
  for (int walk = 0; walk < kWalkBackPasses && m_FrameTime.IsBefore(target); ++walk) {
    const SObvCoreTime before = m_FrameTime;
    int step = 1;
    if (GetQlvCoreAccess().StepFrames(kQlvMovie, *this, &step) != 1 || !FetchQuietly()) return false;
    // Right after the cue the core may not have read the next picture yet.
    if (!m_FrameTime.IsAfter(before) && (++stalls > kStepStalls || !PollPause(5))) return false;
  }
  if (!QlvSameMillisecond(m_FrameTime, target) || !m_Decoder->HasBitmap()) return false;
  ShowPicture(m_FrameTime);
  return true;
}

int CQlvMovieFile::Goto(const SObvCoreTime& time) {
  StopTimer();
  m_Anchored = false;
  // The picture there is the one to show, whichever side of the one on screen it lies.
  m_ShownPicture = SObvCoreTime();
  const int result = CueAndWait(time, m_Engine->GetZeroSpeed(), true);
  if (result != QLV_FILE_OK) return result;
  bool same = false;
  return UpdateImage(&same);
}

int CQlvMovieFile::OnPlayTimer(bool continuePlayback) {
  if (!IsTimerRunning()) return QLV_FILE_OK;
  CTickCountMgr::Start();
  if (m_Held) {
    if (std::chrono::steady_clock::now() < m_HeldShowAt) {
      StartTimer(DelayToHeldPicture());
      return QLV_FILE_OK;
    }
    m_Held = false;
    ShowPicture(m_HeldTime);
  }
  bool same = false;
  m_FetchAhead = true;
  const int result = UpdateImage(&same);
  m_FetchAhead = false;
  if (result == QLV_FILE_NO_RANGE) {
    // No picture comes: stand still, and let the next Play arm the timer again.
    StopTimer();
    return QLV_FILE_OK;
  }
  if (continuePlayback) ContinuePlayback(same);
  return QLV_FILE_OK;
}

int CQlvMovieFile::ContinuePlayback(bool sameFrame) {
  const uint32_t nextDelay = DelayToNextFrame(GetNextDelay());
  const uint32_t delay = m_Held ? DelayToHeldPicture() : nextDelay;
  if (!sameFrame) {
    m_Engine->ClearMovieFlag();
    StartTimer(delay);
    return QLV_FILE_OK;
  }
  IQlvCoreAccess& core = GetQlvCoreAccess();
  // The ends only count when no new frame came.
  if (m_Engine->GetState() == REVERSING) {
    if (core.IsReachedBegin(kQlvMovie, *this) != 0) {
      Pause();
      m_Engine->SetMovieBegin();
      return QLV_FILE_OK;
    }
  } else if (core.IsReachedEnd(kQlvMovie, *this) != 0 && (m_ShownPicture.ToMilliseconds() >= m_End.ToMilliseconds() ||
                                                          NextFrameOverdue())) {
    // A reader tells it has read to the end before it hands out the last pictures: the end
    // counts once the last is shown, or once no frame came where the next would be due.
    Pause();
    m_Engine->SetMovieEnd();
    return QLV_FILE_OK;
  }
  StartTimer(delay);
  return QLV_FILE_OK;
}

void CQlvMovieFile::SetPace(bool slow) {
  const int speed = std::max(m_Engine->GetSpeed(), 0);
  m_PaceRatio = slow ? speed / 1000.0 : speed;
  // The frame shown may have been cued to: its distance from the one before is no spacing.
  m_FrameSpacingMs = 0;
}

void CQlvMovieFile::NoteFrameTime() {
  SObvCoreTime frame;
  if (GetQlvCoreAccess().GetCurrentFrameTime(kQlvMovie, *this, &frame) != 1) return;
  const int64_t ms = frame.ToMilliseconds();
  m_FrameSpacingMs = ms > m_ShownFrameMs && m_ShownFrameMs != 0 ? ms - m_ShownFrameMs : 0;
  if (m_FrameSpacingMs > 0) {
    m_LeastSpacingMs = m_LeastSpacingMs > 0 ? std::min(m_LeastSpacingMs, m_FrameSpacingMs) : m_FrameSpacingMs;
  }
  m_ShownFrameMs = ms;
  m_ShownTick = os::GetTickCount();
  // A frame that came before its time shows the recording ahead of the anchor: it moves up,
  // at once for the first frame of the play, which shows where the recording's clock stands;
  // later by a millisecond a frame, so that a recording whose clock runs a little fast (the
  // core's clock is the system's, which may be slewed) is followed without jumps, each of
  // which would show as a picture out of step.
  if (m_Anchored && ms > AnchoredPosition()) {
    const int64_t ahead = ms - AnchoredPosition();
    m_AnchorMs += m_AnchorSettled ? std::min<int64_t>(ahead, 1) : ahead;
  }
  m_AnchorSettled = m_Anchored;
}

void CQlvMovieFile::ShowPicture(const SObvCoreTime& time) {
  m_ShownPicture = m_FrameTime;
  m_Engine->GetListener()->UpdateImage(m_Decoder->GetPicture());
  if (!time.IsZero()) m_Engine->GetListener()->ChangeMovieTimeCode(time);
}

uint32_t CQlvMovieFile::DelayToHeldPicture() const {
  const auto left = m_HeldShowAt - std::chrono::steady_clock::now();
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<uint32_t>(std::max<int64_t>(ms, 0));
}

int64_t CQlvMovieFile::AnchoredPosition() const {
  const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_Anchor).count();
  return m_AnchorMs + static_cast<int64_t>(elapsed);
}

uint32_t CQlvMovieFile::DelayToNextFrame(uint32_t tickDelay) {
  if (m_PaceRatio <= 0) return tickDelay;
  if (m_Anchored) return DelayToFrameAfter(AnchoredPosition(), 1.0, tickDelay);
  if (m_FrameSpacingMs <= 0) return tickDelay;
  return QlvFrameDelay(m_ShownFrameMs, m_FrameSpacingMs, PacedPosition(), m_PaceRatio, tickDelay);
}

int64_t CQlvMovieFile::PacedPosition() const {
  if (m_Anchored) return AnchoredPosition();
  // The core's current time is the time of the frame it holds, not a running clock: the
  // position runs on from when that frame was fetched.
  const auto elapsed = static_cast<double>(static_cast<uint32_t>(os::GetTickCount() - m_ShownTick));
  return m_ShownFrameMs + static_cast<int64_t>(elapsed * m_PaceRatio);
}

bool CQlvMovieFile::NextFrameOverdue() const {
  if (m_PaceRatio <= 0 || m_FrameSpacingMs <= 0) return true;
  return PacedPosition() >= m_ShownFrameMs + m_FrameSpacingMs;
}

uint32_t CQlvMovieFile::DelayToFrameAfter(int64_t positionMs, double ratio, uint32_t tickDelay) const {
  // Play from a standstill learns the spacing from the next frame, which is looked for often
  // meanwhile: on the tick it would come up to a tick late.
  if (m_FrameSpacingMs <= 0 && ratio > 0 && positionMs - m_ShownFrameMs < kFirstFrameWaitMs) {
    return std::min(tickDelay, kFirstFramePollMs);
  }
  return QlvFrameDelay(m_ShownFrameMs, m_FrameSpacingMs, positionMs, ratio, tickDelay);
}

uint32_t QlvFrameDelay(int64_t frameMs, int64_t spacingMs, int64_t positionMs, double ratio, uint32_t tickDelay) {
  if (ratio <= 0 || spacingMs <= 0) return tickDelay;
  // Frames closer than the tick's period: the tick shows one at even intervals.
  if (double(spacingMs) / ratio < double(kTickPeriodMs)) return tickDelay;
  const double ahead = double(frameMs + spacingMs - positionMs);
  if (ahead < -double(spacingMs)) return tickDelay;
  // A millisecond late rather than early: the core's frame turns over at its due time.
  // An overdue frame is looked for again soon, not at once.
  const double wait = ahead / ratio + 1;
  return static_cast<uint32_t>(std::clamp(wait, 2.0, double(std::max<uint32_t>(tickDelay, 2))));
}

int CQlvMovieFile::UpdateImage(bool* sameFrame) {
  *sameFrame = false;
  if (!m_Decoder) return QLV_FILE_FAILED;
  // A plain fetch goes past a picture held for its time, and shows it if it finds it again.
  const bool heldUnshown = m_Held && !m_FetchAhead && !m_HoldOnClock;
  if (heldUnshown) m_Held = false;
  SObvCoreTime time;
  int attempts = 0;
  int failures = 0;
  int resultCode = 0;
  for (int pass = 0; pass < kImagePasses; ++pass) {
    while (attempts < kFetchAttempts) {
      m_Decoder->ResetPictureCodec();
      if (GetCurrentFrame(&resultCode, &time, sameFrame) == QLV_FILE_OK && m_LastFrameIndex != -1) break;
      ++attempts;
      if (!PollPause(1)) return QLV_FILE_FAILED;
    }
    const int state = m_Engine->GetState();
    if (heldUnshown && *sameFrame) {
      *sameFrame = false;
      time = m_HeldTime;
    }
    // While playing, a frame shown already needs no redraw.
    if (*sameFrame && state != STOPED && state != PAUSED) return QLV_FILE_OK;
    m_FetchTimedOut = attempts >= kFetchAttempts;
    if (CheckImageType(resultCode) == 0) break;
    if (++failures >= kImagePasses || !PollPause(10)) return QLV_FILE_NO_RANGE;
  }
  if (!m_Decoder->HasBitmap()) return QLV_FILE_FAILED;
  // Reverse play shows only frames that stand on their own.
  if (m_Engine->GetState() == REVERSING && IsQlvDependentFrame(m_Decoder->GetFrameType())) return QLV_FILE_OK;
  // Nor one after the picture on screen: the recording, read on ahead before it turned, may
  // hand out such a picture first, of a time the play has passed already.
  if (m_Engine->GetState() == REVERSING && !m_ShownPicture.IsZero() && m_FrameTime.IsAfter(m_ShownPicture)) {
    return QLV_FILE_OK;
  }
  if (m_FetchAhead && m_Anchored && !*sameFrame && m_FrameSpacingMs > 0) {
    // Due a lead after the recording's clock came to it.
    m_Held = true;
    m_HeldTime = time;
    m_HeldFrameMs = m_FrameTime.ToMilliseconds();
    m_HeldShowAt = m_Anchor + std::chrono::milliseconds(m_ShownFrameMs - m_AnchorMs + kQlvShowLeadMs);
    return QLV_FILE_OK;
  }
  // On the clock none is shown before its time, however far ahead the recording handed it out.
  if (m_HoldOnClock && !*sameFrame && m_FrameTime.ToMilliseconds() > m_ClockMs) {
    m_Held = true;
    m_HeldTime = time;
    m_HeldFrameMs = m_FrameTime.ToMilliseconds();
    return QLV_FILE_OK;
  }
  ShowPicture(time);
  return QLV_FILE_OK;
}

int CQlvMovieFile::UpdateImageOnClock(int64_t clockMs, int64_t* fetchedMs) {
  *fetchedMs = 0;
  // One held from before the recording was cued back to the clock is not waited for.
  if (m_Held && m_HeldFrameMs - clockMs >= kCueTolerance) m_Held = false;
  bool shown = false;
  if (m_Held) {
    if (m_HeldFrameMs > clockMs) return QLV_FILE_OK;
    m_Held = false;
    ShowPicture(m_HeldTime);
    shown = true;
  }
  // The recording may have handed out the next picture while this one waited: taken at once,
  // none is passed over.
  m_HoldOnClock = true;
  m_ClockMs = clockMs;
  bool same = false;
  const int result = UpdateImage(&same);
  m_HoldOnClock = false;
  if (result != QLV_FILE_OK) return shown ? QLV_FILE_OK : result;
  if (!same) *fetchedMs = m_FrameTime.ToMilliseconds();
  return QLV_FILE_OK;
}

int CQlvMovieFile::CheckImageType(int resultCode) {
  const int type = m_Decoder->GetFrameType();
  if (m_FetchTimedOut && !IsPictureFrame(type)) return 1;
  return 0;
}

int CQlvMovieFile::GetCurrentFrame(int* resultCode, SObvCoreTime* time, bool* sameFrame) {
  const int state = m_Engine->GetState();
  SFrameFetchMode mode;
  mode.speed = m_Engine->GetSpeed();
  mode.playSpeed = m_Speed;
  mode.lowerTarget = state == REVERSING_FRAME;
  mode.walkBack = state == REVERSING_FRAME || state == PAUSED;
  mode.turn = m_Engine->IsReverseImage();
  return FetchCurrentFrame(mode, resultCode, time, sameFrame);
}

int CQlvMovieFile::FetchCurrentFrame(const SFrameFetchMode& mode, int* resultCode, SObvCoreTime* time,
                                     bool* sameFrame) {
  if (!m_Decoder) return QLV_FILE_FAILED;
  IQlvCoreAccess& core = GetQlvCoreAccess();
  *resultCode = 1;
  int frameIndex = -1;
  SObvCoreTime localTime = m_Begin;
  *sameFrame = false;
  int count = 0;
  int wanted = m_LastFrameIndex;
  const int previous = m_LastFrameIndex;
  bool stepping = false;
  const int speed = mode.speed;
  if (mode.lowerTarget) --wanted;

  while (count < kFetchPasses) {
    *resultCode = m_Decoder->GetCurrentFrame(*this, wanted, &localTime, &frameIndex);
    if (frameIndex == -1 && mode.resetOnMiss) m_LastFrameIndex = 0;
    const int type = m_Decoder->GetFrameType();
    if (mode.walkBack) {
      // Walk back over dependent frames to the frame they start from.
      if (count > kWalkBackPasses) break;
      if (!IsQlvDependentFrame(type) && type != QLV_FRAME_NONE) break;
      if (frameIndex == wanted) {
        --wanted;
        int back = -1;
        core.StepFrames(kQlvMovie, *this, &back);
      }
      ++count;
      if (!PollPause(1)) break;
      continue;
    }
    if (speed <= 2 || speed == QLV_SPEED_SLOW || frameIndex != -1) {
      if (!stepping) break;
      if (type == QLV_FRAME_MPEG4_P && frameIndex > m_LastFrameIndex + 1) {
        int back = -1;
        core.StepFrames(kQlvMovie, *this, &back);
        --wanted;
        ++count;
        continue;
      }
      core.PlayAtSpeed(kQlvMovie, *this, mode.playSpeed);
      break;
    }
    // Fast play found no frame: hold the recording and step it until one comes.
    if (!stepping) {
      core.PlayAtSpeed(kQlvMovie, *this, QlvSpeedSeconds(0));
      stepping = true;
    }
    int forward = 1;
    core.StepFrames(kQlvMovie, *this, &forward);
    ++wanted;
    ++count;
    if (!PollPause(1)) break;
  }

  if (*resultCode != 1 || frameIndex == -1) return QLV_FILE_FAILED;
  m_FrameTime = localTime;
  const auto turned = [&] {
    const int rotation = m_Decoder->GetPictureRotation();
    return mode.turn ? rotation == 0 : rotation == 180;
  };
  if (frameIndex == previous) {
    *sameFrame = true;
    // A picture shown already needs nothing more, unless it is to be turned: paused after
    // play the speed stays, and the turn must show at once.
    if (speed != 0 && m_Rotated == turned()) return QLV_FILE_OK;
  } else {
    m_LastFrameIndex = frameIndex;
  }
  core.GetCurrentTime(kQlvMovie, *this, time);
  if (!*sameFrame) {
    NoteFrameTime();
    *resultCode = m_Decoder->DecodeImage(*this);
    m_Rotated = false;
  }
  if (const bool turn = turned(); m_Rotated != turn) {
    m_Decoder->RotateImage(180);
    m_Rotated = !m_Rotated;
  }
  return QLV_FILE_OK;
}
