#pragma once
// The metadata library's own log file, "CtrlMetaDataLog.txt" in a log directory: one
// tab-separated line per message, rolled over at 512 KB into three numbered backups. While
// no directory is set the log stays silent. One lock, shared by every logger and never
// deleted, serialises opening, writing and rolling over, so lines never interleave.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class CMetaFileLogger {
 public:
  enum ELevel : int32_t { eError = 1, eWarning = 2, eInfo = 3, eDebug = 4, eUnknown = 5 };

  CMetaFileLogger();
  CMetaFileLogger(const CMetaFileLogger&) = delete;
  CMetaFileLogger& operator=(const CMetaFileLogger&) = delete;
  virtual ~CMetaFileLogger();

  // 1 when written or dropped by the level filter; -1013 without a directory, -1001 for a
  // level outside 1-5, -1014 when the file does not open, -1015 when the disk has less
  // than (backups + 2) x limit free, -1016 when a write fails; else RollOver's result.
  int32_t Log(int32_t level, const char* source, const char* format, ...) __attribute__((format(printf, 4, 5)));
  int32_t LogV(int32_t level, const char* source, const char* format, va_list arguments);
  // "date\ttime\tLevel\tsource\t" into the buffer; the length written.
  int32_t MakePrefix(char* buffer, size_t size, int32_t level, const char* source) const;
  // Moves a file that reached the limit to the first backup, shifting the older ones up.
  // 1, -1008 (no open file), -1013 (no directory), -1014 (reopen failed), -1019 (a backup
  // could not be removed or moved).
  int32_t RollOver();
  void Close();

  // The host's choice of folder (a separator is added); empty or null silences the log.
  void SetLogDirectory(const char* directory);
  std::string GetLogDirectory() const;
  std::string GetFilePath() const;

  static constexpr const char* kFileName = "CtrlMetaDataLog.txt";

 private:
  int32_t RollOverLocked();
  void CloseLocked();

  char m_Line[1024] = {};
  std::string m_Directory;
  int32_t m_SizeLimitKb = 512;
  int32_t m_BackupCount = 3;
  int32_t m_MaxLevel = eInfo;
  FILE* m_File = nullptr;
};

// The process-wide logger, made on first use and destroyed at exit.
CMetaFileLogger* GetMetaFileLogger();
