// The maker's cameras' codec sides: frames stored per second by one camera of each family from
// a stream sent in a burst by an in-process loopback sender, at 640x480 and 1280x960, beside
// "ffmpeg -i URL -c copy -f null -" on the same stream in the same run; then the CPU time of
// 16 cameras receiving 25 frames a second each.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/drivers/jqm/CorvellJqmH264Camera.h"
#include "core/drivers/jqm/CorvellJqmJpgCamera.h"
#include "core/drivers/jqm/CorvellJqmMpeg4Camera.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "platform/net/Socket.h"
#include "platform/net/SocketAddress.h"

namespace {

using Bytes = std::string;

// The camera's wire form of a codec's stream, one frame a piece.
struct SStream {
  std::string Path;
  std::vector<Bytes> Frames;
  Bytes Header;
};

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<size_t> StartCodes(const Bytes& data) {
  std::vector<size_t> codes;
  for (size_t i = 0; i + 3 < data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) codes.push_back(i);
  }
  return codes;
}

SStream Encode(const std::string& codec, int width, int height, int frames) {
  const std::string path = "/tmp/reelvant-jqm-bench." + codec;
  std::string args = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
                     std::to_string(height) + ":rate=25 -frames:v " + std::to_string(frames) + " -bf 0 -g 25 ";
  if (codec == "jpeg") args += "-c:v mjpeg -q:v 5 -f mjpeg ";
  if (codec == "mpeg4") args += "-c:v mpeg4 -q:v 5 -f m4v ";
  if (codec == "h264") args += "-c:v libx264 -preset veryfast -x264-params scenecut=0 -f h264 ";
  Capture(args + path);
  const Bytes raw = ReadFile(path);
  std::remove(path.c_str());
  SStream stream;
  const std::vector<size_t> codes = StartCodes(raw);
  if (codec == "jpeg") {
    stream.Path = "/image";
    stream.Header = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=myboundary\r\n\r\n";
    for (size_t at = 0; at + 1 < raw.size();) {
      size_t end = raw.find("\xFF\xD9\xFF\xD8", at);
      end = end == Bytes::npos ? raw.size() : end + 2;
      stream.Frames.push_back("--myboundary\r\nContent-Type: image/jpeg\r\n\r\n" + raw.substr(at, end - at) + "\r\n");
      at = end;
    }
  } else if (codec == "mpeg4") {
    stream.Path = "/mpeg4";
    stream.Header = "HTTP/1.0 200 OK\r\nContent-Type: video/mp4v-es\r\n\r\n";
    size_t start = 0;
    bool plane = false;
    for (const size_t code : codes) {
      if (plane) {
        stream.Frames.push_back(raw.substr(start, code - start));
        start = code;
        plane = false;
      }
      if (static_cast<uint8_t>(raw[code + 3]) == 0xB6) plane = true;
    }
  } else {
    // The maker's NAL header bytes, an SEI before every slice, no delimiters.
    stream.Path = "/h264";
    stream.Header = "HTTP/1.0 200 OK\r\nContent-Type: video/h264\r\n\r\n";
    Bytes frame;
    for (size_t i = 0; i < codes.size(); ++i) {
      const size_t begin = codes[i] + 3;
      size_t end = i + 1 < codes.size() ? codes[i + 1] : raw.size();
      if (i + 1 < codes.size() && raw[end - 1] == 0) --end;
      const uint8_t type = static_cast<uint8_t>(raw[begin]) & 0x1F;
      if (type == 6 || type == 9) continue;
      if (type == 7 && !frame.empty()) {
        stream.Frames.push_back(frame);
        frame.clear();
      }
      if (type == 1 || type == 5) {
        if (type == 1 && !frame.empty()) {
          stream.Frames.push_back(frame);
          frame.clear();
        }
        frame += Bytes("\x00\x00\x01\x06\x05\x10", 6) + Bytes(16, 'A') + "\x80";
      }
      const uint8_t header = type == 7 ? 0x27 : type == 8 ? 0x28 : type == 5 ? 0x25 : 0x21;
      frame += Bytes("\x00\x00\x01", 3) + static_cast<char>(header) + raw.substr(begin + 1, end - begin - 1);
    }
    if (!frame.empty()) stream.Frames.push_back(frame);
  }
  return stream;
}

// Answers the settings and inquiries with "OK" and the stream path with the frames looped,
// in a burst (fps 0) or paced; until stopped.
class CLoopbackCamera {
 public:
  CLoopbackCamera(const SStream& stream, int fps) : m_Stream(stream), m_Fps(fps) {
    net::SSocketAddress any;
    net::MakeSocketAddress("127.0.0.1", 0, any);
    m_Listener.CreateStream();
    m_Listener.Bind(any);
    m_Listener.Listen(16);
    net::SSocketAddress address;
    m_Listener.GetLocalAddress(address);
    m_Port = address.Port;
    m_Thread = std::thread([this] { Run(); });
  }
  ~CLoopbackCamera() {
    m_Stop = true;
    m_Thread.join();
    for (std::thread& connection : m_Connections) connection.join();
    m_Listener.Close();
  }
  int Port() const { return m_Port; }

