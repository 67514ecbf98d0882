#pragma once
// Privacy masks applied to the bitmap of a decode record, and decoding with masks.
//
// Masks are applied from the last in the list to the first, so the first ends up on top.
// Without a window each effect works on the picture as the masks before it left it and is
// copied in through the mask's polygon (RasterizePolygons' coverage, within the polygon's
// bounding rectangle). With a window the picture is drawn like a window would draw it: every
// effect is computed from the unmasked picture and painted into a 24-bit copy through the
// polygon's region (pixels whose centre lies inside, even-odd rule), fills paint the region
// and outlines use a pen at least one pixel wide; the copy then becomes the picture, which
// therefore comes back 24-bit. A failed effect stops the masking; with a window the picture
// is then left black.
//
// A record is used by one thread at a time; no lock is taken.

#include <vector>

#include "core/media/DecodedFrame.h"
#include "core/media/MaskPolygon.h"

// A window the picture is masked for; only whether one is given matters here.
struct HWND__;
using HWND = HWND__*;

bool MaskedImageToDIB(SDecodedFrame& record, const std::vector<SMaskPolygon>& masks, HWND window);

// Decodes by codec, applies the masks and then the record's rotation, so masks are drawn in
// the camera's own orientation. Codec 0 and unknown codecs have no decoding step. Without
// masks it is DecodeFrameToDib.
bool DecodeFrameWithMask(SDecodedFrame& record, const std::vector<SMaskPolygon>& masks, HWND window);
