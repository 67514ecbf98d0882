#pragma once
// An appending text log file with a size limit and numbered backups. Open writes an opening
// banner (time, the application's identity, host name and addresses), Close a closing one.
// When a write takes the file to the limit, the file is closed and renamed to the first
// backup (Log.txt -> Log1.txt, Log1.txt -> Log2.txt, ..., the oldest dropped) and a new
// file is opened. A file that cannot be opened or written is ignored without a report: a
// logger cannot log its own failure.
//
// Open, Close, Write and the settings are serialised by the logger's own lock, which is
// re-entrant. Lock order: the log router's lock before this lock. A roll-over builds the new
// banner under this lock, and the host-name routines may log then: that only takes the
// router's read lock, which a waiting writer never holds back. Any thread.

#include <cstdint>

#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"
#include "platform/os/File.h"

class CFileLogger {
 public:
  // File "Log.txt" (in the current folder), limit 1024 KB, 3 backups, closed.
  CFileLogger();
  CFileLogger(const CFileLogger&) = delete;
  CFileLogger& operator=(const CFileLogger&) = delete;
  // Closes the file with its banner.
  virtual ~CFileLogger();

  // A UTF-8 path ("/" or "\" separators); an empty text is ignored. The file and the
  // settings below take effect at the next Open (or roll-over).
  virtual void SetFileName(const char* fileName);
  CStdStr GetFileName();
  // The file name without its folder, e.g. "Log.txt".
  CStdStr GetShortName();
  // Kilobytes; the file rolls over once it holds limit x 1024 bytes. 0 with 0 backups:
  // never. With 0 backups the full file is started anew.
  void SetSizeLimit(int32_t kilobytes);
  int32_t GetSizeLimit();
  void SetBackupCount(int32_t count);
  int32_t GetBackupCount();

  // Closes the file if open, then opens it for appending (others may read it) with the
  // opening banner.
  void Open();
  void Close();
  bool IsOpen();
  // Writes the text's bytes when open, then rolls over when the file has reached the limit.
  void Write(const char* text);

 private:
  static CStdStr BuildOpeningBanner();
  void OpenLocked(const CStdStr& banner);
  void CloseLocked();
  void RollOverIfFull();

  CSimpleLock m_Lock{"CFileLogger::m_Lock"};
  CStdStr m_FileName;
  int32_t m_SizeLimit = 1024;
  int32_t m_BackupCount = 3;
  os::CFile m_File;
};
