/*
 * Stores log lines for the lifetime of one object: the constructor registers it with the router
 * and opens two callers' levels, and the destructor removes it, so it sees only what is logged
 * after its declaration. OnLog appends the lines, and Get, Has and Errors read them back in the
 * order they came. One mutex guards the stored lines.
 */
#pragma once
// Test support: a log listener that collects what the media routines log under "Image
// Global" and "Audio Global" while it is in scope, every text level enabled.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/runtime/LogListener.h"
#include "core/runtime/LogRouter.h"

class CMediaLogCapture : public CObvCoreLogListener {
 public:
  struct SLine {
    uintptr_t Caller;
    std::string Text;
    uint32_t Level;
  };

  CMediaLogCapture() {
    SetLevelMask(0x1F);
    CLogRouter* router = CLogRouter::GetInstance();
    router->AddListener(this);
    for (uintptr_t caller : {eLogCallerImageGlobal, eLogCallerAudioGlobal}) {
      router->SetLevels(CLogRouter::MakeKey(caller), this, 0x1F);
    }
  }
  ~CMediaLogCapture() override { CLogRouter::GetInstance()->RemoveListener(this); }

  // The level arrives as a word and is turned back into its flag; a null or unknown word leaves 0.
  // A null text is stored as an empty string.
  void OnLog(const void* key, const SObvCoreTime&, const char* type, const char*, const char* text) override {
    const std::string word = type ? type : "";
    uint32_t level = 0;
    if (word == "Error") level = eLogError;
    if (word == "Warning") level = eLogWarning;
    if (word == "Info") level = eLogInfo;
    if (word == "Debug") level = eLogDebug;
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Lines.push_back({reinterpret_cast<uintptr_t>(key), text ? text : "", level});
  }

  std::vector<SLine> Get() const {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Lines;
  }
  bool Has(const std::string& text, uint32_t level) const {
    // Get locks and returns a copy, so the search runs unlocked; holding the non-recursive mutex
    // here as well would deadlock.
    const std::vector<SLine> lines = Get();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const SLine& l) { return l.Text == text && l.Level == level; });
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> texts;
    for (const SLine& l : Get()) {
      if (l.Level == eLogError) texts.push_back(l.Text);
    }
    return texts;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Lines.clear();
  }

 private:
  mutable std::mutex m_Mutex;
  std::vector<SLine> m_Lines;
};
