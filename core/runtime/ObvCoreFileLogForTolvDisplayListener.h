#pragma once
// The network recorder's file log of displayed errors: only texts that start with
// "//TolvDisplayErrorCode", eight digits and a tab are written, in the line format of
// CObvCoreFileLogForTolvListener; every other message is ignored.

#include "core/runtime/ObvCoreFileLogForTolvListener.h"

class CObvCoreFileLogForTolvDisplayListener : public CFileLogListener {
 public:
  CObvCoreFileLogForTolvDisplayListener();
  ~CObvCoreFileLogForTolvDisplayListener() override;

  void OnLog(const void* key, const SObvCoreTime& time, const char* type, const char* component,
             const char* text) override;
};
