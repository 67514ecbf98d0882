#include "core/runtime/NotifyRouter.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "core/runtime/CheckedMutex.h"
#include "core/runtime/NotifyListener.h"
#include "core/runtime/ProcessObjects.h"
#include "core/runtime/SimpleLock.h"

// One per registration, shared with the dispatches that picked it, so a dispatch that is
// still on its way never touches a listener that has gone.
struct CObvCoreNotifyRouter::SGate {
  // Serialises the listener's handler (the listener's critical section). Without a class
  // name: the listeners play different parts, and each section keeps its own order.
  CSimpleLock Section;
  CCheckedMutex Mutex{"CObvCoreNotifyRouter::SGate::Mutex"};
  std::condition_variable_any Idle;
  bool Removed = false;
  std::vector<std::thread::id> Running;  // one entry per handler call in progress

  // True when the handler may run; then Leave must follow.
  bool Enter() {
    TCheckedLock guard(Mutex);
    if (Removed) return false;
    Running.push_back(std::this_thread::get_id());
    return true;
  }
  void Leave() {
    TCheckedLock guard(Mutex);
    Running.erase(std::find(Running.begin(), Running.end(), std::this_thread::get_id()));
    Idle.notify_all();
  }
  // Stops new calls and waits for those of other threads; a thread inside the handler
  // itself cannot wait for its own call.
  void Close() {
    const std::thread::id me = std::this_thread::get_id();
    TCheckedLock guard(Mutex);
    Removed = true;
    Idle.wait(guard, [&] { return std::all_of(Running.begin(), Running.end(), [&](auto id) { return id == me; }); });
  }
};

CObvCoreNotifyRouter::~CObvCoreNotifyRouter() = default;

bool CObvCoreNotifyRouter::Matches(const SNotifyFilter& filter, int32_t Group, int32_t Category, int32_t NotifyID) {
  auto match = [](int32_t posted, int32_t wanted) { return posted == -1 || wanted == -1 || posted == wanted; };
  return match(Group, filter.Group) && match(Category, filter.Category) && match(NotifyID, filter.NotifyID);
}

