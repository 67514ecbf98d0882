// Download of one file of 20, 40 and 100 MB (and 1 GB when the disk has room for it, or
// when asked with REELVANT_BENCH_FTP_LARGE=1; =0 leaves it out) by the alarm-buffer
// downloader's FTP client, against curl fetching the same file from the same server (the
// tests' camera server, pyftpdlib on 127.0.0.1). Both store the file in the same folder.
// Every benchmark runs in interleaved rounds; the ratio printed per size is the median time
// of the downloader over curl's. The downloader's memory should not grow with the size: the
// largest resident size seen so far is shown as "peak_rss_MB".

#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/camera/Camera.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/storage/FtpJqmDownloader.h"
#include "tools/bench/BenchSupport.h"

namespace {

constexpr const char* kFolder = "120105_0800";
constexpr int kRounds = 5;
constexpr int64_t kMegabyte = 1024 * 1024;

std::vector<int64_t> g_Sizes = {20, 40, 100};  // MB
std::string g_Port;
std::filesystem::path g_Root;   // what the server serves
std::filesystem::path g_Local;  // where both store what they fetch

// A file name of the camera's form, with the size's last two digits as its sequence.
std::string FileName(int64_t megabytes) {
  char name[32];
  std::snprintf(name, sizeof name, "120105080000%02d.m4f", static_cast<int>(megabytes % 100));
  return name;
}

// The largest resident size of the process so far, in MB.
double PeakResidentMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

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
  const int64_t megabytes = state.range(0);
  const std::string name = FileName(megabytes);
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
  const std::string local = (g_Local / ("downloader-" + name)).string();
  CDataArray reply;
  for (auto _ : state) {
    downloader.SetCurrentDirectory("");
    if (!downloader.ConnectControl(reply) || !downloader.Login(reply) ||
        !downloader.RunCommand(reply, "TYPE I\r\n", CFtpJqmDownloader::eReplyType)) {
      state.SkipWithError("no connection");
      break;
    }
    downloader.SetCurrentDirectory(std::string("/") + kFolder);
    if (downloader.RequestSize(reply, name) != megabytes * kMegabyte || downloader.FetchFile(reply, name, local) != 1) {
      state.SkipWithError("transfer failed");
      break;
    }
    downloader.Quit(reply);
  }
  std::filesystem::remove(local);
  state.SetBytesProcessed(state.iterations() * megabytes * kMegabyte);
  state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}

void CurlFetch(benchmark::State& state) {
  const int64_t megabytes = state.range(0);
  const std::string name = FileName(megabytes);
  const std::string local = (g_Local / ("curl-" + name)).string();
  const std::string command = "curl -s --disable-epsv -o '" + local + "' -w '%{size_download}' ftp://cam:secret@127.0.0.1:" +
                              g_Port + "/" + kFolder + "/" + name;
  for (auto _ : state) {
    if (Capture(command) != std::to_string(megabytes * kMegabyte)) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  std::filesystem::remove(local);
  state.SetBytesProcessed(state.iterations() * megabytes * kMegabyte);
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
  for (const int64_t megabytes : g_Sizes) benchmark->Arg(megabytes);
  benchmark->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
}

// The served file: blocks of bytes that change from block to block.
bool MakeFile(const std::filesystem::path& path, int64_t megabytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::string block(kMegabyte, '\0');
  bool written = true;
  for (int64_t i = 0; i < megabytes && written; ++i) {
    for (size_t j = 0; j < block.size(); ++j) block[j] = static_cast<char>((i * 131 + static_cast<int64_t>(j)) & 0xFF);
    written = std::fwrite(block.data(), 1, block.size(), file) == block.size();
  }
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/reelvant-ftp-bench-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) return 1;
  const std::filesystem::path top(made);
  g_Root = top / "camera";
  g_Local = top / "local";
  std::filesystem::create_directories(g_Root / kFolder);
  std::filesystem::create_directories(g_Local);
  // The served gigabyte, the downloader's copy and curl's take three: room for them and more.
  const char* large = std::getenv("REELVANT_BENCH_FTP_LARGE");
  const bool room = std::filesystem::space(top).available > 8 * 1024 * kMegabyte;
  if (large != nullptr ? std::string(large) == "1" : room) g_Sizes.push_back(1024);
  bool files = true;
  for (const int64_t megabytes : g_Sizes) files = files && MakeFile(g_Root / kFolder / FileName(megabytes), megabytes);
  // The downloader's own folders go into the temporary folder.
  std::filesystem::current_path(top);

  // The server prints its process id and then its port.
  const std::string server = std::string(REELVANT_SOURCE_DIR) + "/core/storage/tests/ftp_camera.py";
  FILE* peer = popen(("/usr/bin/python3 " + server + " '" + g_Root.string() + "' 2>/dev/null & echo $!; wait").c_str(), "r");
  char line[64] = {};
  long pid = 0;
  if (peer != nullptr && std::fgets(line, sizeof line, peer) != nullptr) pid = std::atol(line);
  if (peer != nullptr && std::fgets(line, sizeof line, peer) != nullptr) g_Port = std::to_string(std::atol(line));

  int result = 0;
  if (!files) {
    std::fprintf(stderr, "the files to serve could not be made in %s\n", made);
    result = 1;
  } else if (g_Port.empty() || g_Port == "0") {
    std::fprintf(stderr, "the FTP server did not start\n");
    result = 1;
  } else {
    benchmark::RegisterBenchmark("DownloaderFetch", DownloaderFetch)->Apply(Sizes);
    benchmark::RegisterBenchmark("CurlFetch", CurlFetch)->Apply(Sizes);
    PrintLoad("before");
    CTimeCollector times;
    if (!RunInterleaved(&argc, argv, times, kRounds)) result = 1;
    PrintLoad("after");
    std::printf("\n     MB  downloader ms  curl ms  downloader / curl (median time)\n");
    for (const int64_t megabytes : g_Sizes) {
      const std::string args = std::to_string(megabytes);
      const double downloader = times.Median("DownloaderFetch", args, 0, false);
      const double curl = times.Median("CurlFetch", args, 0, false);
      if (curl > 0)
        std::printf("%7lld  %13.1f  %7.1f  %.2f\n", static_cast<long long>(megabytes), downloader, curl,
                    downloader / curl);
    }
  }
  if (pid > 0) kill(static_cast<pid_t>(pid), SIGTERM);
  if (peer != nullptr) pclose(peer);
  std::filesystem::remove_all(top);
  return result;
}
