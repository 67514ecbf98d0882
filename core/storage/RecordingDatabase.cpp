#include "core/storage/RecordingDatabase.h"

#include "core/recordings/ArchiveProcessor.h"
#include "core/runtime/CheckedMutex.h"
#include "core/runtime/LogRouter.h"

namespace {

// Never destroyed: the holder of the application database may end it at the program's exit,
// after this unit's objects are gone.
struct SCurrentDatabase {
  CCheckedMutex Mutex{"the current recording database"};
  std::shared_ptr<CRecordingDatabase> Database;
};
SCurrentDatabase& TheCurrentDatabase() {
  static auto* current = new SCurrentDatabase();
  return *current;
}

// The archive processor's seam: it lives as long as the program, so a caller that found it
// just before the database went still finds it, and then no database.
class CCurrentDetailStore final : public IRecordingDetailStore {
 public:
  bool AddRecordingDetail(SRecordingDetail& detail) override {
    const std::shared_ptr<CRecordingDatabase> database = GetCurrentRecordingDatabase();
    return database != nullptr && database->AddRecordingDetail(detail);
  }
};
constinit CCurrentDetailStore g_DetailStore;

// The common frame: statement lock, the tables opened if that is still to be done, the set
// opened for the operation and closed after it.
template <class TSet, class TOperation>
bool RunOnSet(CRecordingDatabase& database, TSet& set, int32_t mode, TOperation operation) {
  CSimpleLockGuard guard(database.GetStatementLock());
  // Not on tables that may not be there: a row refused for that would be dropped.
  if (!database.EnsureOpen()) return false;
  CUseRecordSet use(set, mode);
  if (!use.IsOpen()) return false;
  const bool result = operation(set);
  set.Close();
  return result;
}

CStdStr DescribeReadStart(size_t devices, const CDateTime& start, const CDateTime& end, int32_t triggerMask) {
  CStdStr text = "ReadRecordingList: Start reading recordings for ";
  if (devices == 0) {
    text += "all devices";
  } else {
    text.AppendFormat("%d device%s", static_cast<int32_t>(devices), devices == 1 ? "" : "s");
  }
  text += start.IsZero() ? ", no start time" : ", start time " + start.Format("%D-%O-%Y %H:%M:%S");
  text += end.IsZero() ? ", no end time" : ", end time " + end.Format("%D-%O-%Y %H:%M:%S");
  CStdStr letters;
  int32_t count = 0;
  const std::pair<int32_t, const char*> triggers[] = {{1, "M "}, {2, "S "}, {4, "A "}, {16, "E "}};
  for (const auto& [bit, letter] : triggers) {
    if (triggerMask != 0 && (triggerMask & bit) == 0) continue;
    letters += letter;
    ++count;
  }
  text += count > 1 ? ", triggers " : ", trigger ";
  return text + letters;
}

}  // namespace

std::shared_ptr<CRecordingDatabase> GetCurrentRecordingDatabase() {
  SCurrentDatabase& current = TheCurrentDatabase();
  TCheckedLock guard(current.Mutex);
  return current.Database;
}

void SetCurrentRecordingDatabase(std::shared_ptr<CRecordingDatabase> database) {
  // Rows an earlier run could not write, kept beside the recordings of the known stores.
  if (database != nullptr && database->HasConnection()) {
    if (IDeviceStorageLocations* locations = GetDeviceStorageLocations()) {
      for (const CStdStr& store : locations->GetLocalStorageLocationPaths()) database->GetWriteQueue().TakeUpStore(store);
    }
  }
  {
    SCurrentDatabase& current = TheCurrentDatabase();
    TCheckedLock guard(current.Mutex);
    SetRecordingDetailStore(database != nullptr ? &g_DetailStore : nullptr);
    current.Database.swap(database);
  }
  // The one replaced may go here, outside the lock.
}

CRecordingDatabase::CRecordingDatabase()
    : m_Recordings(this), m_Comments(this), m_StorageLocations(this), m_Details(this), m_WriteQueue(*this) {}

CRecordingDatabase::~CRecordingDatabase() { StopWriting(); }

