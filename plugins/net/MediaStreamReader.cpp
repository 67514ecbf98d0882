/*
 * Turns a camera's live HTTP stream into one frame per ReadHttpFrame call. Begin must come first:
 * it sets the settings, the empty stream buffer and the silence clock. JPEG pictures come part by
 * part through the multipart reader; MPEG-4 and H.264 bytes gather in the stream buffer, are cut
 * at start codes by ReadStreamUnit and joined by ReadElementaryFrame until a picture unit
 * completes the frame. Both ways pick up the camera position text as they go and report failures
 * through the client's last error, whose text also tells a frame that is too large from a failed
 * receive.
 */
#include "plugins/net/MediaStreamReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "core/device/framing/HttpFraming.h"
#include "core/runtime/TextRoutines.h"
#include "plugins/base/LibraryDevice.h"
#include "plugins/net/CameraHttpClient.h"
#include "plugins/net/FrameQueueEntry.h"
#include "plugins/net/MultipartReader.h"
#include "platform/net/Socket.h"
#include "platform/os/TickCount.h"
#include "platform/os/Waitable.h"

namespace plugins {

namespace {

constexpr int32_t kPartHeaderWaitMs = 1000;
// The picture's comment segment, behind its start-of-image and comment markers.
constexpr int32_t kCommentOffset = 6;
constexpr int32_t kCommentBytes = 256;
constexpr std::string_view kPictureLengthKey = "DataLen: ";
constexpr int32_t kFreeBehindWrite = 65536;
constexpr uint32_t kReceiveRetryMs = 10;
constexpr const char* kBufferTooSmall = "Buffer too small";
constexpr const char* kUnitTooLarge = "Unit too large";

// The number behind the key as scanf's "<key> %d" reads it; false when the key or the
// number is missing.
bool ReadNumberBehind(std::string_view text, std::string_view key, int64_t& value) {
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return false;
  return ScanDecimalNumber(text.substr(at + key.size()), value) != 0;
}

// The bytes up to the first zero byte, as a text.
std::string_view AsText(const unsigned char* data, size_t length) {
  const void* zero = std::memchr(data, 0, length);
  if (zero != nullptr) length = static_cast<size_t>(static_cast<const unsigned char*>(zero) - data);
  return std::string_view(reinterpret_cast<const char*>(data), length);
}

}  // namespace

CMediaStreamReader::CMediaStreamReader(CCameraHttpClient& client)
    : m_Client(client), m_Socket(std::make_unique<net::CSocket>()), m_Parts(std::make_unique<CMultipartReader>(client)) {}

CMediaStreamReader::~CMediaStreamReader() = default;

bool CMediaStreamReader::IsOpen() const { return m_Socket->IsOpen(); }

void CMediaStreamReader::Begin(const SStreamSettings& settings) {
  m_Settings = settings;
  // A failed allocation leaves the pointer null instead of throwing, and ReadStreamUnit then
  // returns 0.
  if (!m_StreamBuffer) m_StreamBuffer.reset(new (std::nothrow) unsigned char[kStreamBufferBytes]);
  m_ReadPosition = m_SearchPosition = m_WritePosition = 0;
  m_Skipping = false;
  m_Parts->Begin(settings.TimeoutMs, settings.Stop);
  MarkFrame();
}

void CMediaStreamReader::Close() {
  if (m_Socket->IsOpen()) CCameraHttpClient::CloseSocket(*m_Socket);
  m_StreamBuffer.reset();
}

void CMediaStreamReader::MarkFrame() { m_LastFrameTick = os::GetTickCount(); }

bool CMediaStreamReader::IsSilentTooLong() const {
  // Unsigned subtraction keeps the difference right when the tick counter wraps round to zero.
  // Both sides are cut to whole seconds, so with a time-out of 5000 ms the silence is too long
  // from 6000 ms on: 5999 / 1000 is 5, which is not more than 5.
  const uint32_t silentSeconds = (os::GetTickCount() - m_LastFrameTick) / 1000;
  return silentSeconds > static_cast<uint32_t>(std::max(m_Settings.TimeoutMs, 0) / 1000);
}

int32_t CMediaStreamReader::NothingYet() const { return IsSilentTooLong() ? TimedOut() : kLibDNoFrame; }

int32_t CMediaStreamReader::TimedOut() const {
  m_Client.SetLastErrorCode(kLibDTimeout);
  m_Client.SetLastErrorText("No frame within the time-out");
  return kLibDTimeout;
}

bool CMediaStreamReader::ParseCameraPosition(const unsigned char* data, size_t length) {
  std::string text;
  if (!FindCameraPosition(data, std::min<size_t>(length, kCommentBytes), text)) return false;
  SetCameraPositionText(text);
  return true;
}

std::string CMediaStreamReader::GetCameraPositionText() const {
  CSimpleLockGuard guard(m_PositionLock);
  return m_PositionText;
}

void CMediaStreamReader::SetCameraPositionText(const std::string& text) {
  CSimpleLockGuard guard(m_PositionLock);
  m_PositionText = text;
}

int32_t CMediaStreamReader::ReadHttpFrame(FrameQueueEntry& entry) {
  if (!m_Socket->IsOpen()) return kLibDNothingDone;
  if (m_Settings.CodecName == "JPEG") return ReadJpegFrame(entry);
  if (m_Settings.CodecName == "MPEG4") return ReadElementaryFrame(entry, false);
  if (m_Settings.CodecName == "H.264") return ReadElementaryFrame(entry, true);
  return kLibDNothingDone;
}

int32_t CMediaStreamReader::ReadJpegFrame(FrameQueueEntry& entry) {
  entry.kind = kLibDFrameJpeg;
  const int32_t length = ReadHttpJpegPart(entry.data.get(), entry.capacity, m_Settings.TimeoutMs);
  if (length < 0) {
    // Only this text tells a picture that did not fit from other failures, so ReadHttpJpegPart
    // must set the same constant. Such a picture shows that the stream is alive, hence the
    // restarted silence clock.
    if (m_Client.GetLastErrorText() == kBufferTooSmall) {
      MarkFrame();
      m_Client.SetLastErrorCode(kLibDFrameTooLarge);
    }
    return m_Client.GetLastErrorCode();
  }
  if (length > 0) {
    entry.length = length;
    MarkFrame();
    return kLibDDone;
  }
  return NothingYet();
}

int32_t CMediaStreamReader::ReadHttpJpegPart(unsigned char* buffer, int32_t capacity, int32_t timeoutMs) {
  // Clears the code of an earlier failure: ReadJpegFrame returns the code after -1, and the paths
  // below that set only a text would otherwise report the old one.
  m_Client.SetLastErrorCode(kLibDNothingDone);
  std::string header;
  switch (m_Parts->ReadHeader(*m_Socket, header, kPartHeaderWaitMs)) {
    case CMultipartReader::EPart::Read: break;
    case CMultipartReader::EPart::Nothing: return 0;
    default: return -1;
  }
  std::string key = m_Settings.DataLengthKey;
  if (!key.empty() && key.back() == ':') key.pop_back();
  int64_t partLength = -1;
  if (HttpFraming::ReadLengthField(reinterpret_cast<const uint8_t*>(header.data()), 0, static_cast<int32_t>(header.size()),
                                   key.c_str(), &partLength) != HttpFraming::EFieldValue::Found ||
      partLength < 1) {
    partLength = -1;  // the picture runs to the next boundary
  }
  if (partLength > kEnlargedFrameBytes) return PassOver("Part length out of range");
  // An unknown length of -1 passes this test for any capacity from 0 up; ReadData then reports a
  // picture that outgrows the buffer.
  if (buffer == nullptr || capacity < partLength) return PassOver(kBufferTooSmall);
  int32_t length = 0;
  switch (m_Parts->ReadData(*m_Socket, buffer, capacity, partLength, &length)) {
    case CMultipartReader::EPart::Read: break;
    case CMultipartReader::EPart::TooLarge: m_Client.SetLastErrorText(kBufferTooSmall); return -1;
    default: return -1;
  }

  // The window ends at byte 262 or at the picture's end: 5000 bytes give a window of 256, 100
  // bytes give 94, and 6 or fewer give none.
  const int32_t commentEnd = std::min(length, kCommentOffset + kCommentBytes);
  if (commentEnd > kCommentOffset) {
    const size_t windowLength = static_cast<size_t>(commentEnd - kCommentOffset);
    std::string position;
    if (FindCameraPosition(buffer + kCommentOffset, windowLength, position)) SetCameraPositionText(position);
    // The picture's own length, when the part's is shorter.
    int64_t pictureLength = 0;
    // With a part length of 20000 and "DataLen: 20500" in the comment, 500 more bytes are read in
    // behind the first 20000. A number that is not larger than the part's length, or that exceeds
    // the capacity, is ignored.
    if (partLength > 0 &&
        ReadNumberBehind(AsText(buffer + kCommentOffset, windowLength), kPictureLengthKey, pictureLength) &&
        pictureLength > partLength && pictureLength <= capacity) {
      int32_t rest = 0;
      if (m_Parts->ReadData(*m_Socket, buffer + partLength, static_cast<int32_t>(capacity - partLength),
                            pictureLength - partLength, &rest) != CMultipartReader::EPart::Read) {
        return -1;
      }
      length = static_cast<int32_t>(pictureLength);
    }
  }
  const int32_t end = FindJpegEnd(length, buffer);
  if (end >= 0) return end;
  // A part shorter than its length leaves the rest of its picture before the next boundary.
  if (partLength > 0) return PassOver("Picture incomplete");
  m_Client.SetLastErrorText("Picture incomplete");
  return -1;
}

int32_t CMediaStreamReader::PassOver(const char* reason) {
  // The skip comes before the text is set, so that the reason is what remains as the last error
  // for ReadJpegFrame to compare.
  m_Parts->SkipToBoundary(*m_Socket);
  m_Client.SetLastErrorText(reason);
  return -1;
}

// Three offsets divide the stream buffer: undelivered bytes start at the read position, those
// before the search position have been searched, and the write position ends the data. A unit ends
// where the next start code begins, so it is delivered only once that code has arrived. Bytes of
// an unfinished unit stay for the next call.
int32_t CMediaStreamReader::ReadStreamUnit(unsigned char* buffer, int32_t capacity, StartCodeFinder finder,
                                           int32_t codeLength, int32_t timeoutMs) {
  m_Client.SetLastErrorCode(kLibDNothingDone);
  // Limits the receives per call, not the elapsed time: 5000 ms allow 500 of them, and less than
  // 10 ms allow none.
  const int32_t attempts = timeoutMs / static_cast<int32_t>(kReceiveRetryMs);
  if (attempts <= 0 || !m_StreamBuffer) return 0;
  unsigned char* const base = m_StreamBuffer.get();
  net::SSocketWait wait;
  wait.Abort = m_Settings.Stop;
  wait.TimeoutMs = static_cast<uint32_t>(timeoutMs);
  for (int32_t attempt = 0;;) {
    if (m_WritePosition - m_SearchPosition > codeLength) {
      const unsigned char* code =
          finder(base + m_SearchPosition, static_cast<size_t>(m_WritePosition - m_SearchPosition));
      if (code != nullptr) {
        const auto at = static_cast<int32_t>(code - base);
        const int32_t unit = at - m_ReadPosition;
        // Returns before any position moves, so the same unit is found again at the next call
        // unless the caller sets m_Skipping.
        if (!m_Skipping && unit > capacity) {
          m_Client.SetLastErrorText(kUnitTooLarge);
          return -1;
        }
        if (!m_Skipping) std::memcpy(buffer, base + m_ReadPosition, static_cast<size_t>(unit));
        m_ReadPosition = at;
        m_SearchPosition = at + codeLength;
        // A skipped unit ends at the code just found; the flag is cleared and the search goes on
        // for the unit that starts there.
        if (!std::exchange(m_Skipping, false)) return unit;
        continue;
      }
      // The last codeLength - 1 bytes are searched again next time, because a start code may be
      // split between two receives.
      m_SearchPosition = m_WritePosition - (codeLength - 1);
    }
    // Moves the undelivered bytes to the front. With read at 900000, write at 1000000 and a 4-byte
    // code, 100000 bytes move and the search position goes from 999997 to 99997. At least 65536
    // bytes are free afterwards, so the receive below has room.
    if (kStreamBufferBytes - m_WritePosition < kFreeBehindWrite) {
      // A unit that fills the buffer cannot be delivered: it is dropped up to the next start
      // code, keeping the bytes that may begin one.
      const bool tooLarge = m_WritePosition - m_ReadPosition > kStreamBufferBytes - kFreeBehindWrite;
      if (tooLarge) m_ReadPosition = m_SearchPosition = m_WritePosition - (codeLength - 1);
      const int32_t unread = m_WritePosition - m_ReadPosition;
      std::memmove(base, base + m_ReadPosition, static_cast<size_t>(unread));
      m_SearchPosition -= m_ReadPosition;
      m_ReadPosition = 0;
      m_WritePosition = unread;
      // An oversized unit is reported once; while it is still being skipped, later refills drop
      // its bytes silently.
      if (tooLarge && !m_Skipping) {
        m_Skipping = true;
        m_Client.SetLastErrorText(kUnitTooLarge);
        return -1;
      }
    }
    switch (m_Socket->WaitReadable(wait)) {
      case net::ESocketEnd::Done: break;
      case net::ESocketEnd::Timeout:
      case net::ESocketEnd::Abort: return 0;
      default: m_Client.SetSocketErrorText(); return -1;
    }
    if (attempt > 0) os::Sleep(kReceiveRetryMs);
    size_t got = 0;
    net::SSocketWait now;
    now.TimeoutMs = 0;
    switch (m_Socket->Receive(base + m_WritePosition, static_cast<size_t>(kStreamBufferBytes - m_WritePosition), now,
                              &got)) {
      case net::ESocketEnd::Done:
      case net::ESocketEnd::Timeout: break;
      default: m_Client.SetSocketErrorText(); return -1;
    }
    m_WritePosition += static_cast<int32_t>(got);
    if (++attempt >= attempts) return 0;
  }
}

// Appends units to the entry until a picture unit ends the frame, so headers sent ahead of a
// picture are delivered with it.
int32_t CMediaStreamReader::ReadElementaryFrame(FrameQueueEntry& entry, bool h264) {
  entry.kind = kLibDFrameUnknown;
  entry.length = 0;
  if (entry.capacity <= 0 || !entry.data) return kLibDNothingDone;
  const StartCodeFinder finder = h264 ? FindH264StartCode : FindMpeg4StartCode;
  const int32_t codeLength = h264 ? 4 : 3;
  bool positionSeen = false;
  for (;;) {
    unsigned char* const unit = entry.data.get() + entry.length;
    const int32_t length =
        ReadStreamUnit(unit, entry.capacity - entry.length, finder, codeLength, m_Settings.TimeoutMs);
    if (length < 0) {
      if (m_Client.GetLastErrorText() != kUnitTooLarge) return m_Client.GetLastErrorCode();
      // A unit larger than a whole frame would be met again at every read.
      if (entry.length == 0) m_Skipping = true;
      // If the entry already held units, the refused one may only have lacked room; it stays in
      // the stream buffer and the next read offers it the whole capacity.
      m_Client.SetLastErrorCode(kLibDFrameTooLarge);
      return kLibDFrameTooLarge;
    }
    if (length == 0) return NothingYet();
    bool keep = true;
    if (!h264) {
      const int32_t code = length > 3 ? unit[3] : -1;
      if (code == 0xB0) {
        entry.kind = kLibDFrameMpeg4Key;
      } else if (code == 0xB2) {
        // User data is not kept: the entry's length stays as it is, so the next unit overwrites
        // these bytes.
        keep = false;
        std::string position;
        if (FindCameraPosition(unit + 4, static_cast<size_t>(length - 4), position)) SetCameraPositionText(position);
      } else if (code == 0xB6) {
        if (entry.kind != kLibDFrameMpeg4Key) entry.kind = kLibDFrameMpeg4;
        entry.length += length;
        MarkFrame();
        return kLibDDone;
      }
    } else {
      const int32_t header = length > 4 ? unit[4] : -1;
      // The low five bits are the NAL unit type: 0x65 gives 5, a key picture's slice, and 0x67
      // gives 7, a sequence parameter set.
      const int32_t type = header & 0x1F;
      if (header >= 0 && (type == 1 || type == 5)) {
        if (entry.kind != kLibDFrameH264Key) entry.kind = kLibDFrameH264;
        // A refused slice is still delivered, but its frame's kind is unknown.
        if (m_Settings.AcceptH264Slice && !m_Settings.AcceptH264Slice(header, positionSeen)) {
          entry.kind = kLibDFrameUnknown;
        }
        entry.length += length;
        MarkFrame();
        return kLibDDone;
      }
      if (header >= 0 && type == 6) {
        keep = false;
        std::string position;
        if (length >= 12 && FindCameraPosition(unit + 11, static_cast<size_t>(length - 11), position)) {
          SetCameraPositionText(position);
          positionSeen = true;
        }
      } else if (header >= 0 && type == 7) {
        entry.kind = kLibDFrameH264Key;
      }
    }
    if (keep) entry.length += length;
    // Units without a picture can keep arriving, so the silence is checked here too, or the loop
    // could run on past the time-out.
    if (IsSilentTooLong()) return TimedOut();
    if (entry.length >= entry.capacity) return kLibDNothingDone;
  }
}

}  // namespace plugins
