/*
 * Bridges the core interface's one-shot messenger requests to the remote PC manager: construction
 * registers the object globally, and SendMessengerCommand copies the caller's parts into a plain
 * list and forwards the other arguments unchanged.
 */
#include "core/api/ObvCoreRemotePcAdapter.h"

#include "core/remote/RemotePcManager.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

CObvCoreRemotePcAdapter::CObvCoreRemotePcAdapter(CRemotePcManager& manager) : m_Manager(manager) {
  SetObvCoreRemotePcManager(this);
}

CObvCoreRemotePcAdapter::~CObvCoreRemotePcAdapter() {
  // Clears the registration only while it still points here, so destroying an older adapter leaves
  // a newer one registered.
  if (GetObvCoreRemotePcManager() == this) SetObvCoreRemotePcManager(nullptr);
}

int32_t CObvCoreRemotePcAdapter::SendMessengerCommand(const char* serverName, const char* path,
                                                      const CDataArray& body, bool notify, int32_t successNotifyId,
                                                      int32_t failureNotifyId, CMultiArray<CTaggedDataArray>* parts) {
  // The job carries the parts' bytes; their tags stay with the caller.
  CMultiArray<CDataArray> jobParts;
  if (parts != nullptr)
    for (int32_t i = 0; i < parts->GetSize(); ++i) jobParts.Add(parts->GetAt(i));
  return m_Manager.SendMessengerCommand(serverName, path, body, notify, successNotifyId, failureNotifyId, jobParts);
}
