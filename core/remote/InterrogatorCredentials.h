#pragma once
// The user name and password a new remote PC interrogator starts with ("User Name" and
// "Password"). A setting of the application, not a constant of the device: the
// application replaces it, normally once before it creates its interrogators; an
// interrogator takes it when it is constructed. Any thread.

#include "core/runtime/StdStr.h"

struct SInterrogatorCredentials {
  CStdStr UserName;
  CStdStr Password;
};

SInterrogatorCredentials GetInterrogatorCredentials();
void SetInterrogatorCredentials(const SInterrogatorCredentials& credentials);
// Back to the values a process starts with.
void ResetInterrogatorCredentials();
