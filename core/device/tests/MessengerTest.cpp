// Messenger jobs against the fake recording server: results and their notification, the
// Digest answers and their bound, job ids, linger, waiters and closing.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/device/Messenger.h"
#include "core/device/MessengerManager.h"
#include "core/remote/tests/support/RecordingServerPeers.h"
#include "core/runtime/ApplicationManager.h"
#include "platform/os/Event.h"

namespace {

constexpr int32_t kMessengerOk = 101;
constexpr int32_t kMessengerError = 102;
constexpr int32_t kTimeoutMs = 30000;

// One job notification and what the listener read at once on the messenger's thread.
struct SMessengerNotice {
  int32_t NotifyId = 0;
  uint16_t Data = 0;
  bool Got = false;
  std::string Header;
  std::string Body;
  std::string Server;
  bool ExistsAfter = false;
};

class CJobListener : public CObvCoreNotifyListener {
 public:
  explicit CJobListener(CMessengerManager& manager, std::mutex* handlerLock = nullptr)
      : m_Manager(manager), m_HandlerLock(handlerLock) {
    m_Serialize = false;
    AddFilterTriple(2, 13, kMessengerOk);
    AddFilterTriple(2, 13, kMessengerError);
  }
  ~CJobListener() override { NotifyRemoveListener(this); }

  void OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) override {
    const auto id = static_cast<int32_t>(reinterpret_cast<intptr_t>(pCaller));
    if (m_HandlerLock != nullptr) {
      m_Entered = true;
      m_Changed.notify_all();
      std::lock_guard<std::mutex> hold(*m_HandlerLock);
    }
    SMessengerNotice notice;
    notice.NotifyId = NotifyID;
    notice.Data = Data;
    CDataArray header;
    CDataArray body;
    CStdStr server;
    notice.Got = m_Manager.WaitForJobResult(id, header, body, server, nullptr, CTimeInterval(), nullptr, true);
    notice.Header = header.ToString();
    notice.Body = body.ToString();
    notice.Server = server;
    notice.ExistsAfter = m_Manager.JobExists(id);
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Notices[id].push_back(notice);
    m_Changed.notify_all();
  }

  // The notices of the job once there are count of them; empty after 30 s without.
  std::vector<SMessengerNotice> WaitFor(int32_t id, size_t count = 1) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_Notices[id].size() >= count; });
    return m_Notices[id].size() >= count ? m_Notices[id] : std::vector<SMessengerNotice>();
  }
  bool WaitUntilEntered() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_Entered.load(); });
  }

 private:
  CMessengerManager& m_Manager;
  std::mutex* m_HandlerLock;
  std::atomic<bool> m_Entered{false};
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::map<int32_t, std::vector<SMessengerNotice>> m_Notices;
};

class CTestMessengerManager : public CMessengerManager {
 public:
  using CMessengerManager::m_NextId;
};

// A job to the server on 127.0.0.1 with the credentials "op" and "pw".
int32_t AddJob(CMessengerManager& manager, int32_t port, const char* path, const char* body = "",
               CTimeInterval linger = CTimeInterval(), int32_t reuseId = -1, os::CEvent* done = nullptr,
               int32_t timeoutMs = kTimeoutMs) {
  CMultiArray<CDataArray> parts;
  parts.Add(CDataArray("part"));
  return manager.AddJobToServer("op", "pw", "127.0.0.1", port, false, "", 0, timeoutMs, path, CDataArray(body), true,
                                done, kMessengerOk, kMessengerError, parts, nullptr, reuseId, linger);
}

std::string Settings(const std::string& auth, const std::string& routes) {
  return "{" + (auth.empty() ? std::string() : "\"auth\": " + auth + ", ") + "\"routes\": " + routes + "}";
}

