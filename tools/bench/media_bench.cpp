// Frames per second of the media routines against references decoding the same input in the
// same run: JPEG 704x480 against a direct TurboJPEG decode (the library our path is built on,
// so the ratio shows what our path adds) and against ffmpeg; H.264 and MPEG-4 1080p against a
// plain libavcodec + libswscale loop making the same bottom-up BGR bitmap, and against ffmpeg;
// AAC against ffmpeg (one thread on every side). Every figure is the median of warm repetitions: each benchmark
// decodes its input once before it is timed, and ffmpeg runs once before its timed runs. Rates
// are per second of CPU time, which other work on a shared machine disturbs far less than
// real time; ffmpeg's figure includes its start-up, kept small by long inputs.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/media/AacDecoder.h"
#include "core/media/ImageCodec.h"
#include "platform/codecs/tests/StreamSplitters.h"
#include "tools/bench/FrameRateSupport.h"

namespace {

using mediatest::Bytes;
using mediatest::SFrame;

constexpr int kRepetitions = 7;

std::string g_Folder;
Bytes g_Jpeg;
std::vector<SFrame> g_H264;
std::vector<SFrame> g_Mpeg4;
std::vector<Bytes> g_Aac;

std::string Path(const std::string& name) { return g_Folder + "/" + name; }

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void JpegDecode704x480(benchmark::State& state) {
  SDecodedFrame record;
  record.codec = kCodecJpeg;
  record.compressed = CDataArray(g_Jpeg.data(), static_cast<int>(g_Jpeg.size()), 0);
  if (!IntelJpgToDIB(record)) state.SkipWithError("decode failed");
  for (auto _ : state) {
    if (!IntelJpgToDIB(record)) state.SkipWithError("decode failed");
  }
  SetFrames(state, 1);
}
BENCHMARK(JpegDecode704x480)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

// The same picture straight through TurboJPEG into a bottom-up BGR bitmap with padded rows.
void TurboJpegDecode704x480(benchmark::State& state) {
  tjhandle handle = tjInitDecompress();
  Bytes bits;
  auto decode = [&] {
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, g_Jpeg.data(), g_Jpeg.size(), &width, &height, &subsampling, &colorspace) != 0) {
      return false;
    }
    const int stride = (width * 3 + 3) & ~3;
    bits.resize(static_cast<size_t>(stride) * height);
    return tjDecompress2(handle, g_Jpeg.data(), g_Jpeg.size(), bits.data(), width, stride, height, TJPF_BGR,
                         TJFLAG_BOTTOMUP) == 0;
  };
  if (!handle || !decode()) state.SkipWithError("TurboJPEG failed");
  for (auto _ : state) {
    if (!decode()) state.SkipWithError("TurboJPEG failed");
  }
  SetFrames(state, 1);
  if (handle) tjDestroy(handle);
}
BENCHMARK(TurboJpegDecode704x480)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

// Every frame of a stream through the decoder interface into its bitmap.
void DecodeStream(benchmark::State& state, const std::vector<SFrame>& frames) {
  SDecodedFrame record;
  auto decodeAll = [&] {
    for (const SFrame& frame : frames) {
      record.codec = frame.Codec;
      record.compressed = CDataArray(frame.Data.data(), static_cast<int>(frame.Data.size()), 0);
      if (!DecodeFrameToDib(record)) return false;
    }
    return true;
  };
  if (!decodeAll()) state.SkipWithError("decode failed");
  for (auto _ : state) {
    if (!decodeAll()) state.SkipWithError("decode failed");
  }
  SetFrames(state, frames.size());
}

