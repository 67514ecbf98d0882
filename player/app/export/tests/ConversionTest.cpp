#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "platform/os/tests/support/PrivateTmpfs.h"
#include "platform/os/tests/support/TempFolder.h"
#include "player/app/export/ExportJob.h"
#include "player/app/export/tests/ExportTestSupport.h"

namespace {

using exporttest::Capture;
using exporttest::MakeRecording;
using exporttest::Quote;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// "codec,width,height,rate" of the video stream and "codec,rate,channels" of the sound, as
// ffprobe reads them.
std::string VideoStream(const std::string& path) {
  return Capture("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate -of csv=p=0 " +
                 Quote(path));
}
std::string SoundStream(const std::string& path) {
  return Capture("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " +
                 Quote(path));
}
// ffmpeg decodes the whole file without a complaint.
std::string DecodeErrors(const std::string& path) {
  return Capture("ffmpeg -nostdin -v error -i " + Quote(path) + " -f null - 2>&1");
}
// The positions of the pictures (ffprobe does not list the empty positions between them).
std::vector<int> PicturePositions(const std::string& path) {
  std::vector<int> positions;
  for (const std::string& line :
       Lines(Capture("ffprobe -v error -select_streams v:0 -show_entries packet=pts,size -of csv=p=0 " + Quote(path)))) {
    const size_t comma = line.find(',');
    if (comma != std::string::npos && std::stoi(line.substr(comma + 1)) > 0) positions.push_back(std::stoi(line));
  }
  return positions;
}

// ffprobe's view of the video stream, counting the frames it decodes: "key" -> "value".
std::map<std::string, std::string> ProbedVideo(const std::string& path) {
  std::map<std::string, std::string> values;
  for (const std::string& line :
       Lines(Capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                     "stream=r_frame_rate,avg_frame_rate,nb_frames,nb_read_frames,duration -of default=nw=1 " +
                     Quote(path)))) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

// What an AVI's own headers say of its first video stream, read from its bytes: the main
// header's frame period and frame count, and the index's entries for the stream.
struct SAviHeaders {
  uint32_t MicroSecondsPerFrame = 0;
  uint32_t TotalFrames = 0;
  uint32_t IndexedPictures = 0;  // index entries of the stream with data
  uint32_t EmptyPositions = 0;   // index entries of the stream without
};

SAviHeaders ReadAviHeaders(const std::string& path) {
  const mediatest::Bytes bytes = mediatest::ReadFile(path);
  const auto u32 = [&](size_t at) {
    return at + 4 <= bytes.size() ? static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                                           static_cast<uint32_t>(bytes[at + 3]) << 24)
                                  : 0u;
  };
  const auto id = [&](size_t at) { return at + 4 <= bytes.size() ? std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4) : std::string(); };
  SAviHeaders headers;
  // Chunks of the RIFF form; lists are entered, other chunks passed over.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string chunk = id(at);
    const uint32_t size = u32(at + 4);
    if (chunk == "LIST") {
      at += 12;
      continue;
    }
    if (chunk == "avih") {
      headers.MicroSecondsPerFrame = u32(at + 8);
      headers.TotalFrames = u32(at + 8 + 16);
    }
    if (chunk == "idx1") {
      for (size_t entry = at + 8; entry + 16 <= at + 8 + size && entry + 16 <= bytes.size(); entry += 16) {
        if (id(entry) != "00dc") continue;
        ++(u32(entry + 12) > 0 ? headers.IndexedPictures : headers.EmptyPositions);
      }
    }
    at += 8 + size + (size & 1);
  }
  return headers;
}

// The sound of an AVI as a WAV file of its own, and its length.
double SoundSeconds(const std::string& avi, const std::string& wave) {
  if (!mediatest::Ffmpeg("-i " + Quote(avi) + " -vn -c:a pcm_s16le " + Quote(wave))) return -1;
  return std::stod(Capture("soxi -D " + Quote(wave)));
}

