// The VTZ-Q30: its picture paths in the three dialects, streaming by interval, the
// "Image Directory" refusal, and its LF-only multipart stream from the fake camera.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/drivers/encoder/CorvellVtzQ30Camera.h"
#include "core/drivers/tests/JqmFamilyTestSupport.h"
#include "platform/os/tests/support/TempFolder.h"
#include "plugins/tests/support/CameraPeers.h"

namespace {

class CTestQ30Camera : public CCorvellVtzQ30Camera {
 public:
  explicit CTestQ30Camera(bool quiet = true) : CCorvellVtzQ30Camera(quiet) { Create(nullptr, nullptr, nullptr); }
  ~CTestQ30Camera() override { Close(true, false); }
  CTcpIpPort& Port() { return dynamic_cast<CTcpIpPort&>(*m_Port); }
  CFrameRingBuffer& Frames() { return *m_RingBuffer; }
  void Set(const char* name, int32_t value) {
    dynamic_cast<TProperty<int32_t>&>(*FindProperty(name, false, false)).InitValue(value);
  }
  void SetFlag(const char* name, bool value) {
    dynamic_cast<TProperty<bool>&>(*FindProperty(name, false, false)).InitValue(value);
  }
  void SetDirectory(const std::string& text) { m_ImageDirectory.SetValue(text); }
  bool StreamMode() { return m_StreamMode.GetValue(); }
};

TEST(EncoderQ30, PicturePathsOfTheThreeDialects) {
  const struct {
    bool Old;
    bool Stream;
    int32_t Resolution;
    int32_t Input;
    int32_t Interval;
    const char* Directory;
    const char* Expected;
  } cases[] = {
      {false, false, 4, 2, 1000, "",
       "/cgi-bin/fullsize.jpg?camera=2&compression=30&colorlevel=100&showlength=1"},
      {false, true, 7, 1, 40, "pics",
       "/pics/hugesize.jpg?motion=0&camera=1&compression=30&colorlevel=100&showlength=1"},
      {true, false, 1, 4, 1000, "",
       "/axis-cgi/jpg/image.cgi?camera=4&resolution=160x120&compression=30&colorlevel=100&showlength=1&text=0"
       "&date=0&clock=0"},
      {true, true, 8, 2, 33, "pics",
       "/pics/mjpg/video.cgi?camera=2&resolution=704x576&compression=30&colorlevel=100&req_fps=30&showlength=1"
       "&text=0&date=0&clock=0"},
      {true, true, 3, 1, 200, "",
       "/mjpg/fullsize.mjpg?compression=30&colorlevel=100&req_fps=5&showlength=1&text=0&date=0&clock=0"},
      {true, false, 3, 3, 40, "", "/jpg/3/fullsize.jpg?compression=30&colorlevel=100&showlength=1&text=0&date=0&clock=0"},
      {true, true, 0, 3, 40, "",
       "/mjpg/3/halfsize.mjpg?compression=30&colorlevel=100&req_fps=25&showlength=1&text=0&date=0&clock=0"},
      // A folder that is no single path element is not used.
      {false, false, 4, 2, 1000, "../etc", "/cgi-bin/fullsize.jpg?camera=2&compression=30&colorlevel=100&showlength=1"},
      {true, false, 1, 4, 1000, "a b",
       "/axis-cgi/jpg/image.cgi?camera=4&resolution=160x120&compression=30&colorlevel=100&showlength=1&text=0"
       "&date=0&clock=0"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Expected);
    CTestQ30Camera camera;
    camera.SetFlag("Old Firmware", test.Old);
    camera.SetFlag("Stream Mode", test.Stream);
    camera.Set("Resolution", test.Resolution);
    camera.Set("Video Source", test.Input);
    camera.Set("Interval", test.Interval);
    camera.Set("Image Quality", 70);
    camera.Set("Color Level", 60);
    camera.SetDirectory(test.Directory);
    EXPECT_EQ(camera.BuildPicturePath(), test.Expected);
  }
}

TEST(EncoderQ30, FolderNamesAndFrameRates) {
  for (const char* refused : {"a/b", "a?b", "a#b", "a&b", "a%2e", "a b", "..", "x\ty", "\x7f"})
    EXPECT_FALSE(CCorvellVtzQ30Camera::IsPathElement(refused)) << refused;
  for (const char* taken : {"cgi-bin", "pics.v2", "Bilder_1"}) EXPECT_TRUE(CCorvellVtzQ30Camera::IsPathElement(taken));
  const int32_t rates[][2] = {{33, 30}, {40, 25}, {41, 24}, {200, 5}, {999, 1}, {1000, 1}, {20, 25}};
  for (const auto& rate : rates) EXPECT_EQ(CCorvellVtzQ30Camera::StreamFrameRate(rate[0]), rate[1]) << rate[0];
}

TEST(EncoderQ30, StreamModeFollowsTheIntervalAndFirmware) {
  const struct {
    int32_t Interval;
    bool Old;
    bool Stream;
  } cases[] = {{40, false, true}, {41, false, false}, {1000, true, true}, {1001, true, false}};
  for (const auto& test : cases) {
    CTestQ30Camera camera;
    camera.AddReader();  // in use: the check does not rest the device
    camera.Close(true, false);  // a reader opens it; its own thread must not run the check too
    camera.SetFlag("Old Firmware", test.Old);
    camera.Set("Interval", test.Interval);
    camera.OnStartCommandCheck(nullptr);
    EXPECT_EQ(camera.StreamMode(), test.Stream) << test.Interval;
    camera.RemoveReader();
  }
  CTestQ30Camera camera;
  camera.SetResolutionByType(8);
  EXPECT_EQ(camera.FindProperty("Default Resolution", false, false)->GetValueText(), "Full Size (352x288)");
}

TEST(EncoderQ30Peer, TheLfOnlyStreamStoresEveryPicture) {
  CTempFolder folder;
  const std::string dump = folder / "source";
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start("{\"/cgi-bin/*\": {\"stream\": {\"kind\": \"q30_mjpeg\", \"width\": 160, \"height\": 120,"
                         " \"frames\": 4, \"fps\": 25, \"seed\": 3, \"max_write\": 500, \"dump\": \"" +
                         dump + "\"}}}"));
  CTestQ30Camera camera(false);
  camera.Port().SetServerName("127.0.0.1");
  camera.Port().SetServerPort(peer.Port());
  camera.Set("Default Interval", 40);
  camera.Set("Interval", 40);
  camera.Set("Video Source", 2);
  int32_t handle = -1;
  ASSERT_TRUE(camera.Frames().AddRecorder(&handle));
  camera.AddReader();
  std::vector<std::string> stored;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (stored.size() < 6 && std::chrono::steady_clock::now() < deadline) {
    CDeviceFrame parts;
    if (camera.Frames().GetNextForRecorder(handle, parts))
      stored.push_back(TakeApart(parts, CDateTime(), false).Data);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  camera.RemoveReader();
  camera.Frames().RemoveRecorder(handle);
  ASSERT_EQ(stored.size(), 6U) << camera.GetLastErrorText();
  std::vector<std::string> source;
  for (int32_t j = 0; j < 4; ++j) source.push_back(CTempFolder::ReadText(dump + "/frame-" + std::to_string(j) + ".bin"));
  for (size_t i = 1; i < stored.size(); ++i) {
    size_t j = 0;
    while (j < source.size() && source[j] != stored[i]) ++j;
    EXPECT_LT(j, source.size()) << i;
  }
  SCameraRequest request;
  ASSERT_TRUE(peer.NextRequest(request));
  EXPECT_EQ(request.Target, "/cgi-bin/fullsize.jpg?motion=0&camera=2&compression=50&colorlevel=100&showlength=1");
  EXPECT_NE(request.Header("Host"), "");
}

}  // namespace
