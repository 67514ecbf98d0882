#pragma once
// The camera peer (tools/peers/fake_camera.py) streaming numbered JPEG pictures, for the
// tests that look for every picture it sent in the recording files.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/camera/ImageInfo.h"
#include "core/recordings/RecordingMedia.h"
#include "core/recordings/tests/RecorderSupport.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TempFolder.h"

// Streams `total` numbered pictures at `fps` a second on `route`, beside `otherRoutes` (members
// of the routes' JSON object); the bytes it sends as picture j are in "<Dump>/frame-<j>.bin".
// Each request for the stream starts again from picture 0. `pacing`: further members of the
// stream's object (the peer's stalls or restart).
class CNumberingCamera {
 public:
  CNumberingCamera(const CTempFolder& folder, int32_t total, const std::string& otherRoutes, const std::string& route,
                   int32_t fps = 10, const std::string& pacing = "", bool streamAtHand = false)
      : Dump(folder / "sent"), m_Total(total) {
    const std::string stream = "{\"kind\": \"mjpeg\", \"width\": 160, \"height\": 120, \"frames\": " +
                               std::to_string(total) + ", \"fps\": " + std::to_string(fps) +
                               ", \"total\": " + std::to_string(total) + ", \"dump\": \"" + Dump + "\"" + pacing +
                               "}";
    const std::string file =
        folder.Write("routes.json", "{" + otherRoutes + ",\n \"" + route + "\": {\"stream\": " + stream + "}}");
    if (!m_Peer.Start({"/usr/bin/python3", "-u", REELVANT_SOURCE_DIR "/tools/peers/fake_camera.py", file}, true))
      return;
    std::string line;
    while (Port == 0 && m_Peer.ReadLine(line)) {
      if (line.rfind("fake camera listening on port ", 0) == 0) Port = std::stoi(line.substr(30));
    }
    if (streamAtHand && Port != 0 && !Prepare(route.substr(0, route.find('*')))) Port = 0;
  }
  // How many pictures the camera sent once it sent them all; 0 when it did not by the deadline.
  int32_t AwaitSent() { return AwaitSent(std::chrono::steady_clock::now() + std::chrono::minutes(2)); }
  int32_t AwaitSent(std::chrono::steady_clock::time_point deadline) {
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!m_Peer.ReadLine(line, 1000)) continue;
      if (line.rfind("STREAM SENT ", 0) == 0) return std::stoi(line.substr(12));
    }
    return 0;
  }
  // The requests the camera was sent since the last look, one a line, for a failure's text.
  std::string Requests() {
    std::string requests;
    std::string line;
    while (m_Peer.ReadLine(line, 200))
      if (line.rfind("REQUEST ", 0) == 0) requests += line + "\n";
    return requests;
  }
  // When the camera took each picture it sent, by number: seconds since 1970 (UTC).
  std::vector<double> SentTimes() const {
    std::vector<double> times;
    std::istringstream lines(CTempFolder::ReadText(Dump + "/times.txt"));
    int32_t number = 0;
    double seconds = 0;
    while (lines >> number >> seconds) {
      if (number < 0) continue;
      if (static_cast<size_t>(number) >= times.size()) times.resize(static_cast<size_t>(number) + 1);
      times[static_cast<size_t>(number)] = seconds;
    }
    return times;
  }
  // The number of each picture by its bytes; empty when two pictures are alike.
  std::map<std::string, int32_t> Pictures() const {
    std::map<std::string, int32_t> numbers;
    for (int32_t j = 0; j < m_Total; ++j)
      numbers.emplace(CTempFolder::ReadText(Dump + "/frame-" + std::to_string(j) + ".bin"), j);
    if (numbers.size() != static_cast<size_t>(m_Total)) numbers.clear();
    return numbers;
  }

  const std::string Dump;
  int Port = 0;

 private:
  // The peer makes its pictures at the first request for its stream, which on a busy machine
  // may take seconds: a camera would stamp its first pictures as if taken at its request, or
  // give up waiting. Asked once here (streamAtHand), the peer has them at hand; that stream
  // ends unread. Only where the stamps are judged: a recording of the numbers then finds its
  // first picture twice on a slow machine.
  bool Prepare(const std::string& path) const {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0) return false;
    const timeval wait{120, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(Port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool answered = false;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
      char answer[64];
      answered = ::send(socket, request.data(), request.size(), 0) > 0 && ::recv(socket, answer, sizeof(answer), 0) > 0;
    }
    // Reset, not closed: the peer's next write fails at once, before that stream writes the
    // times of pictures nobody takes.
    const linger reset{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    ::close(socket);
    return answered;
  }

  int32_t m_Total;
  CPeerProcess m_Peer;
};

struct SNumberedPicture {
  int32_t Number = -1;  // the camera's, -1 for a picture it never sent
  CDateTime Time;
};

// The pictures in the recording files under the folder whose names begin with the prefix (a
// recording's base name; empty: all), in file order, by the camera's numbers
// (CNumberingCamera::Pictures).
inline std::vector<SNumberedPicture> RecordedPictures(const std::string& folder,
                                                      const std::map<std::string, int32_t>& numbers,
                                                      const std::string& prefix = "") {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().extension() == ".cam" && entry.path().filename().string().rfind(prefix, 0) == 0)
      paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<SNumberedPicture> recorded;
  for (const std::string& path : paths) {
    for (const SSourceFrame& frame : LoadFrames(path, MovieRecordingMedia())) {
      CTaggedDataArray picture;
      frame.Parts.FindTag(eFramePartImageData, picture);
      const auto found = numbers.find(std::string(reinterpret_cast<const char*>(picture.GetData()), picture.GetLength()));
      recorded.push_back({found != numbers.end() ? found->second : -1, frame.Time});
    }
  }
  return recorded;
}

// The camera's numbers of the pictures in the recording files under the folder, in file
// order; -1 for a picture it never sent.
inline std::vector<int32_t> RecordedNumbers(const std::string& folder, const std::map<std::string, int32_t>& numbers) {
  std::vector<int32_t> recorded;
  for (const SNumberedPicture& picture : RecordedPictures(folder, numbers)) recorded.push_back(picture.Number);
  return recorded;
}
