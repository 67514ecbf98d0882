/*
 * Passes log messages from callers, known by their keys, to listeners, filtered by level masks.
 * The tables of callers and listeners and the matrix m_Levels[caller][listener] change under
 * m_Lock; each change to them recomputes the masks it affects and publishes an immutable snapshot.
 * Logging threads work from that snapshot and call listeners without holding m_Lock.
 * RemoveListener therefore waits for calls still running on an older snapshot. Change notices are
 * prepared under the lock and posted after its release.
 */
#include "core/runtime/LogRouter.h"

#include <algorithm>
#include <utility>

#include "core/runtime/LogListener.h"

#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/ProcessObjects.h"

namespace {

// Writes the type words of the text bits in flags, joined by ",", into buffer.
const char* BuildTypeText(uint32_t flags, char (&buffer)[40]) {
  // All five words with their commas take 32 characters and the terminator one more, which fits
  // the 40 of the buffer; check this sum when adding a word.
  static const char* const words[] = {"Error", "Warning", "Info", "Debug", "Display"};
  char* out = buffer;
  // Bits above the fifth are ignored: flags 5 gives "Error,Info", flags 32 an empty string.
  for (uint32_t i = 0; i < 5; ++i) {
    if ((flags & (1u << i)) == 0) continue;
    if (out != buffer) *out++ = ',';
    for (const char* w = words[i]; *w; ++w) *out++ = *w;
  }
  *out = '\0';
  return buffer;
}

// A numeric range, not a bit test: a combined level such as 33 (32 and 1) also counts as data,
// while 4096 does not.
bool IsDataChannel(uint32_t level) { return level >= 32 && level <= 2048; }

}  // namespace

CLogRouter::CLogRouter() {
  static const char* const names[] = {"Unknown",         "Ring Buffer",           "Image Global", "Audio Global",
                                      "Motion Detection", "Digest Authentication", "Cryptography"};
  // The count 7 must match the names above and the loop in the destructor.
  for (uintptr_t key = 0; key < 7; ++key) AddCaller(MakeKey(key), names[key], eLogError, true);
  // Set last, so that PrepareNotice stays silent for the built-in callers added above.
  m_Constructed = true;
}

CLogRouter::~CLogRouter() {
  {
    CWriteLockGuard guard(m_Lock);
    // Cleared first, so that the removals below produce no notices.
    m_Constructed = false;
  }
  for (uintptr_t key = 0; key < 7; ++key) RemoveCaller(MakeKey(key));
}

void CLogRouter::LogFormatted(const void* key, uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogFormattedV(key, level, format, args);
  va_end(args);
}

// The level test comes before the formatting, so a message that no caller's mask admits costs one
// atomic load. It is a coarse filter over all callers together; Route decides for the particular
// caller.
void CLogRouter::LogFormattedV(const void* key, uint32_t level, const char* format, va_list args) {
  // Not IsEnabled: it has no fallback for the null key, which Route has.
  if ((level & m_EnabledLevels.load(std::memory_order_relaxed)) == 0) return;
  CStdStr text;
  text.FormatV(format, args);
  Route(key, text.c_str(), level, nullptr);
}

// The returned pointer keeps the snapshot alive for as long as the reader needs it, even if a
// newer one is published meanwhile.
std::shared_ptr<const CLogRouter::SRouting> CLogRouter::GetRouting() {
  TCheckedLock guard(m_RoutingLock);
  return m_Routing;
}

// The caller holds m_Lock for writing, since the tables are read here. They are copied in full
// before m_RoutingLock is taken, so logging threads wait for a pointer swap at most, not for the
// copying.
void CLogRouter::PublishRouting() {
  auto routing = std::make_shared<SRouting>();
  routing->Callers = m_Callers;
  routing->CallerIndex = m_CallerIndex;
  routing->Listeners = m_Listeners;
  routing->Levels = m_Levels;
  std::shared_ptr<const SRouting> old;
  {
    TCheckedLock guard(m_RoutingLock);
    old = std::exchange(m_Routing, std::move(routing));
  }
  // The old snapshot may be the last one: it goes outside the short lock.
}

namespace {
// The listener call this thread is in, so that a listener may remove itself from OnLog.
thread_local const void* t_DeliveringTo = nullptr;
}  // namespace

