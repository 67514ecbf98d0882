#pragma once
// The store of timed frames every device keeps. The device's worker thread stores frames;
// frame getters read the newest one or the one after the frame a reader last had; each
// recorder reads every frame once through its handle. The buffer is bounded by a number of
// entries, of bytes and an age; trimming by age never drops a frame a recorder has not read
// nor the one key frame newer frames need. Making room for a new frame drops the oldest
// entries whatever they hold; a dropped frame that a recorder had not read is counted and
// logged: the first drop at once, later ones summed into at most one line per second of
// frame time, so a stalled recorder does not flood the log.
//
// Entries are kept newest first. Every stored frame gets the next index (the first 0; after
// the largest 32-bit index the numbering starts again at 0, and -1 stays "none"); an index
// stays with its frame, so a reader can keep the index of the last frame it took.
//
// TFrame is copyable (cheaply: frames share their bytes) and has GetTotalSize(), its size
// in bytes. Every operation takes the buffer's lock for its whole length; under it the buffer
// calls only the frame's copy, size and destruction and CDateTime::Now.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <utility>

#include "core/runtime/DateTime.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TimeInterval.h"

// Out of line so that this header does not bring the log router into every device unit.
void LogRingBufferDrop(const CStdStr& name, int64_t dropped, int64_t droppedInAll);
void LogRingBufferNoHandle();

template <class TFrame>
class CRingBuffer {
 public:
  static constexpr int32_t kMaxRecorders = 32;

  CRingBuffer() = default;
  CRingBuffer(const CRingBuffer&) = delete;
  CRingBuffer& operator=(const CRingBuffer&) = delete;
  ~CRingBuffer() { Clear(); }

  // Stores one frame; a time of 0 takes the current time. Returns the frame's index.
  int32_t Store(const TFrame& frame, CDateTime time = CDateTime(), bool key = false) {
    int32_t dropped = 0;
    int64_t toLog = 0;
    int64_t droppedInAll = 0;
    int32_t newest = 0;
    CStdStr name;
    {
      CSimpleLockGuard guard(m_Lock);
      while (!m_Entries.empty() && (static_cast<int64_t>(m_Entries.size()) >= m_Capacity ||
                                    (m_MaxBytes > 0 && m_TotalBytes >= m_MaxBytes))) {
        if (m_Entries.back().RecorderMask != 0) ++dropped;
        RemoveOldest();
      }
      if (time.IsZero()) time = CDateTime::Now();
      const int64_t size = frame.GetTotalSize();
      m_Entries.push_front(SEntry{m_HandleMask, time, key, size, frame});
      m_TotalBytes += size;
      if (key) ++m_KeyCount;
      newest = m_NewestIndex = IndexAfter(m_NewestIndex);
      Trim(time);
      if (dropped > 0) {
        m_DroppedFrames += dropped;
        m_UnloggedDrops += dropped;
        // A clock that went back (a new stream's times) starts a new second.
        if (m_LastDropLog.IsZero() || time < m_LastDropLog ||
            time.GetValue() - m_LastDropLog.GetValue() >= kDropLogInterval) {
          toLog = m_UnloggedDrops;
          droppedInAll = m_DroppedFrames;
          name = m_Name;
          m_UnloggedDrops = 0;
          m_LastDropLog = time;
        }
      }
    }
    if (toLog > 0) LogRingBufferDrop(name, toLog, droppedInAll);
    return newest;
  }

  // Copies the newest frame; false, with the outputs untouched, when the buffer is empty.
  bool GetNewest(TFrame& out, int32_t* index = nullptr, CDateTime* time = nullptr) {
    CSimpleLockGuard guard(m_Lock);
    if (m_Entries.empty()) return false;
    if (m_TrimOnRead) Trim(m_Entries.front().Time);
    // With a minimum count of 0 the trim may have taken the newest entry too.
    if (m_Entries.empty()) return false;
    const SEntry& entry = m_Entries.front();
    out = entry.Frame;
    if (index != nullptr) *index = m_NewestIndex;
    if (time != nullptr) *time = entry.Time;
    return true;
  }

