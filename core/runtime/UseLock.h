#pragma once
// The scoped lock that every call of the core interface takes on what it addresses, so that
// two calls on one remote device, one open movie file or one open audio file never overlap:
// - LocalId not 0: nothing (a device of this PC guards itself);
// - LocalId 0 and MovieFileId not 0: a read lock on the table of open movie files;
// - LocalId 0 and AudioFileId not 0: a read lock on the table of open audio files;
// - otherwise: the critical section of the RemoteId (re-entrant; the server name plays no part).
// Take it before looking the device up and before any lock of the device.

#include <cstdint>

namespace os {
class CCriticalSection;
}

struct SObvCoreExtendedId;

// The tables of open recordings live above this library; each lends its read lock here.
// The table decides which file ids it locks.
class IObvCoreFileTableLock {
 public:
  virtual void LockForRead(int32_t fileId) = 0;
  virtual void UnlockForRead(int32_t fileId) = 0;

 protected:
  ~IObvCoreFileTableLock() = default;
};

class CObvCoreUseLock {
 public:
  explicit CObvCoreUseLock(const SObvCoreExtendedId& id);
  // The same selection from the id's four numbers.
  CObvCoreUseLock(int32_t localId, int32_t remoteId, int32_t movieFileId, int32_t audioFileId);
  CObvCoreUseLock(const CObvCoreUseLock&) = delete;
  CObvCoreUseLock& operator=(const CObvCoreUseLock&) = delete;
  // Releases exactly what the constructor took.
  virtual ~CObvCoreUseLock();

  // The tables register at start-up and withdraw at exit (null); a lock taken meanwhile is
  // released on the table it was taken on.
  static void SetMovieFileTable(IObvCoreFileTableLock* table);
  static void SetAudioFileTable(IObvCoreFileTableLock* table);

 private:
  IObvCoreFileTableLock* m_Table = nullptr;
  int32_t m_FileId = 0;
  os::CCriticalSection* m_Section = nullptr;
};

// The critical section of a remote device id, created at the first request and kept until
// the process ends. The table behind it is sorted by id and only grows.
os::CCriticalSection* GetDeviceUseSection(int32_t deviceId);
