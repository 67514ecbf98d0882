/*
 * Joins the JPEG and the MPEG-4 side in one camera and forwards the calls that depend on the codec
 * to the side chosen by m_VideoCodec. The choice is read anew at each call, so a changed codec
 * takes effect with the next one. Camera inquiry replies are compared with the chosen codec, and a
 * mismatch leads to a switch command and a further inquiry until m_Correction stops it. The lists
 * of both sides are filled whichever codec is live.
 */
#include "core/drivers/jqm/CorvellJqmJpgAndMpeg4Camera.h"

#include "core/runtime/LogRouter.h"

CCorvellJqmJpgAndMpeg4Camera::CCorvellJqmJpgAndMpeg4Camera(bool quiet, int32_t panTiltKind)
    : CCamera(quiet),
      CCorvellJqmCamera(quiet, panTiltKind),
      CCorvellJqmJpgCamera(quiet, panTiltKind),
      CCorvellJqmMpeg4Camera(quiet, panTiltKind) {
  SetName("JQM JPEG & MPEG4 Camera");
  m_QualityKey = "JpQuality";
  // Has to precede SetUpCodecLists, which builds the quality list from it: five levels, starting
  // at (5 + 1) / 2 = 3.
  m_MaximumJpegQuality = 5;
  // Platform 2 makes ResolutionOfType answer with widths such as 320 instead of list codes.
  m_CameraPlatform.InitValue(2);
  // The camera starts on MPEG-4, value 1. The virtual Fill methods called from there resolve to
  // this class while its constructor runs, not to overrides in a model derived from it.
  SetUpCodecLists({{0, 8008}, {1, 8514}}, 1);
  m_AlarmSwitchKey1 = "ImAlmMotion";
  m_AlarmSwitchKey2 = "ImAlmSensor";
  m_StreamType.InitValue(0);
}

CCorvellJqmJpgAndMpeg4Camera::~CCorvellJqmJpgAndMpeg4Camera() = default;

bool CCorvellJqmJpgAndMpeg4Camera::SendPropertyRequest(int32_t index) {
  if (GetProperty(index) == &m_VideoCodec) m_InquiryPending.store(true);
  return IsJpegLive() ? CCorvellJqmJpgCamera::SendPropertyRequest(index)
                      : CCorvellJqmMpeg4Camera::SendPropertyRequest(index);
}

bool CCorvellJqmJpgAndMpeg4Camera::OnIdleCommand(os::CEvent* stopEvent) {
  if (IsSuspended()) return false;
  return IsJpegLive() ? CCorvellJqmJpgCamera::OnIdleCommand(stopEvent)
                      : CCorvellJqmMpeg4Camera::OnIdleCommand(stopEvent);
}

void CCorvellJqmJpgAndMpeg4Camera::OnSend(const CCommandBlock& command) {
  if (IsJpegLive())
    CCorvellJqmJpgCamera::OnSend(command);
  else
    CCorvellJqmMpeg4Camera::OnSend(command);
}

bool CCorvellJqmJpgAndMpeg4Camera::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  // The codec is checked before the reply goes to the live side, which still handles the inquiry
  // as usual.
  if (command.GetDescription() == "Camera Inquiry") CheckCodec(CStdStr(reply.Data.ToString().c_str()));
  return IsJpegLive() ? CCorvellJqmJpgCamera::OnReceived(reply, command)
                      : CCorvellJqmMpeg4Camera::OnReceived(reply, command);
}

