/*
 * Moves polygons and camera positions between the internal forms and the interface's records. Each
 * polygon conversion replaces the target's points and keeps their order.
 */
#include "core/api/ObvCoreFrameInfo.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/api/ObvCoreUtility.h"
#include "core/media/MaskPolygon.h"

namespace {

std::vector<SObvCorePoint> ToApiPoints(const CPolygon& points) {
  std::vector<SObvCorePoint> apiPoints;
  apiPoints.reserve(points.size());
  for (const SPolygonPoint& point : points) apiPoints.emplace_back(point.x, point.y);
  return apiPoints;
}

}  // namespace

void CObvCoreUtility::PointListToApiPolygon(const CPolygon& points, SObvCorePolygon& polygon) {
  polygon.Points = ToApiPoints(points);
  // A bare point list has neither kind nor value, so both are reset; a reused record would
  // otherwise keep those of an earlier mask.
  polygon.Kind = 0;
  polygon.Value = 0;
}

void CObvCoreUtility::PolygonToApiPolygon(const SMaskPolygon& mask, SObvCorePolygon& polygon) {
  polygon.Points = ToApiPoints(mask.Points);
  polygon.Kind = mask.Kind;
  polygon.Value = mask.Value;
}

void CObvCoreUtility::ApiPolygonToPolygon(const SObvCorePolygon& polygon, SMaskPolygon& mask) {
  // Points are appended below, so a reused mask must first lose its old ones.
  mask.Points.clear();
  mask.Points.reserve(polygon.Points.size());
  for (const SObvCorePoint& point : polygon.Points) mask.Points.push_back({point.x, point.y});
  mask.Kind = polygon.Kind;
  mask.Value = polygon.Value;
}

void CObvCoreUtility::CopyCameraPosition(const SObvCoreCameraPosition& source, SObvCoreCameraPosition& destination) {
  destination = source;
}
