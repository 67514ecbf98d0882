// Frames per second of the player's frame road through the decoder interface: fetch the
// current frame of a camera replaying a recording (CObvCoreApiDecoderMovie::GetCurrentFrame,
// one copy of the frame as a file read makes it) and decode it (DecodeImage), for a 1080p
// H.264 and a 704x480 JPEG stream, against ffmpeg decoding the same streams to bgr24 on one
// thread in the same run. Aim: at least 0.9 of ffmpeg's rate. Figures are per CPU second,
// medians of warm repetitions.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/api/ObvCoreApiDecoderMovie.h"
#include "core/api/ObvCoreDecompressInfo.h"
#include "core/api/ObvCoreFileTable.h"
#include "core/api/ObvCoreFrameInfo.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/camera/Camera.h"
#include "core/media/DecodedFrame.h"
#include "core/runtime/DeviceId.h"
#include "platform/codecs/tests/StreamSplitters.h"
#include "tools/bench/FrameRateSupport.h"

namespace {

using mediatest::Bytes;
using mediatest::SFrame;

constexpr int kRepetitions = 7;
constexpr int kJpegFrames = 100;

std::string g_Folder;

std::string Path(const std::string& name) { return g_Folder + "/" + name; }

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A camera replaying a recording: each frame after the reader's last, copied out of memory.
class CReplayCamera : public CCamera {
 public:
  CReplayCamera() : CCamera(true) {}

  int32_t GetCurrentFrame(SDecodedFrame& frame, int32_t lastIndex, CDateTime* time, SImageInfo* info,
                          CDeviceFrame* parts) override {
    const int32_t index = lastIndex + 1 < static_cast<int32_t>(Frames.size()) ? lastIndex + 1 : 0;
    const SFrame& source = Frames[static_cast<size_t>(index)];
    frame.codec = source.Codec;
    frame.rotation = 0;
    frame.compressed = CDataArray(source.Data.data(), static_cast<int32_t>(source.Data.size()));
    return index;
  }

  std::vector<SFrame> Frames;
};

// The table of open movie files, holding the camera in slot 1.
class CBenchFileTable : public IObvCoreFileTable {
 public:
  CDevice* FindDevice(int32_t fileId) override { return fileId == 1 ? Camera : nullptr; }
  void LockForRead(int32_t) override {}
  void UnlockForRead(int32_t) override {}
  CDevice* Camera = nullptr;
};

CReplayCamera* g_H264 = nullptr;
CReplayCamera* g_Jpeg = nullptr;
CBenchFileTable g_Table;

// Fetches and decodes every frame of the camera once.
bool FetchAndDecode(CObvCoreApiDecoderMovie& decoder, CReplayCamera& camera) {
  g_Table.Camera = &camera;
  const SObvCoreExtendedId id(0, 0, nullptr, 1);
  SObvCoreDecompressInfo info;
  SObvCoreFrameInfo frameInfo;
  SObvCoreCameraPosition position;
  std::vector<SObvCorePolygon> objects;
  bool ok = true;
  int32_t last = -1;
  for (size_t i = 0; i < camera.Frames.size() && ok; ++i) {
    int32_t found = -1;
    bool hasPosition = false;
    bool hasObjects = false;
    ok = decoder.GetCurrentFrame(id, info, last, nullptr, frameInfo, found, hasPosition, hasObjects, position,
                                 objects) == OBV_OK &&
         found == last + 1 && decoder.DecodeImage(info) == OBV_OK && info.BitmapBits != nullptr;
    last = found;
  }
  delete[] info.CompressedData;
  return ok;
}

void FetchDecode(benchmark::State& state, CReplayCamera* camera) {
  CObvCoreApiDecoderMovie decoder;
  if (!FetchAndDecode(decoder, *camera)) state.SkipWithError("fetch or decode failed");
  for (auto _ : state) {
    if (!FetchAndDecode(decoder, *camera)) state.SkipWithError("fetch or decode failed");
  }
  SetFrames(state, camera->Frames.size());
}

void ApiH264FetchDecode1080p(benchmark::State& state) { FetchDecode(state, g_H264); }
BENCHMARK(ApiH264FetchDecode1080p)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

void ApiJpegFetchDecode704x480(benchmark::State& state) { FetchDecode(state, g_Jpeg); }
BENCHMARK(ApiJpegFetchDecode704x480)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char pattern[] = "/tmp/reelvant-decoder-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  g_Folder = pattern;
  std::printf("making the inputs with ffmpeg...\n");
  if (!Run("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 100 -pix_fmt yuv420p "
           "-c:v libx264 -preset fast -bf 0 -g 50 -f h264 " + Path("b.h264")) ||
      !Run("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=704x480:rate=25 -frames:v " + std::to_string(kJpegFrames) +
           " -q:v 3 -c:v mjpeg -f mjpeg " + Path("a.mjpeg"))) {
    std::fprintf(stderr, "ffmpeg could not make the inputs\n");
    return 1;
  }
  CObvCoreUtility::SetMovieFileTable(&g_Table);
  CReplayCamera h264;
  CReplayCamera jpeg;
  h264.Frames = mediatest::SplitH264(ReadFile(Path("b.h264")));
  // The motion-JPEG stream is the pictures one after the other, each from FFD8 to FFD9.
  const Bytes stream = ReadFile(Path("a.mjpeg"));
  for (size_t start = 0, i = 0; i + 1 < stream.size(); ++i) {
    if (stream[i] == 0xFF && stream[i + 1] == 0xD9) {
      jpeg.Frames.push_back({Bytes(stream.begin() + start, stream.begin() + i + 2), kCodecJpeg});
      start = i + 2;
    }
  }
  g_H264 = &h264;
  g_Jpeg = &jpeg;

  CFpsCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double h264Ffmpeg = FfmpegFps("-i " + Path("b.h264"), static_cast<int>(h264.Frames.size()), false,
                                      kRepetitions);
  const double jpegFfmpeg = FfmpegFps("-f mjpeg -i " + Path("a.mjpeg"), static_cast<int>(jpeg.Frames.size()), false,
                                      kRepetitions);
  struct SLine {
    const char* Name;
    double Ours;
    double Ffmpeg;
  } lines[] = {
      {"H.264 1080p", reporter.Of("ApiH264FetchDecode1080p"), h264Ffmpeg},
      {"JPEG 704x480", reporter.Of("ApiJpegFetchDecode704x480"), jpegFfmpeg},
  };
  std::printf("\nfetch and decode through the decoder interface, frames per CPU second, medians of %d warm runs\n"
              "%-15s %12s %12s %8s\n", kRepetitions, "", "ours fps", "ffmpeg fps", "ratio");
  for (const SLine& line : lines) {
    std::printf("%-15s %12.1f %12.1f %8.2f\n", line.Name, line.Ours, line.Ffmpeg,
                line.Ffmpeg > 0 ? line.Ours / line.Ffmpeg : 0.0);
  }
  CObvCoreUtility::SetMovieFileTable(nullptr);
  std::filesystem::remove_all(g_Folder);
  benchmark::Shutdown();
  return 0;
}