void CLogRouter::Deliver(const SListenerEntry& entry, const void* key, const char* text, uint32_t level,
                         uint32_t flags, const char* component, const char* name) {
  SListenerUse& use = *entry.Use;
  // Counted before Removed is tested, while RemoveListener sets Removed before it reads the count.
  // So either this thread sees the removal or the remover sees this call; in the opposite order a
  // listener could be called after its removal had returned.
  use.Calls.fetch_add(1);
  if (!use.Removed.load()) {
    // The previous value is kept because a listener may itself log, which nests one delivery in
    // another; it is restored after the call.
    const void* outer = std::exchange(t_DeliveringTo, &use);
    if (IsDataChannel(level)) {
      // Data messages carry the component exactly as given, text messages the resolved name.
      entry.Listener->OnData(component, level, text);
    } else {
      char type[40];
      // Taken per listener, so two listeners may see slightly different times for one message.
      const SObvCoreTime now = SObvCoreTime::Now();
      entry.Listener->OnLog(key, now, BuildTypeText(flags, type), name, text);
    }
    t_DeliveringTo = outer;
  }
  use.Calls.fetch_sub(1);
  // If Removed is still false here, the count went down before the remover reads it, so no wake-up
  // is needed. The counter lives in the snapshot's shared object, not in the listener, which may
  // already be gone.
  if (use.Removed.load()) use.Calls.notify_all();
}

void CLogRouter::Route(const void* key, const char* text, uint32_t level, const char* component) {
  // Held until the end of the method: the entries, the names and the use counters passed to
  // Deliver all belong to this snapshot.
  const std::shared_ptr<const SRouting> routing = GetRouting();
  if (!routing) return;
  auto found = routing->CallerIndex.find(key);
  int32_t index = found == routing->CallerIndex.end() ? -1 : found->second;
  if (index < 0) {
    // Only the null key falls back, and only once "Unknown" has been removed.
    if (key != nullptr || routing->Callers.empty()) return;
    index = 0;
  }
  const SLogCallerInfo& caller = routing->Callers[static_cast<size_t>(index)];
  // EffectiveLevels is the union over the active listeners, so a message none of them would take
  // ends here without a walk through the list.
  if (!caller.Enabled || (level & caller.EffectiveLevels) == 0) return;
  const char* name = component && *component ? component : caller.Name.c_str();
  if (text == nullptr) text = "";
  const std::vector<uint32_t>& row = routing->Levels[static_cast<size_t>(index)];
  for (size_t i = 0; i < routing->Listeners.size(); ++i) {
    const SListenerEntry& entry = routing->Listeners[i];
    if (!entry.Active) continue;
    // A listener gets only the bits that its own mask, the caller's cell for it and the message
    // share. A message of level 3 with listener mask 15 and cell 1 gives flags 1, so its type text
    // is "Error" alone.
    const uint32_t flags = entry.Levels & row[i] & level;
    if (flags != 0) Deliver(entry, key, text, level, flags, component, name);
  }
}

// Takes only the short routing lock through GetRouting, not m_Lock. An unregistered key is never
// enabled.
bool CLogRouter::IsEnabledLocked(uint32_t mask, const void* key) {
  const std::shared_ptr<const SRouting> routing = GetRouting();
  if (!routing) return false;
  auto found = routing->CallerIndex.find(key);
  return found != routing->CallerIndex.end() &&
         (mask & routing->Callers[static_cast<size_t>(found->second)].EffectiveLevels) != 0;
}

int32_t CLogRouter::IndexOfCaller(const void* key) const {
  auto it = m_CallerIndex.find(key);
  return it == m_CallerIndex.end() ? -1 : it->second;
}

int32_t CLogRouter::IndexOfListener(const CObvCoreLogListener* listener) const {
  for (size_t i = 0; i < m_Listeners.size(); ++i) {
    if (m_Listeners[i].Listener == listener) return static_cast<int32_t>(i);
  }
  return -1;
}

// Needed whenever positions shift, and before publishing: a stale index would pair a key with
// another caller's row.
void CLogRouter::RebuildCallerIndex() {
  m_CallerIndex.clear();
  for (size_t i = 0; i < m_Callers.size(); ++i) m_CallerIndex[m_Callers[i].Key] = static_cast<int32_t>(i);
}

// Joins what each active listener would take from this caller: cells 1 and 15 against listener
// masks 15 and 2 give 1 and 2, together 3. A disabled caller gets 0. Nothing is published here;
// RecomputeEnabledLevels must follow.
void CLogRouter::RecomputeCaller(size_t caller) {
  SLogCallerInfo& info = m_Callers[caller];
  uint32_t levels = 0;
  if (info.Enabled) {
    for (size_t i = 0; i < m_Listeners.size(); ++i) {
      if (m_Listeners[i].Active) levels |= m_Levels[caller][i] & m_Listeners[i].Levels;
    }
  }
  info.EffectiveLevels = levels;
}

