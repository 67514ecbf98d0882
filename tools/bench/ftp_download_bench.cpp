// Download throughput of the alarm-buffer downloader's FTP client against curl, for one 20 MB
// file that the tests' camera server (pyftpdlib) serves on 127.0.0.1. Prints the client's time
// over curl's at the end.

#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/camera/Camera.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/storage/FtpJqmDownloader.h"
#include "tools/bench/BenchSupport.h"

namespace {

constexpr int32_t kFileBytes = 20 * 1024 * 1024;
constexpr const char* kFolder = "120105_0800";
constexpr const char* kFile = "12010508000000.m4f";

std::string g_Port;

class CBenchCamera : public CCamera {
 public:
  CBenchCamera() : CCamera(true) {
    SetName("Bench");
    AddProperty(&m_UserName, true, true, true, true);
    AddProperty(&m_Password, true, true, true, true);
    m_UserName.SetValue(CStdStr("cam"));
    m_Password.SetValue(CStdStr("secret"));
  }
};

void DownloaderFetch(benchmark::State& state) {
  CTcpIpPort cameraPort(true);
  cameraPort.SetServerName("127.0.0.1");
  CBenchCamera camera;
  camera.Create(&cameraPort, nullptr, nullptr);
  CFtpJqmDownloader downloader(&camera);
  if (!downloader.CreatePorts(true, 0)) {
    state.SkipWithError("no ports");
    return;
  }
  downloader.GetControlPort()->SetServerPort(std::stoi(g_Port));
  CDataArray reply;
  for (auto _ : state) {
    downloader.SetCurrentDirectory("");
    if (!downloader.ConnectControl(reply) || !downloader.Login(reply) ||
        !downloader.RunCommand(reply, "TYPE I\r\n", CFtpJqmDownloader::eReplyType)) {
      state.SkipWithError("no connection");
      break;
    }
    downloader.SetCurrentDirectory(std::string("/") + kFolder);
    if (downloader.RequestSize(reply, kFile) != kFileBytes ||
        downloader.StartDataCommand(reply, CFtpJqmDownloader::eReplyFile, kFile) != 1 ||
        downloader.ReceiveData(reply, CFtpJqmDownloader::eReplyFile) != 1) {
      state.SkipWithError("transfer failed");
      break;
    }
    downloader.Quit(reply);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kFileBytes});
}

void CurlFetch(benchmark::State& state) {
  const std::string command = "curl -s --disable-epsv -o /dev/null -w '%{size_download}' ftp://cam:secret@127.0.0.1:" +
                              g_Port + "/" + kFolder + "/" + kFile;
  for (auto _ : state) {
    if (Capture(command) != std::to_string(kFileBytes)) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kFileBytes});
}

BENCHMARK(DownloaderFetch)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(CurlFetch)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/reelvant-ftp-bench-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) return 1;
  const std::filesystem::path root(made);
  std::filesystem::create_directories(root / kFolder);
  if (FILE* file = std::fopen((root / kFolder / kFile).c_str(), "wb")) {
    const std::string block(1024 * 1024, 'x');
    for (int32_t i = 0; i < kFileBytes / 1024 / 1024; ++i) std::fwrite(block.data(), 1, block.size(), file);
    std::fclose(file);
  }

  // The server prints its process id and then its port.
  const std::string server = std::string(REELVANT_SOURCE_DIR) + "/core/storage/tests/ftp_camera.py";
  FILE* peer = popen(("/usr/bin/python3 " + server + " '" + root.string() + "' 2>/dev/null & echo $!; wait").c_str(), "r");
  char line[64] = {};
  long pid = 0;
  if (peer != nullptr && std::fgets(line, sizeof line, peer) != nullptr) pid = std::atol(line);
  if (peer != nullptr && std::fgets(line, sizeof line, peer) != nullptr) g_Port = std::to_string(std::atol(line));

  int result = 0;
  if (g_Port.empty() || g_Port == "0") {
    std::fprintf(stderr, "the FTP server did not start\n");
    result = 1;
  } else {
    CTimeCollector times;
    if (!RunBenchmarks(&argc, argv, times)) result = 1;
    const double curl = times.Find("CurlFetch").Real;
    if (curl > 0) std::printf("\ndownloader time over curl's: %.2f\n", times.Find("DownloaderFetch").Real / curl);
  }
  if (pid > 0) kill(static_cast<pid_t>(pid), SIGTERM);
  if (peer != nullptr) pclose(peer);
  std::filesystem::remove_all(root);
  return result;
}
