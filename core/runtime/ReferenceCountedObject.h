#pragma once
// Base of values shared by handles. The count is atomic: handles on different threads take
// and drop references without a lock, and the thread that drops the last one deletes the
// object after every other holder's last access (release/acquire on the count).

#include <atomic>
#include <cstdint>

class CReferenceCountedObject {
 public:
  CReferenceCountedObject() = default;
  CReferenceCountedObject(const CReferenceCountedObject&) = delete;
  CReferenceCountedObject& operator=(const CReferenceCountedObject&) = delete;
  virtual ~CReferenceCountedObject() = default;

  // Handles holding the object; 0 on construction.
  int32_t GetReferenceCount() const { return m_ReferenceCount.load(std::memory_order_acquire); }
  void AddReference() { m_ReferenceCount.fetch_add(1, std::memory_order_relaxed); }
  // True when this was the last reference: the caller then deletes the object.
  bool DropReference() { return m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1; }

  // A handle that would take a reference to an object that is not shareable takes a private
  // copy instead. Set it before the object is handed to other threads.
  bool IsShareable() const { return m_Shareable; }
  void SetShareable(bool shareable) { m_Shareable = shareable; }

 private:
  std::atomic<int32_t> m_ReferenceCount{0};
  bool m_Shareable = true;
};
