#pragma once
// The registry: keys named by Windows-style paths ("Software\Corvell\Corvell Reelvant")
// holding named string and 32-bit values, kept in a text file per root. Key paths and
// value names compare ignoring the case of ASCII letters. Every call reads the file anew
// and every change rewrites it in one step (a new file renamed over the old), under a lock
// shared with other processes, so readers never see a half-written store.
//
// Failures return false with the last error: 2 when the key or value does not exist,
// 13 when a value has the other type, others from the file system. A store without a file
// path (the user's, when the user has no home folder) fails every call with 2.
//
// A rewritten store keeps the mode of the file it replaces; a new one gets the store's new-file
// mode (0600 for the user's store, 0644 for the machine's, so that every user can read what
// the installer wrote), and the folders made above it the same mode plus search rights.

#include <cstdint>
#include <mutex>
#include <string>

namespace os {

enum class ERegistryRoot {
  CurrentUser,   // $XDG_CONFIG_HOME/Reelvant/registry (~/.config/Reelvant/registry)
  LocalMachine,  // /etc/Reelvant/registry, written by the installer
};

class CRegistryStore {
 public:
  explicit CRegistryStore(std::string filePath, uint32_t newFileMode = 0600);
  CRegistryStore(const CRegistryStore&) = delete;
  CRegistryStore& operator=(const CRegistryStore&) = delete;

  // The process-wide store of a root.
  static CRegistryStore& Get(ERegistryRoot root);

  // For tests of callers: points the store at another file.
  void SetFilePath(std::string filePath);
  std::string GetFilePath() const;

  // A key exists when it was created, or a key below it was.
  bool KeyExists(const std::string& key);
  // Whether this process may change the store: its file (when there is one) and the folder
  // it is replaced in (or the nearest folder above that exists) are writable. False with
  // error 5 when not. A user without administrative rights cannot change the machine's store.
  bool CanWrite();
  // Opening a key "with all access": the key exists (else 2) and the store may be changed
  // (else 5, see CanWrite). A caller that needs to change the machine's settings asks this
  // first and runs without the store when it fails.
  bool OpenForAllAccess(const std::string& key);
  // Creates the key (and the keys above it); true when it exists already.
  bool CreateKey(const std::string& key);
  bool ReadString(const std::string& key, const std::string& name, std::string* value);
  bool ReadDword(const std::string& key, const std::string& name, uint32_t* value);
  // The key must exist (2 otherwise); the value is created or replaced.
  bool WriteString(const std::string& key, const std::string& name, const std::string& value);
  bool WriteDword(const std::string& key, const std::string& name, uint32_t value);
  bool DeleteValue(const std::string& key, const std::string& name);

 private:
  struct SValue;
  struct SContent;

  static void Parse(const std::string& data, SContent* content);
  bool Load(SContent* content, std::string* path);
  bool Save(const SContent& content, const std::string& path);
  bool Read(const std::string& key, const std::string& name, SValue* value);
  bool Write(const std::string& key, const std::string& name, const SValue* value);

  mutable std::mutex m_Lock;  // guards the file path
  std::mutex m_WriteLock;     // one change at a time within the process (flock is per file)
  std::string m_FilePath;
  const uint32_t m_NewFileMode;
};

}  // namespace os
