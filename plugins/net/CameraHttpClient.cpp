/*
 * Sends HTTP/1.0 GET requests to a camera, directly or through a proxy, and reads the replies from
 * the same socket. Get builds the request, connects, sends it and takes just the reply header off
 * the socket, so a successful call leaves the body waiting for ReceiveExact, ReceiveBody or
 * ReadRawDataPart. Results come back as codes, while the details go into a last error code and
 * text that the object keeps. Those two, the connect info and the logging switch are shared
 * between callers and guarded by m_Lock. Helpers for URL encoding, Base64 and picking values out
 * of replies complete it.
 */
#include "plugins/net/CameraHttpClient.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "core/device/framing/HttpFraming.h"
#include "core/runtime/Base64.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/DateTime.h"
#include "plugins/base/LibraryDevice.h"
#include "platform/net/HostNames.h"
#include "platform/net/NetError.h"
#include "platform/net/Socket.h"
#include "platform/net/SocketAddress.h"
#include "platform/os/TickCount.h"

namespace plugins {

namespace {

constexpr int32_t kReceiveBufferBytes = 131072;
constexpr int32_t kReplyHeaderBytes = 1023;
constexpr int32_t kRawDataBytes = 64;
constexpr int32_t kRawDataHeaderWaitMs = 1000;
constexpr uint32_t kHeaderRetryMs = 10;
constexpr size_t kBodyLimit = 16 * 1024 * 1024;
constexpr size_t kErrorTextLimit = 511;
constexpr int32_t kAddressNotAvailable = 10049;

// A negative timeout becomes 0 here; cast directly, -1 would turn into a wait of 4294967295 ms.
net::SSocketWait Within(int32_t timeoutMs) {
  net::SSocketWait wait;
  wait.TimeoutMs = timeoutMs > 0 ? static_cast<uint32_t>(timeoutMs) : 0;
  return wait;
}

// Formats in two passes: the first measures, the second writes. The first works on a copy because
// vsnprintf uses up the list it is given, so afterwards the caller may do nothing with arguments
// but va_end. An empty result and a formatting error both give an empty string.
std::string FormatText(const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  // The length passed includes the terminating zero, which lands on the one std::string already
  // keeps behind its last character.
  std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  return text;
}

const uint8_t* Bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

}  // namespace

// How ReceiveHeader ended. Only Complete has taken the header off the socket; TooLong means that
// the buffer was full, or had no room at all, before an end was found; with Failed the error text
// is already stored, so callers must not replace it.
enum class CCameraHttpClient::EHeaderEnd { Complete, TimedOut, Closed, NoStatusLine, TooLong, Failed };

// The whole structure is swapped under the lock, and GetConnectInfo copies it out the same way, so
// no request can pair the old host with the new password.
void CCameraHttpClient::SetConnectInfo(const SLibDConnectInfo& info) {
  CSimpleLockGuard guard(m_Lock);
  m_ConnectInfo = info;
}

SLibDConnectInfo CCameraHttpClient::GetConnectInfo() const {
  CSimpleLockGuard guard(m_Lock);
  return m_ConnectInfo;
}

void CCameraHttpClient::SetCgiLogging(bool on) {
  CSimpleLockGuard guard(m_Lock);
  m_CgiLogging = on;
}

bool CCameraHttpClient::IsCgiLogging() const {
  CSimpleLockGuard guard(m_Lock);
  return m_CgiLogging;
}

int32_t CCameraHttpClient::GetLastErrorCode() const {
  CSimpleLockGuard guard(m_Lock);
  return m_LastErrorCode;
}

std::string CCameraHttpClient::GetLastErrorText() const {
  CSimpleLockGuard guard(m_Lock);
  return m_LastErrorText;
}

void CCameraHttpClient::SetLastErrorCode(int32_t code) {
  CSimpleLockGuard guard(m_Lock);
  m_LastErrorCode = code;
}

void CCameraHttpClient::SetLastErrorText(const std::string& text) {
  CSimpleLockGuard guard(m_Lock);
  m_LastErrorText = text;
}

// Turns the last network error into the last error text. It must run before another socket call
// can replace that error, and it leaves the last error code alone.
void CCameraHttpClient::SetSocketErrorText() {
  const int32_t code = net::GetLastError();
  std::string text = net::GetErrorText(code);
  if (text == "Unknown Winsock error") text = "Unknown error " + std::to_string(code);
  // Keeps only the first line. Without a line break find gives npos, the largest size_t, so the
  // limit of 511 characters wins.
  text = text.substr(0, std::min(text.find("\r\n"), kErrorTextLimit));
  SetLastErrorText(text);
}

void CCameraHttpClient::WriteCgiLogLine(const char* direction, const char* text) {
  WriteLogLine((std::string("CGI\t") + direction + "\t" + text).c_str());
}

void CCameraHttpClient::WriteLogLine(const char* text) {
  // The line break leads the entry instead of ending it, so each entry starts on a fresh line
  // whatever was written before.
  const std::string line = std::string(CDateTime::Now().Format("\r\n%D-%O-%Y\t%H:%M:%S.%03L\t")) + text;
  m_LogFile.Write(line.c_str());
}

int32_t CCameraHttpClient::HttpGet(net::CSocket& socket, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int32_t result = Get(socket, GetConnectInfo().timeoutMs, format, arguments);
  va_end(arguments);
  return result;
}

int32_t CCameraHttpClient::HttpGetWithTimeout(net::CSocket& socket, int32_t timeoutMs, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int32_t result = Get(socket, timeoutMs, format, arguments);
  va_end(arguments);
  return result;
}

// Closes the socket, then stores code and text under one lock so that they belong together. It
// returns the code, which lets Get leave with a single statement.
int32_t CCameraHttpClient::Fail(net::CSocket& socket, int32_t code, const std::string& text) {
  socket.Close();
  CSimpleLockGuard guard(m_Lock);
  m_LastErrorCode = code;
  m_LastErrorText = text;
  return code;
}

int32_t CCameraHttpClient::FailWithSocketError(net::CSocket& socket) {
  // The text is fetched before Close, since closing could change the last network error.
  SetSocketErrorText();
  socket.Close();
  return kLibDNothingDone;
}

// Does the work for every request. Only kLibDDone leaves the socket open, placed at the first body
// byte; all other results leave it closed. The timeout applies to each step, not to the sum: with
// 5000 ms, connecting, sending, waiting for the first byte and looking for the header end may take
// about 5 s each.
int32_t CCameraHttpClient::Get(net::CSocket& socket, int32_t timeoutMs, const char* format, va_list arguments) {
  socket.Close();
  SetLastErrorCode(0);
  // One copy serves the whole request, so a SetConnectInfo from elsewhere cannot change host, port
  // or password halfway through.
  const SLibDConnectInfo info = GetConnectInfo();
  const std::string path = FormatText(format, arguments);
  if (path.size() > kCameraRequestLimit) return Fail(socket, kLibDNothingDone, "URL too long");
  // A line break in the camera's name or the path would add lines of its own to the request.
  if ((path + info.hostName).find_first_of("\r\n") != std::string::npos) {
    return Fail(socket, kLibDNothingDone, "Line break in request");
  }
  const std::string target = m_Dialect.AbsoluteUrl || info.useProxy
                                 ? "http://" + info.hostName + ":" + std::to_string(info.portNumber) + path
                                 : path;
  const std::string request = "GET " + target + " HTTP/1.0\r\n" +
                              HttpFraming::BasicAuthorizationLine(info.userName, info.password) + "\r\n";
  // Checked a second time because the host name and the authorization line have been added to the
  // path since the first check.
  if (request.size() > kCameraRequestLimit) return Fail(socket, kLibDNothingDone, "URL too long");

  // The camera's name stays in the request line also when a proxy is used.
  const std::string& host = info.useProxy ? info.proxyHostName : info.hostName;
  const int32_t port = info.useProxy ? info.proxyPortNumber : info.portNumber;
  // Must come before the cast to uint16_t below, which would silently turn 65616 into port 80.
  if (port < 0 || port > 65535) {
    // FailWithSocketError makes its text from the last network error, so one has to be set when no
    // socket call has failed.
    net::SetLastError(net::kErrorInvalidArgument);
    return FailWithSocketError(socket);
  }
  std::vector<std::string> addresses;
  if (!net::LookupIpv4(host.c_str(), addresses)) return FailWithSocketError(socket);
  net::SSocketAddress server;
  // Only the first address found is tried; there is no fallback to the others.
  if (!net::MakeSocketAddress(addresses.front().c_str(), static_cast<uint16_t>(port), server)) {
    return FailWithSocketError(socket);
  }
  if (server.Ipv4 == 0) {
    // Linux would take "0.0.0.0" for this computer; it names no camera.
    net::SetLastError(kAddressNotAvailable);
    return FailWithSocketError(socket);
  }
  // The receive buffer is enlarged before Connect because TCP settles its window scaling during
  // the handshake.
  if (!socket.CreateStream() || (m_Dialect.LargeReceiveBuffer && !socket.SetReceiveBufferSize(kReceiveBufferBytes))) {
    return FailWithSocketError(socket);
  }
  switch (socket.Connect(server, Within(timeoutMs))) {
    case net::ESocketEnd::Done: break;
    case net::ESocketEnd::Timeout: return Fail(socket, kLibDTimeout, "Connection timed out");
    default: return FailWithSocketError(socket);
  }

  // Only the path is logged, as the full request also holds the authorization line.
  if (IsCgiLogging()) WriteCgiLogLine("To", path.c_str());
  size_t sent = 0;
  if (socket.Send(request.data(), request.size(), Within(timeoutMs), &sent) != net::ESocketEnd::Done) {
    return FailWithSocketError(socket);
  }

  // One byte more than the size passed on, for the zero that ReceiveHeader puts behind the data.
  char header[kReplyHeaderBytes + 1];
  int32_t taken = 0;
  switch (ReceiveHeader(socket, header, kReplyHeaderBytes, timeoutMs, true, &taken)) {
    case EHeaderEnd::Complete: break;
    case EHeaderEnd::TimedOut: return Fail(socket, kLibDTimeout, "Receive timed out");
    case EHeaderEnd::TooLong: return Fail(socket, kLibDNothingDone, "Reply header too long");
    // ReceiveHeader has stored the socket's error text already; going through Fail would overwrite
    // it.
    case EHeaderEnd::Failed: socket.Close(); return kLibDNothingDone;
    // Covers Closed and NoStatusLine: the peer hung up before a full header came, or answered with
    // something other than HTTP.
    default: return Fail(socket, kLibDNothingDone, "Status not found");
  }
  int32_t status = 0;
  std::string reason;
  if (!HttpFraming::ParseStatusLine(Bytes(header), 0, taken, "HTTP", &status, &reason)) {
    return Fail(socket, kLibDNothingDone, "Status not found");
  }
  if (IsCgiLogging()) WriteCgiLogLine("From", (std::to_string(status) + " " + reason).c_str());
  if (status == 200 || (status == 204 && m_Dialect.NoContentIsSuccess)) return kLibDDone;
  // The camera's own reason phrase becomes the error text. Only 401 gets a result of its own, so
  // callers can tell a wrong login from other refusals.
  return Fail(socket, status == 401 ? kLibDUnauthorized : kLibDNothingDone, reason);
}

// Fetches a short text reply of at most limit bytes. It reads until the limit is reached or the
// camera closes the connection, and reply is changed only on success.
int32_t CCameraHttpClient::HttpGetReply(std::string& reply, int32_t limit, const char* format, ...) {
  net::CSocket socket;
  va_list arguments;
  va_start(arguments, format);
  const int32_t result = Get(socket, GetConnectInfo().timeoutMs, format, arguments);
  va_end(arguments);
  if (result != kLibDDone) return result;
  std::string body(static_cast<size_t>(std::max(limit, 0)), '\0');
  const int32_t received = ReceiveExact(socket, body.data(), limit, GetConnectInfo().timeoutMs);
  CloseSocket(socket);
  if (received < 0) return GetLastErrorCode();
  // Cuts at the bytes received or at the first zero byte, whichever comes first: 42 bytes received
  // with a zero at index 40 leave 40 characters.
  body.resize(std::min(static_cast<size_t>(received), body.find('\0')));
  reply = std::move(body);
  return kLibDDone;
}

// For requests where only the status matters: a body, if there is one, is dropped unread with the
// connection.
int32_t CCameraHttpClient::SendCommand(const char* format, ...) {
  net::CSocket socket;
  va_list arguments;
  va_start(arguments, format);
  const int32_t result = Get(socket, GetConnectInfo().timeoutMs, format, arguments);
  va_end(arguments);
  if (result == kLibDDone) CloseSocket(socket);
  return result;
}

void CCameraHttpClient::CloseSocket(net::CSocket& socket) {
  socket.Shutdown(net::EShutdown::Both);
  socket.Close();
}

// Peeks until the end of the header is in view, then receives exactly that many bytes, so the body
// stays in the socket for the next read. The buffer needs size + 1 bytes because a zero is written
// behind the data. taken is set only for Complete.
CCameraHttpClient::EHeaderEnd CCameraHttpClient::ReceiveHeader(net::CSocket& socket, char* buffer, int32_t size,
                                                               int32_t timeoutMs, bool statusLine, int32_t* taken) {
  SetLastErrorCode(0);
  if (size < 1) return EHeaderEnd::TooLong;
  switch (socket.WaitReadable(Within(timeoutMs))) {
    case net::ESocketEnd::Done: break;
    case net::ESocketEnd::Timeout: return EHeaderEnd::TimedOut;
    default: SetSocketErrorText(); return EHeaderEnd::Failed;
  }
  // The blank line may come later than the first bytes: look again every 10 ms, the bytes
  // staying in the socket, until the time is up.
  for (int32_t attempts = std::max(timeoutMs, 0) / static_cast<int32_t>(kHeaderRetryMs);; --attempts) {
    size_t seen = 0;
    switch (socket.Peek(buffer, static_cast<size_t>(size), Within(0), &seen)) {
      case net::ESocketEnd::Done:
        if (seen == 0) return EHeaderEnd::Closed;
        break;
      case net::ESocketEnd::Timeout: break;
      default: SetSocketErrorText(); return EHeaderEnd::Failed;
    }
    buffer[seen] = '\0';
    const std::string_view data(buffer, seen);
    // Compares only as much as has arrived: after 3 bytes "HTT" is enough to go on, and with none
    // seen two empty views match. A wrong start is thus reported at once instead of after the
    // timeout.
    if (statusLine && std::string_view("HTTP/").substr(0, seen) != data.substr(0, 5)) return EHeaderEnd::NoStatusLine;
    // The search start is limited to the bytes seen, so a short first packet cannot put it beyond
    // the data.
    const size_t from = std::min(seen, static_cast<size_t>(std::max(m_Dialect.HeaderSearchStart, 0)));
    if (const int32_t found = HttpFraming::FindHeaderEnd(Bytes(buffer), static_cast<int32_t>(from), static_cast<int32_t>(seen));
        found > 0) {
      const auto length = static_cast<size_t>(found);
      size_t received = 0;
      // A stream may hand over fewer bytes than asked for, so it repeats until the whole header is
      // out.
      while (received < length) {
        size_t got = 0;
        if (socket.Receive(buffer + received, length - received, Within(timeoutMs), &got) != net::ESocketEnd::Done ||
            got == 0) {
          SetSocketErrorText();
          return EHeaderEnd::Failed;
        }
        received += got;
      }
      // Moves the terminator from the end of the peeked data to the end of the header. With 300
      // bytes seen and a header of 120, the other 180 are still in the socket and must not show up
      // in the buffer.
      buffer[length] = '\0';
      *taken = static_cast<int32_t>(length);
      return EHeaderEnd::Complete;
    }
    // Tested after the search, so a header that fills the buffer exactly is still accepted.
    if (seen == static_cast<size_t>(size)) return EHeaderEnd::TooLong;
    if (attempts <= 0) return EHeaderEnd::TimedOut;
    os::Sleep(kHeaderRetryMs);
  }
}

// Reads a header that need not begin with a status line, such as the one before a part of a
// stream. Returns its length, -1 for a socket error, and 0 when time ran out, the peer closed or
// the header did not fit. As in ReceiveHeader, the buffer needs size + 1 bytes.
int32_t CCameraHttpClient::ReceiveHttpHeader(net::CSocket& socket, char* buffer, int32_t size, int32_t timeoutMs) {
  int32_t taken = 0;
  switch (ReceiveHeader(socket, buffer, size, timeoutMs, false, &taken)) {
    case EHeaderEnd::Complete: return taken;
    case EHeaderEnd::Failed: return -1;
    default: return 0;
  }
}

// Makes a single read and returns what is there, up to size. A 0 may mean a timeout, a closed
// connection or a size below 1; the caller cannot tell them apart.
int32_t CCameraHttpClient::ReceiveAvailable(net::CSocket& socket, void* buffer, int32_t size, int32_t timeoutMs) {
  SetLastErrorCode(0);
  if (size < 1) return 0;
  switch (socket.WaitReadable(Within(timeoutMs))) {
    case net::ESocketEnd::Done: break;
    case net::ESocketEnd::Timeout: return 0;
    default: SetSocketErrorText(); return -1;
  }
  size_t got = 0;
  switch (socket.Receive(buffer, static_cast<size_t>(size), Within(0), &got)) {
    case net::ESocketEnd::Done: return static_cast<int32_t>(got);
    case net::ESocketEnd::Timeout: return 0;
    default: SetSocketErrorText(); return -1;
  }
}

// Shared loop of ReceiveExact and ReceiveBody. Data goes either directly into buffer or through
// chunk to the end of text. A count below 1 means reading until the peer closes, which is allowed
// only with text, since a plain buffer would have no bound. The timeout starts anew with each
// wait, so a slow but steady sender is not cut off.
int32_t CCameraHttpClient::ReceiveUntil(net::CSocket& socket, char* buffer, std::string* text, int32_t count,
                                        int32_t timeoutMs) {
  SetLastErrorCode(0);
  char chunk[4096];
  size_t received = 0;
  const size_t wanted = count > 0 ? static_cast<size_t>(count) : SIZE_MAX;
  while (received < wanted) {
    switch (socket.WaitReadable(Within(timeoutMs))) {
      case net::ESocketEnd::Done: break;
      case net::ESocketEnd::Timeout:
        SetLastErrorCode(kLibDTimeout);
        SetLastErrorText("Receive timed out");
        return -1;
      default: SetSocketErrorText(); return -1;
    }
    char* into = buffer != nullptr ? buffer + received : chunk;
    // Never asks for more than is still wanted, so bytes of a following part stay in the socket: a
    // count of 10000 is read through chunk as at most 4096, 4096 and 1808.
    const size_t room = buffer != nullptr ? wanted - received : std::min(sizeof chunk, wanted - received);
    size_t got = 0;
    switch (socket.Receive(into, room, Within(0), &got)) {
      case net::ESocketEnd::Done: break;
      // The socket was reported readable but gave nothing, so wait again.
      case net::ESocketEnd::Timeout: continue;
      default: SetSocketErrorText(); return -1;
    }
    if (got == 0) break;  // the peer closed
    if (text != nullptr) {
      // Checked before appending, which holds text to 16 MiB and keeps its size within the int32_t
      // returned. What text held on entry counts too.
      if (text->size() + got > kBodyLimit) {
        SetLastErrorText("Reply too long");
        return -1;
      }
      text->append(chunk, got);
    }
    received += got;
  }
  return static_cast<int32_t>(text != nullptr ? text->size() : received);
}

int32_t CCameraHttpClient::ReceiveExact(net::CSocket& socket, void* buffer, int32_t count, int32_t timeoutMs) {
  // ReceiveUntil would take a count of 0 as no limit and write past the end of buffer.
  if (count < 1) return 0;
  return ReceiveUntil(socket, static_cast<char*>(buffer), nullptr, count, timeoutMs);
}

// Appends to text without clearing it, and the result is the whole size of text, not just the
// bytes added by this call.
int32_t CCameraHttpClient::ReceiveBody(net::CSocket& socket, std::string& text, int32_t count, int32_t timeoutMs) {
  return ReceiveUntil(socket, nullptr, &text, count, timeoutMs);
}

// Reads one part, a header followed by 64 bytes of data. Both use the same buffer, so the data
// overwrites the header. Returns 64, 0 when no header was found, or -1 on failure.
int32_t CCameraHttpClient::ReadRawDataPart(net::CSocket& socket, char* buffer, int32_t size, int32_t timeoutMs) {
  // Equal is refused too, because the terminator goes to buffer[64].
  if (size <= kRawDataBytes) {
    SetLastErrorText("Invalid argument");
    return -1;
  }
  // Passes size - 1 to leave room for the header's terminator. This wait is fixed at 1000 ms;
  // timeoutMs applies to the data only.
  const int32_t header = ReceiveHttpHeader(socket, buffer, size - 1, kRawDataHeaderWaitMs);
  if (header < 1) return header;
  const int32_t got = ReceiveExact(socket, buffer, kRawDataBytes, timeoutMs);
  if (got < kRawDataBytes) {
    // A short count means the peer closed in the middle of the data; for -1 the text is already
    // set and is kept.
    if (got >= 0) SetLastErrorText("Raw data part cut short");
    return -1;
  }
  buffer[kRawDataBytes] = '\0';
  return kRawDataBytes;
}

// Without encodeAll the characters that structure a URL stay, so a whole path with its query can
// be passed. The percent sign is not among them: text that is already encoded gets encoded again,
// "%20" becoming "%2520". A null text gives an empty string.
std::string CCameraHttpClient::UrlEncode(const char* text, bool encodeAll) {
  static constexpr std::string_view kKept = "$-_.+!*'(),/?&#=";
  std::string result;
  if (text == nullptr) return result;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
    const bool alphanumeric = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9');
    if (alphanumeric || (!encodeAll && kKept.find(static_cast<char>(*c)) != std::string_view::npos)) {
      result += static_cast<char>(*c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", *c);
      result += escaped;
    }
  }
  return result;
}

// Meant for a single value, as "/", "&" and "=" are escaped as well: "/" is 0x2F, so its halves 2
// and 15 give "%2F". Unlike UrlEncode it also handles zero bytes inside the text.
std::string CCameraHttpClient::PercentEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  for (const unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      result += static_cast<char>(c);
    } else {
      result += '%';
      result += kHex[c >> 4];
      result += kHex[c & 15];
    }
  }
  return result;
}

std::string Base64Encode(const char* source) { return EncodeBase64(CDataArray(source)); }

// Takes what follows the first occurrence of key up to the line's end, cut to limit characters. In
// "Name=Door\r\nId=7" the key "Name=" gives "Door", or "Do" with a limit of 2. The key must
// contain the separator, and it is found anywhere in a line, not just at its start. When the key
// is missing or nothing follows it, value stays unchanged.
bool FindLineValue(const std::string& reply, const std::string& key, std::string& value, size_t limit) {
  const size_t at = reply.find(key);
  if (at == std::string::npos) return false;
  const size_t start = at + key.size();
  // The last line may lack a line break; npos is then replaced by the end of the reply.
  const size_t end = std::min(reply.find_first_of("\r\n", start), reply.size());
  if (end == start) return false;
  value = reply.substr(start, std::min(end - start, limit));
  return true;
}

}  // namespace plugins
