/*
 * Trades archive, restore and delete jobs through XML files in job folders and records their
 * outcomes in the recording database. WriteArchiveAction puts an action file into the Action
 * folder and lists its jobs; a worker thread has the processed folder scanned, and result files
 * are applied and then deleted. Load must come first, since it finds the folders and the last job
 * number. The XML processor is itself the element it reads or writes, so one instance handles one
 * document at a time.
 */
#include "core/storage/ArchiveJobs.h"

#include <cstdlib>
#include <exception>
#include <functional>
#include <fstream>
#include <iterator>

#include "core/runtime/FileRoutines.h"
#include "core/runtime/LogRouter.h"
#include "core/storage/RecordingDatabase.h"
#include "platform/os/Event.h"
#include "platform/os/Thread.h"

namespace {

constexpr const char* kCounterFile = "OBV-Server-Serial.xml";
// Fills the low 16 bits of a job number and also bounds the search for a free action file name.
constexpr int32_t kCounterLimit = 65535;

void LocalTimeOfDay(int32_t& hour, int32_t& minute, int32_t& second) {
  os::SSystemTime now;
  CDateTime::Now().ToLocalSystemTime(&now);
  hour = now.Hour;
  minute = now.Minute;
  second = now.Second;
}

size_t LastSeparator(const CStdStr& path) { return path.find_last_of("/\\"); }

bool Exists(const CStdStr& path) { return GetFileAttributesUtf8(path.c_str()) != os::kInvalidFileAttributes; }

void Log(const CStdStr& text, uint32_t level) { CArchiveProcessor::GetInstance()->Log(text.c_str(), level); }

// Writes a mark of a result; true when written. One that failed only because the server was
// away waits in the database's write queue, behind the rows queued before it (queued tells);
// one the server refused (its row is gone) stays refused.
bool WriteMark(CRecordingDatabase& database, const std::function<bool(CRecordingDatabase&)>& write,
               const char* what, int32_t id, bool* queued = nullptr) {
  // Held from the reset to the check, so that the failure read below belongs to this write and not
  // to another thread's.
  CSimpleLockGuard guard(database.GetStatementLock());
  database.ClearLastFailure();
  if (write(database)) return true;
  const bool away = database.LastFailureIsTransient();
  if (away) {
    CStdStr text;
    text.Format("%s %d", what, id);
    database.GetWriteQueue().Write(write, text);
  }
  if (queued != nullptr) *queued = away;
  return false;
}

}  // namespace

CStdStr PathCombine(const char* folder, const char* name) {
  CStdStr result;
  try {
    CStdStr combined = folder != nullptr ? folder : "";
    // The folder's own style decides: a backslash in it selects backslashes, so C:\arc and x/a.xml
    // give C:\arc\a.xml. Directories in the name are dropped.
    const char separator = combined.find('\\') != CStdStr::npos ? '\\' : '/';
    if (combined.empty() || combined.back() != separator) combined += separator;
    combined += GetFileNamePart(name);
    result = combined;
  } catch (const std::exception& error) {
    if (CLogRouter* router = CLogRouter::GetInstance())
      router->Log(nullptr, (CStdStr("PathCombine: ") + error.what()).c_str(), eLogError);
  }
  return result;
}

CStdStr GetFileNamePart(const char* path) {
  const CStdStr text = path != nullptr ? path : "";
  const size_t separator = LastSeparator(text);
  return separator == CStdStr::npos ? text : CStdStr(text.substr(separator + 1));
}

// A missing file and an empty one both give an empty text. Only a CR directly before an LF is
// dropped; a lone CR stays.
CStdStr ReadTextFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return CStdStr();
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  CStdStr text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text;
}

// Reverses ReadTextFile by writing each LF as CRLF. The text must hold bare LFs, as an existing
// CRLF would come out with two CRs.
bool WriteTextFile(const char* path, const CStdStr& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  for (const char c : text) {
    if (c == '\n') file.put('\r');
    file.put(c);
  }
  // Closing flushes the buffer, so a full disk may show only here; the check has to follow it.
  file.close();
  return !file.fail();
}

