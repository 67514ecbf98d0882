#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/avi/AviError.h"
#include "platform/avi/AviFile.h"
#include "platform/avi/tests/RiffTestSupport.h"
#include "platform/codecs/tests/MediaToolRunner.h"
#include "platform/os/Error.h"
#include "platform/os/File.h"
#include "platform/os/tests/support/PrivateTmpfs.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

using avi::CAviFile;
using avi::CAviStream;
using mediatest::Bytes;
using mediatest::Capture;
using rifftest::Quote;
using rifftest::StartsAsRiff;

constexpr uint32_t kMjpg = avi::MakeFourCC('M', 'J', 'P', 'G');

// The streams as the export makes them: motion JPEG at 60 positions a second, 48 kHz
// 16-bit stereo sound.
avi::SAviStreamInfo VideoInfo(int32_t width, int32_t height) {
  avi::SAviStreamInfo info;
  info.Type = avi::kStreamTypeVideo;
  info.Handler = kMjpg;
  info.Priority = 1;
  info.Scale = 1;
  info.Rate = 60;
  info.SuggestedBufferSize = 0x80000;
  info.FrameRight = width;
  info.FrameBottom = height;
  return info;
}

avi::SBitmapInfoHeader VideoFormat(int32_t width, int32_t height) {
  avi::SBitmapInfoHeader format;
  format.Width = width;
  format.Height = height;
  format.BitCount = 24;
  format.Compression = kMjpg;
  format.SizeImage = 0x80000;
  return format;
}

constexpr avi::SWaveFormat kPcm48k{1, 2, 48000, 192000, 4, 16, 0};

avi::SAviStreamInfo AudioInfo() {
  avi::SAviStreamInfo info;
  info.Type = avi::kStreamTypeAudio;
  info.Scale = 4;
  info.Rate = 192000;
  info.SampleSize = 4;
  info.Quality = 0xFFFFFFFF;
  return info;
}

// A 440 Hz tone, `samples` stereo samples from sample `first` on.
Bytes Tone(size_t first, size_t samples) {
  Bytes bytes;
  for (size_t i = first; i < first + samples; ++i) {
    const auto value = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 440 * i / 48000.0)));
    for (int channel = 0; channel < 2; ++channel) {
      bytes.push_back(static_cast<uint8_t>(value));
      bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8));
    }
  }
  return bytes;
}

// "key=value" lines of ffprobe for each stream, in stream order.
std::vector<std::map<std::string, std::string>> ProbeStreams(const std::string& path) {
  std::istringstream lines(Capture("ffprobe -v error -show_streams " + Quote(path)));
  std::vector<std::map<std::string, std::string>> streams;
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "[STREAM]") streams.emplace_back();
    const size_t equals = line.find('=');
    if (equals != std::string::npos && !streams.empty()) streams.back()[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return streams;
}

struct SPacket {
  int Stream;
  int64_t Pts;
  int64_t Position;
  size_t Size;
  bool Key;
};

std::vector<SPacket> ProbePackets(const std::string& path) {
  std::istringstream lines(
      Capture("ffprobe -v error -show_entries packet=stream_index,pts,pos,size,flags -of compact=p=0 " + Quote(path)));
  std::vector<SPacket> packets;
  std::string line;
  while (std::getline(lines, line)) {
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    std::string part;
    while (std::getline(parts, part, '|')) {
      const size_t equals = part.find('=');
      if (equals != std::string::npos) fields[part.substr(0, equals)] = part.substr(equals + 1);
    }
    if (fields.size() != 5) continue;
    packets.push_back({std::stoi(fields["stream_index"]), std::stoll(fields["pts"]), std::stoll(fields["pos"]),
                       std::stoul(fields["size"]), fields["flags"].starts_with("K")});
  }
  return packets;
}

std::string FormatName(const std::string& path) {
  return Capture("ffprobe -v quiet -show_entries format=format_name -of default=nw=1:nk=1 " + Quote(path));
}

// ffmpeg decodes every stream without a word on its error output.
std::string DecodeErrors(const std::string& path) {
  return Capture("ffmpeg -nostdin -v error -i " + Quote(path) + " -f null - 2>&1; echo exit $?");
}

// The stream's packets laid end to end, as ffmpeg reads them out.
Bytes StreamBytes(const std::string& path, const char* map, const char* format) {
  const std::string out = path + "." + format;
  mediatest::Ffmpeg("-i " + Quote(path) + " -map " + map + " -c copy -f " + format + " " + Quote(out));
  return mediatest::ReadFile(out);
}

class AviFileTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_Frames = new std::vector<Bytes>();
    CTempFolder temp;
    // Pictures made by ffmpeg: the writer only carries them.
    if (!mediatest::Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=10 -frames:v 4 -q:v 5 -f image2 " +
                           Quote(temp / "f%d.jpg")))
      return;
    for (int i = 1; i <= 4; ++i) s_Frames->push_back(mediatest::ReadFile(temp / ("f" + std::to_string(i) + ".jpg")));
  }
  static void TearDownTestSuite() { delete s_Frames; }
  void SetUp() override { ASSERT_EQ(4u, s_Frames->size()); }

  static const Bytes& Frame(size_t i) { return (*s_Frames)[i % s_Frames->size()]; }

  // A file with a video stream whose format is set.
  CAviStream* OpenVideo(const std::string& path, std::unique_ptr<CAviFile>& file) {
    EXPECT_EQ(avi::kAviErrOk, CAviFile::Create(path, file));
    if (file == nullptr) return nullptr;
    CAviStream* video = nullptr;
    EXPECT_EQ(avi::kAviErrOk, file->CreateStream(VideoInfo(96, 64), &video));
    EXPECT_EQ(avi::kAviErrOk, video->SetFormat(VideoFormat(96, 64)));
    return video;
  }

  uint32_t WriteFrame(CAviStream* video, int32_t position, size_t frame) {
    const Bytes& data = Frame(frame);
    return video->Write(position, 1, data.data(), static_cast<uint32_t>(data.size()), avi::kAviIfKeyFrame);
  }

  CTempFolder m_Temp;

 private:
  static std::vector<Bytes>* s_Frames;
};

std::vector<Bytes>* AviFileTest::s_Frames = nullptr;

TEST_F(AviFileTest, PicturesWithEmptyPositionsReadBackAsWritten) {
  const std::string path = m_Temp / "movie.avi";
  std::unique_ptr<CAviFile> file;
  CAviStream* video = OpenVideo(path, file);
  ASSERT_NE(nullptr, video);
  const int32_t positions[] = {0, 1, 3, 4, 8};
  Bytes all;
  for (size_t i = 0; i < std::size(positions); ++i) {
    int32_t samples = 0, bytes = 0;
    const Bytes& data = Frame(i);
    ASSERT_EQ(avi::kAviErrOk, video->Write(positions[i], 1, data.data(), static_cast<uint32_t>(data.size()),
                                           avi::kAviIfKeyFrame, &samples, &bytes));
    EXPECT_EQ(1, samples);
    EXPECT_EQ(static_cast<int32_t>(data.size()), bytes);
    all.insert(all.end(), data.begin(), data.end());
  }
  EXPECT_EQ(9, video->GetLength());
  ASSERT_EQ(avi::kAviErrOk, file->Close());
  EXPECT_EQ(avi::kAviErrBadHandle, file->Close());
  EXPECT_EQ(avi::kAviErrBadHandle, WriteFrame(video, 9, 0));

  EXPECT_EQ("avi\n", FormatName(path));
  const auto streams = ProbeStreams(path);
  ASSERT_EQ(1u, streams.size());
  EXPECT_EQ("mjpeg", streams[0].at("codec_name"));
  EXPECT_EQ("96", streams[0].at("width"));
  EXPECT_EQ("64", streams[0].at("height"));
  EXPECT_EQ("60/1", streams[0].at("r_frame_rate"));
  EXPECT_EQ("9", streams[0].at("nb_frames"));  // the empty positions count
  EXPECT_EQ("0.150000", streams[0].at("duration"));
  EXPECT_EQ("exit 0\n", DecodeErrors(path));

  // Each picture keeps its position as its time. Between two pictures the file holds one
  // zero-length chunk (8 bytes) per empty position.
  const std::vector<SPacket> packets = ProbePackets(path);
  ASSERT_EQ(std::size(positions), packets.size());
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(positions[i], packets[i].Pts);
    EXPECT_EQ(Frame(i).size(), packets[i].Size);
    EXPECT_TRUE(packets[i].Key);
    if (i == 0) continue;
    const int64_t empty = positions[i] - positions[i - 1] - 1;
    const int64_t padded = static_cast<int64_t>(packets[i - 1].Size + packets[i - 1].Size % 2);
    EXPECT_EQ(padded + 8 + empty * 8, packets[i].Position - packets[i - 1].Position);
  }
  EXPECT_EQ(all, StreamBytes(path, "0:v", "mjpeg"));
}

