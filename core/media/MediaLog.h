#pragma once
// Inside core/media: the log calls of the media routines, under the log router's built-in
// callers "Image Global" and "Audio Global".

#include "core/runtime/LogRouter.h"
#include "core/runtime/StdStr.h"

inline bool MediaLogIsEnabled(uint32_t level, uintptr_t caller) {
  CLogRouter* router = CLogRouter::GetInstance();
  return router && router->IsEnabled(level, CLogRouter::MakeKey(caller));
}

inline void MediaLog(uintptr_t caller, const char* text, uint32_t level) {
  if (CLogRouter* router = CLogRouter::GetInstance()) router->Log(CLogRouter::MakeKey(caller), text, level);
}

inline bool ImageDebugEnabled() { return MediaLogIsEnabled(eLogDebug, eLogCallerImageGlobal); }
inline void LogImageDebug(const char* text) { MediaLog(eLogCallerImageGlobal, text, eLogDebug); }
inline void LogImageError(const char* text) { MediaLog(eLogCallerImageGlobal, text, eLogError); }

template <typename... Args>
void LogImageErrorF(const char* format, Args... args) {
  CStdStr text;
  text.Format(format, args...);
  LogImageError(text.c_str());
}
