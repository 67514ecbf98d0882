// Inquiry groups, the system inquiry, the connection record and the log file, against the
// fake camera.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/net/tests/support/NetPeers.h"
#include "platform/os/tests/support/TempFolder.h"
#include "plugins/tests/support/CameraTest.h"
#include "plugins/common/tests/TestCamera.h"

namespace {

// The tests put scripted replies behind the inquiry paths of a fake camera and check what the
// camera object makes of them: the reply text, the last error with its text, the filled records
// and the log file. Most start the peer with its routes, connect, call and then compare the
// requested paths in order. State carries over between calls on purpose in several tests, as
// outputs and records are reused to show which fields a call leaves alone. The groups named here
// are those whose size limits are tested.
const char* const kGroups[] = {"system", "network", "camera",    "presetposition", "sensor",
                               "lod",    "objectdetection", "a-slot", "edgestorage", "audiodetection"};

// Pairs of 15 bytes ("K00001=value&"), so that a limit cuts a pair in two.
std::string Pairs(size_t bytes) {
  std::string text;
  // The remainder keeps the number at five digits and so each pair at 15 bytes. The last pair may
  // overshoot and is trimmed below: Pairs(20) is "K00001=abcdefg&K0000". A shorter text is
  // therefore always the beginning of a longer one.
  for (int32_t i = 1; text.size() < bytes; ++i) {
    char pair[32];
    std::snprintf(pair, sizeof pair, "K%05d=abcdefg&", i % 100000);
    text += pair;
  }
  text.resize(bytes);
  return text;
}

class InquiryTest : public CameraTest {
 protected:
  CTestCamera m_Camera;
};

// The "*" route would answer any path, so the failure comes from the group name alone. The call
// also clears the time-out left as the last error.
TEST_F(InquiryTest, UnknownGroupFailsWithoutARequest) {
  StartCamera({{"*", Body("A=1")}});
  Connect(m_Camera);
  m_Camera.SetLastErrorCode(kLibDTimeout);
  std::string reply = "before";
  EXPECT_FALSE(m_Camera.InquireGroup("ptzf", reply));
  EXPECT_EQ(m_Camera.GetLastErrorCode(), 0);
  EXPECT_EQ(reply, "before");
  EXPECT_TRUE(m_Peer.NothingRequested());
}

TEST_F(InquiryTest, ReplyIsReadUpToTheGroupLimitWithoutACutPair) {
  Routes routes;
  for (const char* group : kGroups) {
    const int32_t limit = CCorvellCommon::GetInquiryLimit(group);
    // A limit of zero or less must stop the test here, as a negative one would turn into a huge
    // size in Pairs.
    ASSERT_GT(limit, 0) << group;
    routes.push_back({InquiryPath(group), Turns({Body(Pairs(limit)), Body(Pairs(limit + 1000)),
                                                 Body(Pairs(limit) + "&K=1")})});
  }
  StartCamera(routes);
  Connect(m_Camera);
  for (const char* group : kGroups) {
    SCOPED_TRACE(group);
    const size_t limit = static_cast<size_t>(CCorvellCommon::GetInquiryLimit(group));
    std::string reply;
    // Exactly the limit: all of it.
    ASSERT_TRUE(m_Camera.InquireGroup(group, reply));
    EXPECT_EQ(NextPath(), InquiryPath(group));
    EXPECT_EQ(reply, Pairs(limit));
    // Longer: the whole pairs within the limit, up to the "&" before the one cut.
    ASSERT_TRUE(m_Camera.InquireGroup(group, reply));
    EXPECT_EQ(NextPath(), InquiryPath(group));
    EXPECT_LE(reply.size(), limit);
    // With 15-byte pairs at most 14 bytes are lost. For a limit of 1000, 66 whole pairs take 990
    // bytes, and without the closing "&" the reply has 989.
    EXPECT_GT(reply.size(), limit - 15);
    EXPECT_EQ(reply, Pairs(limit + 1000).substr(0, reply.size()));
    // The end of a complete value, so neither half a pair nor the separator is left over.
    EXPECT_EQ(reply.substr(reply.size() - 7), "abcdefg");
    // Longer, with the limit falling on an "&": nothing is cut.
    ASSERT_TRUE(m_Camera.InquireGroup(group, reply));
    EXPECT_EQ(reply, Pairs(limit));
    EXPECT_EQ(NextPath(), InquiryPath(group));
  }
}

TEST_F(InquiryTest, ZeroByteEndsTheReply) {
  // The length 7 must be given: without it the string would end at the zero byte and "B=2" would
  // never be sent.
  StartCamera({{InquiryPath("system"), Body(std::string("A=1\0B=2", 7))}});
  Connect(m_Camera);
  std::string reply;
  ASSERT_TRUE(m_Camera.InquireGroup("system", reply));
  EXPECT_EQ(reply, "A=1");
}

TEST_F(InquiryTest, FailedInquiryKeepsTheRequestsOutcome) {
  socket_peers::CRefusingPort refusing;
  StartCamera({{InquiryPath("system"), Status(401, "Unauthorized")},
               {InquiryPath("network"), Status(500, "Internal Server Error")},
               {InquiryPath("camera"), "{\"body\": \"A=1&\", \"hold\": true}"}});
  struct SCase {
    const char* Group;
    int32_t Port;  // 0: the camera's
    int32_t TimeoutMs;
    int32_t Code;
    const char* Text;
  };
  // An HTTP error gives its reason phrase as the error text. Only 401 has a code of its own here;
  // the 500 and the refused connection share one and differ in the text.
  const SCase cases[] = {
      {"system", 0, 10000, kLibDUnauthorized, "Unauthorized"},
      {"network", 0, 10000, kLibDNothingDone, "Internal Server Error"},
      // The camera sends a part and then nothing.
      {"camera", 0, 300, kLibDTimeout, "Receive timed out"},
      {"system", refusing.Port(), 10000, kLibDNothingDone, "Connection refused"},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Group);
    SLibDConnectInfo info = ConnectInfo(test.TimeoutMs);
    // The refused case reuses the group "system", so it is the port that makes it fail and not the
    // route.
    if (test.Port != 0) info.portNumber = test.Port;
    ASSERT_EQ(m_Camera.SetConnectInfo(&info), kLibDDone);
    // Clears the code of the case before, so that each case has to set its own.
    m_Camera.SetLastErrorCode(kLibDDone);
    std::string reply = "before";
    EXPECT_FALSE(m_Camera.InquireGroup(test.Group, reply));
    // Holds for the time-out as well, where "A=1&" had already arrived: a partial reply is not
    // handed out.
    EXPECT_EQ(reply, "before");
    EXPECT_EQ(m_Camera.GetLastErrorCode(), test.Code);
    std::string text;
    EXPECT_EQ(m_Camera.GetLastErrorText(&text), kLibDDone);
    EXPECT_EQ(text, test.Text);
  }
}

