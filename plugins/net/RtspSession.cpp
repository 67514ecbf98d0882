/*
 * Drives a camera's RTSP dialogue over a stream socket and takes the resulting RTP packets from a
 * datagram socket. Open binds the datagram socket first, because SETUP must name its port, then
 * sends DESCRIBE, SETUP and PLAY in that order, each through Exchange, which pairs one request
 * with one reply. The static readers turn the reply text into the clock rate, picture size,
 * session id and expected sender, which the later requests and the packet filter rely on.
 * SendKeepAlive and Close reuse the URL, session id and CSeq counter left by Open. Replies are
 * bounded in size and waits in time, and errors are left in the client object.
 */
#include "plugins/net/RtspSession.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/device/framing/HttpFraming.h"
#include "core/runtime/TextRoutines.h"
#include "plugins/base/LibraryDevice.h"
#include "plugins/net/CameraHttpClient.h"
#include "platform/net/HostNames.h"
#include "platform/net/Socket.h"
#include "platform/net/SocketAddress.h"
#include "platform/os/TickCount.h"

namespace plugins {

namespace {

// Datagrams wait in this socket buffer while the stream thread is busy elsewhere, for instance
// waiting for a keep-alive reply.
constexpr int32_t kRtpReceiveBufferBytes = 524288;
// Covers header and body together, and is checked against the announced length before the body has
// arrived.
constexpr size_t kReplyLimit = 65536;
// Kept short because the thread that waits for this reply is also the one that reads the packets.
constexpr int32_t kKeepAliveReplyMs = 1000;
constexpr int32_t kTeardownReplyMs = 15000;

// Negative time-outs become 0. Cast directly to unsigned, -1 would turn into a wait of 4294967295
// ms.
net::SSocketWait Within(int32_t timeoutMs, os::CWaitable* abort = nullptr) {
  net::SSocketWait wait;
  wait.TimeoutMs = static_cast<uint32_t>(std::max(timeoutMs, 0));
  wait.Abort = abort;
  return wait;
}

// The value of a header line (its name matched without case), trimmed; empty when absent.
std::string HeaderValue(const std::string& reply, const std::string& name) {
  int32_t begin = 0;
  int32_t end = 0;
  if (!HttpFraming::FindHeaderField(reinterpret_cast<const uint8_t*>(reply.data()), 0, static_cast<int32_t>(reply.size()),
                                    name.c_str(), &begin, &end)) {
    return std::string();
  }
  std::string value = reply.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  return value;
}

// The number behind "<name>=" in a header value, up to its ";" (a port range keeps its
// first port); -1 when absent or unreadable.
int64_t TransportNumber(const std::string& transport, const std::string& name, int base) {
  // Walks the fields between semicolons. In "RTP/AVP;unicast;server_port=5000-5001" the third
  // field matches and the parse stops at the "-", giving 5000. Without a further ";" end is the
  // text's size, so the next start lies past it and the loop ends.
  for (size_t at = 0; at < transport.size();) {
    const size_t end = std::min(transport.find(';', at), transport.size());
    std::string field = transport.substr(at, end - at);
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.erase(0, 1);
    // The "=" is part of the comparison, so a longer field name that merely begins with the wanted
    // one does not match.
    if (field.compare(0, name.size() + 1, name + "=") == 0) {
      const std::string value = field.substr(name.size() + 1);
      char* stop = nullptr;
      const unsigned long long number = std::strtoull(value.c_str(), &stop, base);
      // When no digit was read, stop still equals the start of the value. The upper bound keeps
      // the result within 32 bits, so -1 cannot be mistaken for a number.
      return stop != value.c_str() && number <= 0xFFFFFFFFull ? static_cast<int64_t>(number) : -1;
    }
    at = end + 1;
  }
  return -1;
}

// Days from 1970-01-01 in the Gregorian calendar, negative before it. The year is counted from
// March, so a leap day falls at its end and needs no special case. For 1970-01-01 the year becomes
// 1969, era 4, year of era 369, day of year 306 and day of era 135080; 4 * 146097 + 135080 -
// 719468 = 0.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  // Division truncates towards zero, so negative years are shifted by 399 to round down to the
  // right era.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

CRtspSession::CRtspSession(CCameraHttpClient& client)
    : m_Client(client), m_RtspSocket(std::make_unique<net::CSocket>()), m_RtpSocket(std::make_unique<net::CSocket>()) {}

CRtspSession::~CRtspSession() = default;

// True with either socket open, so Close also cleans up after a failed Open that left just the RTP
// socket.
bool CRtspSession::IsOpen() const { return m_RtspSocket->IsOpen() || m_RtpSocket->IsOpen(); }
bool CRtspSession::IsRtpOpen() const { return m_RtpSocket->IsOpen(); }

// Closes the control connection only; the RTP socket stays for the caller to close. Returns false
// so that Open can end with it in one statement.
bool CRtspSession::Fail(int32_t code, const std::string& text) {
  m_Client.SetLastErrorCode(code);
  m_Client.SetLastErrorText(text);
  m_RtspSocket->Close();
  return false;
}

void CRtspSession::SetSessionTimeout(int32_t seconds) { m_SessionTimeout = seconds; }

// Half the session time-out, held between 1 and 30 seconds: 60 gives 30, 5 gives 2, and 2 or less
// gives 1.
int32_t CRtspSession::KeepAliveIntervalSeconds() const {
  if (m_SessionTimeout > 60) return 30;
  if (m_SessionTimeout < 3) return 1;
  return m_SessionTimeout / 2;
}

// Each step needs the one before it: the bound port goes into SETUP, and the session id from SETUP
// goes into PLAY. State of an earlier session is reset first, so a reopened session learns its
// sender anew and sends its first keep-alive without delay.
bool CRtspSession::Open(const std::string& url, int32_t port, int32_t timeoutMs, int32_t scale, os::CWaitable* stop) {
  m_Client.SetLastErrorCode(kLibDNothingDone);
  // The pointer is kept, not owned, and later requests up to the TEARDOWN wait on it too, so the
  // event must outlive the session.
  m_Stop = stop;
  m_Sender = SRtpSender();
  m_CSeq = 0;
  m_ClockRate = 0;
  m_ClockBase = SRtspClock();
  m_KeepAliveSent = false;
  const SLibDConnectInfo info = m_Client.GetConnectInfo();
  // A line break or blank would end the request line early and let the rest become headers.
  if (url.size() > kCameraRequestLimit || url.find_first_of("\r\n \t") != std::string::npos) {
    return Fail(kLibDNothingDone, "URL too long");
  }
  std::vector<std::string> addresses;
  net::SSocketAddress server;
  // The tests run left to right: the port is checked before it is narrowed to 16 bits, and the
  // first address is used only after the lookup succeeded.
  if (port < 1 || port > 65535 || !net::LookupIpv4(info.hostName.c_str(), addresses) ||
      !net::MakeSocketAddress(addresses.front().c_str(), static_cast<uint16_t>(port), server) ||
      !m_RtspSocket->CreateStream()) {
    m_Client.SetSocketErrorText();
    return Fail(kLibDNothingDone, m_Client.GetLastErrorText());
  }
  net::SSocketAddress any;
  net::SSocketAddress local;
  if (!m_RtpSocket->CreateDatagram() || !m_RtpSocket->SetReceiveBufferSize(kRtpReceiveBufferBytes) ||
      !m_RtpSocket->SetReuseAddress(true) || !m_RtpSocket->Bind(any) || !m_RtpSocket->GetLocalAddress(local)) {
    m_Client.SetSocketErrorText();
    return Fail(kLibDNothingDone, m_Client.GetLastErrorText());
  }
  // The port the system gave to the bound socket, which the SETUP request tells the camera to send
  // to.
  m_ClientPort = local.Port;
  // From here on only datagrams from this address are accepted. The port stays 0, meaning any,
  // until SETUP or the first packet names it.
  m_Sender.Address = server.Ipv4;
  switch (m_RtspSocket->Connect(server, Within(timeoutMs, m_Stop))) {
    case net::ESocketEnd::Done: break;
    case net::ESocketEnd::Timeout: return Fail(kLibDTimeout, "Connection timed out");
    case net::ESocketEnd::Abort: return Fail(kLibDNothingDone, "Stopped");
    default: m_Client.SetSocketErrorText(); return Fail(kLibDNothingDone, m_Client.GetLastErrorText());
  }
  m_Authorization = HttpFraming::BasicAuthorizationLine(info.userName, info.password);

  std::string reply;
  std::string error;
  int32_t status = Exchange("DESCRIBE " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++m_CSeq) +
                                "\r\nAccept: application/sdp\r\n" + m_Authorization + "\r\n",
                            reply, timeoutMs);
  // Exchange has already set the error text, so the connection is just closed here and the text is
  // kept.
  if (status != 200) return Refused();
  if (!ReadDescribeReply(reply, m_ClockRate, m_ClockBase, error)) return Fail(kLibDNothingDone, error);
  m_PictureSize = ReadPictureSize(reply);

