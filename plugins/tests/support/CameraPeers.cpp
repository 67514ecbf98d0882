/*
 * Starts two peer processes for camera tests and reads back what one of them received. The fake
 * camera gets its routes from a file in a temporary folder and prints each request as tagged
 * lines, which ReadRequestBlock gathers into one SCameraRequest. NextRequest, TakeRequests and
 * NothingRequested consume that same output, so a request read through one is gone for the others.
 * Start must succeed before them, as they depend on the peer it launches. The lighttpd server
 * shares none of this: it writes its files and configuration, then starts.
 */
#include "plugins/tests/support/CameraPeers.h"

#include <strings.h>

#include <cstdio>
#include <filesystem>

std::string SCameraRequest::Header(const std::string& name) const {
  for (const std::string& line : Headers) {
    const size_t colon = line.find(':');
    // The colon must stand exactly at the name's length, so "Host" matches "host: a" but not
    // "Hostname: a".
    if (colon == std::string::npos || colon != name.size() || strncasecmp(line.c_str(), name.c_str(), colon) != 0) {
      continue;
    }
    // A header with nothing after its colon gives the same empty string as an absent one.
    const size_t value = line.find_first_not_of(' ', colon + 1);
    return value == std::string::npos ? std::string() : line.substr(value);
  }
  return std::string();
}

bool CFakeCamera::Start(const std::string& routesJson) {
  const std::string routes = m_Folder.Write("routes.json", routesJson);
  return m_Peer.Start({"/usr/bin/python3", "-u", REELVANT_SOURCE_DIR "/tools/peers/fake_camera.py", routes},
                      "listening on port ");
}

bool CFakeCamera::NextRequest(SCameraRequest& request, int timeoutMs) {
  return ReadRequestBlock(m_Peer, request, timeoutMs);
}

bool ReadRequestBlock(socket_peers::CListeningPeer& peer, SCameraRequest& request, int timeoutMs) {
  request = SCameraRequest();
  std::string line;
  // Each line gets the full timeoutMs, so a whole block may take longer; on false, request may
  // hold part of one.
  while (peer.ReadLine(line, timeoutMs)) {
    if (line.rfind("REQUEST ", 0) == 0) {
      // In "REQUEST GET /a" this space is at 11, so the method is the 3 characters from 8. Without
      // it the method takes the rest of the line.
      const size_t space = line.find(' ', 8);
      request.Method = line.substr(8, space - 8);
      request.Target = space == std::string::npos ? std::string() : line.substr(space + 1);
    } else if (line.rfind("HEADER ", 0) == 0) {
      request.Headers.push_back(line.substr(7));
    } else if (line.rfind("BODY ", 0) == 0) {
      request.Body.push_back(line.substr(5));
    } else if (line == "END") {
      return true;
    }
  }
  return false;
}

// Requests found here are dropped, and false can also mean that the marker request failed.
bool CFakeCamera::NothingRequested() {
  std::vector<SCameraRequest> requests;
  return TakeRequests(requests) && requests.empty();
}

bool CFakeCamera::TakeRequests(std::vector<SCameraRequest>& requests) {
  static const char kMarker[] = "/.nothing-before-this";
  requests.clear();
  net::CSocket socket;
  const std::string request = std::string("GET ") + kMarker + " HTTP/1.0\r\n\r\n";
  size_t sent = 0;
  if (!socket.CreateStream() ||
      socket.Connect({socket_peers::kLoopback, static_cast<uint16_t>(Port())}, net::SSocketWait{.TimeoutMs = 5000}) !=
          net::ESocketEnd::Done ||
      socket.Send(request.data(), request.size(), net::SSocketWait{.TimeoutMs = 5000}, &sent) != net::ESocketEnd::Done) {
    return false;
  }
  // The marker is consumed but not returned, so the next read starts after it. On a timeout,
  // requests keeps what had arrived.
  SCameraRequest next;
  while (NextRequest(next)) {
    if (next.Target == kMarker) return true;
    requests.push_back(next);
  }
  return false;
}

std::string JsonText(const std::string& text) {
  std::string json = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      json += escaped;
    } else {
      json += static_cast<char>(c);
    }
  }
  return json + "\"";
}

bool CBasicAuthServer::Start(const std::string& user, const std::string& password,
                             const std::map<std::string, std::string>& files) {
  const std::string root = m_Folder / "htdocs";
  for (const auto& [path, contents] : files) {
    const std::filesystem::path file = root + "/" + path;
    std::filesystem::create_directories(file.parent_path());
    CTempFolder::WriteText(file.string(), contents);
  }
  // Needed when files is empty, as the loop then creates no directory.
  std::filesystem::create_directories(root);
  const std::string users = m_Folder.Write("users", user + ":" + password + "\n");
  m_Port = socket_peers::FindFreePort();
  const std::string config = m_Folder.Write(
      "lighttpd.conf", "server.document-root = \"" + root + "\"\nserver.port = " + std::to_string(m_Port) +
                           "\nserver.bind = \"127.0.0.1\"\nserver.modules = (\"mod_auth\", \"mod_authn_file\")\n"
                           "auth.backend = \"plain\"\nauth.backend.plain.userfile = \"" + users + "\"\n"
                           "auth.require = ( \"/\" => ( \"method\" => \"basic\", \"realm\" => \"camera\", "
                           "\"require\" => \"valid-user\" ) )\n");
  // Without an error log of its own, lighttpd in the foreground reports on standard error.
  return socket_peers::StartAndAwait(m_Process, {"/usr/sbin/lighttpd", "-D", "-f", config}, "server started");
}
