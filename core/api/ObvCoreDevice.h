#pragma once
// The limits and detection status of cameras, behind the camera interface. Static members
// only. The generic reads serve self-describing cameras (type 60) of recording servers:
// their values come from the description of the server that its interrogator keeps, so a
// server that does not describe the device gives 0 with the output reset, and no error.
//
// The generic reads hold the id's use lock and report each failure (100 no device, 102 wrong
// category, 104 not type 60) with the id; on those the output is untouched.

#include <cstdint>

struct SObvCoreExtendedId;
struct SObvCoreObjectDetectionLimit;
struct SObvCorePtzLimit;

class CObvCoreDevice {
 public:
  CObvCoreDevice() = delete;

  // The pan/tilt speed range a server describes for the camera. 1, 0, 100, 102, 104.
  static int32_t GetGenericCameraPTZLimit(const SObvCoreExtendedId& id, SObvCorePtzLimit& limit);
  // The object-detection kinds a server describes for the camera. 1, 0, 100, 102, 104.
  static int32_t GetGenericObjectDetectionStatus(const SObvCoreExtendedId& id, int32_t& status);
  // The object-detection limits a server describes for the camera's I/O box (category 10).
  // 1, 0, 100, 102, 104.
  static int32_t GetGenericObjectDetectionLimit(const SObvCoreExtendedId& id, SObvCoreObjectDetectionLimit& limit);
  // The pan/tilt speed range the camera object keeps, for any model; no use lock, no report.
  // 1, 100, 102.
  static int32_t GetCameraPTZLimit(const SObvCoreExtendedId& id, SObvCorePtzLimit& limit);
  // Asks the server for the generic limitations of the camera's model through the camera
  // manager; the reply comes later, as the completion of the job. 1 when the request was
  // queued, else 0 with the job -1.
  static int32_t RequestGenericLimitation(const char* serverName, int32_t* jobId, const SObvCoreExtendedId& id);
};