void CLogRouter::RecomputeAll() {
  // The only place where the listeners' masks are copied into their entries. Every entry is
  // refreshed, so each listener still in the list must be alive.
  for (SListenerEntry& entry : m_Listeners) entry.Levels = entry.Listener->GetLevelMask();
  for (size_t c = 0; c < m_Callers.size(); ++c) RecomputeCaller(c);
  RecomputeEnabledLevels();
}

void CLogRouter::RecomputeEnabledLevels() {
  uint32_t levels = 0;
  for (const SLogCallerInfo& info : m_Callers) levels |= info.EffectiveLevels;
  // Relaxed is enough because this mask is only a first filter; Route checks again against the
  // snapshot.
  m_EnabledLevels.store(levels, std::memory_order_relaxed);
  PublishRouting();
}

// The caller holds m_Lock. When notices are off the notice is left as it was created, and
// PostNotice skips one whose id is 0.
void CLogRouter::PrepareNotice(SChangeNotice& notice, const void* key, int32_t notifyId, const CStdStr& text) const {
  if (!m_Constructed || m_ChangeNotifications <= 0) return;
  notice.Key = key;
  notice.NotifyID = notifyId;
  notice.Text = text;
}

// Called once m_Lock has been released, so that nothing NotifyPost does runs under it.
void CLogRouter::PostNotice(const SChangeNotice& notice) {
  if (notice.NotifyID == 0) return;
  NotifyPost(const_cast<void*>(notice.Key), 7, 0, notice.NotifyID, 0, notice.Text.c_str());
}

// Adding a known key updates its name, default levels and enabled state but keeps its position and
// its row of levels; the new defaults then count only for listeners added later. The returned
// index holds until a caller is removed or moved.
int32_t CLogRouter::AddCaller(const void* key, const char* name, uint32_t defaultLevels, bool enabled,
                              const void* copyFrom) {
  SChangeNotice notice;
  int32_t index;
  {
    CWriteLockGuard guard(m_Lock);
    const CStdStr callerName = name ? CStdStr(std::string_view(name)) : CStdStr();
    index = IndexOfCaller(key);
    const bool added = index < 0;
    if (added) {
      m_Callers.push_back({key, callerName, defaultLevels, enabled, 0});
      // Each row has one cell per listener, in the order of m_Listeners; Route and RecomputeCaller
      // index it on that assumption.
      m_Levels.emplace_back(m_Listeners.size(), defaultLevels);
      index = static_cast<int32_t>(m_Callers.size() - 1);
      m_CallerIndex[key] = index;
    } else {
      SLogCallerInfo& info = m_Callers[static_cast<size_t>(index)];
      info.Name = callerName;
      info.DefaultLevels = defaultLevels;
      info.Enabled = enabled;
    }
    // Null means no copy, so the null key cannot serve as a source.
    const int32_t source = copyFrom ? IndexOfCaller(copyFrom) : -1;
    if (source >= 0 && source != index) m_Levels[static_cast<size_t>(index)] = m_Levels[static_cast<size_t>(source)];
    RecomputeCaller(static_cast<size_t>(index));
    RecomputeEnabledLevels();
    if (added) {
      PrepareNotice(notice, key, 1, "Log Router (Add Caller '" + callerName + "')");
    } else {
      PrepareNotice(notice, key, 2, "Log Router (Modify Caller '" + callerName + "')");
    }
  }
  PostNotice(notice);
  return index;
}

bool CLogRouter::RemoveCaller(const void* key) {
  SChangeNotice notice;
  {
    CWriteLockGuard guard(m_Lock);
    const int32_t index = IndexOfCaller(key);
    if (index < 0) return false;
    // Prepared before the erasure, which takes the name away.
    PrepareNotice(notice, key, 4, "Log Router (Remove Caller '" + m_Callers[static_cast<size_t>(index)].Name + "')");
    m_Callers.erase(m_Callers.begin() + index);
    m_Levels.erase(m_Levels.begin() + index);
    // Removing caller 1 of four moves callers 2 and 3 down to 1 and 2. Their masks depend only on
    // their own rows and need no recomputing.
    RebuildCallerIndex();
    RecomputeEnabledLevels();
  }
  PostNotice(notice);
  return true;
}