// Connect is left out on purpose. The getters work on the initial record, and a request fails with
// an error text.
TEST_F(InquiryTest, RequestBeforeTheConnectionRecordFails) {
  SLibDConnectInfo info;
  EXPECT_EQ(m_Camera.GetConnectInfo(&info), kLibDDone);
  EXPECT_EQ(info.hostName, "0.0.0.0");
  EXPECT_EQ(info.timeoutMs, 0);
  EXPECT_EQ(m_Camera.GetLastErrorCode(), kLibDDone);  // as constructed
  SLibDSystemInfo system;
  EXPECT_EQ(m_Camera.InquireSystemInfo(&system), kLibDNothingDone);
  std::string text;
  m_Camera.GetLastErrorText(&text);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(system.modelName, "Unknown");
}

TEST_F(InquiryTest, SystemInquiryFillsWhatTheRepliesHold) {
  StartCamera({{InquiryPath("system"),
                Turns({Body("ModelName=JQM-Q21&SoftVersion=1.20&Serial=4711&ContinuousPanTiltZoomFunc=1&"
                            "ChannelId=3&VideoOutMode=ip"),
                       Body("SoftVersion=2.00&ModelName=JQM-Q22&ContinuousPanTiltZoomFunc=10&ChannelId=x7"),
                       Body("ModelName=JQM-Q23&ContinuousPanTiltZoomFunc=1"), Body("Other=1")})},
               {InquiryPath("network"),
                Turns({Body("IpAddress=10.0.0.2&MacAddress=08:00:23:aa:bb:cc&Gateway=10.0.0.1"), Body("Other=1"),
                       Status(500, "Internal Server Error")})}});
  Connect(m_Camera);
  // One record serves all four calls, so a value kept from an earlier reply can be told from one
  // just read.
  SLibDSystemInfo info;
  ASSERT_EQ(m_Camera.InquireSystemInfo(&info), kLibDDone);
  EXPECT_EQ(NextPath(), InquiryPath("system"));
  EXPECT_EQ(NextPath(), InquiryPath("network"));
  EXPECT_EQ(info.maker, "Corvell Corporation");
  EXPECT_EQ(info.modelName, "JQM-Q21");
  EXPECT_EQ(info.softwareVersion, "1.20");
  EXPECT_EQ(info.serialNumber, "4711");
  EXPECT_EQ(info.macAddress, "08:00:23:aa:bb:cc");
  // The flag and the channel id are kept in the camera object, not in the record. The second reply
  // swaps the first two keys, so a key is found at the start of the reply as well as behind an
  // "&".
  EXPECT_TRUE(m_Camera.ContinuousPanTiltZoom());
  EXPECT_EQ(m_Camera.ChannelId(), 3);

  // Keys that are absent leave their fields; "10" is not "1"; a channel id without digits reads 0.
  ASSERT_EQ(m_Camera.InquireSystemInfo(&info), kLibDDone);
  EXPECT_EQ(info.modelName, "JQM-Q22");
  EXPECT_EQ(info.softwareVersion, "2.00");
  EXPECT_EQ(info.serialNumber, "4711");
  EXPECT_EQ(info.macAddress, "08:00:23:aa:bb:cc");
  EXPECT_FALSE(m_Camera.ContinuousPanTiltZoom());
  EXPECT_EQ(m_Camera.ChannelId(), 0);

  // A failed network inquiry returns its code; the record keeps what the system reply gave.
  ASSERT_EQ(m_Camera.InquireSystemInfo(&info), kLibDNothingDone);
  EXPECT_EQ(info.modelName, "JQM-Q23");
  EXPECT_TRUE(m_Camera.ContinuousPanTiltZoom());

  // Without the key the flag stays.
  m_Camera.InquireSystemInfo(&info);
  EXPECT_TRUE(m_Camera.ContinuousPanTiltZoom());
}

