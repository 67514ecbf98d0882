#pragma once
// The base of every object that takes notifications of the process-wide router.
//
// Lifetime contract (the router may call a listener from any thread that posts):
// - A listener receives nothing until it is registered AND has at least one filter. The
//   filters are what arms a listener: add them as the last step of the most-derived
//   constructor, once everything that OnNotify touches is built.
// - NotifyRemoveListener (and so the destructor) returns only when no other thread runs this
//   listener's OnNotify any more, and nothing new starts after it. A thread that unregisters
//   from inside the listener's own OnNotify does not wait for itself.
// - The base destructor runs after the derived parts are gone. A class whose OnNotify uses
//   its own members therefore calls NotifyRemoveListener(this) first thing in its own
//   destructor; the base destructor then finds nothing left to do.
// - OnNotify runs without any lock of the router, inside this listener's own section while
//   the serialise flag is set (re-entrant for the same thread). It may post, register,
//   unregister and change filters; such changes apply to later notifications. It must not
//   wait for another thread that may be inside a handler this thread holds.

#include <cstdint>

#include "core/runtime/NotifyRouter.h"
#include "core/runtime/StdStr.h"

class CObvCoreNotifyListener {
 public:
  // With noRegister false the listener registers itself (without filters) now and
  // unregisters in the destructor; with true the derived class does both itself.
  explicit CObvCoreNotifyListener(bool noRegister = false);
  CObvCoreNotifyListener(const CObvCoreNotifyListener&) = delete;
  CObvCoreNotifyListener& operator=(const CObvCoreNotifyListener&) = delete;
  virtual ~CObvCoreNotifyListener();

  // Only calls OnNotify; no class overrides it.
  virtual void OnNotifyEx(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data,
                          uintptr_t extra1, uintptr_t extra2);
  // The base version only writes an Info line.
  virtual void OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data);

  void AddFilterTriple(int32_t Group, int32_t Category, int32_t NotifyID);
  CStdStr GetName() const { return m_Name; }

 protected:
  CStdStr m_Name;
  // Set it before the first filter; the router reads it when it picks the listeners of a
  // notification.
  bool m_Serialize = true;

 private:
  friend class CObvCoreNotifyRouter;
  bool m_NoRegister;
};