void Prepare(SAviConvertParams& params, const std::vector<std::string>& movies, const std::vector<std::string>& sounds,
             const std::string& output, int width, int height) {
  params.MoviePath = movies.empty() ? "" : movies.front();
  params.MovieFileCount = static_cast<int32_t>(movies.size());
  params.AudioPath = sounds.empty() ? "" : sounds.front();
  params.AudioFileCount = static_cast<int32_t>(sounds.size());
  params.OutputPath = output;
  params.Output = RECT{0, 0, width, height};
}

class Conversion : public ::testing::Test {
 protected:
  void SetUp() override { exporttest::TestGuiApplication(); }
};

// Each recorded frame takes the next position of a stream at the recording's own picture rate;
// version 1 files write their frames one after another as well.
TEST_F(Conversion, MoviesBecomeMotionJpegAtTheirOwnPictureRate) {
  struct SCase {
    const char* Arguments;
    int Frames;
    const char* Stream;
  };
  const SCase cases[] = {
      {"--codec h264 --size 160x120 --rate 10 --duration 1 --gop 5 "
       "--mask 3,0,-100000:-100000,100000:-100000,100000:100000,-100000:100000",
       10, "mjpeg,320,240,10/1\n"},
      {"--codec jpeg --size 160x120 --rate 30 --duration 0.5 --version 0", 15, "mjpeg,320,240,30/1\n"},
      {"--codec mpeg4 --size 160x120 --rate 10 --duration 0.5 --version 1", 5, "mjpeg,320,240,10/1\n"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Arguments);
    CTempFolder folder;
    const auto movies = MakeRecording("make_cam", folder.Path(), c.Arguments);
    SAviConvertParams params;
    Prepare(params, movies, {}, folder / "out.avi", 320, 240);
    const SAviConvertResult result = ConvertToAvi(params);
    ASSERT_EQ(kExportDone, result.Code) << result.Detail;
    EXPECT_EQ(std::vector<std::string>{folder / "out.avi"}, params.WrittenFiles);
    EXPECT_EQ(c.Stream, VideoStream(folder / "out.avi"));
    EXPECT_EQ("", SoundStream(folder / "out.avi"));
    EXPECT_EQ("", DecodeErrors(folder / "out.avi"));
    const std::vector<int> positions = PicturePositions(folder / "out.avi");
    ASSERT_EQ(static_cast<size_t>(c.Frames), positions.size());
    for (int k = 0; k < c.Frames; ++k) EXPECT_EQ(k, positions[k]) << k;
    EXPECT_GE(params.Progress.load(), 80);
  }
}

// The main header, the stream header and the index state what the file holds: as many
// pictures as were recorded, at the recording's rate, so that players and editors show its
// length and seek in it. 100 pictures at each rate.
TEST_F(Conversion, TheHeadersStateThePicturesAndTheirRate) {
  for (const int rate : {25, 10, 8}) {
    SCOPED_TRACE(rate);
    CTempFolder folder;
    const auto movies = MakeRecording("make_cam", folder.Path(),
                                      "--codec jpeg --size 64x48 --rate " + std::to_string(rate) + " --duration " +
                                          std::to_string(100.0 / rate) + " --frames-per-file 40");
    SAviConvertParams params;
    Prepare(params, movies, {}, folder / "out.avi", 64, 48);
    ASSERT_EQ(kExportDone, ConvertToAvi(params).Code);
    const std::map<std::string, std::string> probed = ProbedVideo(folder / "out.avi");
    EXPECT_EQ(std::to_string(rate) + "/1", probed.at("r_frame_rate"));
    EXPECT_EQ(std::to_string(rate) + "/1", probed.at("avg_frame_rate"));
    EXPECT_EQ("100", probed.at("nb_frames")) << "the stream header's length";
    EXPECT_EQ("100", probed.at("nb_read_frames")) << "the pictures decoded";
    EXPECT_NEAR(100.0 / rate, std::stod(probed.at("duration")), 1e-3);
    const SAviHeaders headers = ReadAviHeaders(folder / "out.avi");
    EXPECT_EQ(static_cast<uint32_t>(1000000 / rate), headers.MicroSecondsPerFrame);
    EXPECT_EQ(100u, headers.TotalFrames);
    EXPECT_EQ(100u, headers.IndexedPictures);
    EXPECT_EQ(0u, headers.EmptyPositions);
  }
}

