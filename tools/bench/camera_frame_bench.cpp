// GetCurrentFrame of a camera, by a reader that always passes the index it got last, while a
// writer stores a 64 KiB picture 30 times a second: live, and with sequential reading as the
// file and remote cameras read. The reference in the same run copies the picture's bytes
// once, which every call would cost if frames travelled by value. Prints the time per call
// and the ratio (GetCurrentFrame / one picture copy; far below 1 means no bytes are copied).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/camera/Camera.h"
#include "core/device/RingBuffer.h"
#include "core/media/DecodedFrame.h"
#include "core/runtime/MultiArray.h"
#include "tools/bench/BenchSupport.h"

namespace {

constexpr int32_t kPictureBytes = 64 * 1024;

class CBenchCamera : public CCamera {
 public:
  CBenchCamera() : CCamera(true) {}
  using CCamera::SetSequentialReading;
  CFrameRingBuffer& Frames() { return *m_RingBuffer; }
};

CDeviceFrame Picture(int32_t number, CDateTime time) {
  SImageInfo info;
  info.Time = time;
  info.FrameType = number % 15 == 0 ? kCodecH264Idr : kCodecH264Predicted;
  info.DataLength = kPictureBytes;
  CDeviceFrame frame;
  frame.Add(CTaggedDataArray(eFramePartImageInfo, info.ToDataArray()));
  frame.Add(CTaggedDataArray(eFramePartImageData, CDataArray(kPictureBytes, number & 0xFF, 0)));
  return frame;
}

// Stores 30 frames a second into the camera until it goes.
class CWriter {
 public:
  explicit CWriter(CBenchCamera& camera) : m_Camera(camera) {
    Store();
    m_Thread = std::thread([this] {
      auto next = std::chrono::steady_clock::now();
      while (!m_Stop.load()) {
        next += std::chrono::milliseconds(33);
        std::this_thread::sleep_until(next);
        Store();
      }
    });
  }
  ~CWriter() {
    m_Stop = true;
    m_Thread.join();
  }

 private:
  void Store() {
    const CDateTime now = CDateTime::Now();
    const CDeviceFrame frame = Picture(m_Number, now);
    m_Camera.Frames().Store(frame, now, m_Number % 15 == 0);
    ++m_Number;
  }

  CBenchCamera& m_Camera;
  int32_t m_Number = 0;
  std::atomic<bool> m_Stop{false};
  std::thread m_Thread;
};

void ReadFrames(benchmark::State& state, bool sequential) {
  CBenchCamera camera;
  camera.SetSequentialReading(sequential);
  CWriter writer(camera);
  int32_t last = -1;
  int64_t bytes = 0;
  for (auto _ : state) {
    SDecodedFrame frame;
    CDateTime time;
    SImageInfo info;
    last = camera.GetCurrentFrame(frame, last, &time, &info, nullptr);
    bytes += frame.compressed.GetLength();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["picture KiB"] = static_cast<double>(bytes) / static_cast<double>(state.iterations()) / 1024.0;
}

void GetCurrentFrameLive(benchmark::State& state) { ReadFrames(state, false); }
void GetCurrentFrameSequential(benchmark::State& state) { ReadFrames(state, true); }

void CopyPictureBytes(benchmark::State& state) {
  const CDataArray picture(kPictureBytes, 0x5A, 0);
  std::vector<uint8_t> copy(kPictureBytes);
  for (auto _ : state) {
    std::memcpy(copy.data(), picture.GetData(), kPictureBytes);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(GetCurrentFrameLive)->UseRealTime()->MinTime(2.0);
BENCHMARK(GetCurrentFrameSequential)->UseRealTime()->MinTime(2.0);
BENCHMARK(CopyPictureBytes)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  CTimeCollector times;
  if (!RunBenchmarks(&argc, argv, times)) return 1;
  const double reference = times.Find("CopyPictureBytes").Real;
  if (reference <= 0) return 0;
  std::printf("\nGetCurrentFrame / one copy of the picture's %d KiB\n", kPictureBytes / 1024);
  for (const CTimeCollector::STimes& run : times.Runs()) {
    if (run.Name.rfind("GetCurrentFrame", 0) != 0) continue;
    std::printf("  %-40s %7lld threads %.3f\n", run.Name.c_str(), static_cast<long long>(run.Threads),
                run.Real / reference);
  }
  return 0;
}
