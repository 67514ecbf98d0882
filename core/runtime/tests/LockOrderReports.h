#pragma once
// Catches the reports of the lock-order checker for one test, instead of ending the
// program, so the test can name what it expected.

#include <mutex>
#include <string>
#include <vector>

#include "core/runtime/LockOrder.h"

class CLockOrderReports {
 public:
  CLockOrderReports() {
    m_Previous = lockorder::SetReportHandler(&Collect);
    std::lock_guard<std::mutex> guard(s_Mutex);
    s_Reports.clear();
  }
  ~CLockOrderReports() { lockorder::SetReportHandler(m_Previous); }
  CLockOrderReports(const CLockOrderReports&) = delete;
  CLockOrderReports& operator=(const CLockOrderReports&) = delete;

  std::vector<std::string> Get() const {
    std::lock_guard<std::mutex> guard(s_Mutex);
    return s_Reports;
  }

 private:
  static void Collect(const char* report) {
    std::lock_guard<std::mutex> guard(s_Mutex);
    s_Reports.emplace_back(report);
  }
  static inline std::mutex s_Mutex;
  static inline std::vector<std::string> s_Reports;
  lockorder::ReportHandler m_Previous;
};
