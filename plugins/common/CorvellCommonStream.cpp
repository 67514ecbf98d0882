// Live video: the stream's start and stop, the stream thread, and the frame queue the host
// takes frames from.

#include <new>

#include "plugins/common/CorvellCommon.h"
#include "plugins/common/FrameQueue.h"
#include "plugins/net/FrameQueueEntry.h"
#include "plugins/net/MediaStreamReader.h"
#include "platform/net/Socket.h"
#include "platform/os/Event.h"
#include "platform/os/Thread.h"

namespace {

constexpr int32_t kRtspMode = 1;
constexpr uint32_t kBetweenReadsMs = 1;

}  // namespace

int32_t CCorvellCommon::SetFrameQueueLimit(uint32_t count) {
  m_FrameQueue->SetLimit(count);
  return kLibDDone;
}

int32_t CCorvellCommon::GetVideoFrame(SLibDFrame* frame) { return m_FrameQueue->GetVideoFrame(frame); }

std::string CCorvellCommon::GetCameraPositionText() const { return m_StreamReader->GetCameraPositionText(); }

int32_t CCorvellCommon::StartVideoStream() {
  CSimpleLockGuard control(m_StreamControlLock);
  if (m_StopInProgress) return kLibDNothingDone;
  StopVideoStream();

  const SLibDConnectInfo info = CCameraHttpClient::GetConnectInfo();
  SLibDVideoSettings video;
  {
    CSimpleLockGuard guard(m_ConfigurationLock);
    video = m_VideoSettings;
  }
  if (info.streamMode == kRtspMode) {
    SetLastErrorCode(kLibDNothingDone);
    SetLastErrorText("RTSP streams are not available");
    return kLibDNothingDone;
  }
  HttpGet(m_StreamReader->Socket(), "/image%d", video.channelNumber);
  if (!m_StreamReader->IsOpen()) return GetLastErrorCode();

  plugins::SStreamSettings settings;
  settings.CodecName = video.codecName;
  settings.DataLengthKey = m_DataLengthKey;
  settings.TimeoutMs = info.timeoutMs;
  settings.AcceptH264Slice = [this](int32_t header, bool positionSeen) {
    return AcceptH264Slice(header, positionSeen);
  };
  settings.Stop = m_StopEvent.get();
  m_StreamReader->Begin(settings);
  if (!m_FrameQueue->BeginStream(video.codecName == "JPEG")) {
    StopVideoStream();
    return kLibDFrameTooLarge;
  }
  m_StopFlag = false;
  if (!m_StreamThread->Start([this] { return StreamThreadProc(); })) {
    StopVideoStream();
    return kLibDNothingDone;
  }
  return kLibDDone;
}

int32_t CCorvellCommon::StopVideoStream() {
  {
    CSimpleLockGuard control(m_StreamControlLock);
    if (!m_StreamReader->IsOpen() && !m_StreamThread->IsValid()) return kLibDDone;
    if (m_StopInProgress) return kLibDNothingDone;
    m_StopInProgress = true;
  }
  // Only this stop touches the thread's handle until the mark is cleared; the others look
  // at it and at the connection under the lock.
  m_StopFlag = true;
  m_StopEvent->Set();
  if (m_StreamThread->IsValid()) m_StreamThread->Join(os::kInfinite);
  CSimpleLockGuard control(m_StreamControlLock);
  m_StreamThread->Close();
  m_StopEvent->Reset();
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
    const int32_t size = m_FrameQueue->FrameBytes();
    entry.data.reset(new (std::nothrow) unsigned char[size]);
    int32_t status = kLibDTimeout;
    if (entry.data) {
      entry.capacity = size;
      status = m_StreamReader->ReadHttpFrame(entry);
    }
    m_FrameQueue->OnStreamFrame(entry, waitForKeyFrame, status, m_StreamReader->LastFrameTick(), timeoutMs);
    os::WaitForSingleObject(*m_StopEvent, kBetweenReadsMs);
  }
  return 0;
}
