#pragma once
// The sharing credentials every new device starts with ("Sharing ReadOnly UserName" and
// the other three texts). They are settings of the application, not constants of the
// device: the application replaces them, normally once before it creates its devices; a
// device takes them when it is constructed. Any thread.

#include "core/runtime/StdStr.h"

struct SDeviceSharingDefaults {
  CStdStr ReadOnlyUserName;
  CStdStr ReadOnlyPassword;
  CStdStr FullControlUserName;
  CStdStr FullControlPassword;
};

SDeviceSharingDefaults GetDeviceSharingDefaults();
void SetDeviceSharingDefaults(const SDeviceSharingDefaults& defaults);
// Back to the values a process starts with.
void ResetDeviceSharingDefaults();
