#pragma once
// Examination of one MPEG-1 or MPEG-2 audio Layer III frame header.

#include <cstdint>

#include "core/runtime/TimeInterval.h"

// True for a Layer III header without CRC and with a known bit rate and sample rate. Outputs
// (each may be null): frame length in bytes, bit rate in kbit/s, the frame's duration (whole
// milliseconds), channels and sample rate in Hz. Refusals are
// logged under "Audio Global" at Warning level; a free-format header is refused silently.
bool ExamineMp3Header(const uint8_t header[4], int* frameLength, int* bitRate, CTimeInterval* duration,
                      int* channels, int* sampleRate);
