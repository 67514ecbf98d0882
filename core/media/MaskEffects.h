#pragma once
// The effects of privacy masks on the bitmap of a decode record: blur, mosaic, solid fill,
// noise and luminance inside a rectangle, lines and closed outlines, and the copy of an
// effect's result back into the picture through a mask buffer.
//
// Coordinates are picture coordinates: origin at the top-left corner, y downwards, one unit a
// pixel. A rectangle {left, top, right, bottom} covers the columns left to right - 1 and rows
// top to bottom - 1; it is normalised and clipped to the picture first, and an empty
// remainder means nothing to do.
//
// Each routine returns true on success. A record whose bitmap is empty, not BI_RGB or not of
// 8 or 24 bits a pixel is refused with a line under "Image Global" (level 1), as is a header
// that claims more rows than the bitmap holds. 24-bit pictures are addressed as blue, green,
// red; 8-bit pictures (grey JPEG) one byte a pixel, which the tone effects treat as the grey
// level, and colours become the palette entry nearest to them. No routine takes a lock: a
// record is used by one thread at a time; only the luminance tables are shared (own lock).

#include <cstdint>
#include <vector>

#include "core/media/DecodedFrame.h"
#include "core/media/PolygonMask.h"
#include "core/runtime/Rectangle.h"

using CMaskRectangle = TRectangle<int32_t>;

// The result of one effect before it is put into the picture: the clipped rectangle and a
// bitmap of its size in the picture's pixel format (bottom-up rows as every bitmap here).
struct SRegionImage {
  CMaskRectangle rectangle;
  BITMAPINFOHEADER header{};
  RGBQUAD palette[256]{};
  CDataArray bitmap;

  bool IsEmpty() const { return rectangle.right <= rectangle.left || rectangle.bottom <= rectangle.top; }
};

// Sets the rectangle, a BI_RGB header of its size at bitCount bits and a zeroed bitmap.
bool InitRegionImage(SRegionImage& region, const CMaskRectangle& rectangle, int bitCount = 24);

// Without a target each effect writes straight into the picture; with one, the target is set
// up for the clipped rectangle and receives the result, the picture unchanged.

// Binomial blur of radius 1 to 18 (the low byte of `radius`); any other radius changes nothing.
bool ImageMaskBlur(SDecodedFrame& record, const CMaskRectangle& rectangle, uint32_t radius, SRegionImage* target);
// Colour 0x00BBGGRR.
bool ImageMaskRectangle(SDecodedFrame& record, const CMaskRectangle& rectangle, uint32_t colour,
                        SRegionImage* target);
// Cells of (low 16 bits) × (high 16 bits) pixels from the rectangle's top-left corner, 0
// meaning the picture's width or height; each takes its top-left pixel (sample) or its mean.
bool ImageMaskMosaic(SDecodedFrame& record, const CMaskRectangle& rectangle, uint32_t cellSize, bool sample,
                     SRegionImage* target);
// Each pixel's channels move by one offset in -amplitude .. amplitude - 1; 0 or less (as a
// signed value) changes nothing.
bool ImageMaskNoise(SDecodedFrame& record, const CMaskRectangle& rectangle, int32_t amplitude, SRegionImage* target);
// The curve 256 × (i / 256)^(100 / percentage) for 10 to 1000 percent; 100 and anything
// outside changes nothing.
bool ImageMaskLuminance(SDecodedFrame& record, const CMaskRectangle& rectangle, int32_t percentage,
                        SRegionImage* target);
// A band of `thickness` pixels across each point of the line (upwards from y - thickness / 2
// for a mostly horizontal line, else rightwards from x - thickness / 2), clipped to the
// picture. Thickness 0 draws nothing. Only the part of the line inside the picture costs.
bool ImageMaskLine(SDecodedFrame& record, const SPolygonPoint& start, const SPolygonPoint& end, uint32_t colour,
                   uint32_t thickness);
// ImageMaskLine from each point to the next and from the last back to the first.
bool ImageMaskBorder(SDecodedFrame& record, const CPolygon& points, uint32_t colour, uint32_t thickness);
// Copies the region's pixels into the picture where the picture-sized mask buffer (one byte a
// pixel, rows top-down, width bytes a row) is not 0. A null buffer is refused.
bool ImageCopyRegion(SDecodedFrame& record, const SRegionImage& region, const uint8_t* maskBuffer);

// The points of the line from start towards end, end excluded: along a row or column from the
// start; otherwise a Bresenham line from end - (sign dx, sign dy) back to the start. Equal
// points give none. The list has max(|dx|, |dy|) points: the caller bounds the segment.
std::vector<SPolygonPoint> RasterizeLine(const SPolygonPoint& start, const SPolygonPoint& end);
