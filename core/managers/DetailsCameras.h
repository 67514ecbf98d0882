#pragma once
// The "camera" elements of the device details that name the cameras of a pin link or an
// audio group, and the include texts that select the sections.

#include <cstdint>
#include <vector>

#include "core/runtime/DeviceId.h"
#include "core/runtime/StdStr.h"

class CStructuredElement;

// Appends a "camera" child: "ServerName" this PC's preferred address for a camera of this
// PC, else its server; "ID" its local id, else its remote id.
void AppendCameraElement(CStructuredElement& cameras, const SObvCoreDeviceId& camera);
// Reads one "camera" child (null when it could not be obtained). False with the message
// ("<caller>: ...") when it is no camera element or has no ID other than 0. A "ServerName"
// that names this PC ("127.0.0.1" too) gives the key of a camera of this PC.
bool ReadDetailsCamera(const CStructuredElement* child, const char* caller, CStdStr& error, SObvCoreDeviceId& key);
// The include list holds the text exactly.
bool IncludesSection(const std::vector<CStdStr>& include, const char* text);
