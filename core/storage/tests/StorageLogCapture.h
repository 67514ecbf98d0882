#pragma once
// Test support: a log listener that collects the errors (or the given levels) logged without
// a source and with the given sources, with the component each names.

#include <mutex>
#include <string>
#include <vector>

#include "core/runtime/LogListener.h"
#include "core/runtime/LogRouter.h"

class CStorageLogCapture : public CObvCoreLogListener {
 public:
  struct SLine {
    const void* Key;
    std::string Component;
    std::string Text;
  };

  explicit CStorageLogCapture(std::vector<const void*> sources = {}, uint32_t levels = eLogError) {
    SetLevelMask(levels);
    CLogRouter* router = CLogRouter::GetInstance();
    router->AddListener(this);
    sources.push_back(nullptr);
    for (const void* key : sources) router->SetLevels(key, this, levels);
  }
  ~CStorageLogCapture() override { CLogRouter::GetInstance()->RemoveListener(this); }

  void OnLog(const void* key, const SObvCoreTime&, const char*, const char* component, const char* text) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Lines.push_back({key, component != nullptr ? component : "", text != nullptr ? text : ""});
  }

  std::vector<SLine> Lines() const {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Lines;
  }

 private:
  mutable std::mutex m_Mutex;
  std::vector<SLine> m_Lines;
};