void CCorvellJqmJpgAndMpeg4Camera::CheckCodec(const CStdStr& reply) {
  const int32_t codec = m_VideoCodec.GetValue();
  // A value other than the two single codecs has no counterpart to compare, so no correction is
  // attempted.
  if (codec != 0 && codec != 1) return;
  const bool jpeg = codec == 0;
  // The ampersands on both sides make the search match a whole parameter and not the beginning of
  // a longer value.
  if (reply.find(jpeg ? "&ImageCodec=jpeg&" : "&ImageCodec=mpeg4&") != std::string::npos) m_Correction.OnMatch();
  // A reply that does not name the other codec is no evidence of a mismatch, so nothing is sent.
  if (reply.find(jpeg ? "&ImageCodec=mpeg4&" : "&ImageCodec=jpeg&") == std::string::npos) return;
  // m_Correction decides whether to stay quiet, log and give up, or send the command, which keeps
  // a camera that refuses the codec from being asked forever.
  switch (m_Correction.OnMismatch(codec)) {
    case CJqmCodecCorrection::EStep::Quiet:
      return;
    case CJqmCodecCorrection::EStep::GiveUp: {
      CStdStr text;
      text.Format("OnReceived: The camera does not take the video codec %s; not asking again", jpeg ? "jpeg" : "mpeg4");
      Log(text.c_str(), eLogError);
      return;
    }
    case CJqmCodecCorrection::EStep::Correct:
      break;
  }
  OnDeviceNotUsed();
  CStdStr path;
  path.Format("/command/%s?ImageCodec=%s", m_CgiName.c_str(), jpeg ? "jpeg" : "mpeg4");
  SendGetCommand(path.c_str(), "Set Video Codec", CDataArray());
  // The new inquiry brings its reply back through CheckCodec, which shows whether the switch took
  // effect.
  m_InquiryPending.store(true);
}

bool CCorvellJqmJpgAndMpeg4Camera::CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply,
                                                  const CCommandBlock& command, CDateTime& time, bool& key) {
  // Under MPEG-4 the answer is false and the frame, time and key are left untouched.
  if (!IsJpegLive()) return false;
  return CCorvellJqmJpgCamera::CraftStoreData(frame, reply, command, time, key);
}

void CCorvellJqmJpgAndMpeg4Camera::OnThreadStart() {
  CCorvellJqmCamera::OnThreadStart();
  // A restarted thread begins with a fresh correction count, even after an earlier run gave up.
  m_Correction.Reset();
}

void CCorvellJqmJpgAndMpeg4Camera::SetResolutionByType(int32_t type) {
  if (IsJpegLive())
    CCorvellJqmJpgCamera::SetResolutionByType(type);
  else
    CCorvellJqmMpeg4Camera::SetResolutionByType(type);
}

void CCorvellJqmJpgAndMpeg4Camera::SetAlternateResolutionByType(int32_t type) {
  if (IsJpegLive())
    CCorvellJqmJpgCamera::SetAlternateResolutionByType(type);
  else
    CCorvellJqmMpeg4Camera::SetAlternateResolutionByType(type);
}

void CCorvellJqmJpgAndMpeg4Camera::FillResolutionList() {
  // Must come first: the JPEG lists below are copied from m_DefaultResolution, which this call
  // fills.
  CCorvellJqmMpeg4Camera::FillResolutionList();
  for (TListProperty<int32_t>* list :
       {&m_JpegResolutionList, &m_ScheduleJpegResolutionList, &m_AlarmJpegResolutionList}) {
    // Emptied before the copy, so a repeated fill does not depend on the old items.
    list->ClearItems(true);
    list->AssignItems(m_DefaultResolution);
  }
}

void CCorvellJqmJpgAndMpeg4Camera::FillFrameRateList() {
  // Both sides are filled so that the lists are ready when the codec changes later.
  CCorvellJqmMpeg4Camera::FillFrameRateList();
  CCorvellJqmJpgCamera::FillFrameRateList();
}

void CCorvellJqmJpgAndMpeg4Camera::FillQualityList() {
  CCorvellJqmMpeg4Camera::FillQualityList();
  CCorvellJqmJpgCamera::FillQualityList();
}

void CCorvellJqmJpgAndMpeg4Camera::SetUpStream(bool withPath) {
  if (IsJpegLive())
    CCorvellJqmJpgCamera::SetUpStream(withPath);
  else
    CCorvellJqmMpeg4Camera::SetUpStream(withPath);
}
