#pragma once
// The export's picture routines on the media layer: recorded JPEG, MPEG-4 and H.264 frames to
// device-independent bitmaps, rotation, flips and resizing, and JPEG encoding of the finished
// picture. Results: 1 success, 0 failure; a failure leaves the record usable (a failed decode
// or encode frees what it allocated).

#include "core/media/DecodedFrame.h"

// The picture record of these routines is the media layer's decode record: the codec field is
// the recording's frame type, `compressed` the frame (or the encoded JPEG), `bitmap` the
// pixels and `videoDecoder` the stream's decoder. The caller owns all of it.
using SCodecPicture = SDecodedFrame;

// Orientation 1: top-down rows in red-green-blue order; any other value: the usual bottom-up
// blue-green-red rows.
enum : int { kBottomUpBgr = 0, kTopDownRgb = 1 };

// The platform status (0); nothing needs selecting here.
int InitCodecLibrary();

int DecodeJpegFrame(SCodecPicture& picture, int orientation);
// keepTopDown leaves the rows as the decoder writes them, top row first.
int DecodeMpeg4FrameToDib(SCodecPicture& picture, bool keepTopDown);
int DecodeH264FrameToDib(SCodecPicture& picture, bool keepTopDown);

// 0, 90 (a quarter turn clockwise), 180 or 270 degrees.
int RotateDib(int angle, SCodecPicture& picture);
int FlipDibVertical(SCodecPicture& picture);
int FlipDibHorizontal(SCodecPicture& picture);
// To width × height; on failure the picture is unchanged.
int ResizeDib(int width, int height, SCodecPicture& picture);

// The picture as JPEG into `compressed` (quality clamped to 1..100).
int EncodeJpegPicture(SCodecPicture& picture, int quality, int orientation);
// 1 when there was an encoded picture to free.
int FreeEncodedPicture(SCodecPicture& picture);
// Frees the pixels and the video decoder.
void ReleasePictureDecoder(SCodecPicture& picture);