void CRecordingDatabase::OpenLater() {
  CSimpleLockGuard guard(GetStatementLock());
  m_OpenPending = true;
}

bool CRecordingDatabase::EnsureOpen() {
  CSimpleLockGuard guard(GetStatementLock());
  if (!m_OpenPending) return true;
  // Cleared first: the opening's own operations come through here.
  m_OpenPending = false;
  const uint64_t unreached = GetUnreachedCount();
  Open();
  // A server still away (or gone again meanwhile), or one that could not make a table just
  // now (still starting up, a time-out, a connection lost, a login refused) at any statement
  // of the opening, leaves it to the next operation: a row written before its table is made
  // would be refused and lost. The last statement alone does not tell: the next one may have
  // reached the server again, and fail only because the table is not there.
  if (!IsConnected() || GetUnreachedCount() != unreached) m_OpenPending = true;
  if (!m_OpenPending) return true;
  // What waits for the tables is kept for the next attempt, not refused.
  if (!LastFailureIsTransient() && !LastFailureIsLoginRefused()) {
    SetTransientFailure("the tables could not all be made yet (" +
                        (GetLastError().empty() ? std::string("the server is not reachable") : GetLastError()) + ")");
  }
  return false;
}

bool CRecordingDatabase::Open() {
  CSimpleLockGuard guard(GetStatementLock());
  CRecordSet* const sets[] = {&m_Recordings, &m_Comments, &m_StorageLocations, &m_Details};
  for (CRecordSet* set : sets) set->CreateTable();
  for (CRecordSet* set : sets) set->CheckTableColumns();
  return true;
}

bool CRecordingDatabase::SaveRecording(SRecordingItem& item, bool timesOnly) {
  return RunOnSet(*this, m_Recordings, 0, [&](CRecordingRecordSet& set) { return set.SaveRecording(item, timesOnly); });
}

bool CRecordingDatabase::FindRecording(const SRecordingItem& item, int32_t& id) {
  return RunOnSet(*this, m_Recordings, 0, [&](CRecordingRecordSet& set) { return set.FindRecording(item, id); });
}

bool CRecordingDatabase::SetRecordingArchived(int32_t recordingId, int32_t archived) {
  return RunOnSet(*this, m_Recordings, 0,
                  [&](CRecordingRecordSet& set) { return set.SetArchived(recordingId, archived); });
}

bool CRecordingDatabase::UpdateRecordingList(const std::vector<SRecordingItem>& items, bool timesOnly) {
  return RunOnSet(*this, m_Recordings, 1,
                  [&](CRecordingRecordSet& set) { return set.UpdateRecordings(items, timesOnly); });
}

bool CRecordingDatabase::ReadRecordingsBefore(int32_t storageLocationId, const CDateTime& time,
                                              std::vector<SRecordingItem>& items) {
  return RunOnSet(*this, m_Recordings, 1, [&](CRecordingRecordSet& set) {
    return set.ReadRecordingsBefore(storageLocationId, time, items);
  });
}

bool CRecordingDatabase::DeleteRecordingList(const std::vector<SRecordingItem>& items, bool keepMarked) {
  return RunOnSet(*this, m_Recordings, 1,
                  [&](CRecordingRecordSet& set) { return set.DeleteRecordings(items, keepMarked); });
}

bool CRecordingDatabase::UpdateCommentList(const std::vector<SComment>& comments) {
  return RunOnSet(*this, m_Comments, 1, [&](CCommentRecordSet& set) { return set.UpdateComments(comments); });
}

bool CRecordingDatabase::ReadCommentList(std::vector<SComment>& comments, const CDateTime& start, const CDateTime& end,
                                         bool importance1, bool importance2, bool importance0) {
  return RunOnSet(*this, m_Comments, 1, [&](CCommentRecordSet& set) {
    return set.ReadComments(comments, start, end, importance1, importance2, importance0);
  });
}

bool CRecordingDatabase::SetDetailArchived(int32_t detailId, bool localCopyRemoved) {
  return RunOnSet(*this, m_Details, 1, [&](CRecordingDetailRecordSet& set) {
    return set.SetDetailArchived(detailId, localCopyRemoved);
  });
}

