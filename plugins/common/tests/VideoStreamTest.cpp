// Live video through a maker plug-in as the host loads it, against the fake camera serving
// streams that ffmpeg encoded: the frames the host takes, written as one file, decode
// without error and to the same pictures as the source. Also the stream's time-out and
// stops from several threads.

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/codecs/tests/MediaToolRunner.h"
#include "platform/codecs/tests/StreamSplitters.h"
#include "platform/os/TickCount.h"
#include "plugins/tests/support/CameraTest.h"
#include "plugins/tests/support/FrameBuffer.h"
#include "plugins/tests/support/LibraryHost.h"

namespace {

using mediatest::Bytes;

constexpr const char* kSource = "-f lavfi -i testsrc=size=320x240:rate=10 -pix_fmt yuv420p";

// The picture checksums of a framemd5 listing, in order.
std::vector<std::string> PictureSums(const std::string& input) {
  std::istringstream lines(mediatest::Capture("ffmpeg -nostdin -v error " + input + " -f framemd5 - 2>/dev/null"));
  std::vector<std::string> sums;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    sums.push_back(line.substr(line.rfind(' ') + 1));
  }
  return sums;
}

// Every start code made four bytes long, as the cameras send them.
Bytes WithLongStartCodes(const Bytes& stream) {
  Bytes out;
  for (size_t i = 0; i < stream.size(); ++i) {
    if (mediatest::StartCodeAt(stream, i) && (i == 0 || stream[i - 1] != 0)) out.push_back(0);
    out.push_back(stream[i]);
  }
  return out;
}

class VideoStreamTest : public CameraTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Host.IsReady()) << m_Host.Failure();
    m_Device = m_Host.Create();
    ASSERT_NE(m_Device, nullptr);
  }
  void TearDown() override {
    if (m_Device) {
      EXPECT_EQ(m_Device->StopVideoStream(), kLibDDone);
    }
  }

  // The camera streams "/image1" with the reply, its channel 1 set to the codec.
  void Start(const std::string& cameraCodec, const std::string& streamReply, int32_t timeoutMs = 10000) {
    StartCamera({{InquiryPath("camera"), Body("ImageCodec1=" + cameraCodec)}, {"/image1", streamReply}});
    Connect(*m_Device, timeoutMs);
    SLibDVideoSettings settings;
    ASSERT_EQ(m_Device->InquireVideoSettings(&settings), kLibDDone);
    ASSERT_EQ(m_Device->StartVideoStream(), kLibDDone);
    EXPECT_EQ(NextPath(), InquiryPath("camera"));
    EXPECT_EQ(NextPath(), "/image1");
  }

  std::string WriteText(const std::string& name, const std::string& text) {
    const std::string path = m_Folder / name;
    mediatest::WriteFile(path, Bytes(text.begin(), text.end()));
    return path;
  }

  std::string StreamFile(const Bytes& bytes) {
    const std::string path = m_Folder / "camera.stream";
    mediatest::WriteFile(path, bytes);
    return "{\"body_file\": " + JsonText(path) + ", \"hold\": true}";
  }

  // Takes frames until `count` came (or 20 s passed); there is no event to wait on, so the
  // host's own polling is what the test does.
  void TakeFrames(size_t count) {
    const uint32_t start = os::GetTickCount();
    while (m_Frames.size() < count && os::GetTickCount() - start < 20000) {
      CTestFrameBuffer buffer;
      SLibDFrame frame;
      frame.buffer = &buffer;
      const int32_t result = m_Device->GetVideoFrame(&frame);
      if (result == kLibDDone) {
        m_Frames.push_back(buffer.Bytes());
        m_Kinds.push_back(frame.kind);
        EXPECT_EQ(frame.seconds, 0);
      } else {
        ASSERT_EQ(result, kLibDNoFrame);
        os::Sleep(2);
      }
    }
    ASSERT_EQ(m_Frames.size(), count);
  }

  // The frames taken, written as one file, decode without a word from the decoder.
  std::string WriteDelivered(const std::string& name) {
    const std::string path = m_Folder / name;
    std::string all;
    for (const std::string& frame : m_Frames) all += frame;
    mediatest::WriteFile(path, Bytes(all.begin(), all.end()));
    EXPECT_EQ(mediatest::Capture("ffmpeg -nostdin -v error -i " + path + " -f null - 2>&1"), "");
    return path;
  }

  int KindCount(int32_t kind) const { return static_cast<int>(std::count(m_Kinds.begin(), m_Kinds.end(), kind)); }

  mediatest::CTempFolder m_Folder;
  CLibraryHost m_Host{TEST_CAMERA_LIBRARY};
  CLibraryHost::DevicePtr m_Device;
  std::vector<std::string> m_Frames;
  std::vector<int32_t> m_Kinds;
};

