#pragma once
// Byte-level readers of the cameras' media streams shared by the core's file cameras and the
// plug-in libraries: start codes of MPEG-4 and H.264 elementary streams and the end of a
// JPEG picture. The data is outside input: nothing is read past the length given.

#include <cstddef>
#include <cstdint>

namespace MediaFraming {

// The address of the first 00 of the first 00 00 01 (MPEG-4) or 00 00 00 01 (H.264) in the
// data, or null.
const unsigned char* FindMpeg4StartCode(const unsigned char* data, size_t length);
const unsigned char* FindH264StartCode(const unsigned char* data, size_t length);
using StartCodeFinder = const unsigned char* (*)(const unsigned char* data, size_t length);

// The data end with the end-of-image marker FF D9.
bool EndsWithJpegEnd(const unsigned char* data, size_t length);

// The length of a complete JPEG picture: the whole length when the data ends with FF D9,
// two less when FF D9 is followed by CR LF; -1 for data below 256 bytes, data that does not
// begin with FF D8, or anything else.
int32_t FindJpegEnd(int32_t length, const unsigned char* data);

}  // namespace MediaFraming
