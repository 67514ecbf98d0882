#include "core/remote/InterrogatorCredentials.h"

#include <mutex>

namespace {

SInterrogatorCredentials StartValues() {
  SInterrogatorCredentials values;
  values.UserName = "pelor";
  values.Password = "pelor";
  return values;
}

// Built on first use, so an interrogator constructed during start-up finds it ready.
struct SCredentialStore {
  std::mutex Mutex;
  SInterrogatorCredentials Values = StartValues();
};

SCredentialStore& Store() {
  static SCredentialStore store;
  return store;
}

}  // namespace

SInterrogatorCredentials GetInterrogatorCredentials() {
  SCredentialStore& store = Store();
  std::lock_guard<std::mutex> guard(store.Mutex);
  return store.Values;
}

void SetInterrogatorCredentials(const SInterrogatorCredentials& credentials) {
  SCredentialStore& store = Store();
  std::lock_guard<std::mutex> guard(store.Mutex);
  store.Values = credentials;
}

void ResetInterrogatorCredentials() { SetInterrogatorCredentials(StartValues()); }
