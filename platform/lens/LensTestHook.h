#pragma once
// For tests only: a hook the engine calls on entering and leaving each of its
// functions, so a test can watch which engines are busy at once, hold a call inside the
// engine, or make a call fail by throwing.

#include "platform/lens/IMV_CameraInterface.h"

// engine is null for the static functions. method is the function's name ("~IMV_CameraInterface"
// for the destructor, "IMV_CameraInterface" for the constructor). The hook may throw on
// entering (the call then ends by that exception); it must not throw on leaving.
using IMV_TestHook = void (*)(void* context, const IMV_CameraInterface* engine, const char* method,
                              bool entering);

// Null switches the hook off. Set it while no engine call is running.
extern "C" IMV_EXPORT void IMV_SetTestHook(IMV_TestHook hook, void* context);
