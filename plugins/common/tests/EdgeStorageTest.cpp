// Edge storage against the fake camera: the recording setting, the clip list and its
// parser, deletions and the card's free space.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/common/tests/TestCamera.h"
#include "plugins/tests/support/CameraTest.h"

namespace {

// Checks the edge storage calls against scripted replies: the recording setting, the search with
// its clip parser, and the deletions. Tests compare the exact request paths in order, which
// SetPath spells out for a setting. Switching recording on from off also reads the card's free
// space and asks for position data, so the order of the calls within a test matters. An empty
// search reads the free space as well. The parser and the time conversion are called directly,
// without a connection.
const std::string kSetPath = "/command/edgestorage.cgi?*";
const std::string kSearchPath = "/command/search?Order=oldest";

// The edge storage flag of the codec list decides whether the model supports the setting calls. It
// is set here after the base constructor has built that list.
class CEdgeStorageCamera : public CTestCamera {
 public:
  explicit CEdgeStorageCamera(bool edgeStorage = true) { m_VideoCodecList.edgeStorage = edgeStorage; }
};

// The parser expects the keys in this order, so a changed order makes it fail. The rate field is
// either a quality or a bit rate. Start and end are 11 seconds apart, across the leap day.
std::string Clip(const std::string& name, const std::string& rate = "Quality=5") {
  return "StreamName=" + name + ",Start=20120229T235959,End=20120301T000010,ImageCodec=jpeg,ImageSize=640,480," +
         "FrameRate=30," + rate + ",AudioCodec=g711,Size=1234,Status=normal\r\n";
}

std::string SetPath(const std::string& on, int32_t image, int32_t pre, int32_t post, const std::string& address) {
  return "/command/edgestorage.cgi?Edgestorage=" + on + "&EsOverWrite=off&EsRec1=image" + std::to_string(image) +
         ",off&EsAlmRec1Time=" + std::to_string(pre) + "," + std::to_string(post) +
         "&EsRec1Mode=alarm&EsAlmRec1WatchAddress=" + address +
         "&EsAlmRec1Trigger=disconnected&EsRec1Period=always";
}

SLibDEdgeStorageSetting Setting(bool on, int32_t image, const std::string& address) {
  SLibDEdgeStorageSetting setting;
  setting.recordingOn = on;
  setting.imageNumber = image;
  setting.preAlarmTime = 5;
  setting.postAlarmTime = 7;
  setting.watchAddress = address;
  return setting;
}

class EdgeStorageTest : public CameraTest {
 protected:
  CEdgeStorageCamera m_Camera;
};

TEST_F(EdgeStorageTest, ModelWithoutEdgeStorageRefusesTheSetting) {
  StartCamera({{"*", Body("")}});
  // A local camera with the flag off; the fixture's own camera has it on and is not used here.
  CEdgeStorageCamera camera(false);
  Connect(camera);
  SLibDEdgeStorageInfo info;
  const SLibDEdgeStorageSetting setting = Setting(true, 1, "10.0.0.1");
  EXPECT_EQ(camera.GetEdgeStorageInfo(&info), kLibDNotSupported);
  EXPECT_EQ(camera.SetEdgeStorage(&setting), kLibDNotSupported);
  EXPECT_EQ(camera.SetEdgeStorageOption(true), kLibDNotSupported);
  EXPECT_TRUE(m_Peer.NothingRequested());
}

TEST_F(EdgeStorageTest, SwitchingOnReadsTheFreeSpaceAndAsksForPositionData) {
  // Each switch from off to on takes one slot reply: the first reports room, the second none. The
  // setting sent while recording is already on must not use up a reply.
  StartCamera({{kSetPath, Body("")},
               {InquiryPath("a-slot"), Turns({Body("ASlot=Free space : 12345Kbyte&X=1"), Body("ASlot=Free space : 0Kbyte")})},
               {"/command/camera.cgi?RTPUserData=on", Body("")}});
  Connect(m_Camera);
  SLibDEdgeStorageSetting setting = Setting(true, 1, "192.168.0.10");
  EXPECT_EQ(m_Camera.SetEdgeStorage(&setting), kLibDDone);
  EXPECT_EQ(NextPath(), SetPath("on", 1, 5, 7, "192.168.0.10"));
  EXPECT_EQ(NextPath(), InquiryPath("a-slot"));
  EXPECT_EQ(NextPath(), "/command/camera.cgi?RTPUserData=on");

  // Already on: only the setting. Image 2 records no pre-alarm time.
  setting = Setting(true, 2, "a&b=c d");
  EXPECT_EQ(m_Camera.SetEdgeStorage(&setting), kLibDDone);
  // The address is percent-encoded, so its & and = cannot start another parameter;
  // GetEdgeStorageInfo returns it as it was given.
  EXPECT_EQ(NextPath(), SetPath("on", 2, 0, 7, "a%26b%3Dc%20d"));
  EXPECT_TRUE(m_Peer.NothingRequested());
  SLibDEdgeStorageInfo info;
  ASSERT_EQ(m_Camera.GetEdgeStorageInfo(&info), kLibDDone);
  EXPECT_EQ(info.watchAddress, "a&b=c d");
  // The 0 sent for image 2 is for the request only. The stored setting keeps the caller's 5.
  EXPECT_EQ(info.preAlarmTime, 5);

  // Off, then on again with a card that reports no room: -300, the setting kept.
  setting = Setting(false, 1, "");
  EXPECT_EQ(m_Camera.SetEdgeStorage(&setting), kLibDDone);
  EXPECT_EQ(NextPath(), SetPath("off", 1, 5, 7, ""));
  setting = Setting(true, 1, "h");
  EXPECT_EQ(m_Camera.SetEdgeStorage(&setting), kLibDNoFrame);
  EXPECT_EQ(NextPath(), SetPath("on", 1, 5, 7, "h"));
  EXPECT_EQ(NextPath(), InquiryPath("a-slot"));
  EXPECT_EQ(NextPath(), "/command/camera.cgi?RTPUserData=on");
  ASSERT_EQ(m_Camera.GetEdgeStorageInfo(&info), kLibDDone);
  // kLibDNoFrame tells about the card, not the setting: the camera accepted the command, so
  // recording counts as on.
  EXPECT_TRUE(info.recordingOn);
}

TEST_F(EdgeStorageTest, FailedOrUnsafeSettingChangesNothing) {
  StartCamera({{kSetPath, Status(401, "Unauthorized")}});
  Connect(m_Camera);
  SLibDEdgeStorageSetting setting = Setting(true, 1, "10.0.0.1");
  EXPECT_EQ(m_Camera.SetEdgeStorage(&setting), kLibDTimeout);
  EXPECT_EQ(NextPath(), SetPath("on", 1, 5, 7, "10.0.0.1"));
  // A line break is refused outright rather than encoded like & or a blank, and the check comes
  // before any request.
  setting.watchAddress = "10.0.0.1\r\nX-Injected: 1";
  EXPECT_EQ(m_Camera.SetEdgeStorage(&setting), kLibDOutOfRange);
  EXPECT_EQ(m_Camera.DeleteEdgeStorageRecording("clip\n"), kLibDOutOfRange);
  EXPECT_TRUE(m_Peer.NothingRequested());
  SLibDEdgeStorageInfo info;
  ASSERT_EQ(m_Camera.GetEdgeStorageInfo(&info), kLibDDone);
  // Neither the setting the camera rejected nor the one refused locally was stored.
  EXPECT_FALSE(info.recordingOn);
}

TEST_F(EdgeStorageTest, SearchReadsTheWholeReplyUpToTheClipLimit) {
  std::string body;
  // 300 clips exceed the limit of 256, so the last 44 are dropped without an error. Odd clips
  // carry a bit rate and even ones a quality, and the field that is absent stays 0.
  for (int i = 0; i < 300; ++i) body += Clip("clip" + std::to_string(i), i % 2 ? "BitRate=512" : "Quality=5");
  // Written in small pieces: a short read is no end of the reply.
  StartCamera({{kSearchPath, "{\"body\": " + JsonText(body) + ", \"writes\": [700, 100, 3000]}"}});
  Connect(m_Camera);
  // Starts with one entry, which must be replaced and not counted with the clips found.
  SLibDRecordedClipList list = {SLibDRecordedClip()};
  ASSERT_EQ(m_Camera.SearchEdgeStorage(&list), kLibDDone);
  ASSERT_EQ(list.size(), 256u);
  EXPECT_EQ(list[255].streamName, "clip255");
  const SLibDRecordedClip& clip = list[1];
  EXPECT_EQ(clip.streamName, "clip1");
  // 2012-02-29 is 1330473600 at midnight UTC, and 86399 seconds more make 23:59:59.
  EXPECT_EQ(clip.start, 1330559999);
  EXPECT_EQ(clip.end, 1330560010);
  EXPECT_EQ(clip.imageCodec, "jpeg");
  EXPECT_EQ(clip.imageSize, "640,480");
  EXPECT_EQ(clip.frameRate, 30);
  EXPECT_EQ(clip.bitRate, 512);
  EXPECT_EQ(clip.quality, 0);
  EXPECT_EQ(clip.audioCodec, "g711");
  EXPECT_EQ(clip.size, 1234);
  EXPECT_EQ(clip.status, "normal");
  EXPECT_EQ(list[0].quality, 5);
  EXPECT_EQ(NextPath(), kSearchPath);
}

TEST_F(EdgeStorageTest, ClipListParserEdgeCases) {
  // Lacks the AudioCodec key between Quality and Size. The parser stops there: clip a, read before
  // it, is kept, and the valid clip c after it is not reached.
  const std::string noAudio = "StreamName=c,Start=20120229T235959,End=20120229T235959,ImageCodec=jpeg,"
                              "ImageSize=640,480,FrameRate=30,Quality=5,Size=1,Status=ok\r\n";
  struct Case {
    std::string Body;
    int32_t Result;
    std::vector<std::string> Names;
  };
  const Case cases[] = {
      {"", kLibDDone, {}},
      {"header text\r\n" + Clip("a") + "\r\n \t" + Clip("b"), kLibDDone, {"a", "b"}},
      {Clip("") + Clip("b"), kLibDDone, {"b"}},  // an empty name is skipped
      {Clip("a") + noAudio + Clip("c"), kLibDSessionNotSetUp, {"a"}},
      {Clip("a").substr(0, 80), kLibDSessionNotSetUp, {}},  // ends before "Status="
      {"StreamName=a,End=1", kLibDSessionNotSetUp, {}},  // a key out of order
      {Clip("a").substr(0, Clip("a").size() - 2), kLibDDone, {"a"}},  // the text ends with the status
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Body);
    SLibDRecordedClipList list;
    EXPECT_EQ(CCorvellCommon::ParseClipList(c.Body, list), c.Result);
    std::vector<std::string> names;
    for (const SLibDRecordedClip& clip : list) names.push_back(clip.streamName);
    EXPECT_EQ(names, c.Names);
  }
}

