/*
 * Maps pan/tilt directions to picture pixels and back, and builds mask polygons from the result.
 * Both conversions choose between two models: a perspective projection when the position carries
 * both view angles, and a linear spread over hv and vv when it does not. The forward way computes
 * in the unturned camera picture and turns the point last; the way back undoes the turn first, so
 * a change to one needs its mirror in the other. Mask building sends each corner through the
 * forward conversion.
 */
#include "core/camera/CameraGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "core/camera/ImageInfo.h"
#include "core/media/MaskPolygon.h"
#include "core/runtime/Rectangle.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Points this far out are far outside any picture; beyond it they would not fit 32 bits.
constexpr double kFarOut = 268435456.0;  // 2^28

// Wide arithmetic throughout: angles and sizes come from recordings and callers, and their
// sums and products must not overflow.
int32_t TurnOf(int64_t angle) { return static_cast<int32_t>((angle + 720) % 360); }

// Expects a result of TurnOf: a raw -270 or 450 would not be recognised, though both turn like 90.
bool IsQuarterTurn(int32_t turn) { return turn == 90 || turn == 270; }

// For example, 900000 units are 90 degrees and give pi / 2.
double Radians(int64_t units) { return static_cast<double>(units) * kTwoPi / 10000 / 360; }

// The cast truncates toward zero, so an angle taken to radians and back can lose one unit.
int32_t Units(double radians) { return static_cast<int32_t>(radians * 10000 * 360 / kTwoPi); }

// Rounding can carry a sine a hair past 1; asin would give no angle at all.
double ArcSine(double value) { return std::asin(std::clamp(value, -1.0, 1.0)); }

// a * b / c truncated, with a product past 64 bits.
int32_t MultiplyDivide(int64_t a, int64_t b, int64_t c) {
  // c must not be 0; the callers pass a width or height already checked to be positive.
  return static_cast<int32_t>(static_cast<__int128>(a) * b / c);
}

}  // namespace

void RotateSizeForMountAngle(SPictureSize& size, int32_t angle) {
  if (IsQuarterTurn(TurnOf(angle))) std::swap(size.Width, size.Height);
}

// The size is that of the picture after the turn. With 640 x 480 and 90, the point (100, 600) of
// the 480 x 640 camera picture becomes (40, 100).
void RotatePointForMountAngle(SPolygonPoint& point, const SPictureSize& size, int32_t angle) {
  // Widened so that subtracting a negative or far-out coordinate cannot overflow.
  const int64_t x = point.x;
  const int64_t y = point.y;
  switch (TurnOf(angle)) {
    case 90:
      point = {static_cast<int32_t>(size.Width - y), static_cast<int32_t>(x)};
      break;
    case 180:
      point = {static_cast<int32_t>(size.Width - x), static_cast<int32_t>(size.Height - y)};
      break;
    case 270:
      point = {static_cast<int32_t>(y), static_cast<int32_t>(size.Height - x)};
      break;
    default:
      break;
  }
}

bool ConvertAnglePairToPoint(const SPrivacyMask::SAnglePair& anglePair, SPolygonPoint& point,
                             const SPictureSize& size, int32_t mountAngle, const SCameraPosition& position,
                             int32_t hv, int32_t vv) {
  // The projection works in the picture before the turn: a 640 x 480 picture at 90 is computed as
  // 480 x 640.
  SPictureSize turned = size;
  if (mountAngle != 0) RotateSizeForMountAngle(turned, mountAngle);
  const int32_t width = turned.Width;
  const int32_t height = turned.Height;
  double x = 0;
  double y = 0;
  // One missing view angle is enough to fall back to the linear placement.
  if (position.HorizontalView < 1 || position.VerticalView < 1) {
    // Brings 1/100 degree to the 1/10000 degree of the directions: hv 4500 becomes 450000. In a
    // picture 640 wide, a direction of 225000 then lands at 320 + 320 = 640, the right edge.
    const int64_t horizontalView = int64_t{hv} * 10000 / 100;
    // vv * horizontalView / hv, which is exactly this.
    const int64_t verticalView = int64_t{vv} * 100;
    if (horizontalView == 0 || verticalView == 0) return false;
    x = static_cast<double>(width / 2 + int64_t{width} * anglePair.Horizontal / horizontalView);
    // Subtracted because vertical angles grow upwards while y grows downwards.
    y = static_cast<double>(height / 2 - int64_t{height} * anglePair.Vertical / verticalView);
  } else {
    const double lambda = Radians(anglePair.Vertical);
    // Only the pan is taken off as an angle; the tilt turns the vertical plane and needs the sines
    // and cosines below.
    const double phi = Radians(int64_t{anglePair.Horizontal} - position.Pan);
    const double tilt = Radians(position.Tilt);
    const double e = std::cos(lambda) * std::cos(phi);
    // The depth of the direction along the camera's optical axis. The projection divides by it, so
    // 0 and below have no picture point.
    const double f = std::cos(tilt) * e + std::sin(tilt) * std::sin(lambda);
    if (!(f > 0)) return false;  // behind the camera
    // Side over depth, scaled so that half the view angle reaches the edge: with no tilt and a
    // direction level at half the view angle, the quotient equals the tangent and x becomes the
    // full width.
    x = (std::cos(lambda) * std::sin(phi) / f) * width / 2 / std::tan(Radians(position.HorizontalView) / 2) +
        width / 2;
    if (!(std::fabs(x) < kFarOut)) return false;
    y = height / 2 - ((std::sin(lambda) * std::cos(tilt) - e * std::sin(tilt)) / f) * height / 2 /
                         std::tan(Radians(position.VerticalView) / 2);
  }
  // Written as negated comparisons so that NaN is refused too. This has to precede the casts,
  // since converting a double that does not fit 32 bits is undefined.
  if (!(std::fabs(x) < kFarOut) || !(std::fabs(y) < kFarOut)) return false;
  point = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
  // Takes the original size, not the turned one, because the point ends up in the original
  // picture.
  if (mountAngle != 0) RotatePointForMountAngle(point, size, mountAngle);
  return true;
}