// A frame whose whole picture the masking configuration hides goes out as one colour, with
// neither time nor name written over it; one the setting leaves alone keeps its picture.
TEST_F(Conversion, AWholePictureMaskHidesTheExportedPicture) {
  const struct {
    const char* name;
    const char* arguments;
    bool hidden;
  } cases[] = {
      {"without a position", "--mask 1,0,0:0,1:0,1:1", true},
      {"without a position, not asked", "--mask 1,0,0:0,1:0,1:1 --whole-without-position 0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTempFolder folder;
    const auto movies = MakeRecording("make_cam", folder.Path(),
                                      std::string("--codec h264 --size 160x120 --rate 5 --duration 0.4 ") + c.arguments);
    SAviConvertParams params;
    Prepare(params, movies, {}, folder / "out.avi", 160, 120);
    params.CameraName = false;
    params.Time = false;
    ASSERT_EQ(kExportDone, ConvertToAvi(params).Code);
    // The spread of the luminance over each picture.
    const std::vector<std::string> spreads = Lines(Capture(
        "ffprobe -v error -f lavfi " + Quote("movie=" + folder / "out.avi" + ",signalstats") +
        " -show_entries frame_tags=lavfi.signalstats.YMIN,lavfi.signalstats.YMAX -of csv=p=0"));
    ASSERT_EQ(spreads.size(), 2u);
    for (const std::string& line : spreads) {
      const int low = std::stoi(line);
      const int high = std::stoi(line.substr(line.find(',') + 1));
      EXPECT_EQ(std::abs(high - low) <= 8, c.hidden) << line;
    }
  }
}

TEST_F(Conversion, PicturesOf704ByHalfHeightGetEveryLineDoubled) {
  CTempFolder folder;
  const auto movies = MakeRecording("make_cam", folder.Path(), "--codec jpeg --size 704x240 --rate 5 --duration 0.4");
  SAviConvertParams params;
  Prepare(params, movies, {}, folder / "out.avi", 352, 120);  // the size asked for does not count
  params.CameraName = false;
  params.Time = false;
  ASSERT_EQ(kExportDone, ConvertToAvi(params).Code);
  EXPECT_EQ("mjpeg,704,480,5/1\n", VideoStream(folder / "out.avi"));
  // Rows 2n and 2n + 1 of the first picture are the same recorded line.
  ASSERT_TRUE(mediatest::Ffmpeg("-i " + Quote(folder / "out.avi") + " -frames:v 1 -pix_fmt gray -f rawvideo " + Quote(folder / "p.raw")));
  const mediatest::Bytes grey = mediatest::ReadFile(folder / "p.raw");
  ASSERT_EQ(704u * 480, grey.size());
  double pairs = 0;
  double neighbours = 0;
  for (int y = 0; y + 2 < 480; y += 2) {
    for (int x = 0; x < 704; ++x) {
      pairs += std::abs(grey[y * 704 + x] - grey[(y + 1) * 704 + x]);
      neighbours += std::abs(grey[(y + 1) * 704 + x] - grey[(y + 2) * 704 + x]);
    }
  }
  EXPECT_LT(pairs, neighbours);
}

// A pause of a few seconds waits on empty positions; one that spans more than 2^32 ticks
// (over seven minutes) costs at most two.
TEST_F(Conversion, PausesAreEmptyPositionsAndLongOnesAreCut) {
  CTempFolder folder;
  const auto shortPause = MakeRecording("make_cam", folder / "short", "--codec jpeg --size 64x48 --rate 10 --duration 0.4 --frames-per-file 2 --gap 2");
  const auto longPause = MakeRecording("make_cam", folder / "long", "--codec jpeg --size 64x48 --rate 10 --duration 0.4 --frames-per-file 2 --gap 900");
  SAviConvertParams params;
  Prepare(params, shortPause, {}, folder / "short.avi", 64, 48);
  ASSERT_EQ(kExportDone, ConvertToAvi(params).Code);
  // 0.1 s between frames and 2.1 s over the pause: at 0, 1, 22 and 23 of ten a second.
  EXPECT_EQ((std::vector<int>{0, 1, 22, 23}), PicturePositions(folder / "short.avi"));
  SAviConvertParams cut;
  Prepare(cut, longPause, {}, folder / "long.avi", 64, 48);
  ASSERT_EQ(kExportDone, ConvertToAvi(cut).Code);
  const std::vector<int> positions = PicturePositions(folder / "long.avi");
  ASSERT_EQ(4u, positions.size());
  EXPECT_LE(positions[2] - positions[1], 3);
  EXPECT_EQ("", DecodeErrors(folder / "long.avi"));
}

// A dewarper that makes pictures of its own size, and one that passes every frame through.
class CFixedDewarper : public Dewarper {
 public:
  CFixedDewarper(bool dewarps) : m_Dewarps(dewarps), m_Pixels(100 * 50 * 3, 90) {}
  bool SetInputSize(const RECT& frame) override {
    m_Input = frame;
    return true;
  }
  bool SetOutputSize(const RECT&) override { return true; }
  bool MoveView(int, int, int, int*, int*, int*) override { return true; }
  bool SetZoom(int) override { return true; }
  bool Initialize(const SDewarpPreset&, int) override { return true; }
  bool Dewarp(const uint8_t* source, const uint8_t** output, int* width, int* height, RECT* picture) override {
    ++Calls;
    if (!m_Dewarps || *width != m_Input.right || *height != m_Input.bottom) {
      *output = source;
      return false;
    }
    *output = m_Pixels.data();
    *width = 100;
    *height = 50;
    picture->right = picture->left + 100;
    picture->bottom = picture->top + 50;
    return true;
  }
  bool ResetView() override { return true; }
  bool SelectView(int) override { return true; }
  int Calls = 0;

 private:
  bool m_Dewarps;
  RECT m_Input;
  std::vector<uint8_t> m_Pixels;
};

// "width,height" of every picture as its JPEG says (ffmpeg would take pictures of half the
// stream's height for fields).
std::vector<std::string> PictureSizes(const std::string& path) {
  const std::string stream = path + ".mjpeg";
  std::vector<std::string> sizes;
  if (!mediatest::Ffmpeg("-i " + Quote(path) + " -c:v copy -f mjpeg " + Quote(stream))) return sizes;
  const mediatest::Bytes bytes = mediatest::ReadFile(stream);
  for (size_t i = 0; i + 9 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      sizes.push_back(std::to_string(bytes[i + 7] << 8 | bytes[i + 8]) + "," + std::to_string(bytes[i + 5] << 8 | bytes[i + 6]));
    }
  }
  return sizes;
}

