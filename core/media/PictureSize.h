#pragma once
// The picture-size checks every picture routine makes before it reserves memory or reads
// rows: sizes announced by outside data are checked here first.

#include <cstdint>

#include "platform/imaging/RowStride.h"

struct SDecodedFrame;

// The largest picture a frame header may announce before memory is reserved for it.
constexpr int kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = int64_t{64} * 1024 * 1024;
bool IsSanePictureSize(int64_t width, int64_t height);

// Bytes of one bitmap row: ((width × bits + 31) / 32) × 4.
inline int BitmapStride(int width, int bitCount) { return imaging::RowStride(width, bitCount); }

// The rows and row stride of the record's picture at bitCount bits a pixel, when its header
// announces a sane size and its bitmap holds every row (a header may claim more than the
// array holds); false otherwise, outputs untouched.
bool HeldPictureSize(const SDecodedFrame& record, int bitCount, int& rows, int& stride);
