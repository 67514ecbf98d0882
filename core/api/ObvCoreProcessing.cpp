#include "core/api/ObvCoreProcessing.h"

#include <memory>

#include "core/managers/DeviceManager.h"
#include "core/runtime/CheckedMutex.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/TimeInterval.h"
#include "platform/os/Event.h"
#include "platform/os/Thread.h"
#include "platform/os/Waitable.h"

namespace {

struct SProcessing {
  // The program's exit stops it earlier (ObvCoreProcessObjects.cpp); this is the last resort.
  ~SProcessing() {
    if (!Running) return;
    Stop->Set();
    Thread.Join(os::kInfinite);
  }
  CCheckedMutex Mutex{"core processing start and stop"};  // start and stop, one at a time
  std::unique_ptr<os::CEvent> Stop;
  os::CThread Thread;
  bool Running = false;
};

SProcessing& Processing() {
  static SProcessing processing;
  return processing;
}

uint32_t RunPasses(os::CEvent* stop) {
  const CTimeInterval videoLossInterval(kObvCoreVideoLossIntervalMs * kTicksPerMillisecond);
  CDateTime lastVideoLoss;
  while (os::WaitForSingleObject(*stop, kObvCoreProcessingTickMs) == os::kWaitTimeout) {
    const CDateTime now = CDateTime::Now();
    // A clock that went back reports at once, as the managers' own steps do.
    const bool videoLoss = lastVideoLoss.IsZero() || now < lastVideoLoss || now >= lastVideoLoss + videoLossInterval;
    if (videoLoss) lastVideoLoss = now;
    RunTimerPassOfAllManagers(now, videoLoss);
  }
  return 0;
}

}  // namespace

void StartObvCoreProcessing() {
  SProcessing& processing = Processing();
  TCheckedLock guard(processing.Mutex);
  if (processing.Running) return;
  processing.Stop = std::make_unique<os::CEvent>(os::EResetPolicy::Manual);
  os::CEvent* stop = processing.Stop.get();
  processing.Running = processing.Thread.Start([stop] { return RunPasses(stop); });
}

void StopObvCoreProcessing() {
  SProcessing& processing = Processing();
  TCheckedLock guard(processing.Mutex);
  if (!processing.Running) return;
  processing.Stop->Set();
  // A pass ends when its managers' steps end; there is nothing to give up on.
  processing.Thread.Join(os::kInfinite);
  processing.Thread.Close();
  processing.Stop.reset();
  processing.Running = false;
}

bool IsObvCoreProcessingRunning() {
  SProcessing& processing = Processing();
  TCheckedLock guard(processing.Mutex);
  return processing.Running;
}
