#include <gtest/gtest.h>
#include <fstream>
#include <iterator>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/device/RingBuffer.h"
#include "core/media/DecodedFrame.h"
#include "core/media/ImageCodec.h"
#include "core/device/framing/JQMFileCameraFlowController.h"
#include "core/recordings/LocalJQMFileCamera.h"
#include "core/recordings/tests/HeldJQMFileCamera.h"
#include "core/recordings/tests/RecorderSupport.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "platform/os/tests/support/TempFolder.h"

// The camera's own RIFF recordings, made by the independent fixture writer with ffmpeg
// pictures, played by the RIFF file camera on its own thread.

namespace {

constexpr uint64_t kJqmMillisecond = 10000;

class LocalJQMFileCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The camera's stamps are its local time.
    setenv("TZ", "UTC", 1);
    tzset();
  }

  // A RIFF file made with the options, in the test's folder.
  std::string Make(const std::string& name, const std::string& options) {
    const std::string path = m_Folder / name;
    const std::string command = "TZ=UTC PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 " +
                                std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/make_riff '" + path + "' " +
                                options + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? path : std::string();
  }

  // The frames of the camera's ring, oldest first.
  static std::vector<SSourceFrame> Frames(CLocalJQMFileCamera& camera) {
    std::vector<SSourceFrame> frames;
    CFrameRingBuffer* ring = camera.GetRingBuffer(0);
    for (int32_t index = ring->GetOldestIndex(); index >= 0 && index <= ring->GetNewestIndex(); ++index) {
      SSourceFrame frame;
      ring->GetFrameByIndex(index, frame.Parts, nullptr, &frame.Time);
      ring->GetEntryInfo(index, nullptr, &frame.Key);
      frames.push_back(frame);
    }
    return frames;
  }

  static CDateTime At(int32_t second, int32_t millisecond) {
    CDateTime time;
    time.SetFromFields(2025, 12, 24, 8, 15, second, 0, 0, false);
    return CDateTime(time.GetValue() + static_cast<uint64_t>(millisecond) * kJqmMillisecond);
  }

  CTempFolder m_Folder;
};

TEST_F(LocalJQMFileCameraTest, PlaysJpegPicturesSpacedWithinTheirSecond) {
  const std::string path = Make("jpeg.jqm", "--codec jpeg --size 64x48 --rate 5 --duration 2");
  ASSERT_FALSE(path.empty());
  CLocalJQMFileCamera camera;
  EXPECT_EQ(camera.GetName(), "Local JQM File Camera");
  ASSERT_TRUE(camera.AddFile(path.c_str(), true));
  ASSERT_TRUE(WaitFor([&] { return camera.IsAtEnd(); }));
  const std::vector<SSourceFrame> frames = Frames(camera);
  ASSERT_EQ(frames.size(), 10u);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    // Five pictures share each stamped second, 200 ms apart.
    EXPECT_EQ(frames[i].Time, At(30 + static_cast<int32_t>(i / 5), static_cast<int32_t>(i % 5) * 200));
    EXPECT_TRUE(frames[i].Key);
    SDecodedFrame record;
    record.codec = 1;
    record.compressed = frames[i].Parts[1];
    EXPECT_TRUE(DecodeFrameToDib(record));
    EXPECT_EQ(record.header.biWidth, 64);
  }
  EXPECT_EQ(camera.GetStartTime(), At(30, 0));
  EXPECT_EQ(camera.GetEndTime(), At(31, 800));
  EXPECT_FLOAT_EQ(camera.GetFrameRate(), 5.0f);
  EXPECT_EQ(camera.GetFiles()[0].VideoCodec, 1);
  EXPECT_EQ(camera.GetFiles()[0].AudioCodec, 1);
  camera.StopPlayback();
}

// Chunks of three MPEG-4 frames become three ring entries each; the user data with the
// camera's stamp leaves the frames, which decode as ffmpeg made them.
TEST_F(LocalJQMFileCameraTest, CutsMpeg4ChunksIntoFrames) {
  const std::string path =
      Make("mpeg4.jqm", "--codec mpeg4 --size 64x48 --rate 10 --duration 1 --gop 5 --frames-per-chunk 3 --audio g726-32");
  ASSERT_FALSE(path.empty());
  CLocalJQMFileCamera camera;
  ASSERT_TRUE(camera.AddFile(path.c_str(), true));
  ASSERT_TRUE(WaitFor([&] { return camera.IsAtEnd(); }));
  const std::vector<SSourceFrame> frames = Frames(camera);
  ASSERT_EQ(frames.size(), 10u);
  SDecodedFrame record;
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].Time, At(30, static_cast<int32_t>(i) * 100));
    EXPECT_EQ(frames[i].Key, i % 5 == 0);
    const CDataArray& data = frames[i].Parts[1];
    EXPECT_LT(data.Find(CDataArray("CamTim:")), 0);
    EXPECT_EQ(data.GetByte(2), 1);
    record.codec = frames[i].Key ? 3 : 4;
    record.compressed = data;
    EXPECT_TRUE(DecodeFrameToDib(record));
  }
  EXPECT_EQ(camera.GetFiles()[0].VideoCodec, 3);
  EXPECT_EQ(camera.GetFiles()[0].AudioCodec, 2);
  EXPECT_EQ(camera.GetFiles()[0].G726Rate, 2);
  camera.StopPlayback();
}

