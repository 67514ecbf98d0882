#pragma once
// The core's own log file, as an application opens, tunes and closes it. Open makes a file
// log listener of the kind the type names and registers the core interface's log caller
// (-1), so the interface's trace lines reach the listeners from then on; Close undoes both.
// CObvCoreApiSystem::Finalize closes it. Meant for start-up and shutdown.
//
//   type 1: the recorder's line format, caller "KQ"; 2: its display-error format, "KQ";
//   anything else: the plain format, caller "ObvCore".

#include <cstdint>

class CFileLogListener;
struct SObvCoreExtendedId;

class CObvCoreApiFileLogListener {
 public:
  CObvCoreApiFileLogListener() = delete;

  // fileSize in kilobytes, fileCount the backups, levels the mask of the interface's caller.
  // 1; 2001 for a null logFile, which leaves the new listener in place without a file.
  // An earlier listener that was not closed keeps its file until Close.
  static int32_t Open(const char* logFile, int32_t fileSize, int32_t fileCount, uint32_t levels, int32_t type);
  // 1, also when nothing is open.
  static int32_t Close();
  // The listener's level mask for the device and its port, packetiser and flow controller.
  // 1; 100 when the id names no device; 2000 when nothing is open.
  static int32_t ChangeCallerLogFilter(const SObvCoreExtendedId& id, uint32_t levels);
  // The same for a given listener. 2001 for a null listener.
  static int32_t ChangeCallerLogFilterImpl(CFileLogListener* listener, const SObvCoreExtendedId& id,
                                           uint32_t levels);
};