TEST(Messenger, TheResultIsReadAtOnceOnTheMessengersThread) {
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(Settings("", R"({"/device/get": {"body": "<xml><device/></xml>"}})")));
  CTestMessengerManager manager;
  CJobListener listener(manager);

  struct SCase {
    const char* Path;
    const char* Body;
    const char* Method;
  };
  const SCase cases[] = {{"/device/get?type=9", "", "GET"}, {"/device/get", "<xml><set/></xml>", "POST"}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Method);
    const int32_t id = AddJob(manager, server.Port(), c.Path, c.Body);
    ASSERT_GT(id, 0);
    const std::vector<SMessengerNotice> notices = listener.WaitFor(id);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].NotifyId, kMessengerOk);
    EXPECT_EQ(notices[0].Data, 0);
    EXPECT_TRUE(notices[0].Got);
    EXPECT_EQ(notices[0].Body, "<xml><device/></xml>");
    EXPECT_EQ(notices[0].Header.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << notices[0].Header;
    EXPECT_EQ(notices[0].Server, "127.0.0.1");
    // Asked to purge, the listener on the messenger's thread does not.
    EXPECT_TRUE(notices[0].ExistsAfter);

    SServerRequest request;
    ASSERT_TRUE(server.NextRequest(request));
    EXPECT_EQ(request.Method, c.Method);
    EXPECT_EQ(request.Target, c.Path);
    EXPECT_EQ(request.Body, c.Body);
    EXPECT_EQ(request.Header("User-Agent"), CApplicationManager::GetInstance()->GetIdentity());
    EXPECT_EQ(request.Header("Authorization"), "");

    CDataArray header;
    CDataArray body;
    CMultiArray<CDataArray> parts;
    ASSERT_TRUE(manager.WaitForJobResult(id, header, body, &parts, CTimeInterval(), nullptr, true));
    ASSERT_EQ(parts.GetSize(), 1);
    EXPECT_EQ(parts[0].ToString(), "part");
    EXPECT_FALSE(manager.JobExists(id));
  }
}

// A job told the element it asks for receives only an "xml" document holding it; any other
// 200 is an error whose failure says what came, and a job told nothing receives any reply.
TEST(Messenger, AReplyWithoutTheElementAskedForIsAnErrorNamingWhatCame) {
  struct SCase {
    const char* Reply;     // the route's reply
    const char* Expected;  // the element asked for; null: none
    bool Received;
    const char* Names;  // what the failure holds
  };
  const SCase cases[] = {
      {R"({"headers": {"Content-Type": "text/xml"}, "body": "<xml><server IP=\"1\"/></xml>"})", "server", true, ""},
      {R"({"body": "<?xml version=\"1.0\"?>\r\n<XML><server/></XML>"})", "server", true, ""},
      {R"({"headers": {"Content-Type": "text/xml"}, "body": "<xml><error>busy</error></xml>"})", "server", false,
       "(<xml><error>busy</error></xml>)"},
      {R"({"body": "twelve bytes"})", "server", false, "no Content-Type (twelve bytes)"},
      {R"({"headers": {"Content-Type": "image/png"}, "body": "PNG"})", "server", false, "image/png (PNG)"},
      {R"({"headers": {"Content-Type": "text/xml", "Content-Encoding": "gzip"}, "body": "zipped"})", "server", false,
       "encoded as gzip"},
      {R"({"headers": {"Content-Type": "text/xml"}, "body": "<xml><server>cut"})", "server", false, "cut"},
      {R"({"body": ""})", "server", false, "no Content-Type"},
      {R"({"body": "twelve bytes"})", nullptr, true, ""},
      {R"({"body": "twelve bytes"})", "", true, ""},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.Reply) + " asked " + (c.Expected != nullptr ? c.Expected : "(none)"));
    CFakeRecordingServer server;
    ASSERT_TRUE(server.Start(Settings("", std::string(R"({"/list": )") + c.Reply + "}")));
    CMessengerManager manager;
    CJobListener listener(manager);
    const int32_t id = manager.AddJob("127.0.0.1", server.Port(), false, "", 0, kTimeoutMs, "/list", CDataArray(),
                                      true, nullptr, kMessengerOk, kMessengerError, CMultiArray<CDataArray>(), nullptr,
                                      -1, CTimeInterval(), c.Expected);
    ASSERT_GT(id, 0);
    const std::vector<SMessengerNotice> notices = listener.WaitFor(id);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].NotifyId, c.Received ? kMessengerOk : kMessengerError);
    CDataArray header;
    CDataArray body;
    CStdStr name;
    CStdStr failure;
    manager.WaitForJobResult(id, header, body, name, nullptr, CTimeInterval(), nullptr, true, &failure);
    if (c.Received) {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_NE(failure.find(std::string("answered without a ") + c.Expected + " element: "), CStdStr::npos) << failure;
      EXPECT_NE(failure.find(c.Names), CStdStr::npos) << failure;
    }
  }
}