TEST_F(Conversion, PicturesTakeTheDewarpersSizeOrTheRectangles) {
  CTempFolder folder;
  const auto movies = MakeRecording("make_cam", folder.Path(), "--codec jpeg --size 160x120 --rate 10 --duration 0.3");
  for (const bool dewarps : {true, false}) {
    SCOPED_TRACE(dewarps ? "panoramic" : "pass-through");
    CFixedDewarper dewarper(dewarps);
    SAviConvertParams params;
    Prepare(params, movies, {}, folder / "out.avi", 320, 240);
    params.DewarperObject = &dewarper;
    ASSERT_EQ(kExportDone, ConvertToAvi(params).Code);
    EXPECT_EQ(3, dewarper.Calls);
    EXPECT_EQ(std::vector<std::string>(3, dewarps ? "100,50" : "320,240"), PictureSizes(folder / "out.avi"));
  }
}

TEST_F(Conversion, AnOutputPastTheThresholdContinuesInNumberedFiles) {
  CTempFolder folder;
  const auto movies = MakeRecording("make_cam", folder.Path(), "--codec jpeg --size 160x120 --rate 10 --duration 2 --frames-per-file 8");
  SAviConvertParams params;
  Prepare(params, movies, {}, folder / "clip.avi", 160, 120);
  params.SplitThreshold = 20000;
  ASSERT_EQ(kExportDone, ConvertToAvi(params).Code);
  ASSERT_GE(params.WrittenFiles.size(), 3u);
  EXPECT_EQ(folder / "clip.avi", params.WrittenFiles[0]);
  EXPECT_EQ(folder / "clip_01.avi", params.WrittenFiles[1]);
  EXPECT_EQ(folder / "clip_02.avi", params.WrittenFiles[2]);
  int pictures = 0;
  for (const std::string& file : params.WrittenFiles) {
    SCOPED_TRACE(file);
    EXPECT_EQ("mjpeg,160,120,10/1\n", VideoStream(file));
    EXPECT_EQ("", DecodeErrors(file));
    pictures += static_cast<int>(PicturePositions(file).size());
  }
  EXPECT_EQ(20, pictures);

  // A continuation file that appeared after the caller cleared the way is someone else's: the
  // export stops there instead of writing over it.
  for (const std::string& file : params.WrittenFiles) std::filesystem::remove(file);
  CTempFolder::WriteText(folder / "clip_02.avi", "someone else's");
  SAviConvertParams again;
  Prepare(again, movies, {}, folder / "clip.avi", 160, 120);
  again.SplitThreshold = 20000;
  const SAviConvertResult result = ConvertToAvi(again);
  EXPECT_EQ(kExportOutputError, result.Code);
  EXPECT_EQ(80, result.Detail) << "the file exists";
  EXPECT_EQ((std::vector<std::string>{folder / "clip.avi", folder / "clip_01.avi"}), again.WrittenFiles);
  EXPECT_EQ("someone else's", CTempFolder::ReadText(folder / "clip_02.avi"));
}

