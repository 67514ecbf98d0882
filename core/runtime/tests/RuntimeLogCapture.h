#pragma once
// A log listener that collects the text lines of every caller registered when it is built
// (the null key is the "Unknown" caller), at the levels Error to Display, while it lives.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/LogListener.h"
#include "core/runtime/LogRouter.h"

struct SCapturedLine {
  const void* Key;
  std::string Text;
  uint32_t Level;  // the level bits of the router's type text
  std::string Component;
};

class CRuntimeLogCapture : public CObvCoreLogListener {
 public:
  static constexpr uint32_t kTextLevels = 31;

  CRuntimeLogCapture() {
    SetLevelMask(kTextLevels);
    CLogRouter* router = CLogRouter::GetInstance();
    router->AddListener(this);
    for (int32_t i = 0; i < router->GetCallerCount(); ++i) router->SetLevels(router->GetCaller(i), this, kTextLevels);
  }
  ~CRuntimeLogCapture() override { CLogRouter::GetInstance()->RemoveListener(this); }

  std::vector<SCapturedLine> Take() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    std::vector<SCapturedLine> lines;
    lines.swap(m_Lines);
    return lines;
  }

  // The texts of the Error lines among those taken.
  std::vector<std::string> TakeErrors() {
    std::vector<std::string> texts;
    for (SCapturedLine& line : Take()) {
      if (line.Level & 1u) texts.push_back(std::move(line.Text));
    }
    return texts;
  }

  void OnLog(const void* key, const SObvCoreTime&, const char* type, const char* component,
             const char* text) override {
    SCapturedLine line{key, text ? text : "", LevelOf(type ? type : ""), component ? component : ""};
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Lines.push_back(std::move(line));
  }

 private:
  static uint32_t LevelOf(std::string_view type) {
    static const char* const words[] = {"Error", "Warning", "Info", "Debug", "Display"};
    uint32_t level = 0;
    while (!type.empty()) {
      const std::string_view word = type.substr(0, type.find(','));
      for (uint32_t bit = 0; bit < 5; ++bit) {
        if (word == std::string_view(words[bit])) level |= 1u << bit;
      }
      type.remove_prefix(word.size() < type.size() ? word.size() + 1 : type.size());
    }
    return level;
  }

  std::mutex m_Mutex;
  std::vector<SCapturedLine> m_Lines;
};
