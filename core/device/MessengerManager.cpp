/*
 * Keeps a table of HTTP jobs, each with its own messenger, and takes each job from request to
 * collected reply. StartJob purges what has expired, finds or creates the entry, resets it and
 * queues the request. The messenger's posted result comes back through OnNotify, which copies the
 * reply into the entry, wakes a waiter and passes the result on under the job's own notify id.
 * WaitForJobResult copies the reply out, and PurgeExpiredJobs or CloseAllJobs ends the entry. The
 * job lock guards the table; messengers are taken out under it and closed after its release.
 */
#include "core/device/MessengerManager.h"

#include <atomic>

#include "core/device/Device.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/device/Messenger.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/Property.h"
#include "platform/os/Event.h"

namespace {

// The release store pairs with the acquire load, so a thread that reads the pointer also sees the
// manager's construction completed.
constinit std::atomic<CMessengerManager*> g_RemotePcMessengerManager{nullptr};

constexpr int32_t kMaximumJobId = 0x7FFF;

// The value of the source's property of that name, empty when it has none.
CStdStr PropertyText(CDevice& device, const char* name) {
  const IProperty* property = device.FindProperty(name, false, false);
  return property != nullptr ? property->GetValueText() : CStdStr();
}

}  // namespace

CMessengerManager::CMessengerManager(bool quiet) : CObvCoreNotifyListener(quiet), m_Quiet(quiet) {
  m_Name = "Messenger Manager";
  // The job lock serialises; a listener's own section would order it before the job lock.
  m_Serialize = false;
  if (!m_Quiet) {
    AddFilterTriple(2, 13, CMessenger::kReceivedResult);
    AddFilterTriple(2, 13, CMessenger::kErrorResult);
  }
}

CMessengerManager::~CMessengerManager() {
  // No result may reach the table once it starts to go.
  if (!m_Quiet) NotifyRemoveListener(this);
  CloseAllJobs();
}

int32_t CMessengerManager::AddJob(const char* server, int32_t serverPort, bool useProxy, const char* proxyServer,
                                  int32_t proxyPort, int32_t timeoutMs, const char* path, const CDataArray& body,
                                  bool notify, os::CEvent* doneEvent, int32_t okNotifyId, int32_t errorNotifyId,
                                  const CMultiArray<CDataArray>& parts, CDevice* source, int32_t reuseId,
                                  CTimeInterval linger, const char* expectedElement) {
  return StartJob(nullptr, nullptr, false, server, serverPort, useProxy, proxyServer, proxyPort, timeoutMs, path, body,
                  notify, doneEvent, okNotifyId, errorNotifyId, parts, source, reuseId, linger, expectedElement);
}

int32_t CMessengerManager::AddJobToServer(const char* userName, const char* password, const char* server,
                                          int32_t serverPort, bool useProxy, const char* proxyServer,
                                          int32_t proxyPort, int32_t timeoutMs, const char* path,
                                          const CDataArray& body, bool notify, os::CEvent* doneEvent,
                                          int32_t okNotifyId, int32_t errorNotifyId,
                                          const CMultiArray<CDataArray>& parts, CDevice* source, int32_t reuseId,
                                          CTimeInterval linger) {
  // The true flag marks the credentials as given even when both are null, so those of the source
  // are not used; the null element lets any reply count as received.
  return StartJob(userName, password, true, server, serverPort, useProxy, proxyServer, proxyPort, timeoutMs, path,
                  body, notify, doneEvent, okNotifyId, errorNotifyId, parts, source, reuseId, linger, nullptr);
}

