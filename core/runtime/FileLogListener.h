#pragma once
// A log listener that writes one line per message into a CFileLogger:
//   CR LF, day-month-year TAB hh:mm:ss.mmm TAB type TAB component TAB text
// with the local time of the write and every CR and LF of the text turned into '_'. Its
// listener name follows the file: "File Logger (Log.txt)".
//
// The listener takes messages from the end of its construction to the start of its
// destruction (LogListener.h), whether or not its file is open; the file stays closed until
// Open. Listeners derived from it pass kLeaveUnarmed and arm themselves (Arm) as the last
// step of their own constructor, and disarm (Disarm) first in their destructor.

#include "core/runtime/FileLogger.h"
#include "core/runtime/LogListener.h"

class CFileLogListener : public CFileLogger, public CObvCoreLogListener {
 public:
  CFileLogListener() : CFileLogListener(kArm) {}
  ~CFileLogListener() override;

  // Also renames the listener after the file's short name.
  void SetFileName(const char* fileName) override;

  void OnLog(const void* key, const SObvCoreTime& time, const char* type, const char* component,
             const char* text) override;

 protected:
  enum EArming { kArm, kLeaveUnarmed };
  explicit CFileLogListener(EArming arming);
  void Arm();
  void Disarm();
};
