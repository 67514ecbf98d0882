#pragma once
// Collects the lines that the runtime logs while an instance lives.

#include <mutex>
#include <string>
#include <vector>

#include "core/runtime/LogSeam.h"

struct SCapturedLine {
  const void* Key;
  std::string Text;
  uint32_t Level;
  std::string Component;
};

class CRuntimeLogCapture {
 public:
  CRuntimeLogCapture() { m_Previous = SetRuntimeLogSink(&Sink); }
  ~CRuntimeLogCapture() {
    SetRuntimeLogSink(m_Previous);
    std::lock_guard<std::mutex> guard(Mutex());
    Lines().clear();
  }
  CRuntimeLogCapture(const CRuntimeLogCapture&) = delete;
  CRuntimeLogCapture& operator=(const CRuntimeLogCapture&) = delete;

  std::vector<SCapturedLine> Take() {
    std::lock_guard<std::mutex> guard(Mutex());
    std::vector<SCapturedLine> lines;
    lines.swap(Lines());
    return lines;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<SCapturedLine>& Lines() {
    static std::vector<SCapturedLine> lines;
    return lines;
  }
  static void Sink(const void* key, const char* text, uint32_t level, const char* component) {
    std::lock_guard<std::mutex> guard(Mutex());
    Lines().push_back({key, text ? text : "", level, component ? component : ""});
  }
  RuntimeLogSink m_Previous = nullptr;
};