int32_t CMessengerManager::StartJob(const char* userName, const char* password, bool credentialsGiven,
                                    const char* server, int32_t serverPort, bool useProxy, const char* proxyServer,
                                    int32_t proxyPort, int32_t timeoutMs, const char* path, const CDataArray& body,
                                    bool notify, os::CEvent* doneEvent, int32_t okNotifyId, int32_t errorNotifyId,
                                    const CMultiArray<CDataArray>& parts, CDevice* source, int32_t reuseId,
                                    CTimeInterval linger, const char* expectedElement) {
  const CDateTime now = CDateTime::Now();
  PurgeExpiredJobs(now, -1);

  // Held to the end, so that OnNotify, which needs the same lock, cannot store a fast reply in a
  // half-filled entry and no purge can take the entry meanwhile.
  CSimpleLockGuard guard(m_JobLock);
  // A job that the purge above has just removed is not revived: the request then starts under a
  // fresh id, so the caller must go by the returned one.
  int32_t index = reuseId != -1 ? FindJob(reuseId) : -1;
  if (index < 0) {
    const int32_t id = TakeNextId();
    if (id < 0) {
      CLogRouter::GetInstance()->Log(nullptr, "AddJob: Every job id is in use", eLogError, "Messenger Manager");
      return -1;
    }
    SMessengerJob job;
    job.id = id;
    job.messenger = new CMessenger();
    m_Jobs.push_back(job);
    index = static_cast<int32_t>(m_Jobs.size()) - 1;
  }
  SMessengerJob& job = m_Jobs[static_cast<size_t>(index)];
  const CStdStr serverText(server);
  job.server = serverText;
  job.notify = notify;
  job.doneEvent = doneEvent;
  job.okNotifyId = okNotifyId;
  job.errorNotifyId = errorNotifyId;
  job.timeout = CTimeInterval(int64_t{timeoutMs} * kTicksPerMillisecond);
  job.linger = linger;
  job.startTime = now;
  job.finishTime = CDateTime();
  job.done = false;
  // Disowns a delivery still running for the previous result: EndDelivery passes over the entry
  // while this is false and leaves the new request's event unset.
  job.delivering = false;
  job.replyHeader.Release();
  job.replyBody.Release();
  job.failure.clear();
  job.parts = parts;

  CMessenger& messenger = *job.messenger;
  messenger.SetAutoOpen(false);
  CStdStr name;
  if (source != nullptr) {
    name.Format("%s Messenger %d (%s)", source->GetFullName().c_str(), job.id, serverText.c_str());
  } else {
    name.Format("Messenger %d (%s)", job.id, serverText.c_str());
  }
  messenger.SetName(name.c_str());
  if (credentialsGiven) {
    messenger.SetCredentials(userName, password);
  } else if (source != nullptr && source->GetTypeCode() == eDeviceTypeRemotePcInterrogator) {
    messenger.SetCredentials(PropertyText(*source, "User Name").c_str(), PropertyText(*source, "Password").c_str());
  }
  if (!messenger.IsCreated()) messenger.Create(nullptr, nullptr, nullptr);
  if (auto* port = dynamic_cast<CTcpIpPort*>(messenger.GetPort())) {
    port->SetServerName(server);
    port->SetServerPort(serverPort);
    port->SetUseProxy(useProxy);
    port->SetProxyServerName(proxyServer);
    port->SetProxyPort(proxyPort);
    port->SetReceiveTimeout(static_cast<uint32_t>(timeoutMs));
  }
  if (source != nullptr) {
    CLogRouter& router = *CLogRouter::GetInstance();
    router.CopyLevels(&messenger, source);
    if (messenger.GetPort() != nullptr && source->GetPort() != nullptr)
      router.CopyLevels(messenger.GetPort(), source->GetPort());
    if (messenger.GetPacketiser() != nullptr && source->GetPacketiser() != nullptr)
      router.CopyLevels(messenger.GetPacketiser(), source->GetPacketiser());
    if (messenger.GetFlowController() != nullptr && source->GetFlowController() != nullptr)
      router.CopyLevels(messenger.GetFlowController(), source->GetFlowController());
  }
  messenger.SetAutoOpen(true);
  // Set on each start, null included, because the messenger keeps the element for its following
  // replies: a reused job would otherwise be judged by its former one.
  messenger.SetExpectedElement(expectedElement);
  messenger.FetchPage(path, body, nullptr);
  return job.id;
}

int32_t CMessengerManager::TakeNextId() {
  for (int32_t tries = 0; tries < kMaximumJobId; ++tries) {
    const int32_t id = m_NextId;
    // Steps through 1 to 32767 and wraps: 5 gives 6, and 32767 % 32767 + 1 gives 1. The counter
    // also moves past an id in use, so one full round of the loop tries each id once.
    m_NextId = id % kMaximumJobId + 1;
    // A lingering job keeps its id: the next one must not answer for it.
    if (FindJob(id) < 0) return id;
  }
  return -1;
}

int32_t CMessengerManager::FindJob(int32_t id) const {
  for (size_t i = 0; i < m_Jobs.size(); ++i) {
    if (m_Jobs[i].id == id) return static_cast<int32_t>(i);
  }
  return -1;
}

