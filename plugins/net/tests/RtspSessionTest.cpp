// The RTSP session client against a scripted RTSP server: the handshake's requests, the
// replies it accepts and refuses, the keep-alive and the TEARDOWN; the clock value and the
// RTP header.

#include "plugins/net/RtspSession.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plugins/base/LibraryDevice.h"
#include "plugins/net/CameraHttpClient.h"
#include "plugins/net/tests/RtspPeer.h"

namespace {

using plugins::CRtspSession;

// The session id ends at the semicolon: HandshakeAndTeardown expects "abc-123XYZ", without the
// time-out parameter, from SessionId() and in each later Session header.
const char* const kSetupOk = R"({"headers": ["Session: abc-123XYZ;timeout=60"]})";

// One client and one session serve a whole test, while StartServer can replace the server, so a
// test may run several handshakes in turn. m_Session is built from m_Client and has to stay
// declared after it.
class RtspSessionTest : public ::testing::Test {
 protected:
  // Both arguments are pasted unescaped into the server's configuration, so each must be a
  // complete JSON value. A second call destroys the server of the first, and the new one may
  // listen on another port. A failed ASSERT leaves only this helper; the calling test runs on.
  void StartServer(const std::string& describe, const std::string& setup = kSetupOk) {
    m_Server = std::make_unique<CFakeRtspServer>();
    ASSERT_TRUE(m_Server->Start("{\"DESCRIBE\": " + describe + ", \"SETUP\": " + setup + "}"));
    SLibDConnectInfo info;
    info.hostName = "127.0.0.1";
    info.portNumber = 1;  // never used: RTSP has its own port
    info.userName = "admin";
    info.password = "secret";
    m_Client.SetConnectInfo(info);
  }
  // Needs StartServer first, as m_Server is null until then.
  std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(m_Server->Port()) + "/media/video1"; }
  bool Open(int32_t scale = 1) { return m_Session.Open(Url(), m_Server->Port(), 3000, scale); }

  std::unique_ptr<CFakeRtspServer> m_Server;
  plugins::CCameraHttpClient m_Client;
  CRtspSession m_Session{m_Client};
};

// The whole exchange runs first and the requests are read back afterwards, in the order the server
// received them. An additional request at any point before TEARDOWN would therefore shift the
// sequence and fail the comparison.
TEST_F(RtspSessionTest, HandshakeAndTeardown) {
  // The SDP comes in a segment of its own, after the header.
  StartServer(R"({"split_ms": 300, "body": "v=0\r\na=x-clock=20120305T140709.5Z\r\na=rtpmap:26 JPEG/90000\r\n"})");
  ASSERT_TRUE(Open(4)) << m_Client.GetLastErrorText();
  EXPECT_EQ(m_Session.ClockRate(), 90000);
  // 2012-03-05 14:07:09 UTC in seconds since 1970: 15404 days of 86400 s plus 50829 s. The ".5" of
  // the clock attribute becomes 500000 microseconds.
  EXPECT_EQ(m_Session.ClockBase().Seconds, 1330956429);
  EXPECT_EQ(m_Session.ClockBase().Microseconds, 500000);
  EXPECT_EQ(m_Session.SessionId(), "abc-123XYZ");
  // Read while the session is open, because the SETUP request has to name this port and the one
  // after it as the client's pair.
  const std::string port = std::to_string(m_Session.ClientPort());
  const std::string credentials = "Authorization: Basic YWRtaW46c2VjcmV0";

  struct Expected {
    std::string Method;
    std::string Url;
    std::vector<std::string> Headers;
  };
  // Headers are compared as whole lists, so their order counts and an additional header fails the
  // test. SETUP goes to the stream's URL with "/video" appended, PLAY carries the scale given to
  // Open, and TEARDOWN is expected without the Authorization header.
  const Expected expected[] = {
      {"DESCRIBE", Url(), {"CSeq: 1", "Accept: application/sdp", credentials}},
      {"SETUP",
       Url() + "/video",
       {"CSeq: 2", "Transport: RTP/AVP;unicast;client_port=" + port + "-" + std::to_string(std::stoi(port) + 1),
        credentials}},
      {"PLAY", Url(), {"CSeq: 3", "Session: abc-123XYZ", "Scale: 4", "Range: npt=0.000-", credentials}},
      {"GET_PARAMETER",
       Url(),
       {"CSeq: 4", "Session: abc-123XYZ", "Accept: application/sdp", "User-Agent: Record server", credentials}},
      {"TEARDOWN", Url(), {"CSeq: 5", "Session: abc-123XYZ"}},
  };
  // The first keep-alive goes out at once, as the GET_PARAMETER numbered 4. Had the second one
  // been sent too, it would stand where TEARDOWN is expected with number 5.
  m_Session.SendKeepAlive();
  m_Session.SendKeepAlive();  // within the interval: nothing
  m_Session.Close(false);
  EXPECT_FALSE(m_Session.IsOpen());
  for (const Expected& e : expected) {
    SCameraRequest request;
    ASSERT_TRUE(m_Server->NextRequest(request));
    EXPECT_EQ(request.Method, e.Method);
    EXPECT_EQ(request.Target, e.Url);
    EXPECT_EQ(request.Headers, e.Headers);
  }
}

