#include "core/storage/RecordingWriteQueue.h"

#include <chrono>

#include "core/runtime/FileRoutines.h"
#include "core/runtime/LogRouter.h"
#include "core/storage/RecordingDatabase.h"
#include "core/storage/RowJournal.h"

CRecordingWriteQueue::CRecordingWriteQueue(CRecordingDatabase& database) : m_Database(database) {}

CRecordingWriteQueue::~CRecordingWriteQueue() { Stop(); }

int64_t CRecordingWriteQueue::NewRowKey() {
  TCheckedLock guard(m_Mutex);
  return m_NextRowKey++;
}

void CRecordingWriteQueue::SaveRecording(const SRecordingItem& item, bool timesOnly, bool last, Completion done,
                                         std::vector<std::string> filesAfter) {
  SEntry entry;
  entry.FilesAfter = std::move(filesAfter);
  entry.Item = item;
  entry.TimesOnly = timesOnly;
  entry.Last = last;
  entry.Done = std::move(done);
  entry.What.Format("The row of the recording \"%s\"", item.FileName.c_str());
  Add(std::move(entry));
}

void CRecordingWriteQueue::TakeUpStore(const CStdStr& store) {
  if (store.empty()) return;
  TCheckedLock journals(m_JournalMutex);
  std::vector<SEntry> earlier;
  JournalOf(store, earlier);
  if (earlier.empty()) return;
  TCheckedLock guard(m_Mutex);
  // After the end they stay on disk for the next start.
  if (m_Stopping) return;
  for (SEntry& entry : earlier) m_Entries.push_back(std::move(entry));
  if (!m_Thread.joinable()) m_Thread = std::thread([this] { Serve(); });
  m_Changed.notify_all();
}

CRowJournal* CRecordingWriteQueue::JournalOf(const CStdStr& store, std::vector<SEntry>& earlier) {
  std::string folder = store.c_str();
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  std::unique_ptr<CRowJournal>& journal = m_Journals[folder];
  if (journal) return journal.get();
  journal = std::make_unique<CRowJournal>(folder, m_Database.GetLogKey());
  const auto rows = journal->Load();
  if (!rows.empty()) {
    CLogRouter::GetInstance()->LogFormatted(m_Database.GetLogKey(), eLogInfo,
                                            "%d recording rows kept by an earlier run in \"%s\" are written again",
                                            static_cast<int32_t>(rows.size()), journal->GetPath().c_str());
  }
  for (const auto& [mark, row] : rows) {
    SEntry entry;
    entry.Item = row.Item;
    entry.TimesOnly = row.TimesOnly;
    entry.Last = true;
    entry.What.Format("The kept row of the recording \"%s\"", row.Item.FileName.c_str());
    entry.Journal = journal.get();
    entry.Mark = mark;
    entry.Earlier = true;
    entry.FilesAfter = row.FilesAfter;
    earlier.push_back(std::move(entry));
  }
  return journal.get();
}

void CRecordingWriteQueue::Release(SEntry& entry, bool written) {
  // Before the line goes: a kill in between leaves the row to be written once more (it is
  // found, not doubled) and the files to be deleted again, never files no line names.
  if (written) {
    for (const std::string& file : entry.FilesAfter) {
      if (!DeleteFileUtf8(file.c_str()) && GetFileAttributesUtf8(file.c_str()) != os::kInvalidFileAttributes) {
        CLogRouter::GetInstance()->LogFormatted(m_Database.GetLogKey(), eLogError,
                                                "\"%s\" is not deleted after the row of the recording \"%s\" was written",
                                                file.c_str(), entry.Item.FileName.c_str());
      }
    }
  }
  if (entry.Journal == nullptr) return;
  TCheckedLock journals(m_JournalMutex);
  entry.Journal->Release(entry.Mark, written && !entry.Other ? entry.Item.ID.LocalId : 0);
  entry.Journal = nullptr;
}

void CRecordingWriteQueue::Write(std::function<bool(CRecordingDatabase&)> write, const CStdStr& what) {
  SEntry entry;
  entry.Other = std::move(write);
  entry.What = what;
  Add(std::move(entry));
}

