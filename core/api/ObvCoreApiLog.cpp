/*
 * Forwards log calls to the router singleton, which keeps the callers and listeners, and turns its
 * answers into return codes and output arguments. No state is held here. The router is fetched
 * anew in a call, and without one a line is dropped or the outputs get empty values, mostly still
 * with OBV_OK. The formatting writers first ask the router whether the level is wanted, then build
 * the text and hand over the finished line.
 */
#include "core/api/ObvCoreApiLog.h"

#include <cstdarg>

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/runtime/LogRouter.h"

namespace {

// Serves both the IsEnabled test and the Log call of WriteCode; the two must agree, or lines would
// be tested under one level and written under another.
constexpr uint32_t kCodeLevel = 0x1000;
constexpr int64_t kCodeWrap = 100000000;

// The result may be null, so the functions below test it before use.
CLogRouter* Router() { return CLogRouter::GetInstance(); }

// Subtracts 100000000 until the code is no longer above it: 123456789 becomes 23456789, and
// 4294967295 becomes 94967295 after 42 rounds. Codes up to and including 100000000 pass unchanged.
// The 64-bit parameter keeps large unsigned codes positive.
int64_t ReduceCode(int64_t code) {
  while (code > kCodeWrap) code -= kCodeWrap;
  return code;
}

// The 0 in the attribute says that the arguments come as a va_list, so the compiler checks the
// format string alone. va_start and va_end stay with the caller.
CStdStr FormatText(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
CStdStr FormatText(const char* format, va_list args) {
  CStdStr text;
  if (format) text.FormatV(format, args);
  return text;
}

}  // namespace

const void* CObvCoreApiLog::GetCodeCallerKey() { return CLogRouter::MakeKey(static_cast<uintptr_t>(-2)); }

int32_t CObvCoreApiLog::AddCaller(const void* key, const char* name, uint32_t defaultLevels, int32_t enabled,
                                  const void* templateKey) {
  CObvCoreApiTrace::Begin("CObvCoreApiLog::AddCaller()");
  if (CLogRouter* router = Router()) router->AddCaller(key, name ? name : "", defaultLevels, enabled != 0, templateKey);
  CObvCoreApiTrace::End(OBV_OK, "CObvCoreApiLog::AddCaller()");
  return OBV_OK;
}

int32_t CObvCoreApiLog::RemoveCaller(const void* key) {
  CObvCoreApiTrace::Begin("CObvCoreApiLog::RemoveCaller()");
  CLogRouter* router = Router();
  int32_t code = OBV_OK;
  // A missing router and an unknown key are answered alike, with the report made before the trace
  // is closed.
  if (!router || !router->RemoveCaller(key)) {
    CObvCoreApiTrace::ReportError("Log : illegal parameter(remove caller)");
    code = OBV_ERR_LOG_NOT_EXIST;
  }
  CObvCoreApiTrace::End(code, "CObvCoreApiLog::RemoveCaller()");
  return code;
}

int32_t CObvCoreApiLog::GetCallerCount(int32_t& count) {
  CLogRouter* router = Router();
  count = router ? router->GetCallerCount() : 0;
  return OBV_OK;
}

int32_t CObvCoreApiLog::GetCaller(int32_t index, const void*& key) {
  CLogRouter* router = Router();
  key = router ? router->GetCaller(index) : nullptr;
  return OBV_OK;
}

int32_t CObvCoreApiLog::GetCallerInfo(int32_t index, CStdStr& name, uint32_t& defaultLevels, bool& enabled,
                                      uint32_t& effectiveLevels) {
  CLogRouter* router = Router();
  const SLogCallerInfo info = router ? router->GetCallerInfo(index) : SLogCallerInfo();
  name = info.Name;
  defaultLevels = info.DefaultLevels;
  enabled = info.Enabled;
  effectiveLevels = info.EffectiveLevels;
  return OBV_OK;
}

int32_t CObvCoreApiLog::GetCallerInfoByKey(const void* key, CStdStr& name, uint32_t& defaultLevels, bool& enabled,
                                           uint32_t& effectiveLevels) {
  CLogRouter* router = Router();
  // An unknown key becomes index -1, which GetCallerInfo treats like any index out of range.
  return GetCallerInfo(router ? router->FindCaller(key) : -1, name, defaultLevels, enabled, effectiveLevels);
}

int32_t CObvCoreApiLog::SetCallerName(const void* key, const char* name) {
  if (CLogRouter* router = Router()) router->SetCallerName(key, name ? name : "");
  return OBV_OK;
}

// An unknown key is not an error here; callers have to test index, not the return code.
int32_t CObvCoreApiLog::FindCaller(int32_t& index, const void* key, int32_t /*unused*/) {
  CLogRouter* router = Router();
  index = router ? router->FindCaller(key) : -1;
  return OBV_OK;
}

int32_t CObvCoreApiLog::AddListener(CObvCoreLogListener* listener) {
  if (CLogRouter* router = Router(); router && listener) router->AddListener(listener);
  return OBV_OK;
}

int32_t CObvCoreApiLog::RemoveListener(CObvCoreLogListener* listener) {
  CLogRouter* router = Router();
  // A null listener is answered as not registered, whereas AddListener ignores it and answers
  // OBV_OK.
  return router && listener && router->RemoveListener(listener) ? OBV_OK : OBV_ERR_LOG_NOT_EXIST;
}

int32_t CObvCoreApiLog::GetListenerCount(int32_t& count) {
  CLogRouter* router = Router();
  count = router ? router->GetListenerCount() : 0;
  return OBV_OK;
}

int32_t CObvCoreApiLog::GetListener(int32_t index, CObvCoreLogListener*& listener) {
  CLogRouter* router = Router();
  listener = router ? router->GetListener(index) : nullptr;
  return OBV_OK;
}

int32_t CObvCoreApiLog::GetListenerInfo(int32_t index, bool& active, uint32_t& levels) {
  CLogRouter* router = Router();
  active = router && router->IsListenerActive(index);
  levels = router ? router->GetListenerLevels(index) : 0;
  return OBV_OK;
}

int32_t CObvCoreApiLog::GetListenerInfoByListener(CObvCoreLogListener* listener, bool& active, uint32_t& levels) {
  CLogRouter* router = Router();
  return GetListenerInfo(router ? router->FindListener(listener) : -1, active, levels);
}

int32_t CObvCoreApiLog::Write(const void* key, const char* text, uint32_t level, const char* component) {
  if (CLogRouter* router = Router(); router && text) router->Log(key, text, level, component);
  return OBV_OK;
}

int32_t CObvCoreApiLog::IsEnabled(const uint32_t& level, const void* key) {
  CLogRouter* router = Router();
  // The answer is a plain 1 or 0, not a success or failure code.
  return router && router->IsEnabled(level, key) ? 1 : 0;
}

int32_t CObvCoreApiLog::EnableChangeNotifications() {
  if (CLogRouter* router = Router()) router->EnableChangeNotifications();
  return OBV_OK;
}

int32_t CObvCoreApiLog::DisableChangeNotifications() {
  if (CLogRouter* router = Router()) router->DisableChangeNotifications();
  return OBV_OK;
}

int32_t CObvCoreApiLog::WriteFormatted(const void* key, uint32_t level, const char* format, ...) {
  CLogRouter* router = Router();
  // Asking first spares the formatting when nobody takes the level; the variable arguments are
  // then not read at all.
  if (!router || !router->IsEnabled(level, key)) return OBV_OK;
  va_list args;
  va_start(args, format);
  const CStdStr text = FormatText(format, args);
  va_end(args);
  router->Log(key, text.c_str(), level);
  return OBV_OK;
}

int32_t CObvCoreApiLog::WriteErrorCode(const void* key, int32_t flags, const char* format, ...) {
  const uint32_t bits = static_cast<uint32_t>(flags);
  uint32_t level = eLogDebug;
  // The tests run from the lowest bit to the highest and each overwrites the last, so bits 29 and
  // 30 together end as a warning. Bit 31 is the sign, hence the test for a negative value.
  if (bits & (1u << 28)) level = eLogDebug;
  if (bits & (1u << 29)) level = eLogInfo;
  if (bits & (1u << 30)) level = eLogWarning;
  if (flags < 0) level = eLogError;
  CLogRouter* router = Router();
  if (!router || !router->IsEnabled(level, key)) return OBV_OK;
  const bool display = (bits & (1u << 27)) != 0;
  // The mask leaves at most 134217727, so a single subtraction is enough: that value becomes
  // 34217727.
  const int64_t code = ReduceCode(bits & 0x07FFFFFFu);
  CStdStr text;
  // Flags 0x4800002A have bits 30 and 27 and code 42 set, which gives a warning starting with
  // "//TolvDisplayErrorCode00000042" and a tab.
  text.Format(display ? "//TolvDisplayErrorCode%08lld\t" : "//TolvErrorCode%08lld\t", static_cast<long long>(code));
  va_list args;
  va_start(args, format);
  text += FormatText(format, args);
  va_end(args);
  router->Log(key, text.c_str(), level);
  return OBV_OK;
}

int32_t CObvCoreApiLog::WriteCode(uint32_t code, const char* format, ...) {
  CLogRouter* router = Router();
  if (!router || !router->IsEnabled(kCodeLevel, GetCodeCallerKey())) return OBV_OK;
  CStdStr text;
  text.Format("%08lld\t", static_cast<long long>(ReduceCode(code)));
  va_list args;
  va_start(args, format);
  text += FormatText(format, args);
  va_end(args);
  router->Log(GetCodeCallerKey(), text.c_str(), kCodeLevel);
  return OBV_OK;
}
