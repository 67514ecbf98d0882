#pragma once
// The log file of a plug-in device object. Objects of one library that name the same file
// (byte for byte) share one open handle through the library's table of open log files;
// the first open writes the opening banner, the last close the closing line. A write that
// takes the file to its size limit rolls it over to a numbered backup (Log.txt ->
// Log1.txt) and starts the file again with a banner. Failures to open or write are not
// reported: the log stays silent.
//
// Every operation of every logger of the library runs under the table's lock, so entries
// written by several objects to one file never interleave. That lock is the innermost of
// the library: it may be taken while a driver lock is held, and nothing is locked under it.
//
// Kept in a namespace of its own: the core has a logger of the same name, and a program or
// test may hold both.

#include <cstdint>
#include <string>

namespace plugins {

class CFileLogger {
 public:
  // Holds no file; the file name is the library's own (see GetDefaultFileName), limit
  // 1024 KB, one backup.
  CFileLogger();
  CFileLogger(const CFileLogger&) = delete;
  CFileLogger& operator=(const CFileLogger&) = delete;
  // Closes its reference (as Close).
  virtual ~CFileLogger();

  // A relative name lies in the current folder. An empty or null name is ignored. Takes
  // effect at the next Open.
  virtual void SetFileName(const char* fileName);
  std::string GetFileName() const;

  // Lets go of the file held before, then shares the library's open entry of that name or
  // opens the file for appending (others may read it) with the opening banner.
  void Open();
  // Lets go of the file; the last logger of an entry writes the closing line and closes it.
  void Close();
  bool IsOpen() const;
  // Appends the text when a file is held, then rolls over when the file has reached the
  // limit. Dropped when no file is held.
  void Write(const char* text);

  // The name a logger starts with: the library's own file name without "lib" and extension,
  // followed by "Log.txt" ("CorvellJqmQ21Log.txt"), so that a plug-in never writes into the
  // core's "Log.txt" through a second handle; "Log.txt" when the library is unknown.
  static std::string GetDefaultFileName();

 private:
  void RollOver();

  std::string m_FileName;
  int32_t m_SizeLimit = 1024;  // kilobytes
  int32_t m_BackupCount = 1;
  int64_t m_FileId = 0;  // 0: no file held
};

}  // namespace plugins
