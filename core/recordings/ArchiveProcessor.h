#pragma once
// The archive processor: hands a recording's old files to the outside archiving process.
// The storage clean-up calls ArchiveFiles; the processor enters each file as a recording
// detail in the recording database, has the archive job exchange write one action file for
// them, keeps one job per file and announces every change of the job list (Group 6,
// Category 3, NotifyID 1, the job's position). Result files found in the archive folder's
// "Processed" folder become commands of the processor's queue.
//
// The recording database and the archive job exchange belong to the storage subsystem; they
// reach the processor through the two seams below, registered while they exist.
//
// Threads: ArchiveFiles runs on its caller's thread; AddArchiveRequest and NotifyProgress on
// the exchange's threads. The job list and the archive folder share the archive lock;
// notifications are sent after it is released. The command queue has a lock of its own.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/device/DeviceStorageLocations.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"

namespace os {
class CEvent;
}

// The recording database's side: inserts the row and fills in its id; false when refused.
class IRecordingDetailStore {
 public:
  virtual bool AddRecordingDetail(SRecordingDetail& detail) = 0;

 protected:
  ~IRecordingDetailStore() = default;
};
void SetRecordingDetailStore(IRecordingDetailStore* store);
IRecordingDetailStore* GetRecordingDetailStore();

// The archive job exchange's side.
class IArchiveJobExchange {
 public:
  // The archive folder changed: reload the job numbers from it.
  virtual void Load() = 0;
  // Writes one action file for the files ({recording-detail id, path}) and calls
  // CArchiveProcessor::AddArchiveRequest for each; false when no action file was written.
  virtual bool WriteArchiveAction(const std::vector<std::pair<SObvCoreDeviceId, CStdStr>>& files,
                                  int32_t recordingId, const char* subDirectory, const char* archiveDirectory) = 0;
  // Brings the database in line with one result file.
  virtual void ProcessResultFile(const char* path) = 0;

 protected:
  ~IArchiveJobExchange() = default;
};
void SetArchiveJobExchange(IArchiveJobExchange* exchange);
IArchiveJobExchange* GetArchiveJobExchange();

// One file handed to the archiving process.
struct SArchiveJob {
  int32_t Kind = 1;
  int32_t Status = 1;  // 1 being processed, 2 done, 3 failed
  CDateTime Created;
  CDateTime Updated;
  CStdStr StateText;
  int32_t JobNumber = 0;
  int32_t RecordingId = 0;
  int32_t Reserved = 0;
  CStdStr Text;
  CStdStr SubDirectory;
  CStdStr FileName;
};

// A queued command of the processor.
class CommandObject {
 public:
  virtual ~CommandObject() = default;
  virtual void Execute() = 0;
  virtual CStdStr Name() const { return "CommandObject"; }
};

// One result file of the archiving process, for the exchange to process.
class DUQResultXML : public CommandObject {
 public:
  explicit DUQResultXML(const char* path) : m_Path(path) {}
  void Execute() override;
  CStdStr Name() const override { return "DUQResultXML"; }
  const CStdStr& GetPath() const { return m_Path; }

 private:
  CStdStr m_Path;
};

// Owns the commands it holds; sets its event whenever one is pushed.
class CommandQueue : public std::vector<CommandObject*> {
 public:
  explicit CommandQueue(os::CEvent* event) : m_Event(event) {}
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;
  ~CommandQueue();

  void Push(CommandObject* command);
  // The oldest command, now the caller's; null when none.
  CommandObject* Pop();

 private:
  CSimpleLock m_Lock{"CommandQueue::m_Lock"};
  os::CEvent* m_Event;
};

class CArchiveProcessor {
 public:
  CArchiveProcessor(const CArchiveProcessor&) = delete;
  CArchiveProcessor& operator=(const CArchiveProcessor&) = delete;
  virtual ~CArchiveProcessor();

  // Created on first use, deleted at exit.
  static CArchiveProcessor* GetInstance();

  // The time range of a closed version 2 recording file from its record header; widened by
  // 500 ms at either end when asked. False, logged, for anything else.
  static bool GetAvailableTime(const char* path, CDateTime* start, CDateTime* end, bool widenStart, bool widenEnd);

  // Hands the files of the recording that were last written before the cutoff to the
  // archiving process; the number handed over. availableFrom: the first frame time of the
  // file after the last one examined, when it exists and is closed.
  int32_t ArchiveFiles(const char* basePath, const char* extension, const char* subDirectory, int32_t recordingId,
                       int32_t lastFileNumber, const CDateTime* cutoff, bool* found, CDateTime* availableFrom,
                       const std::vector<CStdStr>* exclusions, const char* archiveDirectory);

  void AddArchiveRequest(const SArchiveJob& job);
  void NotifyProgress(int32_t jobNumber, int32_t status, const char* text);
  // Removes the jobs created more than 30 minutes ago.
  void PurgeJobs();
  std::vector<SArchiveJob> GetJobs();

  CommandQueue& GetCommandQueue() { return *m_Queue; }
  // Set whenever a command is queued; manual reset.
  os::CEvent& GetCommandsAvailableEvent() { return *m_CommandsAvailable; }
  // Queues a DUQResultXML for every "*.xml" in the archive folder's "Processed" folder.
  void ScanProcessedFolder();
  // Runs the queued commands in order and deletes them; clears the event when none is left.
  void RunQueuedCommands();

  void Log(const char* text, uint32_t level);

 private:
  CArchiveProcessor();

  std::unique_ptr<os::CEvent> m_CommandsAvailable;
  std::unique_ptr<os::CEvent> m_SecondEvent;
  std::unique_ptr<CommandQueue> m_Queue;
  std::vector<SArchiveJob> m_Jobs;  // archive lock
};

// The process-wide archive folder, under the archive lock. Setting it creates the folder
// when missing and has the archive job exchange reload.
void SetArchiveFolder(const char* path);
CStdStr GetArchiveFolder();
