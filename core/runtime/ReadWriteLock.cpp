#include "core/runtime/ReadWriteLock.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/runtime/LockOrder.h"

namespace {

std::atomic<uint64_t> g_NextSerial{1};
std::atomic<uint32_t> g_NextThreadSlot{0};

// The read locks this thread holds, per lock; entries leave when their count comes to 0. A
// plain array, which needs no destruction: locks are still read while a thread ends and while
// the process exits. The rare thread that holds more goes on in a table of all threads.
struct SHeldReads {
  uint64_t Lock;
  int32_t Count;
};
constexpr int kHeldCapacity = 32;
thread_local SHeldReads t_HeldReads[kHeldCapacity];
thread_local int t_HeldCount = 0;
// Entries this thread has in the table of all threads: they stay there after the array has
// room again.
thread_local int t_OverflowCount = 0;
thread_local const uint32_t t_Slot = g_NextThreadSlot.fetch_add(1, std::memory_order_relaxed);

struct SOverflow {
  std::mutex Mutex;
  std::map<std::pair<std::thread::id, uint64_t>, int32_t> Counts;
};
// Never destroyed, for the same reason.
SOverflow& Overflow() {
  static SOverflow* overflow = new SOverflow;
  return *overflow;
}

SHeldReads* FindHeld(uint64_t lock) {
  for (int i = 0; i < t_HeldCount; ++i) {
    if (t_HeldReads[i].Lock == lock) return &t_HeldReads[i];
  }
  return nullptr;
}

int32_t HeldReads(uint64_t lock) {
  if (const SHeldReads* held = FindHeld(lock)) return held->Count;
  if (t_OverflowCount == 0) return 0;
  SOverflow& overflow = Overflow();
  std::lock_guard<std::mutex> guard(overflow.Mutex);
  const auto found = overflow.Counts.find({std::this_thread::get_id(), lock});
  return found == overflow.Counts.end() ? 0 : found->second;
}

void AddHeldRead(uint64_t lock) {
  if (SHeldReads* held = FindHeld(lock)) {
    ++held->Count;
    return;
  }
  SOverflow& overflow = Overflow();
  if (t_OverflowCount > 0) {
    std::lock_guard<std::mutex> guard(overflow.Mutex);
    const auto found = overflow.Counts.find({std::this_thread::get_id(), lock});
    if (found != overflow.Counts.end()) {
      ++found->second;
      return;
    }
  }
  if (t_HeldCount < kHeldCapacity) {
    t_HeldReads[t_HeldCount++] = {lock, 1};
    return;
  }
  std::lock_guard<std::mutex> guard(overflow.Mutex);
  overflow.Counts[{std::this_thread::get_id(), lock}] = 1;
  ++t_OverflowCount;
}

void DropHeldRead(uint64_t lock) {
  if (SHeldReads* held = FindHeld(lock)) {
    if (--held->Count <= 0) *held = t_HeldReads[--t_HeldCount];
    return;
  }
  if (t_OverflowCount == 0) return;
  SOverflow& overflow = Overflow();
  std::lock_guard<std::mutex> guard(overflow.Mutex);
  const auto found = overflow.Counts.find({std::this_thread::get_id(), lock});
  if (found != overflow.Counts.end() && --found->second <= 0) {
    overflow.Counts.erase(found);
    --t_OverflowCount;
  }
}

}  // namespace

CReadWriteLock::CReadWriteLock()
    : m_Reads(new SReadSlot[kReadSlots]), m_Serial(g_NextSerial.fetch_add(1, std::memory_order_relaxed)) {}

CReadWriteLock::CReadWriteLock(const char* lockClass)
    : m_Reads(new SReadSlot[kReadSlots]),
      m_Serial(g_NextSerial.fetch_add(1, std::memory_order_relaxed)),
      m_Class(lockClass) {}

std::atomic<int32_t>& CReadWriteLock::MySlot() { return m_Reads[t_Slot % kReadSlots].Count; }