bool CMessengerManager::WaitForJobResult(int32_t id, CDataArray& header, CDataArray& body,
                                         CMultiArray<CDataArray>* parts, CTimeInterval timeout, os::CEvent* stop,
                                         bool purge) {
  CStdStr server;
  return WaitForJobResult(id, header, body, server, parts, timeout, stop, purge);
}

bool CMessengerManager::WaitForJobResult(int32_t id, CDataArray& header, CDataArray& body, CStdStr& server,
                                         CMultiArray<CDataArray>* parts, CTimeInterval timeout, os::CEvent* stop,
                                         bool purge, CStdStr* failure) {
  const CDateTime start = CDateTime::Now();
  CDateTime now = start;
  bool got = false;
  bool mayPurge = true;
  // Under the job lock: copies what the job holds; false when it is gone.
  const auto read = [&](SMessengerJob& job) {
    if (job.done) {
      header = job.replyHeader;
      body = job.replyBody;
      server = job.server;
      if (failure != nullptr) *failure = job.failure;
      got = true;
    }
    if (parts != nullptr) *parts = job.parts;
    if (job.messenger->IsDeviceThread()) mayPurge = false;
  };
  while (now >= start) {  // not when the clock went back
    // Counted from the first start, so repeated waits share one time-out: with 500 ms given and
    // 200 ms spent, the next wait lasts at most 300 ms.
    const CTimeInterval remaining = timeout - (now - start);
    std::shared_ptr<os::CEvent> waitEvent;
    {
      CSimpleLockGuard guard(m_JobLock);
      const int32_t index = FindJob(id);
      if (index < 0) break;
      SMessengerJob& job = m_Jobs[static_cast<size_t>(index)];
      read(job);
      if (got || timeout.IsZero() || remaining.GetValue() <= 0) break;
      // Shared with the table entry: OnNotify sets the event through the entry, and this reference
      // keeps it alive if the entry is removed during the wait.
      waitEvent = std::make_shared<os::CEvent>(os::EResetPolicy::Manual);
      job.waitEvent = waitEvent;
    }
    const auto milliseconds = static_cast<uint32_t>(remaining.GetValue() / kTicksPerMillisecond);
    // The job's event stands first, so 0 means that its result is in; the stop event, a time-out
    // or a failure gives another value.
    const uint32_t result = stop != nullptr ? os::WaitForMultipleObjects({waitEvent.get(), stop}, os::EWaitMode::Any,
                                                                         milliseconds)
                                            : os::WaitForSingleObject(*waitEvent, milliseconds);
    {
      CSimpleLockGuard guard(m_JobLock);
      const int32_t index = FindJob(id);
      if (index >= 0) {
        SMessengerJob& job = m_Jobs[static_cast<size_t>(index)];
        // Must be cleared before the purge below, which skips an entry that has an event. The
        // comparison leaves alone an event that a later waiter has put in its place.
        if (job.waitEvent == waitEvent) job.waitEvent.reset();
        // Read in the same step that ends the wait: once the event is gone, a purge may
        // take the finished job.
        if (result == 0) read(job);
      }
      now = CDateTime::Now();
    }
    // A zero result without a reply means that the job was started anew or removed between the
    // signal and the lock; the loop then waits for the rest of the time or stops at the lookup.
    if (got || result != 0) break;  // the stop event, the time-out or a failure end it too
  }
  // With the purge flag the job goes even when no result came, so a timed-out wait also ends the
  // pending request.
  if (mayPurge) PurgeExpiredJobs(now, purge ? id : -1);
  return got;
}

