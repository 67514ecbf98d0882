// The self-describing camera against the fake camera: the live stream through the side of
// "Video Codec", and the second stream of the other codec while the recording codecs differ
// from it, through a changed port and after the camera drops it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/drivers/tests/GenericCameraTestSupport.h"
#include "core/drivers/tests/JqmFamilyTestSupport.h"
#include "platform/os/tests/support/TempFolder.h"
#include "plugins/tests/support/CameraPeers.h"

namespace {

std::string StreamSpec(const char* kind, const std::string& dump, int32_t closeAfter = 0) {
  std::ostringstream stream;
  stream << "{\"kind\": \"" << kind << "\", \"width\": 160, \"height\": 120, \"frames\": 8, \"gop\": 4, \"fps\": 25"
       << ", \"seed\": 5, \"max_write\": 1500, \"dump\": \"" << dump << "\"";
  if (closeAfter > 0) stream << ", \"close_after\": " << closeAfter;
  stream << "}";
  return stream.str();
}

std::string Routes(const std::string& mjpeg, const std::string& mpeg4) {
  return std::string(
             "{\"/command/inquiry.cgi?inq=system\": {\"body\": \"ModelName=XY-1&SoftVersion=1.00\"},\n"
             " \"/command/inquiry.cgi?inq=camera\": {\"body\": \"Eflip=off&ImageCodec=jpeg-mpeg4\"},\n"
             " \"/command/*\": {\"body\": \"OK\"},\n"
             " \"/mjpeg\": {\"stream\": ") +
         mjpeg + "},\n \"/mpeg4\": {\"stream\": " + mpeg4 + "}}";
}

// Reads frames of the ring until the count is reached or 60 s have passed.
// Frames stored while the camera is read, until `done` (asked after each frame) says so.
template <typename Done>
std::vector<SStoredFrame> CollectUntil(CTestGenericCamera& camera, CFrameRingBuffer& ring, Done done) {
  std::vector<SStoredFrame> frames;
  int32_t handle = -1;
  if (!ring.AddRecorder(&handle)) return frames;
  camera.AddReader();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done(frames) && std::chrono::steady_clock::now() < deadline) {
    CDeviceFrame parts;
    CDateTime time;
    int32_t index = 0;
    if (!ring.GetNextForRecorder(handle, parts, &index, &time)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    bool key = false;
    ring.GetEntryInfo(index, nullptr, &key);
    frames.push_back(TakeApart(parts, time, key));
  }
  camera.RemoveReader();
  ring.RemoveRecorder(handle);
  return frames;
}

std::vector<SStoredFrame> Collect(CTestGenericCamera& camera, CFrameRingBuffer& ring, size_t wanted) {
  return CollectUntil(camera, ring, [wanted](const std::vector<SStoredFrame>& frames) { return frames.size() >= wanted; });
}

// Requests whose target begins with the path.
int32_t Count(const std::vector<SCameraRequest>& requests, const std::string& path) {
  int32_t count = 0;
  for (const SCameraRequest& request : requests) count += request.Target.rfind(path, 0) == 0 ? 1 : 0;
  return count;
}

// The frames from the first key frame on, as one stream.
std::string FromFirstKey(const std::vector<SStoredFrame>& frames, std::vector<std::string>& types) {
  std::string written;
  for (const SStoredFrame& frame : frames) {
    if (written.empty() && !frame.Key) continue;
    written += frame.Data;
    types.push_back(frame.Key ? "I" : "P");
  }
  return written;
}

TEST(GenericCameraPeer, OneCodecStreamsThroughItsSideAlone) {
  const struct {
    int32_t Codec;
    uint8_t FrameType;
    const char* Path;
  } cases[] = {{0, 1, "/mjpeg"}, {1, 3, "/mpeg4"}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Codec);
    CTempFolder folder;
    CFakeCamera peer;
    ASSERT_TRUE(peer.Start(Routes(StreamSpec("mjpeg", folder / "jpeg"), StreamSpec("mpeg4", folder / "mpeg4"))));
    CTestGenericCamera camera("XY-1", peer.Port());
    camera.SetDiscovered();
    for (TListProperty<int32_t>* codec :
         {&camera.DefaultVideoCodec(), &camera.VideoCodec(), &camera.ScheduleVideoCodec(), &camera.AlarmVideoCodec()})
      codec->InitValue(test.Codec);
    const std::vector<SStoredFrame> frames = Collect(camera, camera.Live(), 6);
    ASSERT_EQ(frames.size(), 6U) << camera.GetLastErrorText();
    EXPECT_EQ(frames[0].Info.FrameType, test.FrameType);
    EXPECT_FALSE(camera.GetSecondaryDevice().IsRunning());
    std::vector<SCameraRequest> requests;
    ASSERT_TRUE(peer.TakeRequests(requests));
    EXPECT_GE(Count(requests, test.Path), 1);
    EXPECT_EQ(Count(requests, test.Codec == 0 ? "/mpeg4" : "/mjpeg"), 0);
  }
}

