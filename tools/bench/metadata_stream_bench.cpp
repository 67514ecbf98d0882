// Metadata frames over a loopback connection: the stream thread of CMetaBuffer reading,
// splitting and parsing the parts, putting each slice into its ring and handing it to the
// callback, against a plain socket read of the same bytes in the same run. Each iteration
// is one connection of 1000 parts of a 30-object frame. Prints the ratio (stream rate /
// plain read rate; 0.5 or better is the aim). Real time counts: the CPU column of the
// stream is the waiting thread's, not the stream thread's. With --benchmark_repetitions=N
// (and --benchmark_enable_random_interleaving=true on a busy machine) the ratio is of the
// medians.

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/metadata/library/MetaBuffer.h"
#include "core/metadata/library/tests/MetaTestFrames.h"
#include "platform/net/Socket.h"
#include "platform/net/SocketAddress.h"
#include "tools/bench/BenchSupport.h"

namespace {

constexpr int32_t kParts = 1000;

net::SSocketWait Wait(uint32_t timeoutMs) {
  net::SSocketWait wait;
  wait.TimeoutMs = timeoutMs;
  return wait;
}

// The camera's bytes of one connection: the multipart head and kParts parts.
std::string StreamBytes() {
  std::vector<SObject> objects;
  for (uint32_t i = 0; i < 30; ++i) objects.push_back({i + 1, 10, 20, 60, 90});
  std::string stream = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=myboundary\r\n";
  for (int32_t stamp = 1; stamp <= kParts; ++stamp) {
    // Ten frames a second: the camera time changes every tenth part, as a camera's does.
    const int32_t second = stamp / 10;
    const Bytes frame = MetaFrame(1365145200 + second, stamp % 10 * 100, objects, 320, 240);
    char camTime[48];
    std::snprintf(camTime, sizeof(camTime), "2013-04-05 Fri 07:%02d:%02d", second / 60, second % 60);
    stream += "\r\n--myboundary\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
              std::to_string(frame.size()) + "\r\nCamTim: " + camTime + "\r\nTimStamp: " + std::to_string(stamp) +
              "\r\n\r\n";
    stream.append(frame.begin(), frame.end());
  }
  return stream;
}

// A camera on 127.0.0.1 that answers every connection with the stream and closes it, on a
// thread of its own, until it is destroyed.
class CStreamingCamera {
 public:
  explicit CStreamingCamera(std::string bytes) : m_Bytes(std::move(bytes)) {
    net::SSocketAddress any;
    net::MakeSocketAddress("127.0.0.1", 0, any);
    if (m_Listener.CreateStream() && m_Listener.Bind(any) && m_Listener.Listen(4) && m_Listener.GetLocalAddress(any))
      m_Port = any.Port;
    m_Thread = std::thread([this] { Serve(); });
  }
  ~CStreamingCamera() {
    m_Stop = true;
    m_Thread.join();
  }
  int32_t Port() const { return m_Port; }

 private:
  void Serve() {
    while (!m_Stop) {
      net::CSocket connection;
      if (m_Listener.Accept(connection, nullptr, Wait(100)) != net::ESocketEnd::Done) continue;
      std::string request;
      char chunk[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        size_t received = 0;
        if (connection.Receive(chunk, sizeof(chunk), Wait(5000), &received) != net::ESocketEnd::Done ||
            received == 0)
          break;
        request.append(chunk, received);
      }
      size_t sent = 0;
      connection.Send(m_Bytes.data(), m_Bytes.size(), Wait(5000), &sent);
    }
  }

  std::string m_Bytes;
  net::CSocket m_Listener;
  int32_t m_Port = 0;
  std::atomic<bool> m_Stop{false};
  std::thread m_Thread;
};

class CBenchBuffer : public CMetaBuffer {
 public:
  CBenchBuffer() { m_RetryPauseMs = 0; }
};

// Counts the slices; the waiting thread is woken once its target is reached, not for every
// slice (a wake-up or a lock per slice would be the bench's cost, not the stream's).
struct SCounter {
  std::mutex Lock;
  std::condition_variable Changed;
  std::atomic<int64_t> Slices{0};
  std::atomic<int64_t> Target{0};

  static void Callback(int32_t, void* context, const SMetaSliceInfo* info, int32_t code, const char*, const char*,
                       int32_t) {
    if (code != 1 || info == nullptr) return;
    auto* counter = static_cast<SCounter*>(context);
    if (counter->Slices.fetch_add(1) + 1 == counter->Target.load()) {
      // Under the lock, so the waiter is either before its check or already waiting.
      std::lock_guard<std::mutex> guard(counter->Lock);
      counter->Changed.notify_all();
    }
  }
};

void StreamThroughMetaBuffer(benchmark::State& state) {
  const std::string bytes = StreamBytes();
  CStreamingCamera camera(bytes);
  SCounter counter;
  CBenchBuffer buffer;
  if (buffer.Initialize(nullptr, "Bench", "127.0.0.1", camera.Port(), 16, 5000, 0, "mta", "/metadata.cgi", "admin",
                        "secret", &SCounter::Callback, 0, &counter, nullptr, 1, 1, "") != 1 ||
      buffer.StartMonitor(5000, false) != 1) {
    state.SkipWithError("stream not started");
    return;
  }
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(counter.Lock);
    counter.Target += kParts;
    if (!counter.Changed.wait_for(lock, std::chrono::seconds(30), [&] { return counter.Slices >= counter.Target; })) {
      state.SkipWithError("slices missing");
      break;
    }
  }
  buffer.StopMonitor();
  state.SetItemsProcessed(state.iterations() * kParts);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(StreamThroughMetaBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReferencePlainRead(benchmark::State& state) {
  const std::string bytes = StreamBytes();
  CStreamingCamera camera(bytes);
  net::SSocketAddress address;
  net::MakeSocketAddress("127.0.0.1", static_cast<uint16_t>(camera.Port()), address);
  const std::string request = "GET /metadata.cgi HTTP/1.0\r\n\r\n";
  std::vector<char> chunk(8192);
  for (auto _ : state) {
    net::CSocket socket;
    size_t sent = 0;
    size_t total = 0;
    if (!socket.CreateStream() || socket.Connect(address, Wait(5000)) != net::ESocketEnd::Done ||
        socket.Send(request.data(), request.size(), Wait(5000), &sent) != net::ESocketEnd::Done) {
      state.SkipWithError("no connection");
      break;
    }
    for (;;) {
      size_t received = 0;
      if (socket.Receive(chunk.data(), chunk.size(), Wait(5000), &received) != net::ESocketEnd::Done ||
          received == 0)
        break;
      total += received;
    }
    if (total != bytes.size()) {
      state.SkipWithError("bytes missing");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kParts);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(ReferencePlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  CTimeCollector times;
  if (!RunBenchmarks(&argc, argv, times)) return 1;
  const double stream = times.MedianReal("StreamThroughMetaBuffer");
  const double plain = times.MedianReal("ReferencePlainRead");
  if (stream > 0 && plain > 0) {
    std::printf("\nstream rate / plain read rate: %.2f (aim: 0.5 or better)\n", plain / stream);
  }
  return 0;
}
