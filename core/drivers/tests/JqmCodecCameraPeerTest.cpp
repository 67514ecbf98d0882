// The multi-codec camera against the fake camera, whose codec is held in its state: a camera
// running another codec is switched once and then streams the configured one; a camera that
// does not take the codec is asked three times and then left alone with one error.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/camera/ImageInfo.h"
#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/drivers/jqm/CorvellJqmMultiCodecPlatformCamera.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "plugins/tests/support/CameraPeers.h"

namespace {

// A multi-codec camera pointed at a fake peer on the loopback address. The port is set after
// Create and before any reader is added, so the first connection already goes to the peer.
class CPeerMultiCodecCamera : public CCorvellJqmMultiCodecPlatformCamera {
 public:
  explicit CPeerMultiCodecCamera(int32_t port)
      : CCamera(true), CCorvellJqmCamera(true, 0), CCorvellJqmMultiCodecPlatformCamera(true, 0) {
    Create(nullptr, nullptr, nullptr);
    auto& tcp = dynamic_cast<CTcpIpPort&>(*GetPort());
    tcp.SetServerName("127.0.0.1");
    tcp.SetServerPort(port);
    // Without a metadata item store its metadata set-up logged an error; the checks here are
    // of what the camera says later.
    ClearLastError();
  }
  ~CPeerMultiCodecCamera() override { Close(true, false); }
  int32_t LiveCodec() { return m_VideoCodec.GetValue(); }
};

std::string CodecRoutes(bool sticky) {
  return std::string("{\"=state\": {\"values\": {\"ImageCodec\": \"jpeg\"}, \"sticky\": [") +
         (sticky ? "\"ImageCodec\"" : "") +
         "]},\n"
         " \"/command/inquiry.cgi?inq=system\": {\"body\": \"Model=JQM-Q13&SoftVersion=2.00&\"},\n"
         " \"/command/inquiry.cgi?inq=camera\": {\"template\": true,"
         " \"body\": \"Eflip=off&VideoStd=pal&ImageCodec={ImageCodec}&Zoom=0\"},\n"
         " \"/command/inquiry.cgi?inq=network\": {\"body\": \"MacAddress=08:00:46:AB:CD:EF\"},\n"
         " \"/command/camera.cgi*\": {\"sets_state\": true, \"body\": \"OK\"},\n"
         " \"/command/*\": {\"body\": \"OK\"},\n"
         " \"/mpeg4\": {\"stream\": {\"kind\": \"mpeg4\", \"width\": 160, \"height\": 120, \"frames\": 8, \"gop\": 4,"
         " \"fps\": 25}}}";
}

// Compares the whole target, query included, so a request with an extra parameter is not counted.
int32_t CountTargets(const std::vector<SCameraRequest>& requests, const std::string& target) {
  int32_t count = 0;
  for (const SCameraRequest& request : requests) count += request.Target == target ? 1 : 0;
  return count;
}

TEST(JqmMultiCodecPeer, ACameraRunningAnotherCodecIsSwitchedOnceAndStreamsTheNewOne) {
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start(CodecRoutes(false)));
  CPeerMultiCodecCamera camera(peer.Port());
  CFrameRingBuffer& frames = *camera.GetRingBuffer(0);
  int32_t handle = -1;
  // The recorder is added before the reader, so it is in place before the first frame can arrive.
  ASSERT_TRUE(frames.AddRecorder(&handle));
  camera.AddReader();
  CDeviceFrame parts;
  bool stored = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 5 ms and gives up after 30 seconds, so a camera that never streams fails the test
  // instead of hanging it.
  while (!stored && std::chrono::steady_clock::now() < deadline) {
    stored = frames.GetNextForRecorder(handle, parts);
    if (!stored) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Reader and recorder are removed before the fatal check on stored, which would leave the
  // function and skip them.
  camera.RemoveReader();
  frames.RemoveRecorder(handle);
  ASSERT_TRUE(stored) << camera.GetLastErrorText();
  SImageInfo info;
  // The size is tested first so that parts[0] is never read from an empty frame.
  ASSERT_TRUE(parts.GetSize() > 0 && info.Read(parts[0]));
  EXPECT_TRUE(info.FrameType == 3 || info.FrameType == 4);
  EXPECT_EQ(camera.LiveCodec(), 1);

  std::vector<SCameraRequest> requests;
  ASSERT_TRUE(peer.TakeRequests(requests));
  EXPECT_EQ(CountTargets(requests, "/command/camera.cgi?ImageCodec=MPEG4"), 1);
  // A lower bound, since at least one inquiry must find jpeg and a later one the new codec, while
  // further inquiries do no harm.
  EXPECT_GE(CountTargets(requests, "/command/inquiry.cgi?inq=camera"), 2);
  EXPECT_EQ(camera.GetLastErrorText(), "");
}

TEST(JqmMultiCodecPeer, ACameraThatKeepsItsCodecIsAskedThreeTimes) {
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start(CodecRoutes(true)));
  CPeerMultiCodecCamera camera(peer.Port());
  camera.AddReader();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The error text marks the end of the attempts, so the requests are counted only after the
  // camera has given up. On a timeout the loop just ends and the check below it fails.
  while (camera.GetLastErrorText().find("does not take") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  camera.RemoveReader();
  EXPECT_NE(camera.GetLastErrorText().find("does not take the video codec 1"), std::string::npos);
  std::vector<SCameraRequest> requests;
  ASSERT_TRUE(peer.TakeRequests(requests));
  // Exactly three: a fourth request sent before the reader was removed would fail as well.
  EXPECT_EQ(CountTargets(requests, "/command/camera.cgi?ImageCodec=MPEG4"), 3);
}

}  // namespace
