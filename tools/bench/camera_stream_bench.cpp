// The camera stream reader: the start-code search over 100 MB of Annex B data against
// memmem and a plain loop, and frames per second and CPU time of a 1080p H.264 stream at
// 8 Mbit/s read over loopback, against a raw receive loop over the same bytes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "platform/net/Socket.h"
#include "platform/net/SocketAddress.h"
#include "plugins/base/LibraryDevice.h"
#include "plugins/net/CameraHttpClient.h"
#include "plugins/net/FrameQueueEntry.h"
#include "plugins/net/MediaStreamReader.h"
#include "plugins/net/StreamUnits.h"

namespace {

using Bytes = std::vector<unsigned char>;

// 100 MB of random payload with a start code every 40 kB or so, as coded video looks.
const Bytes& AnnexB() {
  // Built once, on the first call, and shared by later ones. The fixed seed gives every run the
  // same bytes, so the finders search identical data.
  static const Bytes data = [] {
    Bytes bytes(100 * 1000 * 1000);
    std::mt19937 random(1);
    for (size_t i = 0; i < bytes.size(); i += 4) {
      const uint32_t value = random();
      std::memcpy(&bytes[i], &value, std::min<size_t>(4, bytes.size() - i));
    }
    // Steps of 30000 to 49999 bytes average 40000, which puts about 2500 codes in the 100 MB. The
    // bound i + 5 keeps the last write, at i + 4, inside the buffer.
    for (size_t i = 1000; i + 5 < bytes.size(); i += 30000 + random() % 20000) {
      bytes[i] = bytes[i + 1] = bytes[i + 2] = 0;
      bytes[i + 3] = 1;
      bytes[i + 4] = 0x41;
    }
    return bytes;
  }();
  return data;
}

const unsigned char* Memmem(const unsigned char* data, size_t length) {
  static const unsigned char code[] = {0, 0, 0, 1};
  return static_cast<const unsigned char*>(memmem(data, length, code, sizeof code));
}

const unsigned char* PlainLoop(const unsigned char* data, size_t length) {
  // Written as i + 3 < length rather than i < length - 3, which would wrap round for an unsigned
  // length below 3.
  for (size_t i = 0; i + 3 < length; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1) return data + i;
  }
  return nullptr;
}

// Counts by searching again from just behind each hit until the finder returns null. This relies
// on the finder returning the address of the code's first zero: with a code at offset 1000, the
// next search starts at 1004.
template <plugins::StartCodeFinder finder>
size_t CountCodes() {
  const Bytes& data = AnnexB();
  size_t count = 0;
  const unsigned char* at = data.data();
  const unsigned char* end = data.data() + data.size();
  while (const unsigned char* code = finder(at, static_cast<size_t>(end - at))) {
    ++count;
    at = code + 4;
  }
  return count;
}

