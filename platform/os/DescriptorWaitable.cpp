/*
 * Lets a descriptor take part in an os wait as a kernel object. The object holds a descriptor with
 * its poll event and reports itself as not signalled, so readiness has to come from polling what
 * GetDescriptor hands out.
 */
#include "platform/os/DescriptorWaitable.h"

#include <poll.h>

#include "platform/os/KernelObject.h"

namespace os {
namespace {

short PollEvents(EDescriptorReadiness readiness) {
  return readiness == EDescriptorReadiness::Readable ? POLLIN : POLLOUT;
}

class CDescriptorObject : public detail::CKernelObject {
 public:
  CDescriptorObject(int descriptor, short events) : m_Descriptor(descriptor), m_Events(events) {}

  bool IsSignalled() const override { return false; }  // only the waiting thread's poll knows
  int GetDescriptor(short* events) const override {
    *events = m_Events;
    return m_Descriptor;
  }
  void Set(int descriptor, short events) {
    m_Descriptor = descriptor;
    m_Events = events;
  }

 private:
  int m_Descriptor;
  short m_Events;
};

}  // namespace

CDescriptorWaitable::CDescriptorWaitable(int descriptor, EDescriptorReadiness readiness)
    : CWaitable(std::make_shared<CDescriptorObject>(descriptor, PollEvents(readiness))) {}

void CDescriptorWaitable::SetDescriptor(int descriptor, EDescriptorReadiness readiness) {
  if (!m_Object) return;
  // The cast holds because the constructor creates a CDescriptorObject. No lock is taken, hence
  // the rule against calling this during a wait.
  static_cast<CDescriptorObject*>(m_Object.get())->Set(descriptor, PollEvents(readiness));
}

}  // namespace os
