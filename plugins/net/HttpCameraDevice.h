#pragma once
// What every camera driver's device object shares: the camera HTTP client, with the
// connection record, CGI logging and last error that the interface sets and reads, and the
// log file, whose name SetLogFileName keeps until SetConnectInfo opens it. Nothing is sent
// to the camera before SetConnectInfo (the host is "0.0.0.0" until then).

#include <cstdint>
#include <string>

#include "core/runtime/SimpleLock.h"
#include "plugins/base/LibraryDevice.h"
#include "plugins/net/CameraHttpClient.h"

namespace plugins {

class CHttpCameraDevice : public CLibraryDevice, public CCameraHttpClient {
 public:
  // Stores the record and (re)opens the log file under the name SetLogFileName gave.
  int32_t SetConnectInfo(const SLibDConnectInfo* info) override;
  int32_t GetConnectInfo(SLibDConnectInfo* info) override;
  int32_t GetLastErrorText(std::string* text) override;
  int32_t SetCgiLogging(bool on) override;
  // A path of 1024 characters or more is refused (-101): cut, it would name another file.
  int32_t SetLogFileName(const char* path) override;
  using CCameraHttpClient::GetLastErrorText;

 protected:
  // The last error code is 1 until the first request.
  explicit CHttpCameraDevice(const SHttpDialect& dialect = SHttpDialect());

  // The connection record's time-out, the time-out of every request and receive.
  int32_t CurrentTimeoutMs() const;

  // Guards the connection record as the interface sets and reads it, the log file name,
  // and the settings a driver keeps beside them.
  mutable CSimpleLock m_ConfigurationLock{"CHttpCameraDevice::m_ConfigurationLock"};
  std::string m_LogFileName;
};

}  // namespace plugins
