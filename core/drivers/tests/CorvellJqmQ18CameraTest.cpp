// The JQM-Q18 in both dialects against the standalone peer, and its request texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/drivers/tests/StandaloneTestSupport.h"
#include "core/runtime/UrlRoutines.h"

namespace {

// "pelor" filled to 10 bytes, twice.
const std::string kPelorBlock = "70656c6f720000000000" "70656c6f720000000000";

// The value of a query parameter, decoded.
std::string QueryValue(const std::string& target, const std::string& name) {
  const size_t query = target.find('?');
  if (query == std::string::npos) return "<none>";
  size_t at = query + 1;
  while (at < target.size()) {
    const size_t end = std::min(target.find('&', at), target.size());
    const std::string pair = target.substr(at, end - at);
    if (pair.rfind(name + "=", 0) == 0) return UrlDecode(pair.substr(name.size() + 1).c_str());
    at = end + 1;
  }
  return "<none>";
}

// The event the peer reported right before the first one that is the given one.
std::string EventBefore(CStandalonePeer& peer, const std::string& wanted) {
  std::string before = "<nothing>";
  for (int32_t i = 0; i < 100; ++i) {
    const std::vector<std::string> next = peer.NextShort(1);
    if (next.empty()) break;
    if (next[0] == wanted) return before;
    before = next[0];
  }
  return "<not seen>";
}

TEST(CorvellJqmQ18Camera, FramePathAndQualityFollowTheSettings) {
  struct Case {
    const char* Name;
    int32_t Quality, Interval, Color;
    bool Stream, OldFirmware;
    const char* Prefix;
    const char* Level;
    const char* Delay;
    const char* Gray;
    const char* SingleShot;
  } cases[] = {
      {"defaults-like", 57, 3, 50, true, false, "/cgi-bin/ns-push?", "5", "3000", "0", "0"},
      {"low quality, no interval", -3, 0, 49, false, false, "/cgi-bin/ns-push?", "0", "1000", "1", "1"},
      {"high quality, old firmware", 200, 1, 80, true, true, "/cgi-bin/wg_ns-push?", "9", "1000", "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CTestQ18Camera camera(true);
    camera.ImageQuality().InitValue(c.Quality);
    camera.Interval().InitValue(c.Interval);
    camera.ColorLevel().InitValue(c.Color);
    camera.StreamMode().InitValue(c.Stream);
    camera.OldFirmware().InitValue(c.OldFirmware);
    const std::string frame = camera.MakeFramePath();
    EXPECT_EQ(frame.rfind(c.Prefix, 0), 0u) << frame;
    EXPECT_EQ(QueryValue(frame, "IMG_RESOLUTION"), "2");
    EXPECT_EQ(QueryValue(frame, "DELAY"), c.Delay);
    EXPECT_EQ(QueryValue(frame, "GRAY"), c.Gray);
    EXPECT_EQ(QueryValue(frame, "SINGLE_SHOT"), c.SingleShot);
    EXPECT_EQ(QueryValue(frame, "VIDEO_SRC"), "0");
    EXPECT_EQ(QueryValue(frame, "NM"), "pelor");
    const std::string quality = camera.MakeQualityPath();
    EXPECT_EQ(QueryValue(quality, "VID1_XTRA_QUALITY"), c.Level);
    EXPECT_EQ(QueryValue(quality, "VID1_XTRA_ENQBOX"), "0");
  }
}

TEST(CorvellJqmQ18Camera, ResolutionTypesMapToTheCameraList) {
  const std::pair<int32_t, int32_t> cases[] = {{1, 0}, {3, 0}, {4, 1}, {6, 1}, {7, 2},  {9, 2},
                                               {10, 4}, {15, 4}, {16, 2}, {0, 2}, {17, 2}, {-5, 2}};
  for (const auto& [type, index] : cases) {
    SCOPED_TRACE(type);
    EXPECT_EQ(CCorvellJqmQ18Camera::ResolutionIndexFromType(type), index);
    CTestQ18Camera camera(true);
    camera.SetResolutionByType(type);
    camera.SetAlternateResolutionByType(type);
    EXPECT_EQ(camera.DefaultResolution().GetValue(), index);
    EXPECT_EQ(camera.Resolution().GetValue(), index);
  }
}

TEST(CorvellJqmQ18Camera, CredentialsWithQuerySyntaxStayOneValue) {
  CTestQ18Camera camera(true);
  camera.UserName().InitValue("us er");
  camera.Password().InitValue("a&PW=b#c");
  for (const std::string& path : {std::string(camera.MakeFramePath()), std::string(camera.MakeQualityPath())}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(path.find('#'), std::string::npos);
    EXPECT_EQ(QueryValue(path, "PW"), "a&PW=b#c");
  }
  EXPECT_EQ(QueryValue(camera.MakeFramePath(), "NM"), "us er");
  EXPECT_EQ(QueryValue(camera.MakeQualityPath(), "ID"), "us er");
}

TEST(CorvellJqmQ18Peer, BinaryModeAuthenticatesEachConnectionAndSkipsOtherFrames) {
  // The first frame request is answered by a "no video input" frame before the picture.
  CStandalonePeer peer;
  ASSERT_TRUE(peer.Start(R"({"frame_statuses": [[0, 48], [48]], "size_code": 4})"));
  CTestQ18Camera camera;
  camera.Aim(peer.Port());
  camera.BinaryMode().SetValue(true);
  camera.UserName().InitValue("abcdefghijkl");
  camera.Password().InitValue("");
  CWaitingLogCollector log(static_cast<CDevice*>(&camera));
  camera.AddReader();

  // Every connection starts with 0x32 (the user name cut, ten zero bytes for the password);
  // the settings and the frame follow. A command that expects no reply is not waited for,
  // or the frame would come 15 s late.
  const std::string block = "32" "6162636465666768696a" "00000000000000000000";
  std::vector<std::string> events;
  for (std::vector<std::string> next = peer.NextShort(1); !next.empty() && events.size() < 200;
       next = peer.NextShort(1)) {
    events.push_back(next[0]);
    if (next[0] == "3000") break;
  }
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "CONNECT");
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    if (events[i] == "CONNECT") {
      EXPECT_EQ(events[i + 1], block) << i;
    }
  }
  for (const char* command : {"7000", "800000000000d0022001", "8105", "3000"})
    EXPECT_NE(std::find(events.begin(), events.end(), command), events.end()) << command;
  const std::vector<SWaveletFrame> frames = camera.WaitForFrames(1);
  EXPECT_EQ(frames[0].Width, 720);
  EXPECT_EQ(frames[0].Height, 486);
  // The flow controller ate the other frame: the camera never saw its status.
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("No video input"), std::string::npos) << line;

  // "Binary Mode" set again drops the connection: the new one authenticates first.
  camera.UserName().InitValue("pelor");
  camera.Password().InitValue("pelor");
  camera.BinaryMode().SetValue(true);
  EXPECT_EQ(EventBefore(peer, "32" + kPelorBlock), "CONNECT");
  camera.WaitForFrames(frames.size() + 1);
}

