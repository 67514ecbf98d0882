/*
 * Set() notes what a variable held before overwriting it, and the destructor undoes those notes.
 */
#pragma once
// Test support: environment variables set for one test, the old values put back after it.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace enginetest {

class CScopedEnvironment {
 public:
  CScopedEnvironment() = default;
  CScopedEnvironment(const CScopedEnvironment&) = delete;
  CScopedEnvironment& operator=(const CScopedEnvironment&) = delete;
  ~CScopedEnvironment() {
    // Newest first, so a name set twice (A, then B, then C) goes back to B, then A.
    for (auto it = m_Saved.rbegin(); it != m_Saved.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  void Set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    // Copied before setenv(), which may invalidate old; nullopt means the variable was unset, not
    // empty.
    m_Saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value, 1);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_Saved;
};

}  // namespace enginetest
