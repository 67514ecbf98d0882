/*
 * Keeps the file log listeners an application has opened and ties them to the core interface's log
 * caller. Open adds a listener and registers the caller, ChangeCallerLogFilter sets levels on the
 * newest listener for one device, and Close takes down all listeners at once. The three share one
 * list under one mutex.
 */
#include "core/api/ObvCoreApiFileLogListener.h"

#include <memory>
#include <vector>

#include "core/api/ObvCoreApiLog.h"
#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/device/Device.h"
#include "core/runtime/CheckedMutex.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/ObvCoreFileLogForTolvDisplayListener.h"
#include "core/runtime/ObvCoreFileLogForTolvListener.h"
#include "core/runtime/UseLock.h"

namespace {

CCheckedMutex g_Mutex{"file log listeners"};
// The current listener is the last; earlier ones opened twice without a Close live on, as
// callers expect their files to stay open, until Close.
std::vector<std::unique_ptr<CFileLogListener>> g_Listeners;

std::unique_ptr<CFileLogListener> MakeListener(int32_t type) {
  switch (type) {
    case 1:
      return std::make_unique<CObvCoreFileLogForTolvListener>();
    case 2:
      return std::make_unique<CObvCoreFileLogForTolvDisplayListener>();
    default:
      return std::make_unique<CFileLogListener>();
  }
}

// The types named here must stay in step with the cases in MakeListener.
const char* CallerName(int32_t type) { return type == 1 || type == 2 ? "KQ" : "ObvCore"; }

}  // namespace

int32_t CObvCoreApiFileLogListener::Open(const char* logFile, int32_t fileSize, int32_t fileCount, uint32_t levels,
                                         int32_t type) {
  CObvCoreApiTrace::Begin("CObvCoreApiFileLogListener::Open(LogFile = %s, FileSize = %d, FileCount= %d)",
                          logFile ? logFile : "(null)", fileSize, fileCount);
  int32_t code = OBV_OK;
  {
    TCheckedLock guard(g_Mutex);
    // Added before the name check, so ChangeCallerLogFilter finds a listener even after an Open
    // without a file name.
    g_Listeners.push_back(MakeListener(type));
    CFileLogListener* listener = g_Listeners.back().get();
    if (!logFile) {
      CObvCoreApiTrace::ReportError("Log : illegal parameter(Log file name)");
      code = OBV_ERR_APP_PARAM_ERROR;
    } else {
      CObvCoreApiLog::AddCaller(CObvCoreApiTrace::GetLogCallerKey(), CallerName(type), levels, 1, nullptr);
      // The limits and the name are set first, so that Open works with them.
      listener->SetBackupCount(fileCount);
      listener->SetSizeLimit(fileSize);
      listener->SetFileName(logFile);
      listener->Open();
    }
  }
  CObvCoreApiTrace::End(code, "CObvCoreApiFileLogListener::Open()");
  return code;
}

int32_t CObvCoreApiFileLogListener::Close() {
  CObvCoreApiTrace::Begin("CObvCoreApiFileLogListener::Close()");
  std::vector<std::unique_ptr<CFileLogListener>> closing;
  {
    TCheckedLock guard(g_Mutex);
    // Emptying the list under the mutex lets the closing run outside it; a second Close finds
    // nothing and returns at once with OBV_OK.
    closing.swap(g_Listeners);
  }
  if (!closing.empty()) {
    for (const auto& listener : closing) listener->Close();
    CObvCoreApiLog::RemoveCaller(CObvCoreApiTrace::GetLogCallerKey());
    // Destroys the listeners before the end trace is written, not at return.
    closing.clear();
  }
  CObvCoreApiTrace::End(OBV_OK, "CObvCoreApiFileLogListener::Close()");
  return OBV_OK;
}

int32_t CObvCoreApiFileLogListener::ChangeCallerLogFilter(const SObvCoreExtendedId& id, uint32_t levels) {
  CObvCoreApiTrace::Begin("CObvCoreApiFileLogListener::ChangeCallerLogFilter()");
  TCheckedLock guard(g_Mutex);
  if (g_Listeners.empty()) {
    guard.unlock();
    CObvCoreApiTrace::ReportError("Log : application error. illegal timing API call");
    return OBV_ERR_APP_API_ILLEGAL_TIMING;
  }
  // Only the newest listener is changed: after two Opens the first keeps its levels. The mutex
  // stays held during the call, so Close can't destroy the listener meanwhile.
  const int32_t code = ChangeCallerLogFilterImpl(g_Listeners.back().get(), id, levels);
  guard.unlock();
  CObvCoreApiTrace::End(code, "CObvCoreApiFileLogListener::ChangeCallerLogFilter()");
  return code;
}

// Takes no mutex itself, so a direct caller must keep the listener alive.
int32_t CObvCoreApiFileLogListener::ChangeCallerLogFilterImpl(CFileLogListener* listener, const SObvCoreExtendedId& id,
                                                              uint32_t levels) {
  if (!listener) return OBV_ERR_APP_PARAM_ERROR;
  CObvCoreUseLock useLock(id);
  CDevice* device = CObvCoreUtility::GetDevice(id, true, false, true);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  CLogRouter* router = CLogRouter::GetInstance();
  if (!router) return OBV_OK;
  // The objects' addresses serve as router keys. Absent parts are null and skipped: a device with
  // only a port gets two SetLevels calls.
  const void* keys[] = {device, device->GetPort(), device->GetPacketiser(), device->GetFlowController()};
  for (const void* key : keys) {
    if (key) router->SetLevels(key, listener, levels);
  }
  return OBV_OK;
}
