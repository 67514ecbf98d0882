#include "core/device/ports/SystemAlert.h"

#include <mutex>

namespace {

std::mutex& HandlerMutex() {
  static std::mutex mutex;
  return mutex;
}

SSystemAlertHandler& Handler() {
  static SSystemAlertHandler handler;
  return handler;
}

SSystemAlertHandler CurrentHandler() {
  std::lock_guard<std::mutex> guard(HandlerMutex());
  return Handler();
}

}  // namespace

void SetSystemAlertHandler(const SSystemAlertHandler& handler) {
  std::lock_guard<std::mutex> guard(HandlerMutex());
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
