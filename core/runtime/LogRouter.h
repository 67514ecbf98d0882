#pragma once
// The process-wide hub of diagnostics. Sources ("callers") register under a pointer-sized
// key and a name; listeners register themselves (LogListener.h). For every caller and
// listener the router keeps a level mask, and a message reaches a listener when its level is
// in the listener's own mask and in the pair's mask. Levels 1 Error, 2 Warning, 4 Info,
// 8 Debug and 16 Display are text levels; 32 to 2048 are data channels, delivered to OnData.
//
// A level that no listener takes costs one atomic load: Log, LogFormatted and IsEnabled look
// at the union of all callers' levels before they lock or format anything.
//
// Logging takes no lock that a change waits for: a change (under this router's write lock)
// publishes an immutable routing snapshot, swapped under a short lock, and a message is routed
// on the snapshot it picked up. So adding or removing a caller or listener never waits behind
// threads that log, however many log without pause.
//
// Lock order: this router's lock before a listener's own lock. Changes to callers post
// notifications (Group 7, Category 0) while change notifications are on; they are posted
// after the router's lock is released, so a notification listener may log freely, and the
// notifications of concurrent changes may arrive in another order than the changes.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/runtime/CheckedMutex.h"
#include "core/runtime/NotifyRouter.h"
#include "core/runtime/ReadWriteLock.h"
#include "core/runtime/StdStr.h"

class CObvCoreLogListener;

enum ELogLevel : uint32_t {
  eLogError = 1,
  eLogWarning = 2,
  eLogInfo = 4,
  eLogDebug = 8,
  eLogDisplay = 16,
};

// Keys of the built-in callers, for code without an object of its own.
enum ELogBuiltInCaller : uintptr_t {
  eLogCallerUnknown = 0,
  eLogCallerRingBuffer = 1,
  eLogCallerImageGlobal = 2,
  eLogCallerAudioGlobal = 3,
  eLogCallerMotionDetection = 4,
  eLogCallerDigestAuthentication = 5,
  eLogCallerCryptography = 6,
};

struct SLogCallerInfo {
  const void* Key = nullptr;
  CStdStr Name;
  uint32_t DefaultLevels = 0;
  bool Enabled = true;
  // 0 when disabled, else the OR over the active listeners of (pair mask AND listener mask).
  uint32_t EffectiveLevels = 0;
};

class CLogRouter {
 public:
  // Holds the seven built-in callers, no listeners, change notifications off.
  CLogRouter();
  CLogRouter(const CLogRouter&) = delete;
  CLogRouter& operator=(const CLogRouter&) = delete;
  // Registered listeners and callers are forgotten, not told.
  ~CLogRouter();

  // The process-wide router; exists while any unit holding a LogRouterInit is alive.
  static CLogRouter* GetInstance() { return s_Instance; }
  static const void* MakeKey(uintptr_t key) { return reinterpret_cast<const void*>(key); }

  // Routes one message. A null key is the "Unknown" caller (or the first caller once that
  // is gone); an unregistered key is dropped. A non-empty component replaces the caller's
  // name in text lines; data channels pass it to OnData unchanged.
  void Log(const void* key, const char* text, uint32_t level, const char* component = nullptr) {
    if ((level & m_EnabledLevels.load(std::memory_order_relaxed)) == 0) return;
    Route(key, text, level, component);
  }
  // Formats only when some listener takes this level from some caller, then routes as Log.
  void LogFormatted(const void* key, uint32_t level, const char* format, ...) __attribute__((format(printf, 4, 5)));
  void LogFormattedV(const void* key, uint32_t level, const char* format, va_list args)
      __attribute__((format(printf, 4, 0)));
  // True when some listener would take one of the levels from this caller. Ask it before
  // building an expensive text.
  bool IsEnabled(uint32_t mask, const void* key) {
    if ((mask & m_EnabledLevels.load(std::memory_order_relaxed)) == 0) return false;
    return IsEnabledLocked(mask, key);
  }
  // The OR of every caller's effective levels.
  uint32_t GetEnabledLevels() const { return m_EnabledLevels.load(std::memory_order_relaxed); }

  // Returns the caller's index. An existing key keeps its place and pair masks and takes the
  // new name, default levels and enabled flag. A registered copyFrom key other than this one
  // gives its pair masks to this caller.
  int32_t AddCaller(const void* key, const char* name, uint32_t defaultLevels, bool enabled,
                    const void* copyFrom = nullptr);
  bool RemoveCaller(const void* key);
  bool MoveCallerToEnd(const void* key);
  void SetCallerName(const void* key, const char* name);
  // Out of range: key 0, empty name, default levels 0, enabled, effective levels 0.
  SLogCallerInfo GetCallerInfo(int32_t index);
  int32_t GetCallerCount();
  const void* GetCaller(int32_t index);
  int32_t FindCaller(const void* key);