TEST_F(VideoStreamTest, MultipartJpegPicturesArriveWhole) {
  ASSERT_TRUE(mediatest::Ffmpeg(std::string(kSource) + " -frames:v 8 -c:v mjpeg -q:v 4 " + (m_Folder / "p%02d.jpg")));
  std::string parts;
  for (int i = 1; i <= 8; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%02d.jpg", i);
    const Bytes picture = mediatest::ReadFile(m_Folder / name);
    parts += std::string(parts.empty() ? "" : ", ") + "{\"file\": " + JsonText(m_Folder / name) +
             ", \"headers\": [\"Content-Type: image/jpeg\", \"DataLen: " + std::to_string(picture.size()) + "\"]}";
  }
  Start("jpeg", "{\"hold\": true, \"parts\": [" + parts + "]}");
  TakeFrames(8);
  EXPECT_EQ(KindCount(kLibDFrameJpeg), 8);
  const std::string delivered = WriteDelivered("delivered.mjpeg");
  const std::vector<std::string> source = PictureSums("-i " + (m_Folder / "p%02d.jpg"));
  ASSERT_EQ(source.size(), 8u);
  EXPECT_EQ(PictureSums("-f mjpeg -i " + delivered), source);
}

TEST_F(VideoStreamTest, Mpeg4ElementaryStreamArrivesFrameByFrame) {
  const std::string source = m_Folder / "source.m4v";
  ASSERT_TRUE(mediatest::Ffmpeg(std::string(kSource) + " -frames:v 20 -c:v mpeg4 -bf 0 -g 10 -q:v 4 -f m4v " + source));
  Bytes stream = mediatest::ReadFile(source);
  const Bytes end = {0, 0, 1, 0xB1};  // the sequence end delimits the last picture
  stream.insert(stream.end(), end.begin(), end.end());
  Start("mpeg4", StreamFile(stream));
  TakeFrames(20);
  EXPECT_EQ(m_Kinds.front(), kLibDFrameMpeg4Key);
  EXPECT_EQ(KindCount(kLibDFrameMpeg4Key), 2);
  EXPECT_EQ(KindCount(kLibDFrameMpeg4), 18);
  const std::string delivered = WriteDelivered("delivered.m4v");
  EXPECT_EQ(PictureSums("-f m4v -i " + delivered), PictureSums("-f m4v -i " + source));
}

TEST_F(VideoStreamTest, H264ElementaryStreamArrivesAsAccessUnits) {
  const std::string source = m_Folder / "source.h264";
  ASSERT_TRUE(mediatest::Ffmpeg(std::string(kSource) + " -frames:v 20 -c:v libx264 -bf 0 -g 10 -f h264 " + source));
  Bytes stream = WithLongStartCodes(mediatest::ReadFile(source));
  const Bytes end = {0, 0, 0, 1, 0x0B};
  stream.insert(stream.end(), end.begin(), end.end());
  Start("h264", StreamFile(stream));
  TakeFrames(20);
  EXPECT_EQ(m_Kinds.front(), kLibDFrameH264Key);
  EXPECT_EQ(KindCount(kLibDFrameH264Key), 2);
  EXPECT_EQ(KindCount(kLibDFrameH264), 18);
  const std::string delivered = WriteDelivered("delivered.h264");
  const std::vector<std::string> sums = PictureSums("-f h264 -i " + source);
  ASSERT_EQ(sums.size(), 20u);
  EXPECT_EQ(PictureSums("-f h264 -i " + delivered), sums);
}

TEST_F(VideoStreamTest, PictureTooLargeEnlargesTheFramesThatFollow) {
  const std::string large = m_Folder / "large.jpg";
  // Noise at the best quality: far above 1,200,000 bytes.
  ASSERT_TRUE(mediatest::Ffmpeg("-f lavfi -i nullsrc=size=1920x1080 -vf 'geq=random(1)*255:128:128' -frames:v 1 "
                                "-c:v mjpeg -q:v 1 -pix_fmt yuvj444p " + large));
  const size_t size = mediatest::ReadFile(large).size();
  ASSERT_GT(size, 1200000u);
  ASSERT_LT(size, 2000000u);
  const std::string part = "{\"file\": " + JsonText(large) + ", \"headers\": [\"DataLen: " + std::to_string(size) + "\"]}";
  Start("jpeg", "{\"hold\": true, \"parts\": [" + part + ", " + part + "]}");
  TakeFrames(1);  // the first did not fit; the second came in a larger buffer
  EXPECT_EQ(m_Frames[0].size(), size);
}

