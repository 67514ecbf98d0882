// Live video and played recordings: the stream's start and stop (over HTTP or RTSP), the
// stream thread, and the frame queue the host takes frames from.

#include <new>
#include <string>

#include "plugins/common/CorvellCommon.h"
#include "plugins/common/FrameQueue.h"
#include "plugins/net/FrameQueueEntry.h"
#include "plugins/net/MediaStreamReader.h"
#include "plugins/net/RtpReassembler.h"
#include "plugins/net/RtspSession.h"
#include "platform/net/Socket.h"
#include "platform/os/Event.h"
#include "platform/os/Thread.h"
#include "platform/os/TickCount.h"

namespace {

constexpr int32_t kRtspMode = 1;
constexpr uint32_t kBetweenReadsMs = 1;
constexpr int32_t kRtspHandshakeTimeoutMs = 40000;
constexpr size_t kPlaybackPathLimit = 259;

}  // namespace

int32_t CCorvellCommon::SetFrameQueueLimit(uint32_t count) {
  m_FrameQueue->SetLimit(count);
  return kLibDDone;
}

int32_t CCorvellCommon::GetVideoFrame(SLibDFrame* frame) { return m_FrameQueue->GetVideoFrame(frame); }

std::string CCorvellCommon::GetCameraPositionText() const { return m_StreamReader->GetCameraPositionText(); }

// Decodes the stream reader's position text, which needs at least 23 characters: 8 of prefix, 3
// flags and 3 times 4 digits. An axis whose flag is not '1' is taken as zero.
int32_t CCorvellCommon::GetCameraPosition(SLibDCameraPosition* position) {
  if (position == nullptr) return kLibDOutOfRange;
  const std::string text = m_StreamReader->GetCameraPositionText();
  if (text.size() < 23 || text.compare(0, 8, "CamPos: ") != 0) return kLibDNothingDone;
  // "%3s%4x%4x%4x": three flags, then pan, tilt and zoom as four hexadecimal digits each.
  const std::string flags = text.substr(8, 3);
  int32_t raw[3] = {};
  for (size_t field = 0; field < 3; ++field) {
    const std::string digits = text.substr(11 + 4 * field, 4);
    if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return kLibDNothingDone;
    raw[field] = static_cast<int32_t>(std::stoul(digits, nullptr, 16));
  }
  int32_t rotation = 0;
  {
    CSimpleLockGuard guard(m_ConfigurationLock);
    rotation = m_VideoSettings.rotation;
  }
  const int64_t sign = rotation == 180 ? -1 : 1;
  if (text.size() >= 24 && text[23] == 'M') position->moving = true;
  int32_t zoomA = 0;
  int32_t zoomB = 0;
  if (!ConvertZoomPosition(flags[2] == '1' ? raw[2] : 0, &zoomA, &zoomB)) return kLibDNothingDone;
  position->zoomA = zoomA;
  position->zoomB = zoomB;
  int64_t pan = 0;
  if (m_PanTiltInfo.panSpan.maximum != 0 && flags[0] == '1') {
    // The count is signed 16-bit (FFFF is -1) and is widened first, since the product can pass 32
    // bits. With an angle maximum of 100 and a span maximum of 1000, raw 01F4 is 500: 500 * 100 *
    // 10000 / 1000 / 10 = 50000, thousandths of the angle's unit.
    pan = int64_t{static_cast<int16_t>(raw[0])} * m_PanTiltInfo.panAngle.maximum * 10000 /
          m_PanTiltInfo.panSpan.maximum / 10;
  }
  int64_t tilt = 0;
  if (m_PanTiltInfo.tiltSpan.maximum != 0 && flags[1] == '1') {
    // The offset ends up subtracted at either rotation, because the result is multiplied by sign
    // again. Raw 300 with offset 100 scales 200 normally; at 180 it scales 400, which is then
    // negated.
    tilt = (int64_t{static_cast<int16_t>(raw[1])} - sign * m_PanTiltInfo.tiltOffset) * m_PanTiltInfo.tiltAngle.maximum *
           10000 / m_PanTiltInfo.tiltSpan.maximum / 10;
  }
  position->pan = static_cast<int32_t>(sign * pan);
  position->tilt = static_cast<int32_t>(sign * tilt);
  return kLibDDone;
}

