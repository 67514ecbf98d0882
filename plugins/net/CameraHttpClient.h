#pragma once
// The small blocking HTTP/1.0 client through which a camera driver sends its CGI commands
// and opens its HTTP streams: one connection per request, the camera's absolute URL in the
// request line with Basic authorisation, optionally through a proxy, and receive
// primitives with time-outs for the body or stream that follows.
//
// It keeps the object's connection record, its CGI logging switch and its last error (code
// 0, -200 or -201 of the device interface, and a text). One client may serve requests of
// several threads at once, each on its own connection: the connection record and the last
// error are guarded by the client's lock, which is never held while waiting on a socket;
// the log file's lock is taken inside it, never around it.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/runtime/SimpleLock.h"
#include "plugins/base/FileLogger.h"
#include "plugins/base/LibraryDeviceRecords.h"

namespace net {
class CSocket;
}

namespace plugins {

// The longest URL, and request with its headers, that a camera is sent (HTTP and RTSP).
inline constexpr size_t kCameraRequestLimit = 1023;

// Where a camera's HTTP dialect departs from the maker's cameras, for which the defaults
// are right.
struct SHttpDialect {
  // The request line names the camera by its absolute URL also without a proxy.
  bool AbsoluteUrl = true;
  // The socket's receive buffer is raised to 128 KiB.
  bool LargeReceiveBuffer = true;
  // 204 No Content is a success like 200.
  bool NoContentIsSuccess = true;
  // The blank line that ends a header is looked for from this byte of it on.
  int32_t HeaderSearchStart = 0;
};

class CCameraHttpClient {
 public:
  explicit CCameraHttpClient(const SHttpDialect& dialect = SHttpDialect()) : m_Dialect(dialect) {}
  CCameraHttpClient(const CCameraHttpClient&) = delete;
  CCameraHttpClient& operator=(const CCameraHttpClient&) = delete;

  // The camera's address, the proxy, the credentials and the time-out of every later request.
  void SetConnectInfo(const SLibDConnectInfo& info);
  SLibDConnectInfo GetConnectInfo() const;
  // Lines of every request sent and every status line received go to the log file.
  void SetCgiLogging(bool on);
  bool IsCgiLogging() const;
  // The log file of the object that owns the client.
  CFileLogger& GetLogFile() { return m_LogFile; }

  // One GET of the path (a printf format and its arguments) with the connection record's
  // time-out for every wait, or with the time-out given. Status 200 or 204: 1, with the
  // connected socket in `socket` positioned at the start of the body; the caller reads it
  // with the primitives below and closes it with CloseSocket. Otherwise the failure's code
  // (0, -200 connection or reply timed out, -201 refused credentials), also kept as the
  // last error with its text, and `socket` closed.
  int32_t HttpGet(net::CSocket& socket, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int32_t HttpGetWithTimeout(net::CSocket& socket, int32_t timeoutMs, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  // One GET whose reply body is read up to `limit` bytes (or the peer's close) into the
  // text, which a zero byte ends; the connection is closed in every case. 1, or the
  // failure's code as HttpGet gives it (-200 when the body stops coming).
  int32_t HttpGetReply(std::string& reply, int32_t limit, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  // Shuts the connection down both ways, then closes it.
  static void CloseSocket(net::CSocket& socket);
  // One CGI command: a GET of the path whose reply body is not read, with the connection
  // record's time-out. 1, or the failure's code as HttpGet gives it.
  int32_t SendCommand(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Waits up to timeoutMs for data, then takes exactly up to and including the first blank
  // line ("\r\n\r\n", else "\n\n"): the count taken; 0 when nothing complete arrived in
  // time, when the peer closed first or when size bytes hold no blank line; -1 on an error.
  // The buffer holds size + 1 bytes: the header is zero-terminated.
  int32_t ReceiveHttpHeader(net::CSocket& socket, char* buffer, int32_t size, int32_t timeoutMs);
  // One wait and one receive of at most size bytes: the count; 0 on time-out or when the
  // peer closed; -1 on an error.
  int32_t ReceiveAvailable(net::CSocket& socket, void* buffer, int32_t size, int32_t timeoutMs);
  // Receives until count bytes arrived or the peer closed: the count received. -1 on an
  // error, or when a wait of timeoutMs passed without data (-200, "Receive timed out").
  // Every wait is for the full time again, so a slow but steady sender is never cut off.
  int32_t ReceiveExact(net::CSocket& socket, void* buffer, int32_t count, int32_t timeoutMs);
  // Appends to the text: with count 0 everything up to the peer's close, otherwise at most
  // count bytes. The text's length; -1 as ReceiveExact, or when the body passes 16 MiB.
  int32_t ReceiveBody(net::CSocket& socket, std::string& text, int32_t count, int32_t timeoutMs);
  // One part of a multipart stream of 64-byte parts: its header within 1000 ms, then the 64
  // bytes, zero-terminated, in the buffer (more than 64 bytes): 64. The header reader's 0 or
  // -1, and -1 when the buffer is too small or the part is cut short.
  int32_t ReadRawDataPart(net::CSocket& socket, char* buffer, int32_t size, int32_t timeoutMs);

  // "\r\n<local time>\tCGI\t<direction>\t<text>" into the log file.
  void WriteCgiLogLine(const char* direction, const char* text);
  // "\r\n<local time>\t<text>" into the log file.
  void WriteLogLine(const char* text);

  int32_t GetLastErrorCode() const;
  std::string GetLastErrorText() const;
  void SetLastErrorCode(int32_t code);
  // The text is only ever replaced, never cleared.
  void SetLastErrorText(const std::string& text);
  // The text of the calling thread's last socket error: "Unknown error %d" when there is
  // none, at most 511 characters, cut at its first line break.
  void SetSocketErrorText();

  // Percent-encoding for a query value: letters and digits stay, and without encodeAll also
  // "$-_.+!*'(),/?&#="; every other byte becomes "%XX".
  static std::string UrlEncode(const char* text, bool encodeAll);
  // Percent-encoding for a value or a path segment taken from outside: only letters, digits
  // and "-._~" stay, so that the value adds no parameter, path or line of its own.
  static std::string PercentEncode(const std::string& text);

 private:
  int32_t Get(net::CSocket& socket, int32_t timeoutMs, const char* format, va_list arguments);
  int32_t Fail(net::CSocket& socket, int32_t code, const std::string& text);
  int32_t FailWithSocketError(net::CSocket& socket);
  enum class EHeaderEnd;
  EHeaderEnd ReceiveHeader(net::CSocket& socket, char* buffer, int32_t size, int32_t timeoutMs, bool statusLine,
                           int32_t* taken);
  int32_t ReceiveUntil(net::CSocket& socket, char* buffer, std::string* text, int32_t count, int32_t timeoutMs);

  const SHttpDialect m_Dialect;
  mutable CSimpleLock m_Lock{"CCameraHttpClient::m_Lock"};
  SLibDConnectInfo m_ConnectInfo;
  int32_t m_LastErrorCode = 0;
  std::string m_LastErrorText;
  bool m_CgiLogging = false;
  CFileLogger m_LogFile;
};

// Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of a zero-terminated text.
std::string Base64Encode(const char* source);

// The rest of the line behind the first occurrence of the key in a reply of "key=value"
// lines, up to CR, LF or the end, at most `limit` characters. False, with the value left
// alone, when the key is absent or nothing follows it on its line.
bool FindLineValue(const std::string& reply, const std::string& key, std::string& value, size_t limit = 511);

}  // namespace plugins