int32_t CObvCoreNotifyRouter::IndexOf(const CObvCoreNotifyListener* listener) const {
  for (size_t i = 0; i < m_Registrations.size(); ++i) {
    if (m_Registrations[i].Listener == listener) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t CObvCoreNotifyRouter::AddListener(CObvCoreNotifyListener* listener) {
  if (listener == nullptr) return -1;
  CWriteLockGuard guard(m_Lock);
  const int32_t index = IndexOf(listener);
  if (index >= 0) {
    m_Registrations[static_cast<size_t>(index)].Filters.clear();
    return index;
  }
  m_Registrations.push_back({listener, {}, std::make_shared<SGate>()});
  return static_cast<int32_t>(m_Registrations.size() - 1);
}

bool CObvCoreNotifyRouter::RemoveListener(CObvCoreNotifyListener* listener) {
  std::shared_ptr<SGate> gate;
  std::vector<std::shared_ptr<SGate>> closing;
  {
    CWriteLockGuard guard(m_Lock);
    const int32_t index = IndexOf(listener);
    if (index >= 0) {
      gate = m_Registrations[static_cast<size_t>(index)].Gate;
      m_Closing.push_back(std::move(m_Registrations[static_cast<size_t>(index)]));
      m_Registrations.erase(m_Registrations.begin() + index);
    }
    // This registration's gate, and those of earlier removals still waiting.
    for (const SRegistration& entry : m_Closing) {
      if (entry.Listener == listener) closing.push_back(entry.Gate);
    }
  }
  // Outside the router's lock, so that dispatches to other listeners go on meanwhile.
  for (const std::shared_ptr<SGate>& each : closing) each->Close();
  if (!gate) return false;
  CWriteLockGuard guard(m_Lock);
  std::erase_if(m_Closing, [&](const SRegistration& entry) { return entry.Gate == gate; });
  return true;
}

void CObvCoreNotifyRouter::SetFilter(CObvCoreNotifyListener* listener, const SNotifyFilter& filter) {
  CWriteLockGuard guard(m_Lock);
  const int32_t index = IndexOf(listener);
  if (index < 0) return;
  auto& filters = m_Registrations[static_cast<size_t>(index)].Filters;
  filters.assign(1, filter);
}

void CObvCoreNotifyRouter::AddFilter(CObvCoreNotifyListener* listener, const SNotifyFilter& filter) {
  CWriteLockGuard guard(m_Lock);
  const int32_t index = IndexOf(listener);
  if (index < 0) return;
  auto& filters = m_Registrations[static_cast<size_t>(index)].Filters;
  const bool present = std::any_of(filters.begin(), filters.end(), [&](const SNotifyFilter& f) {
    return f.Group == filter.Group && f.Category == filter.Category && f.NotifyID == filter.NotifyID;
  });
  if (!present) filters.push_back(filter);
}

void CObvCoreNotifyRouter::RemoveFilters(CObvCoreNotifyListener* listener) {
  CWriteLockGuard guard(m_Lock);
  const int32_t index = IndexOf(listener);
  if (index >= 0) m_Registrations[static_cast<size_t>(index)].Filters.clear();
}

int32_t CObvCoreNotifyRouter::FindListener(CObvCoreNotifyListener* listener) {
  CReadLockGuard guard(m_Lock);
  return IndexOf(listener);
}

void CObvCoreNotifyRouter::Notify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint32_t Data,
                                  const char* description) {
  struct STarget {
    CObvCoreNotifyListener* Listener;
    std::shared_ptr<SGate> Gate;
    bool Serialize;
  };
  // The targets are picked under the lock and called without it, so handlers may change the
  // registrations (their own included) without upsetting this dispatch.
  std::vector<STarget> targets;
  {
    CReadLockGuard guard(m_Lock);
    for (const SRegistration& registration : m_Registrations) {
      const bool wanted = std::any_of(registration.Filters.begin(), registration.Filters.end(),
                                      [&](const SNotifyFilter& f) { return Matches(f, Group, Category, NotifyID); });
      if (wanted) targets.push_back({registration.Listener, registration.Gate, registration.Listener->m_Serialize});
    }
  }
  const auto data16 = static_cast<uint16_t>(Data & 0xFFFF);
  for (const STarget& target : targets) {
    // Leaves what was entered, also when a handler throws.
    struct SScope {
      CSimpleLock* Section = nullptr;
      SGate* Running = nullptr;
      ~SScope() {
        if (Running) Running->Leave();
        if (Section) Section->Unlock();
      }
    } scope;
    if (target.Serialize) {
      target.Gate->Section.Lock();
      scope.Section = &target.Gate->Section;
    }
    // Checked inside the section: a listener removed while this thread waited is skipped.
    if (!target.Gate->Enter()) continue;
    scope.Running = target.Gate.get();
    target.Listener->OnNotify(pCaller, Group, Category, NotifyID, data16);
  }
}

NotifyRouterInit::NotifyRouterInit() {
  if (CObvCoreNotifyRouter::s_UseCount++ == 0) {
    CObvCoreNotifyRouter::s_Instance = new CObvCoreNotifyRouter();
    RecordProcessObjectEvent("CObvCoreNotifyRouter", true);
  }
}

NotifyRouterInit::~NotifyRouterInit() {
  if (--CObvCoreNotifyRouter::s_UseCount == 0) {
    RecordProcessObjectEvent("CObvCoreNotifyRouter", false);
    delete CObvCoreNotifyRouter::s_Instance;
    CObvCoreNotifyRouter::s_Instance = nullptr;
  }
}

int32_t NotifyAddListener(CObvCoreNotifyListener* listener) {
  if (auto* router = CObvCoreNotifyRouter::GetInstance()) router->AddListener(listener);
  return 1;
}

int32_t NotifyRemoveListener(CObvCoreNotifyListener* listener) {
  auto* router = CObvCoreNotifyRouter::GetInstance();
  return router && router->RemoveListener(listener) ? 1 : 500;
}

int32_t NotifyAddListenerWithFilter(CObvCoreNotifyListener* listener, const int32_t& Group, const int32_t& Category,
                                    const int32_t& NotifyID) {
  if (auto* router = CObvCoreNotifyRouter::GetInstance()) router->SetFilter(listener, {Group, Category, NotifyID});
  return 1;
}

int32_t NotifyAddFilter(CObvCoreNotifyListener* listener, const int32_t& Group, const int32_t& Category,
                        const int32_t& NotifyID) {
  if (auto* router = CObvCoreNotifyRouter::GetInstance()) router->AddFilter(listener, {Group, Category, NotifyID});
  return 1;
}

int32_t NotifyRemoveFilters(CObvCoreNotifyListener* listener) {
  if (auto* router = CObvCoreNotifyRouter::GetInstance()) router->RemoveFilters(listener);
  return 1;
}

int32_t NotifyPost(void* sender, int32_t Group, int32_t Category, int32_t NotifyID, uint32_t Data,
                   const char* description) {
  if (auto* router = CObvCoreNotifyRouter::GetInstance()) router->Notify(sender, Group, Category, NotifyID, Data, description);
  return 1;
}