CStdStr FormatNumberedText(int32_t number, const char* text) {
  CStdStr result;
  result.Format("%04d: %s", number, text != nullptr ? text : "");
  return result;
}

CStdStr FormatLong(int32_t number) {
  CStdStr result;
  result.Format("%d", number);
  return result;
}

CDUQXMLProcessor::CDUQXMLProcessor() : m_Clock(LocalTimeOfDay) {}

void CDUQXMLProcessor::Load() {
  m_BaseFolder = GetArchiveFolder();
  // Without an archive folder the job folders would land in the root.
  if (m_BaseFolder.empty()) return;
  for (int32_t kind : {0, 2, 1, 3}) {
    const CStdStr folder = GetFolder(kind);
    if (!Exists(folder)) CreateDirectoryUtf8(folder.c_str());
  }
  const CStdStr text = ReadTextFile(PathCombine(m_BaseFolder.c_str(), kCounterFile).c_str());
  if (text.empty()) return;
  CStructuredElement saved;
  int32_t counter = 0;
  // A stored counter outside 0 to 65535 restarts at 0.
  if (saved.ImportFromXml(text.c_str()) && saved.GetAttributeLong("job-number", counter))
    m_Counter = counter >= 0 && counter <= kCounterLimit ? counter : 0;
}

// Other kinds give the base folder; the exchange passes -1 to see whether Load found one.
CStdStr CDUQXMLProcessor::GetFolder(int32_t kind) const {
  switch (kind) {
    case 0: return PathCombine(m_BaseFolder.c_str(), "Action");
    case 1: return PathCombine(m_BaseFolder.c_str(), "Processing");
    case 2: return PathCombine(m_BaseFolder.c_str(), "Processed");
    case 3: return PathCombine(m_BaseFolder.c_str(), "History");
    default: return m_BaseFolder;
  }
}

// Packs hour (from bit 26), minute (bit 20), four-second step (bit 16) and counter. At 13:45:50
// with counter 7 the parts are 0x34000000, 0x02D00000, 0x000C0000 and 7, together 0x36DC0007. Hour
// 23 stays below bit 31, so the later casts to int32_t keep the number positive. The counter goes
// from 65535 back to 1.
uint32_t CDUQXMLProcessor::NextJobNumber() {
  // The counter stays within the low 16 bits: beyond them it would mix with the time.
  m_Counter = m_Counter % kCounterLimit + 1;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  m_Clock(hour, minute, second);
  return (static_cast<uint32_t>(hour) << 26) | (static_cast<uint32_t>(minute) << 20) |
         (static_cast<uint32_t>(second / 4) << 16) | static_cast<uint32_t>(m_Counter);
}

bool CDUQXMLProcessor::SaveCounter() {
  CStructuredElement saved("serializer");
  saved.AddAttribute("job-number", FormatLong(m_Counter).c_str());
  return WriteTextFile(PathCombine(m_BaseFolder.c_str(), kCounterFile).c_str(), saved.ExportToXml(1));
}

