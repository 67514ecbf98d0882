#pragma once
// Waits on several objects at once: events, threads, the calling thread's message queue
// and, for the platform layers, socket and tty descriptors (DescriptorWaitable.h).
//
// A wait is satisfied at the moment an object it includes becomes signalled: an auto-reset
// event is reset on the waiter's behalf in that same step, so exactly one waiter sees each
// signal. When several objects are signalled at once, the lowest index wins and only that
// object is acquired. Everything a thread did before it signalled an object happens before
// the return of the wait that the object satisfied.
//
// Objects are reference counted inside: destroying a CEvent or a CThread while another
// thread waits on it is safe (that wait just never sees it signalled).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>

namespace os {

namespace detail {
class CKernelObject;
struct SWaitAccess;
}  // namespace detail

constexpr uint32_t kInfinite = 0xFFFFFFFF;
// Results of a wait: the index of the object that satisfied it (0 with EWaitMode::All),
// the number of objects for a message in the queue (MsgWaitForMultipleObjects), or:
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kWaitFailed = 0xFFFFFFFF;  // GetLastError() tells why

enum class EWaitMode { Any, All };

// The base of everything a wait can include. Copies are deleted; a move leaves the source
// empty, and a wait that names an empty object fails (error 6, invalid handle).
class CWaitable {
 public:
  CWaitable(const CWaitable&) = delete;
  CWaitable& operator=(const CWaitable&) = delete;
  virtual ~CWaitable();

  bool IsValid() const { return m_Object != nullptr; }

 protected:
  CWaitable() = default;
  explicit CWaitable(std::shared_ptr<detail::CKernelObject> object);
  CWaitable(CWaitable&& other) noexcept;
  CWaitable& operator=(CWaitable&& other) noexcept;

  std::shared_ptr<detail::CKernelObject> m_Object;

  friend struct detail::SWaitAccess;
};

// Waits until one object (Any) or all objects together (All) are signalled, or until
// timeoutMs pass (kInfinite: no limit; 0: only tests). Any returns the lowest index among
// the objects signalled when the wait is satisfied; All acquires every object in one step
// and returns 0. Fails (kWaitFailed) with error 87 for an empty list, for the same object
// twice or a descriptor in an All wait; with error 6 for a null or empty object.
uint32_t WaitForMultipleObjects(std::span<CWaitable* const> objects, EWaitMode mode, uint32_t timeoutMs);
uint32_t WaitForMultipleObjects(std::initializer_list<CWaitable*> objects, EWaitMode mode, uint32_t timeoutMs);
uint32_t WaitForSingleObject(CWaitable& object, uint32_t timeoutMs);

// As a wait for any of the objects, with the calling thread's message queue as one more
// object after them: the result is objects.size() when the queue holds a message (posted
// before or during the wait); the message stays in the queue for PeekMessage/GetMessage.
// An object signalled at the same time wins over the queue. The list may be empty.
uint32_t MsgWaitForMultipleObjects(std::span<CWaitable* const> objects, uint32_t timeoutMs);
uint32_t MsgWaitForMultipleObjects(std::initializer_list<CWaitable*> objects, uint32_t timeoutMs);

}  // namespace os