// A second file whose first stamp is the first file's last one goes on without a jump; a
// file that is no camera recording ends with its reason.
TEST_F(LocalJQMFileCameraTest, PlaysTheFilesOneAfterTheOther) {
  const std::string first = Make("1.jqm", "--codec jpeg --size 64x48 --rate 4 --duration 1");
  const std::string second = Make("2.jqm", "--codec jpeg --size 64x48 --rate 4 --duration 1");
  const std::string notRiff = m_Folder.Write("bad.jqm", std::string(64, 'x'));
  const std::string otherForm = m_Folder.Write("avi.jqm", std::string("RIFF\0\0\0\0AVI ", 12) + std::string(52, '\0'));
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  struct SCase {
    std::string path;
    const char* error;
  };
  for (const SCase& test : {SCase{notRiff, "OnIdleCommand: The identifier of the first chunk is \"0x78787878\", it "
                                            "must be \"0x46464952\""},
                            SCase{otherForm, "OnIdleCommand: Unsupported JQM file type"}}) {
    CLocalJQMFileCamera camera;
    ASSERT_TRUE(camera.AddFile(first.c_str(), true));
    ASSERT_TRUE(camera.AddFile(second.c_str(), false));
    ASSERT_TRUE(camera.AddFile(test.path.c_str(), false));
    ASSERT_TRUE(WaitFor([&] { return camera.IsAtEnd(); }));
    EXPECT_NE(camera.GetLastErrorText().find(test.error), std::string::npos) << camera.GetLastErrorText();
    const std::vector<SSourceFrame> frames = Frames(camera);
    ASSERT_EQ(frames.size(), 8u);
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].Time, At(30, static_cast<int32_t>(i) * 250));
    camera.StopPlayback();
  }
}

// A file added while the device thread is inside a chunk request made before it (the device
// opened by a recorder before its file came, or the file before still playing): the request
// ends against the new file, which is replayed whole all the same, and nothing of the request
// reaches it.
TEST_F(LocalJQMFileCameraTest, AFileAddedDuringAnEarlierRequestIsReplayedWhole) {
  const std::string before = Make("before.jqm", "--codec mpeg4 --size 64x48 --rate 5 --duration 2 --audio none");
  const std::string added =
      Make("added.jqm", "--codec jpeg --size 64x48 --rate 5 --duration 2 --start \"2025-12-24 08:20:00\"");
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(added.empty());
  using EStage = CHeldJQMFileCamera::EStage;
  struct SCase {
    const char* name;
    bool playing;  // the file before plays; else the device runs without a file
    EStage stage;
    int32_t request;  // 6 is the second picture of the file before, 15 its index
  };
  const SCase cases[] = {
      {"a request made before any file", false, EStage::Sent, 1},
      {"a request of the file before, nothing read yet", true, EStage::Sent, 6},
      {"a picture of the file before, read and not yet handed over", true, EStage::Received, 6},
      {"the index of the file before, read and not yet handed over", true, EStage::Received, 15},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.name);
    CHeldJQMFileCamera camera;
    camera.HoldRequest(test.stage, test.request, test.playing ? 1 : 0);
    if (test.playing) {
      ASSERT_TRUE(camera.AddFile(before.c_str(), true));
    } else {
      // In use before its file comes, as a recorder's start makes it.
      camera.SetKeptActive(true);
      camera.UpdateUsage(false);
    }
    ASSERT_TRUE(camera.AddFile(added.c_str(), true));
    ASSERT_TRUE(WaitFor([&] { return camera.IsAtEnd(); }));
    const std::vector<SSourceFrame> frames = Frames(camera);
    EXPECT_EQ(frames.size(), 10u);
    CDateTime first;
    first.SetFromFields(2025, 12, 24, 8, 20, 0, 0, 0, false);
    for (size_t i = 0; frames.size() == 10u && i < frames.size(); ++i)
      EXPECT_EQ(frames[i].Time, CDateTime(first.GetValue() + i * 200 * kJqmMillisecond)) << i;
    camera.StopPlayback();
  }
}