bool CRecordingDatabase::SetDetailLocal(int32_t detailId) {
  return RunOnSet(*this, m_Details, 1, [&](CRecordingDetailRecordSet& set) { return set.SetDetailLocal(detailId); });
}

bool CRecordingDatabase::DeleteRecordingDetail(int32_t detailId) {
  return RunOnSet(*this, m_Details, 1, [&](CRecordingDetailRecordSet& set) { return set.DeleteDetail(detailId); });
}

bool CRecordingDatabase::AddRecordingDetail(SRecordingDetail& detail) {
  return RunOnSet(*this, m_Details, 0, [&](CRecordingDetailRecordSet& set) { return set.AddDetail(detail); });
}

bool CRecordingDatabase::ReadRecordingDetails(int32_t recordingId, const bool* archived, const bool* local,
                                              std::vector<SRecordingDetail>& details) {
  return RunOnSet(*this, m_Details, 1, [&](CRecordingDetailRecordSet& set) {
    return set.ReadDetails(recordingId, archived, local, details);
  });
}

bool CRecordingDatabase::ReadRecordingDetail(int32_t detailId, SRecordingDetail& detail) {
  return RunOnSet(*this, m_Details, 1,
                  [&](CRecordingDetailRecordSet& set) { return set.ReadDetail(detailId, detail); });
}

bool CRecordingDatabase::ReadLocalRecordingDetails(std::vector<SRecordingDetail>& details) {
  return RunOnSet(*this, m_Details, 1, [&](CRecordingDetailRecordSet& set) { return set.ReadLocalDetails(details); });
}

bool CRecordingDatabase::ReadRecordingList(const std::vector<STypedExtendedId>& devices, const CDateTime& start,
                                           const CDateTime& end, int32_t triggerMask,
                                           const std::vector<STriggerPin>& pins, std::vector<SRecordingItem>& items,
                                           bool withDetails, const std::vector<CStdStr>* inputGuids) {
  return RunOnSet(*this, m_Recordings, 1, [&](CRecordingRecordSet& set) {
    const CDateTime began = CDateTime::Now();
    CLogRouter* log = CLogRouter::GetInstance();
    const bool debug = log->IsEnabled(eLogDebug, GetLogKey());
    if (debug) log->Log(GetLogKey(), DescribeReadStart(devices.size(), start, end, triggerMask).c_str(), eLogDebug);
    bool result = set.ReadRecordings(devices, start, end, triggerMask, pins, items, inputGuids);
    if (withDetails &&
        !RunOnSet(*this, m_Details, 1, [&](CRecordingDetailRecordSet& details) { return details.ReadArchivedDetails(items); })) {
      result = false;
    }
    if (debug) {
      CStdStr text;
      text.Format("ReadRecordingList: Finished reading %d recordings in ", static_cast<int32_t>(items.size()));
      log->Log(GetLogKey(), (text + (CDateTime::Now() - began).FormatTokens("%0F")).c_str(), eLogDebug);
    }
    return result;
  });
}

bool CRecordingDatabase::ReadRecordingList(const std::vector<STypedExtendedId>& devices, const CDateTime& start,
                                           const CDateTime& end, int32_t triggerMask,
                                           std::vector<SRecordingItem>& items, bool withDetails,
                                           const std::vector<CStdStr>* inputGuids) {
  return ReadRecordingList(devices, start, end, triggerMask, {}, items, withDetails, inputGuids);
}

bool CRecordingDatabase::ReadRecording(SRecordingItem& item, bool withDetails) {
  return RunOnSet(*this, m_Recordings, 0, [&](CRecordingRecordSet& set) {
    if (!set.ReadRecording(item)) return false;
    if (!withDetails) return true;
    std::vector<SRecordingItem> list = {item};
    if (!RunOnSet(*this, m_Details, 1, [&](CRecordingDetailRecordSet& details) { return details.ReadArchivedDetails(list); })) {
      return false;
    }
    item = std::move(list.front());
    return true;
  });
}