  // Copies the frame a reader should take after the one with index `last` (-1: none): the
  // newest key frame newer than it, else the next frame, else the same frame again (its
  // unchanged index says nothing new came). A reader whose frame was dropped gets the newest
  // key frame, or the oldest entry when that directly follows its frame.
  bool GetNext(TFrame& out, int32_t last, int32_t* index = nullptr, CDateTime* time = nullptr) {
    CSimpleLockGuard guard(m_Lock);
    if (m_Entries.empty()) return false;
    if (m_TrimOnRead) Trim(m_Entries.front().Time);
    const auto count = static_cast<int32_t>(m_Entries.size());
    // No index is negative: any negative last is none.
    const bool hasLast = last >= 0;
    int32_t window = count;
    if (hasLast && Distance(m_NewestIndex, last) < count) window = Distance(m_NewestIndex, last) + 1;
    for (int32_t position = 0; position < window; ++position) {
      const SEntry& entry = m_Entries[static_cast<size_t>(position)];
      const int32_t entryIndex = IndexBefore(m_NewestIndex, position);
      if (entry.Key || (hasLast && (entryIndex == IndexAfter(last) || entryIndex == last))) {
        out = entry.Frame;
        if (index != nullptr) *index = entryIndex;
        if (time != nullptr) *time = entry.Time;
        return true;
      }
    }
    return false;
  }

  // Copies the frame with exactly this index; false, with the outputs untouched, when the
  // buffer does not hold it. No trim: a reader that found an index a moment ago by
  // GetNewestIndex or GetOldestIndex must not lose the entry to its own read.
  bool GetFrameByIndex(int32_t wanted, TFrame& out, int32_t* index = nullptr, CDateTime* time = nullptr) {
    CSimpleLockGuard guard(m_Lock);
    if (wanted < 0) return false;
    // Counted modulo 2^31, so that the entries stay found when the index starts again at 0.
    const int32_t position = IndexDistance(m_NewestIndex, wanted);
    if (position >= static_cast<int64_t>(m_Entries.size())) return false;
    const SEntry& entry = m_Entries[static_cast<size_t>(position)];
    out = entry.Frame;
    if (index != nullptr) *index = wanted;
    if (time != nullptr) *time = entry.Time;
    return true;
  }

  // Removes every entry. The newest index, the handles and the limits stay.
  void Clear() {
    CSimpleLockGuard guard(m_Lock);
    m_Entries.clear();
    m_TotalBytes = 0;
    m_KeyCount = 0;
  }

  // The recording side. Reserves the lowest free handle and marks the entries already
  // held as unread for it; false ("AddRecorder: No more recorder handles") when all 32 are
  // taken.
  bool AddRecorder(int32_t* handle) {
    {
      CSimpleLockGuard guard(m_Lock);
      for (int32_t bit = 0; bit < kMaxRecorders; ++bit) {
        const uint32_t mask = uint32_t{1} << bit;
        if ((m_HandleMask & mask) != 0) continue;
        m_HandleMask |= mask;
        for (SEntry& entry : m_Entries) entry.RecorderMask |= mask;
        if (handle != nullptr) *handle = bit;
        return true;
      }
    }
    LogRingBufferNoHandle();
    return false;
  }
  // Copies the oldest frame the recorder has not read yet and marks it read; false when
  // there is none or the handle is not in use.
  bool GetNextForRecorder(int32_t handle, TFrame& out, int32_t* index = nullptr,
                          CDateTime* time = nullptr, bool* key = nullptr) {
    CSimpleLockGuard guard(m_Lock);
    if (handle < 0 || handle >= kMaxRecorders) return false;
    const uint32_t mask = uint32_t{1} << handle;
    const auto count = static_cast<int32_t>(m_Entries.size());
    for (int32_t position = count - 1; position >= 0; --position) {
      SEntry& entry = m_Entries[static_cast<size_t>(position)];
      if ((entry.RecorderMask & mask) == 0) continue;
      entry.RecorderMask &= ~mask;
      out = entry.Frame;
      if (index != nullptr) *index = IndexBefore(m_NewestIndex, position);
      if (time != nullptr) *time = entry.Time;
      if (key != nullptr) *key = entry.Key;
      return true;
    }
    return false;
  }
  // True when an entry is still unread by the recorder with this handle.
  bool HasUnreadForRecorder(int32_t handle) {
    CSimpleLockGuard guard(m_Lock);
    if (handle < 0 || handle >= kMaxRecorders) return false;
    const uint32_t mask = uint32_t{1} << handle;
    return std::any_of(m_Entries.begin(), m_Entries.end(),
                       [mask](const SEntry& entry) { return (entry.RecorderMask & mask) != 0; });
  }
  // Frees the handle; its marks on the entries go with it.
  void RemoveRecorder(int32_t handle) {
    CSimpleLockGuard guard(m_Lock);
    if (handle < 0 || handle >= kMaxRecorders) return;
    const uint32_t mask = ~(uint32_t{1} << handle);
    m_HandleMask &= mask;
    for (SEntry& entry : m_Entries) entry.RecorderMask &= mask;
  }

