// The server-push JPEG stream: started with "/now.jpg", read one part per GetVideoFrame.

#include "plugins/halvik/IQinvision.h"

#include <algorithm>
#include <string>

#include "core/runtime/TextRoutines.h"
#include "platform/net/Socket.h"
#include "platform/os/TickCount.h"

namespace {

constexpr int32_t kPartHeaderBytes = 1023;
constexpr int32_t kPartHeaderWaitMs = 1000;
// Far above the camera's largest picture; a larger length is a broken part.
constexpr int64_t kPictureLimit = 32 * 1024 * 1024;

// The power of two (1 to 8) by which the camera scales its largest picture down towards the
// width asked for.
int32_t DownscaleFactor(int32_t largestWidth, int32_t width) {
  if (width <= 0) return 1;
  const int32_t ratio = largestWidth / width;
  if (ratio >= 8) return 8;
  if (ratio >= 4) return 4;
  if (ratio > 1) return 2;
  return 1;
}

// The value of the part header's length line, whose name is matched without case as HTTP
// names are; false when there is none.
bool ReadContentLength(const char* header, int64_t& length) {
  static const std::string kName = "content-length:";
  const std::string lowered = ToLowerText(header);
  const size_t at = lowered.find(kName);
  if (at == std::string::npos) return false;
  return ScanDecimalNumber(std::string_view(lowered).substr(at + kName.size()), length, -1, kPictureLimit + 1) != 0;
}

}  // namespace

int32_t CIQinvision::StartVideoStream() {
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
  m_LastFrameTick = os::GetTickCount();
  return kLibDDone;
}

int32_t CIQinvision::StopVideoStream() {
  CSimpleLockGuard guard(m_StreamLock);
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
  if (!m_StreamSocket->IsOpen() || codecName != "JPEG") return kLibDNothingDone;
  frame->kind = kLibDFrameJpeg;
  const int32_t timeoutMs = CurrentTimeoutMs();
  const int32_t length = ReadJpegPart(*m_StreamSocket, frame, timeoutMs);
  if (length < 0) return GetLastErrorCode();
  if (length > 0) {
    m_LastFrameTick = os::GetTickCount();
    return kLibDDone;
  }
  const uint32_t silentSeconds = (os::GetTickCount() - m_LastFrameTick) / 1000;
  return silentSeconds > static_cast<uint32_t>(std::max(timeoutMs, 0) / 1000) ? kLibDTimeout : kLibDNoFrame;
}

int32_t CIQinvision::ReadJpegPart(net::CSocket& socket, SLibDFrame* frame, int32_t timeoutMs) {
  SetLastErrorCode(kLibDNothingDone);
  char header[kPartHeaderBytes + 1];
  const int32_t taken = ReceiveHttpHeader(socket, header, kPartHeaderBytes, kPartHeaderWaitMs);
  if (taken < 1) return taken;
  int64_t length = 0;
  if (!ReadContentLength(header, length)) {
    SetLastErrorText("Content-Length not found");
    return -1;
  }
  if (length < 1 || length > kPictureLimit) {
    SetLastErrorText("Content-Length out of range");
    return -1;
  }
  ILibDFrameBuffer& buffer = *frame->buffer;
  if (!buffer.Reserve(static_cast<int32_t>(length))) {
    SetLastErrorText("No room for the picture");
    return -1;
  }
  const int32_t received = ReceiveExact(socket, buffer.GetData(), static_cast<int32_t>(length), timeoutMs);
  if (received != length) {
    if (received >= 0) SetLastErrorText("Picture cut short");
    return -1;
  }
  buffer.SetLength(received);
  return received;
}