// An index range that passes over a file that did not load names the files it reads: the
// numbered neighbour is not read in its place.
TEST_F(Conversion, NamedFilesAreReadInsteadOfTheNumberedSeries) {
  CTempFolder folder;
  const auto movies = MakeRecording("make_cam", folder.Path(), "--codec jpeg --size 64x48 --rate 10 --duration 0.9 --frames-per-file 3");
  ASSERT_EQ(3u, movies.size());
  SAviConvertParams params;
  Prepare(params, movies, {}, folder / "out.avi", 64, 48);
  params.MovieFiles = {movies[0], movies[2]};
  params.MovieFileCount = 2;
  ASSERT_EQ(kExportDone, ConvertToAvi(params).Code);
  // Frames at 0.0-0.2 s and 0.6-0.8 s: the pause between them stays empty.
  EXPECT_EQ((std::vector<int>{0, 1, 2, 6, 7, 8}), PicturePositions(folder / "out.avi"));
}

TEST_F(Conversion, StoppingGivesAShorterPlayableFile) {
  CTempFolder folder;
  const auto movies = MakeRecording("make_cam", folder.Path(), "--codec h264 --size 160x120 --rate 10 --duration 1");
  SAviConvertParams params;
  Prepare(params, movies, {}, folder / "out.avi", 160, 120);
  params.Continue = 0;
  EXPECT_EQ(kExportStopped, ConvertToAvi(params).Code);
  EXPECT_EQ("", DecodeErrors(folder / "out.avi"));
  EXPECT_EQ(1u, PicturePositions(folder / "out.avi").size());
}