TEST_F(InquiryTest, ConnectionRecordOpensTheNamedLogFile) {
  StartCamera({{InquiryPath("system"), Body("ModelName=JQM-Q21")}});
  CTempFolder folder;
  const std::string log = folder / "Camera Log.txt";
  // Only stores the name; the file appears when the connection record is set, so the name has to
  // be given first.
  EXPECT_EQ(m_Camera.SetLogFileName(log.c_str()), kLibDDone);
  EXPECT_FALSE(CTempFolder::Exists(log));
  Connect(m_Camera);
  EXPECT_NE(CTempFolder::ReadText(log).find("LogFile Opened."), std::string::npos);
  SLibDConnectInfo stored;
  ASSERT_EQ(m_Camera.GetConnectInfo(&stored), kLibDDone);
  EXPECT_EQ(stored.hostName, "127.0.0.1");
  EXPECT_EQ(stored.portNumber, m_Peer.Port());
  EXPECT_EQ(stored.userName, "admin");
  EXPECT_EQ(stored.timeoutMs, 10000);

  // Switched on after the log is open; the inquiry below then leaves one line for the request and
  // one for the status of its reply.
  EXPECT_EQ(m_Camera.SetCgiLogging(true), kLibDDone);
  std::string reply;
  ASSERT_TRUE(m_Camera.InquireGroup("system", reply));
  const std::string text = CTempFolder::ReadText(log);
  EXPECT_NE(text.find("\tCGI\tTo\t/command/inquiry.cgi?inq=system"), std::string::npos);
  EXPECT_NE(text.find("\tCGI\tFrom\t200 OK"), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos);

  // A name longer than the stored name holds is refused, not cut.
  EXPECT_EQ(m_Camera.SetLogFileName(std::string(1024, 'a').c_str()), kLibDOutOfRange);
  // 1023 characters is the longest name taken, one less than the name refused above.
  EXPECT_EQ(m_Camera.SetLogFileName(std::string(1023, 'a').c_str()), kLibDDone);
  EXPECT_EQ(m_Camera.SetLogFileName(nullptr), kLibDOutOfRange);
}

}  // namespace
