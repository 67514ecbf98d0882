#pragma once
// One RTSP session of a camera stream: the control connection that runs DESCRIBE, SETUP and
// PLAY, keeps the session alive with GET_PARAMETER and ends it with TEARDOWN, and the UDP
// socket on which the RTP packets arrive. Failures set the client's last error code and
// text. The caller's thread opens and closes the session; in between only the stream thread
// uses it. Requests carry the credentials and are never printed.

#include <cstdint>
#include <memory>
#include <string>

#include "plugins/net/RtpPacketSource.h"

namespace net {
class CSocket;
struct SSocketAddress;
}
namespace os {
class CWaitable;
}

namespace plugins {

class CCameraHttpClient;

class CRtspSession : public IRtpPacketSource {
 public:
  static constexpr int32_t kDefaultRtspPort = 554;

  explicit CRtspSession(CCameraHttpClient& client);
  ~CRtspSession();
  CRtspSession(const CRtspSession&) = delete;
  CRtspSession& operator=(const CRtspSession&) = delete;

  // Opens the RTP socket and the control connection to the camera (never the proxy) at the
  // port, and runs DESCRIBE, SETUP and PLAY for the URL (the scale goes with PLAY). False
  // on a failure, with the RTP socket perhaps still open: the caller closes it. Every wait
  // of the session's requests also ends when the stop event (may be null) is signalled.
  bool Open(const std::string& url, int32_t port, int32_t timeoutMs, int32_t scale, os::CWaitable* stop = nullptr);
  // TEARDOWN unless the session is to stay on the camera, then both sockets close.
  void Close(bool keepSession);
  void CloseSockets();
  bool IsOpen() const;
  bool IsRtpOpen() const override;

  // GET_PARAMETER once the keep-alive interval has passed; its reply is read and dropped.
  void SendKeepAlive();
  // The camera's session time-out in seconds, from which the keep-alive interval follows.
  void SetSessionTimeout(int32_t seconds);
  int32_t KeepAliveIntervalSeconds() const;

  // One RTP packet into the buffer (65536 bytes or more), waiting at most the time-out or
  // until the stop event is signalled: its length, 0 on a stop, -1 on an error or a time-out
  // (last error code -200). A datagram too short for its header gives a packet whose
  // payload length is -1. Only the camera's datagrams count: those from the RTSP server's
  // address (and sending port, once known) of the stream's source (from SETUP, else the
  // first packet's); others are dropped.
  int32_t ReceiveRtpPacket(unsigned char* buffer, int32_t size, int32_t timeoutMs, os::CWaitable* stop,
                           SRtpPacket& packet) override;

  // From the SDP.
  int32_t ClockRate() const override { return m_ClockRate; }
  const SRtspClock& ClockBase() const override { return m_ClockBase; }
  SPictureSize PictureSize() const override { return m_PictureSize; }
  const std::string& SessionId() const { return m_SessionId; }
  uint16_t ClientPort() const { return m_ClientPort; }

  // "YYYYMMDDThhmmss.fZ" (any number of fraction digits) as UTC time; false when the text
  // ends before the "Z" (or a line end).
  static bool ParseRtspClock(const char* text, SRtspClock& clock);

  // The readers of the camera's replies, over the text received so far.
  // The length that makes the reply whole (its header and the body it announces): 0 while
  // the header is not whole, -1 when the reply is or would be longer than a reply may be.
  static int64_t WholeReplyLength(const std::string& reply);
  // "RTSP/<version> <status> <reason>" with a reason: false when the line is not one.
  static bool ReadStatusLine(const std::string& reply, int32_t& status, std::string& reason);
  // The SDP of a DESCRIBE reply: its clock rate, and the start of a played recording when
  // it names one. False with the error text when either cannot be read.
  static bool ReadDescribeReply(const std::string& reply, int32_t& clockRate, SRtspClock& clockBase,
                                std::string& error);
  // The SDP's "a=x-dimensions:<width>,<height>"; 0x0 when it is missing or unreadable.
  static SPictureSize ReadPictureSize(const std::string& reply);
  // What a SETUP reply names: the session id (sent back as it came), and from the
  // transport, the camera's sending port and the stream's source when given.
  struct SSetupReply {
    std::string SessionId;
    uint16_t ServerPort = 0;  // 0: not named
    bool SsrcKnown = false;
    uint32_t Ssrc = 0;
  };
  // False with the error text when the reply names no session.
  static bool ReadSetupReply(const std::string& reply, SSetupReply& setup, std::string& error);
  // The whole fixed header and where the payload lies; false for a datagram too short for it.
  static bool DecodeRtpHeader(const unsigned char* data, int32_t length, SRtpPacket& packet);

 private:
  // One request and its reply: the status, with the last error set when it is not 200; -1
  // when no reply came (the error set).
  int32_t Exchange(const std::string& request, std::string& reply, int32_t timeoutMs);
  // One reply, its body included when it announces one.
  bool ReceiveReply(std::string& reply, int32_t timeoutMs);
  bool Fail(int32_t code, const std::string& text);
  // Closes the control connection after a failed exchange: false.
  bool Refused();
  bool AcceptDatagram(const net::SSocketAddress& from, const unsigned char* data, size_t length);

  // Where the stream's packets come from.
  struct SRtpSender {
    uint32_t Address = 0;
    uint16_t Port = 0;  // 0: any, until the first packet
    uint32_t Ssrc = 0;
    bool SsrcKnown = false;
  };

  CCameraHttpClient& m_Client;
  std::unique_ptr<net::CSocket> m_RtspSocket;
  std::unique_ptr<net::CSocket> m_RtpSocket;
  uint16_t m_ClientPort = 0;
  int32_t m_CSeq = 0;
  std::string m_Url;
  std::string m_SessionId;
  std::string m_Authorization;  // the header line
  SRtpSender m_Sender;
  os::CWaitable* m_Stop = nullptr;
  int32_t m_ClockRate = 0;
  SRtspClock m_ClockBase;
  SPictureSize m_PictureSize;
  int32_t m_SessionTimeout = 1;
  uint32_t m_LastKeepAliveTick = 0;
  bool m_KeepAliveSent = false;
};

}  // namespace plugins