int32_t CReadWriteLock::SumOfReads() const {
  int32_t sum = 0;
  for (int32_t i = 0; i < kReadSlots; ++i) sum += m_Reads[i].Count.load(std::memory_order_seq_cst);
  return sum;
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
  std::atomic<int32_t>& slot = MySlot();
  // A thread that reads already keeps every other writer out: it reads again at once.
  if (HeldReads(m_Serial) > 0) {
    slot.fetch_add(1, std::memory_order_seq_cst);
    AddHeldRead(m_Serial);
    return;
  }
  // The count goes up before the writer flag is looked at, and a writer sets the flag before
  // it adds the counts up: one of the two sees the other.
  slot.fetch_add(1, std::memory_order_seq_cst);
  if (m_WriterCount.load(std::memory_order_seq_cst) == 0) {
    AddHeldRead(m_Serial);
    return;
  }
  slot.fetch_sub(1, std::memory_order_seq_cst);
  std::unique_lock<std::mutex> guard(m_Section);
  // The writer reads at once; anyone else waits only for a held write lock (a writer that
  // only looks holds m_Section meanwhile).
  if (m_Writer != std::this_thread::get_id()) {
    while (m_WriterCount.load(std::memory_order_relaxed) != 0) Wait(guard);
  }
  slot.fetch_add(1, std::memory_order_seq_cst);
  AddHeldRead(m_Serial);
}

void CReadWriteLock::LockWrite(const SLockSite& site) {
  if constexpr (lockorder::kChecked) lockorder::OnAcquire(m_OrderSlot, m_Class, "read-write lock", lockorder::EMode::Write, site);
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(m_Section);
  if (m_Writer == me) {
    m_WriterCount.fetch_add(1, std::memory_order_seq_cst);
    return;
  }
  const int32_t myReads = HeldReads(m_Serial);
  int32_t parkedReads = 0;
  // Counted before the readers are added up: a reader that leaves after that wakes us.
  m_WritersWaiting.fetch_add(1, std::memory_order_seq_cst);
  for (;;) {
    if (m_WriterCount.load(std::memory_order_relaxed) == 0) {
      m_WriterCount.store(1, std::memory_order_seq_cst);
      if (SumOfReads() == myReads - parkedReads) break;
      m_WriterCount.store(0, std::memory_order_seq_cst);
      // Readers that met the flag meanwhile wait for it to go.
      m_Changed.notify_all();
      if (myReads > 0 && parkedReads == 0) {
        if (m_Upgrader == std::thread::id()) {
          m_Upgrader = me;
        } else if (m_Upgrader != me) {
          // Another reader already waits to upgrade: step aside so it can.
          MySlot().fetch_sub(myReads, std::memory_order_seq_cst);
          parkedReads = myReads;
          m_Changed.notify_all();
          continue;
        }
      }
    }
    Wait(guard);
  }
  m_WritersWaiting.fetch_sub(1, std::memory_order_seq_cst);
  if (m_Upgrader == me) m_Upgrader = std::thread::id();
  if (parkedReads > 0) MySlot().fetch_add(parkedReads, std::memory_order_seq_cst);
  m_Writer = me;
}

void CReadWriteLock::UnlockRead() {
  if constexpr (lockorder::kChecked) lockorder::OnRelease(m_OrderSlot, lockorder::EMode::Read);
  DropHeldRead(m_Serial);
  MySlot().fetch_sub(1, std::memory_order_seq_cst);
  if (m_WritersWaiting.load(std::memory_order_seq_cst) != 0) {
    std::lock_guard<std::mutex> guard(m_Section);
    m_Changed.notify_all();
  }
}

void CReadWriteLock::UnlockWrite() {
  if constexpr (lockorder::kChecked) lockorder::OnRelease(m_OrderSlot, lockorder::EMode::Write);
  std::lock_guard<std::mutex> guard(m_Section);
  if (m_WriterCount.load(std::memory_order_relaxed) == 1) m_Writer = std::thread::id();
  m_WriterCount.fetch_sub(1, std::memory_order_seq_cst);
  m_Changed.notify_all();
}
