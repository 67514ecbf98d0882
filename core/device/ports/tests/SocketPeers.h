#pragma once
// Real peers for the socket port tests, on 127.0.0.1 only, started and stopped by the test:
// Python's http.server, a socat listener that never answers, tinyproxy, and the socket
// layer's own peer.py. Also a listener for the data-channel lines of the recording system
// and a recorder for the system-alert calls of the I/O manager.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/device/ports/SystemAlert.h"
#include "core/runtime/LogListener.h"
#include "core/runtime/LogRouter.h"
#include "platform/net/Socket.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TempFolder.h"

namespace socket_peers {

constexpr uint32_t kLoopback = 0x7F000001;

// A port nobody listens on now. The socket that held it is gone, so another program may
// take it; the peers that need a port of their own chosen are given one this way.
inline int32_t FindFreePort() {
  net::CSocket socket;
  net::SSocketAddress address{kLoopback, 0};
  if (!socket.CreateStream() || !socket.Bind(address) || !socket.GetLocalAddress(address)) return -1;
  return address.Port;
}

// A port that refuses connections for as long as the object lives: bound, not listening.
class CRefusingPort {
 public:
  CRefusingPort() {
    net::SSocketAddress address{kLoopback, 0};
    if (m_Socket.CreateStream() && m_Socket.Bind(address) && m_Socket.GetLocalAddress(address)) m_Port = address.Port;
  }
  int32_t Port() const { return m_Port; }

 private:
  net::CSocket m_Socket;
  int32_t m_Port = -1;
};

// A program whose output names the port it listens on, after a marker text.
class CListeningPeer {
 public:
  bool Start(const std::vector<std::string>& arguments, const std::string& marker) {
    if (!m_Process.Start(arguments, true)) return false;
    std::string line;
    while (m_Process.ReadLine(line)) {
      const size_t at = line.find(marker);
      if (at == std::string::npos) continue;
      m_Port = std::atoi(line.c_str() + at + marker.size());
      return m_Port > 0;
    }
    return false;
  }
  // Waits for a line that holds the text (consumed with the lines before it).
  bool WaitFor(const std::string& text) {
    std::string line;
    while (m_Process.ReadLine(line)) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  int32_t Port() const { return m_Port; }

 private:
  CPeerProcess m_Process;
  int32_t m_Port = -1;
};

// Python's http.server, serving a folder.
inline bool StartHttpServer(CListeningPeer& peer, const std::string& folder) {
  return peer.Start({"/usr/bin/python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", folder},
                    " port ");
}

// Accepts connections and never sends a byte.
inline bool StartSilentListener(CListeningPeer& peer) {
  return peer.Start(
      {"/usr/bin/socat", "-d", "-d", "-u", "TCP-LISTEN:0,bind=127.0.0.1,reuseaddr,fork", "OPEN:/dev/null"},
      "127.0.0.1:");
}

// The socket layer's test peer (peer.py) in one of its modes.
inline std::vector<std::string> PeerScript(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"/usr/bin/python3", "-u", REELVANT_SOURCE_DIR "/platform/net/tests/peer.py"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// tinyproxy in the foreground on a free port, allowing 127.0.0.1 only.
class CProxy {
 public:
  bool Start(const CTempFolder& folder) {
    m_Port = FindFreePort();
    const std::string config = folder.Write("tinyproxy.conf", "Port " + std::to_string(m_Port) +
                                                                  "\nListen 127.0.0.1\nAllow 127.0.0.1\n"
                                                                  "Timeout 30\nLogLevel Info\n");
    if (!m_Process.Start({"/usr/bin/tinyproxy", "-d", "-c", config}, true)) return false;
    std::string line;
    while (m_Process.ReadLine(line)) {
      if (line.find("Accepting connections") != std::string::npos) return true;
    }
    return false;
  }
  int32_t Port() const { return m_Port; }

 private:
  CPeerProcess m_Process;
  int32_t m_Port = -1;
};

// The lines of one data channel ("component|text"), from every caller.
class CDataChannelCollector : public CObvCoreLogListener {
 public:
  explicit CDataChannelCollector(uint32_t level) : m_Level(level) {
    SetLevelMask(GetLevelMask() | level);
    CLogRouter::GetInstance()->AddListener(this);
    CLogRouter::GetInstance()->SetLevels(CLogRouter::MakeKey(eLogCallerUnknown), this, level);
  }
  ~CDataChannelCollector() override { CLogRouter::GetInstance()->RemoveListener(this); }

  void OnLog(const void*, const SObvCoreTime&, const char*, const char*, const char*) override {}
  void OnData(const char* tag, uint32_t level, const char* text) override {
    if (level != m_Level) return;
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Lines.push_back(std::string(tag != nullptr ? tag : "") + "|" + text);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(m_Lines, {});
  }

 private:
  uint32_t m_Level;
  std::mutex m_Mutex;
  std::vector<std::string> m_Lines;
};

// Stands in for the I/O and camera managers while it lives: video-loss alerts on, one
// camera name, and every pin change recorded as "code/state/local id/pin".
class CAlertRecorder {
 public:
  explicit CAlertRecorder(const char* cameraName, bool videoLossOn = true) {
    std::lock_guard<std::mutex> guard(Mutex());
    CameraName() = cameraName;
    VideoLossOn() = videoLossOn;
    Calls().clear();
    SSystemAlertHandler handler;
    handler.IsVideoLossAlertOn = [] {
      std::lock_guard<std::mutex> lock(Mutex());
      return VideoLossOn();
    };
    handler.GetCameraName = [](int32_t) {
      std::lock_guard<std::mutex> lock(Mutex());
      return CStdStr(CameraName());
    };
    handler.SetPinState = [](int32_t rawData, bool state, const SObvCoreDeviceId& id, int32_t pin) {
      std::lock_guard<std::mutex> lock(Mutex());
      Calls().push_back(std::to_string(rawData) + "/" + (state ? "on" : "off") + "/" + std::to_string(id.LocalId) +
                        "/" + std::to_string(pin));
      return true;
    };
    SetSystemAlertHandler(handler);
  }
  ~CAlertRecorder() { SetSystemAlertHandler(SSystemAlertHandler()); }

  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(Mutex());
    return std::exchange(Calls(), {});
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::string& CameraName() {
    static std::string name;
    return name;
  }
  static bool& VideoLossOn() {
    static bool on = true;
    return on;
  }
  static std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
  }
};

}  // namespace socket_peers
