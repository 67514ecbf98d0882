#pragma once
// Listeners for port tests: the lines one log source writes, and the notifications of the
// process-wide router that match one filter.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/LogListener.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/NotifyListener.h"

// Collects "Type|text" of the messages of one source; takes every text level from it.
class CSourceLogCollector : public CObvCoreLogListener {
 public:
  explicit CSourceLogCollector(const void* source) : m_Source(source) {
    CLogRouter::GetInstance()->AddListener(this);
    CLogRouter::GetInstance()->SetLevels(source, this, 15);
  }
  ~CSourceLogCollector() override { CLogRouter::GetInstance()->RemoveListener(this); }

  void OnLog(const void* key, const SObvCoreTime&, const char* type, const char*, const char* text) override {
    if (key != m_Source) return;
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Lines.push_back(std::string(type) + "|" + text);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(m_Lines, {});
  }

 private:
  const void* m_Source;
  std::mutex m_Mutex;
  std::vector<std::string> m_Lines;
};

// Collects "group/category/id/data" of the notifications that match its filter.
class CNotifyCollector : public CObvCoreNotifyListener {
 public:
  CNotifyCollector(int32_t group, int32_t category, int32_t notifyId) : CObvCoreNotifyListener(true) {
    NotifyAddListener(this);
    NotifyAddFilter(this, group, category, notifyId);
  }
  ~CNotifyCollector() override { NotifyRemoveListener(this); }

  void OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Received.push_back(std::to_string(Group) + "/" + std::to_string(Category) + "/" + std::to_string(NotifyID) +
                         "/" + std::to_string(Data));
    m_Callers.push_back(pCaller);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Callers.clear();
    return std::exchange(m_Received, {});
  }
  std::vector<void*> Callers() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Callers;
  }

 private:
  std::mutex m_Mutex;
  std::vector<std::string> m_Received;
  std::vector<void*> m_Callers;
};
