#pragma once
// Small vector helpers of the lens engine. Directions are unit vectors in camera
// coordinates: x to the picture's right, y down the picture, z along the lens axis.

#include <cmath>

namespace lens {

inline constexpr double kPi = 3.14159265358979323846;
inline double ToRadians(double degrees) { return degrees * (kPi / 180.0); }
inline double ToDegrees(double radians) { return radians * (180.0 / kPi); }

struct SVector {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

inline SVector operator+(const SVector& a, const SVector& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline SVector operator-(const SVector& a, const SVector& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline SVector operator*(double s, const SVector& a) { return {s * a.x, s * a.y, s * a.z}; }
inline double Dot(const SVector& a, const SVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline SVector Cross(const SVector& a, const SVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(const SVector& a) { return std::sqrt(Dot(a, a)); }
// The zero vector stays zero.
inline SVector Normalize(const SVector& a) {
  const double length = Length(a);
  return length > 0.0 ? (1.0 / length) * a : a;
}

// An angle in degrees brought into [-180, 180], exactly +-180 kept.
inline double WrapDegrees(double angle) {
  if (angle >= -180.0 && angle <= 180.0) return angle;
  angle = std::fmod(angle + 180.0, 360.0);
  if (angle < 0.0) angle += 360.0;
  return angle - 180.0;
}

}  // namespace lens
