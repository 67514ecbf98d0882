#pragma once
// The process-wide notification router: listeners name the (Group, Category, NotifyID)
// triples they want, -1 meaning any value, and every notification is delivered
// synchronously in the posting thread, once per matching listener, in the order in which
// the listeners first registered. See NotifyListener.h for what a listener may rely on.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/ReadWriteLock.h"
// Every unit that holds this router's counter holds the text table's first, and the log
// router's header does the same for this router: whichever unit is initialised first, the
// shared services come into being in one order and go in the reverse.
#include "core/runtime/TextTable.h"

class CObvCoreNotifyListener;

struct SNotifyFilter {
  int32_t Group;
  int32_t Category;
  int32_t NotifyID;
};

class CObvCoreNotifyRouter {
 public:
  CObvCoreNotifyRouter() = default;
  CObvCoreNotifyRouter(const CObvCoreNotifyRouter&) = delete;
  CObvCoreNotifyRouter& operator=(const CObvCoreNotifyRouter&) = delete;
  // Listeners still registered are forgotten; none may be dispatching any more.
  ~CObvCoreNotifyRouter();

  // The process-wide router; exists while any unit holding a NotifyRouterInit is alive.
  static CObvCoreNotifyRouter* GetInstance() { return s_Instance; }

  // Appends a new listener without filters; a registered one keeps its place and loses its
  // filters. Returns the listener's index (-1 for null).
  int32_t AddListener(CObvCoreNotifyListener* listener);
  // False when the listener is not registered. Either way returns after every dispatch to
  // it in other threads has ended, also when another thread unregistered it just before.
  bool RemoveListener(CObvCoreNotifyListener* listener);
  // Filter changes of an unregistered listener are ignored.
  void SetFilter(CObvCoreNotifyListener* listener, const SNotifyFilter& filter);
  void AddFilter(CObvCoreNotifyListener* listener, const SNotifyFilter& filter);
  void RemoveFilters(CObvCoreNotifyListener* listener);
  int32_t FindListener(CObvCoreNotifyListener* listener);

  // Calls every matching listener before it returns; listeners receive the low 16 bits of
  // Data. The description is not passed on.
  void Notify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint32_t Data,
              const char* description);
  void Post(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint32_t Data,
            const char* description) {
    Notify(pCaller, Group, Category, NotifyID, Data, description);
  }

 private:
  friend class NotifyRouterInit;
  struct SGate;
  struct SRegistration {
    CObvCoreNotifyListener* Listener;
    std::vector<SNotifyFilter> Filters;
    std::shared_ptr<SGate> Gate;
  };

  static bool Matches(const SNotifyFilter& filter, int32_t Group, int32_t Category, int32_t NotifyID);
  // Index in m_Registrations, -1 when absent; the caller holds the lock.
  int32_t IndexOf(const CObvCoreNotifyListener* listener) const;

  CReadWriteLock m_Lock{"CObvCoreNotifyRouter::m_Lock"};
  std::vector<SRegistration> m_Registrations;
  // Registrations taken away whose last dispatches may still run: a second remover of the
  // same listener waits for them too.
  std::vector<SRegistration> m_Closing;

  static constinit inline CObvCoreNotifyRouter* s_Instance = nullptr;
  static constinit inline int32_t s_UseCount = 0;
};

// Held once by every unit that posts or listens: the first creates the router, the last
// destroys it (start-up and exit run on one thread).
class NotifyRouterInit {
 public:
  NotifyRouterInit();
  ~NotifyRouterInit();
  NotifyRouterInit(const NotifyRouterInit&) = delete;
  NotifyRouterInit& operator=(const NotifyRouterInit&) = delete;
};
static NotifyRouterInit s_NotifyRouterInit;

// The core interface's forwarders to the process-wide router.
int32_t NotifyAddListener(CObvCoreNotifyListener* listener);  // 1
int32_t NotifyRemoveListener(CObvCoreNotifyListener* listener);  // 1, or 500 when not registered
// The filters of a registered listener become exactly this triple; 1.
int32_t NotifyAddListenerWithFilter(CObvCoreNotifyListener* listener, const int32_t& Group,
                                    const int32_t& Category, const int32_t& NotifyID);
int32_t NotifyAddFilter(CObvCoreNotifyListener* listener, const int32_t& Group, const int32_t& Category,
                        const int32_t& NotifyID);  // 1
int32_t NotifyRemoveFilters(CObvCoreNotifyListener* listener);  // 1
int32_t NotifyPost(void* sender, int32_t Group, int32_t Category, int32_t NotifyID, uint32_t Data,
                   const char* description);  // 1
