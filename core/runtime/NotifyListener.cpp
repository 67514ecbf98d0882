/*
 * Ties a listener's registration to its lifetime and supplies the default handler, which logs a
 * notification when no derived class replaces it.
 */
#include "core/runtime/NotifyListener.h"

#include "core/runtime/LogRouter.h"

CObvCoreNotifyListener::CObvCoreNotifyListener(bool noRegister) : m_Name("Notify Listener"), m_NoRegister(noRegister) {
  if (!m_NoRegister) NotifyAddListener(this);
}

CObvCoreNotifyListener::~CObvCoreNotifyListener() {
  // After a derived destructor has already unregistered, this call finds nothing and its 500 is
  // ignored.
  if (!m_NoRegister) NotifyRemoveListener(this);
}

void CObvCoreNotifyListener::OnNotifyEx(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID,
                                        uint16_t Data, uintptr_t, uintptr_t) {
  OnNotify(pCaller, Group, Category, NotifyID, Data);
}

void CObvCoreNotifyListener::OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID,
                                      uint16_t Data) {
  // Without a log router the notification is dropped silently.
  if (CLogRouter* router = CLogRouter::GetInstance()) {
    router->LogFormatted(CLogRouter::MakeKey(static_cast<uintptr_t>(-1)), 4,
                         "CObvCoreNotifyListener virtual method is called. OnNotify(pCaller = %p, Group = %d, "
                         "Category = %d, NotifyID = %d, Data = %d)",
                         pCaller, Group, Category, NotifyID, static_cast<int>(Data));
  }
}

// Ignored while the listener is unregistered; a triple it already has is not added twice.
void CObvCoreNotifyListener::AddFilterTriple(int32_t Group, int32_t Category, int32_t NotifyID) {
  NotifyAddFilter(this, Group, Category, NotifyID);
}
