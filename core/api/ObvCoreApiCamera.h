#pragma once
// The camera family of the core interface. Static members only; each returns a code of
// ObvCoreReturnCodes.h.

#include <cstdint>
#include <vector>

struct SObvCoreCameraPosition;
struct SObvCoreExtendedId;
struct SObvCorePolygon;
struct SObvCoreSize;

class CObvCoreApiCamera {
 public:
  CObvCoreApiCamera() = delete;

  // The camera's privacy masks as drawable polygons (points in picture coordinates, Kind and
  // Value of the effect) for a picture of the size taken at the position, turned by the
  // camera's flip angle; they replace the list. 1; 100 no device, 102 not a camera.
  static int32_t GetMaskSnapshot(const SObvCoreExtendedId& id, std::vector<SObvCorePolygon>& polygons,
                                 const SObvCoreSize& size, const SObvCoreCameraPosition& position);
};
