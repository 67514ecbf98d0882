#pragma once
// The JQM-Q18 camera's box: one alarm input and two outputs in the camera's "/cgi-bin/"
// dialect, which takes the credentials in the query. The camera fires an output only as a
// momentary trigger, so a switched-on output falls back to off at once.
//
// Threads: the worker runs the idle pass and the replies; pins under the pin lock.

#include "core/iobox/IoBox.h"

class CCorvellJqmQ18IoBox : public CIoBox {
 public:
  explicit CCorvellJqmQ18IoBox(bool quiet);

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  bool SendPropertyRequest(int32_t index) override;

  // A GET without header lines; through a proxy the target is made absolute.
  void SendPlainGetCommand(const char* path, const char* description);

 protected:
  void RunIdlePass(CDateTime now);
  // The credentials as query values.
  CStdStr Credentials() const;

  CDateTime m_LastPollTime;

 private:
  SCameraDialect m_Dialect;
};