int32_t CCorvellCommon::StartVideoStream() {
  // Held until the start is finished. StopVideoStream below takes the same lock again on this
  // thread, so it has to be a lock its holder can re-enter.
  CSimpleLockGuard control(m_StreamControlLock);
  // Another thread's stop gives the lock up while it joins the stream thread; a start slipping in
  // then would have its new connection closed by that stop.
  if (m_StopInProgress) return kLibDNothingDone;
  StopVideoStream();

  const SLibDConnectInfo info = CCameraHttpClient::GetConnectInfo();
  SLibDVideoSettings video;
  {
    CSimpleLockGuard guard(m_ConfigurationLock);
    video = m_VideoSettings;
  }
  m_StreamCodecName = video.codecName;
  if (info.streamMode == kRtspMode) {
    const int32_t opened = OpenRtspStream(info, "/media/video" + std::to_string(video.channelNumber), false, 1);
    if (opened != kLibDDone) return opened;
  } else {
    m_Rtsp = false;
    HttpGet(m_StreamReader->Socket(), "/image%d", video.channelNumber);
    if (!m_StreamReader->IsOpen()) return GetLastErrorCode();
  }
  return RunStream(info, video.codecName);
}

int32_t CCorvellCommon::StartEdgeStoragePlayback(const SLibDPlaybackRequest* request) {
  if (request == nullptr || request->clip.streamName.find_first_of("\r\n") != std::string::npos) {
    return kLibDOutOfRange;
  }
  const std::string path = "/media/" + plugins::CCameraHttpClient::PercentEncode(request->clip.streamName);
  // Measured after encoding. "/media/" takes 7 characters, which leaves 252 for the name: 84 bytes
  // if each one is escaped to three characters.
  if (path.size() > kPlaybackPathLimit) return kLibDOutOfRange;
  CSimpleLockGuard control(m_StreamControlLock);
  if (m_StopInProgress) return kLibDNothingDone;
  StopVideoStream();

  const SLibDConnectInfo info = CCameraHttpClient::GetConnectInfo();
  std::string liveCodecName;
  {
    CSimpleLockGuard guard(m_ConfigurationLock);
    liveCodecName = m_VideoSettings.codecName;
  }
  // The frame queue stays free during the handshake: the host may take frames meanwhile.
  const int32_t opened = OpenRtspStream(info, path, true, request->scale);
  if (opened != kLibDDone) return opened;
  // Written while no stream thread runs: the old one was joined above and RunStream starts the
  // next, so the thread can read the name without a lock.
  m_StreamCodecName = request->clip.imageCodec;
  return RunStream(info, liveCodecName);
}

// Sets both time-outs to 60 seconds, then reads the edge storage one back, so that the session
// follows what the camera reports. Without a usable number, or with 0, the session keeps the
// time-out it had and the start goes on.
bool CCorvellCommon::PrepareRtspTimeout() {
  if (SendCommand("/command/camera.cgi?RTSPTimeout=60") != kLibDDone) return false;
  if (SendCommand("/command/edgestorage.cgi?EsRTSPRec1Timeout=60") != kLibDDone) return false;
  std::string reply;
  if (!InquireGroup("edgestorage", reply)) return false;
  std::string text;
  int32_t seconds = 0;
  if (FindReplyValue(reply, "EsRTSPRec1Timeout=", text) && ReadLeadingInt(text, seconds) && seconds != 0) {
    m_RtspSession->SetSessionTimeout(seconds);
  }
  return true;
}

int32_t CCorvellCommon::OpenRtspStream(const SLibDConnectInfo& info, const std::string& path, bool playback,
                                       int32_t scale) {
  if (!PrepareRtspTimeout()) return kLibDNothingDone;
  m_Rtsp = true;
  if (!m_RtpReassembler->Begin(playback, info.timeoutMs, m_StopEvent.get())) return kLibDNothingDone;
  int32_t port = plugins::CRtspSession::kDefaultRtspPort;
  {
    // The camera's own RTSP port, when its settings name one.
    CSimpleLockGuard guard(m_ConfigurationLock);
    if (m_VideoSettings.rtspPort > 0 && m_VideoSettings.rtspPort <= 65535) port = m_VideoSettings.rtspPort;
  }
  const std::string url = "rtsp://" + info.hostName + ":" + std::to_string(port) + path;
  if (!m_RtspSession->Open(url, port, kRtspHandshakeTimeoutMs, scale, m_StopEvent.get())) {
    if (m_RtspSession->IsRtpOpen()) {
      m_RtspSession->CloseSockets();
      // Refused credentials stay what they are, as over HTTP.
      if (GetLastErrorCode() != kLibDUnauthorized) SetLastErrorCode(kLibDSessionNotSetUp);
    }
    // The reassembler was begun before the handshake, so a failed handshake has to end it here;
    // StopStream ends it only while m_Rtsp is set.
    m_RtpReassembler->End();
    m_Rtsp = false;
    return GetLastErrorCode();
  }
  return kLibDDone;
}

