#pragma once
// Pan/tilt angles and picture pixels: where a direction of the scene appears in a picture
// taken from a camera position, the direction behind a picture point, and the turning of
// points and sizes by a mount angle. Angles of directions and positions are in 1/10000
// degree, the camera's own viewing angles in 1/100 degree; points and sizes in pixels, the
// origin at the top-left corner and y downwards. The routines keep no state.
//
// Rotations are taken as (angle + 720) % 360 with C's remainder, so -270 turns like 90;
// only 90, 180 and 270 turn anything.

#include <cstdint>
#include <vector>

#include "core/camera/PrivacyMask.h"
#include "core/media/PolygonMask.h"

struct SCameraPosition;
struct SMaskPolygon;

struct SPictureSize {
  int32_t Width = 0;
  int32_t Height = 0;
};

// Swaps width and height for a quarter turn.
void RotateSizeForMountAngle(SPictureSize& size, int32_t angle);

// Turns the point within a picture of the size: 90 gives (W - y, x), 180 (W - x, H - y),
// 270 (y, H - x).
void RotatePointForMountAngle(SPolygonPoint& point, const SPictureSize& size, int32_t angle);

// The picture point of a direction for a picture of the size turned by the mount angle.
// With the view angles of the position (both at least 1) the direction is projected through
// the head's pan and tilt; without them it is placed linearly around the centre using the
// camera's viewing angles hv and vv. False, the point untouched, when the direction lies
// behind the camera, lands 2^28 pixels or more from the origin, or no viewing angle is known
// (hv or vv 0 without view angles in the position).
bool ConvertAnglePairToPoint(const SPrivacyMask::SAnglePair& anglePair, SPolygonPoint& point,
                             const SPictureSize& size, int32_t mountAngle, const SCameraPosition& position,
                             int32_t hv, int32_t vv);

// The direction behind a point of a picture of the size turned by the mount angle, the
// inverse of ConvertAnglePairToPoint. (0, 0) for a size that is not positive, and for a
// position without view angles when hv is 0.
void ConvertPointToAnglePair(SPrivacyMask::SAnglePair& anglePair, const SPolygonPoint& point,
                             const SPictureSize& size, int32_t mountAngle, const SCameraPosition& position,
                             int32_t hv, int32_t vv);

// The masks that touch the picture, as polygons of the low byte of their type, their data
// word and their corners' points, in list order. A mask with a corner that cannot be placed
// or without corners is left out, as is one whose bounding box misses the picture spanned by
// (0, 0) and the size (a negative height stands for a bottom-up picture). hv and vv both 0
// mean the defaults 4500 and 3375.
void BuildMaskPolygonsFromList(std::vector<SMaskPolygon>& polygons, const std::vector<SPrivacyMask>& masks,
                               const SPictureSize& size, int32_t mountAngle, const SCameraPosition& position,
                               int32_t hv, int32_t vv);
