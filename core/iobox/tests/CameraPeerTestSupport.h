#pragma once
// The camera peer (tools/peers/fake_camera.py) and camera boxes of their own worker threads
// pointed at it: the requests are read from the peer's log, pin events are waited for.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "core/device/ports/TcpIpPort.h"
#include "core/iobox/IoBox.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TempFolder.h"

// The camera peer with the routes given; its requests are read from its log.
class CCameraPeer {
 public:
  struct SRequest {
    std::string Target;
    std::string Authorization;
    std::string Body;  // its lines joined
  };
  CCameraPeer(const CTempFolder& folder, const std::string& routes) {
    const std::string file = folder.Write("routes.json", routes);
    EXPECT_TRUE(m_Peer.Start({"/usr/bin/python3", "-u", REELVANT_SOURCE_DIR "/tools/peers/fake_camera.py", file}, true));
    std::string line;
    while (m_Peer.ReadLine(line)) {
      if (line.rfind("fake camera listening on port ", 0) == 0) {
        Port = std::stoi(line.substr(30));
        break;
      }
    }
  }
  // The next request; an empty target when none comes.
  SRequest Next() {
    SRequest request;
    std::string line;
    while (m_Peer.ReadLine(line)) {
      if (line.rfind("REQUEST GET ", 0) == 0) request.Target = line.substr(12);
      if (line.rfind("REQUEST POST ", 0) == 0) request.Target = line.substr(13);
      if (line.rfind("BODY ", 0) == 0) request.Body += line.substr(5);
      if (line.rfind("HEADER Authorization: ", 0) == 0) request.Authorization = line.substr(22);
      if (line == "END") return request;
    }
    return request;
  }
  // Reads requests until each target given has come; those that did not.
  std::vector<std::string> Await(std::vector<std::string> targets) {
    while (!targets.empty()) {
      const SRequest request = Next();
      if (request.Target.empty()) break;
      targets.erase(std::remove(targets.begin(), targets.end(), request.Target), targets.end());
    }
    return targets;
  }
  // The targets up to and with the one given.
  std::vector<std::string> Until(const std::string& last) {
    std::vector<std::string> targets;
    for (SRequest request = Next(); !request.Target.empty(); request = Next()) {
      targets.push_back(request.Target);
      if (request.Target == last) break;
    }
    return targets;
  }

  int Port = 0;

 private:
  CPeerProcess m_Peer;
};

// A box of its worker threads, pointed at the peer, whose pin events a test waits for.
template <class TBox>
class TPeerBox : public TBox {
 public:
  using SEvent = std::tuple<int32_t, int32_t, std::string>;
  explicit TPeerBox(int port) : TBox(false) {
    this->SetDeviceId(9);
    this->Create(nullptr, nullptr, nullptr);
    auto* tcpIp = dynamic_cast<CTcpIpPort*>(this->GetPort());
    tcpIp->SetServerName("127.0.0.1");
    tcpIp->SetServerPort(port);
  }
  ~TPeerBox() override { this->Close(true, false); }
  void OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) override {
    if (groupId == 10) {
      std::lock_guard<std::mutex> guard(m_Mutex);
      m_Events.emplace_back(itemId, code, text != nullptr ? text : "");
      m_Changed.notify_all();
    }
    TBox::OnPropertyChanged(groupId, itemId, code, text);
  }
  bool WaitForEvent(const SEvent& event) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::seconds(20), [&] {
      return std::find(m_Events.begin(), m_Events.end(), event) != m_Events.end();
    });
  }
  // Waits, from pin event to pin event, until the condition holds.
  bool WaitUntil(const std::function<bool()>& condition) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::seconds(20), condition);
  }
  void SetCredentials(const char* user, const char* password) {
    this->m_UserName.SetValue(CStdStr(user));
    this->m_Password.SetValue(CStdStr(password));
  }
  void SetEnable(int32_t number, int32_t type, bool enable) {
    CIoBox::CIoPin pin = this->GetPin(number, type);
    pin.Enable = enable;
    this->SetPin(pin);
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::vector<SEvent> m_Events;
};

// The camera's detection stream: parts at its boundary, the connection kept.
inline std::string StreamRoute(const char* path, const std::vector<std::string>& parts) {
  std::string route = std::string("\"") + path + "\": {\"boundary\": \"qwrisrgymx\", \"hold\": true, \"parts\": [";
  for (size_t index = 0; index < parts.size(); ++index)
    route += (index == 0 ? "" : ", ") + std::string("{\"headers\": [\"Itedqck-Mbrk: drnv/tvgra\"], \"body\": \"") +
             parts[index] + "\"}";
  return route + "]}";
}

