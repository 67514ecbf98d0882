#pragma once
// Sets TZ for the scope of a test and restores the previous setting afterwards.

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

class CScopedTimeZone {
 public:
  explicit CScopedTimeZone(const char* zone) {
    if (const char* old = getenv("TZ")) m_Old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~CScopedTimeZone() {
    if (m_Old) {
      setenv("TZ", m_Old->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  CScopedTimeZone(const CScopedTimeZone&) = delete;
  CScopedTimeZone& operator=(const CScopedTimeZone&) = delete;

 private:
  std::optional<std::string> m_Old;
};
