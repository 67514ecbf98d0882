/*
 * Turns the registry store's true and false into the result codes 0 and 1 for one fixed key,
 * opening that key before values are read or written.
 */
#include "player/app/ObvCommonRegistry.h"

#include <cstring>
#include <string>

#include "platform/os/RegistryStore.h"

CObvCommonRegistry::CObvCommonRegistry() : m_Store(&os::CRegistryStore::Get(os::ERegistryRoot::CurrentUser)) {}

bool CObvCommonRegistry::KeyExists() { return m_Store->OpenForAllAccess(kKey); }

uint8_t CObvCommonRegistry::ReadString(const char* name, char* buffer) {
  if (!m_Store->OpenForAllAccess(kKey)) return 1;
  std::string value;
  if (!m_Store->ReadString(kKey, name, &value)) return 1;
  // A value filling all 260 bytes would leave the caller without a terminator.
  if (value.size() >= kValueCapacity) return 1;
  // The caller's buffer is touched only after every check has passed, and then all 260 bytes are
  // written, whatever the text's length.
  char local[kValueCapacity] = {};
  memcpy(local, value.data(), value.size());
  memcpy(buffer, local, kValueCapacity);
  return 0;
}

uint8_t CObvCommonRegistry::WriteString(const char* name, const char* text) {
  // A key that cannot be opened is not created here; CreateKey is a separate step.
  if (!m_Store->OpenForAllAccess(kKey)) return 1;
  return m_Store->WriteString(kKey, name, text) ? 0 : 1;
}

uint8_t CObvCommonRegistry::CreateKey() { return m_Store->CreateKey(kKey) ? 0 : 1; }
