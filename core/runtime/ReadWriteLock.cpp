#include "core/runtime/ReadWriteLock.h"

#include <algorithm>

#include "core/runtime/LockOrder.h"

namespace {

bool Contains(const std::vector<std::thread::id>& list, std::thread::id id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

void CReadWriteLock::RemoveFirst(std::vector<std::thread::id>& list, std::thread::id id) {
  auto it = std::find(list.begin(), list.end(), id);
  if (it != list.end()) list.erase(it);
}

void CReadWriteLock::Wait(std::unique_lock<std::mutex>& guard) {
  ++m_WaiterCount;
  m_Changed.wait(guard);
  --m_WaiterCount;
}

int32_t CReadWriteLock::GetWaiterCount() {
  std::lock_guard<std::mutex> guard(m_Section);
  return m_WaiterCount;
}

CReadWriteLock::~CReadWriteLock() {
  if constexpr (lockorder::kChecked) lockorder::OnDestroy(m_OrderSlot);
}

void CReadWriteLock::LockRead(const SLockSite& site) {
  if constexpr (lockorder::kChecked) lockorder::OnAcquire(m_OrderSlot, m_Class, "read-write lock", lockorder::EMode::Read, site);
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(m_Section);
  // The writer reads at once; anyone else waits only for a held write lock.
  if (!Contains(m_Writers, me)) {
    while (m_WriterCount != 0) Wait(guard);
  }
  ++m_ReaderCount;
  m_Readers.push_back(me);
}

void CReadWriteLock::LockWrite(const SLockSite& site) {
  if constexpr (lockorder::kChecked) lockorder::OnAcquire(m_OrderSlot, m_Class, "read-write lock", lockorder::EMode::Write, site);
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(m_Section);
  const auto myReads = static_cast<int32_t>(std::count(m_Readers.begin(), m_Readers.end(), me));
  int32_t parkedReads = 0;
  for (;;) {
    if (m_WriterCount != 0) {
      if (Contains(m_Writers, me)) break;
    } else if (m_ReaderCount == 0 ||
               std::all_of(m_Readers.begin(), m_Readers.end(), [&](std::thread::id id) { return id == me; })) {
      break;
    } else if (myReads > 0 && parkedReads == 0) {
      if (m_Upgrader == std::thread::id()) {
        m_Upgrader = me;
      } else if (m_Upgrader != me) {
        // Another reader already waits to upgrade: step aside so it can.
        for (int32_t i = 0; i < myReads; ++i) RemoveFirst(m_Readers, me);
        m_ReaderCount -= myReads;
        parkedReads = myReads;
        m_Changed.notify_all();
        continue;
      }
    }
    Wait(guard);
  }
  if (m_Upgrader == me) m_Upgrader = std::thread::id();
  for (int32_t i = 0; i < parkedReads; ++i) m_Readers.push_back(me);
  m_ReaderCount += parkedReads;
  ++m_WriterCount;
  m_Writers.push_back(me);
}

void CReadWriteLock::UnlockRead() {
  if constexpr (lockorder::kChecked) lockorder::OnRelease(m_OrderSlot, lockorder::EMode::Read);
  std::lock_guard<std::mutex> guard(m_Section);
  RemoveFirst(m_Readers, std::this_thread::get_id());
  --m_ReaderCount;
  m_Changed.notify_all();
}

void CReadWriteLock::UnlockWrite() {
  if constexpr (lockorder::kChecked) lockorder::OnRelease(m_OrderSlot, lockorder::EMode::Write);
  std::lock_guard<std::mutex> guard(m_Section);
  RemoveFirst(m_Writers, std::this_thread::get_id());
  --m_WriterCount;
  m_Changed.notify_all();
}
