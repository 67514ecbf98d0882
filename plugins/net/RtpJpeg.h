#pragma once
// The JPEG picture of an RTP JPEG stream (RFC 2435): the baseline header (markers and
// tables) that the RTP JPEG headers of a picture's first packet stand for, with that
// packet's scan data behind it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace plugins {

// The largest header written: SOI, two DQT, DRI, SOF0, four DHT and SOS.
constexpr int32_t kJpegHeaderBytes = 611;
// The camera's own block before the RTP JPEG headers, when the payload starts with FF D8.
constexpr int32_t kJpegLeadingBlockBytes = 168;

// Writes the picture's start into out (capacity bytes): its length, or 0 when the payload
// is cut short inside its headers, announces tables that are not there, does not fit, or
// leaves the picture's size unknown. A width or height that the header gives as 0 (a
// picture over 2040 pixels) is taken from the stream's description (knownSize).
// The leading block's bytes, when there is one, are handed back for the camera position.
// The first component's sampling follows the type (0: 4:2:2, 1: 4:2:0; 64 added for a
// restart interval), and the tables are written in zig-zag order as the segment wants them.
int32_t RebuildJpegFrame(unsigned char* out, int32_t capacity, const unsigned char* payload, int32_t length,
                         std::string* leadingBlock = nullptr, int32_t knownWidth = 0, int32_t knownHeight = 0);

// The quantization tables of a quality Q below 128, in zig-zag order.
void MakeQuantizationTables(int32_t q, unsigned char luminance[64], unsigned char chrominance[64]);

}  // namespace plugins
