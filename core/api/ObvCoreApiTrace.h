#pragma once
// The trace and report lines of the core interface. Every line goes to the log router under
// the core's own caller key (GetLogCallerKey, registered by the core's file log listener when
// it opens) with no component name; until that caller is registered the router drops them.
//
//   Begin, BeginWithId   "[S]" text [id]                      Debug
//   End                  "[R]" text " ReturnCode=" name       Debug
//   Return               "[R]" text                           Debug
//   Info                 "[I]" text                           Info
//   DebugInfo            "[I]" text                           Debug
//   Error                "[E]" text                           Error
//   EndError             "[E]" text " ReturnCode=" name       Error
//   DebugError           "[E]" text " ReturnCode=" name       Debug
//   ReportError          text                                 Error
//   PrintMessage         text                                 Info
//
// text is the printf expansion of the caller's format; nothing separates the parts. The
// functions never fail and may be called from any thread at any time of the process, before
// the core is initialised and after it is finalised. A line that no listener takes costs no
// formatting.

#include <cstdint>

#include "core/runtime/StdStr.h"
#include "core/runtime/UseLock.h"

class CDateTime;
struct SObvCoreExtendedId;
struct SObvCoreTime;

#define OBV_CORE_TRACE_FORMAT(format_index) __attribute__((format(printf, format_index, format_index + 1)))

class CObvCoreApiTrace {
 public:
  CObvCoreApiTrace() = delete;

  // The log caller key of the core interface (-1).
  static const void* GetLogCallerKey();

  static void Begin(const char* format, ...) OBV_CORE_TRACE_FORMAT(1);
  static void BeginWithId(const SObvCoreExtendedId& id, const char* format, ...) OBV_CORE_TRACE_FORMAT(2);
  static void End(int32_t code, const char* format, ...) OBV_CORE_TRACE_FORMAT(2);
  static void Return(const char* format, ...) OBV_CORE_TRACE_FORMAT(1);
  static void Info(const char* format, ...) OBV_CORE_TRACE_FORMAT(1);
  static void DebugInfo(const char* format, ...) OBV_CORE_TRACE_FORMAT(1);
  static void Error(const char* format, ...) OBV_CORE_TRACE_FORMAT(1);
  static void EndError(int32_t code, const char* format, ...) OBV_CORE_TRACE_FORMAT(2);
  static void DebugError(int32_t code, const char* format, ...) OBV_CORE_TRACE_FORMAT(2);
  // "Area : what failed(detail)", as "Device : get frames per second error(...)".
  static void ReportError(const char* format, ...) OBV_CORE_TRACE_FORMAT(1);
  static void PrintMessage(const char* format, ...) OBV_CORE_TRACE_FORMAT(1);

  // "(ID:LocalId=%d,RemoteId=%d,RemoteServerName=%s,MovieFileId=%d,AudioFileId=%d)".
  static CStdStr FormatId(const SObvCoreExtendedId& id);
  // "%Y/%O/%D %H:%M:%S.%03L" in local time; the interface time is converted first.
  static CStdStr FormatDateTime(const SObvCoreTime& time);
  static CStdStr FormatCoreTime(const CDateTime& time);
  // "hh:mm:ss.mmm" of a span in 100-ns ticks: the hour modulo 24 and each part by truncating
  // division, so a negative span shows negative parts ("00:00:-1.000" for minus one second).
  static CStdStr FormatSpeed(int64_t span);
  // "hh:mm:ss.mmm": the local time of day of the record's seconds and its milliseconds; a
  // record in span form shows zeros.
  static CStdStr FormatTimeOfDay(const SObvCoreTime& time);
};

#undef OBV_CORE_TRACE_FORMAT

// The call frame of a traced interface function: "[S]" text, the call, "[R]" text and code.
// A device the call finds stays alive until it returns.
template <class F>
int32_t ObvCoreTracedCall(const char* text, F&& call) {
  CObvCoreDeviceHolds holds;
  CObvCoreApiTrace::Begin("%s", text);
  const int32_t code = call();
  CObvCoreApiTrace::End(code, "%s", text);
  return code;
}

// The same with the id in the "[S]" line.
template <class F>
int32_t ObvCoreTracedCall(const SObvCoreExtendedId& id, const char* text, F&& call) {
  CObvCoreDeviceHolds holds;
  CObvCoreApiTrace::BeginWithId(id, "%s", text);
  const int32_t code = call();
  CObvCoreApiTrace::End(code, "%s", text);
  return code;
}
