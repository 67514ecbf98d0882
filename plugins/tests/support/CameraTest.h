#pragma once
// The fake camera for a camera driver's tests: routes written as JSON replies, the driver
// connected to it, and the paths of the requests it received.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plugins/base/LibraryDevice.h"
#include "plugins/tests/support/CameraPeers.h"

// Replies of a routes file.
inline std::string Body(const std::string& body) { return "{\"body\": " + JsonText(body) + "}"; }
inline std::string Status(int32_t status, const std::string& reason) {
  return "{\"status\": " + std::to_string(status) + ", \"reason\": " + JsonText(reason) + "}";
}
// Replies given in turn, the last one repeated.
inline std::string Turns(const std::vector<std::string>& replies) {
  std::string json = "[";
  for (const std::string& reply : replies) json += (json.size() > 1 ? ", " : "") + reply;
  return json + "]";
}

inline std::string InquiryPath(const std::string& group) { return "/command/inquiry.cgi?inq=" + group; }

class CameraTest : public ::testing::Test {
 protected:
  using Routes = std::vector<std::pair<std::string, std::string>>;  // path -> reply

  void StartCamera(const Routes& routes) {
    std::string json = "{";
    for (const auto& [path, reply] : routes) json += (json.size() > 1 ? ",\n" : "") + JsonText(path) + ": " + reply;
    ASSERT_TRUE(m_Peer.Start(json + "}"));
  }

  SLibDConnectInfo ConnectInfo(int32_t timeoutMs = 10000) const {
    SLibDConnectInfo info;
    info.hostName = "127.0.0.1";
    info.portNumber = m_Peer.Port();
    info.timeoutMs = timeoutMs;
    info.userName = "admin";
    info.password = "secret";
    return info;
  }

  void Connect(CLibraryDevice& camera, int32_t timeoutMs = 10000) {
    const SLibDConnectInfo info = ConnectInfo(timeoutMs);
    ASSERT_EQ(camera.SetConnectInfo(&info), kLibDDone);
  }

  // The path of the next request the camera received; empty when none came.
  std::string NextPath() {
    SCameraRequest request;
    if (!m_Peer.NextRequest(request)) return std::string();
    const std::string prefix = "http://127.0.0.1:" + std::to_string(m_Peer.Port());
    return request.Target.rfind(prefix, 0) == 0 ? request.Target.substr(prefix.size()) : request.Target;
  }

  CFakeCamera m_Peer;
};
