#pragma once
// The camera-tour keys of the maker's preset-position replies, key=value pairs joined by
// "&". The models name the keys in five ways, chosen by the head's pan/tilt type (1 to 5;
// 5 is the station, whose sequence entries pack preset | channel << 16).

#include <cstdint>

#include "core/camera/CameraTourInfo.h"

// The record the text gives when parsing starts from the record given (a new one, or for
// type 5 the camera's own). Absent keys leave their fields as they were.
SCameraTourInfo ParseCameraTourText(const char* text, int32_t panTiltType, SCameraTourInfo record);
