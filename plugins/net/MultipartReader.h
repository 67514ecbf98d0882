#pragma once
// The parts of a camera's multipart stream (server-push pictures), one after the other, on
// a connection the client opened. A part is its boundary line ("--" and a token), its header
// lines, a blank line and its data. The camera's lengths are not trusted: a part's data never
// runs past the next boundary, and where no part header is found, or a part turns out shorter
// or longer than it said, the reader drops everything up to the next boundary, so that one
// broken part costs one picture and the next read starts at the next part.

#include <cstdint>
#include <memory>
#include <string>

namespace net {
class CSocket;
}
namespace os {
class CWaitable;
}

namespace plugins {

class CCameraHttpClient;

class CMultipartReader {
 public:
  enum class EPart {
    Read,      // the header, or the data, is in
    Nothing,   // no whole part header came within the wait; nothing was taken
    TooLarge,  // the data did not fit; dropped up to the next boundary
    Broken,    // no header where one must be, or data that disagree with their length;
               // dropped up to the next boundary
    Failed,    // a socket error, the peer's close or a time-out (the client's last error)
  };

  explicit CMultipartReader(CCameraHttpClient& client);
  ~CMultipartReader();
  CMultipartReader(const CMultipartReader&) = delete;
  CMultipartReader& operator=(const CMultipartReader&) = delete;

  // A new stream: the boundary is learnt from its first part. Every wait for data is for
  // timeoutMs again, and ends when the stop event (may be null) is signalled.
  void Begin(int32_t timeoutMs, os::CWaitable* stop);

  // The next part header, its blank line included (1023 bytes at most), when it comes
  // within waitMs.
  EPart ReadHeader(net::CSocket& socket, std::string& header, int32_t waitMs);
  // The data of the part whose header was read: exactly `length` bytes, or with a length of
  // -1 the bytes up to the line break before the next boundary. At most capacity bytes are
  // kept (a null buffer keeps none); *received counts the bytes of the part. With
  // checkEnd, data that go on past the length where the bytes behind it have come already
  // (anything but line breaks and the next boundary) make the part broken.
  EPart ReadData(net::CSocket& socket, unsigned char* buffer, int32_t capacity, int64_t length, int32_t* received,
                 bool checkEnd = false);
  // Drops the rest of the part up to the next boundary: false when it did not come.
  bool SkipToBoundary(net::CSocket& socket);

 private:
  // Peeks at up to size bytes behind the part of the delimiter already taken, which the
  // window begins with; *seen is the window's length, no longer than that part when the
  // peer closed. False on an error, a stop or a time-out (the last error set); a time-out
  // of 0 only looks.
  bool Peek(net::CSocket& socket, size_t size, uint32_t timeoutMs, size_t* seen);
  // Takes count bytes that a peek has shown.
  bool Take(net::CSocket& socket, size_t count);

  CCameraHttpClient& m_Client;
  int32_t m_TimeoutMs = 0;
  os::CWaitable* m_Stop = nullptr;
  std::string m_Token;
  // How much of the next delimiter (a line feed, "--" and the token) has been taken from
  // the socket: a part's data may end with the beginning of one.
  size_t m_Carry = 0;
  std::unique_ptr<unsigned char[]> m_Window;
};

}  // namespace plugins