TEST_F(AviFileTest, SoundAndPicturesInterleaveInTheOrderWritten) {
  const std::string path = m_Temp / "sound.avi";
  std::unique_ptr<CAviFile> file;
  CAviStream* video = OpenVideo(path, file);
  ASSERT_NE(nullptr, video);
  // The first picture goes out before the sound stream exists, as the export does it.
  ASSERT_EQ(avi::kAviErrOk, WriteFrame(video, 0, 0));
  CAviStream* audio = nullptr;
  ASSERT_EQ(avi::kAviErrOk, file->CreateStream(AudioInfo(), &audio));
  ASSERT_EQ(avi::kAviErrOk, audio->SetFormat(kPcm48k));

  // A second of sound in blocks of 800 samples and a shorter last one, a picture after
  // every fourth block.
  Bytes sound;
  std::vector<int> order = {0};  // stream of each chunk, in writing order
  int32_t position = 1;
  for (int block = 0; block < 61; ++block) {
    const size_t samples = block < 60 ? 800 : 333;
    const Bytes part = Tone(sound.size() / 4, samples);
    int32_t written = 0;
    ASSERT_EQ(avi::kAviErrOk, audio->Write(audio->GetLength(), static_cast<int32_t>(samples), part.data(),
                                           static_cast<uint32_t>(part.size()), 0, &written));
    EXPECT_EQ(static_cast<int32_t>(samples), written);
    sound.insert(sound.end(), part.begin(), part.end());
    order.push_back(1);
    if (block % 4 == 3) {
      ASSERT_EQ(avi::kAviErrOk, WriteFrame(video, position, position));
      position += 2;  // one empty position between pictures
      order.push_back(0);
    }
  }
  EXPECT_EQ(48333, audio->GetLength());
  ASSERT_EQ(avi::kAviErrOk, file->Close());

  const auto streams = ProbeStreams(path);
  ASSERT_EQ(2u, streams.size());
  EXPECT_EQ("mjpeg", streams[0].at("codec_name"));
  EXPECT_EQ("pcm_s16le", streams[1].at("codec_name"));
  EXPECT_EQ("48000", streams[1].at("sample_rate"));
  EXPECT_EQ("2", streams[1].at("channels"));
  EXPECT_EQ("exit 0\n", DecodeErrors(path));
  EXPECT_EQ(sound, StreamBytes(path, "0:a", "s16le"));

  // In the file the chunks stand in the order they were written; every sound chunk is a
  // point to start from.
  std::vector<SPacket> packets = ProbePackets(path);
  std::sort(packets.begin(), packets.end(), [](const SPacket& a, const SPacket& b) { return a.Position < b.Position; });
  std::vector<int> stored;
  for (const SPacket& packet : packets) {
    stored.push_back(packet.Stream);
    if (packet.Stream == 1) {
      EXPECT_TRUE(packet.Key);
    }
  }
  EXPECT_EQ(order, stored);
}