TEST_F(Conversion, InputsThatCannotBeReadFailBeforeAnythingIsWritten) {
  CTempFolder folder;
  const auto locked = MakeRecording("make_cam", folder.Path(), "--codec jpeg --size 32x32 --duration 0.2 --password pw");
  const auto series = MakeRecording("make_cam", folder / "series", "--codec jpeg --size 32x32 --rate 10 --duration 0.4 --frames-per-file 2");
  std::filesystem::remove(series[1]);
  for (const auto& movies : {locked, series, std::vector<std::string>{folder / "none 241225 081530 M 000001.cam"}}) {
    SCOPED_TRACE(movies.front());
    SAviConvertParams params;
    Prepare(params, movies, {}, folder / "out.avi", 32, 32);
    params.MovieFileCount = 2;
    if (movies.size() == 1) params.MovieFileCount = 1;
    EXPECT_EQ(kExportInputError, ConvertToAvi(params).Code);
    EXPECT_TRUE(params.WrittenFiles.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "out.avi"));
  }
  SAviConvertParams params;
  const auto good = MakeRecording("make_cam", folder / "good", "--codec jpeg --size 32x32 --duration 0.2");
  Prepare(params, good, {}, folder / "no such folder/out.avi", 32, 32);
  const SAviConvertResult result = ConvertToAvi(params);
  EXPECT_EQ(kExportOutputError, result.Code);
  EXPECT_EQ(3, result.Detail);  // path not found
}

// A locked recording exports like any other once its password is given: with sound, the
// same file as the export of an unlocked copy of the same recording.
TEST_F(Conversion, ALockedRecordingExportsWithItsPassword) {
  CTempFolder folder;
  const char* const picture = "--codec h264 --size 160x120 --rate 10 --duration 1 --gop 5 --frames-per-file 6";
  const char* const sound = "--codec g711 --duration 1";
  const auto plainMovies = MakeRecording("make_cam", folder / "plain", picture);
  const auto plainSounds = MakeRecording("make_aud", folder / "plain", sound);
  const auto lockedMovies = MakeRecording("make_cam", folder / "locked", std::string(picture) + " --password pw");
  const auto lockedSounds = MakeRecording("make_aud", folder / "locked", std::string(sound) + " --password pw");
  ASSERT_EQ(2u, lockedMovies.size());

  SAviConvertParams plain;
  Prepare(plain, plainMovies, plainSounds, folder / "plain.avi", 160, 120);
  ASSERT_EQ(kExportDone, ConvertToAvi(plain).Code);
  SAviConvertParams locked;
  Prepare(locked, lockedMovies, lockedSounds, folder / "locked.avi", 160, 120);
  locked.Password = "pw";
  ASSERT_EQ(kExportDone, ConvertToAvi(locked).Code);
  EXPECT_EQ(PicturePositions(folder / "plain.avi"), PicturePositions(folder / "locked.avi"));
  EXPECT_EQ(mediatest::ReadFile(folder / "plain.avi"), mediatest::ReadFile(folder / "locked.avi"));

  // A wrong password, or none, reads nothing and writes nothing.
  for (const std::optional<std::string>& password : {std::optional<std::string>("other"), std::optional<std::string>()}) {
    SAviConvertParams refused;
    Prepare(refused, lockedMovies, {}, folder / "refused.avi", 160, 120);
    refused.Password = password;
    EXPECT_EQ(kExportInputError, ConvertToAvi(refused).Code);
    EXPECT_FALSE(std::filesystem::exists(folder / "refused.avi"));
  }
}

// A full disk ends the export with the disk's error and leaves no file that reads as complete.
TEST_F(Conversion, AFullDiskLeavesNoFileThatClaimsToBeComplete) {
  CPrivateTmpfs disk(256);
  if (!disk.IsMounted()) GTEST_SKIP() << disk.Failure();
  CTempFolder folder;
  const auto movies = MakeRecording("make_cam", folder.Path(), "--codec jpeg --size 320x240 --rate 10 --duration 3");
  SAviConvertParams params;
  Prepare(params, movies, {}, disk / "out.avi", 320, 240);
  const SAviConvertResult result = ConvertToAvi(params);
  EXPECT_TRUE(result.Code == kExportLaterPicture || result.Code == kExportOutputError) << result.Code;
  EXPECT_EQ(112, result.Detail);
  const mediatest::Bytes head = mediatest::ReadFile(disk / "out.avi");
  EXPECT_FALSE(head.size() >= 4 && std::string(head.begin(), head.begin() + 4) == "RIFF");
}

