#pragma once
// The player's trace log. Dialogs and the export worker write diagnostic lines through it
// from any thread; nothing is written anywhere.

#include "core/runtime/ObvSimpleLock.h"
#include "core/runtime/StdStr.h"

class CObvCommonLog {
 public:
  CObvCommonLog() : m_Lock(true, 4000) {}
  virtual ~CObvCommonLog() = default;
  CObvCommonLog(const CObvCommonLog&) = delete;
  CObvCommonLog& operator=(const CObvCommonLog&) = delete;

  void Write(const CStdStr& text, int level) {}

 private:
  CObvSimpleLock m_Lock;
};