 private:
  void Run() {
    while (!m_Stop) {
      auto socket = std::make_shared<net::CSocket>();
      net::SSocketWait wait;
      wait.TimeoutMs = 200;
      if (m_Listener.Accept(*socket, nullptr, wait) != net::ESocketEnd::Done) continue;
      m_Connections.emplace_back([this, socket] { Answer(*socket); });
    }
  }
  void Answer(net::CSocket& socket) {
    net::SSocketWait wait;
    wait.TimeoutMs = 2000;
    char request[4096];
    size_t got = 0;
    socket.Receive(request, sizeof request - 1, wait, &got);
    const std::string line(request, got);
    size_t sent = 0;
    if (line.find("GET " + m_Stream.Path) != 0) {
      const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nOK";
      socket.Send(reply.data(), reply.size(), wait, &sent);
      return;
    }
    if (socket.Send(m_Stream.Header.data(), m_Stream.Header.size(), wait, &sent) != net::ESocketEnd::Done) return;
    auto due = std::chrono::steady_clock::now();
    for (size_t j = 0; !m_Stop; j = (j + 1) % m_Stream.Frames.size()) {
      const Bytes& frame = m_Stream.Frames[j];
      if (socket.Send(frame.data(), frame.size(), wait, &sent) != net::ESocketEnd::Done) return;
      if (m_Fps > 0) {
        due += std::chrono::microseconds(1000000 / m_Fps);
        std::this_thread::sleep_until(due);
      }
    }
  }

  const SStream& m_Stream;
  const int m_Fps;
  net::CSocket m_Listener;
  int m_Port = 0;
  std::atomic<bool> m_Stop{false};
  std::thread m_Thread;
  std::vector<std::thread> m_Connections;
};

template <class TFamily>
class CBenchCamera : public TFamily {
 public:
  explicit CBenchCamera(int port) : CCamera(false), CCorvellJqmCamera(false, 0), TFamily(false, 0) {
    this->Create(nullptr, nullptr, nullptr);
    auto& tcp = dynamic_cast<CTcpIpPort&>(*this->m_Port);
    tcp.SetServerName("127.0.0.1");
    tcp.SetServerPort(port);
    this->FillResolutionList();
    this->FillFrameRateList();
    this->FillQualityList();
    this->m_Interval.InitValue(40);
    this->m_DefaultInterval.InitValue(40);
  }
  ~CBenchCamera() override { this->Close(true, false); }
  CFrameRingBuffer& Frames() { return *this->m_RingBuffer; }
};

// Seconds the camera takes to store the frames after its first one.
template <class TFamily>
double StoreFrames(int port, int frames) {
  CBenchCamera<TFamily> camera(port);
  int32_t handle = -1;
  camera.Frames().AddRecorder(&handle);
  camera.AddReader();
  int stored = 0;
  auto first = std::chrono::steady_clock::now();
  const auto deadline = first + std::chrono::seconds(60);
  while (stored <= frames && std::chrono::steady_clock::now() < deadline) {
    CDeviceFrame parts;
    if (camera.Frames().GetNextForRecorder(handle, parts)) {
      if (stored++ == 0) first = std::chrono::steady_clock::now();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
  camera.RemoveReader();
  camera.Frames().RemoveRecorder(handle);
  return stored > frames ? seconds : 0;
}

// Frames per second ffmpeg copies from the same stream (its start-up included).
double FfmpegFramesPerSecond(const std::string& format, int port, const std::string& path, int frames) {
  const auto start = std::chrono::steady_clock::now();
  Capture("ffmpeg -nostdin -v error -f " + format + " -i http://127.0.0.1:" + std::to_string(port) + path +
          " -frames:v " + std::to_string(frames) + " -c copy -f null -");
  return frames / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class TFamily>
void CompareWithFfmpeg(const char* codec, const char* format, int width, int height) {
  constexpr int kFrames = 500;
  const SStream stream = Encode(codec, width, height, 50);
  if (stream.Frames.size() < 10) {
    std::printf("%s %dx%d: ffmpeg made no stream\n", codec, width, height);
    return;
  }
  CLoopbackCamera sender(stream, 0);
  const double seconds = StoreFrames<TFamily>(sender.Port(), kFrames);
  const double ours = seconds > 0 ? kFrames / seconds : 0;
  const double ffmpeg = FfmpegFramesPerSecond(format, sender.Port(), stream.Path, kFrames);
  std::printf("%-5s %4dx%-4d: camera %8.0f frames/s, ffmpeg -c copy %8.0f frames/s, ratio %.2f\n", codec, width,
              height, ours, ffmpeg, ffmpeg > 0 ? ours / ffmpeg : 0.0);
}

template <class TFamily>
void SixteenCameras(const char* codec) {
  const SStream stream = Encode(codec, 640, 480, 50);
  CLoopbackCamera sender(stream, 25);
  std::vector<std::unique_ptr<CBenchCamera<TFamily>>> cameras;
  for (int i = 0; i < 16; ++i) {
    cameras.push_back(std::make_unique<CBenchCamera<TFamily>>(sender.Port()));
    cameras.back()->AddReader();
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::clock_t cpuStart = std::clock();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int32_t fps = 0;
  for (auto& camera : cameras) {
    fps += camera->GetFramesPerSecond();
    camera->RemoveReader();
  }
  std::printf("%-5s 16 cameras at 25 frames/s, 640x480: %d frames/s in all, CPU %.0f%% of one core (sender included)\n",
              codec, fps, 100.0 * cpu / wall);
}

}  // namespace

int main() {
  for (const auto& [width, height] : {std::pair<int, int>{640, 480}, {1280, 960}}) {
    CompareWithFfmpeg<CCorvellJqmJpgCamera>("jpeg", "mpjpeg", width, height);
    CompareWithFfmpeg<CCorvellJqmMpeg4Camera>("mpeg4", "m4v", width, height);
    CompareWithFfmpeg<CCorvellJqmH264Camera>("h264", "h264", width, height);
  }
  SixteenCameras<CCorvellJqmJpgCamera>("jpeg");
  SixteenCameras<CCorvellJqmMpeg4Camera>("mpeg4");
  SixteenCameras<CCorvellJqmH264Camera>("h264");
  return 0;
}
