/*
 * Keeps a single process-wide set of callbacks behind a mutex. The query functions copy the set
 * under the lock and call through the copy once it is released, so a callback may itself replace
 * the handler without a deadlock.
 */
#include "core/device/ports/SystemAlert.h"


#include "core/runtime/CheckedMutex.h"

namespace {

// A function-local static is built on first use, so registration works even during static
// initialisation.
CCheckedMutex& HandlerMutex() {
  static CCheckedMutex mutex{"system alert handler"};
  return mutex;
}

SSystemAlertHandler& Handler() {
  static SSystemAlertHandler handler;
  return handler;
}

SSystemAlertHandler CurrentHandler() {
  TCheckedLock guard(HandlerMutex());
  return Handler();
}

}  // namespace

void SetSystemAlertHandler(const SSystemAlertHandler& handler) {
  TCheckedLock guard(HandlerMutex());
  Handler() = handler;
}

bool IsVideoLossAlertOn() {
  const SSystemAlertHandler handler = CurrentHandler();
  return handler.IsVideoLossAlertOn == nullptr || handler.IsVideoLossAlertOn();
}

CStdStr GetAlertCameraName(int32_t localId) {
  const SSystemAlertHandler handler = CurrentHandler();
  return handler.GetCameraName != nullptr ? handler.GetCameraName(localId) : CStdStr();
}

bool SetSystemAlertPin(int32_t rawData, bool state, int32_t pin) {
  const SSystemAlertHandler handler = CurrentHandler();
  if (handler.SetPinState == nullptr) return false;
  return handler.SetPinState(rawData, state, SObvCoreDeviceId(kSystemIoBoxLocalId, 0, ""), pin);
}
