/*
 * Builds the core's trace and report lines and hands them to the log router. A line function first
 * asks RouterFor whether its level is wanted; only then does Compose join prefix and expanded
 * text, and Route sends the result under the core's caller key. The variants with a code append
 * its name, and BeginWithId appends the id. The Format functions only produce text and log
 * nothing.
 */
#include "core/api/ObvCoreApiTrace.h"

#include <cstdarg>
#include <cstdio>

#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreUtility.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/ObvCoreTime.h"

namespace {

constexpr const char kDateTimeFormat[] = "%Y/%O/%D %H:%M:%S.%03L";

// Null when no listener takes the level from the core's caller: nothing is formatted then.
CLogRouter* RouterFor(uint32_t level) {
  // A missing router counts as no listener, so the line is dropped silently.
  CLogRouter* router = CLogRouter::GetInstance();
  return router && router->IsEnabled(level, CObvCoreApiTrace::GetLogCallerKey()) ? router : nullptr;
}

// prefix + expanded text, however long (CStdStr::FormatV cuts long texts); the caller
// appends what follows the text.
CStdStr Compose(const char* prefix, const char* format, va_list args) {
  CStdStr line(prefix);
  va_list measure;
  // The text is expanded twice, first to measure and then to write. vsnprintf uses up the list it
  // is given, so the measuring pass works on a copy.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // An empty text gives 0 and a failed expansion a negative length; both leave just the prefix.
  if (length <= 0) return line;
  const size_t start = line.size();
  line.resize(start + static_cast<size_t>(length));
  // The size includes the terminating null, which lands just past the text. For "[S]" and "id=%d"
  // with 7, start is 3 and length 4: the line has 7 characters and the call may write 5 bytes.
  std::vsnprintf(line.data() + start, static_cast<size_t>(length) + 1, format, args);
  return line;
}

void Route(CLogRouter* router, const CStdStr& line, uint32_t level) {
  router->Log(CObvCoreApiTrace::GetLogCallerKey(), line.c_str(), level);
}

void WriteLine(uint32_t level, const char* prefix, const char* format, va_list args) {
  if (CLogRouter* router = RouterFor(level)) Route(router, Compose(prefix, format, args), level);
}

// The line ends with " ReturnCode=" and the code's name.
void WriteCodeLine(uint32_t level, const char* prefix, int32_t code, const char* format, va_list args) {
  CLogRouter* router = RouterFor(level);
  if (!router) return;
  const char* name = CObvCoreApiSystem::GetReturnCodeName(code);
  CStdStr line = Compose(prefix, format, args);
  line += " ReturnCode=";
  line += name;
  Route(router, line, level);
}

}  // namespace

// RouterFor and Route both use this key, so the level is tested for the same caller the line is
// sent under.
const void* CObvCoreApiTrace::GetLogCallerKey() { return CLogRouter::MakeKey(static_cast<uintptr_t>(-1)); }

// Fits only a variadic function whose last named parameter is called format. It declares args and
// expands to several statements, so it can stand once per body and never as the branch of an
// unbraced if.
#define OBV_CORE_TRACE_LINE(level, prefix)   \
  va_list args;                              \
  va_start(args, format);                    \
  WriteLine(level, prefix, format, args);    \
  va_end(args)

// Also needs a parameter named code in the enclosing function.
#define OBV_CORE_TRACE_CODE_LINE(level, prefix)      \
  va_list args;                                      \
  va_start(args, format);                            \
  WriteCodeLine(level, prefix, code, format, args);  \
  va_end(args)

void CObvCoreApiTrace::Begin(const char* format, ...) { OBV_CORE_TRACE_LINE(eLogDebug, "[S]"); }
void CObvCoreApiTrace::Return(const char* format, ...) { OBV_CORE_TRACE_LINE(eLogDebug, "[R]"); }
void CObvCoreApiTrace::Info(const char* format, ...) { OBV_CORE_TRACE_LINE(eLogInfo, "[I]"); }
void CObvCoreApiTrace::DebugInfo(const char* format, ...) { OBV_CORE_TRACE_LINE(eLogDebug, "[I]"); }
void CObvCoreApiTrace::Error(const char* format, ...) { OBV_CORE_TRACE_LINE(eLogError, "[E]"); }
void CObvCoreApiTrace::ReportError(const char* format, ...) { OBV_CORE_TRACE_LINE(eLogError, ""); }
void CObvCoreApiTrace::PrintMessage(const char* format, ...) { OBV_CORE_TRACE_LINE(eLogInfo, ""); }

void CObvCoreApiTrace::End(int32_t code, const char* format, ...) { OBV_CORE_TRACE_CODE_LINE(eLogDebug, "[R]"); }
void CObvCoreApiTrace::EndError(int32_t code, const char* format, ...) { OBV_CORE_TRACE_CODE_LINE(eLogError, "[E]"); }
void CObvCoreApiTrace::DebugError(int32_t code, const char* format, ...) { OBV_CORE_TRACE_CODE_LINE(eLogDebug, "[E]"); }

#undef OBV_CORE_TRACE_CODE_LINE
#undef OBV_CORE_TRACE_LINE

// Written out without the macro because the id is added between composing and routing. It is
// appended after the expansion, so a percent sign in a server name is not read as a format. The
// early return comes before va_start and needs no va_end.
void CObvCoreApiTrace::BeginWithId(const SObvCoreExtendedId& id, const char* format, ...) {
  CLogRouter* router = RouterFor(eLogDebug);
  if (!router) return;
  va_list args;
  va_start(args, format);
  CStdStr line = Compose("[S]", format, args);
  va_end(args);
  line += FormatId(id);
  Route(router, line, eLogDebug);
}

CStdStr CObvCoreApiTrace::FormatId(const SObvCoreExtendedId& id) {
  CStdStr text;
  text.Format("(ID:LocalId=%d,RemoteId=%d,RemoteServerName=%s,MovieFileId=%d,AudioFileId=%d)", id.LocalId,
              id.RemoteId, id.RemoteServerName.c_str(), id.MovieFileId, id.AudioFileId);
  return text;
}

CStdStr CObvCoreApiTrace::FormatDateTime(const SObvCoreTime& time) {
  CDateTime value;
  CObvCoreUtility::ApiTimeToTime(time, value);
  return FormatCoreTime(value);
}

CStdStr CObvCoreApiTrace::FormatCoreTime(const CDateTime& time) { return time.Format(kDateTimeFormat, false); }

// Each part is reduced in 64 bits before the cast, so long spans do not overflow. A span of
// 937840050000 ticks is 26 h 3 min 4.005 s and prints as "02:03:04.005".
CStdStr CObvCoreApiTrace::FormatSpeed(int64_t span) {
  CStdStr text;
  text.Format("%02d:%02d:%02d.%03d", static_cast<int32_t>(span / kTicksPerHour % 24),
              static_cast<int32_t>(span / kTicksPerMinute % 60), static_cast<int32_t>(span / kTicksPerSecond % 60),
              static_cast<int32_t>(span / kTicksPerMillisecond % 1000));
  return text;
}

CStdStr CObvCoreApiTrace::FormatTimeOfDay(const SObvCoreTime& time) {
  CStdStr text;
  // The getters read 0 for a record in span form.
  text.Format("%02d:%02d:%02d.%03d", time.GetHour(), time.GetMinute(), time.GetSecond(), time.GetMillisecond());
  return text;
}
