/*
 * Keeps one process-wide set of sharing credentials behind a mutex. Reading copies the whole set
 * and writing replaces it whole, both under the lock, so a reader never gets texts from two
 * different sets. Resetting is an ordinary write of the start values.
 */
#include "core/device/DeviceSharingDefaults.h"


#include "core/runtime/CheckedMutex.h"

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
  CCheckedMutex Mutex{"device sharing defaults"};
  SDeviceSharingDefaults Values = StartValues();
};

SSharingStore& Store() {
  static SSharingStore store;
  return store;
}

}  // namespace

SDeviceSharingDefaults GetDeviceSharingDefaults() {
  SSharingStore& store = Store();
  TCheckedLock guard(store.Mutex);
  return store.Values;
}

void SetDeviceSharingDefaults(const SDeviceSharingDefaults& defaults) {
  SSharingStore& store = Store();
  TCheckedLock guard(store.Mutex);
  store.Values = defaults;
}

void ResetDeviceSharingDefaults() { SetDeviceSharingDefaults(StartValues()); }
