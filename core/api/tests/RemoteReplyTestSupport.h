#pragma once
// Test support for the completions of requests to recording servers: the application's
// listener of completions, interrogators aimed at fake recording servers, and route replies.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/device/DeviceCategory.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/remote/RemotePcInterrogator.h"
#include "core/remote/RemotePcManager.h"
#include "core/runtime/NotifyListener.h"

struct SCompletion {
  void* Sender;
  int32_t NotifyID;
  uint16_t Data;
  bool operator==(const SCompletion&) const = default;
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
  std::vector<SCompletion> Wait(size_t count) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_Seen.size() >= count; });
    return m_Seen;
  }
  std::vector<SCompletion> Take() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(m_Seen, {});
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::vector<SCompletion> m_Seen;
};

inline void* Job(uintptr_t id) { return reinterpret_cast<void*>(id); }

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

// A route's reply with the body (quotes escaped) and the headers object.
inline std::string Reply(const std::string& body, const std::string& headers = "{}") {
  std::string escaped;
  for (char c : body) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return R"({"body": ")" + escaped + R"(", "headers": )" + headers + "}";
}

