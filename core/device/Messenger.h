#pragma once
// The device of one messenger job: sends a single GET or POST through its own TCP/IP port,
// HTTP packetiser and HTTP flow controller on its worker thread, answers a Digest challenge,
// and reports the reply by posting (messenger, 2, 13, 11 "Received Result" or 12 "Error
// Result", body length) through the device's notification.
//
// With an expected element, a received reply counts only when it is an "xml" document holding
// that element; any other is an error result whose failure tells what came, so that nothing
// that is not what was asked reaches the caller as its answer.
//
// A request is answered once per challenge and at most twice: the second answer only for a
// challenge that calls the first nonce stale. Any other 401 ends the request as an error
// whose body is the refusing page. Each request reports exactly one result.
//
// Locks: the authorisation lock guards the Digest state, the credentials and the request's
// challenge bookkeeping; the reply lock guards the reply header and body. Neither is held
// while another is taken.

#include <cstdint>

#include "core/device/Device.h"
#include "core/device/HttpAuthorization.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"

class CMessenger : public CDevice {
 public:
  // The notify ids of a finished transaction: its reply received, or its failure.
  static constexpr int32_t kReceivedResult = 11;
  static constexpr int32_t kErrorResult = 12;

  // Named "Messenger", made by "Corvell Corporation", category 13 (remote PC), type 28.
  CMessenger();
  ~CMessenger() override;

  // The framework's Create, then the parts it still lacks: a TCP/IP port (to "localhost"
  // port 80, one connection per transaction), an HTTP packetiser and flow controller.
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  // Drops the Digest state.
  void OnThreadStart() override;
  void OnSend(const CCommandBlock& command) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  void OnError(const CCommandBlock& command, int32_t kind) override;

  // Queues "GET " + path (or "POST " with a non-empty body) with the User-Agent line and,
  // when the Digest state of an earlier challenge fits the path, its Authorization line.
  // The path goes out percent-encoded as a whole URL, except that an escape already in it
  // ("%26" in a query value) stays one. The description defaults to "Fetch Page " + path.
  // Empties the reply first.
  void FetchPage(const char* path, const CDataArray& body, const char* description);
  CDataArray GetReplyHeader();
  CDataArray GetReplyBody();
  // Why the last request ended in an error result, as a clause about the server ("answered
  // HTTP status 500 Internal Server Error"); empty after a received result.
  CStdStr GetFailure();
  // The element the "xml" document of every following reply must hold; null or empty: any
  // reply is received.
  void SetExpectedElement(const char* name);
  // The user name and password that answer the server's challenges.
  void SetCredentials(const char* userName, const char* password);

 private:
  // Posts the result (11 or 12) and marks the transaction as reported.
  void ReportResult(int32_t notifyId, uint32_t data, const char* text);
  // The clause of GetFailure for an error of the kind.
  CStdStr DescribeFailure(int32_t kind);
  // Makes the Authorization line of the command name its target as sent (authorisation lock
  // held).
  void MatchDigestUri(CCommandBlock& command);

  CSimpleLock m_ReplyLock{"CMessenger::m_ReplyLock"};
  CDataArray m_ReplyHeader;
  CDataArray m_ReplyBody;
  CStdStr m_Failure;
  CStdStr m_ExpectedElement;

  CSimpleLock m_AuthorisationLock{"CMessenger::m_AuthorisationLock"};
  CStdStr m_UserName;
  CStdStr m_Password;
  DigestAuthorizationInfo m_Digest;
  // The follow-up errors of a challenged transaction are dropped while it is set.
  bool m_DigestRetry = false;
  // Digest answers given for the current request.
  int32_t m_DigestAnswers = 0;

  // A result went out for the transaction in progress (worker thread only).
  bool m_ResultReported = false;
};