template <plugins::StartCodeFinder finder>
void BM_StartCodes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CountCodes<finder>());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * AnnexB().size()));
}
BENCHMARK(BM_StartCodes<plugins::FindH264StartCode>)->Name("StartCodes/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartCodes<Memmem>)->Name("StartCodes/memmem")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartCodes<PlainLoop>)->Name("StartCodes/PlainLoop")->Unit(benchmark::kMillisecond);

// A 10-second 1080p H.264 stream at 8 Mbit/s, with four-byte start codes as the cameras send.
Bytes Stream() {
  const std::string path = "/tmp/reelvant-camera-stream-bench.h264";
  // 250 frames at 25 a second make the 10 seconds; there are no B-frames, and a key frame comes at
  // least every 50 frames.
  Capture("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 250 -c:v libx264 "
          "-preset veryfast -b:v 8M -bf 0 -g 50 -f h264 " + path);
  std::ifstream in(path, std::ios::binary);
  const Bytes raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  Bytes out;
  for (size_t i = 0; i < raw.size(); ++i) {
    // Widens three-byte start codes to four. 80 00 00 01 65 becomes 80 00 00 00 01 65, while 00 00
    // 00 01 stays as it is, because the byte before its last three is already zero. The test for i
    // == 0 comes first so that raw[i - 1] is never read before the start.
    if (i + 2 < raw.size() && raw[i] == 0 && raw[i + 1] == 0 && raw[i + 2] == 1 && (i == 0 || raw[i - 1] != 0)) {
      out.push_back(0);
    }
    out.push_back(raw[i]);
  }
  // An end-of-stream unit (NAL type 11), so that the last picture too is followed by a start code.
  const unsigned char end[] = {0, 0, 0, 1, 0x0B};
  out.insert(out.end(), std::begin(end), std::end(end));
  return out;
}

// Sends the reply header and the stream on one accepted connection.
void Serve(net::CSocket& listener, const Bytes& stream) {
  net::CSocket camera;
  net::SSocketWait wait;
  wait.TimeoutMs = 10000;
  if (listener.Accept(camera, nullptr, wait) != net::ESocketEnd::Done) return;
  char request[4096];
  size_t got = 0;
  // The request is taken off the socket but not parsed: whatever the path, the same stream is
  // sent.
  camera.Receive(request, sizeof request, wait, &got);
  const std::string header = "HTTP/1.0 200 OK\r\nContent-Type: video/h264\r\n\r\n";
  size_t sent = 0;
  camera.Send(header.data(), header.size(), wait, &sent);
  camera.Send(stream.data(), stream.size(), wait, &sent);
  // The header gives no Content-Length, so closing the sending side is what marks the end of the
  // body.
  camera.Shutdown(net::EShutdown::Send);
  // Keeps the connection up until the client closes it or sends more, or the 10-second wait runs
  // out.
  camera.Receive(request, sizeof request, wait, &got);
}

struct SRun {
  double Seconds = 0;
  double CpuSeconds = 0;
  size_t Frames = 0;
};

SRun ReadOverLoopback(const Bytes& stream, bool raw) {
  net::CSocket listener;
  net::SSocketAddress any;
  // Port 0 lets the system pick a free port, so the real one can be asked for only after Bind.
  net::MakeSocketAddress("127.0.0.1", 0, any);
  listener.CreateStream();
  listener.Bind(any);
  // Listening starts before the thread does, so the client can connect even if Accept has not been
  // reached yet.
  listener.Listen(1);
  net::SSocketAddress address;
  listener.GetLocalAddress(address);
  std::thread camera(Serve, std::ref(listener), std::cref(stream));

  plugins::CCameraHttpClient client;
  SLibDConnectInfo info;
  info.hostName = "127.0.0.1";
  info.portNumber = address.Port;
  info.timeoutMs = 2000;
  client.SetConnectInfo(info);
  plugins::CMediaStreamReader reader(client);
  SRun run;
  const auto start = std::chrono::steady_clock::now();
  // std::clock counts the CPU time of the whole process, so the sending thread's share is in both
  // the reader's and the raw figure.
  const std::clock_t cpuStart = std::clock();
  if (client.HttpGet(reader.Socket(), "/image1") == kLibDDone) {
    if (raw) {
      std::vector<unsigned char> buffer(1 << 20);
      while (client.ReceiveAvailable(reader.Socket(), buffer.data(), static_cast<int32_t>(buffer.size()), 2000) > 0) {
      }
    } else {
      plugins::SStreamSettings settings;
      settings.CodecName = "H.264";
      settings.TimeoutMs = 2000;
      reader.Begin(settings);
      // Misses add up over the whole run and are not reset by a good frame; the third one ends the
      // loop.
      for (int misses = 0; misses < 3;) {
        plugins::FrameQueueEntry entry;
        entry.capacity = 1200000;
        entry.data.reset(new unsigned char[1200000]);
        if (reader.ReadHttpFrame(entry) == kLibDDone) {
          ++run.Frames;
        } else {
          ++misses;
        }
        // Must match the frame count given to ffmpeg in Stream. Leaving here saves waiting for
        // misses once the last frame is in.
        if (run.Frames == 250) break;
      }
    }
  }
  // Both times are taken before Close and join, so winding down the connection is not measured.
  run.CpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Closing first releases Serve from its final Receive; otherwise join could wait for that call's
  // timeout.
  reader.Close();
  camera.join();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  AnnexB();  // made before any search is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const Bytes stream = Stream();
  // With no output from ffmpeg, Stream still returns its five closing bytes, so testing for an
  // empty result would not catch the failure.
  if (stream.size() < 1000) {
    std::printf("ffmpeg made no stream: loopback run skipped\n");
    return 0;
  }
  const SRun reader = ReadOverLoopback(stream, false);
  const SRun raw = ReadOverLoopback(stream, true);
  std::printf("1080p H.264, %.1f MB: %zu frames in %.3f s (%.0f frames/s), CPU %.3f s; raw receive %.3f s, CPU %.3f s;"
              " reader/raw CPU ratio %.2f\n",
              stream.size() / 1e6, reader.Frames, reader.Seconds, reader.Frames / reader.Seconds, reader.CpuSeconds,
              raw.Seconds, raw.CpuSeconds, raw.CpuSeconds > 0 ? reader.CpuSeconds / raw.CpuSeconds : 0.0);
  return 0;
}
