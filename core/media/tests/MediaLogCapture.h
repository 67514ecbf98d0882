#pragma once
// Test support: collects the media routines' log lines while in scope.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/media/MediaLog.h"

class CMediaLogCapture {
 public:
  struct SLine {
    uintptr_t Caller;
    std::string Text;
    uint32_t Level;
  };

  explicit CMediaLogCapture(uint32_t enabledLevels = 0xFFFFFFFF) {
    s_EnabledLevels = enabledLevels;
    Lines().clear();
    SetMediaLog(&Sink, &Filter);
  }
  ~CMediaLogCapture() { SetMediaLog(nullptr, nullptr); }

  std::vector<SLine> Get() const {
    std::lock_guard<std::mutex> guard(Mutex());
    return Lines();
  }
  bool Has(const std::string& text, uint32_t level) const {
    const std::vector<SLine> lines = Get();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const SLine& l) { return l.Text == text && l.Level == level; });
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> texts;
    for (const SLine& l : Get()) {
      if (l.Level == kLogLevelError) texts.push_back(l.Text);
    }
    return texts;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(Mutex());
    Lines().clear();
  }

 private:
  static inline uint32_t s_EnabledLevels = 0;
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<SLine>& Lines() {
    static std::vector<SLine> lines;
    return lines;
  }
  static void Sink(uintptr_t caller, const char* text, uint32_t level) {
    std::lock_guard<std::mutex> guard(Mutex());
    Lines().push_back({caller, text, level});
  }
  static bool Filter(uint32_t level, uintptr_t) { return (level & s_EnabledLevels) != 0; }
};