  status = Exchange("SETUP " + url + "/video RTSP/1.0\r\nCSeq: " + std::to_string(++m_CSeq) +
                        "\r\nTransport: RTP/AVP;unicast;client_port=" + std::to_string(m_ClientPort) + "-" +
                        std::to_string(m_ClientPort + 1) + "\r\n" + m_Authorization + "\r\n",
                    reply, timeoutMs);
  if (status != 200) return Refused();
  SSetupReply setup;
  if (!ReadSetupReply(reply, setup, error)) return Fail(kLibDNothingDone, error);
  m_SessionId = setup.SessionId;
  // Without a named port the field stays 0, and AcceptDatagram then does not compare ports.
  if (setup.ServerPort != 0) m_Sender.Port = setup.ServerPort;
  if (setup.SsrcKnown) {
    m_Sender.Ssrc = setup.Ssrc;
    m_Sender.SsrcKnown = true;
  }

  status = Exchange("PLAY " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++m_CSeq) + "\r\nSession: " + m_SessionId +
                        "\r\nScale: " + std::to_string(scale) + "\r\nRange: npt=0.000-\r\n" + m_Authorization + "\r\n",
                    reply, timeoutMs);
  if (status != 200) return Refused();
  // Set only after PLAY succeeded. The failure paths close the control socket, so no keep-alive or
  // TEARDOWN goes out with a URL that was never played.
  m_Url = url;
  return true;
}

