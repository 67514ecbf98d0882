#pragma once
// The lines the firmware check leaves: the text lines of every caller, and the alert lines
// of no source, which reach a listener's data channel only.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/tests/RuntimeLogCapture.h"

class CAlertCapture : public CRuntimeLogCapture {
 public:
  static constexpr uint32_t kAlertLevel = 64;

  CAlertCapture() { m_Alerts.Start(); }
  std::vector<SCapturedLine> TakeAlerts() { return m_Alerts.Take(); }

  // "E:<component>:<text>" for each error line, "W:..." for each warning, then
  // "A:<component>:<text>" for each alert line.
  std::vector<std::string> TakeLines() {
    std::vector<std::string> lines;
    for (const SCapturedLine& line : Take()) {
      if (line.Level & 1u) lines.push_back("E:" + line.Component + ":" + line.Text);
      if (line.Level & 2u) lines.push_back("W:" + line.Component + ":" + line.Text);
    }
    for (const SCapturedLine& line : TakeAlerts()) lines.push_back("A:" + line.Component + ":" + line.Text);
    return lines;
  }

 private:
  class CChannel : public CObvCoreLogListener {
   public:
    ~CChannel() override { CLogRouter::GetInstance()->RemoveListener(this); }
    void Start() {
      SetLevelMask(kAlertLevel);
      CLogRouter::GetInstance()->AddListener(this);
      CLogRouter::GetInstance()->SetLevels(CLogRouter::MakeKey(eLogCallerUnknown), this, kAlertLevel);
    }
    void OnLog(const void*, const SObvCoreTime&, const char*, const char*, const char*) override {}
    void OnData(const char* tag, uint32_t level, const char* text) override {
      std::lock_guard<std::mutex> guard(m_Mutex);
      m_Lines.push_back(SCapturedLine{nullptr, text ? text : "", level, tag ? tag : ""});
    }
    std::vector<SCapturedLine> Take() {
      std::lock_guard<std::mutex> guard(m_Mutex);
      return std::exchange(m_Lines, {});
    }

   private:
    std::mutex m_Mutex;
    std::vector<SCapturedLine> m_Lines;
  };
  CChannel m_Alerts;
};
