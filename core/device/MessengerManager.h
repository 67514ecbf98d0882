#pragma once
// The table of messenger jobs: one-shot HTTP requests to recording servers (or any HTTP
// server), each run by its own CMessenger on the messenger's thread, whose reply stays in
// the table until somebody collects it or it expires.
//
// AddJob never blocks on the request. The caller learns of the result by a notification
// (the job id as the source, Group 2, Category 13, the job's ok or error NotifyID, Data 0),
// by its own event, or by WaitForJobResult. The notification is posted after the result is
// stored and the job lock released, from the messenger's thread: a listener may read the
// result at once (WaitForJobResult with a zero time-out) and may take locks of its own. The
// result does not expire before every listener has returned, however late that is; the
// caller's event is set after that.
//
// Job ids run 1 to 32767 and then start again at 1; ids still in the table are skipped.
//
// Threads and locks: any thread may add, wait, purge and close. Lock order: the job lock,
// then a messenger's locks. A messenger is never closed or deleted with the job lock held,
// nor from its own thread: the purges skip a job whose messenger runs the calling thread,
// and WaitForJobResult called from that thread does not purge. One thread at a time may
// wait on a job. The job notification is posted with no lock of the manager held; the end
// of its delivery, once the listeners have returned, takes the job lock alone.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/DataArray.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/NotifyListener.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TimeInterval.h"

class CDevice;
class CMessenger;
namespace os {
class CEvent;
}  // namespace os

struct SMessengerJob {
  int32_t id = 0;
  CMessenger* messenger = nullptr;  // owned by the table entry
  CStdStr server;
  bool notify = false;
  int32_t okNotifyId = 0;
  int32_t errorNotifyId = 0;
  os::CEvent* doneEvent = nullptr;  // the caller's, set when the result is in and announced
  CTimeInterval timeout;
  // How long a finished or timed-out job stays before it may be purged; zero: until purged
  // by its id.
  CTimeInterval linger;
  CDateTime startTime;
  CDateTime finishTime;  // zero while pending
  bool done = false;
  // The job notification is being handed to its listeners: the job does not expire.
  bool delivering = false;
  CDataArray replyHeader;
  CDataArray replyBody;
  // Why an error result failed, as its messenger told it; empty for a received result.
  CStdStr failure;
  // The event of the thread waiting in WaitForJobResult, owned by that thread.
  std::shared_ptr<os::CEvent> waitEvent;
  CMultiArray<CDataArray> parts;  // the caller's, carried with the job
};

class CMessengerManager : public CObvCoreNotifyListener {
 public:
  // Unless quiet, listens to the messengers' results (2, 13, 11) and (2, 13, 12).
  explicit CMessengerManager(bool quiet = false);
  ~CMessengerManager() override;
  CMessengerManager(const CMessengerManager&) = delete;
  CMessengerManager& operator=(const CMessengerManager&) = delete;

  // Starts the request (a POST when the body is not empty) on a new job, or again on the
  // job with reuseId when it is in the table. With an expected element, a reply that is not
  // an "xml" document holding that element is an error result (see CMessenger). With a
  // source device the messenger is named after it, takes its log levels and, for a remote PC
  // interrogator, its credentials. The job id, -1 when every id is in use.
  int32_t AddJob(const char* server, int32_t serverPort, bool useProxy, const char* proxyServer, int32_t proxyPort,
                 int32_t timeoutMs, const char* path, const CDataArray& body, bool notify, os::CEvent* doneEvent,
                 int32_t okNotifyId, int32_t errorNotifyId, const CMultiArray<CDataArray>& parts, CDevice* source,
                 int32_t reuseId, CTimeInterval linger, const char* expectedElement = nullptr);
  // The same with the credentials given.
  int32_t AddJobToServer(const char* userName, const char* password, const char* server, int32_t serverPort,
                         bool useProxy, const char* proxyServer, int32_t proxyPort, int32_t timeoutMs, const char* path,
                         const CDataArray& body, bool notify, os::CEvent* doneEvent, int32_t okNotifyId,
                         int32_t errorNotifyId, const CMultiArray<CDataArray>& parts, CDevice* source, int32_t reuseId,
                         CTimeInterval linger);

  // True when the job has a result: its header, body, server text and (when asked) parts
  // are copied out. Waits up to the time-out for a pending job, ending early on the stop
  // event. Afterwards purges the expired jobs, and this one with the purge flag (not on
  // the job's own messenger thread). With failure, an error result's reason is copied too.
  bool WaitForJobResult(int32_t id, CDataArray& header, CDataArray& body, CStdStr& server,
                        CMultiArray<CDataArray>* parts, CTimeInterval timeout, os::CEvent* stop, bool purge,
                        CStdStr* failure = nullptr);
  bool WaitForJobResult(int32_t id, CDataArray& header, CDataArray& body, CMultiArray<CDataArray>* parts,
                        CTimeInterval timeout, os::CEvent* stop, bool purge);

  // Removes the job with the id (-1: none) and the jobs whose linger has passed at now;
  // not a job being waited on, nor one whose messenger runs the calling thread. A job whose
  // notification is still being handled does not expire.
  void PurgeExpiredJobs(CDateTime now, int32_t id);
  bool JobExists(int32_t id);
  // Closes every messenger, pending or not, and empties the table.
  void CloseAllJobs();

  void OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) override;

 protected:
  // The id the next new job tries first (job lock).
  int32_t m_NextId = 1;

 private:
  int32_t StartJob(const char* userName, const char* password, bool credentialsGiven, const char* server,
                   int32_t serverPort, bool useProxy, const char* proxyServer, int32_t proxyPort, int32_t timeoutMs,
                   const char* path, const CDataArray& body, bool notify, os::CEvent* doneEvent, int32_t okNotifyId,
                   int32_t errorNotifyId, const CMultiArray<CDataArray>& parts, CDevice* source, int32_t reuseId,
                   CTimeInterval linger, const char* expectedElement);
  // The next id not in the table, -1 when there is none (job lock).
  int32_t TakeNextId();
  // Index of the job, -1 when absent (job lock).
  int32_t FindJob(int32_t id) const;
  // The end of the job notification of the messenger's result: the job may expire from
  // now on, and the caller's event is set. Nothing when the job was purged or started anew.
  void EndDelivery(const CMessenger* messenger);
  // Closes and deletes messengers taken out of the table, holding no lock.
  static void CloseMessengers(const std::vector<CMessenger*>& messengers);

  bool m_Quiet;
  CSimpleLock m_JobLock{"CMessengerManager::m_JobLock"};
  std::vector<SMessengerJob> m_Jobs;  // in creation order
};

// The remote PC manager's messenger manager, on which the core interface's messenger
// operations work. The manager registers it while it exists (tests register their own);
// null while none is. Registration happens during start-up and shutdown.
CMessengerManager* GetRemotePcMessengerManager();
void SetRemotePcMessengerManager(CMessengerManager* manager);