  // Arms a listener (appends it, or re-activates an entry it already has) and returns its
  // index; new pair masks start at each caller's default levels.
  int32_t AddListener(CObvCoreLogListener* listener);
  // When it returns, no other thread is inside the listener's OnLog or OnData.
  bool RemoveListener(CObvCoreLogListener* listener);
  int32_t GetListenerCount();
  CObvCoreLogListener* GetListener(int32_t index);
  bool IsListenerActive(int32_t index);
  uint32_t GetListenerLevels(int32_t index);
  int32_t FindListener(CObvCoreLogListener* listener);

  // Unknown keys or listeners change nothing.
  void SetLevels(const void* key, CObvCoreLogListener* listener, uint32_t mask);
  void CopyLevels(const void* destinationKey, const void* sourceKey);

  // Nested: notifications are on while enables outnumber disables.
  void EnableChangeNotifications();
  void DisableChangeNotifications();

 private:
  friend class CObvCoreLogListener;
  friend class LogRouterInit;
  // Calls of one listener in progress; RemoveListener waits until they are over.
  struct SListenerUse {
    std::atomic<int32_t> Calls{0};
    std::atomic<bool> Removed{false};
  };
  struct SListenerEntry {
    CObvCoreLogListener* Listener;
    bool Active;
    uint32_t Levels;  // the listener's own mask as last read
    std::shared_ptr<SListenerUse> Use;
  };
  // What routing a message needs, as of the last change.
  struct SRouting {
    std::vector<SLogCallerInfo> Callers;
    std::unordered_map<const void*, int32_t> CallerIndex;
    std::vector<SListenerEntry> Listeners;
    std::vector<std::vector<uint32_t>> Levels;
  };
  struct SChangeNotice {
    const void* Key = nullptr;
    int32_t NotifyID = 0;
    CStdStr Text;
  };

  // The listener's own constructor enters it here; AddListener arms it later.
  void AddInactiveListener(CObvCoreLogListener* listener);
  int32_t AddListenerEntry(CObvCoreLogListener* listener, bool active);

  void Route(const void* key, const char* text, uint32_t level, const char* component);
  bool IsEnabledLocked(uint32_t mask, const void* key);
  std::shared_ptr<const SRouting> GetRouting();
  // Under the write lock, after every change that routing sees.
  void PublishRouting();
  static void Deliver(const SListenerEntry& entry, const void* key, const char* text, uint32_t level,
                      uint32_t flags, const char* component, const char* name);

  // The following expect the lock to be held (for writing when they change something).
  int32_t IndexOfCaller(const void* key) const;
  int32_t IndexOfListener(const CObvCoreLogListener* listener) const;
  void RebuildCallerIndex();
  void RecomputeCaller(size_t caller);
  void RecomputeAll();
  void RecomputeEnabledLevels();
  // Fills notice when notifications are wanted now.
  void PrepareNotice(SChangeNotice& notice, const void* key, int32_t notifyId, const CStdStr& text) const;
  static void PostNotice(const SChangeNotice& notice);

  CReadWriteLock m_Lock{"CLogRouter::m_Lock"};
  std::vector<SLogCallerInfo> m_Callers;
  std::unordered_map<const void*, int32_t> m_CallerIndex;
  std::vector<SListenerEntry> m_Listeners;
  std::vector<std::vector<uint32_t>> m_Levels;  // [caller][listener]
  std::atomic<uint32_t> m_EnabledLevels{0};
  CCheckedMutex m_RoutingLock{"CLogRouter::m_RoutingLock"};  // only to swap or copy m_Routing
  std::shared_ptr<const SRouting> m_Routing;
  bool m_Constructed = false;
  int32_t m_ChangeNotifications = 0;

  static constinit inline CLogRouter* s_Instance = nullptr;
  static constinit inline int32_t s_UseCount = 0;
};

// Held once by every unit that logs: the first creates the router, the last destroys it.
class LogRouterInit {
 public:
  LogRouterInit();
  ~LogRouterInit();
  LogRouterInit(const LogRouterInit&) = delete;
  LogRouterInit& operator=(const LogRouterInit&) = delete;
};
static LogRouterInit s_LogRouterInit;
