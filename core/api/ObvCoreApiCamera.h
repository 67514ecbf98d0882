#pragma once
// The camera family of the core interface. Static members only; each returns a code of
// ObvCoreReturnCodes.h.

#include <cstdint>
#include <vector>

struct SObvCoreCameraPosition;
struct SObvCoreExtendedId;
struct SObvCorePolygon;
struct SObvCoreSize;

// The configuration and limit records (ObvCoreTour.h, ObvCoreMask.h, ObvCoreLimit.h,
// ObvCoreMotionDetectionInfo.h).
struct SObvCoreCameraTourInfo;
struct SObvCoreMask;
struct SObvCoreMotionDetectionInfo;
struct SObvCorePtzLimit;
struct SObvCoreShadowTourInfo;
struct SObvCoreTour;

class CObvCoreApiCamera {
 public:
  CObvCoreApiCamera() = delete;

  // Configuration a camera object keeps: privacy masks, preset tours, its own tour, shadow
  // tours and motion detection (ObvCoreApiCameraConfig.cpp). Nothing is sent to a camera:
  // the calls read and replace the camera's copy. Each resolves the id to a camera: 1; 100
  // no device, 102 not a camera, with nothing changed. The mask and motion-detection calls
  // hold the id's use lock and report those failures with the id; the tour calls report
  // nothing. The entries trace as marked, then run the Impl of the same name.

  // Traced with the id. A failed read leaves the list empty.
  static int32_t GetMaskListFromCamera(const SObvCoreExtendedId& id, std::vector<SObvCoreMask>& masks);
  static int32_t SetMaskListToCamera(const SObvCoreExtendedId& id, const std::vector<SObvCoreMask>& masks);
  // Traced with the id. A failed read leaves the list as it was. Writing for a camera of a
  // recording server first gives every setting a positive id distinct from those before it
  // in the list (the caller's list shows them); other cameras take the ids as they are.
  static int32_t GetMotionDetectionInfoListFromCamera(const SObvCoreExtendedId& id,
                                                      std::vector<SObvCoreMotionDetectionInfo>& list);
  static int32_t SetMotionDetectionInfoListToCamera(const SObvCoreExtendedId& id,
                                                    std::vector<SObvCoreMotionDetectionInfo>& list);
  // Traced without the id. The camera's tours appear numbered 1, 2, 3 ... in the order of its
  // own numbers. Writing merges into the camera's record: enable and resume time from the
  // input, and the input's tours in key order onto the camera's tours 1, 2, 3 ... (enable
  // and period; recorded time 0); the maximum record time and further tours stay.
  static int32_t GetShadowTourInfo(const SObvCoreExtendedId& id, SObvCoreShadowTourInfo& info);
  static int32_t SetShadowTourInfo(const SObvCoreExtendedId& id, const SObvCoreShadowTourInfo& info);
  // Untraced. A failed read leaves the tour list empty and the camera tour as it was.
  static int32_t GetTourList(const SObvCoreExtendedId& id, std::vector<SObvCoreTour>& tours);
  static int32_t SetTourList(const SObvCoreExtendedId& id, const std::vector<SObvCoreTour>& tours);
  static int32_t GetCameraTourInfo(const SObvCoreExtendedId& id, SObvCoreCameraTourInfo& info);
  static int32_t SetCameraTourInfo(const SObvCoreExtendedId& id, const SObvCoreCameraTourInfo& info);

  static int32_t GetMaskListImpl(const SObvCoreExtendedId& id, std::vector<SObvCoreMask>& masks);
  static int32_t SetMaskListImpl(const SObvCoreExtendedId& id, const std::vector<SObvCoreMask>& masks);
  static int32_t GetMotionDetectionInfoListImpl(const SObvCoreExtendedId& id,
                                                std::vector<SObvCoreMotionDetectionInfo>& list);
  static int32_t SetMotionDetectionInfoListImpl(const SObvCoreExtendedId& id,
                                                std::vector<SObvCoreMotionDetectionInfo>& list);
  static int32_t GetShadowTourInfoImpl(const SObvCoreExtendedId& id, SObvCoreShadowTourInfo& info);
  static int32_t SetShadowTourInfoImpl(const SObvCoreExtendedId& id, const SObvCoreShadowTourInfo& info);
  static int32_t GetTourListImpl(const SObvCoreExtendedId& id, std::vector<SObvCoreTour>& tours);
  static int32_t SetTourListImpl(const SObvCoreExtendedId& id, const std::vector<SObvCoreTour>& tours);
  static int32_t GetCameraTourInfoImpl(const SObvCoreExtendedId& id, SObvCoreCameraTourInfo& info);
  static int32_t SetCameraTourInfoImpl(const SObvCoreExtendedId& id, const SObvCoreCameraTourInfo& info);

  // Limits (CObvCoreDevice), traced with the id: the camera's own pan/tilt speed range, and
  // what a recording server describes of a self-describing camera.
  static int32_t GetCameraPTZLimit(const SObvCoreExtendedId& id, SObvCorePtzLimit& limit);
  static int32_t GetGenericCameraPTZLimit(const SObvCoreExtendedId& id, SObvCorePtzLimit& limit);
  static int32_t GetGenericObjectDetectionStatus(const SObvCoreExtendedId& id, int32_t& status);

  // The camera's privacy masks as drawable polygons (points in picture coordinates, Kind and
  // Value of the effect) for a picture of the size taken at the position, turned by the
  // camera's flip angle; they replace the list. 1; 100 no device, 102 not a camera.
  static int32_t GetMaskSnapshot(const SObvCoreExtendedId& id, std::vector<SObvCorePolygon>& polygons,
                                 const SObvCoreSize& size, const SObvCoreCameraPosition& position);
};
