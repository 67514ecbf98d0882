#pragma once
// The player's trace log. Dialogs and the export worker write diagnostic lines through it
// from any thread. Once opened, the lines go to "Log.txt" in the player's log folder,
// together with the errors and warnings that the core gives (why a file was refused, say);
// before that, and when the folder cannot be written, nothing is written anywhere.

#include <memory>

#include "core/runtime/ObvSimpleLock.h"
#include "core/runtime/StdStr.h"

class CFileLogListener;

class CObvCommonLog {
 public:
  CObvCommonLog();
  virtual ~CObvCommonLog();
  CObvCommonLog(const CObvCommonLog&) = delete;
  CObvCommonLog& operator=(const CObvCommonLog&) = delete;

  // Opens "Log.txt" in the folder (made when missing; "Log.txt" rolls over at 1024 KB to
  // three numbered backups). False when the folder cannot be made.
  bool Open(const CStdStr& folder);
  // Closes the file; the lines that follow go nowhere.
  void Close();
  // The file's path; empty while none is open.
  CStdStr GetPath();

  // Level as the core's: 1 error, 2 warning, 4 information, 8 debugging.
  void Write(const CStdStr& text, int level);

 private:
  CObvSimpleLock m_Lock;
  std::unique_ptr<CFileLogListener> m_File;
};