// Sending and receiving each get the full time-out, so one call may last about twice as long as
// timeoutMs. The socket stays open on failure: Open closes it through Refused, while a failed
// keep-alive leaves the connection as it is.
int32_t CRtspSession::Exchange(const std::string& request, std::string& reply, int32_t timeoutMs) {
  if (request.size() > kCameraRequestLimit) {
    m_Client.SetLastErrorText("URL too long");
    return -1;
  }
  size_t sent = 0;
  switch (m_RtspSocket->Send(request.data(), request.size(), Within(timeoutMs, m_Stop), &sent)) {
    case net::ESocketEnd::Done: break;
    case net::ESocketEnd::Abort: m_Client.SetLastErrorText("Stopped"); return -1;
    default: m_Client.SetSocketErrorText(); return -1;
  }
  if (!ReceiveReply(reply, timeoutMs)) return -1;
  int32_t status = 0;
  std::string reason;
  if (!ReadStatusLine(reply, status, reason)) {
    m_Client.SetLastErrorText("Status not found");
    return -1;
  }
  if (status != 200) {
    // A 401 gets a code of its own, so the caller can tell a refused login from other failures;
    // the reason from the status line becomes the error text.
    m_Client.SetLastErrorCode(status == 401 ? kLibDUnauthorized : kLibDNothingDone);
    m_Client.SetLastErrorText(reason);
  }
  return status;
}