// Sound 2 s after the first picture: 2 s of silence (and a little more) before the sound.
TEST_F(Conversion, SoundThatStartsLateGetsLeadingSilence) {
  CTempFolder folder;
  const auto movies = MakeRecording("make_cam", folder.Path(), "--codec jpeg --size 160x120 --rate 10 --duration 4");
  const auto sounds = MakeRecording("make_aud", folder / "aud", "--codec g711 --duration 2 --start '2025-12-24 08:15:32'");
  SAviConvertParams params;
  Prepare(params, movies, sounds, folder / "out.avi", 160, 120);
  const SAviConvertResult result = ConvertToAvi(params);
  ASSERT_EQ(kExportDone, result.Code) << result.Detail;
  EXPECT_EQ("mjpeg,160,120,10/1\n", VideoStream(folder / "out.avi"));
  EXPECT_EQ("pcm_s16le,48000,2\n", SoundStream(folder / "out.avi"));
  EXPECT_EQ("", DecodeErrors(folder / "out.avi"));
  EXPECT_NEAR(4.1, SoundSeconds(folder / "out.avi", folder / "sound.wav"), 0.3);
  // sox measures: silence through the first two seconds, the tone after them.
  const std::string head = Capture("sox " + Quote(folder / "sound.wav") + " -n trim 0 1.95 stat 2>&1");
  const std::string tail = Capture("sox " + Quote(folder / "sound.wav") + " -n trim 2.2 1 stat 2>&1");
  EXPECT_NE(std::string::npos, head.find("Maximum amplitude:     0.000000")) << head;
  EXPECT_EQ(std::string::npos, tail.find("Maximum amplitude:     0.000000")) << tail;
}

TEST_F(Conversion, SoundThatStartsEarlyIsCutAndUnrelatedSoundIsLeftOut) {
  CTempFolder folder;
  const auto movies = MakeRecording("make_cam", folder.Path(), "--codec jpeg --size 160x120 --rate 10 --duration 2 --start '2025-12-24 08:15:32'");
  const auto early = MakeRecording("make_aud", folder / "early", "--codec g711 --duration 4");
  const auto other = MakeRecording("make_aud", folder / "other", "--codec g711 --duration 1 --start '2025-12-24 09:00:00'");
  SAviConvertParams params;
  Prepare(params, movies, early, folder / "early.avi", 160, 120);
  ASSERT_EQ(kExportDone, ConvertToAvi(params).Code);
  EXPECT_EQ("pcm_s16le,48000,2\n", SoundStream(folder / "early.avi"));
  // The sound skipped its first two seconds: about as long as the pictures.
  EXPECT_NEAR(2.0, SoundSeconds(folder / "early.avi", folder / "early.wav"), 0.3);

  SAviConvertParams unrelated;
  Prepare(unrelated, movies, other, folder / "other.avi", 160, 120);
  ASSERT_EQ(kExportDone, ConvertToAvi(unrelated).Code);
  EXPECT_EQ("", SoundStream(folder / "other.avi"));
  EXPECT_EQ("mjpeg,160,120,10/1\n", VideoStream(folder / "other.avi"));
  EXPECT_EQ(std::vector<std::string>{folder / "other.avi"}, unrelated.WrittenFiles);
}

