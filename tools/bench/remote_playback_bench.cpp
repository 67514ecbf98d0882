// Playback of a recording a server streams: frames per second of a JPEG recording that the
// fake recording server streams as fast as it can, read through the core interface (a
// recording loaded by item, its frames fetched by a movie decoder object), against ffmpeg
// reading the same stream (`ffmpeg -f mpjpeg -i <url> -c copy -f null -`). Prints the ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "core/api/ObvCoreApiDecoderMovie.h"
#include "core/api/ObvCoreApiMovieFile.h"
#include "core/api/ObvCoreDecompressInfo.h"
#include "core/api/ObvCoreFrameInfo.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/remote/tests/RemoteMediaSupport.h"
#include "core/remote/tests/RemotePlaybackSupport.h"

namespace {

constexpr int32_t kFrames = 400;

struct SServer {
  CFakeRecordingServer Server;
  bool Started = false;
  std::string Url;
};

// The server with one route that streams kFrames parts of one 640x480 JPEG without pause,
// then closes.
SServer& Server() {
  static SServer* server = [] {
    auto* made = new SServer;
    const CTempFolder folder;
    const std::string jpeg = folder / "picture.jpg";
    if (Run("ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=640x480:rate=1 -frames:v 1 -q:v 5 " +
            jpeg) != 0)
      return made;
    const std::string picture = CTempFolder::ReadText(jpeg);
    std::string chunks;
    for (int32_t index = 1; index <= kFrames; ++index) {
      if (index > 1) chunks += ", ";
      chunks += JsonText("--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(picture.size()) +
                         "\r\nIndex-Number: " + std::to_string(index) + "\r\nPlayback-Handle: 7\r\n\r\n" + picture +
                         "\r\n");
    }
    made->Started = made->Server.Start(R"({"routes": {
        "/recording/image": {"headers": {"Content-Type": "multipart/x-mixed-replace; boundary=frame"},
                             "chunks": [)" + chunks + R"(], "chunk_ms": 0},
        "/recording/control": {"body": "Ok"}}})");
    made->Url = "http://127.0.0.1:" + std::to_string(made->Server.Port()) + "/recording/image?id=77";
    return made;
  }();
  return *server;
}

// One recording loaded by item; its frames read through a decoder object until the last
// part of the stream has come.
void BM_CoreInterface(benchmark::State& state) {
  SServer& server = Server();
  if (!server.Started) {
    state.SkipWithError("no fake recording server");
    return;
  }
  CPlaybackServices services(server.Server.Port());
  SObvCoreRecordingItem item;
  item.Access = 1;
  item.RecordingID = SObvCoreExtendedId(0, 77, "rs1");
  int64_t frames = 0;
  for (auto _ : state) {
    SObvCoreExtendedId id;
    if (CObvCoreApiMovieFile::LoadRecording(id, item, SObvCoreTime(), 0) != OBV_OK) {
      state.SkipWithError("load failed");
      return;
    }
    CObvCoreApiDecoderMovie decoder;
    SObvCoreDecompressInfo info;
    SObvCoreFrameInfo frameInfo;
    SObvCoreCameraPosition position;
    std::vector<SObvCorePolygon> objects;
    int32_t last = -1;
    int32_t read = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (last < kFrames - 1 && std::chrono::steady_clock::now() < deadline) {
      int32_t found = -1;
      bool hasPosition = false;
      bool hasObjects = false;
      decoder.GetCurrentFrame(id, info, last, nullptr, frameInfo, found, hasPosition, hasObjects, position, objects);
      if (found > last) {
        last = found;
        ++read;
      } else {
        std::this_thread::yield();
      }
    }
    decoder.CleanupSObvCoreDecompressInfo(info);
    CObvCoreApiMovieFile::UnloadFile(id);
    if (last < kFrames - 1) {
      state.SkipWithError("the stream did not come whole");
      return;
    }
    frames += kFrames;
    state.counters["read"] = read;
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CoreInterface)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Ffmpeg(benchmark::State& state) {
  SServer& server = Server();
  if (!server.Started) {
    state.SkipWithError("no fake recording server");
    return;
  }
  int64_t frames = 0;
  for (auto _ : state) {
    // The server ends the stream by closing, which ffmpeg reports; the frame count of its
    // last progress line tells whether it read the stream whole.
    const std::string output =
        Capture("ffmpeg -nostdin -hide_banner -loglevel error -stats -f mpjpeg -i '" + server.Url + "' -c copy -f null -");
    const size_t at = output.rfind("frame=");
    const long read = at == std::string::npos ? 0 : std::strtol(output.c_str() + at + 6, nullptr, 10);
    if (read != kFrames) {
      state.SkipWithError(("ffmpeg read " + std::to_string(read) + " frames: " + output).c_str());
      return;
    }
    frames += kFrames;
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Ffmpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  CTimeCollector times;
  if (!RunBenchmarks(&argc, argv, times)) return 1;
  const double core = times.Find("BM_CoreInterface").Real;
  const double ffmpeg = times.Find("BM_Ffmpeg").Real;
  if (core > 0 && ffmpeg > 0)
    std::printf("\n%d frames: core interface %.1f ms, ffmpeg %.1f ms; core/ffmpeg time ratio %.2f\n", kFrames, core,
                ffmpeg, core / ffmpeg);
  return 0;
}
