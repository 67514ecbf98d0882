/*
 * Keeps one process-wide pair of start values behind a mutex. Reading and replacing copy the whole
 * pair under that lock, so a reader cannot get the user name of one setting with the password of
 * another.
 */
#include "core/camera/CameraMicrophoneDefaults.h"


#include "core/runtime/CheckedMutex.h"

namespace {

SCameraMicrophoneDefaults StartValues() { return SCameraMicrophoneDefaults{"pelor", "pelor"}; }

// Built on first use, so a microphone constructed during start-up finds it ready.
struct SDefaultsStore {
  CCheckedMutex Mutex{"camera microphone defaults"};
  SCameraMicrophoneDefaults Values = StartValues();
};

SDefaultsStore& Store() {
  static SDefaultsStore store;
  return store;
}

}  // namespace

SCameraMicrophoneDefaults GetCameraMicrophoneDefaults() {
  SDefaultsStore& store = Store();
  TCheckedLock guard(store.Mutex);
  // The returned copy is made before the guard lets go.
  return store.Values;
}

void SetCameraMicrophoneDefaults(const SCameraMicrophoneDefaults& defaults) {
  SDefaultsStore& store = Store();
  TCheckedLock guard(store.Mutex);
  store.Values = defaults;
}

void ResetCameraMicrophoneDefaults() { SetCameraMicrophoneDefaults(StartValues()); }