  // How much older than the newest frame an entry may become; 0 (or less): no age limit.
  void SetMaxAge(CTimeInterval age) { Set(m_MaxAge, age); }
  CTimeInterval GetMaxAge() { return Get(m_MaxAge); }
  // The most bytes kept; 0 or less: no byte limit. The newest frame may pass it.
  void SetMaxBytes(int32_t bytes) { Set(m_MaxBytes, bytes); }
  int32_t GetMaxBytes() { return Get(m_MaxBytes); }
  // The most entries kept; never below the minimum count.
  void SetCapacity(int32_t capacity) {
    CSimpleLockGuard guard(m_Lock);
    m_Capacity = capacity > m_MinCount ? capacity : m_MinCount;
  }
  int32_t GetCapacity() { return Get(m_Capacity); }
  // Trimming by age leaves at least this many entries; raises the capacity to it.
  void SetMinCount(int32_t count) {
    CSimpleLockGuard guard(m_Lock);
    m_MinCount = count > 0 ? count : 0;
    if (m_Capacity < m_MinCount) m_Capacity = m_MinCount;
  }
  int32_t GetMinCount() { return Get(m_MinCount); }
  // The read operations trim by age first (default on).
  void SetTrimOnRead(bool trim) { Set(m_TrimOnRead, trim); }
  bool GetTrimOnRead() { return Get(m_TrimOnRead); }
  void SetName(const char* name) { Set(m_Name, CStdStr(name != nullptr ? name : "")); }
  CStdStr GetName() { return Get(m_Name); }

  int32_t GetCount() {
    CSimpleLockGuard guard(m_Lock);
    return static_cast<int32_t>(m_Entries.size());
  }
  int64_t GetTotalBytes() { return Get(m_TotalBytes); }
  // -1 before the first store.
  int32_t GetNewestIndex() { return Get(m_NewestIndex); }
  // How many stores after `from` the index `to` came, counted modulo 2^31 as the indices are.
  static int32_t IndexDistance(int32_t to, int32_t from) { return Distance(to, from); }
  // The index of the oldest entry held; -1 when the buffer is empty.
  int32_t GetOldestIndex() {
    CSimpleLockGuard guard(m_Lock);
    if (m_Entries.empty()) return -1;
    return IndexBefore(m_NewestIndex, static_cast<int32_t>(m_Entries.size()) - 1);
  }
  // Playback of recordings: the file devices number the frames by their place in the
  // recording, read backwards as well as forwards, and search the held frames by time.

