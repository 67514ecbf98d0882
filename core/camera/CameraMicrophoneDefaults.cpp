#include "core/camera/CameraMicrophoneDefaults.h"

#include <mutex>

namespace {

SCameraMicrophoneDefaults StartValues() { return SCameraMicrophoneDefaults{"pelor", "pelor"}; }

// Built on first use, so a microphone constructed during start-up finds it ready.
struct SDefaultsStore {
  std::mutex Mutex;
  SCameraMicrophoneDefaults Values = StartValues();
};

SDefaultsStore& Store() {
  static SDefaultsStore store;
  return store;
}

}  // namespace

SCameraMicrophoneDefaults GetCameraMicrophoneDefaults() {
  SDefaultsStore& store = Store();
  std::lock_guard<std::mutex> guard(store.Mutex);
  return store.Values;
}

void SetCameraMicrophoneDefaults(const SCameraMicrophoneDefaults& defaults) {
  SDefaultsStore& store = Store();
  std::lock_guard<std::mutex> guard(store.Mutex);
  store.Values = defaults;
}

void ResetCameraMicrophoneDefaults() { SetCameraMicrophoneDefaults(StartValues()); }