bool CRtspSession::Refused() {
  m_RtspSocket->Close();
  return false;
}

// Reads in two phases: until the header is whole, wanted stays 0 and chunks are taken as they
// come; after that, exactly the missing bytes are requested. The time limit covers the whole
// reply, not each receive.
bool CRtspSession::ReceiveReply(std::string& reply, int32_t timeoutMs) {
  m_Client.SetLastErrorCode(kLibDNothingDone);
  reply.clear();
  const uint32_t start = os::GetTickCount();
  size_t wanted = 0;  // the header's and the body's length, once the header is whole
  char chunk[4096];
  while (wanted == 0 || reply.size() < wanted) {
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32 ms.
    const uint32_t spent = os::GetTickCount() - start;
    if (spent >= static_cast<uint32_t>(std::max(timeoutMs, 0))) break;
    size_t got = 0;
    // Once the length is known, no more than the rest of this reply is read, so the bytes of a
    // following one stay in the socket.
    const size_t room = wanted != 0 ? std::min(sizeof chunk, wanted - reply.size()) : sizeof chunk;
    const net::ESocketEnd end =
        m_RtspSocket->Receive(chunk, room, Within(timeoutMs - static_cast<int32_t>(spent), m_Stop), &got);
    if (end == net::ESocketEnd::Timeout) break;
    if (end == net::ESocketEnd::Abort) {
      m_Client.SetLastErrorText("Stopped");
      return false;
    }
    if (end != net::ESocketEnd::Done) {
      m_Client.SetSocketErrorText();
      return false;
    }
    if (got == 0) {
      if (wanted == 0) break;  // closed before the header was whole
      m_Client.SetLastErrorText("Reply cut short");
      return false;
    }
    reply.append(chunk, got);
    if (wanted == 0) {
      const int64_t whole = WholeReplyLength(reply);
      if (whole < 0) {
        m_Client.SetLastErrorText("Reply too long");
        return false;
      }
      wanted = static_cast<size_t>(whole);
    }
  }
  if (wanted != 0 && reply.size() >= wanted) {
    // The chunk that completed the header may reach past the end of the reply; the surplus is cut
    // off.
    reply.resize(wanted);
    return true;
  }
  m_Client.SetLastErrorCode(kLibDTimeout);
  m_Client.SetLastErrorText("Receive timed out");
  return false;
}

void CRtspSession::SendKeepAlive() {
  if (!m_RtspSocket->IsOpen()) return;
  const uint32_t now = os::GetTickCount();
  // Whole seconds are compared, so with an interval of 2 a request is held back at 1999 ms and
  // sent at 2000 ms. The flag lets the first call after Open through, when no earlier tick exists.
  if (m_KeepAliveSent && (now - m_LastKeepAliveTick) / 1000 < static_cast<uint32_t>(KeepAliveIntervalSeconds())) {
    return;
  }
  m_KeepAliveSent = true;
  // Noted before the exchange, so requests that fail or time out are spaced by the interval as
  // well.
  m_LastKeepAliveTick = now;
  std::string reply;
  Exchange("GET_PARAMETER " + m_Url + " RTSP/1.0\r\nCSeq: " + std::to_string(++m_CSeq) + "\r\nSession: " +
               m_SessionId + "\r\nAccept: application/sdp\r\nUser-Agent: Record server\r\n" + m_Authorization + "\r\n",
           reply, kKeepAliveReplyMs);
}

void CRtspSession::Close(bool keepSession) {
  if (!IsOpen()) return;
  // A control connection already closed by a failure gets no TEARDOWN; the sockets are closed
  // whether or not the request succeeds.
  if (!keepSession && m_RtspSocket->IsOpen()) {
    std::string reply;
    Exchange("TEARDOWN " + m_Url + " RTSP/1.0\r\nCSeq: " + std::to_string(++m_CSeq) + "\r\nSession: " + m_SessionId +
                 "\r\n\r\n\r\n",
             reply, kTeardownReplyMs);
  }
  CloseSockets();
}

