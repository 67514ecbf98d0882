#pragma once
// The scripted RTSP server (fake_rtsp.py) and an RTP sender for the session and
// reassembly tests, on 127.0.0.1 only.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/Socket.h"
#include "platform/net/tests/support/NetPeers.h"
#include "platform/os/tests/support/TempFolder.h"
#include "plugins/tests/support/CameraPeers.h"

class CFakeRtspServer {
 public:
  // config: the replies by method (see fake_rtsp.py).
  bool Start(const std::string& configJson) {
    const std::string config = m_Folder.Write("rtsp.json", configJson);
    return m_Peer.Start({"/usr/bin/python3", "-u", REELVANT_SOURCE_DIR "/plugins/net/tests/fake_rtsp.py", config},
                        "listening on port ");
  }
  int32_t Port() const { return m_Peer.Port(); }
  // The next request: its method and URL, and its header lines.
  bool NextRequest(SCameraRequest& request, int timeoutMs = 10000) {
    return ReadRequestBlock(m_Peer, request, timeoutMs);
  }

 private:
  CTempFolder m_Folder;
  socket_peers::CListeningPeer m_Peer;
};

// RTP packets to a local port.
class CRtpSender {
 public:
  bool Open(uint16_t port) {
    return m_Socket.CreateDatagram() &&
           m_Socket.Connect({socket_peers::kLoopback, port}, net::SSocketWait{.TimeoutMs = 1000}) == net::ESocketEnd::Done;
  }
  // One packet: the fixed header, then the payload.
  void Send(uint8_t payloadType, uint16_t sequence, uint32_t timestamp, bool marker, const std::string& payload) {
    std::string packet(12, '\0');
    packet[0] = static_cast<char>(0x80);
    packet[1] = static_cast<char>((marker ? 0x80 : 0) | payloadType);
    packet[2] = static_cast<char>(sequence >> 8);
    packet[3] = static_cast<char>(sequence);
    for (int i = 0; i < 4; ++i) packet[4 + i] = static_cast<char>(timestamp >> (24 - 8 * i));
    SendRaw(packet + payload);
  }
  void SendRaw(const std::string& datagram) {
    size_t sent = 0;
    ASSERT_EQ(m_Socket.Send(datagram.data(), datagram.size(), net::SSocketWait{.TimeoutMs = 1000}, &sent),
              net::ESocketEnd::Done);
  }

 private:
  net::CSocket m_Socket;
};

inline const char* const kDescribeOk = R"({"body": "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\n"})";