TEST(GenericCameraPeer, DifferingRecordingCodecsOpenTheSecondStream) {
  const struct {
    int32_t Mode;
    int32_t Live;
    bool ScheduleDiffers;
    const char* Path;
  } cases[] = {{2, 0, true, "/mpeg4"}, {3, 1, false, "/mjpeg"}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Mode);
    CTempFolder folder;
    CFakeCamera peer;
    ASSERT_TRUE(peer.Start(Routes(StreamSpec("mjpeg", folder / "jpeg"), StreamSpec("mpeg4", folder / "mpeg4"))));
    CTestGenericCamera camera("XY-1", peer.Port());
    camera.SetDiscovered();
    camera.DefaultVideoCodec().InitValue(test.Mode);
    camera.VideoCodec().InitValue(test.Live);
    camera.ScheduleVideoCodec().InitValue(test.ScheduleDiffers ? 1 - test.Live : test.Live);
    camera.AlarmVideoCodec().InitValue(test.ScheduleDiffers ? test.Live : 1 - test.Live);
    const int32_t trigger = test.ScheduleDiffers ? 2 : 4;
    ASSERT_EQ(camera.GetRingBufferForStream(trigger, nullptr), &camera.Secondary());
    const std::vector<SStoredFrame> frames = Collect(camera, camera.Secondary(), 10);
    ASSERT_EQ(frames.size(), 10U) << camera.GetLastErrorText();
    if (test.Live == 0) {
      std::vector<std::string> types;
      const std::string stream = FromFirstKey(frames, types);
      EXPECT_EQ(Probe("m4v", folder.Write("stored.m4v", stream)), types);
    } else {
      for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].Info.FrameType, 1);
        const std::string file = folder.Write("frame-" + std::to_string(i) + ".jpg", frames[i].Data);
        EXPECT_EQ(std::system(("djpeg -outfile /dev/null " + file + " 2>/dev/null").c_str()), 0) << i;
      }
    }
    std::vector<SCameraRequest> requests;
    ASSERT_TRUE(peer.TakeRequests(requests));
    EXPECT_GE(Count(requests, test.Path), 1);
  }
}

TEST(GenericCameraPeer, TheSecondStreamFollowsANewPortAndStartsAgainAfterADrop) {
  CTempFolder folder;
  CFakeCamera first;
  CFakeCamera second;
  // The second camera drops its MPEG-4 stream after every 5 frames.
  ASSERT_TRUE(first.Start(Routes(StreamSpec("mjpeg", folder / "jpeg"), StreamSpec("mpeg4", folder / "mpeg4"))));
  ASSERT_TRUE(second.Start(Routes(StreamSpec("mjpeg", folder / "jpeg2"), StreamSpec("mpeg4", folder / "mpeg4b", 5))));
  CTestGenericCamera camera("XY-1", first.Port());
  camera.SetDiscovered();
  camera.DefaultVideoCodec().InitValue(2);
  camera.VideoCodec().InitValue(0);
  camera.ScheduleVideoCodec().InitValue(1);
  camera.AlarmVideoCodec().InitValue(0);
  ASSERT_EQ(Collect(camera, camera.Secondary(), 3).size(), 3U) << camera.GetLastErrorText();

  camera.Port().SetServerPort(second.Port());
  // A dropped stream is asked for again: frames come until the second camera was asked for
  // its stream twice (the first of them may still be the first camera's, as many as came
  // before the camera saw its new port).
  int32_t asked = 0;
  size_t seen = 0;
  CollectUntil(camera, camera.Secondary(), [&](const std::vector<SStoredFrame>& frames) {
    if (frames.size() == seen) return false;
    seen = frames.size();
    std::vector<SCameraRequest> requests;
    if (second.TakeRequests(requests)) asked += Count(requests, "/mpeg4");
    return asked >= 2;
  });
  EXPECT_GE(asked, 2) << camera.GetLastErrorText();

  // A schedule codec that agrees with the others again ends the second stream.
  camera.AddReader();
  camera.ScheduleVideoCodec().SetValue(0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((camera.GetSecondaryDevice().IsRunning() || camera.State().Active.load()) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(camera.GetSecondaryDevice().IsRunning());
  EXPECT_FALSE(camera.State().Active.load());
  camera.RemoveReader();
}

TEST(GenericCameraPeer, ACameraWhoseSecondStreamNeverOpenedGoesCleanly) {
  auto* camera = new CTestGenericCamera("XY-1", 1);
  camera->DefaultVideoCodec().InitValue(2);
  EXPECT_FALSE(camera->GetSecondaryDevice().IsRunning());
  CDevice* device = camera;
  delete device;
}

}  // namespace
