/*
 * Resolves server names to dotted addresses and decides whether a name means this computer.
 * GetServerIpAddress answers fixed names and dotted addresses directly and takes other names from
 * a shared cache, looking them up and storing the outcome when no live entry exists.
 * IsLocalHostName builds on it and compares the result with the interface addresses. The cache is
 * the only state shared between threads, and its mutex is held just for the map access, not during
 * lookups or logging.
 */
#include "core/runtime/HostNames.h"

#include <chrono>
#include <string>
#include <unordered_map>

#include "core/runtime/CheckedMutex.h"
#include "core/runtime/ErrorText.h"
#include "core/runtime/LogRouter.h"
#include "platform/net/HostNames.h"
#include "platform/net/NetError.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTcpIpComponent = "TCP/IP Port";
constexpr size_t kMaxInterfaces = 20;
constexpr size_t kMaxResolvedNames = 256;
constexpr auto kResolvedLifetime = std::chrono::seconds(60);
constexpr auto kUnresolvedLifetime = std::chrono::seconds(10);

void Log(uint32_t level, const CStdStr& text) {
  if (CLogRouter* router = CLogRouter::GetInstance()) router->Log(nullptr, text.c_str(), level, kTcpIpComponent);
}

std::string ErrorText(int32_t code) { return GetWinsockErrorText(nullptr, nullptr, code); }

struct SResolved {
  std::string Address;  // empty: did not resolve
  int32_t Error = 0;
  Clock::time_point Expires;
};

struct SCache {
  CCheckedMutex Mutex{"host name cache"};
  std::unordered_map<std::string, SResolved> Resolved;
};

// Built on first use and never destroyed, so that it serves callers during start-up and
// exit whatever the order of the units.
SCache& Cache() {
  static SCache& cache = *new SCache;
  return cache;
}

// Copies the entry out under the lock, so the caller never holds a reference into a map that
// another thread may change. An expired entry is removed and reported as missing, which makes the
// caller resolve the name again.
bool FindResolved(const std::string& name, SResolved& entry) {
  SCache& cache = Cache();
  TCheckedLock guard(cache.Mutex);
  const auto it = cache.Resolved.find(name);
  if (it == cache.Resolved.end()) return false;
  if (it->second.Expires <= Clock::now()) {
    cache.Resolved.erase(it);
    return false;
  }
  entry = it->second;
  return true;
}

void StoreResolved(const std::string& name, const SResolved& entry) {
  SCache& cache = Cache();
  TCheckedLock guard(cache.Mutex);
  // Keeps the map at 256 names or fewer. Expired entries go first; if all are still live, the
  // whole map is emptied, which costs only new lookups.
  if (cache.Resolved.size() >= kMaxResolvedNames) {
    const Clock::time_point now = Clock::now();
    std::erase_if(cache.Resolved, [&](const auto& item) { return item.second.Expires <= now; });
    if (cache.Resolved.size() >= kMaxResolvedNames) cache.Resolved.clear();
  }
  cache.Resolved[name] = entry;
}

}  // namespace

bool InitialiseWinsock(CStdStr& message) {
  message = "Requested Winsock version 2.0, using version 2.2, available version 2.2";
  return true;
}

bool TerminateWinsock(CStdStr& message) { return true; }

CStdStr GetServerIpAddress(const char* name, bool failureIsError) {
  const std::string text(name ? name : "");
  if (text.empty() || text == "127.0.0.1" || text == "localhost") return "127.0.0.1";
  std::string dotted;
  // Dotted addresses return here and so never take up room in the cache.
  if (net::ParseDottedAddress(text.c_str(), dotted)) return dotted;

  SResolved entry;
  // The lookup runs without the lock, since it may block. Two threads that miss the same name may
  // both resolve it; the later store replaces the earlier one.
  if (!FindResolved(text, entry)) {
    std::vector<std::string> addresses;
    if (net::LookupIpv4(text.c_str(), addresses)) {
      entry.Address = addresses.front();
      entry.Expires = Clock::now() + kResolvedLifetime;
      Log(eLogInfo, "GetServerIpAddress: Resolved server name " + text + " to IP address " +
                        entry.Address);
    } else {
      // The reason is kept with the entry, so a failure served from the cache can still be logged
      // with its original error. Keeping failures also spares repeated comparisons a lookup each.
      entry.Error = net::GetLastError();
      entry.Expires = Clock::now() + kUnresolvedLifetime;
    }
    StoreResolved(text, entry);
  }
  // Reached for cached entries too: a failure is logged at every call, whereas a success is logged
  // only when it was freshly looked up.
  if (entry.Address.empty()) {
    Log(failureIsError ? eLogError : eLogWarning,
        "GetServerIpAddress: Server name '" + text + "' can not be resolved (" +
            ErrorText(entry.Error) + ")");
  }
  return entry.Address;
}

void ForgetResolvedServerNames() {
  SCache& cache = Cache();
  TCheckedLock guard(cache.Mutex);
  cache.Resolved.clear();
}

CStdStr GetLocalHostName() {
  std::string name;
  if (!net::GetHostName(name)) {
    Log(eLogError,
        "GetLocalHostName: Error getting hostname (" + ErrorText(net::GetLastError()) + ")");
    return CStdStr();
  }
  return name;
}

bool GetLocalIpAddresses(std::vector<CStdStr>& addresses) {
  addresses.clear();
  std::vector<std::string> list;
  if (!net::GetInterfaceIpv4Addresses(list, kMaxInterfaces)) {
    Log(eLogError, "GetLocalIpAddresses: Error obtaining interface information (" +
                       ErrorText(net::GetLastError()) + ")");
    return false;
  }
  addresses.assign(list.begin(), list.end());
  return true;
}

CStdStr GetPreferredLocalIpAddress() {
  std::vector<CStdStr> addresses;
  // The result can be ignored because a failure leaves the list empty, and the loop then falls
  // through to the empty text.
  GetLocalIpAddresses(addresses);
  for (const CStdStr& address : addresses) {
    if (address != "127.0.0.1") return address;
  }
  return CStdStr();
}

bool IsLocalHostName(const char* name, CStdStr* address) {
  const std::string text(name ? name : "");
  if (text.empty() || text == "127.0.0.1" || text == "localhost") return true;
  const CStdStr resolved = GetServerIpAddress(text.c_str(), true);
  if (address) *address = resolved;
  // A name that does not resolve counts as another computer, and so does any name outside the
  // loop-back network when the local addresses can't be read.
  if (resolved.empty()) return false;
  // The whole loop-back network is this computer (Debian names it 127.0.1.1, for one).
  if (net::IsLoopbackAddress(resolved.c_str())) return true;
  std::vector<CStdStr> local;
  if (!GetLocalIpAddresses(local)) return false;
  for (const CStdStr& candidate : local) {
    if (candidate == resolved) return true;
  }
  return false;
}
