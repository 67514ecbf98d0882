#pragma once
// The peers a camera driver talks to in tests, on 127.0.0.1 only, started and stopped by the
// test: the fake camera (tools/peers/fake_camera.py), which answers from a table of routes
// and reports every request it receives, and lighttpd with Basic authorisation. tinyproxy
// is socket_peers::CProxy (platform/net/tests/support/NetPeers.h).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/net/tests/support/NetPeers.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TempFolder.h"

// One request as the fake camera received it.
struct SCameraRequest {
  std::string Method;
  std::string Target;  // as sent: a path, or an absolute URL
  std::vector<std::string> Headers;  // whole lines, in order
  std::vector<std::string> Body;     // the lines of a body with a "Content-Length"

  // The value of the first header of that name (compared without case); empty when absent.
  std::string Header(const std::string& name) const;
};

// The next request block of a peer that prints each request it receives as "REQUEST
// <method> <target>", "HEADER <line>"s, "BODY <line>"s and "END"; false when none came within the time.
bool ReadRequestBlock(socket_peers::CListeningPeer& peer, SCameraRequest& request, int timeoutMs);

class CFakeCamera {
 public:
  // routesJson: the routes file's text (see fake_camera.py).
  bool Start(const std::string& routesJson);
  int32_t Port() const { return m_Peer.Port(); }
  // The next request in the order received; false when none came within the time.
  bool NextRequest(SCameraRequest& request, int timeoutMs = 10000);
  // True when no request came after the ones read: sends one of its own and finds it next.
  bool NothingRequested();
  // The requests that came after the ones read, in order; false when the peer did not
  // answer in time.
  bool TakeRequests(std::vector<SCameraRequest>& requests);

 private:
  CTempFolder m_Folder;
  socket_peers::CListeningPeer m_Peer;
};

// A text as a JSON string for a routes file: quoted, each byte one character (U+0000-U+00FF),
// as the fake camera sends it.
std::string JsonText(const std::string& text);

// lighttpd serving files below "/" to one user with Basic authorisation (realm "camera").
class CBasicAuthServer {
 public:
  // files: path below the document root -> contents.
  bool Start(const std::string& user, const std::string& password, const std::map<std::string, std::string>& files);
  int32_t Port() const { return m_Port; }

 private:
  CTempFolder m_Folder;
  CPeerProcess m_Process;
  int32_t m_Port = -1;
};