// A failed request reports one error with the page that came with it, and the job can be
// started again with its id.
TEST(Messenger, AnErrorIsReportedOnceWithItsPage) {
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(Settings(
      "", R"({"/missing": {"status": 404, "reason": "Not Found", "body": "<html>gone</html>"}, "/ok": {"body": "ok"}})")));
  CMessengerManager manager;
  CJobListener listener(manager);
  const int32_t id = AddJob(manager, server.Port(), "/missing");
  ASSERT_EQ(listener.WaitFor(id).size(), 1u);
  ASSERT_EQ(AddJob(manager, server.Port(), "/ok", "", CTimeInterval(), id), id);
  // The second result comes after anything else the first request reported.
  const std::vector<SMessengerNotice> notices = listener.WaitFor(id, 2);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].NotifyId, kMessengerError);
  EXPECT_EQ(notices[0].Body, "<html>gone</html>");
  EXPECT_EQ(notices[0].Header, "");
  EXPECT_EQ(notices[1].NotifyId, kMessengerOk);
  EXPECT_EQ(notices[1].Body, "ok");
}

// Each challenge is answered once, a second time only for a stale nonce; a 401 after that,
// or one without a Digest challenge, ends the job as an error with the page.
TEST(Messenger, ChallengesAreAnsweredWithinTheirBound) {
  struct SCase {
    const char* Mode;
    const char* Password;
    std::vector<std::string> Verdicts;  // of the requests the server receives, in order
    int32_t NotifyId;
  };
  const SCase cases[] = {
      {"check", "pw", {"refused no Authorization", "ok"}, kMessengerOk},
      {"check", "wrong", {"refused no Authorization", "refused response"}, kMessengerError},
      {"forever", "pw", {"refused no Authorization", "refused challenged for ever"}, kMessengerError},
      {"stale-once", "pw", {"refused no Authorization", "refused stale nonce", "ok"}, kMessengerOk},
      {"stale", "pw", {"refused no Authorization", "refused stale nonce", "refused stale nonce"}, kMessengerError},
      {"no-challenge", "pw", {"refused no challenge given"}, kMessengerError},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.Mode) + " " + c.Password);
    CFakeRecordingServer server;
    ASSERT_TRUE(server.Start(Settings(std::string(R"({"scheme": "Digest", "user": "op", "password": ")") + c.Password +
                                          R"(", "realm": "recording server", "mode": ")" + c.Mode + "\"}",
                                      R"({"/storagelocation/get": {"body": "<xml/>"}})")));
    CMessengerManager manager;
    CJobListener listener(manager);
    const int32_t id = AddJob(manager, server.Port(), "/storagelocation/get?all=1");
    const std::vector<SMessengerNotice> notices = listener.WaitFor(id);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].NotifyId, c.NotifyId);
    EXPECT_EQ(notices[0].Body,
              c.NotifyId == kMessengerOk ? "<xml/>" : "<html><body><h1>401 Unauthorized</h1></body></html>");

    SServerRequest request;
    for (const std::string& verdict : c.Verdicts) {
      ASSERT_TRUE(server.NextRequest(request));
      EXPECT_EQ(request.Target, "/storagelocation/get?all=1");
      EXPECT_EQ(request.Auth, verdict);
    }
    // Nothing further came of that job: the next request is the next job's.
    const int32_t next = AddJob(manager, server.Port(), "/next");
    listener.WaitFor(next);
    ASSERT_TRUE(server.NextRequest(request));
    EXPECT_EQ(request.Target, "/next");
  }
}