TEST(CorvellJqmQ18Peer, ReplyStatusesAreReadAsTheTableSays) {
  struct Case {
    int Status;
    const char* Line;
    bool Reauthenticates;
  } cases[] = {{0x03, "OnReceived: Disabled channel", false},
               {0x40, "OnReceived: Unauthorized user pelor", true},
               {0x41, "OnReceived: Unauthorized video access for user pelor", true},
               {0x42, "OnReceived: Unauthorized PTZ access", false},
               {0xA0, "OnReceived: Got response parameters", false},
               {0x55, "OnReceived: Unknown response data", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    CStandalonePeer peer;
    ASSERT_TRUE(peer.Start("{\"quality_statuses\": [[" + std::to_string(c.Status) + "], [48]]}"));
    CTestQ18Camera camera;
    camera.Aim(peer.Port());
    // Binary from the start, as a stored setting: "Binary Mode" set now would drop the first
    // connection whenever its request is handled, and the peer may report the new connection
    // before the last command of the old one.
    camera.BinaryMode().InitValue(true);
    camera.StreamMode().InitValue(false);
    CWaitingLogCollector log(static_cast<CDevice*>(&camera));
    camera.AddReader();
    EXPECT_TRUE(log.WaitForLine(c.Line));
    EXPECT_FALSE(camera.WaitForFrames(1).empty());
    // The command after the quality level: 0x32 again only when it re-authenticates. A receive
    // timeout on a loaded machine may put reconnects in front, so the level is looked for first.
    bool levelSeen = false;
    for (int32_t i = 0; i < 20 && !levelSeen; ++i) {
      const std::vector<std::string> event = peer.NextShort(1);
      ASSERT_EQ(event.size(), 1u);
      levelSeen = event[0] == "8105";
    }
    ASSERT_TRUE(levelSeen);
    // Later connections authenticate anew, so only the command right after the level tells.
    const std::vector<std::string> next = peer.NextShort(1);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0] == "32" + kPelorBlock, c.Reauthenticates) << next[0];
    // A refused reply is a parse error; an accepted one is none.
    const std::vector<std::string> lines = log.Lines();
    const bool parseError = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("Parse") != std::string::npos;
    });
    EXPECT_EQ(parseError, c.Status == 0x03 || c.Status == 0x42 || c.Status == 0x55);
  }
}

