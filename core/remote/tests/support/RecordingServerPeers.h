#pragma once
// The servers the remote-server client talks to in tests, on 127.0.0.1 and a free port,
// started by the test and stopped by process id when the object goes: the fake recording
// server (core/remote/tests/fake_recording_server.py), which answers from a routes file and
// checks Basic and Digest answers itself, and lighttpd and apache2 with a Digest area
// "/digest/" and a Basic area "/basic/" of one user, each reporting the Authorization
// lines it receives.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/tests/support/NetPeers.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TempFolder.h"

// One request as the fake recording server received and judged it.
struct SServerRequest {
  std::string Method;
  std::string Target;
  std::vector<std::string> Headers;  // whole lines, in order
  std::string Body;                  // CR, LF and backslash escaped
  std::string Auth;                  // "ok", "refused <reason>", or empty without a check

  // The value of the first header of that name (compared without case); empty when absent.
  std::string Header(const std::string& name) const;
};

class CFakeRecordingServer {
 public:
  // settingsJson: the routes file's text (see fake_recording_server.py).
  bool Start(const std::string& settingsJson);
  int32_t Port() const { return m_Peer.Port(); }
  // The next request in the order received; false when none came within the time.
  bool NextRequest(SServerRequest& request, int timeoutMs = 10000);
  // From the next request on, the routes of the settings' cue of that name answer (an
  // unknown name: the default routes).
  void Cue(const std::string& name);

 private:
  CTempFolder m_Folder;
  socket_peers::CListeningPeer m_Peer;
};

// lighttpd or apache2 serving "page.txt" (text "digest page" and "basic page") in a Digest
// area "/digest/" and a Basic area "/basic/", both of realm "area" and one user.
class CAuthHttpServer {
 public:
  enum class EKind { Lighttpd, Apache };

  bool Start(EKind kind, const std::string& user, const std::string& password);
  int32_t Port() const { return m_Port; }
  // The value of the next Authorization header the server reports; false when none came
  // within the time.
  bool NextAuthorization(std::string& value, int timeoutMs = 10000);

 private:
  CTempFolder m_Folder;
  CPeerProcess m_Process;
  int32_t m_Port = -1;
  std::string m_Marker;  // before the value in the server's output
};

// The output of /usr/bin/python3 running the script, without its last line end.
std::string RunPython(const std::string& script);

// The RFC 2617 response (qop "auth") computed with Python's hashlib.
std::string PythonDigestResponse(const std::string& user, const std::string& realm, const std::string& password,
                                 const std::string& method, const std::string& uri, const std::string& nonce,
                                 const std::string& nonceCount, const std::string& clientNonce);

// The parameters of a Digest Authorization value (name lower-cased -> value, quotes and
// escapes removed).
std::vector<std::pair<std::string, std::string>> ParseDigestAnswer(const std::string& value);
std::string DigestParameter(const std::string& value, const std::string& name);
