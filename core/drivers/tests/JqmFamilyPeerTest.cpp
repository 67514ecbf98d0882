// Each codec side against the fake camera's endless streams, written in random sizes down to
// one byte: the stored frames are the source's, in order, with their types, sizes, positions
// and rising times, and they decode back to back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/drivers/tests/JqmFamilyTestSupport.h"
#include "platform/os/tests/support/TempFolder.h"
#include "plugins/tests/support/CameraPeers.h"

namespace {

// Runs a real camera class against a fake camera that loops a few generated frames, and checks
// that what lands in the ring buffer is what was sent. The fake camera also dumps its source
// frames to a temporary folder, which serves as the reference. Each source frame is told apart by
// its camera position, so a stored frame can be traced back to its dump file wherever in the loop
// reading began. The tests at the end differ only in camera class, route, pace and write size;
// RunAgainstPeer does the rest.
constexpr int32_t kLoopFrames = 8;
// More than two rounds of the loop, so the step from the last source frame back to the first is
// checked at least twice, whatever frame comes first.
constexpr size_t kWanted = 20;

// The position text of source frame j, with j as four hex digits: 3 gives "CamPos:
// 111000300000100S". That is 24 characters, well within the buffer.
std::string CamPosOf(int32_t j) {
  char text[32];
  std::snprintf(text, sizeof(text), "CamPos: 111%04X00000100S", j);
  return text;
}

// The group names are parameters because the JPEG tests inquire under other names than the MPEG-4
// and H.264 tests.
std::string FamilyRoutes(const std::string& systemGroup, const std::string& networkGroup, const std::string& streamRoute,
                   const std::string& stream) {
  return "{\"/command/inquiry.cgi?inq=" + systemGroup +
         "\": {\"body\": \"Model=JQM-Q13&SoftVersion=2.00&CamPosition=on&\"},\n"
         " \"/command/inquiry.cgi?inq=camera\": {\"body\": \"Eflip=off&VideoStd=pal&\"},\n"
         " \"/command/inquiry.cgi?inq=tvstandard\": {\"body\": \"TvStandard=pal\"},\n"
         " \"/command/inquiry.cgi?inq=" + networkGroup + "\": {\"body\": \"MacAddress=08:00:46:AB:CD:EF\"},\n"
         " \"/command/*\": {\"body\": \"OK\"},\n"
         " \"" + streamRoute + "\": {\"stream\": " + stream + "}}";
}

struct SStreamCase {
  const char* Kind;
  const char* Route;
  const char* ProbeFormat;
  int32_t Fps;
  int32_t MaxWrite;
};

// The types, widths and heights of the source frames.
std::vector<std::vector<int32_t>> ReadFrameList(const std::string& path) {
  std::vector<std::vector<int32_t>> list;
  std::istringstream lines(CTempFolder::ReadText(path));
  int32_t type = 0;
  int32_t width = 0;
  int32_t height = 0;
  while (lines >> type >> width >> height) list.push_back({type, width, height});
  return list;
}

// TCamera must be a CTestFamilyCamera, whose accessors are used here. A failed ASSERT leaves only
// this function, so a test that calls it twice still makes its second run.
template <class TCamera>
void RunAgainstPeer(const SStreamCase& test, const std::string& systemGroup, const std::string& networkGroup) {
  SCOPED_TRACE(test.Kind);
  CTempFolder folder;
  const std::string dump = folder / "source";
  std::ostringstream stream;
  stream << "{\"kind\": \"" << test.Kind << "\", \"width\": 160, \"height\": 120, \"frames\": " << kLoopFrames
         << ", \"gop\": 4, \"fps\": " << test.Fps << ", \"seed\": 7, \"max_write\": " << test.MaxWrite
         << ", \"dump\": \"" << dump << "\"}";
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start(FamilyRoutes(systemGroup, networkGroup, test.Route, stream.str())));

  TCamera camera(false);
  camera.Port().SetServerName("127.0.0.1");
  camera.Port().SetServerPort(peer.Port());
  camera.Interval().InitValue(40);
  camera.DefaultInterval().InitValue(40);
  if (std::string(test.Kind) == "oneshot") camera.StreamMode().InitValue(false);
  int32_t handle = -1;
  ASSERT_TRUE(camera.Frames().AddRecorder(&handle));
  camera.AddReader();

