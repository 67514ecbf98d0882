#pragma once
// The maker's digital video recorder (external control type 22, "Corvell PLOV-Q53 Control"),
// remote-controlled over HTTP: its table holds the view commands (17-19) and the channel
// commands (101-116), each a recorder path. Every request carries Basic credentials and,
// once the recorder handed one out, the "DVRSESS" session cookie; a command the recorder
// answers with a page instead of 204 is retried with a new session, then the session is
// ended with "/discon.cgi", then the command fails.
//
// Threads: callers queue commands from their own threads; replies and errors come on the
// client thread. The last command, the cookie and the attempt count are under the
// session lock.

#include <cstdint>

#include "core/iobox/ExternalControlDevice.h"

class CCorvellPlovControlDevice : public CExternalControlDevice {
 public:
  explicit CCorvellPlovControlDevice(bool quiet);
  ~CCorvellPlovControlDevice() override;

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  // The block's address holds the recorder path; it goes out as a GET with the session's
  // header lines and becomes the command that recovery repeats.
  void QueueCommand(const CCommandBlock& command, bool atFront) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  // A 401 ends the session.
  void OnError(const CCommandBlock& command, int32_t kind) override;

  // The cookie of the current session; empty without one.
  CStdStr GetSessionCookie();

 protected:
  void AddControlCommand(int32_t number, const char* controlText, const char* name);

 private:
  // The Authorization line, or nothing without user name and password.
  CStdStr AuthorizationLine();
  // Queues a recovery command (it neither becomes the last command nor resets the count).
  void QueueRecovery(const char* address, const CStdStr& lines, const char* description);
  int32_t LastHttpStatus() const;

  TProperty<CStdStr> m_UserName;
  TProperty<CStdStr> m_Password;
  CSimpleLock m_SessionLock{"CCorvellPlovControlDevice::m_SessionLock"};
  CStdStr m_Cookie;             // session lock
  CCommandBlock m_LastCommand;  // session lock
  int32_t m_Attempts = 0;       // session lock
};
