#pragma once
// The reading side of a camera's live video over HTTP: the stream connection and its
// receive buffer, and one whole frame per read from a multipart JPEG stream or an MPEG-4 or
// H.264 elementary stream. Only the stream thread reads; the caller's thread opens the
// stream before that thread starts and closes it after the thread has ended.
//
// Every read returns the stream status the frame queue takes: 1 a frame; 0 nothing read;
// -200 nothing for longer than the connection time-out; -300 no frame yet; -303 the frame
// did not fit; or the client's last error code after a failed receive.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/runtime/SimpleLock.h"
#include "plugins/net/StreamUnits.h"

namespace net {
class CSocket;
}
namespace os {
class CWaitable;
}

namespace plugins {

class CCameraHttpClient;
class CMultipartReader;
struct FrameQueueEntry;

// What a stream is read with, fixed from its start to its stop.
struct SStreamSettings {
  std::string CodecName;                // "JPEG", "MPEG4" or "H.264"
  std::string DataLengthKey = "DataLen:";  // of a JPEG part's header
  int32_t TimeoutMs = 0;                // the connection time-out
  // Whether an H.264 slice gives its frame a known kind (NAL header, position seen).
  std::function<bool(int32_t, bool)> AcceptH264Slice;
  // Ends the waits of the reader when signalled (the stream's stop event).
  os::CWaitable* Stop = nullptr;
};

class CMediaStreamReader {
 public:
  // The buffer of an elementary stream.
  static constexpr int32_t kStreamBufferBytes = 1048576;

  explicit CMediaStreamReader(CCameraHttpClient& client);
  ~CMediaStreamReader();
  CMediaStreamReader(const CMediaStreamReader&) = delete;
  CMediaStreamReader& operator=(const CMediaStreamReader&) = delete;

  // The connection the stream comes on.
  net::CSocket& Socket() { return *m_Socket; }
  bool IsOpen() const;
  // Takes the settings, makes the stream buffer when there is none and empties it, and
  // counts the time since the last frame from now.
  void Begin(const SStreamSettings& settings);
  // Shuts the connection down, closes it and frees the stream buffer.
  void Close();

  // One frame by the codec name; 0 for another name or a closed connection.
  int32_t ReadHttpFrame(FrameQueueEntry& entry);
  // One picture of the multipart stream into the buffer: its length, 0 when no part came,
  // -1 with the client's last error text ("Buffer too small" when it does not fit). A part
  // that cannot be read whole, or whose length is wrong or beyond the largest picture, is
  // passed over up to the next boundary, so that the next read finds the next part.
  int32_t ReadHttpJpegPart(unsigned char* buffer, int32_t capacity, int32_t timeoutMs);
  // One start-code delimited unit of the elementary stream: its length (0 for the bytes
  // before the first start code), 0 when no whole unit came in time, -1 on an error or a
  // unit larger than the capacity; such a unit is passed over.
  int32_t ReadStreamUnit(unsigned char* buffer, int32_t capacity, StartCodeFinder finder, int32_t codeLength,
                         int32_t timeoutMs);

  // Keeps the camera position text found in the first 256 bytes; false when none is.
  bool ParseCameraPosition(const unsigned char* data, size_t length);
  std::string GetCameraPositionText() const;
  void SetCameraPositionText(const std::string& text);

  // The tick count of the last frame read.
  uint32_t LastFrameTick() const { return m_LastFrameTick; }
  void MarkFrame();
  // True when more than the connection time-out (in whole seconds) passed since then.
  bool IsSilentTooLong() const;
  // -200 when silent too long (as TimedOut), else -300.
  int32_t NothingYet() const;
  // -200, with the client's last error saying so.
  int32_t TimedOut() const;

 private:
  int32_t ReadJpegFrame(FrameQueueEntry& entry);
  int32_t ReadElementaryFrame(FrameQueueEntry& entry, bool h264);
  // A part that cannot be delivered: passed over up to the next boundary; -1.
  int32_t PassOver(const char* reason);

  CCameraHttpClient& m_Client;
  std::unique_ptr<net::CSocket> m_Socket;
  std::unique_ptr<CMultipartReader> m_Parts;
  SStreamSettings m_Settings;
  std::unique_ptr<unsigned char[]> m_StreamBuffer;
  int32_t m_ReadPosition = 0;
  int32_t m_SearchPosition = 0;
  int32_t m_WritePosition = 0;
  // The unit being read is larger than the buffer: its bytes are dropped up to the next
  // start code.
  bool m_Skipping = false;
  uint32_t m_LastFrameTick = 0;

  mutable CSimpleLock m_PositionLock{"CMediaStreamReader::m_PositionLock"};
  std::string m_PositionText;
};

}  // namespace plugins
