/*
 * Puts the device interface's calls onto the camera HTTP client: pointer arguments are checked for
 * null, then the client's own methods do the work and a status code goes back. SetLogFileName only
 * stores the name, so a new name takes effect at the next SetConnectInfo, which opens the file.
 */
#include "plugins/net/HttpCameraDevice.h"

#include <cstring>

namespace plugins {

namespace {

constexpr size_t kLogFileNameLimit = 1023;

}  // namespace

CHttpCameraDevice::CHttpCameraDevice(const SHttpDialect& dialect) : CCameraHttpClient(dialect) {
  SetLastErrorCode(kLibDDone);
}

int32_t CHttpCameraDevice::SetConnectInfo(const SLibDConnectInfo* info) {
  if (info == nullptr) return kLibDOutOfRange;
  CSimpleLockGuard guard(m_ConfigurationLock);
  CCameraHttpClient::SetConnectInfo(*info);
  // The configuration lock is still held here, so SetLogFileName cannot change the string while
  // its characters are being read.
  GetLogFile().SetFileName(m_LogFileName.c_str());
  GetLogFile().Open();
  return kLibDDone;
}

int32_t CHttpCameraDevice::GetConnectInfo(SLibDConnectInfo* info) {
  if (info == nullptr) return kLibDOutOfRange;
  CSimpleLockGuard guard(m_ConfigurationLock);
  *info = CCameraHttpClient::GetConnectInfo();
  return kLibDDone;
}

int32_t CHttpCameraDevice::GetLastErrorText(std::string* text) {
  if (text == nullptr) return kLibDOutOfRange;
  *text = GetLastErrorText();
  return kLibDDone;
}

int32_t CHttpCameraDevice::SetCgiLogging(bool on) {
  CCameraHttpClient::SetCgiLogging(on);
  return kLibDDone;
}

int32_t CHttpCameraDevice::SetLogFileName(const char* path) {
  if (path == nullptr || std::strlen(path) > kLogFileNameLimit) return kLibDOutOfRange;
  CSimpleLockGuard guard(m_ConfigurationLock);
  m_LogFileName = path;
  return kLibDDone;
}

int32_t CHttpCameraDevice::CurrentTimeoutMs() const { return CCameraHttpClient::GetConnectInfo().timeoutMs; }

}  // namespace plugins
