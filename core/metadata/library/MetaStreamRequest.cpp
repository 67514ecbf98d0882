/*
 * Checks the parameters of a metadata stream and builds the request texts for the camera from the
 * loaded settings. The prefix from MetaUrlPrefix is empty without a proxy, and MetaRequestText and
 * PrefixCommandPath put it in front of their paths. The functions keep no state; PrefixCommandPath
 * is the one that changes its argument in place.
 */
#include "core/metadata/library/MetaStreamRequest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/metadata/library/MetaFileLogger.h"
#include "core/metadata/library/MetaResults.h"

namespace {

// Counted from the start of the built-in stationary-object command, so any change to the text
// ahead of that digit moves it and needs a new number here.
constexpr size_t kReleaseDigit = 155;  // the last digit of the default "ReleaseTime=025959"

}  // namespace

int32_t CheckMetaInitializeParam(const SMetaSettings& settings, int32_t skip, const char* deviceName,
                                 const char* host, int32_t port, int32_t timeoutSeconds) {
  // Only the value 1 skips the checks; any other non-zero value still runs them.
  if (skip == 1) return kMetaOk;
  CMetaFileLogger* log = GetMetaFileLogger();
  constexpr const char* kComponent = "CControlMetaData::CheckMetaInitializeParam";
  auto refuse = [&](const char* format, auto... values) {
    log->Log(CMetaFileLogger::eError, kComponent, format, values...);
    return kMetaErrParameter;
  };
  if (deviceName == nullptr) return refuse("DeviceName is NULL.");
  if (deviceName[0] == '\0') return refuse("Empty DeviceName.");
  if (std::strlen(deviceName) >= 512) return refuse("Too long DeviceName.");
  if (host == nullptr || host[0] == '\0') return refuse("Empty IP.");
  if (port == 0) return refuse("Illegal port:%d", port);
  if (timeoutSeconds < 2) return refuse("Too short Timeout:%d", timeoutSeconds);
  if (timeoutSeconds > 7200) return refuse("Too long Timeout:%d", timeoutSeconds);
  if (settings.SocketBufSize <= 0) return refuse("Too small socket Buffer:%dB", settings.SocketBufSize);
  if (settings.GetMetaCommand[0] == '\0') return refuse("Empty CmdLine.");
  return kMetaOk;
}

std::string MetaUrlPrefix(const char* cameraHost, int32_t cameraPort, int32_t proxyPort) {
  if (proxyPort == 0) return std::string();
  return "http://" + std::string(cameraHost != nullptr ? cameraHost : "") + ":" + std::to_string(cameraPort);
}

std::string MetaRequestText(const std::string& prefix, const char* getMetaCommand, const char* path,
                            bool monitoring, int32_t timeoutMs) {
  std::string text = prefix;
  if (getMetaCommand == nullptr || getMetaCommand[0] != '/') text += "/";
  if (path != nullptr) text += path;
  // The number completes a command that ends in "sinterval=". A time-out of 10000 ms gives 5,
  // 30000 ms is held at 7, and anything below 2000 ms gives 0.
  if (monitoring) text += std::to_string(std::min(7, timeoutMs / 2 / 1000));
  return text;
}

void PrefixCommandPath(char (&path)[kMetaCommandSize], const std::string& prefix) {
  const char* command = std::strstr(path, "/command");
  // The new text is built apart from path because command points into path; printing straight into
  // the buffer would overwrite its own source. An empty prefix removes an earlier one.
  const std::string text = prefix + (command != nullptr ? command : path);
  std::snprintf(path, kMetaCommandSize, "%s", text.c_str());
}

std::vector<std::string> DetectingCommands(const SMetaSettings& settings, bool moving, const std::string& minSize) {
  if (moving) return {settings.SetDmoCommand + minSize};
  std::string first = settings.SetDsoCommand;
  // A shorter text has no release digit there; patching it would cut off its end.
  if (first.size() > kReleaseDigit) first[kReleaseDigit] = '0';
  // With the default text the first command carries ReleaseTime=025950 and the minimum size, the
  // second 025959 and no size after its final "=".
  return {first + minSize, settings.SetDsoCommand};
}