void CRtspSession::CloseSockets() {
  for (net::CSocket* socket : {m_RtspSocket.get(), m_RtpSocket.get()}) {
    if (socket->IsOpen()) CCameraHttpClient::CloseSocket(*socket);
  }
}

// The packet points into the caller's buffer, so it is valid only until that buffer is reused. The
// payload length is set to -1 first and replaced only on success, which lets callers that ignore
// the result still notice a bad datagram.
bool CRtspSession::DecodeRtpHeader(const unsigned char* data, int32_t length, SRtpPacket& packet) {
  packet.data = data;
  packet.length = length;
  packet.payloadLength = -1;
  if (data == nullptr || length < 12) return false;
  packet.marker = (data[1] & 0x80) != 0;
  packet.payloadType = data[1] & 0x7F;
  packet.sequence = static_cast<uint16_t>((data[2] << 8) | data[3]);
  packet.timestamp = (uint32_t{data[4]} << 24) | (uint32_t{data[5]} << 16) | (uint32_t{data[6]} << 8) | data[7];
  // The low four bits count the contributing sources, 4 bytes each, that follow the 12 fixed
  // bytes.
  int32_t offset = 12 + 4 * (data[0] & 0x0F);
  if ((data[0] & 0x10) != 0) {
    if (length < offset + 4) return false;
    // The extension has a 4-byte head whose last two bytes give its length in 32-bit words. With
    // no contributing sources and a length of 2, the payload starts at 12 + 4 + 8 = 24.
    offset += 4 + 4 * ((data[offset + 2] << 8) | data[offset + 3]);
  }
  int32_t end = length;
  // With the padding bit set, the last byte tells how many bytes at the end are padding, itself
  // included.
  if ((data[0] & 0x20) != 0) end -= data[length - 1];
  // Catches an extension or padding that claims more than the datagram holds; an empty payload,
  // where both are equal, is allowed.
  if (offset > end) return false;
  packet.payloadOffset = offset;
  packet.payloadLength = end - offset;
  return true;
}

int32_t CRtspSession::ReceiveRtpPacket(unsigned char* buffer, int32_t size, int32_t timeoutMs, os::CWaitable* stop,
                                       SRtpPacket& packet) {
  m_Client.SetLastErrorCode(kLibDNothingDone);
  // A UDP length field has 16 bits, so a buffer of this size holds any datagram whole.
  if (buffer == nullptr || size < 65535) {
    m_Client.SetLastErrorText("Invalid argument");
    return -1;
  }
  // Datagrams of any other sender or stream are dropped; the time limit covers them all.
  const uint32_t start = os::GetTickCount();
  for (;;) {
    const uint32_t spent = os::GetTickCount() - start;
    // Recomputed for each datagram and never negative, so a stream of foreign datagrams cannot
    // extend the wait.
    const int32_t left = spent >= static_cast<uint32_t>(std::max(timeoutMs, 0)) ? 0 : timeoutMs - static_cast<int32_t>(spent);
    size_t got = 0;
    net::SSocketAddress from;
    switch (m_RtpSocket->ReceiveFrom(buffer, static_cast<size_t>(size), Within(left, stop), &got, &from)) {
      case net::ESocketEnd::Done: break;
      case net::ESocketEnd::Abort: return 0;
      case net::ESocketEnd::Timeout:
        m_Client.SetLastErrorCode(kLibDTimeout);
        m_Client.SetLastErrorText("Receive timed out");
        return -1;
      default: m_Client.SetSocketErrorText(); return -1;
    }
    if (!AcceptDatagram(from, buffer, got)) continue;
    DecodeRtpHeader(buffer, static_cast<int32_t>(got), packet);
    return static_cast<int32_t>(got);
  }
}