  // Renumbers the entries so that the oldest gets `oldest` (the newest oldest + count - 1).
  void SetNewestIndex(int32_t oldest) {
    CSimpleLockGuard guard(m_Lock);
    const int64_t newest = int64_t{oldest} + static_cast<int64_t>(m_Entries.size()) - 1;
    m_NewestIndex = static_cast<int32_t>(std::clamp<int64_t>(newest, -1, INT32_MAX));
  }
  // Adds a frame at the old end, first dropping newest entries while the buffer is at its
  // entry or byte limit; a time of 0 takes the current time. The new entry's index, or -1
  // with nothing added when the oldest index is 0 (no frame comes before index 0).
  int32_t AddReverse(const TFrame& frame, CDateTime time, bool key) {
    CSimpleLockGuard guard(m_Lock);
    if (!m_Entries.empty() && IndexDistance(m_NewestIndex, static_cast<int32_t>(m_Entries.size()) - 1) == 0)
      return -1;
    while (!m_Entries.empty() && (static_cast<int64_t>(m_Entries.size()) >= m_Capacity ||
                                  (m_MaxBytes > 0 && m_TotalBytes >= m_MaxBytes))) {
      const SEntry& newest = m_Entries.front();
      m_TotalBytes -= newest.Size;
      if (newest.Key) --m_KeyCount;
      m_Entries.pop_front();
      m_NewestIndex = m_NewestIndex > 0 ? m_NewestIndex - 1 : -1;
    }
    if (time.IsZero()) time = CDateTime::Now();
    const int64_t size = frame.GetTotalSize();
    // Recorders take frames as they come; an older frame added afterwards is not theirs.
    m_Entries.push_back(SEntry{0, time, key, size, frame});
    m_TotalBytes += size;
    if (key) ++m_KeyCount;
    if (m_Entries.size() == 1) m_NewestIndex = m_NewestIndex >= 0 ? m_NewestIndex : 0;
    return IndexDistance(m_NewestIndex, static_cast<int32_t>(m_Entries.size()) - 1);
  }
  // The time and key mark of the entry with this index; false, outputs untouched, when the
  // buffer does not hold it.
  bool GetEntryInfo(int32_t wanted, CDateTime* time, bool* key) {
    CSimpleLockGuard guard(m_Lock);
    if (wanted < 0 || m_Entries.empty()) return false;
    const int32_t position = IndexDistance(m_NewestIndex, wanted);
    if (position >= static_cast<int64_t>(m_Entries.size())) return false;
    const SEntry& entry = m_Entries[static_cast<size_t>(position)];
    if (time != nullptr) *time = entry.Time;
    if (key != nullptr) *key = entry.Key;
    return true;
  }
  // 0 when the buffer is empty.
  CDateTime GetOldestTime() {
    CSimpleLockGuard guard(m_Lock);
    return m_Entries.empty() ? CDateTime() : m_Entries.back().Time;
  }
  CDateTime GetNewestTime() {
    CSimpleLockGuard guard(m_Lock);
    return m_Entries.empty() ? CDateTime() : m_Entries.front().Time;
  }
  // The index of the frame for a time: the newest when the time is not before it, the oldest
  // when it is not after it, else the oldest entry whose time is not before it; -1 when the
  // buffer is empty.
  int32_t GetIndexByTime(CDateTime time) {
    CSimpleLockGuard guard(m_Lock);
    if (m_Entries.empty()) return -1;
    return IndexDistance(m_NewestIndex, PositionByTime(time));
  }

  // Copies the entry nearest to a time, by the one rule of GetIndexByTime (the later of two
  // neighbours), in one step under the lock; false, the outputs untouched, when the buffer
  // is empty. Trims first like GetNewest.
  bool GetNearest(CDateTime time, TFrame& out, int32_t* index = nullptr, CDateTime* entryTime = nullptr) {
    CSimpleLockGuard guard(m_Lock);
    if (m_Entries.empty()) return false;
    if (m_TrimOnRead) Trim(m_Entries.front().Time);
    if (m_Entries.empty()) return false;
    const int32_t position = PositionByTime(time);
    const SEntry& entry = m_Entries[static_cast<size_t>(position)];
    out = entry.Frame;
    if (index != nullptr) *index = IndexBefore(m_NewestIndex, position);
    if (entryTime != nullptr) *entryTime = entry.Time;
    return true;
  }

