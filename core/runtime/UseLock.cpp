/*
 * Guards the use of devices and files in two ways. CObvCoreUseLock takes either a read lock in a
 * file table or a per-device section for its own lifetime. CObvCoreDeviceUse instead counts calls
 * in progress, which a thread records in its innermost CObvCoreDeviceHolds scope, so that
 * WaitForOtherCalls can wait for the other threads' calls without waiting for its own. Scopes form
 * a per-thread chain and must end in reverse order on the thread that opened them.
 */
#include "core/runtime/UseLock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "core/runtime/DeviceId.h"
#include "core/runtime/SimpleLock.h"

CObvCoreUseLock::CObvCoreUseLock(const SObvCoreExtendedId& id, const SLockSite& site)
    : CObvCoreUseLock(id.LocalId, id.RemoteId, id.MovieFileId, id.AudioFileId, site) {}

namespace {

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// table set up before it.
constinit std::atomic<IObvCoreFileTableLock*> g_MovieFileTable{nullptr};
constinit std::atomic<IObvCoreFileTableLock*> g_AudioFileTable{nullptr};

// The calling thread's innermost scope of holds; each links to the one it was opened in.
thread_local CObvCoreDeviceHolds* t_InnermostHolds = nullptr;

struct SDeviceUseEntry {
  int32_t Id;
  CSimpleLock* Section;
};

// Never destroyed: devices are closed by exit-time destructors that still take use locks.
struct SDeviceUseTable {
  CSimpleLock Section{"device use table"};
  std::vector<SDeviceUseEntry> Entries;
};

SDeviceUseTable& DeviceUseTable() {
  static SDeviceUseTable* table = new SDeviceUseTable();
  return *table;
}

}  // namespace

CSimpleLock* GetDeviceUseSection(int32_t deviceId) {
  SDeviceUseTable& table = DeviceUseTable();
  // Held over search and insertion, so two threads asking for a new device get the same section.
  // Entries stay sorted by id for the binary search.
  CSimpleLockGuard guard(table.Section);
  auto less = [](const SDeviceUseEntry& entry, int32_t id) { return entry.Id < id; };
  auto it = std::lower_bound(table.Entries.begin(), table.Entries.end(), deviceId, less);
  if (it != table.Entries.end() && it->Id == deviceId) return it->Section;
  // One class for all devices: an order between a use lock and other locks holds for every device.
  auto section = std::make_unique<CSimpleLock>("CObvCoreUseLock device section");
  // Ownership is given up only after the insert: if that throws, the section is freed. Sections
  // live on the heap and are not removed, so returned pointers survive growth of the vector.
  table.Entries.insert(it, {deviceId, section.get()});
  return section.release();
}

CObvCoreUseLock::CObvCoreUseLock(int32_t localId, int32_t remoteId, int32_t movieFileId, int32_t audioFileId,
                                 const SLockSite& site) {
  // A local id takes no lock at all, whatever the other ids are.
  if (localId != 0) return;
  if (movieFileId != 0 || audioFileId != 0) {
    // The movie file id wins when both are set, and the table is chosen by the same test, so id
    // and table belong together.
    m_FileId = movieFileId != 0 ? movieFileId : audioFileId;
    m_Table = (movieFileId != 0 ? g_MovieFileTable : g_AudioFileTable).load(std::memory_order_acquire);
    if (m_Table) m_Table->LockForRead(m_FileId);
    return;
  }
  m_Section = GetDeviceUseSection(remoteId);
  m_Section->Lock(site);
}

CObvCoreUseLock::~CObvCoreUseLock() {
  // Uses the table remembered at construction, so replacing the global one in between cannot
  // unbalance the read lock.
  if (m_Table) m_Table->UnlockForRead(m_FileId);
  if (m_Section) m_Section->Unlock();
}

void CObvCoreUseLock::SetMovieFileTable(IObvCoreFileTableLock* table) {
  g_MovieFileTable.store(table, std::memory_order_release);
}

void CObvCoreUseLock::SetAudioFileTable(IObvCoreFileTableLock* table) {
  g_AudioFileTable.store(table, std::memory_order_release);
}

CObvCoreDeviceHolds::CObvCoreDeviceHolds() : m_Outer(t_InnermostHolds) { t_InnermostHolds = this; }

CObvCoreDeviceHolds::~CObvCoreDeviceHolds() {
  // Leaves once per recorded hold, matching the Enter in HoldDevice.
  for (const std::shared_ptr<CObvCoreDeviceUse>& use : m_Held) use->Leave();
  t_InnermostHolds = m_Outer;
}

void CObvCoreDeviceHolds::HoldDevice(const std::shared_ptr<CObvCoreDeviceUse>& use) {
  CObvCoreDeviceHolds* innermost = t_InnermostHolds;
  // Without an open scope nothing is counted, as no destructor would be there to leave again.
  if (innermost == nullptr || !use) return;
  use->Enter();
  innermost->m_Held.push_back(use);
}

int32_t CObvCoreDeviceHolds::CountOwnHolds(const CObvCoreDeviceUse* use) {
  int32_t count = 0;
  for (CObvCoreDeviceHolds* scope = t_InnermostHolds; scope != nullptr; scope = scope->m_Outer) {
    // A device held several times, in one scope or in nested ones, counts each time, just as Enter
    // counted it.
    count += static_cast<int32_t>(
        std::count_if(scope->m_Held.begin(), scope->m_Held.end(), [&](const auto& held) { return held.get() == use; }));
  }
  return count;
}

void CObvCoreDeviceUse::Enter() {
  TCheckedLock guard(m_Mutex);
  ++m_Count;
}

void CObvCoreDeviceUse::Leave() {
  {
    TCheckedLock guard(m_Mutex);
    --m_Count;
  }
  // Notified after the mutex is released, so a woken waiter need not block on it at once.
  m_Released.notify_all();
}

bool CObvCoreDeviceUse::WaitForOtherCalls(uint32_t timeoutMs) {
  // This thread's holds cannot end while it waits here. With a count of 3 of which 2 are its own,
  // the wait ends at 2; waiting for 0 would run into the timeout.
  const int32_t own = CObvCoreDeviceHolds::CountOwnHolds(this);
  TCheckedLock lock(m_Mutex);
  // False when other calls are still running at the timeout.
  return m_Released.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_Count <= own; });
}
