#pragma once
// Refuses a second running player: the first instance holds the named lock until its process
// ends, shutdown included.

#include <memory>

namespace os {
class CSingleInstanceLock;
}

class CDupInstanceChecker {
 public:
  static constexpr char kLockName[] = "OBV File Player old";

  CDupInstanceChecker();
  virtual ~CDupInstanceChecker();

  // True when another instance holds the lock or the lock cannot be made.
  bool IsDuplicate();
  // Why IsDuplicate refused, for the user; empty when it did not.
  const char* RefusalText() const { return m_Refusal; }

 private:
  std::unique_ptr<os::CSingleInstanceLock> m_Lock;
  const char* m_Refusal = "";
};
