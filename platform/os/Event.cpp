/*
 * Implements events as kernel objects whose flag changes under the KernelLock. Setting raises the
 * flag and offers it to the waiters, and Acquire lowers it again for an automatic event. CEvent
 * locks around these changes; SetEventObject does the same for code that holds the bare object,
 * such as the timer service.
 */
#include "platform/os/Event.h"

#include "platform/os/KernelObject.h"

namespace os {
namespace {

class CEventObject : public detail::CKernelObject {
 public:
  CEventObject(EResetPolicy policy, bool signalled) : m_Policy(policy), m_Signalled(signalled) {}

  bool IsSignalled() const override { return m_Signalled; }
  void Acquire() override {
    if (m_Policy == EResetPolicy::Automatic) m_Signalled = false;
  }

  void Set() {
    m_Signalled = true;
    OfferToWaiters();
  }
  void Reset() { m_Signalled = false; }
  void Pulse() {
    Set();
    // Waiters were served inside Set; lowering the flag under the same lock keeps a later wait
    // from seeing the pulse.
    m_Signalled = false;
  }

 private:
  EResetPolicy m_Policy;
  bool m_Signalled;
};

CEventObject* Object(const std::shared_ptr<detail::CKernelObject>& object) {
  return static_cast<CEventObject*>(object.get());
}

}  // namespace

namespace detail {

// The object must be an event's, as the cast is unchecked, and the caller must not already hold
// the KernelLock.
void SetEventObject(CKernelObject* event) {
  std::lock_guard<std::mutex> guard(KernelLock());
  static_cast<CEventObject*>(event)->Set();
}

}  // namespace detail

CEvent::CEvent(EResetPolicy policy, EInitialState initial)
    : CWaitable(std::make_shared<CEventObject>(policy, initial == EInitialState::Signalled)) {}

void CEvent::Set() {
  if (!m_Object) return;
  std::lock_guard<std::mutex> guard(detail::KernelLock());
  Object(m_Object)->Set();
}

void CEvent::Reset() {
  if (!m_Object) return;
  std::lock_guard<std::mutex> guard(detail::KernelLock());
  Object(m_Object)->Reset();
}

void CEvent::Pulse() {
  if (!m_Object) return;
  std::lock_guard<std::mutex> guard(detail::KernelLock());
  Object(m_Object)->Pulse();
}

}  // namespace os
