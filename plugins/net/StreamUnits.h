#pragma once
// The pieces of the camera's media streams, found in received bytes: start codes of MPEG-4
// and H.264 elementary streams, the end of a JPEG picture, and the camera position text
// that the camera writes into its pictures. The data is outside input: nothing is read
// past the length given.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/device/framing/MediaFraming.h"

namespace plugins {

// The start codes and the JPEG end of the device framing.
using MediaFraming::EndsWithJpegEnd;
using MediaFraming::FindH264StartCode;
using MediaFraming::FindJpegEnd;
using MediaFraming::FindMpeg4StartCode;
using MediaFraming::StartCodeFinder;

// The camera position text in the bytes (read as a text, which a zero byte ends): the key
// "CamPos: " and the 16 characters behind it, fewer when the text ends sooner. False when
// the key is not there.
bool FindCameraPosition(const unsigned char* data, size_t length, std::string& text);

}  // namespace plugins
