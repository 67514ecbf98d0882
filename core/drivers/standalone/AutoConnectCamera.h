#pragma once
// A temporary camera (type 62, "Auto Connect") that finds out which model answers at an
// address: it asks the inquiry URLs of the maker's cameras and of two other vendors' and
// takes the model's type name from the first reply that carries one. It never requests
// frames. The device framework keeps it open until it is identified.
//
// Threads: the probe runs on the caller's thread and waits while the client thread sends
// the requests and reads the replies; they share "Type Name" and the identified flag.

#include <condition_variable>
#include <cstdint>

#include "core/camera/Camera.h"
#include "core/runtime/CheckedMutex.h"

class CAutoConnectCamera : public CCamera {
 public:
  explicit CAutoConnectCamera(bool quiet);
  ~CAutoConnectCamera() override;

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  // Both end a probe that waits.
  void Close(bool closeChildren, bool graceful) override;
  void SignalStop(bool graceful) override;
  // The probe; the type name it found stays in "Type Name".
  bool SendSystemInquiry(int32_t value) override;
  // The probe: asks the four inquiry URLs and waits for a type name, at most the probe span.
  // False at once without a TCP/IP port.
  bool SendSystemInquiry(CStdStr& typeName);
  bool IsIdentified() override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  // The transport settings of a request, on the client thread just before it goes out.
  void OnSend(const CCommandBlock& command) override;

  void SetIdentified(bool identified);
  bool GetIdentified();

 protected:
  virtual void SetUpTransport(bool newRequest);
  // How long the probe waits for a type name, in ms (31 s).
  virtual int32_t GetProbeSpan() const { return 31000; }
  void QueueHttpGet(const char* path, const char* description, const CDataArray& info);

 private:
  CSimpleLock m_IdentifiedLock{"CAutoConnectCamera::m_IdentifiedLock"};
  bool m_Identified = false;  // identified lock
  // Wakes the probe when a type name arrives or the device closes or is asked to stop.
  CCheckedMutex m_ProbeMutex{"CAutoConnectCamera::m_ProbeMutex"};
  std::condition_variable_any m_ProbeSignal;
  uint32_t m_Interrupts = 0;  // probe mutex
  void InterruptProbe();
};