// The answer's response is the MD5 that Python computes from the values the server logged.
TEST(Messenger, DigestStateIsReusedForThePathWithARisingCount) {
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(Settings(R"({"scheme": "Digest", "user": "op", "password": "pw", "realm": "rec"})",
                                    R"({"/recording/*": {"body": "<xml/>"}, "/device/get": {"body": "<xml/>"}})")));
  CMessengerManager manager;
  CJobListener listener(manager);
  const char* const paths[] = {"/recording/get?id=1", "/recording/get", "/recording/get?id=2&to=3", "/device/get"};
  int32_t id = -1;
  for (size_t i = 0; i < std::size(paths); ++i) {
    id = AddJob(manager, server.Port(), paths[i], "", CTimeInterval(), id);
    const std::vector<SMessengerNotice> notices = listener.WaitFor(id, i + 1);
    ASSERT_EQ(notices.size(), i + 1);
    EXPECT_EQ(notices[i].NotifyId, kMessengerOk) << paths[i];
  }

  std::vector<SServerRequest> accepted;
  std::vector<std::string> verdicts;
  SServerRequest request;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(server.NextRequest(request));
    verdicts.push_back(request.Auth);
    if (request.Auth == "ok") accepted.push_back(request);
  }
  // A challenge for the first request and for the other path; the rest pass at once.
  EXPECT_EQ(verdicts, (std::vector<std::string>{"refused no Authorization", "ok", "ok", "ok",
                                                "refused no Authorization", "ok"}));
  ASSERT_EQ(accepted.size(), 4u);
  const std::string clientNonce = DigestParameter(accepted[0].Header("Authorization"), "cnonce");
  for (size_t i = 0; i < 3; ++i) {
    const std::string answer = accepted[i].Header("Authorization");
    SCOPED_TRACE(answer);
    EXPECT_EQ(DigestParameter(answer, "nc"), "0000000" + std::to_string(i + 1));
    EXPECT_EQ(DigestParameter(answer, "cnonce"), clientNonce);
    EXPECT_EQ(DigestParameter(answer, "uri"), accepted[i].Target);
    EXPECT_EQ(DigestParameter(answer, "response"),
              PythonDigestResponse(DigestParameter(answer, "username"), DigestParameter(answer, "realm"), "pw", "GET",
                                   DigestParameter(answer, "uri"), DigestParameter(answer, "nonce"),
                                   DigestParameter(answer, "nc"), DigestParameter(answer, "cnonce")));
  }
  EXPECT_EQ(DigestParameter(accepted[3].Header("Authorization"), "nc"), "00000001");
}

TEST(Messenger, JobIdsWrapAndSkipThoseInUse) {
  socket_peers::CRefusingPort refusing;
  CTestMessengerManager manager;
  CJobListener listener(manager);
  manager.m_NextId = 32766;
  EXPECT_EQ(AddJob(manager, refusing.Port(), "/a"), 32766);
  EXPECT_EQ(AddJob(manager, refusing.Port(), "/b"), 32767);
  EXPECT_EQ(AddJob(manager, refusing.Port(), "/c"), 1);
  manager.m_NextId = 32766;
  EXPECT_EQ(AddJob(manager, refusing.Port(), "/d"), 2);
  for (const int32_t id : {32766, 32767, 1, 2}) {
    const std::vector<SMessengerNotice> notices = listener.WaitFor(id);
    ASSERT_EQ(notices.size(), 1u) << id;
    EXPECT_EQ(notices[0].NotifyId, kMessengerError);
  }
}

TEST(Messenger, AFinishedJobLingersThenGoes) {
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(Settings("", R"({"/a": {"body": "a"}})")));
  CMessengerManager manager;
  os::CEvent done(os::EResetPolicy::Manual);

  const CDateTime before = CDateTime::Now();
  const int32_t lingering = AddJob(manager, server.Port(), "/a", "", CTimeInterval(0, 0, 0, 0, 1, 0), -1, &done);
  ASSERT_EQ(os::WaitForSingleObject(done, kTimeoutMs), 0u);
  const CDateTime after = CDateTime::Now();
  manager.PurgeExpiredJobs(before + CTimeInterval(0, 0, 0, 0, 0, 900), -1);
  CDataArray header;
  CDataArray body;
  ASSERT_TRUE(manager.WaitForJobResult(lingering, header, body, nullptr, CTimeInterval(), nullptr, false));
  EXPECT_EQ(body.ToString(), "a");
  manager.PurgeExpiredJobs(after + CTimeInterval(0, 0, 0, 0, 1, 0), -1);
  EXPECT_FALSE(manager.JobExists(lingering));

  // Without a linger only a purge by its id removes it.
  done.Reset();
  const int32_t kept = AddJob(manager, server.Port(), "/a", "", CTimeInterval(), -1, &done);
  ASSERT_EQ(os::WaitForSingleObject(done, kTimeoutMs), 0u);
  manager.PurgeExpiredJobs(CDateTime::Now() + CTimeInterval(0, 1, 0, 0, 0, 0), -1);
  EXPECT_TRUE(manager.JobExists(kept));
  manager.PurgeExpiredJobs(CDateTime::Now(), kept);
  EXPECT_FALSE(manager.JobExists(kept));
}

// A server that answers "/a", and a listener whose handler waits for a lock the test may hold.
class MessengerHeldHandler : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Start(Settings("", R"({"/a": {"body": "a"}})"))); }

  CFakeRecordingServer server;
  CMessengerManager manager;
  std::mutex handlerLock;
  CJobListener listener{manager, &handlerLock};
};

// On a busy machine the thread that hands a result to the job notification's listeners may
// run long after the result came. Until they have had their turn the result stays, whatever
// the clock of a purge from another thread says; afterwards the linger applies as before.
TEST_F(MessengerHeldHandler, AResultStaysUntilItsNotificationWasHandled) {
  os::CEvent done(os::EResetPolicy::Manual);
  int32_t id = -1;
  {
    std::unique_lock<std::mutex> hold(handlerLock);
    id = AddJob(manager, server.Port(), "/a", "", CTimeInterval(0, 0, 0, 0, 1, 0), -1, &done);
    ASSERT_TRUE(listener.WaitUntilEntered());
    // A day past the result, its linger and the job's time-out.
    const CDateTime late = CDateTime::Now() + CTimeInterval(0, 1, 0, 0, 0, 0);
    std::promise<void> purged;
    std::thread purger([&] {
      manager.PurgeExpiredJobs(late, -1);
      purged.set_value();
    });
    // A purge that took the job would wait for the held listener's thread to end.
    EXPECT_EQ(purged.get_future().wait_for(std::chrono::milliseconds(kTimeoutMs)), std::future_status::ready);
    EXPECT_TRUE(manager.JobExists(id));
    hold.unlock();
    purger.join();
  }
  const std::vector<SMessengerNotice> notices = listener.WaitFor(id);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].Got);
  EXPECT_EQ(notices[0].Body, "a");

  // The done event comes once the listeners are through; from then on the job expires.
  ASSERT_EQ(os::WaitForSingleObject(done, kTimeoutMs), 0u);
  manager.PurgeExpiredJobs(CDateTime::Now() + CTimeInterval(0, 0, 0, 0, 1, 0), -1);
  EXPECT_FALSE(manager.JobExists(id));
}

TEST(Messenger, AWaiterIsWokenByTheResult) {
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(Settings("", R"({"/slow": {"body": "late", "delay_ms": 300}, "/silent": {"silent": true}})")));
  CMessengerManager manager;
  const int32_t id = AddJob(manager, server.Port(), "/slow");
  CDataArray header;
  CDataArray body;
  CStdStr name;
  // Woken by the result: a wait that ran out would return false.
  ASSERT_TRUE(manager.WaitForJobResult(id, header, body, name, nullptr, CTimeInterval(0, 0, 0, 10, 0, 0), nullptr,
                                       false));
  EXPECT_EQ(body.ToString(), "late");
  EXPECT_EQ(name, "127.0.0.1");
  // Asked afterwards without waiting, the result is still there.
  ASSERT_TRUE(manager.WaitForJobResult(id, header, body, nullptr, CTimeInterval(), nullptr, true));
  EXPECT_FALSE(manager.JobExists(id));

  // The stop event ends a wait for a job that has no result.
  const int32_t silent = AddJob(manager, server.Port(), "/silent");
  os::CEvent stop(os::EResetPolicy::Manual, os::EInitialState::Signalled);
  EXPECT_FALSE(manager.WaitForJobResult(silent, header, body, nullptr, CTimeInterval(0, 0, 0, 10, 0, 0), &stop, false));
  EXPECT_TRUE(manager.JobExists(silent));
  EXPECT_FALSE(manager.WaitForJobResult(12345, header, body, nullptr, CTimeInterval(0, 0, 0, 10, 0, 0), nullptr, false));
}

TEST(Messenger, CloseAllJobsEndsRequestsToASilentPeer) {
  socket_peers::CListeningPeer silent;
  ASSERT_TRUE(socket_peers::StartSilentListener(silent));
  CMessengerManager manager;
  std::vector<int32_t> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(AddJob(manager, silent.Port(), "/hang", "", CTimeInterval(), -1, nullptr, 600000));
    ASSERT_TRUE(silent.WaitFor("accepting connection"));
  }
  manager.CloseAllJobs();
  for (const int32_t id : ids) EXPECT_FALSE(manager.JobExists(id));
}

// A handler that takes a lock of its own while a thread holding that lock adds a job.
TEST_F(MessengerHeldHandler, AHandlerMayTakeALockThatAnAddingThreadHolds) {
  int32_t second = -1;
  int32_t first = -1;
  {
    std::lock_guard<std::mutex> hold(handlerLock);
    first = AddJob(manager, server.Port(), "/a");
    ASSERT_TRUE(listener.WaitUntilEntered());
    second = AddJob(manager, server.Port(), "/a");
  }
  EXPECT_GT(second, 0);
  const std::vector<SMessengerNotice> notices = listener.WaitFor(first);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].Got);
  EXPECT_EQ(listener.WaitFor(second).size(), 1u);
}

TEST(Messenger, JobsAreAddedWaitedForAndPurgedFromSeveralThreads) {
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(Settings("", R"({"/a": {"body": "a"}})")));
  CMessengerManager manager;
  CJobListener listener(manager);
  std::atomic<int> results{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 4; ++i) {
        const int32_t id = AddJob(manager, server.Port(), "/a", "", CTimeInterval(0, 0, 0, 0, 30, 0));
        CDataArray header;
        CDataArray body;
        if (manager.WaitForJobResult(id, header, body, nullptr, CTimeInterval(0, 0, 0, 0, 30, 0), nullptr, true) &&
            body.ToString() == "a")
          ++results;
        manager.PurgeExpiredJobs(CDateTime::Now(), -1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(results.load(), 16);
  manager.CloseAllJobs();
}

}  // namespace
