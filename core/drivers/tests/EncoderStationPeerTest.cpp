// Two inputs of one station against the fake camera: each camera object names its channel,
// fills its own ring buffer with its channel's frames only, and the frames of the
// "FrameSize:" stream, written in random pieces, decode back to back with the source's types.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/drivers/tests/EncoderStationSupport.h"
#include "core/drivers/tests/JqmFamilyTestSupport.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TempFolder.h"
#include "plugins/tests/support/CameraPeers.h"

namespace {

constexpr int32_t kStationLoopFrames = 8;
constexpr size_t kStationWanted = 14;

std::string Stream(int32_t width, int32_t height, const std::string& dump, int32_t unsizedEvery) {
  std::ostringstream stream;
  stream << "{\"kind\": \"station_mpeg4\", \"width\": " << width << ", \"height\": " << height
         << ", \"frames\": " << kStationLoopFrames << ", \"gop\": 4, \"fps\": 25, \"seed\": 5, \"max_write\": 700"
         << ", \"unsized_every\": " << unsizedEvery << ", \"dump\": \"" << dump << "\"}";
  return stream.str();
}

std::vector<std::string> ProbeStoredTypes(const std::string& path) {
  CPeerProcess probe;
  std::vector<std::string> lines;
  if (!probe.Start({"/usr/bin/ffprobe", "-v", "error", "-f", "m4v", "-show_entries", "frame=pict_type", "-of",
                    "csv=p=0", path},
                   true))
    return lines;
  std::string line;
  while (probe.ReadLine(line, 30000)) {
    while (!line.empty() && line.back() == ',') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

struct SChannel {
  int32_t Input;
  std::string Dump;
  std::unique_ptr<CTestQ32Camera> Camera;
  int32_t Handle = -1;
  std::vector<SStoredFrame> Frames;
};

TEST(EncoderStationPeer, TwoInputsKeepTheirOwnFramesAndDecode) {
  RegisterCorvellZoomToViewAngle(&TestZoomTable);
  CTempFolder folder;
  std::vector<SChannel> channels(2);
  channels[0].Input = 1;
  channels[0].Dump = folder / "input1";
  channels[1].Input = 3;
  channels[1].Dump = folder / "input3";
  const std::string routes =
      "{\"/command/inquiry.cgi?inq=system\": {\"body\": \"Model=VTZ-Q32&SoftVersion=1.10&\"},\n"
      " \"/command/inquiry.cgi?inq=videoinfo\": {\"body\": \"Vi1ImageCodec=1&Vi3ImageCodec=1&\"},\n"
      " \"/command/inquiry.cgi?inq=videoformat\": {\"body\": \"TvStandard=1&\"},\n"
      " \"/command/inquiry.cgi?inq=tcpip\": {\"body\": \"MacAddress=08:00:46:AB:CD:EF\"},\n"
      " \"/command/*\": {\"body\": \"OK\"},\n"
      " \"/command/image.cgi?ChannelNO=1\": {\"stream\": " + Stream(160, 120, channels[0].Dump, 0x7FFFFFFF) + "},\n"
      " \"/command/image.cgi?ChannelNO=3\": {\"stream\": " + Stream(176, 144, channels[1].Dump, 3) + "}}";
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start(routes));
  for (SChannel& channel : channels) {
    channel.Camera = std::make_unique<CTestQ32Camera>(false);
    channel.Camera->Port().SetServerName("127.0.0.1");
    channel.Camera->Port().SetServerPort(peer.Port());
    channel.Camera->VideoSource().InitValue(channel.Input);
    channel.Camera->DefaultInterval().InitValue(40);
    ASSERT_TRUE(channel.Camera->Frames().AddRecorder(&channel.Handle));
    channel.Camera->AddReader();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool waiting = true;
  while (waiting && std::chrono::steady_clock::now() < deadline) {
    waiting = false;
    for (SChannel& channel : channels) {
      if (channel.Frames.size() >= kStationWanted) continue;
      waiting = true;
      CDeviceFrame parts;
      CDateTime time;
      int32_t index = 0;
      if (channel.Camera->Frames().GetNextForRecorder(channel.Handle, parts, &index, &time)) {
        bool key = false;
        channel.Camera->Frames().GetEntryInfo(index, nullptr, &key);
        channel.Frames.push_back(TakeApart(parts, time, key));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (SChannel& channel : channels) {
    channel.Camera->RemoveReader();
    channel.Camera->Frames().RemoveRecorder(channel.Handle);
  }

  for (size_t c = 0; c < channels.size(); ++c) {
    SChannel& channel = channels[c];
    SCOPED_TRACE(channel.Input);
    ASSERT_EQ(channel.Frames.size(), kStationWanted) << channel.Camera->GetLastErrorText();
    std::vector<std::string> own;
    std::set<std::string> other;
    for (int32_t j = 0; j < kStationLoopFrames; ++j) {
      own.push_back(CTempFolder::ReadText(channel.Dump + "/frame-" + std::to_string(j) + ".bin"));
      other.insert(CTempFolder::ReadText(channels[1 - c].Dump + "/frame-" + std::to_string(j) + ".bin"));
    }
    std::string written;
    std::vector<std::string> expected;
    int32_t previous = -1;
    for (size_t i = 0; i < channel.Frames.size(); ++i) {
      const SStoredFrame& frame = channel.Frames[i];
      EXPECT_EQ(other.count(frame.Data), 0U) << i;
      int32_t j = -1;
      for (int32_t k = 0; k < kStationLoopFrames; ++k)
        if (own[k] == frame.Data) j = k;
      ASSERT_GE(j, 0) << i;
      if (previous >= 0) {
        EXPECT_EQ(j, (previous + 1) % kStationLoopFrames) << i;
      }
      previous = j;
      EXPECT_EQ(frame.Key, j % 4 == 0) << i;
      EXPECT_EQ(frame.Info.FrameType, j % 4 == 0 ? 3 : 4) << i;
      // The station's position data rides in the frames that begin with a sequence header.
      EXPECT_EQ(frame.Position.empty(), !frame.Key) << i;
      if (written.empty() && !frame.Key) continue;
      written += frame.Data;
      expected.push_back(frame.Key ? "I" : "P");
    }
    EXPECT_EQ(ProbeStoredTypes(folder.Write("stored" + std::to_string(channel.Input) + ".m4v", written)), expected);
  }

  std::vector<SCameraRequest> requests;
  ASSERT_TRUE(peer.TakeRequests(requests));
  std::set<std::string> targets;
  for (const SCameraRequest& request : requests) targets.insert(request.Target);
  for (const char* target : {"/command/image.cgi?ChannelNO=1", "/command/image.cgi?ChannelNO=3",
                             "/command/system.cgi?Cam1Protocol=99", "/command/system.cgi?Cam3Protocol=99"})
    EXPECT_EQ(targets.count(target), 1U) << target;
  for (const std::string& target : targets) {
    EXPECT_EQ(target.find("ChannelNo=2"), std::string::npos) << target;
    EXPECT_EQ(target.find("ChannelNO=2"), std::string::npos) << target;
  }
}

}  // namespace
