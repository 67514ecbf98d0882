#pragma once
// Real peers for tests that talk to a server, on 127.0.0.1 only, started and stopped by the
// test: Python's http.server, a socat listener that never answers, tinyproxy, and the
// free and refusing ports they need.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/net/Socket.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TempFolder.h"

namespace socket_peers {

constexpr uint32_t kLoopback = 0x7F000001;

// How long a peer may take to say it is ready: a guard against a hang, never a speed check (a
// peer that fails ends its output at once; a busy machine starts Python in many seconds).
constexpr int kPeerStartGuardMs = 120000;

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

// Starts a program with its standard error on the same pipe and waits for an output line
// that holds the text, which says it is ready.
inline bool StartAndAwait(CPeerProcess& process, const std::vector<std::string>& arguments, const std::string& text) {
  if (!process.Start(arguments, true)) return false;
  std::string line;
  while (process.ReadLine(line, kPeerStartGuardMs)) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// A program whose output names the port it listens on, after a marker text.
class CListeningPeer {
 public:
  bool Start(const std::vector<std::string>& arguments, const std::string& marker) {
    if (!m_Process.Start(arguments, true)) return false;
    std::string line;
    while (m_Process.ReadLine(line, kPeerStartGuardMs)) {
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
  // The next line of its output.
  bool ReadLine(std::string& line, int timeoutMs = 10000) { return m_Process.ReadLine(line, timeoutMs); }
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

// tinyproxy in the foreground on a free port, allowing 127.0.0.1 only.
class CProxy {
 public:
  bool Start(const CTempFolder& folder) {
    m_Port = FindFreePort();
    const std::string config = folder.Write("tinyproxy.conf", "Port " + std::to_string(m_Port) +
                                                                  "\nListen 127.0.0.1\nAllow 127.0.0.1\n"
                                                                  "Timeout 30\nLogLevel Info\n");
    return StartAndAwait(m_Process, {"/usr/bin/tinyproxy", "-d", "-c", config}, "Accepting connections");
  }
  int32_t Port() const { return m_Port; }

 private:
  CPeerProcess m_Process;
  int32_t m_Port = -1;
};

}  // namespace socket_peers
