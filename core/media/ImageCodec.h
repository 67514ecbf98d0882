#pragma once
// The image codec routines: one compressed frame of a decode record into a 24-bit bitmap
// (8-bit grey for grey JPEG) and back to JPEG, picture sizes read from compressed frames,
// quarter-turn rotation, resizing and the headers of wavelet pictures. Each returns true on
// success; failures are logged under "Image Global" and leave the record usable. No routine
// takes a lock: a record is used by one thread at a time.

#include <cstdint>

#include "core/media/DecodedFrame.h"
#include "core/media/PictureSize.h"

// Nothing to select on this platform; kept so every decoder owner calls it once. Idempotent.
void InitIntelLibraries();

bool IntelJpgToDIB(SDecodedFrame& record);
bool IntelDIBToJpg(SDecodedFrame& record, int quality);

// With dimensionsOnly the routine stops once the stream header is known and only stores the
// width and height into the header's width and height fields.
bool IntelMpeg4ToDIB(SDecodedFrame& record, bool dimensionsOnly);
bool IntelH264ToDIB(SDecodedFrame& record, bool dimensionsOnly);
bool GetMpeg4Dimensions(SDecodedFrame& record, int& width, int& height);
bool GetH264Dimensions(SDecodedFrame& record, int& width, int& height);

// An H.264 stream that reorders its frames (B-frames) gives each picture some frames after
// its frame; until then a decode keeps the last picture and succeeds (fails when there is none
// yet). At the end of the stream the pictures still held back come out through
// FlushVideoDecoder, one per call, turned by the record's rotation; false when none is left
// (the last picture stays) or for a decoder that holds none. After it only an IDR frame
// starts decoding again.
bool FlushVideoDecoder(SDecodedFrame& record);

void DeleteVideoDecoder(SDecodedFrame& record);
// Decodes by the record's codec id, then applies its rotation.
bool DecodeFrameToDib(SDecodedFrame& record);
// The decoding step alone. pictureKept: the frame gave no new picture (an MPEG-4 stream that
// announced another size, an H.264 picture still held back) and the record's picture, already
// turned when it was decoded, stays as it is.
bool DecodeFrameByCodec(SDecodedFrame& record, bool& pictureKept);
// For codec ids 3 to 7: drops the video decoder so the next frame starts a new stream.
void ResetVideoDecoder(SDecodedFrame& record);
// MPEG-4 and H.264 sizes without decoding pictures; other codecs leave width and height alone.
bool GetVideoDimensions(SDecodedFrame& record, int& width, int& height);

bool GetJpegDimensions(const CDataArray& jpeg, int& width, int& height);

// Bitmap headers for a wavelet picture (8-byte wavelet header, then the data). Each output may
// be null; waveletHeader receives the first 8 bytes as two words.
bool CreateWaveletBitmap(const CDataArray& wavelet, BITMAPFILEHEADER* fileHeader,
                         BITMAPINFOHEADER* infoHeader, uint32_t* waveletHeader);

// Clockwise by 0, 90, 180 or 270 degrees (180 in place).
bool RotateImage(int degrees, SDecodedFrame& record);
// Area-averaging shrink of the bitmap to width × height.
bool ResizeImage(int width, int height, SDecodedFrame& record);