bool CLogRouter::MoveCallerToEnd(const void* key) {
  SChangeNotice notice;
  {
    CWriteLockGuard guard(m_Lock);
    const int32_t index = IndexOfCaller(key);
    if (index < 0) return false;
    // Callers and rows are rotated alike to stay paired: A, B, C, D with B moved becomes A, C, D,
    // B. No mask changes, so publishing is enough.
    std::rotate(m_Callers.begin() + index, m_Callers.begin() + index + 1, m_Callers.end());
    std::rotate(m_Levels.begin() + index, m_Levels.begin() + index + 1, m_Levels.end());
    RebuildCallerIndex();
    PublishRouting();
    PrepareNotice(notice, key, 3, "Log Router (Move Caller '" + m_Callers.back().Name + "' To End)");
  }
  PostNotice(notice);
  return true;
}

void CLogRouter::SetCallerName(const void* key, const char* name) {
  SChangeNotice notice;
  {
    CWriteLockGuard guard(m_Lock);
    const int32_t index = IndexOfCaller(key);
    if (index < 0) return;
    CStdStr& callerName = m_Callers[static_cast<size_t>(index)].Name;
    callerName = name ? CStdStr(std::string_view(name)) : CStdStr();
    // Route takes the name from the snapshot, so a rename shows in messages only once it is
    // published.
    PublishRouting();
    PrepareNotice(notice, key, 5, "Log Router (Set Caller Name '" + callerName + "')");
  }
  PostNotice(notice);
}

SLogCallerInfo CLogRouter::GetCallerInfo(int32_t index) {
  CReadLockGuard guard(m_Lock);
  if (index < 0 || static_cast<size_t>(index) >= m_Callers.size()) return {};
  return m_Callers[static_cast<size_t>(index)];
}

int32_t CLogRouter::GetCallerCount() {
  CReadLockGuard guard(m_Lock);
  return static_cast<int32_t>(m_Callers.size());
}

const void* CLogRouter::GetCaller(int32_t index) {
  CReadLockGuard guard(m_Lock);
  // Null is also accepted as a caller key, so a null result does not by itself prove the index
  // wrong; compare with GetCallerCount.
  if (index < 0 || static_cast<size_t>(index) >= m_Callers.size()) return nullptr;
  return m_Callers[static_cast<size_t>(index)].Key;
}

int32_t CLogRouter::FindCaller(const void* key) {
  CReadLockGuard guard(m_Lock);
  return IndexOfCaller(key);
}

int32_t CLogRouter::AddListener(CObvCoreLogListener* listener) { return AddListenerEntry(listener, true); }

void CLogRouter::AddInactiveListener(CObvCoreLogListener* listener) { AddListenerEntry(listener, false); }

int32_t CLogRouter::AddListenerEntry(CObvCoreLogListener* listener, bool active) {
  if (listener == nullptr) return -1;
  CWriteLockGuard guard(m_Lock);
  int32_t index = IndexOfListener(listener);
  if (index >= 0) {
    // Only ever switches on: entering an armed listener again as inactive leaves it armed.
    if (active) m_Listeners[static_cast<size_t>(index)].Active = true;
  } else {
    // The levels of 0 are a placeholder that RecomputeAll fills from the listener's mask.
    m_Listeners.push_back({listener, active, 0, std::make_shared<SListenerUse>()});
    // Every row gains a cell at the same time, set to that caller's default levels.
    for (size_t c = 0; c < m_Callers.size(); ++c) m_Levels[c].push_back(m_Callers[c].DefaultLevels);
    index = static_cast<int32_t>(m_Listeners.size() - 1);
  }
  RecomputeAll();
  return index;
}

// Takes the listener out of the tables without deleting it, then waits until no other thread is
// calling it. A second removal finds nothing and returns false at once, as when the base
// destructor follows a derived one.
bool CLogRouter::RemoveListener(CObvCoreLogListener* listener) {
  std::shared_ptr<SListenerUse> use;
  {
    CWriteLockGuard guard(m_Lock);
    const int32_t index = IndexOfListener(listener);
    if (index < 0) return false;
    // Kept beyond the erasure, because the flag and the count are needed once the entry is gone.
    use = m_Listeners[static_cast<size_t>(index)].Use;
    m_Listeners.erase(m_Listeners.begin() + index);
    for (std::vector<uint32_t>& row : m_Levels) row.erase(row.begin() + index);
    RecomputeAll();
  }
  // Threads that picked up an older snapshot may still be calling it: wait them out (but not
  // this thread's own call, when a listener removes itself).
  use->Removed.store(true);
  // A listener removing itself from its own call waits for the count to fall to 1, any other
  // thread for 0. The wait happens without m_Lock, so calls in progress may still use the router.
  const int32_t own = t_DeliveringTo == use.get() ? 1 : 0;
  for (int32_t calls = use->Calls.load(); calls > own; calls = use->Calls.load()) use->Calls.wait(calls);
  return true;
}

