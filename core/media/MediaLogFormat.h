/*
 * Binds the image routines' log calls to one caller at fixed levels, and builds formatted text
 * before handing it on.
 */
#pragma once
// Inside core/media: short forms of the log calls with printf-style formatting.

#include "core/media/MediaLog.h"
#include "core/runtime/StdStr.h"

inline void LogImageError(const char* text) { MediaLog(kLogCallerImageGlobal, text, kLogLevelError); }

inline bool ImageDebugEnabled() { return MediaLogIsEnabled(kLogLevelDebug, kLogCallerImageGlobal); }

inline void LogImageDebug(const char* text) { MediaLog(kLogCallerImageGlobal, text, kLogLevelDebug); }

template <typename... Args>
void LogImageErrorF(const char* format, Args... args) {
  // Formatted before any level check, so the cost is paid even when nothing listens.
  CStdStr text;
  text.Format(format, args...);
  LogImageError(text.c_str());
}
