#pragma once
// What the pan/tilt heads of this folder share: the camera properties they drive, the text id
// of a preset item, how they poll the viewing angles and when they give up on errors.
// Only the heads' own sources include it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/device/Device.h"

// The camera's properties that move the head.
inline constexpr char kPanTilt[] = "Pan & Tilt";
inline constexpr char kZoom[] = "Zoom";
inline constexpr char kFocus[] = "Focus";
inline constexpr char kBright[] = "Bright";
inline constexpr char kBrightInquiry[] = "Bright Position Inquiry";

// The text id of a preset item named by the user.
inline constexpr int32_t kCustomText = 13;

// Viewing angles: at most one position inquiry per span; a read of the angles keeps the
// polling on for the lease. A head fails after the error limit; a 401 asks for credentials.
inline constexpr int64_t kPollSpanMs = 200;
inline constexpr int32_t kLeaseSeconds = 5;
inline constexpr int32_t kErrorLimit = 2;
inline constexpr int32_t kHttpUnauthorized = 401;

// The text of a property of the device; empty when it has none by that name.
inline CStdStr PropertyText(CDevice& device, const char* name) {
  IProperty* property = device.FindProperty(name, false, false);
  return property != nullptr ? property->GetValueText() : CStdStr();
}

// |value|, INT32_MIN held to INT32_MAX.
inline int32_t Magnitude(int32_t value) {
  return static_cast<int32_t>(std::min<int64_t>(std::llabs(value), INT32_MAX));
}
