#pragma once
// What the interrogator and the status monitor share in building their requests to a
// recording server and in telling a Digest challenge from other failures.

#include <atomic>
#include <cstdint>
#include <string>

#include "core/device/HttpAuthorization.h"
#include "core/device/framing/HttpReplyText.h"
#include "core/device/framing/CommandBlock.h"
#include "core/device/ports/RequestBackoff.h"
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
// The TCP/IP port's Server Name, Server Port and proxy settings as one text (empty for other
// ports): what tells where a request at the port goes.
CStdStr RemoteConnectionKey(CPort* port);
// An HTTP packetiser on a TCP/IP port that uses a proxy names the server in front of each
// target ("http://name:port"); otherwise no prefix. Other pairs are left alone.
void SetProxyPrefix(CPort* port, CPacketiser* packetiser);
// "GET " + path with the User-Agent line; with an empty path, a command that only reads on
// in the open reply. Described as given.
CCommandBlock MakeGetCommand(const char* path, const char* description);

// What a failed request to a recording server tells: the error line the device writes (its
// last error text, which the interface reports) and the hold before the next request.

// "OnReceived: The server sent no <what> but <type>", with the body quoted when there is one.
CStdStr ForeignReplyText(const char* what, const CStdStr& type, const CDataArray& body);
// The last report of a failed request: the command failed, or it never went out.
bool EndsRemoteRequest(int32_t kind);
// The error line of a failed request from one report of it: the server's status and page
// (a flow-controller failure with a status other than 200), else, unless the request's
// failure is told already, that the reply did not come whole in the port's Receive Timeout,
// that it broke off, that the server could not be reached or that the request failed.
// Empty when the report adds nothing.
CStdStr RemoteFailureText(int32_t kind, CPort* port, CFlowController* flowController, bool told);

// Tells the credentials of the server at the port apart without keeping them (0: none).
size_t ServerCredentialsKey(CPort* port);

// The hold of a stream after failed requests (CRequestBackoff, at most 30 s); Clear when the
// server answers right again. Credentials other than those the last failure went with end
// the hold at once. Any thread.
class CRemoteFailureHold {
 public:
  // A failure at the time (100-ns ticks) with the credentials of ServerCredentialsKey.
  void Start(uint64_t nowTicks, size_t credentials) {
    m_Credentials.store(credentials);
    m_Backoff.Start(nowTicks);
  }
  void Clear() { m_Backoff.Clear(); }
  // The milliseconds left of the hold at the time, 0 when there is none or the credentials
  // have changed; the doubling goes on either way until an answer clears it.
  int32_t RemainingMs(uint64_t nowTicks, size_t credentials) const {
    return credentials != m_Credentials.load() ? 0 : m_Backoff.RemainingMs(nowTicks);
  }
  // The idle wait of a device in a hold: the rest of it, at most a second, so that changed
  // credentials are seen soon.
  static int32_t IdleWaitMs(int32_t remainingMs);
  // The length of the last hold (0: none since the last answer).
  int32_t GetLengthMs() const { return m_Backoff.GetLengthMs(); }

 private:
  CRequestBackoff m_Backoff{CRequestBackoff::kStreamLongestMs};
  std::atomic<size_t> m_Credentials{0};
};

// A device's Digest state for its requests to one server, with the mark of a challenge whose
// answer is under way. Null credentials take the server's (core/device/ServerCredentials.h),
// of the server at the port set, so that two servers on one host keep their own. A server
// that challenges with Basic gets the Basic line on each request from then on. Any thread;
// its own lock, a leaf.
class CDigestRetryState : public IHttpRequestAuthorizer {
 public:
  enum class EFailure { Retry, Ignore, Error };

  // A new request: the retry mark cleared, and the Authorization line of an earlier
  // challenge when the path is the same. False when the request goes without one. A
  // command without a request line (reading on) gets none.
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