int32_t CCorvellCommon::RunStream(const SLibDConnectInfo& info, const std::string& liveCodecName) {
  plugins::SStreamSettings settings;
  settings.CodecName = m_StreamCodecName;
  settings.DataLengthKey = m_DataLengthKey;
  settings.TimeoutMs = info.timeoutMs;
  settings.AcceptH264Slice = [this](int32_t header, bool positionSeen) {
    return AcceptH264Slice(header, positionSeen);
  };
  settings.Stop = m_StopEvent.get();
  m_StreamReader->Begin(settings);
  // Has to come before the thread starts: it settles the buffer size and the tick the loss rule
  // counts from. On failure the connection is already open, so the stop closes it.
  if (!m_FrameQueue->BeginStream(liveCodecName == "JPEG", os::GetTickCount())) {
    StopVideoStream();
    return kLibDFrameTooLarge;
  }
  // A stop leaves this set; a thread started with it would leave its loop before the first read.
  m_StopFlag = false;
  if (!m_StreamThread->Start([this] { return StreamThreadProc(); })) {
    StopVideoStream();
    return kLibDNothingDone;
  }
  return kLibDDone;
}

int32_t CCorvellCommon::StopVideoStream() {
  // Signalled before the control lock is waited for: a start that holds it is in its
  // handshake, which the signal ends.
  {
    CSimpleLockGuard signal(m_StopSignalLock);
    ++m_PendingStops;
    m_StopEvent->Set();
  }
  const int32_t result = StopStream();
  CSimpleLockGuard signal(m_StopSignalLock);
  // The event stays set until the last overlapping stop is through. With two pending, the first to
  // finish brings the count to 1; resetting the event then could let a start's handshake run on
  // while the second stop waits for the lock.
  if (--m_PendingStops == 0) m_StopEvent->Reset();
  return result;
}

int32_t CCorvellCommon::StopStream() {
  {
    CSimpleLockGuard control(m_StreamControlLock);
    if (!m_StreamReader->IsOpen() && !m_RtspSession->IsOpen() && !m_StreamThread->IsValid()) return kLibDDone;
    if (m_StopInProgress) return kLibDNothingDone;
    m_StopInProgress = true;
  }
  // Only this stop touches the thread's handle until the mark is cleared; the others look
  // at it and at the connection under the lock.
  m_StopFlag = true;
  // The thread uses the session, the reassembler and the reader, so it is joined before they are
  // closed. When a start makes this call, it still holds the control lock during the join: code on
  // the stream thread must not wait for that lock.
  if (m_StreamThread->IsValid()) m_StreamThread->Join(os::kInfinite);
  CSimpleLockGuard control(m_StreamControlLock);
  m_StreamThread->Close();
  if (m_Rtsp) {
    m_RtspSession->Close(m_KeepRtspSession);
    m_RtpReassembler->End();
    m_Rtsp = false;
  }
  m_StreamReader->Close();
  m_FrameQueue->Clear();
  m_StopInProgress = false;
  return kLibDDone;
}

uint32_t CCorvellCommon::StreamThreadProc() {
  const int32_t timeoutMs = CurrentTimeoutMs();
  bool waitForKeyFrame = false;
  while (!m_StopFlag) {
    plugins::FrameQueueEntry entry;
    // Asked again for each read: a frame that proves too large is lost, but raises the size for
    // the next one.
    const int32_t size = m_FrameQueue->FrameBytes();
    entry.data.reset(new (std::nothrow) unsigned char[size]);
    int32_t status = kLibDTimeout;
    if (entry.data) {
      entry.capacity = size;
      if (m_Rtsp) {
        status = m_RtpReassembler->ReadRtpFrame(m_StreamCodecName, entry);
        m_RtspSession->SendKeepAlive();
      } else {
        status = m_StreamReader->ReadHttpFrame(entry);
      }
    }
    m_FrameQueue->OnStreamFrame(entry, waitForKeyFrame, status, timeoutMs, os::GetTickCount());
    // Pauses between reads, so that reads failing at once do not spin, and wakes early when a stop
    // sets the event.
    os::WaitForSingleObject(*m_StopEvent, kBetweenReadsMs);
  }
  return 0;
}
