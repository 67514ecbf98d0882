#pragma once
// The records AVI and WAVE files carry, as their writers take them, and the codes that
// name streams and chunks. Fields keep their Win32 widths; the writers lay them out
// little-endian in the file.

#include <cstdint>

namespace avi {

// A four-character code: the first character in the lowest byte, as the file holds it.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

constexpr uint32_t kStreamTypeVideo = MakeFourCC('v', 'i', 'd', 's');
constexpr uint32_t kStreamTypeAudio = MakeFourCC('a', 'u', 'd', 's');

// Index flag of a chunk that a decoder can start from.
constexpr uint32_t kAviIfKeyFrame = 0x10;

// BITMAPINFOHEADER without its size field (always 40 in the file): a video stream's format.
struct SBitmapInfoHeader {
  int32_t Width = 0;
  int32_t Height = 0;
  uint16_t Planes = 1;
  uint16_t BitCount = 0;
  uint32_t Compression = 0;  // 0 for uncompressed rows, else a code such as MJPG
  uint32_t SizeImage = 0;
  int32_t XPelsPerMeter = 0;
  int32_t YPelsPerMeter = 0;
  uint32_t ClrUsed = 0;
  uint32_t ClrImportant = 0;
};

// WAVEFORMATEX, 18 bytes in the file: a sound stream's format and a WAVE file's. Nothing
// follows the record, so ExtraSize must be 0.
struct SWaveFormat {
  uint16_t FormatTag = 0;  // 1 PCM
  uint16_t Channels = 0;
  uint32_t SamplesPerSec = 0;
  uint32_t AvgBytesPerSec = 0;
  uint16_t BlockAlign = 0;
  uint16_t BitsPerSample = 0;
  uint16_t ExtraSize = 0;
};

}  // namespace avi
