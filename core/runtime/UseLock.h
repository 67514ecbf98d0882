#pragma once
// The scoped lock that every call of the core interface takes on what it addresses, so that
// two calls on one remote device, one open movie file or one open audio file never overlap:
// - LocalId not 0: nothing (a device of this PC guards itself);
// - LocalId 0 and MovieFileId not 0: a read lock on the table of open movie files;
// - LocalId 0 and AudioFileId not 0: a read lock on the table of open audio files;
// - otherwise: the critical section of the RemoteId (re-entrant; the server name plays no part).
// Take it before looking the device up and before any lock of the device. Whatever it locks,
// the device that the call finds stays alive while it lives (CObvCoreDeviceHolds).

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/CheckedMutex.h"
#include "core/runtime/LockSite.h"

class CSimpleLock;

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

// The count of interface calls that hold one device. The device owns it and the use locks
// of the calls that found the device share it: whoever deletes the device waits for them,
// and a call that ends after the device has gone only touches this count.
class CObvCoreDeviceUse {
 public:
  // Waits until no call of another thread holds the device, at most timeoutMs; false when
  // one still does. The calling thread's own holds do not count.
  bool WaitForOtherCalls(uint32_t timeoutMs);

 private:
  friend class CObvCoreDeviceHolds;
  void Enter();
  void Leave();

  CCheckedMutex m_Mutex{"CObvCoreDeviceUse::m_Mutex"};
  std::condition_variable_any m_Released;
  int32_t m_Count = 0;
};

// Keeps alive, until it ends, every device that a look-up of the calling thread finds while
// it is the thread's innermost such scope (the look-ups call HoldDevice under their list
// lock). Every use lock is one; a call that takes no use lock opens one of its own.
class CObvCoreDeviceHolds {
 public:
  CObvCoreDeviceHolds();
  CObvCoreDeviceHolds(const CObvCoreDeviceHolds&) = delete;
  CObvCoreDeviceHolds& operator=(const CObvCoreDeviceHolds&) = delete;
  ~CObvCoreDeviceHolds();

  // Nothing when the thread has no scope open.
  static void HoldDevice(const std::shared_ptr<CObvCoreDeviceUse>& use);
  // How many holds of the calling thread's scopes the device has.
  static int32_t CountOwnHolds(const CObvCoreDeviceUse* use);

 private:
  CObvCoreDeviceHolds* m_Outer;
  std::vector<std::shared_ptr<CObvCoreDeviceUse>> m_Held;
};

class CObvCoreUseLock {
 public:
  // `site` names the caller in the lock-order checker's reports.
  explicit CObvCoreUseLock(const SObvCoreExtendedId& id, const SLockSite& site = SLockSite::Here());
  // The same selection from the id's four numbers.
  CObvCoreUseLock(int32_t localId, int32_t remoteId, int32_t movieFileId, int32_t audioFileId,
                  const SLockSite& site = SLockSite::Here());
  CObvCoreUseLock(const CObvCoreUseLock&) = delete;
  CObvCoreUseLock& operator=(const CObvCoreUseLock&) = delete;
  // Releases exactly what the constructor took.
  virtual ~CObvCoreUseLock();

  // The tables register at start-up and withdraw at exit (null); a lock taken meanwhile is
  // released on the table it was taken on.
  static void SetMovieFileTable(IObvCoreFileTableLock* table);
  static void SetAudioFileTable(IObvCoreFileTableLock* table);

 private:
  CObvCoreDeviceHolds m_Holds;  // first in, last out
  IObvCoreFileTableLock* m_Table = nullptr;
  int32_t m_FileId = 0;
  CSimpleLock* m_Section = nullptr;
};

// The critical section of a remote device id, created at the first request and kept until
// the process ends. The table behind it is sorted by id and only grows.
CSimpleLock* GetDeviceUseSection(int32_t deviceId);