// The results of the host's calls, each 10 ms after the one before (the stream's time-out is
// one second), until the first loss and then for one and a half time-outs more: how many
// frames came, and when each loss was given. However slowly the stream starts, the first loss
// is waited for (up to a deadlock guard).
struct SFramesAndLosses {
  int32_t frames = 0;
  std::vector<uint32_t> lossTicks;
};

SFramesAndLosses TakeFramesAndLosses(CLibraryDevice& device) {
  constexpr uint32_t kDeadlockGuardMs = 120000;
  constexpr uint32_t kAfterTheFirstLossMs = 1500;
  CTestFrameBuffer buffer;
  SLibDFrame frame;
  frame.buffer = &buffer;
  SFramesAndLosses taken;
  const uint32_t start = os::GetTickCount();
  for (;; os::Sleep(10)) {
    const uint32_t now = os::GetTickCount();
    const bool over = taken.lossTicks.empty() ? now - start >= kDeadlockGuardMs
                                              : now - taken.lossTicks.front() >= kAfterTheFirstLossMs;
    if (over) break;
    const int32_t result = device.GetVideoFrame(&frame);
    if (result == kLibDDone) ++taken.frames;
    if (result == kLibDTimeout) taken.lossTicks.push_back(os::GetTickCount());
  }
  return taken;
}

// One loss for the whole silence: it may be given again only after a further time-out, never
// once per failed read.
void ExpectOneLossAtATime(const SFramesAndLosses& taken, int32_t frames) {
  EXPECT_EQ(taken.frames, frames);
  ASSERT_FALSE(taken.lossTicks.empty());
  for (size_t i = 1; i < taken.lossTicks.size(); ++i) {
    EXPECT_GE(taken.lossTicks[i] - taken.lossTicks[i - 1], 1000u) << "a loss given again within the time-out";
  }
}

TEST_F(VideoStreamTest, SilentStreamIsOneLoss) {
  Start("mpeg4", "{\"hold\": true}", 1000);
  ExpectOneLossAtATime(TakeFramesAndLosses(*m_Device), 0);
}

TEST_F(VideoStreamTest, CameraThatClosesTheStreamIsOneLoss) {
  const std::string picture = WriteText("p.jpg", std::string("\xFF\xD8", 2) + std::string(400, 'p') + "\xFF\xD9");
  const std::string part = "{\"file\": " + JsonText(picture) + ", \"headers\": [\"DataLen: 404\"]}";
  Start("jpeg", "{\"parts\": [" + part + ", " + part + "]}", 1000);
  ExpectOneLossAtATime(TakeFramesAndLosses(*m_Device), 2);
}

TEST_F(VideoStreamTest, StreamThatDropsEveryPictureIsOneLoss) {
  // Parts shorter than their lengths, arriving for two and a half seconds, then silence.
  std::string parts;
  while (parts.size() < 250000) {
    parts += "--myboundary\r\nDataLen: 900\r\n\r\n\xFF\xD8" + std::string(996, 'p') + "\xFF\xD9\r\n";
  }
  Start("jpeg", "{\"body_file\": " + JsonText(WriteText("broken.bin", parts)) + ", \"writes\": [200], \"hold\": true}",
        1000);
  ExpectOneLossAtATime(TakeFramesAndLosses(*m_Device), 0);
}

TEST_F(VideoStreamTest, StopsFromSeveralThreadsWhileTheHostTakesFrames) {
  EXPECT_EQ(m_Device->StopVideoStream(), kLibDDone);  // never started: at once
  const Bytes stream = mediatest::ReadFile(REELVANT_SOURCE_DIR "/tools/peers/fake_camera.py");  // any bytes
  Start("h264", StreamFile(stream));
  std::atomic<bool> done{false};
  std::thread taker([&] {
    CTestFrameBuffer buffer;
    SLibDFrame frame;
    frame.buffer = &buffer;
    while (!done) m_Device->GetVideoFrame(&frame);
  });
  std::atomic<int> stopped{0};
  std::vector<std::thread> stoppers;
  for (int i = 0; i < 3; ++i) {
    stoppers.emplace_back([&] {
      const int32_t result = m_Device->StopVideoStream();
      EXPECT_TRUE(result == kLibDDone || result == kLibDNothingDone) << result;
      if (result == kLibDDone) ++stopped;
    });
  }
  for (std::thread& stopper : stoppers) stopper.join();
  done = true;
  taker.join();
  EXPECT_GE(stopped, 1);
  CTestFrameBuffer buffer;
  SLibDFrame frame;
  frame.buffer = &buffer;
  EXPECT_EQ(m_Device->GetVideoFrame(&frame), kLibDNoFrame);
  // And the stream starts again.
  ASSERT_EQ(m_Device->StartVideoStream(), kLibDDone);
  EXPECT_EQ(NextPath(), "/image1");
}

}  // namespace
