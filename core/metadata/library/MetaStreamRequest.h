#pragma once
// The texts a stream request of the control object sends: the request path with its proxy
// prefix, the camera inquiry paths and the object-detection commands.

#include <cstdint>
#include <string>
#include <vector>

#include "core/metadata/library/MetaSettings.h"

// 1, or -1001 with the reason logged; skip = 1 passes everything.
int32_t CheckMetaInitializeParam(const SMetaSettings& settings, int32_t skip, const char* deviceName,
                                 const char* host, int32_t port, int32_t timeoutSeconds);
// "http://host:port" of the camera when a proxy carries the stream (proxy port not 0), else empty.
std::string MetaUrlPrefix(const char* cameraHost, int32_t cameraPort, int32_t proxyPort);
// prefix, "/" unless GetMetaCommand starts with one, the path; a monitoring request adds the
// sample interval: the smaller of 7 and half the time-out in whole seconds.
std::string MetaRequestText(const std::string& prefix, const char* getMetaCommand, const char* path,
                            bool monitoring, int32_t timeoutMs);
// prefix + the path from its first "/command" on (the whole path without one), cut to fit;
// a path prefixed before keeps one prefix.
void PrefixCommandPath(char (&path)[kMetaCommandSize], const std::string& prefix);
// The commands that switch the camera's detection: the moving-object command, or the
// stationary-object command first with its release time's last digit 0, then unchanged.
std::vector<std::string> DetectingCommands(const SMetaSettings& settings, bool moving, const std::string& minSize);
