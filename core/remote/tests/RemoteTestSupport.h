#pragma once
// What the interrogator and status-monitor tests share: a collector of the notifications
// they post, devices with a clock the test sets, and the server's credentials.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/device/ServerCredentials.h"
#include "core/remote/RemotePcInterrogator.h"
#include "core/remote/RemoteStatusMonitor.h"
#include "core/runtime/NotifyListener.h"

struct SNotice {
  void* Caller = nullptr;
  int32_t Group = 0;
  int32_t Category = 0;
  int32_t NotifyId = 0;
  uint16_t Data = 0;
  bool operator==(const SNotice& other) const = default;
};

// Every notification of the given (group, category, NotifyID) triples, in order.
class CNoticeCollector : public CObvCoreNotifyListener {
 public:
  explicit CNoticeCollector(const std::vector<std::pair<int32_t, int32_t>>& categoryAndIds, int32_t group = 2) {
    m_Serialize = false;
    for (const auto& [category, notifyId] : categoryAndIds) AddFilterTriple(group, category, notifyId);
  }
  ~CNoticeCollector() override { NotifyRemoveListener(this); }

  void OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Notices.push_back({pCaller, Group, Category, NotifyID, Data});
    m_Changed.notify_all();
  }

  std::vector<SNotice> Take() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(m_Notices, {});
  }
  // True once the predicate holds for the notices so far (30 s at most).
  template <class TPredicate>
  bool WaitUntil(TPredicate predicate) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return predicate(m_Notices); });
  }
  size_t CountOf(int32_t notifyId) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    size_t count = 0;
    for (const SNotice& notice : m_Notices) count += notice.NotifyId == notifyId ? 1 : 0;
    return count;
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::vector<SNotice> m_Notices;
};

// A clock the test moves; 0 reads the real one.
class CTestClock {
 public:
  CDateTime Read() const {
    const uint64_t value = m_Ticks.load();
    return value != 0 ? CDateTime(value) : CDateTime::Now();
  }
  void Set(uint64_t ticks) { m_Ticks.store(ticks); }
  void AdvanceMs(int64_t ms) { m_Ticks.fetch_add(static_cast<uint64_t>(ms * 10000)); }

 private:
  std::atomic<uint64_t> m_Ticks{0};
};

class CTestInterrogator : public CRemotePcInterrogator {
 public:
  CTestClock Clock;
  // A test that ends early leaves the device open: its thread ends before the clock and the
  // overrides it calls go.
  ~CTestInterrogator() override { Close(true, false); }
  using CRemotePcInterrogator::m_ErrorStatus;

 protected:
  CDateTime GetNow() override { return Clock.Read(); }
};

class CTestStatusMonitor : public CRemoteStatusMonitor {
 public:
  CTestClock Clock;
  // Closed as the test interrogator is.
  ~CTestStatusMonitor() override { Close(true, false); }

 protected:
  CDateTime GetNow() override { return Clock.Read(); }
};

// The credentials of every server, as the remote PC manager would give them.
class CFixedServerCredentials : public IServerCredentials {
 public:
  CFixedServerCredentials(std::string user, std::string password)
      : m_User(std::move(user)), m_Password(std::move(password)) {
    SetServerCredentials(this);
  }
  ~CFixedServerCredentials() { SetServerCredentials(nullptr); }
  bool FindServerCredentials(const char* serverName, CStdStr& userName, CStdStr& password) override {
    userName = m_User;
    password = m_Password;
    return true;
  }

 private:
  std::string m_User;
  std::string m_Password;
};

// A reply block as the HTTP packetiser hands it over.
inline CCommandBlock MakeReply(const std::string& header, const std::string& body) {
  CCommandBlock reply;
  reply.Command = CDataArray(header.c_str());
  reply.Data = CDataArray(body.c_str());
  return reply;
}

inline CCommandBlock Described(const char* description) {
  CCommandBlock command;
  command.SetDescription(description);
  return command;
}
