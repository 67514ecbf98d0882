#pragma once
// For the platform layers only (net, serial): lets a socket or tty descriptor take part in
// an os wait beside events and the message queue. System code never sees a descriptor.
//
// The object is signalled while the descriptor is ready in the chosen direction, or has an
// error or hang-up pending (the next call on it reports which). Readiness is level-based
// and never consumed by the wait. The descriptor stays owned by the caller.

#include "platform/os/Waitable.h"

namespace os {

enum class EDescriptorReadiness { Readable, Writable };

class CDescriptorWaitable : public CWaitable {
 public:
  CDescriptorWaitable(int descriptor, EDescriptorReadiness readiness);
  // Not while a wait on this object runs.
  void SetDescriptor(int descriptor, EDescriptorReadiness readiness);
};

}  // namespace os