TEST_F(EdgeStorageTest, ClipTimesAreUtcSecondsModulo32Bits) {
  // The row for March 2000 covers the leap day of a century year: 946684800 for January 1 plus 60
  // days of 86400 seconds is 951868800. One second before 1970 is -1, which wraps to 4294967295.
  const std::pair<const char*, int64_t> cases[] = {
      {"19700101T000000", 0},
      {"20120229T235959", 1330559999},
      {"20000301T000000", 951868800},
      {"21060207T062816", 0},  // 2^32 wraps to 0
      {"19691231T235959", 4294967295},
      {"20120229", 1330473600},  // no time: midnight
  };
  for (const auto& [text, seconds] : cases) {
    EXPECT_EQ(CCorvellCommon::ParseEdgeStorageTime(text), seconds) << text;
  }
}

TEST_F(EdgeStorageTest, EmptySearchOnACardWithoutRoomGivesNoFrame) {
  // A reply without any clip is a valid, empty list. It makes the search read the free space, to
  // tell an empty card from one without room.
  StartCamera({{kSearchPath, Body("no clips")},
               {InquiryPath("a-slot"), Turns({Body("ASlot=Free space : 0Kbyte"), Status(500, "Error")})}});
  Connect(m_Camera);
  SLibDRecordedClipList list;
  EXPECT_EQ(m_Camera.SearchEdgeStorage(&list), kLibDNoFrame);
  // A card that cannot be read counts as present.
  EXPECT_EQ(m_Camera.SearchEdgeStorage(&list), kLibDDone);
}

TEST_F(EdgeStorageTest, DeletionsSendTheirRequests) {
  StartCamera({{kSetPath, Turns({Body(""), Body(""), Status(401, "Unauthorized")})}});
  Connect(m_Camera);
  // An empty name is stopped before any request goes out.
  EXPECT_EQ(m_Camera.DeleteEdgeStorageRecording(""), kLibDNothingDone);
  EXPECT_TRUE(m_Peer.NothingRequested());
  EXPECT_EQ(m_Camera.DeleteAllEdgeStorage(), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/edgestorage.cgi?delete=all");
  // Encoding keeps the whole text a clip name. Sent as it is, its second half would read like the
  // command that deletes everything.
  EXPECT_EQ(m_Camera.DeleteEdgeStorageRecording("clip 1&delete=all"), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/edgestorage.cgi?DeletebyName=clip%201%26delete%3Dall");
  // Here a 401 gives kLibDUnauthorized, while SetEdgeStorage gives kLibDTimeout for the same
  // status.
  EXPECT_EQ(m_Camera.DeleteEdgeStorageRecording("clip"), kLibDUnauthorized);
}

}  // namespace
