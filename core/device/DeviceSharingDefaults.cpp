#include "core/device/DeviceSharingDefaults.h"

#include <mutex>

namespace {

SDeviceSharingDefaults StartValues() {
  SDeviceSharingDefaults values;
  values.ReadOnlyUserName = "tavol";
  values.ReadOnlyPassword = "tavol";
  values.FullControlUserName = "pelor";
  values.FullControlPassword = "pelor";
  return values;
}

// Built on first use, so a device constructed during start-up finds it ready.
struct SSharingStore {
  std::mutex Mutex;
  SDeviceSharingDefaults Values = StartValues();
};

SSharingStore& Store() {
  static SSharingStore store;
  return store;
}

}  // namespace

SDeviceSharingDefaults GetDeviceSharingDefaults() {
  SSharingStore& store = Store();
  std::lock_guard<std::mutex> guard(store.Mutex);
  return store.Values;
}

void SetDeviceSharingDefaults(const SDeviceSharingDefaults& defaults) {
  SSharingStore& store = Store();
  std::lock_guard<std::mutex> guard(store.Mutex);
  store.Values = defaults;
}

void ResetDeviceSharingDefaults() { SetDeviceSharingDefaults(StartValues()); }
