#pragma once
// Test support for the completions of requests to recording servers: the application's
// listener of completions, interrogators aimed at fake recording servers, and route replies.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/api/ObvCoreUtility.h"
#include "core/device/DeviceCategory.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/remote/RemotePcInterrogator.h"
#include "core/remote/RemotePcManager.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/NotifyListener.h"
#include "core/runtime/ObvCoreTime.h"

struct SReplyCompletion {
  void* Sender;
  int32_t NotifyID;
  uint16_t Data;
  bool operator==(const SReplyCompletion&) const = default;
};

// The application's side: every completion (2, 13, 4096 and above).
class CCompletions : public CObvCoreNotifyListener {
 public:
  CCompletions() { AddFilterTriple(2, 13, -1); }
  ~CCompletions() override { NotifyRemoveListener(this); }

  void OnNotify(void* pCaller, int32_t, int32_t, int32_t NotifyID, uint16_t Data) override {
    if (NotifyID < 4096) return;
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Seen.push_back({pCaller, NotifyID, Data});
    m_Changed.notify_all();
  }
  // The completions so far, after waiting until there are at least count.
  std::vector<SReplyCompletion> Wait(size_t count) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_Seen.size() >= count; });
    return m_Seen;
  }
  // The sender's completions so far, after waiting until there are at least count (the
  // listener also sees other senders' and the replies numbered from 4096 on).
  std::vector<SReplyCompletion> WaitFrom(const void* sender, size_t count) {
    std::vector<SReplyCompletion> mine;
    for (size_t seen = 1; seen <= 4 * count + 4; ++seen) {
      const std::vector<SReplyCompletion> all = Wait(seen);
      mine.clear();
      for (const SReplyCompletion& completion : all)
        if (completion.Sender == sender) mine.push_back(completion);
      if (mine.size() >= count || all.size() < seen) break;
    }
    return mine;
  }
  std::vector<SReplyCompletion> Take() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(m_Seen, {});
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::vector<SReplyCompletion> m_Seen;
};

inline void* Job(uintptr_t id) { return reinterpret_cast<void*>(id); }

// A listener that holds each notification it is set to hold on the posting thread until it
// is let go: an application's handling, or a handling that fell behind. It registers when
// made, so it is called before every listener made after it.
class CHeldListener : public CObvCoreNotifyListener {
 public:
  CHeldListener() = default;
  ~CHeldListener() override {
    Release();
    NotifyRemoveListener(this);
  }
  CHeldListener(const CHeldListener&) = delete;
  CHeldListener& operator=(const CHeldListener&) = delete;

  void Hold(int32_t notifyId) { AddFilterTriple(2, 13, notifyId); }
  void OnNotify(void*, int32_t, int32_t, int32_t, uint16_t) override {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Entered = true;
    m_Changed.notify_all();
    m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_Released; });
  }
  bool WaitUntilEntered() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_Entered; });
  }
  void Release() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Released = true;
    m_Changed.notify_all();
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  bool m_Entered = false;
  bool m_Released = false;
};


// The remote PC manager can make interrogators while it lives.
class CInterrogatorClass {
 public:
  CInterrogatorClass() {
    RegisterDeviceClass(eDeviceCategoryRemotePc, CRemotePcManager::kInterrogatorType,
                        [](bool, const char*) -> CDevice* { return new CRemotePcInterrogator(); });
  }
  ~CInterrogatorClass() { RegisterDeviceClass(eDeviceCategoryRemotePc, CRemotePcManager::kInterrogatorType, nullptr); }
  CInterrogatorClass(const CInterrogatorClass&) = delete;
  CInterrogatorClass& operator=(const CInterrogatorClass&) = delete;
};

// An interrogator of the manager aimed at the address and port; null when none was made.
inline CRemotePcInterrogator* AddInterrogator(CRemotePcManager& remote, int32_t key, const char* address,
                                              int32_t port) {
  const SObvCoreDeviceId id(key);
  auto* interrogator = dynamic_cast<CRemotePcInterrogator*>(
      remote.AddDevice(CRemotePcManager::kInterrogatorType, "", address, nullptr, &id));
  if (interrogator == nullptr) return nullptr;
  CTcpIpPort* tcp = GetInterrogatorTcpPort(interrogator);
  tcp->SetServerName(address);
  tcp->SetServerPort(port);
  return interrogator;
}

// A JSON string of the bytes, each byte one character (as the fake server reads a body).
inline std::string JsonBytes(const std::string& bytes) {
  std::string text = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      text += escape;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text + "\"";
}

// A route's reply with the body, the headers object and further members (", \"status\": 500").
inline std::string RemoteReply(const std::string& body, const std::string& headers = "{}", const std::string& extra = "") {
  return R"({"body": )" + JsonBytes(body) + R"(, "headers": )" + headers + extra + "}";
}

// A UTC time ("1-3-2026 10:00:00.000") as the interface gives it.
inline SObvCoreTime ApiTime(const char* utc) {
  CDateTime time;
  time.Parse(utc, true);
  SObvCoreTime api;
  CObvCoreUtility::TimeToApiTime(time, api);
  return api;
}