TEST_F(AviFileTest, StreamsAndWritesRefuseWhatTheFileCannotHold) {
  std::unique_ptr<CAviFile> file;
  CAviStream* video = OpenVideo(m_Temp / "refused.avi", file);
  ASSERT_NE(nullptr, video);
  CAviStream* audio = nullptr;
  ASSERT_EQ(avi::kAviErrOk, file->CreateStream(AudioInfo(), &audio));
  const uint8_t bytes[64] = {1, 2, 3};

  // Before its format a stream takes nothing; a format of the other kind is refused.
  EXPECT_EQ(avi::kAviErrBadFormat, audio->Write(0, 1, bytes, 4, 0));
  EXPECT_EQ(avi::kAviErrBadFormat, audio->SetFormat(VideoFormat(96, 64)));
  EXPECT_EQ(avi::kAviErrBadFormat, video->SetFormat(kPcm48k));
  avi::SWaveFormat extra = kPcm48k;
  extra.ExtraSize = 2;
  EXPECT_EQ(avi::kAviErrBadFormat, audio->SetFormat(extra));
  ASSERT_EQ(avi::kAviErrOk, audio->SetFormat(kPcm48k));

  struct SCase {
    const char* name;
    CAviStream* stream;
    int32_t start, samples;
    const void* data;
    uint32_t bytes;
    uint32_t result;
  } cases[] = {
      {"no samples", video, 0, 0, bytes, 4, avi::kAviErrBadParam},
      {"two pictures in one chunk", video, 0, 2, bytes, 4, avi::kAviErrBadParam},
      {"negative position", video, -1, 1, bytes, 4, avi::kAviErrBadParam},
      {"bytes without data", video, 0, 1, nullptr, 4, avi::kAviErrBadParam},
      {"position past 32 bits", video, INT32_MAX, 1, bytes, 4, avi::kAviErrBadParam},
      {"a chunk past 2 GiB", video, 0, 1, bytes, 0x80000000u, avi::kAviErrBadParam},
      {"sound not whole samples", audio, 0, 2, bytes, 7, avi::kAviErrBadSize},
      {"sound with a gap", audio, 5, 1, bytes, 4, avi::kAviErrUnsupported},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.stream->Write(c.start, c.samples, c.data, c.bytes, 0));
  }
  EXPECT_EQ(0, video->GetLength());
  EXPECT_EQ(0, audio->GetLength());

  // Only forward: a position already written cannot be written again.
  ASSERT_EQ(avi::kAviErrOk, WriteFrame(video, 2, 0));
  EXPECT_EQ(avi::kAviErrUnsupported, WriteFrame(video, 2, 1));
  EXPECT_EQ(avi::kAviErrUnsupported, WriteFrame(video, 0, 1));
  // The same format again is no change; another one is refused once chunks are written.
  EXPECT_EQ(avi::kAviErrOk, video->SetFormat(VideoFormat(96, 64)));
  EXPECT_EQ(avi::kAviErrUnsupported, video->SetFormat(VideoFormat(64, 48)));

  avi::SAviStreamInfo info = VideoInfo(96, 64);
  CAviStream* stream = nullptr;
  info.Type = avi::MakeFourCC('t', 'x', 't', 's');
  EXPECT_EQ(avi::kAviErrUnsupported, file->CreateStream(info, &stream));
  info = VideoInfo(96, 64);
  info.Rate = 0;
  EXPECT_EQ(avi::kAviErrBadParam, file->CreateStream(info, &stream));
  info = VideoInfo(40000, 64);
  EXPECT_EQ(avi::kAviErrBadParam, file->CreateStream(info, &stream));
  EXPECT_EQ(avi::kAviErrBadParam, file->CreateStream(VideoInfo(96, 64), nullptr));
  EXPECT_EQ(nullptr, stream);
  // The headers' room holds some fifteen streams; then they are refused.
  int streamCount = 2;
  while (streamCount < 100 && file->CreateStream(AudioInfo(), &stream) == avi::kAviErrOk) ++streamCount;
  EXPECT_GE(streamCount, 15);
  EXPECT_LT(streamCount, 100);
  // Those streams never got a format: the file cannot be completed.
  EXPECT_EQ(avi::kAviErrBadFormat, file->Close());
  EXPECT_FALSE(StartsAsRiff(m_Temp / "refused.avi"));
}

TEST_F(AviFileTest, CreateFailsWhereNoFileCanBe) {
  std::unique_ptr<CAviFile> file;
  os::SetLastError(0);
  EXPECT_EQ(avi::kAviErrFileOpen, CAviFile::Create(m_Temp / "missing/movie.avi", file));
  EXPECT_EQ(os::kErrorPathNotFound, os::GetLastError());
  EXPECT_EQ(nullptr, file);
}

TEST_F(AviFileTest, AFileNeverClosedIsNotAnAvi) {
  const std::string path = m_Temp / "unclosed.avi";
  {
    std::unique_ptr<CAviFile> file;
    CAviStream* video = OpenVideo(path, file);
    ASSERT_NE(nullptr, video);
    ASSERT_EQ(avi::kAviErrOk, WriteFrame(video, 0, 0));
  }
  EXPECT_FALSE(StartsAsRiff(path));
  EXPECT_NE("avi\n", FormatName(path));
}

class AviFullDiskTest : public AviFileTest {
 protected:
  void SetUp() override {
    AviFileTest::SetUp();
    if (!m_Disk.IsMounted()) GTEST_SKIP() << "no tmpfs (" << m_Disk.Failure() << "): a full disk is not tested";
  }

