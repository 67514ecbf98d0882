/*
 * Logs displayed errors only: BuildTolvLogLine judges each text, and its empty result means
 * nothing is written.
 */
#include "core/runtime/ObvCoreFileLogForTolvDisplayListener.h"

CObvCoreFileLogForTolvDisplayListener::CObvCoreFileLogForTolvDisplayListener() : CFileLogListener(kLeaveUnarmed) {
  Arm();
}

// Runs while OnLog still resolves to this class.
CObvCoreFileLogForTolvDisplayListener::~CObvCoreFileLogForTolvDisplayListener() { Disarm(); }

void CObvCoreFileLogForTolvDisplayListener::OnLog(const void*, const SObvCoreTime&, const char* type,
                                                  const char* component, const char* text) {
  const CStdStr line = BuildTolvLogLine(type, component, text, true);
  if (!line.empty()) Write(line.c_str());
}