int32_t CLogRouter::GetListenerCount() {
  CReadLockGuard guard(m_Lock);
  return static_cast<int32_t>(m_Listeners.size());
}

CObvCoreLogListener* CLogRouter::GetListener(int32_t index) {
  CReadLockGuard guard(m_Lock);
  if (index < 0 || static_cast<size_t>(index) >= m_Listeners.size()) return nullptr;
  // The lock covers only the look-up; the pointer does not keep the listener alive.
  return m_Listeners[static_cast<size_t>(index)].Listener;
}

bool CLogRouter::IsListenerActive(int32_t index) {
  CReadLockGuard guard(m_Lock);
  if (index < 0 || static_cast<size_t>(index) >= m_Listeners.size()) return false;
  return m_Listeners[static_cast<size_t>(index)].Active;
}

uint32_t CLogRouter::GetListenerLevels(int32_t index) {
  CReadLockGuard guard(m_Lock);
  if (index < 0 || static_cast<size_t>(index) >= m_Listeners.size()) return 0;
  // Read live from the listener, so after SetLevelMask it may differ from the copy that routing
  // uses until the next listener is added or removed.
  return m_Listeners[static_cast<size_t>(index)].Listener->GetLevelMask();
}

int32_t CLogRouter::FindListener(CObvCoreLogListener* listener) {
  CReadLockGuard guard(m_Lock);
  return IndexOfListener(listener);
}

// Sets one cell of the matrix; an unknown caller or listener changes nothing. The listener's own
// mask still limits the result: a cell of 31 with a mask of 15 lets 15 through.
void CLogRouter::SetLevels(const void* key, CObvCoreLogListener* listener, uint32_t mask) {
  CWriteLockGuard guard(m_Lock);
  const int32_t caller = IndexOfCaller(key);
  const int32_t column = IndexOfListener(listener);
  if (caller < 0 || column < 0) return;
  m_Levels[static_cast<size_t>(caller)][static_cast<size_t>(column)] = mask;
  RecomputeCaller(static_cast<size_t>(caller));
  RecomputeEnabledLevels();
}

// A single copy, not a lasting link. The default levels are not copied, so a listener added later
// gets the destination's own default.
void CLogRouter::CopyLevels(const void* destinationKey, const void* sourceKey) {
  CWriteLockGuard guard(m_Lock);
  const int32_t destination = IndexOfCaller(destinationKey);
  const int32_t source = IndexOfCaller(sourceKey);
  if (destination < 0 || source < 0 || destination == source) return;
  m_Levels[static_cast<size_t>(destination)] = m_Levels[static_cast<size_t>(source)];
  RecomputeCaller(static_cast<size_t>(destination));
  RecomputeEnabledLevels();
}

void CLogRouter::EnableChangeNotifications() {
  CWriteLockGuard guard(m_Lock);
  ++m_ChangeNotifications;
}

void CLogRouter::DisableChangeNotifications() {
  CWriteLockGuard guard(m_Lock);
  // Calls are counted, so two enables need two disables; a surplus disable is dropped rather than
  // cancelling a later enable.
  if (m_ChangeNotifications > 0) --m_ChangeNotifications;
}

LogRouterInit::LogRouterInit() {
  // The first object alive creates the router and the last one to go deletes it: with two, the
  // count runs 1, 2, 1, 0.
  if (CLogRouter::s_UseCount++ == 0) {
    CLogRouter::s_Instance = new CLogRouter();
    RecordProcessObjectEvent("CLogRouter", true);
  }
}

LogRouterInit::~LogRouterInit() {
  if (--CLogRouter::s_UseCount == 0) {
    RecordProcessObjectEvent("CLogRouter", false);
    delete CLogRouter::s_Instance;
    // Cleared so that no pointer to the deleted router remains; a later first object creates a new
    // one.
    CLogRouter::s_Instance = nullptr;
  }
}
