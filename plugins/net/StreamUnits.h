#pragma once
// The pieces of the camera's media streams, found in received bytes: start codes of MPEG-4
// and H.264 elementary streams, the end of a JPEG picture, and the camera position text
// that the camera writes into its pictures. The data is outside input: nothing is read
// past the length given.

#include <cstddef>
#include <cstdint>
#include <string>

namespace plugins {

// The address of the first 00 of the first 00 00 01 (MPEG-4) or 00 00 00 01 (H.264) in the
// data, or null.
const unsigned char* FindMpeg4StartCode(const unsigned char* data, size_t length);
const unsigned char* FindH264StartCode(const unsigned char* data, size_t length);
using StartCodeFinder = const unsigned char* (*)(const unsigned char* data, size_t length);

// The length of a complete JPEG picture: the whole length when the data ends with FF D9,
// two less when FF D9 is followed by CR LF; -1 for data below 256 bytes, data that does not
// begin with FF D8, or anything else.
int32_t FindJpegEnd(int32_t length, const unsigned char* data);

// The camera position text in the bytes (read as a text, which a zero byte ends): the key
// "CamPos: " and the 16 characters behind it, fewer when the text ends sooner. False when
// the key is not there.
bool FindCameraPosition(const unsigned char* data, size_t length, std::string& text);

}  // namespace plugins