// Writes one action file with an archive element and a job number for each file, then lists the
// jobs. Without a base folder or a free name, or when writing fails, it returns false and lists
// nothing.
bool CDUQXMLProcessor::WriteArchiveAction(const std::vector<std::pair<SObvCoreDeviceId, CStdStr>>& files,
                                          int32_t recordingId, const char* subDirectory,
                                          const char* archiveDirectory) {
  if (m_BaseFolder.empty()) return false;
  Clear();
  SetName("duq-action");
  std::vector<uint32_t> numbers;
  for (size_t i = 0; i < files.size(); ++i) numbers.push_back(NextJobNumber());
  // The file is named after its last job: a pending action with that name takes the next number.
  CStdStr path;
  // If the last job ends in 0008 and that file exists, the job moves on to 0009 and 0008 is
  // skipped. Clearing the path marks the name as taken, so an empty path after the loop means that
  // no name was free.
  for (int32_t attempt = 0; attempt <= kCounterLimit; ++attempt) {
    CStdStr name;
    name.Format("DUQ-Action-%08X.xml", numbers.empty() ? 0U : numbers.back());
    path = PathCombine(GetFolder(0).c_str(), name.c_str());
    if (!Exists(path)) break;
    if (numbers.empty()) return false;
    numbers.back() = NextJobNumber();
    path.clear();
  }
  if (path.empty()) return false;

  for (size_t i = 0; i < files.size(); ++i) {
    CStructuredElement archive("archive");
    archive.AddAttribute("FileName", files[i].second.c_str());
    archive.AddAttribute("SubDirectory", subDirectory != nullptr ? subDirectory : "");
    archive.AddAttribute("ArchiveDirectory", archiveDirectory != nullptr ? archiveDirectory : "");
    archive.AddChild(CStructuredElement("JobNumber", FormatLong(static_cast<int32_t>(numbers[i])).c_str()));
    archive.AddChild(CStructuredElement("RecordingID", FormatLong(recordingId).c_str()));
    archive.AddChild(CStructuredElement("RecordingDetailID", FormatLong(files[i].first.LocalId).c_str()));
    AddChild(archive);
  }
  const bool written = WriteTextFile(path.c_str(), ExportToXml(1));
  // Saved even if the write failed, because the numbers have been used up; a restart then goes on
  // after them.
  SaveCounter();
  if (!written) return false;

  CArchiveProcessor* processor = CArchiveProcessor::GetInstance();
  for (size_t i = 0; i < files.size(); ++i) {
    SArchiveJob job;
    job.Created = CDateTime::Now();
    job.StateText = "Processing";
    job.JobNumber = static_cast<int32_t>(numbers[i]);
    job.RecordingId = recordingId;
    job.SubDirectory = subDirectory != nullptr ? subDirectory : "";
    job.FileName = GetFileNamePart(files[i].second.c_str());
    processor->AddArchiveRequest(job);
  }
  return true;
}

void CDUQXMLProcessor::ReadResultFile(const char* path) {
  Clear();
  m_Status = 0;
  m_ErrorCode = 0;
  m_JobNumber.clear();
  m_Message.clear();
  m_FileName.clear();
  ImportFromXml(ReadTextFile(path).c_str());
  if (GetName() != "duq-result") return;
  ProcessResult();
  // Deleted last, so a stop during processing leaves the result on disk.
  DeleteFileUtf8(path);
}

// Handles the children in order and reports the progress of each before its rows change. A nonzero
// status counts as failure (state 3, otherwise 2), but an error code is read only for a positive
// one. Ids without digits become 0.
void CDUQXMLProcessor::ProcessResult() {
  for (int32_t index = 0; const CStructuredElement* child = GetChild(index); ++index) {
    child->GetAttributeLong("Status", m_Status);
    if (m_Status > 0) child->GetAttributeLong("ErrorCode", m_ErrorCode);
    m_FileName = child->GetAttribute("FileName", true);
    m_Message = child->GetAttribute("Message", true);
    m_JobNumber = child->GetChildText("JobNumber", true);
    m_RecordingId = static_cast<int32_t>(atol(child->GetChildText("RecordingID", true).c_str()));
    m_RecordingDetailId = static_cast<int32_t>(atol(child->GetChildText("RecordingDetailID", true).c_str()));
    CArchiveProcessor::GetInstance()->NotifyProgress(static_cast<int32_t>(atol(m_JobNumber.c_str())),
                                                     m_Status != 0 ? 3 : 2, m_Message.c_str());
    const CStdStr kind = child->GetName();
    if (kind == "archive") {
      ProcessArchive();
    } else if (kind == "restore") {
      ProcessRestore();
    } else if (kind == "delete") {
      ProcessDelete();
    }
  }
}