void CRecordingWriteQueue::Add(SEntry entry) {
  const char* why = "the database is closing";
  bool logged = true;
  // A recording's row is kept in the store of its files before it is queued (the store is
  // asked for before any lock of the queue is held). The store's earlier rows come first.
  CStdStr store;
  if (!entry.Other) {
    IDeviceStorageLocations* locations = GetDeviceStorageLocations();
    const SRecordingItem& item = entry.Item;
    if (locations != nullptr) {
      store = locations->GetStorageLocationFullPath(item.StorageLocationID.IsEmpty() ? item.StorageLocation
                                                                                    : item.StorageLocationID);
    }
  }
  {
    std::vector<SEntry> earlier;
    TCheckedLock journals(m_JournalMutex);
    if (!store.empty()) {
      CRowJournal* journal = JournalOf(store, earlier);
      entry.Mark = journal->Keep(entry.Item, entry.TimesOnly, entry.Last, entry.FilesAfter);
      if (entry.Mark != 0) entry.Journal = journal;
    }
    TCheckedLock guard(m_Mutex);
    if (!m_Stopping) {
      for (SEntry& each : earlier) m_Entries.push_back(std::move(each));
    }
    const bool taken = !m_Stopping && m_Entries.size() < m_Limit;
    if (taken) m_Entries.push_back(std::move(entry));
    if (!m_Stopping && !m_Entries.empty()) {
      // The thread starts with the first write: a database that never queues has none.
      if (!m_Thread.joinable()) m_Thread = std::thread([this] { Serve(); });
      m_Changed.notify_all();
    }
    if (taken) return;
    if (!m_Stopping) {
      why = "the queue of writes waiting for the database is full";
      // Only the first of an outage: the rest are counted, and the count is logged once there
      // is room again.
      logged = m_GivenUp++ == 0;
    }
  }
  // A row kept on disk stays there for the next start.
  if (logged) {
    CLogRouter::GetInstance()->LogFormatted(m_Database.GetLogKey(), eLogError, "%s is not written: %s%s",
                                            entry.What.c_str(), why,
                                            entry.Journal != nullptr ? "; it is kept for the next start" : "");
  }
  Complete(entry, false);
}

void CRecordingWriteQueue::SetLimit(size_t limit) {
  TCheckedLock guard(m_Mutex);
  m_Limit = limit;
}

void CRecordingWriteQueue::ReportGivenUp() {
  if (m_GivenUp == 0) return;
  CLogRouter::GetInstance()->LogFormatted(m_Database.GetLogKey(), eLogError,
                                          "%d database writes were given up while the queue of writes waiting for "
                                          "the database was full (%d writes)",
                                          m_GivenUp, static_cast<int32_t>(m_Limit));
  m_GivenUp = 0;
}

bool CRecordingWriteQueue::WaitUntilEmpty(uint32_t timeoutMs) {
  TCheckedLock lock(m_Mutex);
  return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_Entries.empty(); });
}

size_t CRecordingWriteQueue::GetCount() {
  TCheckedLock guard(m_Mutex);
  return m_Entries.size();
}

void CRecordingWriteQueue::Stop() {
  std::thread thread;
  {
    TCheckedLock guard(m_Mutex);
    if (m_Stopped) return;
    m_Stopped = true;
    m_Stopping = true;
    m_Changed.notify_all();
    thread = std::move(m_Thread);
  }
  if (thread.joinable()) thread.join();
  std::deque<SEntry> left;
  {
    TCheckedLock guard(m_Mutex);
    ReportGivenUp();
    left.swap(m_Entries);
  }
  if (left.empty()) return;
  CLogRouter* log = CLogRouter::GetInstance();
  const std::string cause = m_Database.GetLastError();
  log->LogFormatted(m_Database.GetLogKey(), eLogError, "%d database writes are not made: the database is not reachable (%s)",
                    static_cast<int32_t>(left.size()), cause.empty() ? "no answer before it closed" : cause.c_str());
  for (SEntry& entry : left) {
    // A row kept on disk is written at the next start.
    log->LogFormatted(m_Database.GetLogKey(), eLogError, "%s is not written%s", entry.What.c_str(),
                      entry.Journal != nullptr ? ": it is kept for the next start" : "");
    Complete(entry, false);
  }
}

