/*
 * Archives old recording files and keeps track of the jobs this creates. ArchiveFiles selects
 * files by number, name and write time, reads their time ranges, enters them in the detail store
 * and passes the accepted ones to the exchange in one call. The exchange reports back through
 * AddArchiveRequest and NotifyProgress, which maintain the job list. Results take another path:
 * ScanProcessedFolder queues a command per result file, and RunQueuedCommands executes them, which
 * leads back to the exchange. The archive lock is released before the exchange or the notify
 * router is called.
 */
#include "core/recordings/ArchiveProcessor.h"

#include <algorithm>
#include <atomic>

#include "core/recordings/RecordingFiles.h"
#include "core/recordings/RecordingFormat.h"
#include "core/runtime/ErrorText.h"
#include "core/runtime/FileRoutines.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/NotifyRouter.h"
#include "platform/os/Event.h"

namespace {

constexpr int32_t kNotifyGroup = 6;
constexpr int32_t kNotifyCategory = 3;
constexpr int32_t kNotifyId = 1;
constexpr uint64_t kHalfSecond = 5000000;
// Thirty minutes in 100 ns units: 30 * 60 * 10000000 = 18,000,000,000, which does not fit in 32
// bits, hence the ULL on the first factor.
constexpr uint64_t kJobLifetime = 30ULL * 60 * 10000000;

// Neither pointer owns its object. The release store and acquire load make sure that a thread
// which sees a pointer also sees the finished object behind it.
constinit std::atomic<IRecordingDetailStore*> s_DetailStore{nullptr};
constinit std::atomic<IArchiveJobExchange*> s_Exchange{nullptr};

// Built together at the first use of any of them, so that at exit the lock goes first,
// then the folder, and the processor last of all.
struct SArchiveState {
  std::unique_ptr<CArchiveProcessor> Processor;  // empty until the first GetInstance
  CStdStr Folder;
  CSimpleLock Lock{"SArchiveState::Lock"};  // guards the archive folder and the job list
};

SArchiveState& ArchiveState() {
  static SArchiveState state;
  return state;
}

CSimpleLock& ArchiveLock() { return ArchiveState().Lock; }

CStdStr& ArchiveFolder() { return ArchiveState().Folder; }

// Takes off one separator at most: "Arc/" becomes "Arc". The empty test comes first because back()
// needs at least one character.
void RemoveTrailingSeparator(CStdStr& text) {
  if (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
}

}  // namespace

void SetRecordingDetailStore(IRecordingDetailStore* store) { s_DetailStore.store(store, std::memory_order_release); }
IRecordingDetailStore* GetRecordingDetailStore() { return s_DetailStore.load(std::memory_order_acquire); }
void SetArchiveJobExchange(IArchiveJobExchange* exchange) { s_Exchange.store(exchange, std::memory_order_release); }
IArchiveJobExchange* GetArchiveJobExchange() { return s_Exchange.load(std::memory_order_acquire); }

void DUQResultXML::Execute() {
  if (IArchiveJobExchange* exchange = GetArchiveJobExchange()) exchange->ProcessResultFile(m_Path.c_str());
}

// Deletes the commands that were never popped; a popped one belongs to its receiver. No lock is
// taken, so no other thread may still be using the queue.
CommandQueue::~CommandQueue() {
  for (CommandObject* command : *this) delete command;
}

void CommandQueue::Push(CommandObject* command) {
  CSimpleLockGuard guard(m_Lock);
  push_back(command);
  if (m_Event != nullptr) m_Event->Set();
}

CommandObject* CommandQueue::Pop() {
  CSimpleLockGuard guard(m_Lock);
  if (empty()) {
    // The reset has to happen under the lock: done after releasing it, it could wipe out the
    // signal of a command pushed in between. Taking the last command does not reset the event;
    // only a further Pop that finds nothing does.
    if (m_Event != nullptr) m_Event->Reset();
    return nullptr;
  }
  CommandObject* command = front();
  erase(begin());
  return command;
}

void SetArchiveFolder(const char* path) {
  {
    CSimpleLockGuard guard(ArchiveLock());
    // A null path counts as an empty folder, which makes ScanProcessedFolder return at once.
    const CStdStr folder = path != nullptr ? path : "";
    if (!folder.empty() && GetFileAttributesUtf8(folder.c_str()) == os::kInvalidFileAttributes)
      CreateDirectoryUtf8(folder.c_str());
    ArchiveFolder() = folder;
  }
  // Called after the lock is released, so that the exchange can use GetArchiveFolder, which takes
  // the same lock.
  if (IArchiveJobExchange* exchange = GetArchiveJobExchange()) exchange->Load();
}

CStdStr GetArchiveFolder() {
  CSimpleLockGuard guard(ArchiveLock());
  return ArchiveFolder();
}

// The queue keeps a bare pointer to the first event, so m_CommandsAvailable must stay declared
// before m_Queue: it is then built earlier and destroyed later.
CArchiveProcessor::CArchiveProcessor()
    : m_CommandsAvailable(std::make_unique<os::CEvent>(os::EResetPolicy::Manual)),
      m_SecondEvent(std::make_unique<os::CEvent>(os::EResetPolicy::Manual)),
      m_Queue(std::make_unique<CommandQueue>(m_CommandsAvailable.get())) {
  CLogRouter::GetInstance()->AddCaller(this, "Archive Processor", eLogError, true);
}

CArchiveProcessor::~CArchiveProcessor() {
  Log("Singleton Dying", eLogDebug);
  if (CLogRouter* router = CLogRouter::GetInstance()) router->RemoveCaller(this);
}

// The initialiser runs once, even when several threads arrive together. Plain new is needed
// because std::make_unique cannot reach the private constructor. That constructor must not call
// GetInstance, which would re-enter the running initialisation.
CArchiveProcessor* CArchiveProcessor::GetInstance() {
  static CArchiveProcessor* const processor = [] {
    SArchiveState& state = ArchiveState();
    state.Processor.reset(new CArchiveProcessor());
    return state.Processor.get();
  }();
  return processor;
}

void CArchiveProcessor::Log(const char* text, uint32_t level) {
  if (CLogRouter* router = CLogRouter::GetInstance()) router->Log(this, text, level);
}

// The instance is used for logging alone. Either output may be null, and on failure both keep
// their old values.
bool CArchiveProcessor::GetAvailableTime(const char* path, CDateTime* start, CDateTime* end, bool widenStart,
                                         bool widenEnd) {
  CArchiveProcessor* self = GetInstance();
  SRecordingRecordHeader record;
  switch (ReadClosedRecordHeader(path, false, record)) {
    case ERecordHeaderRead::Read: break;
    case ERecordHeaderRead::NotOpened:
      self->Log("GetAvailableTime: Error opening existing file for record header", eLogError);
      return false;
    case ERecordHeaderRead::NoFileHeader:
      self->Log("GetAvailableTime: Error reading file header", eLogWarning);
      return false;
    case ERecordHeaderRead::NoRecordHeader:
      self->Log("GetAvailableTime: Error searching tag for recording record header", eLogError);
      return false;
    case ERecordHeaderRead::NotClosed:
      self->Log("GetAvailableTime: Error reading record header", eLogWarning);
      return false;
  }
  // A zero first frame time means there is no range to report; this failure returns without a log
  // line.
  if (record.FirstFrameTime.IsZero()) return false;
  CDateTime first = record.FirstFrameTime;
  CDateTime last = record.LastFrameTime;
  // The subtraction is capped because the value is unsigned: 12000000 becomes 7000000, while
  // 3000000 becomes 0 instead of wrapping round to a huge time.
  if (widenStart) first = CDateTime(first.GetValue() - std::min(first.GetValue(), kHalfSecond));
  if (widenEnd) last = CDateTime(last.GetValue() + kHalfSecond);
  if (start != nullptr) *start = first;
  if (end != nullptr) *end = last;
  return true;
}

// Works in two passes: the search collects names, then each candidate is read and entered in the
// store. The archive lock is not held here, as the exchange calls AddArchiveRequest, which takes
// it.
int32_t CArchiveProcessor::ArchiveFiles(const char* basePath, const char* extension, const char* subDirectory,
                                        int32_t recordingId, int32_t lastFileNumber, const CDateTime* cutoff,
                                        bool* found, CDateTime* availableFrom, const std::vector<CStdStr>* exclusions,
                                        const char* archiveDirectory) {
  if (found != nullptr) *found = false;
  const CStdStr base = basePath != nullptr ? basePath : "";
  const CStdStr ext = extension != nullptr ? extension : "";
  const CStdStr pattern = base + "*." + ext;
  SFindDataUtf8 data;
  FindHandleUtf8 find = FindFirstFileUtf8(pattern.c_str(), &data);
  if (find == nullptr) return 0;

  CStdStr folder;
  SplitPathUtf8(pattern.c_str(), nullptr, &folder, nullptr, nullptr);
  bool laterFileExists = false;
  std::vector<CStdStr> candidates;
  do {
    const CStdStr name = data.FileName;
    // A file past lastFileNumber is not archived, but it shows that the recording goes on, which
    // matters for widening the end below. In a do-while, continue still evaluates the condition,
    // so the search advances.
    if (GetFileNumberFromName(name) > lastFileNumber) {
      laterFileExists = true;
      continue;
    }
    // An exclusion matches as a prefix: "Cam 00001" keeps back "Cam 000012.cam" as well. Empty
    // entries are passed over because they would match every name.
    if (exclusions != nullptr &&
        std::any_of(exclusions->begin(), exclusions->end(),
                    [&](const CStdStr& excluded) { return !excluded.empty() && name.rfind(excluded, 0) == 0; }))
      continue;
    const CStdStr path = MakePathUtf8(nullptr, folder.c_str(), name.c_str(), nullptr);
    os::SFileAttributeData attributes;
    if (!GetFileAttributesExUtf8(path.c_str(), &attributes)) {
      Log(("ArchiveFiles: Error checking attributes on file " + path + " (" + GetSystemErrorText(nullptr, nullptr) +
           ")")
              .c_str(),
          eLogError);
      continue;
    }
    // Without a cutoff nothing qualifies, and a file written exactly at the cutoff stays.
    if (attributes.LastWriteTime != 0 && cutoff != nullptr && attributes.LastWriteTime < cutoff->GetValue())
      candidates.push_back(name);
  } while (FindNextFileUtf8(find.get(), &data));
  find.reset();
  // The zero-padded numbers make text order the same as number order for names with one base, so
  // back() below is the highest number.
  std::sort(candidates.begin(), candidates.end());

  std::vector<std::pair<SObvCoreDeviceId, CStdStr>> files;
  for (const CStdStr& name : candidates) {
    const CStdStr path = MakePathUtf8(nullptr, folder.c_str(), name.c_str(), nullptr);
    const int32_t number = GetFileNumberFromName(name);
    SRecordingDetail detail;
    // Only the outer ends of the recording are widened. With lastFileNumber 5, file 1 gets an
    // earlier start and file 5 a later end, unless a file 6 was seen. Files without a readable
    // range are skipped.
    if (!GetAvailableTime(path.c_str(), &detail.StartTime, &detail.EndTime, number == 1,
                          number >= lastFileNumber && !laterFileExists))
      continue;
    // Set before the store is asked, so it reports a readable file even when the store refuses it.
    if (found != nullptr) *found = true;
    detail.RecordingID = SObvCoreDeviceId(recordingId);
    detail.FileName = name;
    IRecordingDetailStore* store = GetRecordingDetailStore();
    if (store != nullptr && store->AddRecordingDetail(detail)) {
      files.emplace_back(detail.ID, path);
    } else {
      Log("ArchiveFiles: Cannot add recording details.", eLogError);
    }
  }

  CStdStr subFolder = subDirectory;
  CStdStr archiveFolder = archiveDirectory;
  RemoveTrailingSeparator(subFolder);
  RemoveTrailingSeparator(archiveFolder);
  if (!files.empty()) {
    IArchiveJobExchange* exchange = GetArchiveJobExchange();
    if (exchange == nullptr ||
        !exchange->WriteArchiveAction(files, recordingId, subFolder.c_str(), archiveFolder.c_str())) {
      // Nothing went to the archive: the files stay the recording's local files.
      Log("ArchiveFiles: Cannot write archive action.", eLogError);
      return 0;
    }
  }

  // Taken from the candidates, not from the accepted files, so a file skipped or refused above
  // still counts as examined.
  const int32_t lastNumber = candidates.empty() ? -1 : ParseFileNumber(candidates.back());
  if (lastNumber > 0 && availableFrom != nullptr) {
    CStdStr next;
    // For base "Cam", extension "cam" and last number 12 this gives "Cam 000013.cam".
    next.Format("%s %06d.%s", base.c_str(), lastNumber + 1, ext.c_str());
    if (GetFileAttributesUtf8(next.c_str()) != os::kInvalidFileAttributes) {
      CDateTime start;
      // As lastNumber is above 0, the start is not widened, and the end is not requested. If the
      // file cannot be read, availableFrom stays unchanged.
      if (GetAvailableTime(next.c_str(), &start, nullptr, lastNumber + 1 == 1, lastNumber + 1 >= lastFileNumber))
        *availableFrom = start;
    }
  }
  return static_cast<int32_t>(files.size());
}

void CArchiveProcessor::AddArchiveRequest(const SArchiveJob& job) {
  // Purging comes first, and outside the block below because it takes the lock itself. With four
  // jobs of which one has expired, the new job lands at position 3.
  PurgeJobs();
  uint32_t position = 0;
  {
    CSimpleLockGuard guard(ArchiveLock());
    m_Jobs.push_back(job);
    position = static_cast<uint32_t>(m_Jobs.size() - 1);
  }
  if (CObvCoreNotifyRouter* router = CObvCoreNotifyRouter::GetInstance())
    router->Notify(this, kNotifyGroup, kNotifyCategory, kNotifyId, position, "ArchiveProcessor");
}

// Updates the first job with this number. An unknown number, such as that of a job already purged,
// changes nothing and sends no notification.
void CArchiveProcessor::NotifyProgress(int32_t jobNumber, int32_t status, const char* text) {
  int64_t position = -1;
  {
    CSimpleLockGuard guard(ArchiveLock());
    for (size_t index = 0; index < m_Jobs.size(); ++index) {
      SArchiveJob& job = m_Jobs[index];
      if (job.JobNumber != jobNumber) continue;
      job.Updated = CDateTime::Now();
      job.Status = status;
      job.StateText = text != nullptr ? text : "";
      position = static_cast<int64_t>(index);
      break;
    }
  }
  if (position < 0) return;
  if (CObvCoreNotifyRouter* router = CObvCoreNotifyRouter::GetInstance())
    router->Notify(this, kNotifyGroup, kNotifyCategory, kNotifyId, static_cast<uint32_t>(position),
                   "ArchiveProcessor");
}

void CArchiveProcessor::PurgeJobs() {
  const uint64_t now = CDateTime::Now().GetValue();
  CSimpleLockGuard guard(ArchiveLock());
  // Adding to the creation time avoids an unsigned wrap when a job is newer than now, which was
  // read before the lock was obtained. Age alone decides, whatever the job's status.
  std::erase_if(m_Jobs, [now](const SArchiveJob& job) { return job.Created.GetValue() + kJobLifetime < now; });
}

std::vector<SArchiveJob> CArchiveProcessor::GetJobs() {
  CSimpleLockGuard guard(ArchiveLock());
  return m_Jobs;
}

// Works on a copy of the folder, so the archive lock is free during the search. A result file
// still present at the next scan is queued again.
void CArchiveProcessor::ScanProcessedFolder() {
  const CStdStr folder = GetArchiveFolder();
  if (folder.empty()) return;
  const CStdStr processed = MakePathUtf8(nullptr, folder.c_str(), "Processed", nullptr);
  SFindDataUtf8 data;
  FindHandleUtf8 find = FindFirstFileUtf8(MakePathUtf8(nullptr, processed.c_str(), "*.xml", nullptr).c_str(), &data);
  for (bool more = find != nullptr; more; more = FindNextFileUtf8(find.get(), &data)) {
    if ((data.FileAttributes & os::kFileAttributeDirectory) != 0) continue;
    m_Queue->Push(new DUQResultXML(MakePathUtf8(nullptr, processed.c_str(), data.FileName, nullptr).c_str()));
  }
}

// Pop releases the queue's lock before Execute runs, so a command may push others; they are run in
// this same loop.
void CArchiveProcessor::RunQueuedCommands() {
  while (CommandObject* command = m_Queue->Pop()) {
    command->Execute();
    delete command;
  }
}