// A file counts as read whole only when it was read to its index or its end and every picture
// of it went into the ring; one the camera left early does not, and the next file still plays.
TEST_F(LocalJQMFileCameraTest, TellsWhichFilesItReadWhole) {
  const std::string jpeg = Make("jpeg.jqm", "--codec jpeg --size 64x48 --rate 5 --duration 1");
  const std::string mpeg4 = Make("mpeg4.jqm", "--codec mpeg4 --size 64x48 --rate 5 --duration 1 --audio none");
  ASSERT_FALSE(jpeg.empty());
  ASSERT_FALSE(mpeg4.empty());
  const std::string pictures = CTempFolder::ReadText(jpeg);
  const std::string frames = CTempFolder::ReadText(mpeg4);
  // Where the second picture's chunk of the bytes begins.
  const auto secondPicture = [](const std::string& bytes) { return bytes.find("00dc", bytes.find("00dc") + 8); };
  std::string unknownChunk = pictures;
  unknownChunk.replace(secondPicture(pictures), 4, "zzzz");
  std::string badFrame = frames;
  badFrame.replace(secondPicture(frames) + 8, 4, "\xff\xff\xff\xff");
  struct SCase {
    const char* name;
    std::string bytes;
    bool whole;
  };
  const SCase cases[] = {
      {"a whole file", pictures, true},
      {"a file that ends without its index", pictures.substr(0, pictures.rfind("idx1")), true},
      {"a file cut inside a picture", pictures.substr(0, secondPicture(pictures) + 20), false},
      {"a file with a chunk of no known kind among its pictures", unknownChunk, false},
      {"a file with a frame the camera cannot take", badFrame, false},
      {"a file that is no camera recording", std::string(64, 'x'), false},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string path = m_Folder.Write("case.jqm", test.bytes);
    CLocalJQMFileCamera camera;
    ASSERT_TRUE(camera.AddFile(path.c_str(), true));
    ASSERT_TRUE(camera.AddFile(jpeg.c_str(), false));
    ASSERT_TRUE(WaitFor([&] { return camera.IsAtEnd(); }));
    const std::vector<SCameraFileInfo> files = camera.GetFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].ReadWhole, test.whole);
    EXPECT_TRUE(files[1].ReadWhole);
    EXPECT_GE(Frames(camera).size(), 5u);
    camera.StopPlayback();
  }
}

TEST_F(LocalJQMFileCameraTest, ReadsTheStartTimeOnAScratchInstance) {
  const std::string path = Make("start.jqm", "--codec mpeg4 --size 64x48 --rate 10 --duration 1 --start \"2026-03-01 10:20:30\"");
  ASSERT_FALSE(path.empty());
  CLocalJQMFileCamera scratch;
  CDateTime expected;
  expected.SetFromFields(2026, 3, 1, 10, 20, 30, 0, 0, false);
  EXPECT_EQ(scratch.ReadStartTime(path.c_str()), expected) << scratch.GetLastErrorText();
  EXPECT_TRUE(scratch.GetFiles().empty());

  CLocalJQMFileCamera busy;
  ASSERT_TRUE(busy.AddFile(path.c_str(), true));
  EXPECT_TRUE(busy.ReadStartTime(path.c_str()).IsZero());
  EXPECT_EQ(busy.GetFiles().size(), 1u);
  busy.StopPlayback();
  EXPECT_TRUE(CLocalJQMFileCamera().ReadStartTime((m_Folder / "missing.jqm").c_str()).IsZero());
}

// A file that holds no frame gives no start time, and the call returns.
TEST_F(LocalJQMFileCameraTest, AFileWithoutFramesGivesNoStartTime) {
  const std::string path = Make("whole.jqm", "--codec mpeg4 --size 64x48 --rate 10 --duration 1");
  ASSERT_FALSE(path.empty());
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (const size_t size : {size_t{0}, size_t{12}, size_t{64}, bytes.size() / 3}) {
    SCOPED_TRACE(size);
    const std::string cut = m_Folder / ("cut" + std::to_string(size) + ".jqm");
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    CLocalJQMFileCamera scratch;
    const CDateTime start = scratch.ReadStartTime(cut.c_str());
    if (size < 64) {
      EXPECT_TRUE(start.IsZero());
    }
  }
}

TEST(JQMFileCameraFlowControllerTest, ReadsChunksByTheirPaddedSize) {
  struct SCase {
    const char* head;
    bool known;
    int32_t rest;
  };
  const SCase cases[] = {{"00dc\x05\0\0\0", true, 8},
                         {"00dc\x08\0\0\0", true, 8},
                         {"LIST\x90\x01\0\0", true, 4},
                         {"idx1\0\0\0\0", true, 0},
                         {"junk\x04\0\0\0", false, 0}};
  for (const SCase& test : cases) {
    CJQMFileCameraFlowController controller(true);
    CDataArray received;
    received.AppendBytes(test.head, 8);
    int32_t number = -1;
    ASSERT_EQ(controller.GetNumberToReceive(number, received, CDataArray(), nullptr), test.known) << test.head;
    if (test.known) {
      EXPECT_EQ(number, test.rest) << test.head;
    }
  }
  CJQMFileCameraFlowController controller;
  controller.SetRemainingBytesSource([] { return int64_t{4}; });
  int32_t number = 0;
  CDataArray received("00dc");
  const CDataArray none;
  ASSERT_TRUE(controller.GetNumberToReceive(number, received, none, nullptr));
  EXPECT_EQ(number, 4);
  received.AppendBytes("\x05\x00\x00\x00", 4);
  // An odd-sized chunk the file does not pad is refused before it is read.
  EXPECT_FALSE(controller.GetNumberToReceive(number, received, none, nullptr));
  controller.SetRemainingBytesSource([] { return int64_t{8}; });
  ASSERT_TRUE(controller.GetNumberToReceive(number, received, none, nullptr));
  EXPECT_EQ(number, 8);
}

}  // namespace