// Compares the address, then the port if known, then the stream's source number from bytes 8 to
// 11. Until a source is known, the first datagram long enough to carry one fixes it.
bool CRtspSession::AcceptDatagram(const net::SSocketAddress& from, const unsigned char* data, size_t length) {
  if (from.Ipv4 != m_Sender.Address || (m_Sender.Port != 0 && from.Port != m_Sender.Port)) return false;
  // Passed on without fixing the source, so DecodeRtpHeader can mark it as too short.
  if (length < 12) return true;  // no source to compare
  const uint32_t ssrc = (uint32_t{data[8]} << 24) | (uint32_t{data[9]} << 16) | (uint32_t{data[10]} << 8) | data[11];
  if (!m_Sender.SsrcKnown) {
    // The stream's source is the first one the camera's address sends.
    m_Sender.Ssrc = ssrc;
    m_Sender.SsrcKnown = true;
    // The port is learned only together with the source. If SETUP named the source but no port,
    // address and source alone decide.
    if (m_Sender.Port == 0) m_Sender.Port = from.Port;
  }
  return ssrc == m_Sender.Ssrc;
}

// ReceiveReply asks this after each chunk until the header is whole. A header of 120 bytes
// announcing a body of 300 gives 420.
int64_t CRtspSession::WholeReplyLength(const std::string& reply) {
  if (reply.size() > kReplyLimit) return -1;
  const auto* data = reinterpret_cast<const uint8_t*>(reply.data());
  const int32_t headerEnd = HttpFraming::FindHeaderEnd(data, 0, static_cast<int32_t>(reply.size()));
  if (headerEnd < 0) return 0;
  int64_t body = 0;
  // A missing or unreadable length counts as no body, so the reply ends with its header.
  if (HttpFraming::ReadContentLength(data, 0, headerEnd, &body) != HttpFraming::EFieldValue::Found) body = 0;
  // Added in 64 bits, so a large announced length is compared with the limit before it is
  // narrowed.
  const int64_t whole = int64_t{headerEnd} + body;
  return whole > static_cast<int64_t>(kReplyLimit) ? -1 : whole;
}

bool CRtspSession::ReadStatusLine(const std::string& reply, int32_t& status, std::string& reason) {
  return HttpFraming::ParseStatusLine(reinterpret_cast<const uint8_t*>(reply.data()), 0, static_cast<int32_t>(reply.size()),
                                      "RTSP", &status, &reason) &&
         !reason.empty();
}

bool CRtspSession::ReadDescribeReply(const std::string& reply, int32_t& clockRate, SRtspClock& clockBase,
                                     std::string& error) {
  if (const size_t clock = reply.find("clock="); clock != std::string::npos) {
    // Skips the 6 characters of "clock=". Without that text the caller's clock base stays
    // unchanged, whereas text that is present but unreadable fails the whole reply.
    if (!ParseRtspClock(reply.c_str() + clock + 6, clockBase)) {
      error = "unknown clock format";
      return false;
    }
  }
  const size_t rtpmap = reply.find("rtpmap:");
  if (rtpmap == std::string::npos) {
    error = "rtpmap: not found";
    return false;
  }
  // Searched from the rtpmap on, so slashes in the reply's header do not count. "rtpmap:26
  // JPEG/90000" gives the rate 90000.
  const size_t slash = reply.find('/', rtpmap);
  if (slash == std::string::npos) {
    error = "rtpmap:'/' not found";
    return false;
  }
  int64_t rate = 0;
  // A digit must follow the slash directly; a sign, a blank or the end of the text is refused.
  if (slash + 1 >= reply.size() || reply[slash + 1] < '0' || reply[slash + 1] > '9' ||
      ScanDecimalNumber(std::string_view(reply).substr(slash + 1), rate, 0, INT32_MAX) == 0) {
    error = "clock_unit not found";
    return false;
  }
  clockRate = static_cast<int32_t>(rate);
  return true;
}

