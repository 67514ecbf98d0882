#pragma once
// What the interrogator and the status monitor share in building their requests to a
// recording server and in telling a Digest challenge from other failures.

#include <cstdint>
#include <string>

#include "core/device/HttpAuthorization.h"
#include "core/device/framing/CommandBlock.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"

class CDevice;
class CFlowController;
class CPacketiser;
class CPort;

// The text with its ASCII letters in lower case, for matching tag names and replies.
std::string Lowered(std::string text);

// The port's Server Name when it is a TCP/IP port, else empty.
CStdStr GetPortServerName(CPort* port);
// An HTTP packetiser on a TCP/IP port that uses a proxy names the server in front of each
// target ("http://name:port"); otherwise no prefix. Other pairs are left alone.
void SetProxyPrefix(CPort* port, CPacketiser* packetiser);
// "GET " + path with the User-Agent line; with an empty path, a command that only reads on
// in the open reply. Described as given.
CCommandBlock MakeGetCommand(const char* path, const char* description);

// A device's Digest state for its requests to one server, with the mark of a challenge whose
// answer is under way. Null credentials take the server's (core/device/ServerCredentials.h),
// of the server at the port set, so that two servers on one host keep their own. A server
// that challenges with Basic gets the Basic line on each request from then on. Any thread;
// its own lock, a leaf.
class CDigestRetryState : public IHttpRequestAuthorizer {
 public:
  enum class EFailure { Retry, Ignore, Error };

  // A new request: the retry mark cleared, and the Authorization line of an earlier
  // challenge when the path is the same. False when the request goes without one.
  bool Authorize(CCommandBlock& command, const char* userName, const char* password, const char* serverName);
  // Authorize with the server's credentials, its answer unused (CDevice::SendHttpRequest).
  void AuthorizeRequest(CCommandBlock& command, const char* serverName) override {
    Authorize(command, nullptr, nullptr, serverName);
  }
  // The port of the server the credentials are looked up for (0: by name alone).
  void SetServerPort(int32_t port);
  // A failed request. Retry: a 401 with a Digest or Basic challenge from the flow controller, and
  // retry holds the request with its answer; Ignore: a later report of the failure whose
  // answer is under way; Error: any other failure, the Digest state cleared. Each challenge
  // is answered once, a second time only for a nonce the server calls stale: a new
  // challenge to the answer itself is a refusal of the credentials (an Error); so is a 401
  // to a request that carried the Basic line.
  EFailure OnFailure(const CCommandBlock& command, int32_t kind, CFlowController* flowController, const char* userName,
                     const char* password, const char* serverName, CCommandBlock& retry);
  // The last Error of OnFailure was a challenge that could not be answered.
  bool WasChallengeUnanswered() const { return m_Unanswered; }
  // The last Error of OnFailure was the server refusing the answer to its challenge.
  bool WasRefused() const { return m_Refused; }
  // Forgets the Digest state (a new run of the device's thread).
  void Clear();
  // Removes the device's queued commands of the description, the nonce count following
  // (CDevice::PurgeCommandLocked); the number removed.
  int32_t PurgeCommand(CDevice& device, const char* description);

 private:
  CSimpleLock m_Lock{"CDigestRetryState::m_Lock"};
  DigestAuthorizationInfo m_Digest;
  bool m_RetryPending = false;
  bool m_Unanswered = false;
  bool m_Refused = false;
  // The header lines of the last answered request, which tell the answer's own refusal
  // from a challenge to another request; the answers given to that request.
  std::string m_AnsweredLines;
  int32_t m_Answers = 0;
  int32_t m_ServerPort = 0;
  bool m_Basic = false;  // the server asked for Basic
};
