// Frames per second that a device's client thread delivers from a recording file (a file
// port, the transparent packetiser and the file camera's chunk flow controller, one chunk
// per transaction, each stored in the ring buffer), against a plain pread loop that reads
// the same chunks into fresh buffers. Prints the ratio of their frame rates (device / pread; 1.0 is as fast).
//
// The file is made in the temporary folder at start and removed at the end. Frame size and
// count can be chosen: device_file_bench [--frames=N] [--frame-bytes=N] [benchmark flags].

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/device/framing/CommandBlock.h"
#include "core/device/Device.h"
#include "core/device/ports/FilePort.h"
#include "core/device/framing/JQMFileCameraFlowController.h"
#include "core/device/RingBuffer.h"
#include "core/device/framing/TransparentPacketiser.h"
#include "core/runtime/MultiArray.h"
#include "platform/os/Event.h"
#include "platform/os/Waitable.h"
#include "tools/bench/BenchSupport.h"

namespace {

int32_t g_Frames = 2000;
int32_t g_FrameBytes = 16 * 1024;
std::string g_Path;

void MakeFile() {
  std::mt19937 random(1);
  std::string data(static_cast<size_t>(g_FrameBytes), '\0');
  for (char& byte : data) byte = static_cast<char>(random());
  std::ofstream out(g_Path, std::ios::binary | std::ios::trunc);
  for (int32_t frame = 0; frame < g_Frames; ++frame) {
    char header[8] = {'0', '0', 'd', 'c'};
    const auto length = static_cast<uint32_t>(g_FrameBytes);
    for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    out.write(header, sizeof header);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.write("\0\0\0", (4 - g_FrameBytes % 4) % 4);
  }
}

// Reads one chunk per transaction until the end of the file, stores each as a frame, and
// signals when the last one is in.
class CFileReader : public CDevice {
 public:
  CFileReader() : CDevice(false) { GetRingBuffer(0)->SetCapacity(64); }
  ~CFileReader() override { Close(false, false); }

  bool OnIdleCommand(os::CEvent*) override {
    auto* port = static_cast<CFilePort*>(GetPort());
    if (!port->IsOpen() || port->GetFilePosition() < port->GetFileSize(false)) QueueCommand(CCommandBlock(), false);
    return true;
  }
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override {
    if (m_Frames.fetch_add(1) + 1 == g_Frames) Done.Set();
    return CDevice::OnReceived(reply, command);
  }
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock&, CDateTime&,
                      bool&) override {
    frame.Add(CTaggedDataArray(1, reply.Data));
    return true;
  }

  os::CEvent Done{os::EResetPolicy::Manual};

 private:
  std::atomic<int32_t> m_Frames{0};
};

void DeviceClientThread(benchmark::State& state) {
  for (auto _ : state) {
    CFilePort port(true);
    port.SetFileName(g_Path.c_str());
    CTransparentPacketiser packetiser(true);
    CJQMFileCameraFlowController flowController(true);
    CFileReader device;
    device.Create(&port, &packetiser, &flowController);
    device.Open();
    os::WaitForSingleObject(device.Done, os::kInfinite);
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * g_Frames, benchmark::Counter::kIsRate);
}

void PreadLoop(benchmark::State& state) {
  for (auto _ : state) {
    const int file = open(g_Path.c_str(), O_RDONLY);
    if (file < 0) {
      state.SkipWithError("cannot open the file");
      return;
    }
    off_t position = 0;
    int32_t frames = 0;
    for (;;) {
      uint8_t header[8];
      if (pread(file, header, sizeof header, position) != static_cast<ssize_t>(sizeof header)) break;
      const uint32_t length = header[4] | header[5] << 8 | header[6] << 16 | static_cast<uint32_t>(header[7]) << 24;
      const size_t padded = (length + 3) & ~size_t{3};
      auto* frame = static_cast<uint8_t*>(std::malloc(padded + sizeof header));
      std::memcpy(frame, header, sizeof header);
      if (pread(file, frame + sizeof header, padded, position + 8) != static_cast<ssize_t>(padded)) {
        std::free(frame);
        break;
      }
      benchmark::DoNotOptimize(frame);
      std::free(frame);
      position += static_cast<off_t>(padded + sizeof header);
      ++frames;
    }
    close(file);
    if (frames != g_Frames) state.SkipWithError("short read");
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * g_Frames, benchmark::Counter::kIsRate);
}

BENCHMARK(DeviceClientThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PreadLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--frames=", 9) == 0) {
      g_Frames = std::max(1, std::atoi(argv[i] + 9));
    } else if (std::strncmp(argv[i], "--frame-bytes=", 14) == 0) {
      g_FrameBytes = std::max(1, std::atoi(argv[i] + 14));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  g_Path =
      (std::filesystem::temp_directory_path() / ("reelvant-device-file-bench-" + std::to_string(getpid()))).string();
  MakeFile();
  CTimeCollector times;
  const bool ran = RunBenchmarks(&count, rest.data(), times);
  std::error_code ignored;
  std::filesystem::remove(g_Path, ignored);
  if (!ran) return 1;
  const double device = times.Find("DeviceClientThread").Real;
  const double pread = times.Find("PreadLoop").Real;
  if (device > 0 && pread > 0) {
    std::printf("\n%d frames of %d bytes: device %.0f frames/s, pread %.0f frames/s, device / pread %.3f\n", g_Frames,
                g_FrameBytes, g_Frames / device * 1000, g_Frames / pread * 1000, pread / device);
  }
  return 0;
}
