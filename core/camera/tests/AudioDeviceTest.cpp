/*
 * Tests what an audio device registers and how readers move through its frame store. Each case
 * uses a device of its own, stores frames at times relative to kNoon and asks GetCurrentFrame what
 * follows a given index. The checks cover the index returned, the data and details delivered with
 * it, and the debug line it leaves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/camera/tests/CameraTestSupport.h"
#include "core/device/tests/ScriptedTransport.h"
#include "core/runtime/StructuredElement.h"

namespace {

// The number of properties ahead of the one checked below. As indices count from 0, it is also
// that property's index: 17 of 18.
constexpr int32_t kDeviceProperties = 17;

TEST(AudioDevice, AnAudioSourceWithAnAudioSizedStore) {
  CTestAudioDevice device;
  EXPECT_EQ(device.GetCategory(), 14);
  CStructuredElement devices("Devices");
  device.XmlExchangeAttributes(devices, true);
  EXPECT_EQ(devices.GetChild(0)->GetName(), "audio");
  // Only "Parent ID" joins the device's settings: the concrete classes register the audio ones.
  ASSERT_EQ(device.GetPropertyCount(), kDeviceProperties + 1);
  EXPECT_EQ(device.GetProperty(kDeviceProperties)->GetName(), "Parent ID");
  EXPECT_EQ(device.FindProperty("Audio Quality", false, false), nullptr);
  EXPECT_EQ(device.Frames().GetCapacity(), 2000);
  EXPECT_EQ(device.Frames().GetMaxBytes(), 524288);
  EXPECT_EQ(device.Frames().GetMaxAge(), CTimeInterval(0, 0, 0, 0, 3, 0));
}

// One table row: the frames to store, the index the reader had last and the index it should get.
// In both index fields -1 stands for none.
struct SFollowCase {
  const char* Name;
  std::vector<int32_t> TimesMs;  // one frame each, indices from 20
  int32_t LastIndex;
  int32_t Expected;
};

TEST(AudioDevice, ReadersFollowFrameByFrameUpToTheLagLimit) {
  // The lag runs from the frame that would come next to the newest. With the newest at 600, a next
  // frame at 100 lags 500 ms and is still returned; one at 99 lags 501 ms, and the reader gets 22
  // instead.
  const SFollowCase cases[] = {
      {"nothing stored", {}, -1, -1},
      {"no last frame: the newest", {0, 160, 320}, -1, 22},
      {"one behind: the next", {0, 160, 320}, 20, 21},
      {"the newest already: the newest again", {0, 160, 320}, 22, 22},
      {"just before the newest: the newest", {0, 160, 320}, 21, 22},
      {"500 ms behind: still the next", {100, 500, 600}, 19, 20},
      {"more than 500 ms behind: skips to the newest", {99, 500, 600}, 19, 22},
      {"older than the oldest: the newest", {0, 160, 320}, 3, 22},
      {"newer than the newest: the newest", {0, 160, 320}, 90, 22},
  };
  for (const SFollowCase& c : cases) {
    CTestAudioDevice device;
    while (device.Frames().GetNewestIndex() < 18) device.Frames().Store(AudioFrame(kNoon, "x"));
    // Clearing drops the frames but the numbering runs on: after 18 the next frame is 19, and the
    // row's own frames start at 20.
    device.Frames().Clear();
    // Index 19 is stored and dropped again, so that a reader may have it.
    device.Frames().Store(AudioFrame(Ms(kNoon, -160), "19"), Ms(kNoon, -160), true);
    device.Frames().Clear();
    int32_t index = 20;
    for (const int32_t ms : c.TimesMs) {
      device.Frames().Store(AudioFrame(Ms(kNoon, ms), "bytes of " + std::to_string(index)), Ms(kNoon, ms), true);
      ++index;
    }
    // Filled beforehand, so that the comparison below proves the old bytes were replaced.
    CDataArray data("stale");
    SAudioInfo info;
    CDeviceFrame parts;
    EXPECT_EQ(device.GetCurrentFrame(data, info, c.LastIndex, &parts), c.Expected) << c.Name;
    if (c.Expected == -1) continue;
    EXPECT_EQ(data.ToString(), "bytes of " + std::to_string(c.Expected)) << c.Name;
    EXPECT_EQ(info.Time, Ms(kNoon, c.TimesMs[static_cast<size_t>(c.Expected - 20)])) << c.Name;
    EXPECT_EQ(info.BitRate, 64000) << c.Name;
    ASSERT_EQ(parts.GetSize(), 2) << c.Name;
    EXPECT_EQ(parts[1].GetData(), data.GetData()) << c.Name << ": the bytes are shared, not copied";
  }
}

TEST(AudioDevice, DebugLinesOnlyForNewFrames) {
  CTestAudioDevice device(false);
  CWaitingLogCollector log(&device);
  device.Frames().Store(AudioFrame(kNoon, "a"), kNoon, true);
  device.Frames().Store(AudioFrame(Ms(kNoon, 160), "b"), Ms(kNoon, 160), true);
  CDataArray data;
  SAudioInfo info;
  // Both calls return index 1, but only the first reader, coming from 0, gets a frame it did not
  // have; the second already holds it and must add no line.
  ASSERT_EQ(device.GetCurrentFrame(data, info, 0, nullptr), 1);
  ASSERT_EQ(device.GetCurrentFrame(data, info, 1, nullptr), 1);
  std::vector<std::string> lines;
  for (const std::string& line : log.Lines()) {
    // Cut before the timestamp, so the comparison rests on the format and index alone.
    if (line.find("GetCurrentFrame") != std::string::npos) lines.push_back(line.substr(0, line.find(", timestamp")));
  }
  EXPECT_EQ(lines, std::vector<std::string>{"Debug|GetCurrentFrame: Returned G711 frame with index 1"});
}

}  // namespace