// Marks the detail row, then the recording, and deletes the local file last, once the database
// says that the detail is archived.
void CDUQXMLProcessor::ProcessArchive() {
  // A failed archive leaves the rows and the local file as they are.
  if (m_Status != 0) return;
  Log("Archive of " + m_FileName + " succeeded; " + m_Message, eLogInfo);
  const std::shared_ptr<CRecordingDatabase> database = GetCurrentRecordingDatabase();
  if (database == nullptr) {
    Log("ProcessArchive: Cannot update recording details. so recording record won't be updated also.", eLogError);
    return;
  }
  // Copied so that the callbacks capture plain values: a queued write can run after this
  // processor, a local in ProcessResultFile, is gone.
  const int32_t detailId = m_RecordingDetailId;
  const int32_t recordingId = m_RecordingId;
  const auto markRecording = [recordingId](CRecordingDatabase& db) { return db.SetRecordingArchived(recordingId, 1); };
  bool queued = false;
  if (!WriteMark(*database, [detailId](CRecordingDatabase& db) { return db.SetDetailArchived(detailId, true); },
                 "The archive mark of recording detail", detailId, &queued)) {
    Log("ProcessArchive: Cannot update recording details. so recording record won't be updated also.", eLogError);
    // While the server is away both marks wait in order; the local file stays.
    if (queued) WriteMark(*database, markRecording, "The archive mark of recording", recordingId);
    return;
  }
  // Set only if both rows were read and a needed save worked; otherwise the local file stays.
  bool rowsRead = false;
  SRecordingDetail detail;
  SRecordingItem item;
  item.ID = SObvCoreDeviceId(m_RecordingId);
  // The third condition moves StartTimeAvailable forward and saves the row inside its comma
  // expression. With 10:00 stored and a detail ending at 10:05 it becomes 10:05; with one ending
  // at 09:55 nothing is saved and the chain still ends in the success branch.
  if (!database->ReadRecordingDetail(m_RecordingDetailId, detail)) {
    Log("ProcessArchive: Cannot read recording details.", eLogError);
  } else if (!database->ReadRecording(item, false)) {
    Log("ProcessArchive: Cannot read recording.", eLogError);
  } else if (detail.EndTime > item.StartTimeAvailable &&
             (item.StartTimeAvailable = detail.EndTime, !database->SaveRecording(item, false))) {
    Log("ProcessArchive: Cannot update recording.", eLogError);
  } else {
    rowsRead = true;
  }
  // Tried even when a step above failed, as the detail itself is marked by now.
  if (!WriteMark(*database, markRecording, "The archive mark of recording", recordingId))
    Log("ProcessArchive: Cannot update Archive Flag.", eLogError);
  // Only the file the detail row names goes, never another one a result happens to name.
  if (rowsRead && !detail.FileName.empty() && GetFileNamePart(m_FileName.c_str()) == detail.FileName)
    DeleteFileUtf8(m_FileName.c_str());
}

void CDUQXMLProcessor::ProcessRestore() {
  if (m_Status != 0) {
    Log("Restore of " + m_FileName + " failed; " + m_Message, eLogError);
    return;
  }
  Log("Restore of " + m_FileName + " succeeded; " + m_Message, eLogInfo);
  const std::shared_ptr<CRecordingDatabase> database = GetCurrentRecordingDatabase();
  const int32_t detailId = m_RecordingDetailId;
  // A mark that was queued is logged as an error too, since WriteMark returns false for it.
  if (database == nullptr ||
      !WriteMark(*database, [detailId](CRecordingDatabase& db) { return db.SetDetailLocal(detailId); },
                 "The restore mark of recording detail", detailId))
    Log("ProcessRestore: Cannot update recording details.", eLogError);
}