void CMessengerManager::PurgeExpiredJobs(CDateTime now, int32_t id) {
  // Each pass removes at most one entry and then scans again from the front, because the table may
  // change while the lock is released to close the messenger.
  for (;;) {
    CMessenger* removed = nullptr;
    {
      CSimpleLockGuard guard(m_JobLock);
      for (size_t i = 0; i < m_Jobs.size(); ++i) {
        const SMessengerJob& job = m_Jobs[i];
        // These two conditions hold back a removal by id too; the linger and a running delivery,
        // tested below, only hold back expiry.
        if (job.waitEvent != nullptr || job.messenger->IsDeviceThread()) continue;
        bool remove = id != -1 && job.id == id;
        if (!remove && !job.linger.IsZero() && !job.delivering) {
          // Whichever time comes first counts. Started at 0 s with a 30 s time-out and a 60 s
          // linger, an unanswered job may go at 90 s; answered at 5 s, it may go at 65 s.
          remove = (!job.startTime.IsZero() && job.startTime + job.timeout + job.linger <= now) ||
                   (!job.finishTime.IsZero() && job.finishTime + job.linger <= now);
        }
        if (remove) {
          removed = job.messenger;
          m_Jobs.erase(m_Jobs.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
    }
    if (removed == nullptr) return;
    CloseMessengers({removed});
  }
}

bool CMessengerManager::JobExists(int32_t id) {
  CSimpleLockGuard guard(m_JobLock);
  return FindJob(id) >= 0;
}

// Takes the entries regardless of waiters, deliveries or the calling thread, so it must not run on
// a messenger's own thread.
void CMessengerManager::CloseAllJobs() {
  std::vector<CMessenger*> messengers;
  {
    // Taken out first: nothing else reaches a messenger that is being closed.
    CSimpleLockGuard guard(m_JobLock);
    for (const SMessengerJob& job : m_Jobs) messengers.push_back(job.messenger);
    m_Jobs.clear();
  }
  CloseMessengers(messengers);
}

void CMessengerManager::CloseMessengers(const std::vector<CMessenger*>& messengers) {
  for (CMessenger* messenger : messengers) {
    messenger->Close(true, false);
    delete messenger;
  }
}

void CMessengerManager::OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) {
  if (Group != 2 || Category != 13 || (NotifyID != CMessenger::kReceivedResult && NotifyID != CMessenger::kErrorResult))
    return;
  const CDateTime now = CDateTime::Now();
  const CMessenger* messenger = nullptr;
  int32_t id = 0;
  int32_t notifyId = 0;
  {
    CSimpleLockGuard guard(m_JobLock);
    SMessengerJob* job = nullptr;
    for (SMessengerJob& candidate : m_Jobs) {
      // The caller comes as an untyped address, so the messenger is first converted to the base
      // class it is compared as; its address as a CMessenger may differ.
      if (static_cast<CPropertyManager*>(candidate.messenger) == pCaller) job = &candidate;
    }
    if (job == nullptr) return;
    job->replyHeader = job->messenger->GetReplyHeader();
    job->replyBody = job->messenger->GetReplyBody();
    job->failure = NotifyID == CMessenger::kErrorResult ? job->messenger->GetFailure() : CStdStr();
    // Set together with the reply and before the event, all under the lock: a woken waiter that
    // gets the lock finds the complete result.
    job->done = true;
    job->finishTime = now;
    if (job->waitEvent != nullptr) job->waitEvent->Set();
    if (!job->notify) {
      if (job->doneEvent != nullptr) job->doneEvent->Set();
      return;
    }
    // The listeners may run long after the result came (the machine is busy, or one of them
    // waits for its turn behind others): until they have returned the result must not
    // expire, or they find nothing although the server answered.
    job->delivering = true;
    // Copied for use after the lock is released, when the entry may move or go. The messenger
    // pointer then serves only to recognise the job and is not dereferenced.
    messenger = job->messenger;
    id = job->id;
    notifyId = NotifyID == CMessenger::kReceivedResult ? job->okNotifyId : job->errorNotifyId;
  }
  // Ends the delivery also when a listener throws: the job must not stay for ever.
  struct SDelivery {
    CMessengerManager& Manager;
    const CMessenger* Messenger;
    ~SDelivery() { Manager.EndDelivery(Messenger); }
  } delivery{*this, messenger};
  // Posted outside the job lock: a listener may take locks that a thread adding a job holds.
  CObvCoreNotifyRouter::GetInstance()->Post(reinterpret_cast<void*>(static_cast<intptr_t>(id)), 2, 13, notifyId, 0,
                                            "Messenger Manager");
}

void CMessengerManager::EndDelivery(const CMessenger* messenger) {
  CSimpleLockGuard guard(m_JobLock);
  for (SMessengerJob& job : m_Jobs) {
    // Started anew by its id meanwhile, the job is pending again and belongs to its new
    // request, event included.
    if (job.messenger != messenger || !job.delivering) continue;
    job.delivering = false;
    // Set under the lock and only through an entry still in the table: once its job is purged, the
    // manager no longer touches the caller's event.
    if (job.doneEvent != nullptr) job.doneEvent->Set();
    return;
  }
}

CMessengerManager* GetRemotePcMessengerManager() { return g_RemotePcMessengerManager.load(std::memory_order_acquire); }

void SetRemotePcMessengerManager(CMessengerManager* manager) {
  g_RemotePcMessengerManager.store(manager, std::memory_order_release);
}
