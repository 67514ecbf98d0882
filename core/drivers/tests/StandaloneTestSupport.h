#pragma once
// The standalone devices under test, and their peer (tools/peers/standalone_peer.py), which
// reports every connection, binary command and HTTP request it receives.

#include <string>
#include <vector>

#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/device/tests/ScriptedTransport.h"
#include "core/drivers/standalone/AutoConnectCamera.h"
#include "core/drivers/standalone/CorvellJqmQ18Camera.h"
#include "core/drivers/standalone/CorvellPlovControlDevice.h"
#include "platform/net/tests/support/NetPeers.h"
#include "platform/os/tests/support/TempFolder.h"
#include "plugins/tests/support/CameraPeers.h"

// One event the peer reported: "CONNECT", "BINARY" with the bytes in hex, or "REQUEST" with
// the request.
struct SPeerEvent {
  std::string Kind;
  std::string Hex;
  SCameraRequest Request;
};

class CStandalonePeer {
 public:
  bool Start(const std::string& profileJson) {
    const std::string profile = m_Folder.Write("profile.json", profileJson);
    return m_Peer.Start({"/usr/bin/python3", "-u", REELVANT_SOURCE_DIR "/tools/peers/standalone_peer.py", profile},
                        "listening on port ");
  }
  int32_t Port() const { return m_Peer.Port(); }
  // The next event; false when none came within the time.
  bool Next(SPeerEvent& event, int timeoutMs = 10000) {
    std::string line;
    if (!m_Peer.ReadLine(line, timeoutMs)) return false;
    event = SPeerEvent();
    if (line.rfind("BINARY ", 0) == 0) {
      event.Kind = "BINARY";
      event.Hex = line.substr(7);
      return true;
    }
    if (line.rfind("REQUEST ", 0) != 0) {
      event.Kind = line;
      return true;
    }
    event.Kind = "REQUEST";
    const size_t blank = line.find(' ', 8);
    event.Request.Method = line.substr(8, blank - 8);
    event.Request.Target = line.substr(blank + 1);
    while (m_Peer.ReadLine(line, timeoutMs) && line != "END") {
      if (line.rfind("HEADER ", 0) == 0) event.Request.Headers.push_back(line.substr(7));
    }
    return true;
  }
  // The next n events in short form: "CONNECT", the hex of a binary command, or the target
  // of a request.
  std::vector<std::string> NextShort(size_t n) {
    std::vector<std::string> events;
    SPeerEvent event;
    while (events.size() < n && Next(event)) {
      if (event.Kind == "BINARY")
        events.push_back(event.Hex);
      else
        events.push_back(event.Kind == "REQUEST" ? event.Request.Target : event.Kind);
    }
    return events;
  }

 private:
  CTempFolder m_Folder;
  socket_peers::CListeningPeer m_Peer;
};

// One stored frame as the tests look at it.
struct SWaveletFrame {
  int32_t Width = 0;
  int32_t Height = 0;
  uint32_t DataLength = 0;
};

class CTestQ18Camera : public CCorvellJqmQ18Camera {
 public:
  explicit CTestQ18Camera(bool quiet = false) : CCorvellJqmQ18Camera(quiet) {}
  ~CTestQ18Camera() override { Close(true, false); }

  void Aim(int32_t port) {
    Create(nullptr, nullptr, nullptr);
    auto& tcpIp = dynamic_cast<CTcpIpPort&>(*m_Port);
    tcpIp.SetServerName("127.0.0.1");
    tcpIp.SetServerPort(port);
  }
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override {
    if (!CCorvellJqmQ18Camera::CraftStoreData(frame, reply, command, time, key)) return false;
    SImageInfo info;
    info.Read(frame[0]);
    m_Frames.Change([&] { m_Stored.push_back({info.Width, info.Height, info.DataLength}); });
    return true;
  }
  // The frames stored so far, once there are at least n.
  std::vector<SWaveletFrame> WaitForFrames(size_t n) {
    std::vector<SWaveletFrame> frames;
    m_Frames.WaitFor([&] { return m_Stored.size() >= n; });
    m_Frames.Change([&] { frames = m_Stored; });
    return frames;
  }

  using CCorvellJqmQ18Camera::MakeFramePath;
  using CCorvellJqmQ18Camera::MakeQualityPath;
  TProperty<int32_t>& ImageQuality() { return m_ImageQuality; }
  TProperty<int32_t>& Interval() { return m_Interval; }
  TProperty<int32_t>& ColorLevel() { return m_ColorLevel; }
  TProperty<CStdStr>& UserName() { return m_UserName; }
  TProperty<CStdStr>& Password() { return m_Password; }
  TProperty<bool>& BinaryMode() { return m_BinaryMode; }
  TProperty<bool>& StreamMode() { return m_StreamMode; }
  TProperty<bool>& OldFirmware() { return m_OldFirmware; }
  TListProperty<int32_t>& Resolution() { return m_Resolution; }
  TListProperty<int32_t>& DefaultResolution() { return m_DefaultResolution; }

 private:
  CThreadRecord m_Frames;
  std::vector<SWaveletFrame> m_Stored;
};
