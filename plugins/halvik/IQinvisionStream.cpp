// The server-push JPEG stream: started with "/now.jpg", read one part per GetVideoFrame.

#include "plugins/halvik/IQinvision.h"

#include <algorithm>
#include <string>

#include "core/device/framing/HttpFraming.h"
#include "plugins/net/MultipartReader.h"
#include "platform/net/Socket.h"
#include "platform/os/TickCount.h"

namespace {

// The longest wait for a part header in one GetVideoFrame call. Longer silence is measured across
// calls through m_LastFrameTick.
constexpr int32_t kPartHeaderWaitMs = 1000;
// Far above the camera's largest picture; a larger length is a broken part.
constexpr int64_t kPictureLimit = 8 * 1024 * 1024;

// The power of two (1 to 8) by which the camera scales its largest picture down towards the
// width asked for.
int32_t DownscaleFactor(int32_t largestWidth, int32_t width) {
  // Guards the division; without a usable width the picture is asked for unscaled.
  if (width <= 0) return 1;
  // The ratio is rounded down to a power of two, so a scaled picture is never narrower than asked
  // for: 1600 / 320 = 5 gives 4 and a width of 400.
  const int32_t ratio = largestWidth / width;
  if (ratio >= 8) return 8;
  if (ratio >= 4) return 4;
  if (ratio > 1) return 2;
  return 1;
}

}  // namespace

int32_t CIQinvision::StartVideoStream() {
  // StopVideoStream takes the stream lock itself, so it is called before that lock is taken here.
  // A start that is then refused has still ended the earlier stream.
  CIQinvision::StopVideoStream();
  SLibDVideoSettings settings;
  {
    CSimpleLockGuard guard(m_ConfigurationLock);
    settings = m_VideoSettings;
  }
  CSimpleLockGuard guard(m_StreamLock);
  if (settings.codecName != "JPEG") return kLibDSessionNotSetUp;
  const int32_t factor = DownscaleFactor(m_LargestImage.width, settings.imageSize.width);
  if (const int32_t result = HttpGet(*m_StreamSocket, "/now.jpg?snap=spush&ds=%d", factor); result != kLibDDone) {
    return result;
  }
  m_Parts->Begin(CurrentTimeoutMs(), nullptr);
  // The silence is counted from here until the first picture, so a stream that never delivers one
  // also times out.
  m_LastFrameTick = os::GetTickCount();
  return kLibDDone;
}

int32_t CIQinvision::StopVideoStream() {
  CSimpleLockGuard guard(m_StreamLock);
  // Taking the lock first makes a stop wait for a GetVideoFrame in progress. Without an open
  // stream the call does nothing.
  if (m_StreamSocket->IsOpen()) CloseSocket(*m_StreamSocket);
  return kLibDDone;
}

int32_t CIQinvision::GetVideoFrame(SLibDFrame* frame) {
  if (frame == nullptr || frame->buffer == nullptr) return kLibDOutOfRange;
  std::string codecName;
  {
    CSimpleLockGuard guard(m_ConfigurationLock);
    codecName = m_VideoSettings.codecName;
  }
  CSimpleLockGuard guard(m_StreamLock);
  // The codec is checked at each call, so storing another codec ends the delivery although the
  // socket stays open.
  if (!m_StreamSocket->IsOpen() || codecName != "JPEG") return kLibDNothingDone;
  frame->kind = kLibDFrameJpeg;
  const int32_t timeoutMs = CurrentTimeoutMs();
  const int32_t length = ReadJpegPart(*m_StreamSocket, frame, timeoutMs);
  if (length < 0) return GetLastErrorCode();
  if (length > 0) {
    m_LastFrameTick = os::GetTickCount();
    return kLibDDone;
  }
  // The unsigned difference stays right when the tick counter wraps. Whole seconds are compared:
  // with a time-out of 3000 ms, 3.9 seconds of silence still count as 3 and give "no frame".
  const uint32_t silentSeconds = (os::GetTickCount() - m_LastFrameTick) / 1000;
  if (silentSeconds <= static_cast<uint32_t>(std::max(timeoutMs, 0) / 1000)) return kLibDNoFrame;
  SetLastErrorCode(kLibDTimeout);
  SetLastErrorText("No frame within the time-out");
  return kLibDTimeout;
}

int32_t CIQinvision::ReadJpegPart(net::CSocket& socket, SLibDFrame* frame, int32_t timeoutMs) {
  using EPart = plugins::CMultipartReader::EPart;
  // The failures below that set only a text are answered with this code, not with one left by an
  // earlier call.
  SetLastErrorCode(kLibDNothingDone);
  std::string header;
  switch (m_Parts->ReadHeader(socket, header, kPartHeaderWaitMs)) {
    case EPart::Read: break;
    case EPart::Nothing: return 0;
    default: return -1;
  }
  // A part that is not delivered is passed over, so that the next call finds the next part.
  const auto passOver = [&](const char* reason) {
    // Skipping comes first, so that the reason given here is the text that remains.
    m_Parts->SkipToBoundary(socket);
    SetLastErrorText(reason);
    return -1;
  };
  int64_t length = 0;
  switch (HttpFraming::ReadContentLength(reinterpret_cast<const uint8_t*>(header.data()), 0,
                                         static_cast<int32_t>(header.size()), &length)) {
    case HttpFraming::EFieldValue::Found: break;
    case HttpFraming::EFieldValue::Absent: return passOver("Content-Length not found");
    case HttpFraming::EFieldValue::Invalid: return passOver("Content-Length out of range");
  }
  // The limit also makes the casts to 32 bits below lossless.
  if (length < 1 || length > kPictureLimit) return passOver("Content-Length out of range");
  ILibDFrameBuffer& buffer = *frame->buffer;
  if (!buffer.Reserve(static_cast<int32_t>(length))) return passOver("No room for the picture");
  int32_t received = 0;
  if (m_Parts->ReadData(socket, buffer.GetData(), static_cast<int32_t>(length), length, &received, true) != EPart::Read) {
    return -1;
  }
  // Reached only when the read succeeded, so a failed part does not set a length.
  buffer.SetLength(received);
  return received;
}