void CRecordingWriteQueue::Serve() {
  TCheckedLock lock(m_Mutex);
  for (;;) {
    m_Changed.wait(lock, [this] { return m_Stopping || !m_Entries.empty(); });
    if (m_Entries.empty()) return;
    SEntry entry = m_Entries.front();
    lock.unlock();
    std::string refusal;
    const EResult result = Apply(entry, refusal);
    lock.lock();
    if (result == EResult::Away) {
      // Once more after a while; when stopping, what is left stays for Stop to report.
      if (m_Stopping) return;
      m_Changed.wait_for(lock, std::chrono::milliseconds(kRetryMs), [this] { return m_Stopping; });
      continue;
    }
    lock.unlock();
    if (result == EResult::Refused) {
      CLogRouter::GetInstance()->LogFormatted(m_Database.GetLogKey(), eLogError,
                                              "%s is not written: the database refused it (%s)", entry.What.c_str(),
                                              refusal.c_str());
    }
    // The server has it, or will never take it: no longer kept.
    Release(entry, result == EResult::Written);
    Complete(entry, result == EResult::Written);
    lock.lock();
    // Only now: who waits for an empty queue finds every outcome reported.
    m_Entries.pop_front();
    // Room again: how much was lost while there was none.
    if (m_Entries.size() < m_Limit) ReportGivenUp();
    m_Changed.notify_all();
  }
}

CRecordingWriteQueue::EResult CRecordingWriteQueue::Apply(SEntry& entry, std::string& refusal) {
  CSimpleLockGuard statements(m_Database.GetStatementLock());
  m_Database.ClearLastFailure();
  bool written = false;
  if (entry.Other) {
    written = entry.Other(m_Database);
  } else {
    SRecordingItem item = entry.Item;
    const int64_t key = item.RowKey;
    if (item.ID.IsEmpty() && key != 0) {
      TCheckedLock guard(m_Mutex);
      const auto found = m_RowIds.find(key);
      if (found != m_RowIds.end()) item.ID = SObvCoreDeviceId(found->second);
    }
    // A row kept by an earlier run may have been written just before that run ended. One that
    // is there gets the kept times and count, nothing else: its marks may have changed since.
    bool timesOnly = entry.TimesOnly;
    if (entry.Earlier) {
      int32_t id = item.ID.LocalId;
      if (id == 0 && !m_Database.FindRecording(item, id)) return Failure(refusal);
      item.ID = SObvCoreDeviceId(id);
      timesOnly = true;
    }
    // A row not made yet (its insert was skipped or refused) is inserted whole.
    written = m_Database.SaveRecording(item, timesOnly && !item.ID.IsEmpty());
    if (written) {
      entry.Item = item;
      if (key != 0) {
        TCheckedLock guard(m_Mutex);
        if (entry.Last) {
          m_RowIds.erase(key);
        } else {
          m_RowIds[key] = item.ID.LocalId;
        }
      }
    }
  }
  if (written) return EResult::Written;
  return Failure(refusal);
}

CRecordingWriteQueue::EResult CRecordingWriteQueue::Failure(std::string& refusal) {
  // A refused login is the server's answer to us, not to the row: the row waits for a login
  // that is accepted (the refusal is logged once by the database).
  if (m_Database.LastFailureIsTransient() || m_Database.LastFailureIsLoginRefused()) return EResult::Away;
  refusal = m_Database.GetLastError();
  if (refusal.empty()) refusal = "its row is gone or its values are not accepted";
  return EResult::Refused;
}

void CRecordingWriteQueue::Complete(SEntry& entry, bool written) {
  if (entry.Done) entry.Done(entry.Item, written);
}