  // Fills what is left of the disk.
  void FillDisk() {
    os::CFile filler;
    ASSERT_TRUE(filler.Open(m_Disk / "filler", os::kGenericWrite, 0, os::ECreationDisposition::CreateAlways));
    const std::vector<uint8_t> block(4096, 0x55);
    uint32_t written = 0;
    uint64_t at = 0;
    while (filler.WriteAt(at, block.data(), static_cast<uint32_t>(block.size()), &written)) at += written;
    at += written;
    // The last page may take a few bytes more.
    while (filler.WriteAt(at, block.data(), 1, &written)) ++at;
  }

  // Close fails with the full disk as the reason, and the file does not read as an AVI.
  static void ExpectCloseLeavesItIncomplete(CAviFile& file, const std::string& path) {
    os::SetLastError(0);
    EXPECT_EQ(avi::kAviErrFileWrite, file.Close());
    EXPECT_EQ(os::kErrorDiskFull, os::GetLastError());
    EXPECT_FALSE(StartsAsRiff(path));
    EXPECT_NE("avi\n", FormatName(path));
  }

  CPrivateTmpfs m_Disk{256};
};

TEST_F(AviFullDiskTest, AWriteTheDiskRefusesFailsTheFile) {
  const std::string path = m_Disk / "full.avi";
  std::unique_ptr<CAviFile> file;
  CAviStream* video = OpenVideo(path, file);
  ASSERT_NE(nullptr, video);
  uint32_t result = avi::kAviErrOk;
  int32_t position = 0;
  while (result == avi::kAviErrOk && position < 1000) result = WriteFrame(video, position++, 0);
  ASSERT_EQ(avi::kAviErrFileWrite, result);
  EXPECT_EQ(os::kErrorDiskFull, os::GetLastError());
  // Failed for good: nothing more goes in, and it is never completed.
  os::SetLastError(0);
  EXPECT_EQ(avi::kAviErrFileWrite, video->Write(position, 1, nullptr, 0, 0));
  EXPECT_EQ(os::kErrorDiskFull, os::GetLastError());
  ExpectCloseLeavesItIncomplete(*file, path);
}

TEST_F(AviFullDiskTest, AFullDiskWhileClosingLeavesTheFileIncomplete) {
  const std::string path = m_Disk / "closing.avi";
  std::unique_ptr<CAviFile> file;
  CAviStream* video = OpenVideo(path, file);
  ASSERT_NE(nullptr, video);
  // A long pause: 3000 empty positions make an index of 48 KiB for Close to write.
  ASSERT_EQ(avi::kAviErrOk, WriteFrame(video, 0, 0));
  ASSERT_EQ(avi::kAviErrOk, WriteFrame(video, 3000, 1));
  FillDisk();
  ExpectCloseLeavesItIncomplete(*file, path);
}

// The export starts a new file past 650 MiB; the file that crossed it must still read.
TEST_F(AviFileTest, AFileBeyondTheExportSplitSizeReads) {
  const std::string path = m_Temp / "large.avi";
  // CI machines may have little room in the temporary folder.
  std::error_code error;
  if (std::filesystem::space(std::filesystem::path(path).parent_path(), error).available < (1ull << 30))
    GTEST_SKIP() << "less than 1 GiB free for a 660 MiB file";
  std::unique_ptr<CAviFile> file;
  CAviStream* video = OpenVideo(path, file);
  ASSERT_NE(nullptr, video);
  // Pictures of 1 MiB: a JPEG with zeros after its end, which decoders pass over.
  constexpr int kPictures = 660;
  constexpr uint32_t kPictureBytes = 1 << 20;
  Bytes picture = Frame(0);
  picture.resize(kPictureBytes, 0);
  for (int32_t i = 0; i < kPictures; ++i)
    ASSERT_EQ(avi::kAviErrOk, video->Write(i, 1, picture.data(), kPictureBytes, avi::kAviIfKeyFrame)) << i;
  ASSERT_EQ(avi::kAviErrOk, file->Close());

  const std::vector<SPacket> packets = ProbePackets(path);
  ASSERT_EQ(static_cast<size_t>(kPictures), packets.size());
  EXPECT_EQ(kPictureBytes, packets.back().Size);
  EXPECT_GT(packets.back().Position, 0x28A00000);
}

}  // namespace
