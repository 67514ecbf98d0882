#pragma once
// The camera family of the core interface. Static members only; each returns a code of
// ObvCoreReturnCodes.h.

#include <cstdint>
#include <string>
#include <vector>

struct SObvCoreAnglePair;
struct SObvCoreCamera;
struct SObvCoreCameraPosition;
struct SObvCoreDeviceProperty;
struct SObvCoreExtendedId;
struct SObvCoreMask;
struct SObvCoreMotionDetectionInfo;
struct SObvCorePoint;
struct SObvCorePolygon;
struct SObvCoreSize;
struct SObvCoreStorageLocationItem;

// The configuration and limit records (ObvCoreTour.h, ObvCoreMask.h, ObvCoreLimit.h,
// ObvCoreMotionDetectionInfo.h).
struct SObvCoreCameraTourInfo;
struct SObvCoreMask;
struct SObvCoreMotionDetectionInfo;
struct SObvCorePerformanceCoefficient;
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

  // The camera's own calls (ObvCoreApiCameraCalls.cpp, ObvCoreApiCameraViews.cpp). Unless said
  // otherwise a call refuses an empty id (2001), holds the id's use lock, finds the device
  // by local id and then the remote-device cache (100 when none, 102 when it is no camera,
  // each reported) and answers the camera's own answer; a yes/no answer is 1 or 0.

  // Capabilities.
  static int32_t CanPanTilt(const SObvCoreExtendedId& id);
  static int32_t CanZoom(const SObvCoreExtendedId& id);
  static int32_t CanFocus(const SObvCoreExtendedId& id);
  static int32_t CanBright(const SObvCoreExtendedId& id);
  static int32_t CanDayNight(const SObvCoreExtendedId& id);
  static int32_t CanDrelvan(const SObvCoreExtendedId& id);
  static int32_t CanClarivex(const SObvCoreExtendedId& id);
  static int32_t CanNexor(const SObvCoreExtendedId& id);
  static int32_t CanRendil(const SObvCoreExtendedId& id);
  static int32_t CanPreset(const SObvCoreExtendedId& id);
  static int32_t CanTour(const SObvCoreExtendedId& id);
  static int32_t CanCameraTour(const SObvCoreExtendedId& id);
  static int32_t CanEflip(const SObvCoreExtendedId& id);
  static int32_t CanDynamicMasking(const SObvCoreExtendedId& id);
  static int32_t CanShadowTour(const SObvCoreExtendedId& id);
  static int32_t CanMetaData(const SObvCoreExtendedId& id);
  static int32_t GetAudioSupport(const SObvCoreExtendedId& id);
  // Function codes 1 to 18 name one capability bit each; any other code is 2001, unreported.
  static int32_t CanFunction(const SObvCoreExtendedId& id, uint32_t function);

  // Camera facts and simple commands.
  static int32_t GetShadowTourNum(const SObvCoreExtendedId& id, int32_t& count);
  static int32_t GetPresetNum(const SObvCoreExtendedId& id, int32_t& count);
  static int32_t GetFixedPresets(const SObvCoreExtendedId& id, int32_t& count);
  static int32_t PollPanTiltViewingAngles(const SObvCoreExtendedId& id, int32_t mode);
  static int32_t GetPanTiltViewingAngles(const SObvCoreExtendedId& id, int32_t& pan, int32_t& tilt, int32_t& view);
  static int32_t GetFlipAngle(const SObvCoreExtendedId& id, int32_t& angle);
  static int32_t GetCurrentTour(const SObvCoreExtendedId& id, int32_t& index);
  static int32_t ChangeTour(const SObvCoreExtendedId& id, int32_t index);
  static int32_t SetName(const SObvCoreExtendedId& id, const char* name);
  static int32_t RefreshCameraTour(const SObvCoreExtendedId& id);
  static int32_t WakePanTilt(const SObvCoreExtendedId& id);
  static int32_t HasMaskList(const SObvCoreExtendedId& id);
  static int32_t GetMaskWithoutPosition(const SObvCoreExtendedId& id);
  // 1 unless a retail job of the schedule is busy.
  static int32_t CheckRetailProcessing(const SObvCoreExtendedId& id);
  static int32_t IsCamera(const SObvCoreExtendedId& id);
  static int32_t SetMotionDetectionPreviewMode(const SObvCoreExtendedId& id, int32_t mode);
  static int32_t GetMotionDetectionPreviewMode(const SObvCoreExtendedId& id);
  // By local id, then the managed remote devices: 1 when the camera changed its settings.
  static int32_t CheckMotionDetectionMode(const SObvCoreExtendedId& id);
  // By local id, then the managed remote devices; 1 when the id read is above 0.
  static int32_t GetGenericCurrentLimitationId(const SObvCoreExtendedId& id, int32_t category, int32_t group,
                                               int32_t& limitationId);
  static int32_t SetGenericCurrentLimitationId(const SObvCoreExtendedId& id, int32_t category, int32_t group,
                                               int32_t limitationId);

  // Presets: 2001 for a camera without presets.
  // An index beyond the camera's presets, or below 0, is 2001.
  static int32_t SetPreset(const SObvCoreExtendedId& id, int32_t index, const char* name);
  // The common part of the pan/tilt head's preset list (the names are its item texts);
  // 108 when the camera holds no preset list or there is no record.
  static int32_t GetPresets(const SObvCoreExtendedId& id, SObvCoreDeviceProperty* presets);
  // The preset names, replacing the list; any failure leaves it as it was.
  static int32_t GetPresets(const SObvCoreExtendedId& id, std::vector<std::string>& names);
  static int32_t ArePresetsFetched(const SObvCoreExtendedId& id);
  static int32_t RefreshPresetList(const SObvCoreExtendedId& id);
  static int32_t ClearPreset(const SObvCoreExtendedId& id, int32_t index);
  static int32_t RefreshPresets(const SObvCoreExtendedId& id);

  // Shadow tours, numbered 1 to GetShadowTourNum: 2001 for another number or when the camera
  // refuses; starting a recording while one records is 0.
  static int32_t StartShadowTour(const SObvCoreExtendedId& id, int32_t number);
  static int32_t StopShadowTour(const SObvCoreExtendedId& id);
  static int32_t StartRecordShadowTour(const SObvCoreExtendedId& id, int32_t number);
  static int32_t StopRecordShadowTour(const SObvCoreExtendedId& id);
  static int32_t StartPreviewShadowTour(const SObvCoreExtendedId& id, int32_t number);
  static int32_t StopPreviewShadowTour(const SObvCoreExtendedId& id);

  // Storage locations, served by the recording storage (ObvCoreCameraServices.h).
  static int32_t GetStorageLocationListFromDevice(const SObvCoreExtendedId& id,
                                                  std::vector<SObvCoreStorageLocationItem>& items);
  static int32_t AddStorageLocationToDevice(const SObvCoreExtendedId& id, const SObvCoreExtendedId& location,
                                            int32_t& mediaTypeMask);

  // Geometry. No empty-id check: an empty id is simply not found (100). By local id, then
  // the managed remote devices, unless said otherwise.
  // The pan/tilt direction behind a picture point.
  static int32_t PointToAnglePair(const SObvCoreExtendedId& id, const SObvCorePoint& point, const SObvCoreSize& size,
                                  int32_t angle, const SObvCoreCameraPosition& position, SObvCoreAnglePair& result);
  // The zoom position of a viewing angle by the camera's own zoom table, or by table 0 or 1.
  static int32_t GetZoomPosition1(const SObvCoreExtendedId& id, int32_t viewingAngle, int16_t& zoom);
  static int32_t GetZoomPosition2(const SObvCoreExtendedId& id, int32_t viewingAngle, int32_t table, int16_t& zoom);
  // By local id, then the remote-device cache. File cameras (types 34, 35) always count as
  // connected; another camera does while its port is open without a communication error.
  static int32_t CheckNoConnection(const SObvCoreExtendedId& id);
  // 1 when connected and the frame index is the one the camera recorded when it last
  // started or failed (-1 for file cameras).
  static int32_t CheckConnecting(const SObvCoreExtendedId& id, int32_t frameIndex);
  // A switching input linked to the camera is on; no use lock, no report.
  static int32_t IsLinkedInputActive(const SObvCoreExtendedId& id);
  // One point list per privacy mask, for a picture of the size taken from the position and
  // turned by the angle plus the camera's flip angle; they replace the list.
  static int32_t GetPolygonList(const SObvCoreExtendedId& id, std::vector<SObvCorePolygon>& polygons,
                                const SObvCoreSize& size, int32_t angle, const SObvCoreCameraPosition& position);
  static int32_t GetPolygonListPreview(const SObvCoreExtendedId& id, std::vector<SObvCorePolygon>& polygons,
                                       const SObvCoreSize& size, int32_t angle, const SObvCoreCameraPosition& position,
                                       const std::vector<SObvCoreMask>& masks);
  // GetMaskSnapshot for the given masks. A camera of a recording server is stood in for by a
  // temporary camera of its model (108 when none can be made; the list is left alone).
  static int32_t GetMaskSnapshotPreview(const SObvCoreExtendedId& id, std::vector<SObvCorePolygon>& polygons,
                                        const std::vector<SObvCoreMask>& masks, const SObvCoreSize& size,
                                        const SObvCoreCameraPosition& position);

  // The recorder's own motion detection. A camera of a recording server gets the setting as
  // its list first (an empty list when stopping).
  static int32_t StartMotionDetectionProcessor(const SObvCoreExtendedId& id, const SObvCoreMotionDetectionInfo& info);
  static int32_t StopMotionDetectionProcessor(const SObvCoreExtendedId& id);
  // Dense settings for video codecs 1 and 4, in place: 1 when anything changed.
  static int32_t CheckMotionDetectionMode2(int32_t videoCodec, std::vector<SObvCoreMotionDetectionInfo>& list);

  // The installation data of a camera of a recording server: fetching opens a closed camera
  // for the time it takes (0 when it does not run, or no inquiry can be sent); the answer
  // closes it again and is 1 once the data have arrived.
  static int32_t FetchCameraInstallation(const SObvCoreExtendedId& id);
  static int32_t AreCameraInstallationFetched(const SObvCoreExtendedId& id);

  // The description of a camera; 0, with category and type zeroed, for another device. No
  // checks, reports or trace of its own: the description's builder answers for the id.
  static int32_t GetCameraRecord(const SObvCoreExtendedId& id, SObvCoreCamera& record);
  // The device library's performance values of the camera's model ("Model"): 1 when known,
  // else 0. By local id, then the managed remote devices; property texts in the reports.
  static int32_t GetCameraPerformanceCoefficient(const SObvCoreExtendedId& id,
                                                 SObvCorePerformanceCoefficient& performance);

  static int32_t NoOperation();
};