// The same stream decoded by libavcodec on one thread and converted by libswscale straight
// into a bottom-up BGR bitmap with rows padded to 4 bytes: what the decoder interface does,
// without it.
void PlainDecodeStream(benchmark::State& state, const std::vector<SFrame>& frames, AVCodecID id) {
  const AVCodec* codec = avcodec_find_decoder(id);
  AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVFrame* picture = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  SwsContext* scaler = nullptr;
  Bytes bits;
  if (context) {
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  }
  if (!context || !picture || !packet || avcodec_open2(context, codec, nullptr) < 0) {
    state.SkipWithError("libavcodec failed");
    for (auto _ : state) {
    }
    return;
  }
  auto decodeAll = [&] {
    for (const SFrame& frame : frames) {
      packet->data = const_cast<uint8_t*>(frame.Data.data());
      packet->size = static_cast<int>(frame.Data.size());
      if (avcodec_send_packet(context, packet) < 0) return false;
      if (avcodec_receive_frame(context, picture) < 0) continue;
      const int width = picture->width, height = picture->height;
      const int stride = (width * 3 + 3) & ~3;
      bits.resize(static_cast<size_t>(stride) * height);
      scaler = sws_getCachedContext(scaler, width, height, static_cast<AVPixelFormat>(picture->format), width, height,
                                    AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
      if (!scaler) return false;
      uint8_t* const bottom[4] = {bits.data() + static_cast<ptrdiff_t>(height - 1) * stride};
      const int upwards[4] = {-stride};
      if (sws_scale(scaler, picture->data, picture->linesize, 0, height, bottom, upwards) != height) return false;
      av_frame_unref(picture);
    }
    return true;
  };
  if (!decodeAll()) state.SkipWithError("decode failed");
  for (auto _ : state) {
    if (!decodeAll()) state.SkipWithError("decode failed");
  }
  SetFrames(state, frames.size());
  sws_freeContext(scaler);
  av_packet_free(&packet);
  av_frame_free(&picture);
  avcodec_free_context(&context);
}

void H264Decode1080p(benchmark::State& state) { DecodeStream(state, g_H264); }
void PlainH264Decode1080p(benchmark::State& state) { PlainDecodeStream(state, g_H264, AV_CODEC_ID_H264); }
void Mpeg4Decode1080p(benchmark::State& state) { DecodeStream(state, g_Mpeg4); }
void PlainMpeg4Decode1080p(benchmark::State& state) { PlainDecodeStream(state, g_Mpeg4, AV_CODEC_ID_MPEG4); }
BENCHMARK(H264Decode1080p)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(PlainH264Decode1080p)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(Mpeg4Decode1080p)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(PlainMpeg4Decode1080p)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

void AacDecodeStereo48k(benchmark::State& state) {
  CAacDecoder decoder;
  std::vector<int16_t> samples(8192);
  auto decodeAll = [&] {
    for (const Bytes& frame : g_Aac) {
      int count = static_cast<int>(samples.size() * sizeof(int16_t));
      if (!decoder.Decode(frame.data(), static_cast<unsigned>(frame.size()), samples.data(), count)) return false;
    }
    return true;
  };
  if (!decoder.Init() || !decodeAll()) state.SkipWithError("decode failed");
  for (auto _ : state) {
    if (!decodeAll()) state.SkipWithError("decode failed");
  }
  SetFrames(state, g_Aac.size());
}
BENCHMARK(AacDecodeStereo48k)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  // Repetitions of all benchmarks in a random order, so that a change in the machine's load
  // falls on ours and on the references alike; the command line may still say otherwise.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  char pattern[] = "/tmp/reelvant-media-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  g_Folder = pattern;
  std::printf("making the inputs with ffmpeg...\n");
  if (!Run("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=704x480 -frames:v 1 -q:v 3 " + Path("a.jpg")) ||
      !Run("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 100 -pix_fmt yuv420p "
           "-c:v libx264 -preset fast -bf 0 -g 50 -f h264 " + Path("b.h264")) ||
      !Run("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 100 -pix_fmt yuv420p "
           "-c:v mpeg4 -q:v 3 -bf 0 -g 50 -f m4v " + Path("d.m4v")) ||
      !Run("ffmpeg -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=600 -ac 2 "
           "-c:a aac -b:a 128k -f adts " + Path("c.aac"))) {
    std::fprintf(stderr, "ffmpeg could not make the inputs\n");
    return 1;
  }
  g_Jpeg = ReadFile(Path("a.jpg"));
  g_H264 = mediatest::SplitH264(ReadFile(Path("b.h264")));
  g_Mpeg4 = mediatest::SplitMpeg4(ReadFile(Path("d.m4v")));
  g_Aac = mediatest::SplitAdts(ReadFile(Path("c.aac")));

  CFpsCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double jpegFfmpeg = FfmpegFps("-loop 1 -i " + Path("a.jpg"), 500, false, kRepetitions);
  const double h264Ffmpeg = FfmpegFps("-i " + Path("b.h264"), static_cast<int>(g_H264.size()), false, kRepetitions);
  const double mpeg4Ffmpeg = FfmpegFps("-i " + Path("d.m4v"), static_cast<int>(g_Mpeg4.size()), false, kRepetitions);
  const double aacFfmpeg = FfmpegFps("-i " + Path("c.aac"), static_cast<int>(g_Aac.size()), true, kRepetitions);
  auto fps = [&](const char* name) { return reporter.Of(name); };
  struct SLine {
    const char* Name;
    double Ours;
    const char* Reference;
    double ReferenceFps;
  } lines[] = {
      {"JPEG 704x480", fps("JpegDecode704x480"), "TurboJPEG", fps("TurboJpegDecode704x480")},
      {"JPEG 704x480", fps("JpegDecode704x480"), "ffmpeg", jpegFfmpeg},
      {"H.264 1080p", fps("H264Decode1080p"), "libav", fps("PlainH264Decode1080p")},
      {"H.264 1080p", fps("H264Decode1080p"), "ffmpeg", h264Ffmpeg},
      {"MPEG-4 1080p", fps("Mpeg4Decode1080p"), "libav", fps("PlainMpeg4Decode1080p")},
      {"MPEG-4 1080p", fps("Mpeg4Decode1080p"), "ffmpeg", mpeg4Ffmpeg},
      {"AAC 48k stereo", fps("AacDecodeStereo48k"), "ffmpeg", aacFfmpeg},
  };
  std::printf("\nframes per CPU second, medians of %d warm runs\n%-15s %12s %-10s %12s %8s\n", kRepetitions, "", "ours fps",
              "against", "fps", "ratio");
  for (const SLine& line : lines) {
    std::printf("%-15s %12.1f %-10s %12.1f %8.2f\n", line.Name, line.Ours, line.Reference, line.ReferenceFps,
                line.ReferenceFps > 0 ? line.Ours / line.ReferenceFps : 0.0);
  }
  std::filesystem::remove_all(g_Folder);
  benchmark::Shutdown();
  return 0;
}
