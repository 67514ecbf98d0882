#pragma once
// A file log listener in the network recorder's line format:
//   CR LF, dd-mm-yyyy hh:mm:ss.mmm TAB [0x<thread id>] TAB type TAB code TAB component TAB text
// The type words are cut to their first letter (E, W, I, D; "Display" stays). A text that
// starts with "//TolvErrorCode" or "//TolvDisplayErrorCode" followed by eight digits and a
// tab gives its digits to the code column (otherwise "00000000") and loses that head.
// The component column is empty for no component, "KQ" for the core interface's own
// caller, the name without its "/" for a name that starts with one, else "OT" TAB name.

#include "core/runtime/FileLogListener.h"

class CObvCoreFileLogForTolvListener : public CFileLogListener {
 public:
  CObvCoreFileLogForTolvListener();
  ~CObvCoreFileLogForTolvListener() override;

  void OnLog(const void* key, const SObvCoreTime& time, const char* type, const char* component,
             const char* text) override;
};

// The line of one message in the format above; empty when displayOnly is set and the text
// has no "//TolvDisplayErrorCode" head.
CStdStr BuildTolvLogLine(const char* type, const char* component, const char* text, bool displayOnly);