  std::vector<SStoredFrame> frames;
  // A stream that stalls ends the loop here and fails the count below instead of hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (frames.size() < kWanted && std::chrono::steady_clock::now() < deadline) {
    CDeviceFrame parts;
    CDateTime time;
    int32_t index = 0;
    if (camera.Frames().GetNextForRecorder(handle, parts, &index, &time)) {
      bool key = false;
      camera.Frames().GetEntryInfo(index, nullptr, &key);
      frames.push_back(TakeApart(parts, time, key));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Reader and recorder are taken off before the count is asserted, since a failure there returns
  // at once.
  camera.RemoveReader();
  camera.Frames().RemoveRecorder(handle);
  ASSERT_EQ(frames.size(), kWanted) << camera.GetLastErrorText();

  // Which source frame each is, by the position it carries.
  std::map<std::string, int32_t> sourceOfPosition;
  // The camera's own parser makes the keys, so they compare directly with the stored position
  // records.
  for (int32_t j = 0; j < kLoopFrames; ++j) sourceOfPosition[camera.PositionOf(CamPosOf(j))] = j;
  // Positions that parsed alike, or not at all, would share a key and make the map smaller.
  ASSERT_EQ(sourceOfPosition.size(), static_cast<size_t>(kLoopFrames));
  const std::vector<std::vector<int32_t>> list = ReadFrameList(dump + "/frames.txt");
  ASSERT_EQ(list.size(), static_cast<size_t>(kLoopFrames));

  std::string written;
  std::vector<std::string> expectedTypes;
  int32_t previous = -1;
  for (size_t i = 0; i < frames.size(); ++i) {
    const SStoredFrame& frame = frames[i];
    // Checked first because operator[] would add an unknown position as frame 0.
    ASSERT_EQ(sourceOfPosition.count(frame.Position), 1U) << i;
    const int32_t j = sourceOfPosition[frame.Position];
    // The first stored frame may be any of the loop; from then on each must follow its
    // predecessor, with 7 followed by 0.
    if (previous >= 0) {
      EXPECT_EQ(j, (previous + 1) % kLoopFrames) << i;
    }
    previous = j;
    EXPECT_EQ(frame.Data, CTempFolder::ReadText(dump + "/frame-" + std::to_string(j) + ".bin")) << i;
    EXPECT_EQ(frame.Info.FrameType, list[j][0]) << i;
    EXPECT_EQ(frame.Info.Width, list[j][1]) << i;
    EXPECT_EQ(frame.Info.Height, list[j][2]) << i;
    EXPECT_EQ(frame.Info.DataLength, frame.Data.size()) << i;
    // Types 4 and 7 are the predicted pictures; every other type must be stored as a key frame.
    EXPECT_EQ(frame.Key, list[j][0] != 4 && list[j][0] != 7) << i;
    if (i > 0) {
      EXPECT_GE(frame.Time, frames[i - 1].Time) << i;
    }
    // Decodable from the first key frame on.
    if (written.empty() && !frame.Key) continue;
    written += frame.Data;
    expectedTypes.push_back(list[j][0] == 4 || list[j][0] == 7 ? "P" : "I");
  }
  const std::string file = folder.Write("stored.bin", written);
  // A decoder complaint would show up as an extra line, so equal lists also mean that ffprobe
  // reported no error.
  EXPECT_EQ(Probe(test.ProbeFormat, file), expectedTypes);
}

TEST(JqmFamilyPeer, JpegStreamInTinyWritesAtTheFrameRate) {
  RunAgainstPeer<CTestJpgCamera>({"mjpeg", "/image*", "mjpeg", 25, 37}, "sysinfo", "tcpip");
}

TEST(JqmFamilyPeer, JpegStreamInABurst) {
  RunAgainstPeer<CTestJpgCamera>({"mjpeg", "/image*", "mjpeg", 0, 3000}, "sysinfo", "tcpip");
}

// With at most one byte to a write, every header and marker arrives split.
TEST(JqmFamilyPeer, JpegSingleShots) {
  RunAgainstPeer<CTestJpgCamera>({"oneshot", "/oneshotimage.jpg", "mjpeg", 0, 1}, "sysinfo", "tcpip");
}

TEST(JqmFamilyPeer, Mpeg4Stream) {
  RunAgainstPeer<CTestMpeg4Camera>({"mpeg4", "/mpeg4", "m4v", 25, 53}, "system", "network");
  RunAgainstPeer<CTestMpeg4Camera>({"mpeg4", "/mpeg4", "m4v", 0, 2000}, "system", "network");
}

TEST(JqmFamilyPeer, H264Stream) {
  RunAgainstPeer<CTestH264Camera>({"h264", "/h264", "h264", 25, 29}, "system", "network");
  RunAgainstPeer<CTestH264Camera>({"h264", "/h264", "h264", 0, 2000}, "system", "network");
}

}  // namespace
