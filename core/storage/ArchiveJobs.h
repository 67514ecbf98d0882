#pragma once
// The archive job exchange with the outside archiving process. Under the archive folder the
// system writes action files into "Action" ("DUQ-Action-%08X.xml", one "archive" element per
// file) and the process leaves "duq-result" files in "Processed"; each result brings the
// recording database in line with the jobs it reports. The job counter is kept in
// "OBV-Server-Serial.xml" in the archive folder.
//
// CArchiveJobExchange is the archive processor's exchange while it exists: it owns the
// processor that writes action files and, once an archive folder is known, a worker that
// scans "Processed" and runs the archive processor's queue every scan interval.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/recordings/ArchiveProcessor.h"
#include "core/runtime/CheckedMutex.h"
#include "core/runtime/StructuredElement.h"

// The folder and the name's file name and extension (any folder part of the name is
// dropped), joined by a backslash when the folder holds one, else by "/".
CStdStr PathCombine(const char* folder, const char* name);
// File name and extension of a path (either separator).
CStdStr GetFileNamePart(const char* path);
// The whole file, a CR before an LF dropped; empty when it cannot be read.
CStdStr ReadTextFile(const char* path);
// Replaces the file; each LF is written as CR LF. False when it could not be written.
bool WriteTextFile(const char* path, const CStdStr& text);
// "%04d: %s".
CStdStr FormatNumberedText(int32_t number, const char* text);
// "%ld".
CStdStr FormatLong(int32_t number);

class CDUQXMLProcessor : public CStructuredElement {
 public:
  // Hour, minute and second of the local time of day.
  using TimeOfDay = void (*)(int32_t& hour, int32_t& minute, int32_t& second);

  CDUQXMLProcessor();
  ~CDUQXMLProcessor() override = default;

  // Takes the archive folder, makes the job folders that are missing and reads the saved job
  // counter.
  void Load();
  // 0 "Action", 1 "Processing", 2 "Processed", 3 "History", else the archive folder itself.
  CStdStr GetFolder(int32_t kind) const;
  // The counter (1 to 65535, then 1 again) in the low 16 bits, the time of day above.
  uint32_t NextJobNumber();
  // Writes one action file for the files ({recording-detail id, path}), never over an
  // existing one, saves the counter and gives the archive processor one request per file.
  // False when nothing was written.
  bool WriteArchiveAction(const std::vector<std::pair<SObvCoreDeviceId, CStdStr>>& files, int32_t recordingId,
                          const char* subDirectory, const char* archiveDirectory);
  // Processes a "duq-result" file and deletes it; any other file is left alone.
  void ReadResultFile(const char* path);

  int32_t GetCounter() const { return m_Counter; }
  void SetClock(TimeOfDay clock) { m_Clock = clock; }

 private:
  void ProcessResult();
  void ProcessArchive();
  void ProcessRestore();
  void ProcessDelete();
  bool SaveCounter();

  CStdStr m_BaseFolder;
  CStdStr m_FileName;
  CStdStr m_Message;
  CStdStr m_JobNumber;
  int32_t m_ErrorCode = 0;
  int32_t m_Status = 0;
  int32_t m_RecordingId = 0;
  int32_t m_RecordingDetailId = 0;
  int32_t m_Counter = 0;
  TimeOfDay m_Clock;
};

class CArchiveJobExchange : public IArchiveJobExchange {
 public:
  explicit CArchiveJobExchange(uint32_t scanIntervalMs = 2000);
  CArchiveJobExchange(const CArchiveJobExchange&) = delete;
  CArchiveJobExchange& operator=(const CArchiveJobExchange&) = delete;
  // Stops and joins the worker before it unregisters.
  virtual ~CArchiveJobExchange();

  // Reloads the processor and starts the worker when an archive folder is set.
  void Load() override;
  bool WriteArchiveAction(const std::vector<std::pair<SObvCoreDeviceId, CStdStr>>& files, int32_t recordingId,
                          const char* subDirectory, const char* archiveDirectory) override;
  // Takes the file only once its size is the one the previous call saw, so that a file the
  // archiving process is still writing waits for the next scan.
  void ProcessResultFile(const char* path) override;

  // Under the exchange's lock.
  template <class F>
  auto WithProcessor(F use) {
    TCheckedLock guard(m_Lock);
    return use(m_Processor);
  }

 private:
  struct SWorker;

  CCheckedMutex m_Lock{"CArchiveJobExchange::m_Lock"};  // the processor; taken before the archive lock
  CDUQXMLProcessor m_Processor;
  CCheckedMutex m_SizesLock{"CArchiveJobExchange::m_SizesLock"};
  std::map<CStdStr, uint64_t> m_SeenSizes;
  uint32_t m_ScanIntervalMs;
  std::unique_ptr<SWorker> m_Worker;
};

// The process's exchange, built on first use and kept until exit.
CArchiveJobExchange& GetProcessArchiveJobExchange();