  // Lets a test reach the wrap of the index without storing 2^31 frames.
  void SetNewestIndexForTesting(int32_t index) { Set(m_NewestIndex, index); }
  // Frames dropped to make room before a recorder had read them.
  int64_t GetDroppedCount() { return Get(m_DroppedFrames); }

 private:
  struct SEntry {
    uint32_t RecorderMask;  // bit n: the recorder with handle n has not read it
    CDateTime Time;
    bool Key;
    int64_t Size;
    TFrame Frame;
  };

  // Under the lock, with entries: the position (0 newest) GetIndexByTime answers for.
  int32_t PositionByTime(CDateTime time) const {
    const auto count = static_cast<int32_t>(m_Entries.size());
    if (!(time < m_Entries.front().Time)) return 0;
    if (!(time > m_Entries.back().Time)) return count - 1;
    for (int32_t at = count - 1; at >= 0; --at) {
      if (m_Entries[static_cast<size_t>(at)].Time >= time) return at;
    }
    return count - 1;
  }

  template <class T, class U>
  void Set(T& field, U&& value) {
    CSimpleLockGuard guard(m_Lock);
    field = std::forward<U>(value);
  }
  template <class T>
  T Get(const T& field) {
    CSimpleLockGuard guard(m_Lock);
    return field;
  }

  // Index arithmetic modulo 2^31, over the indices 0 .. INT32_MAX.
  static constexpr int64_t kIndexCount = int64_t{INT32_MAX} + 1;
  static int32_t IndexAfter(int32_t index) { return index == INT32_MAX ? 0 : index + 1; }
  static int32_t IndexBefore(int32_t index, int32_t steps) {
    return static_cast<int32_t>(((int64_t{index} - steps) % kIndexCount + kIndexCount) % kIndexCount);
  }
  // How many stores after `from` the index `to` came.
  static int32_t Distance(int32_t to, int32_t from) { return IndexBefore(to, from); }

  void RemoveOldest() {
    const SEntry& oldest = m_Entries.back();
    m_TotalBytes -= oldest.Size;
    if (oldest.Key) --m_KeyCount;
    m_Entries.pop_back();
  }

  // Drops old entries down to the minimum count, oldest first, stopping at one a recorder
  // still needs, at one older than the age limit allows, or at the only key frame. Lock held.
  void Trim(CDateTime now) {
    const int64_t age = m_MaxAge.GetValue();
    // Entries at or after this time are young enough (no entry is older than time 0).
    const uint64_t limit = age > 0 && now.GetValue() > static_cast<uint64_t>(age)
                               ? now.GetValue() - static_cast<uint64_t>(age)
                               : 0;
    while (static_cast<int64_t>(m_Entries.size()) > m_MinCount) {
      const SEntry& oldest = m_Entries.back();
      if (oldest.RecorderMask != 0) break;
      if (age > 0 && oldest.Time.GetValue() >= limit) break;
      if (oldest.Key && m_KeyCount == 1) break;
      RemoveOldest();
    }
  }

  static constexpr uint64_t kDropLogInterval = 10000000;  // one second in 100 ns ticks

  CSimpleLock m_Lock{"CRingBuffer::m_Lock"};
  std::deque<SEntry> m_Entries;  // newest first
  uint32_t m_HandleMask = 0;
  int32_t m_NewestIndex = -1;
  int32_t m_MinCount = 1;
  int32_t m_Capacity = 1;
  int32_t m_MaxBytes = 0;
  int64_t m_TotalBytes = 0;
  int32_t m_KeyCount = 0;
  int64_t m_DroppedFrames = 0;
  int64_t m_UnloggedDrops = 0;  // dropped since the last drop line
  CDateTime m_LastDropLog;      // the frame time of the last drop line
  CTimeInterval m_MaxAge;
  bool m_TrimOnRead = true;
  CStdStr m_Name;
};
