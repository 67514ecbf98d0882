#pragma once
// The VTZ-Q30 encoder's box: four alarm inputs, one output, in the encoder's "/cgi-bin/io/"
// dialect (an output is switched by "action=<n>:/" active or ":\" at rest; inputs are read
// by listing their numbers).
//
// Threads: the worker runs the idle pass and the replies; pins under the pin lock.

#include "core/iobox/IoBox.h"

class CCorvellVtzQ30IoBox : public CIoBox {
 public:
  explicit CCorvellVtzQ30IoBox(bool quiet);

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;

  // Basic authorization without a "Host" line, the path sent unencoded.
  void SendAuthorizedGetCommand(const char* path, const char* description);

 protected:
  bool RunIdlePass(CDateTime now);

  CDateTime m_LastPollTime;

 private:
  SCameraDialect m_Dialect;
};
