#pragma once
// The remote PC manager as the core interface's one-shot requests reach it. Registered
// while it exists.

#include "core/api/ObvCoreSystemServices.h"

class CRemotePcManager;

class CObvCoreRemotePcAdapter : public IObvCoreRemotePcManager {
 public:
  explicit CObvCoreRemotePcAdapter(CRemotePcManager& manager);
  ~CObvCoreRemotePcAdapter();
  CObvCoreRemotePcAdapter(const CObvCoreRemotePcAdapter&) = delete;
  CObvCoreRemotePcAdapter& operator=(const CObvCoreRemotePcAdapter&) = delete;

  int32_t SendMessengerCommand(const char* serverName, const char* path, const CDataArray& body, bool notify,
                               int32_t successNotifyId, int32_t failureNotifyId,
                               CMultiArray<CTaggedDataArray>* parts) override;

 private:
  CRemotePcManager& m_Manager;
};
