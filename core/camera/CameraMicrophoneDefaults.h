#pragma once
// The credentials a new camera microphone starts with ("User Name" and "Password"). They are
// settings of the application, not constants of the microphone: the application replaces
// them, normally once before it creates its devices; a microphone takes them when it is
// constructed. Any thread.

#include "core/runtime/StdStr.h"

struct SCameraMicrophoneDefaults {
  CStdStr UserName;
  CStdStr Password;
};

SCameraMicrophoneDefaults GetCameraMicrophoneDefaults();
void SetCameraMicrophoneDefaults(const SCameraMicrophoneDefaults& defaults);
// Back to the values a process starts with.
void ResetCameraMicrophoneDefaults();