TEST_F(Conversion, AudioAloneBecomesAWaveFile) {
  CTempFolder folder;
  struct SCase {
    const char* Arguments;
    double Seconds;
  };
  const SCase cases[] = {
      {"--codec g711 --duration 2", 2.0},
      {"--codec g726-32 --duration 1 --frames-per-file 5", 1.0},
      {"--codec aac --duration 1 --version 1", 1.0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Arguments);
    CTempFolder scratch;
    const auto sounds = MakeRecording("make_aud", scratch.Path(), c.Arguments);
    SAviConvertParams params;
    Prepare(params, {}, sounds, scratch / "out.avi", 0, 0);
    ASSERT_EQ(kExportDone, ConvertToAvi(params).Code);
    // "avi" at the end becomes "wav".
    ASSERT_EQ(std::vector<std::string>{scratch / "out.wav"}, params.WrittenFiles);
    const std::string wave = Quote(scratch / "out.wav");
    EXPECT_EQ("48000\n2\n16\n", Capture("soxi -r " + wave + "; soxi -c " + wave + "; soxi -b " + wave));
    const double seconds = std::stod(Capture("soxi -D " + Quote(scratch / "out.wav")));
    EXPECT_NEAR(c.Seconds, seconds, 0.1);
    const std::string stat = Capture("sox " + Quote(scratch / "out.wav") + " -n stat 2>&1");
    EXPECT_EQ(std::string::npos, stat.find("Maximum amplitude:     0.000000")) << stat;
  }
}

// A pause of one second is silence placed before the frame after it, so that frame keeps its time.
TEST_F(Conversion, APauseInTheSoundIsSilenceBeforeTheNextFrame) {
  CTempFolder folder;
  const std::string made = Capture("/usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                                   "/player/app/export/tests/make_paused_aud.py " + Quote(folder.Path()) + " 1 5 1.0");
  const std::string path = made.substr(0, made.find('\n'));
  SAviConvertParams params;
  Prepare(params, {}, {path}, folder / "out.wav", 0, 0);
  ASSERT_EQ(kExportDone, ConvertToAvi(params).Code);
  EXPECT_NEAR(2.0, std::stod(Capture("soxi -D " + Quote(folder / "out.wav"))), 0.05);
  // Five frames of 64 ms, then one second of silence, then the sound again at 1.32 s.
  const std::string before = Capture("sox " + Quote(folder / "out.wav") + " -n trim 0 0.3 stat 2>&1");
  const std::string pause = Capture("sox " + Quote(folder / "out.wav") + " -n trim 0.34 0.96 stat 2>&1");
  const std::string after = Capture("sox " + Quote(folder / "out.wav") + " -n trim 1.34 0.3 stat 2>&1");
  EXPECT_EQ(std::string::npos, before.find("Maximum amplitude:     0.000000")) << before;
  EXPECT_NE(std::string::npos, pause.find("Maximum amplitude:     0.000000")) << pause;
  EXPECT_EQ(std::string::npos, after.find("Maximum amplitude:     0.000000")) << after;
}

TEST_F(Conversion, WaveFilesStopAndRefuseSoundWithoutSamples) {
  CTempFolder folder;
  const auto sounds = MakeRecording("make_aud", folder.Path(), "--codec g711 --duration 1");
  SAviConvertParams stopped;
  Prepare(stopped, {}, sounds, folder / "stopped.wav", 0, 0);
  stopped.Continue = 0;
  EXPECT_EQ(kExportStopped, ConvertToAvi(stopped).Code);
  EXPECT_EQ("", Capture("soxi " + Quote(folder / "stopped.wav") + " >/dev/null 2>&1 || echo bad"));

  // AAC at 96 kbit/s gives no frame size to decode by.
  const auto odd = MakeRecording("make_aud", folder / "odd", "--codec aac --duration 0.3");
  mediatest::Bytes bytes = mediatest::ReadFile(odd.front());
  for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
    if (bytes[i] == 0x00 && bytes[i + 1] == 0xF4 && bytes[i + 2] == 0x01 && bytes[i + 3] == 0x00) {  // 128000 LE
      bytes[i + 1] = 0x77;                                                                          // 96000 = 0x017700
    }
  }
  mediatest::WriteFile(odd.front(), bytes);
  SAviConvertParams unsupported;
  Prepare(unsupported, {}, odd, folder / "odd.wav", 0, 0);
  EXPECT_EQ(kExportUnsupportedSound, ConvertToAvi(unsupported).Code);
}

}  // namespace