// Close(true) ends the session locally without telling the server. The proof is the fourth
// request: a DESCRIBE of the second handshake, where a TEARDOWN would otherwise come.
TEST_F(RtspSessionTest, KeptSessionIsNotTornDown) {
  StartServer(kDescribeOk);
  ASSERT_TRUE(Open());
  m_Session.Close(true);
  EXPECT_FALSE(m_Session.IsOpen());
  ASSERT_TRUE(Open());  // a new session counts from 1 again
  SCameraRequest request;
  for (const char* method : {"DESCRIBE", "SETUP", "PLAY", "DESCRIBE"}) {
    ASSERT_TRUE(m_Server->NextRequest(request));
    EXPECT_EQ(request.Method, method);
  }
  // The variable still holds the last request read, the second DESCRIBE.
  EXPECT_EQ(request.Header("CSeq"), "1");
  m_Session.Close(false);
}

// A handshake can fail at the reply's status, in the description or at SETUP, and Open returns
// false for each. Status 401 has a code of its own so that the host can tell bad credentials from
// other refusals; the rest share kLibDNothingDone and differ only in the text.
TEST_F(RtspSessionTest, RefusedHandshakes) {
  struct Case {
    std::string Describe;
    std::string Setup;
    int32_t Code;
    std::string Text;
  };
  // For an error status the text is the server's reason phrase; for a reply that cannot be used it
  // names the part that failed. A malformed clock refuses the stream even though the rtpmap line
  // after it is valid, and a successful SETUP without a Session header is refused as well.
  const Case cases[] = {
      {R"({"status": 401, "reason": "Unauthorized"})", kSetupOk, kLibDUnauthorized, "Unauthorized"},
      {R"({"status": 404, "reason": "Stream Not Found"})", kSetupOk, kLibDNothingDone, "Stream Not Found"},
      {R"({"body": "v=0\r\nm=video 0 RTP/AVP 96\r\n"})", kSetupOk, kLibDNothingDone, "rtpmap: not found"},
      {R"({"body": "a=rtpmap:96 MP4V-ES\r\n"})", kSetupOk, kLibDNothingDone, "rtpmap:'/' not found"},
      {R"({"body": "a=rtpmap:96 MP4V-ES/x\r\n"})", kSetupOk, kLibDNothingDone, "clock_unit not found"},
      {R"({"body": "a=x-clock=garbage\r\na=rtpmap:96 MP4V-ES/90000\r\n"})", kSetupOk, kLibDNothingDone,
       "unknown clock format"},
      {kDescribeOk, R"({"headers": []})", kLibDNothingDone, "Session not found"},
      {kDescribeOk, R"({"status": 461, "reason": "Unsupported transport"})", kLibDNothingDone, "Unsupported transport"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    StartServer(c.Describe, c.Setup);
    EXPECT_FALSE(Open());
    EXPECT_EQ(m_Client.GetLastErrorCode(), c.Code);
    EXPECT_EQ(m_Client.GetLastErrorText(), c.Text);
    // The next case opens the same session object again, so the sockets of the failed handshake
    // are closed first.
    m_Session.CloseSockets();
  }
}

// Calls the session directly to pass 500 in place of the fixture's 3000, which keeps the wait
// short.
TEST_F(RtspSessionTest, SilentServerTimesOut) {
  StartServer(R"({"silent": true})");
  EXPECT_FALSE(m_Session.Open(Url(), m_Server->Port(), 500, 1));
  EXPECT_EQ(m_Client.GetLastErrorCode(), kLibDTimeout);
  EXPECT_EQ(m_Client.GetLastErrorText(), "Receive timed out");
  m_Session.CloseSockets();
}

// The refusal has to come before anything is sent. The first request the server reports must be
// the one of the second, valid Open; a request from the refused call would be read in its place.
TEST_F(RtspSessionTest, UrlThatWouldAddRequestLinesIsRefused) {
  StartServer(kDescribeOk);
  EXPECT_FALSE(m_Session.Open(Url() + "\r\nX-Injected: 1", m_Server->Port(), 3000, 1));
  m_Session.CloseSockets();
  ASSERT_TRUE(Open());
  SCameraRequest request;
  ASSERT_TRUE(m_Server->NextRequest(request));
  EXPECT_EQ(request.Target, Url());
  m_Session.Close(false);
}

TEST(RtspClockTest, ClockValues) {
  struct Case {
    const char* Text;
    bool Valid;
    int64_t Seconds;
    int32_t Microseconds;
  };
  // The fraction is decimal and cut, not rounded, to microseconds: ".25" gives 250000 and
  // ".123456789" gives 123456. A "Z" in either case or a line end closes the value, but the bare
  // end of the text does not. The fourth case is the leap day of 2000, one second before March.
  const Case cases[] = {
      {"20120305T140709.5Z", true, 1330956429, 500000},
      {"20120305T140709.123456789Z-", true, 1330956429, 123456},
      {"19700101T000000.0\r\n", true, 0, 0},
      {"20000229T235959.25z", true, 951868799, 250000},
      {"20120305T140709.5", false, 0, 0},  // ends before its "Z"
      {"garbage", false, 0, 0},
  };
  for (const Case& c : cases) {
    plugins::SRtspClock clock;
    EXPECT_EQ(CRtspSession::ParseRtspClock(c.Text, clock), c.Valid) << c.Text;
    if (!c.Valid) continue;
    EXPECT_EQ(clock.Seconds, c.Seconds) << c.Text;
    EXPECT_EQ(clock.Microseconds, c.Microseconds) << c.Text;
  }
}

TEST(RtspDescriptionTest, PictureSizeFromXDimensions) {
  struct Case {
    const char* Reply;
    int32_t Width;
    int32_t Height;
  };
  // Width and height are valid only together: a missing, non-numeric, zero or negative side makes
  // both 0, so "2560,x" does not leave a width of 2560 behind. The attribute may end with the text
  // instead of a line end.
  const Case cases[] = {
      {"m=video 0 RTP/AVP 26\r\na=rtpmap:26 JPEG/90000\r\na=x-dimensions:2560,1440\r\n", 2560, 1440},
      {"a=x-dimensions:640,480", 640, 480},
      {"a=rtpmap:26 JPEG/90000\r\n", 0, 0},
      {"a=x-dimensions:2560\r\n", 0, 0},
      {"a=x-dimensions:2560,x\r\n", 0, 0},
      {"a=x-dimensions:0,1440\r\n", 0, 0},
      {"a=x-dimensions:-5,1440\r\n", 0, 0},
  };
  for (const Case& c : cases) {
    const plugins::SPictureSize size = CRtspSession::ReadPictureSize(c.Reply);
    EXPECT_EQ(size.Width, c.Width) << c.Reply;
    EXPECT_EQ(size.Height, c.Height) << c.Reply;
  }
}

// The interval is half the session time-out in whole seconds, so 61 gives 30 and 3 gives 1. Before
// a time-out is set it is 1. No connection is needed for this.
TEST(RtspKeepAliveTest, IntervalFollowsTheSessionTimeOut) {
  plugins::CCameraHttpClient client;
  CRtspSession session(client);
  EXPECT_EQ(session.KeepAliveIntervalSeconds(), 1);
  for (const auto& [timeout, interval] : {std::pair{60, 30}, {61, 30}, {2, 1}, {10, 5}, {3, 1}}) {
    session.SetSessionTimeout(timeout);
    EXPECT_EQ(session.KeepAliveIntervalSeconds(), interval) << timeout;
  }
}

TEST(RtpHeaderTest, PayloadLiesBehindTheWholeHeader) {
  struct Case {
    std::string Datagram;
    bool Valid;
    int32_t Offset;
    int32_t Length;
  };
  // Version 2 without options, then marker bit and payload type 96 in one byte (0x80 | 0x60),
  // sequence 0x1234, timestamp 0x100 and source 1.
  const std::string fixed = std::string("\x80\xE0\x12\x34\x00\x00\x01\x00\x00\x00\x00\x01", 12);
  // Swaps only the first byte, which holds the version, the padding and extension bits and the
  // CSRC count.
  auto with = [&](char first) { return std::string(1, first) + fixed.substr(1); };
  // The offset is 12 plus 4 per CSRC, so two give 20; an extension adds its own 4 bytes and 4 per
  // word, so one word also gives 20. Nine words would need 36 bytes where 2 follow. Padding is
  // counted by the datagram's last byte: 6 bytes behind the header less 2 leave 4, while a count
  // of 64 exceeds the single byte there.
  const Case cases[] = {
      {fixed + "abcd", true, 12, 4},
      {fixed.substr(0, 11), false, 0, -1},
      {with('\x82') + std::string(8, 'c') + "ab", true, 20, 2},  // two CSRC
      {with('\x90') + std::string("\0\0\0\1", 4) + "xxxx" + "ab", true, 20, 2},  // one extension word
      {with('\x90') + std::string("\0\0\0\x09", 4) + "ab", false, 0, -1},  // extension past the end
      {with('\xA0') + "abcd" + std::string("\0\2", 2), true, 12, 4},  // two bytes of padding
      {with('\xA0') + std::string("\x40", 1), false, 0, -1},  // padding past the header
  };
  for (const Case& c : cases) {
    plugins::SRtpPacket packet;
    const bool valid = CRtspSession::DecodeRtpHeader(reinterpret_cast<const unsigned char*>(c.Datagram.data()),
                                                     static_cast<int32_t>(c.Datagram.size()), packet);
    EXPECT_EQ(valid, c.Valid) << testing::PrintToString(c.Datagram);
    // Checked for refused datagrams too: their length must be -1, while the other fields are
    // compared only after success.
    EXPECT_EQ(packet.payloadLength, c.Length);
    if (!valid) continue;
    EXPECT_EQ(packet.payloadOffset, c.Offset);
    EXPECT_TRUE(packet.marker);
    EXPECT_EQ(packet.payloadType, 96);
    EXPECT_EQ(packet.sequence, 0x1234);
    EXPECT_EQ(packet.timestamp, 0x100u);
  }
}

}  // namespace
