#pragma once
// The player's string values under the current user's key "Software\Corvell\Corvell Reelvant".
// Every operation opens and closes the key itself. Results: 0 success, 1 failure; failures
// are reported only through the result.

#include <cstdint>

namespace os {
class CRegistryStore;
}

class CObvCommonRegistry {
 public:
  // The capacity of a value read, terminator included.
  static constexpr int kValueCapacity = 260;
  static constexpr char kKey[] = "Software\\Corvell\\Corvell Reelvant";

  CObvCommonRegistry();
  virtual ~CObvCommonRegistry() = default;

  bool KeyExists();
  // Copies a value into buffer (kValueCapacity bytes), always terminated and zero-filled
  // after the text. A value that does not fit with its terminator fails; the buffer is then
  // unchanged.
  uint8_t ReadString(const char* name, char* buffer);
  uint8_t WriteString(const char* name, const char* text);
  uint8_t CreateKey();

  // The user's store by default; tests point it elsewhere.
  void SetStore(os::CRegistryStore* store) { m_Store = store; }

 private:
  os::CRegistryStore* m_Store;
};