// The detail row goes only after the deletion was reported as done; a failure keeps it.
void CDUQXMLProcessor::ProcessDelete() {
  if (m_Status != 0) {
    Log("Delete of " + m_FileName + " failed; " + m_Message, eLogError);
    return;
  }
  Log("Delete of " + m_FileName + " succeeded; " + m_Message, eLogInfo);
  const std::shared_ptr<CRecordingDatabase> database = GetCurrentRecordingDatabase();
  const int32_t detailId = m_RecordingDetailId;
  if (database == nullptr ||
      !WriteMark(*database, [detailId](CRecordingDatabase& db) { return db.DeleteRecordingDetail(detailId); },
                 "The deletion of recording detail", detailId))
    Log("ProcessDelete: Cannot delete recording details.", eLogError);
}

// Manual reset keeps Stop signalled, so the worker sees it even if it was busy with a scan when it
// was set.
struct CArchiveJobExchange::SWorker {
  os::CEvent Stop{os::EResetPolicy::Manual};
  os::CThread Thread;
};

CArchiveJobExchange::CArchiveJobExchange(uint32_t scanIntervalMs) : m_ScanIntervalMs(scanIntervalMs) {
  SetArchiveJobExchange(this);
}

CArchiveJobExchange::~CArchiveJobExchange() {
  // The thread uses the raw worker pointer, so it has to end before m_Worker is freed; setting
  // Stop wakes it from its wait.
  if (m_Worker) {
    m_Worker->Stop.Set();
    m_Worker->Thread.Join(os::kInfinite);
  }
  // A newer exchange may have registered itself meanwhile and has to stay.
  if (GetArchiveJobExchange() == this) SetArchiveJobExchange(nullptr);
}

void CArchiveJobExchange::Load() {
  bool start = false;
  {
    TCheckedLock guard(m_Lock);
    m_Processor.Load();
    // Repeated calls reload the processor but start no second thread; without an archive folder
    // none starts at all.
    start = !m_Worker && !m_Processor.GetFolder(-1).empty();
    if (start) m_Worker = std::make_unique<SWorker>();
  }
  if (!start) return;
  m_Worker->Thread.Start([worker = m_Worker.get(), interval = m_ScanIntervalMs]() -> uint32_t {
    CArchiveProcessor* processor = CArchiveProcessor::GetInstance();
    // The wait is also the timer: a timeout leads to one pass, a set Stop ends the loop. The first
    // pass comes after one full interval.
    while (os::WaitForSingleObject(worker->Stop, interval) == os::kWaitTimeout) {
      processor->ScanProcessedFolder();
      processor->RunQueuedCommands();
    }
    return 0;
  });
}

bool CArchiveJobExchange::WriteArchiveAction(const std::vector<std::pair<SObvCoreDeviceId, CStdStr>>& files,
                                             int32_t recordingId, const char* subDirectory,
                                             const char* archiveDirectory) {
  // The shared processor holds both the job counter and the document being built, so two actions
  // must not overlap.
  TCheckedLock guard(m_Lock);
  return m_Processor.WriteArchiveAction(files, recordingId, subDirectory, archiveDirectory);
}

// A result is read only when two looks in a row find the same size, so that a file still being
// written is left for later. Sizes 400, 900, 900 lead to processing on the third call.
void CArchiveJobExchange::ProcessResultFile(const char* path) {
  {
    TCheckedLock guard(m_SizesLock);
    os::SFileAttributeData attributes;
    if (!GetFileAttributesExUtf8(path, &attributes)) {
      m_SeenSizes.erase(path);
      return;
    }
    auto seen = m_SeenSizes.find(path);
    if (seen == m_SeenSizes.end() || seen->second != attributes.Size) {
      m_SeenSizes[path] = attributes.Size;
      return;
    }
    // Forgotten before processing, so a later file of the same name has to prove stable again.
    m_SeenSizes.erase(seen);
  }
  // Each result has a processor of its own; it leaves the job counter alone.
  CDUQXMLProcessor processor;
  processor.Load();
  processor.ReadResultFile(path);
}

// Created on the first call, which also registers it; the destructor of the static stops its
// worker at exit.
CArchiveJobExchange& GetProcessArchiveJobExchange() {
  static CArchiveJobExchange exchange;
  return exchange;
}