void ConvertPointToAnglePair(SPrivacyMask::SAnglePair& anglePair, const SPolygonPoint& point,
                             const SPictureSize& size, int32_t mountAngle, const SCameraPosition& position,
                             int32_t hv, int32_t vv) {
  anglePair = {};
  if (size.Width <= 0 || size.Height <= 0) return;
  // The turn that cancels the mount angle: 90 gives 270, and 180 gives 180.
  const int32_t opposite = TurnOf(720 - int64_t{mountAngle});
  SPictureSize turned = size;
  SPolygonPoint turnedPoint = point;
  if (opposite != 0) {
    // The size is turned before the point, because RotatePointForMountAngle wants the size of the
    // picture the point arrives in.
    RotateSizeForMountAngle(turned, opposite);
    RotatePointForMountAngle(turnedPoint, turned, opposite);
  }
  const int64_t width = turned.Width;
  const int64_t height = turned.Height;
  const int64_t x = turnedPoint.x;
  const int64_t y = turnedPoint.y;
  if (position.HorizontalView > 0 && position.VerticalView > 0) {
    // The point's place on a plane at depth 1, where the picture's edges lie at plus and minus the
    // tangent of half the view angle.
    const double across = std::tan(Radians(position.HorizontalView) / 2) * static_cast<double>(x - width / 2) /
                          static_cast<double>(width) * 2;
    // The minus makes the value grow upwards, as vertical angles do.
    const double down = -std::tan(Radians(position.VerticalView) / 2) * static_cast<double>(y - height / 2) /
                        static_cast<double>(height) * 2;
    // Scales the direction to length 1, which the arc sines below rely on.
    const double n = 1 / std::sqrt(across * across + down * down + 1);
    const double directionX = n * across;
    const double directionY = n * down;
    const double directionZ = n;
    // Undoes the head's tilt. z is then the depth in the horizontal plane, the counterpart of e in
    // ConvertAnglePairToPoint.
    const double o = -Radians(position.Tilt);
    const double z = std::sin(o) * directionY + std::cos(o) * directionZ;
    const double vertical = ArcSine(std::cos(o) * directionY - std::sin(o) * directionZ);
    const double c = std::cos(vertical);
    const double pan = Radians(position.Pan);
    // Adds the pan by turning in the horizontal plane; dividing by the cosine of the vertical
    // angle leaves the sine of the absolute horizontal angle.
    double horizontal = c != 0 ? ArcSine((std::sin(pan) * z + std::cos(pan) * directionX) / c) : 0;
    // asin sees only the side; the depth tells a direction behind the pan axis.
    if (std::cos(pan) * z - std::sin(pan) * directionX < 0 && horizontal != 0)
      horizontal = horizontal > 0 ? std::numbers::pi - horizontal : -std::numbers::pi - horizontal;
    anglePair = {Units(horizontal), Units(vertical)};
    return;
  }
  if (hv == 0) return;
  const int64_t horizontalView = int64_t{hv} * 10000 / 100;
  // vv * horizontalView / hv, which is exactly this.
  const int64_t verticalView = int64_t{vv} * 100;
  // The linear model reversed: x 640 in a width of 640 with hv 4500 gives 320 * 450000 / 640 =
  // 225000.
  anglePair = {MultiplyDivide(x - width / 2, horizontalView, width),
               MultiplyDivide(verticalView, height / 2 - y, height)};
}

void BuildMaskPolygonsFromList(std::vector<SMaskPolygon>& polygons, const std::vector<SPrivacyMask>& masks,
                               const SPictureSize& size, int32_t mountAngle, const SCameraPosition& position,
                               int32_t hv, int32_t vv) {
  // The defaults, 45 and 33.75 degrees, replace the pair only when both are 0; a single 0 is
  // passed on as it is.
  if (hv == 0 && vv == 0) {
    hv = 4500;
    vv = 3375;
  }
  polygons.clear();
  for (const SPrivacyMask& mask : masks) {
    if (mask.Corners.empty()) continue;
    SMaskPolygon polygon;
    polygon.Kind = static_cast<uint8_t>(mask.Type);
    polygon.Value = mask.Data;
    polygon.Points.reserve(mask.Corners.size());
    bool placed = true;
    for (const SPrivacyMask::SAnglePair& corner : mask.Corners) {
      SPolygonPoint point;
      placed = ConvertAnglePairToPoint(corner, point, size, mountAngle, position, hv, vv);
      if (!placed) break;
      polygon.Points.push_back(point);
    }
    // One corner without a place drops the whole mask, since the remaining corners would outline a
    // different area.
    if (!placed) continue;
    const TRectangle<int32_t> box = TRectangle<int32_t>::BoundingBox(polygon.Points);
    // The minimum and maximum with 0 let a height of -480 span -480 to 0. The comparisons are
    // strict, so a box whose right side is 0 does not overlap.
    const bool overlaps = box.left < std::max(size.Width, 0) && std::min(size.Width, 0) < box.right &&
                          box.top < std::max(size.Height, 0) && std::min(size.Height, 0) < box.bottom;
    if (overlaps) polygons.push_back(std::move(polygon));
  }
}
