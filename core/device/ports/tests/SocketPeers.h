#pragma once
// Real peers for the socket port tests (platform/net/tests/support/NetPeers.h), the socket
// layer's own peer.py, a listener for the data-channel lines of the recording system and a
// recorder for the system-alert calls of the I/O manager.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/device/ports/SystemAlert.h"
#include "core/runtime/LogListener.h"
#include "core/runtime/LogRouter.h"
#include "platform/net/tests/support/NetPeers.h"

namespace socket_peers {

// The socket layer's test peer (peer.py) in one of its modes.
inline std::vector<std::string> PeerScript(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"/usr/bin/python3", "-u", REELVANT_SOURCE_DIR "/platform/net/tests/peer.py"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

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