TEST(CorvellJqmQ18Peer, PushStreamStoresEveryPictureAndBinaryModeEndsIt) {
  CStandalonePeer peer;
  ASSERT_TRUE(peer.Start(R"({"size_code": 1})"));
  CTestQ18Camera camera;
  camera.Aim(peer.Port());
  camera.Password().InitValue("p&w#1");
  camera.AddReader();

  // The quality first (its own connection), then one request that opens the stream.
  SPeerEvent event;
  std::vector<SCameraRequest> requests;
  for (int32_t read = 0; read < 100 && requests.size() < 2 && peer.Next(event); ++read) {
    if (event.Kind == "REQUEST") requests.push_back(event.Request);
  }
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Target.rfind("/cgi-bin/config?OP=SET&", 0), 0u);
  EXPECT_EQ(QueryValue(requests[0].Target, "PW"), "p&w#1");
  EXPECT_EQ(requests[1].Target.rfind("/cgi-bin/ns-push?", 0), 0u);
  EXPECT_EQ(QueryValue(requests[1].Target, "SINGLE_SHOT"), "0");
  EXPECT_EQ(QueryValue(requests[1].Target, "PW"), "p&w#1");
  const std::vector<SWaveletFrame> frames = camera.WaitForFrames(3);
  for (const SWaveletFrame& frame : frames) {
    EXPECT_EQ(frame.Width, 180);
    EXPECT_EQ(frame.Height, 121);
    EXPECT_GT(frame.DataLength, 8u);
  }

  // Binary mode polls: the stream setting goes off and disabled, and the next connection
  // speaks binary.
  camera.BinaryMode().SetValue(true);
  EXPECT_FALSE(camera.StreamMode().GetValue());
  EXPECT_FALSE(camera.StreamMode().IsEnabled());
  EXPECT_FALSE(camera.OldFirmware().IsEnabled());
  EXPECT_EQ(EventBefore(peer, "32" "70656c6f720000000000" "70267723310000000000"), "CONNECT");
  const std::vector<std::string> next = peer.NextShort(1);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_NE(next[0].front(), '/') << "an HTTP request after binary mode came on";
  camera.BinaryMode().SetValue(false);
  EXPECT_TRUE(camera.StreamMode().IsEnabled());
}

}  // namespace
