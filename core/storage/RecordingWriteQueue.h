#pragma once
// The recording database's writes that no caller waits for: the rows of the recorders'
// recordings (new ones, their updates and their finish) and the marks of archive results.
// A thread of the queue's own writes them in the order they came, so that schedule passes
// and recorders never wait for the server. While the server is away the first write waits,
// and every later one behind it, until the server is back (or accepts the login again); a
// write the server refuses is dropped and reported. Nothing is reported written before it
// is. The queue holds at most its limit: a write that finds it full is given up at once,
// completed as not written; the first one given up is logged, and how many were once there is
// room again.
//
// A new recording's later writes need its ID, which only its insert gives: the item carries
// a row key from the start, and the queue puts the ID its insert got into the writes after it.
//
// A recording's row is kept on disk in its store (CRowJournal) from before it is queued until
// the server took or refused it: rows that wait when the program ends, or are lost with a
// killed one, are queued again when the store is next taken up, and written once: a kept row
// without its ID is first looked for (it may have been written just before the end).
//
// Locks: the queue's own lock is never held while a write runs or a completion is called; a
// write runs under the database's statement lock.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/device/DeviceStorageLocations.h"
#include "core/runtime/CheckedMutex.h"
#include "core/runtime/StdStr.h"

class CRecordingDatabase;
class CRowJournal;

class CRecordingWriteQueue {
 public:
  // Called on the queue's thread with the item as written (a new one with its ID) and
  // whether it was; false when the server refused it, or when the queue stopped while the
  // server was away.
  using Completion = std::function<void(const SRecordingItem& item, bool written)>;

  // Between attempts while the server is away.
  static constexpr uint32_t kRetryMs = 200;
  // Writes waiting at most: hours of recorders' rows.
  static constexpr size_t kDefaultLimit = 20000;

  explicit CRecordingWriteQueue(CRecordingDatabase& database);
  // Stops.
  ~CRecordingWriteQueue();
  CRecordingWriteQueue(const CRecordingWriteQueue&) = delete;
  CRecordingWriteQueue& operator=(const CRecordingWriteQueue&) = delete;

  // A key for a new recording's row, never 0.
  int64_t NewRowKey();
  // The item's row: inserted when it has none yet (no ID, and no earlier insert under its
  // row key succeeded), otherwise updated (only its times and file count with timesOnly).
  // The last write of a row forgets its key. Kept on disk in the store of the item's
  // location (when it has one) until the server took or refused it, and, while the recording
  // runs (the writes before its last), until its last write is kept. filesAfter are deleted
  // once the row is written, by this run or, kept with it, by the next start.
  void SaveRecording(const SRecordingItem& item, bool timesOnly, bool last, Completion done,
                     std::vector<std::string> filesAfter = {});
  // Queues the rows an earlier run kept in the store (a folder), once per store and queue;
  // later rows kept there take it up first themselves.
  void TakeUpStore(const CStdStr& store);
  // Another write: true when written, false when refused. what names it in the log.
  void Write(std::function<bool(CRecordingDatabase&)> write, const CStdStr& what);

  // True once every write queued so far is written or dropped; false at the time-out.
  bool WaitUntilEmpty(uint32_t timeoutMs);
  size_t GetCount();
  void SetLimit(size_t limit);

  // Tries the waiting writes once more, in order, until one finds the server away, then ends
  // the thread. What is left is logged and completed as not written. Later writes are
  // refused at once.
  void Stop();

 private:
  enum class EResult { Written, Refused, Away };
  struct SEntry {
    SRecordingItem Item;
    bool TimesOnly = false;
    bool Last = false;
    Completion Done;
    std::function<bool(CRecordingDatabase&)> Other;
    CStdStr What;
    // Where the row is kept on disk until it is written or refused; null: not kept.
    CRowJournal* Journal = nullptr;
    int64_t Mark = 0;
    // Kept by an earlier run: the row may be there already.
    bool Earlier = false;
    std::vector<std::string> FilesAfter;
  };

  void Add(SEntry entry);
  // Under the journal lock: the store's journal, made and taken up (its earlier rows added
  // to the list) the first time.
  CRowJournal* JournalOf(const CStdStr& store, std::vector<SEntry>& earlier);
  // The entry is done with: its files go once its row is written, then it is let go on disk.
  void Release(SEntry& entry, bool written);
  void Serve();
  // The server's words in refusal when it refused the write.
  EResult Apply(SEntry& entry, std::string& refusal);
  // How the last statement failed.
  EResult Failure(std::string& refusal);
  void Complete(SEntry& entry, bool written);
  // Under the lock: the count of writes given up since the queue was last full, logged.
  void ReportGivenUp();

  CRecordingDatabase& m_Database;
  // Taken before m_Mutex, never while a write runs.
  CCheckedMutex m_JournalMutex{"CRecordingWriteQueue::m_JournalMutex"};
  std::map<std::string, std::unique_ptr<CRowJournal>> m_Journals;
  CCheckedMutex m_Mutex{"CRecordingWriteQueue::m_Mutex"};
  std::condition_variable_any m_Changed;
  // The first entry stays until it is written or dropped.
  std::deque<SEntry> m_Entries;
  std::map<int64_t, int32_t> m_RowIds;
  int64_t m_NextRowKey = 1;
  size_t m_Limit = kDefaultLimit;
  int32_t m_GivenUp = 0;
  bool m_Stopping = false;
  bool m_Stopped = false;
  std::thread m_Thread;
};