SPictureSize CRtspSession::ReadPictureSize(const std::string& reply) {
  static constexpr std::string_view kField = "a=x-dimensions:";
  const size_t field = reply.find(kField);
  if (field == std::string::npos) return {};
  const std::string_view text = std::string_view(reply).substr(field + kField.size());
  int64_t width = 0;
  int64_t height = 0;
  const size_t widthDigits = ScanDecimalNumber(text, width, 0, 65535);
  // For "1280,720" the width takes 4 characters, the comma must be at index 4, and the height is
  // read from index 5. A zero in either gives 0x0, the same as a missing field.
  if (widthDigits == 0 || widthDigits >= text.size() || text[widthDigits] != ',' ||
      ScanDecimalNumber(text.substr(widthDigits + 1), height, 0, 65535) == 0 || width == 0 || height == 0) {
    return {};
  }
  return {static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

bool CRtspSession::ReadSetupReply(const std::string& reply, SSetupReply& setup, std::string& error) {
  // The id is opaque: any text up to its parameters is sent back as it came.
  std::string session = HeaderValue(reply, "Session");
  // "1234;timeout=60" leaves "1234". The time-out parameter is not used here; the keep-alive
  // interval follows from SetSessionTimeout.
  session = session.substr(0, session.find(';'));
  while (!session.empty() && (session.back() == ' ' || session.back() == '\t')) session.pop_back();
  if (session.empty()) {
    error = "Session not found";
    return false;
  }
  setup.SessionId = session;
  const std::string transport = HeaderValue(reply, "Transport");
  // A missing or out-of-range port is no error and leaves 0, so that any port is accepted at
  // first.
  if (const int64_t serverPort = TransportNumber(transport, "server_port", 10); serverPort > 0 && serverPort <= 65535) {
    setup.ServerPort = static_cast<uint16_t>(serverPort);
  }
  // Read as hexadecimal. 0 is a valid source number, so a flag of its own tells whether one was
  // given.
  if (const int64_t ssrc = TransportNumber(transport, "ssrc", 16); ssrc >= 0) {
    setup.Ssrc = static_cast<uint32_t>(ssrc);
    setup.SsrcKnown = true;
  }
  return true;
}

// Collects digits into date, time and fraction, moving on at "T" and ".", and skips other
// characters. The first "Z" or line end finishes the value, so in a range only the start time is
// read. "19700102T000001.25Z" gives 86401 seconds and 250000 microseconds.
bool CRtspSession::ParseRtspClock(const char* text, SRtspClock& clock) {
  if (text == nullptr) return false;
  std::string date;
  std::string time;
  std::string fraction;
  int32_t field = 0;  // 0 date, 1 time, 2 fraction
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == 'T' && field == 0) {
      field = 1;
    } else if (*c == '.' && field == 1) {
      field = 2;
    } else if (*c == '\r' || *c == '\n' || *c == 'Z' || *c == 'z') {
      // The exact lengths guarantee digits at each position converted below, so stoll cannot throw
      // for lack of them.
      if (date.size() != 8 || time.size() != 6) return false;
      const auto number = [](const std::string& digits, size_t at, size_t count) {
        return static_cast<int64_t>(std::stoll(digits.substr(at, count)));
      };
      const int64_t days = DaysFromCivil(number(date, 0, 4), number(date, 4, 2), number(date, 6, 2));
      clock.Seconds = days * 86400 + number(time, 0, 2) * 3600 + number(time, 2, 2) * 60 + number(time, 4, 2);
      // Digits beyond microseconds are cut off, not rounded, which also keeps the number small
      // enough for stol.
      fraction = fraction.substr(0, 6);
      int32_t micro = fraction.empty() ? 0 : static_cast<int32_t>(std::stol(fraction));
      // Scales a short fraction to six digits: "25" is multiplied by 10 four times and becomes
      // 250000.
      for (size_t i = fraction.size(); i < 6; ++i) micro *= 10;
      clock.Microseconds = micro;
      return true;
    } else if (*c >= '0' && *c <= '9') {
      (field == 0 ? date : field == 1 ? time : fraction) += *c;
    }
  }
  return false;
}

}  // namespace plugins
