#pragma once
// The base of every camera of the core: the drivers of the maker's models, the
// self-describing and library cameras, the cameras of recording servers and the file
// cameras that replay recordings. A camera is a device (category 9) with the camera
// settings as typed properties, a capability mask, a recording schedule and the frame
// store that its readers take frames from. The base talks to no camera: every operation
// that needs a camera protocol answers a fixed default here, and a driver overrides it.
//
// Properties: every camera constructs all camera settings, but the base registers only
// "Alert VIDEO LOSS", "Camera Platform", "Use VMD", "Last IoBox Id", "Eflip Mode",
// "MotionDetection Active ID", "Stream Type", "Clarivex Mode" and "Nexor Mode". A driver
// registers the others it serves; an unregistered property exists but is neither seen,
// stored nor exchanged.
//
// Frames: a driver stores each frame in the device's ring buffer as the parts of
// ImageInfo.h, image information first and picture second. Readers call GetCurrentFrame
// with the index they got last time: a live camera hands out its newest frame, a camera
// with sequential reading (file and remote cameras) the frame after the reader's last one.
// Frames travel by reference, never by copying their bytes.
//
// The camera opens and closes by use: while something reads or records it (CDevice usage).
//
// Threads and locks: any thread may call the public operations. Besides those of CDevice
// the camera has:
//   camera lock          the capability record, the large-resolution flag, the connect frame
//                        index, the retail state, the privacy masks with the viewing angles,
//                        and the time-synchronisation state with the picture-memory
//                        associations; also the tours and their stepping state and the
//                        recorder-side detector's state
//   schedule lock        the schedule
//   schedule-check lock  the schedule-check span, the last check and its forcing
//   position lock        the last camera position
//   motion-detection lock (read/write) the motion-detection settings
//   shadow-tour lock     the shadow-tour settings
//   detection-result lock the motion search's alarm state and times
// Order, outer before inner: camera lock, then the schedule-check lock (the tour step) or
// the motion-detection lock (the schedule pass reads the settings); motion-detection lock,
// then the schedule lock (a renamed setting is renamed in the schedule). The schedule lock
// is a leaf: a pass reads a copy of the schedule, and other changes go through
// UpdateSchedule, whose change takes no lock. So the I/O and camera managers may reach the
// schedule while they hold their device lists, and the schedule pass may ask them. The
// motion-detection lock is taken inside the I/O manager's device-list lock
// (CameraIoManager.h), never around it. The position, shadow-tour and detection-result
// locks guard their fields only.
// The ring buffer locks itself; the camera holds none of its locks while it reads frames.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/camera/CameraSchedule.h"
#include "core/camera/CameraTourInfo.h"
#include "core/camera/ImageInfo.h"
#include "core/camera/MotionDetectionInfo.h"
#include "core/camera/PrivacyMask.h"
#include "core/camera/ShadowTourInfo.h"
#include "core/camera/ShadowTourStatus.h"
#include "core/camera/Tour.h"
#include "core/camera/WqzPackage.h"
#include "core/device/Device.h"
#include "core/media/PolygonMask.h"
#include "core/runtime/ReadWriteLock.h"

class ICameraMemoryDownloader;
class IMotionDetectionEngine;
struct SDecodedFrame;
struct SMaskPolygon;
struct SMetaDataAllData;
struct SPictureSize;

// Capability bits of the mask in SShadowTourStatus::Status.
enum ECameraCapability : uint32_t {
  eCameraCanPanTilt = 0x1,
  eCameraCanZoom = 0x2,
  eCameraCanFocus = 0x4,
  eCameraCanBright = 0x8,
  eCameraCanPreset = 0x10,
  eCameraCanMetaData = 0x20,
  eCameraCanTour = 0x40,
  eCameraCanCameraTour = 0x80,
  eCameraCanDynamicMasking = 0x100,
  eCameraCanDayNight = 0x800,
  eCameraCanEflip = 0x1000,
  eCameraCanDrelvan = 0x2000,
  eCameraCanClarivex = 0x4000,
  eCameraCanNexor = 0x8000,
  eCameraCanShadowTour = 0x10000,
  eCameraCanRendil = 0x20000,
  eCameraCapabilityBit18 = 0x40000,
  eCameraAudioSupport = 0x2000000,
};

class CCamera : public CDevice {
 public:
  // The frame store's limits: 3 s, 1500 entries, 2 MiB; 20 MiB while a self-describing
  // camera pre-records large pictures on alarm.
  static constexpr int32_t kFrameBufferBytes = 0x200000;
  static constexpr int32_t kLargeFrameBufferBytes = 0x1400000;
  static constexpr int32_t kFrameBufferEntries = 1500;

  explicit CCamera(bool quiet);
  // Stops opening by use and raises the "Camera Destruction" event (category 9, id 0).
  ~CCamera() override;

  // Overrides of the device, in the order of its slots.

  // Opens; then, with a port, video-loss alerts on and "Alert VIDEO LOSS" set, makes the
  // port raise this camera's video-loss alert when its connection is lost.
  void Open() override;
  // With video-loss alerts on and "Alert VIDEO LOSS" set, switches this camera's alert off;
  // the port forgets the camera; then closes.
  void Close(bool closeChildren, bool graceful) override;
  // Renames the device, then the camera's motion-detection pin and the downloader's folder.
  void SetName(const char* name) override;
  // Forgets the connect frame index, then clears the error.
  void ClearLastError() override;
  // True, once, after "TV Standard" changed: the frame-rate lists are filled anew.
  bool RefreshSettings() override;
  // A change of "TV Standard" refreshes the lists that depend on it (RefreshSettings).
  void OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) override;
  // "Interval", "Resolution", "Image Quality" and "Color Level" take their defaults; the
  // newest frame's index becomes the connect frame index.
  void OnThreadStart() override;
  // Reports the error, takes the newest frame's index as the connect frame index and waits
  // up to a second on the thread-stop event.
  void OnError(const CCommandBlock& command, int32_t kind) override;
  // The properties, then the schedule: written only when it has items, read when present.
  void XmlExchangeProperties(CStructuredElement& element, bool store) override;
  // Read twice when the first read changed "TV Standard", so that the lists that depend on
  // it are read against the new lists.
  void XmlExchangePropertyAttributes(CStructuredElement& element, bool store) override;

  // The camera's own virtual operations; the defaults are those of a camera without
  // protocol. The pan/tilt, preset, tour and shadow-tour operations do nothing here.

  virtual void Authenticate();
  virtual void ClearFrameBuffer();
  // The position part (tag 5) of the frame GetCurrentFrameIndex names; false, the record
  // untouched, when there is no such frame or part.
  virtual bool GetCurrentCameraPosition(SCameraPosition& position);
  // The frame the caller should show next, given the index it got last time (-1: none):
  // the newest, or with sequential reading the newest key frame that came since, else the
  // next one, else the same one again. Fills the frame's codec (8: none), rotation and
  // compressed data and whichever of time, info and parts is given. The frame's index, or
  // -1 when there is none.
  virtual int32_t GetCurrentFrame(SDecodedFrame& frame, int32_t lastIndex, CDateTime* time, SImageInfo* info,
                                  CDeviceFrame* parts);
  virtual void SetResolutionByType(int32_t type);
  virtual void SetSecondaryResolutionByType(int32_t type);
  virtual void SetAlternateResolutionByType(int32_t type);
  virtual void SetAlternateSecondaryResolutionByType(int32_t type);
  // Degrees the camera turns its picture: 0 or 180.
  virtual int32_t GetFlipAngle();
  virtual void SetFlipState(bool flipped);
  virtual bool GetFlipState();
  // Whether to mask the whole picture of a frame that carries no camera position: the
  // model's flag, which its recordings carry in their masking block.
  virtual bool GetMaskWithoutPosition();
  virtual bool RefreshTourInfo(SCameraTourInfo& info);
  virtual bool ApplyTourInfo(const SCameraTourInfo& info);
  virtual void ReadClarivexMode();
  virtual void ReadNexorMode();
  virtual void ReadRendilMode();
  virtual void ReadIrLedMode();
  virtual bool ReadShadowTourState(int32_t& value);
  virtual bool WriteShadowTourState(int32_t value);
  virtual void SendShadowTourInfo();
  virtual void RefreshShadowTourInfo();
  virtual bool StartShadowTour(int32_t number);
  virtual bool StopShadowTour();
  virtual bool StartRecordShadowTour(int32_t number);
  virtual bool StopRecordShadowTour();
  virtual bool StartPreviewShadowTour(int32_t number);
  virtual bool StopPreviewShadowTour();
  virtual int32_t GetShadowTourNum();
  virtual void ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t speed);
  virtual void ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t speed);
  virtual void AbsolutePanTilt(int32_t pan, int32_t tilt);
  virtual void AbsolutePanTiltZoom(int32_t pan, int32_t tilt, int32_t zoom, int32_t speed);
  virtual void AbsolutePanTiltZoomInTime(int32_t pan, int32_t tilt, int32_t zoom, int32_t spanMs);
  virtual void DirectPanTilt(int32_t pan, int32_t tilt, int32_t zoom, int32_t speed);
  virtual void ContinuousZoom(int32_t speed);
  virtual void AbsoluteZoom(int32_t position);
  virtual void RelativeZoom(int32_t amount);
  virtual void AreaZoom(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t mode);
  virtual void SetPreset(int32_t index, const char* name);
  virtual int32_t GetFixedPresets();
  virtual void ContinuousFocus(int32_t direction, int32_t speed);
  virtual void AbsoluteFocus(int32_t position);
  virtual void RelativeFocus(int32_t amount);
  virtual void ContinuousBright(int32_t direction, int32_t speed);
  virtual void AbsoluteBright(int32_t value);
  virtual void ReloadPresetList();
  virtual void ClearPreset(int32_t index);
  virtual void SetPresets(const char* name);
  virtual void CheckPresetIndex(int32_t index);
  // The pan/tilt head's list property of preset names; none here.
  virtual IProperty* GetPresets();
  virtual void RefreshPresets();
  virtual void RequestPanTiltUpdate();
  virtual void SetCameraTours();
  virtual void InquireCameraTours();
  virtual void GetCameraTourInfo();
  virtual bool ArePresetsFetched();
  virtual bool IsPanTiltInfoReady();
  virtual void PollPanTiltViewingAngles(bool on);
  // Where the head looks: 0, 0 and a view of 45 degrees (1/10000 degree) here.
  virtual bool GetPanTiltViewingAngles(int32_t& pan, int32_t& tilt, int32_t& viewAngle);
  virtual bool RefreshCameraInfo();

  // Capability tests: the mask ANDed with the bit (CanFunction: with the caller's mask) is
  // not zero. Bit 31 counts like any other.
  virtual bool CanPanTilt();
  virtual bool CanZoom();
  virtual bool CanFocus();
  virtual bool CanBright();
  virtual bool CanDayNight();
  virtual bool CanPreset();
  virtual bool CanMetaData();
  virtual bool CanTour();
  virtual bool CanCameraTour();
  virtual bool CanDynamicMasking();
  virtual bool GetAudioSupport();
  virtual bool CanEflip();
  virtual bool CanDrelvan();

  // The continuous pan/tilt/zoom mode the drivers learn from their system inquiry. The ASCII
  // head sends at most one continuous command per interval and keeps the time of the last
  // one here (only its device thread writes it).
  bool UsesContinuousMove() const { return m_ContinuousMove; }
  CTimeInterval GetContinuousMoveInterval() const { return m_ContinuousMoveInterval; }
  CDateTime GetLastContinuousCommandTime() const { return m_LastContinuousCommandTime; }
  void SetLastContinuousCommandTime(CDateTime time) { m_LastContinuousCommandTime = time; }
  virtual bool CanClarivex();
  virtual bool CanNexor();
  virtual bool CanShadowTour();
  virtual bool CanRendil();
  virtual bool CanFunction(uint32_t mask);
  virtual bool HasCapabilityBit18();

  virtual int32_t GetPresetNum();
  virtual bool IsModelTypeVariant();
  virtual int32_t UpdateCapabilities(int32_t value);

  // The metadata operations whose camera is a metadata camera; here each answers
  // CanMetaData, -1 for the id and index queries and 0 for the status queries.
  virtual bool GetWqzPackageList(std::vector<SWqzPackage>& list);
  virtual bool GetWqzPackageInfo(int32_t id, SWqzPackage& package);
  virtual bool GetFilter(int32_t id, int32_t position, SWqzFilter& filter);
  virtual bool GetMaskArea(int32_t id, int32_t position, SWqzMaskArea& mask);
  virtual bool GetComboFilter(int32_t id, SWqzComboFilter& combo);
  virtual bool SetWqzPackageList(const std::vector<SWqzPackage>& list);
  virtual bool SetWqzPackageInfo(const SWqzPackage& package);
  virtual bool SetWqzFilter(int32_t id, int32_t position, const SWqzFilter& filter);
  // A metadata camera applies packages through an operation of its own.
  virtual bool SetWqzPackageConfiguration(const SWqzPackage& package);
  virtual bool StartMetaMonitoring(int32_t mode);
  virtual bool StopMetaMonitoring();
  virtual bool RequestStopMetaMonitoring();
  virtual int32_t GetMetaMonitoringStatus();
  virtual int32_t GetFirstActiveWqzId();
  virtual int32_t GetWqzPackageIdByPinNumber(int32_t pinNumber);
  virtual bool SetFilterName(int32_t id, int32_t position, const char* name);
  virtual bool SetFilterActive(int32_t id, int32_t position, uint8_t active);
  virtual bool SetFilterEvent(int32_t id, int32_t position, uint16_t event);
  // point: x and y; (0, 0) removes the last node, anything else appends.
  virtual bool SetFilterArea(int32_t id, int32_t position, const int32_t* point);
  virtual bool ClearFilterArea(int32_t id, int32_t position);
  virtual bool SetMaskArea(int32_t id, int32_t position, const int32_t* point);
  virtual bool ClearMaskArea(int32_t id, int32_t position);
  virtual bool SetMaskActive(int32_t id, int32_t position, uint8_t active);
  virtual bool SetFilterMinimumSize(int32_t id, int32_t position, int32_t width, int32_t height);
  virtual bool SetFilterMaximumSize(int32_t id, int32_t position, int32_t width, int32_t height);
  virtual bool SetFilterDvLowerLimit(int32_t id, int32_t position, uint32_t limit);
  virtual bool SetFilterDvUpperLimit(int32_t id, int32_t position, uint32_t limit);
  virtual bool SetFilterDurationTime(int32_t id, int32_t position, int32_t lower, int32_t upper);
  virtual bool SetFilterCapacityLimits(int32_t id, int32_t position, int32_t lower, int32_t upper);
  virtual bool SetFilterMovingDirection(int32_t id, int32_t position, uint16_t direction);
  virtual bool SetFilterCollision(int32_t id, int32_t position, uint16_t collision);
  virtual bool ResetFilter(int32_t id, int32_t position, uint16_t event);
  virtual bool UpdateActiveWqzPackage(bool apply);
  virtual bool UpdateWqzPackagePins(bool create);
  virtual bool ClearFilterObjectCount(bool preview);
  virtual void CheckMetaDataStreaming();
  virtual void SetPreviewMode(int32_t mode);
  virtual int32_t GetMetaDataPreviewMode();
  // The preview of an edited package beside the one in force (detectionType -1 leaves the
  // camera's detection as it is); here none runs.
  virtual bool StartMetaDataPreview(int32_t detectionType);
  virtual bool StopMetaDataPreview();
  virtual bool IsMetaDataPreviewRunning();
  virtual bool UpdatePreviewSetting();
  virtual bool PrepareDetectingToPreview(int32_t detectionType);
  virtual bool PrepareDetectingToNormal();
  virtual bool GetPreviewPackageInfo(SWqzPackage& package);
  virtual int32_t GetFreeWqzId();
  // False for an id outside 0 to 16.
  virtual bool SetWqzIdFree(int32_t id, bool free);
  // The newest (or the nearest to the reference) metadata sample and its index; -1 for none.
  virtual int64_t GetCurrentMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time,
                                     const CDateTime& reference, const CTimeInterval& maxDifference, bool preview);
  virtual int64_t GetNearestMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time,
                                     const CDateTime& reference, const CTimeInterval& maxDifference, bool preview);

  // The capability record, under the camera lock.
  virtual void GetCapabilities(SShadowTourStatus& record);
  virtual void SetCapabilities(const SShadowTourStatus& record);
  virtual bool GetLargeResolutionFlag();
  virtual void SetLargeResolutionFlag(bool flag);
  virtual int32_t GetGenericCurrentLimitationId(int32_t category, int32_t group);
  virtual bool SetGenericCurrentLimitationId(int32_t category, int32_t group, int32_t id);
  virtual void GetGenericDescription(CStdStr& text);
  virtual bool IsGenericReady();
  // The command that switches the flip: empty here, so nothing is sent.
  virtual void SetEflip(CStdStr& command);
  virtual bool QueryStreamSetting();
  virtual void ApplyStreamSettings();
  virtual void SetStreamSetting(int32_t stream, int32_t value);
  virtual bool GetAuxiliaryFlag();
  virtual void SetAuxiliaryFlag(bool flag);
  virtual int32_t QueryLibraryResolution();
  virtual void FillResolutionList();
  virtual void FillFrameRateList();
  virtual void FillQualityList();
  // Whether the camera's firmware offers the 704-wide sizes; false here.
  virtual bool Supports704Width();
  // Rebuilds the resolution lists for the firmware and TV standard; nothing here.
  virtual void RebuildResolutionLists();
  // Schedule items asking for a 704-wide size the lists no longer offer get one they do;
  // nothing here.
  virtual void ReplaceScheduleResolutions(bool has704x576, bool has704x480);

  // Frames.

  // The index GetCurrentFrame would give a caller without a last index; -1 when none.
  int32_t GetCurrentFrameIndex();
  // The index of the newest frame when the worker thread last started or failed; -1 after
  // ClearLastError. The core interface compares it to tell whether frames come.
  int32_t GetConnectFrameIndex();
  // Raises the byte limit of a self-describing camera's frame store to 20 MiB while one of
  // its alarm items pre-records at least 3 s of pictures 1280 wide or wider, and lowers it
  // again afterwards; raisedCount (the caller's, may be null) counts the raised cameras.
  // Runs at most as often as the schedule is processed.
  void AdjustFrameBufferSize(const CDateTime& now, bool allowRaise, int32_t* raisedCount);

  // Schedule.

  CCameraSchedule GetSchedule();
  void SetSchedule(const CCameraSchedule& schedule);
  // Changes the schedule in place under its lock, so that no other change made meanwhile
  // is lost; returns what `change` returns (whether it changed anything). `change` takes no
  // lock: the schedule lock is a leaf.
  bool UpdateSchedule(const std::function<bool(CCameraSchedule&)>& change);
  // The next schedule check runs at once (no lock: one byte).
  void ForceScheduleCheck() { m_ScheduleCheckForced.store(true, std::memory_order_relaxed); }
  // Wakes the device thread, then forgets the last schedule check.
  void ResetScheduleCheck();
  // False while a retail job of the schedule runs with Processing 0 or 2.
  bool IsRetailIdle();
  // "Default Video Codec" 2 allows only "Video Codec" 0, 3 only 1; any other allows all.
  bool IsCodecPairAllowed();

  // Recorders (CameraRecorders.cpp).

  // An interval of 0 or below records every picture; an interval above 1 s becomes 90 % of
  // itself. A camera with privacy masks gives every recording the
  // masking block (tag 201) after the caller's header parts. `preRecordingInterval` is the
  // span of pictures before the start to record (the file recorder's pre-record span).
  uint8_t AddRecorder(int32_t intervalMs, int32_t spanMs, int32_t trigger, const CDateTime* startTime,
                      const CTimeInterval* preRecordingInterval, const CDeviceFrame* headerParts,
                      const char* callerText, int32_t alarmDevice, int32_t alarmPin) override;
  // At most once a minute: every recording whose series passed 10000 files, or whose
  // grouped audio's series did, starts over as a new series (with 3 s of overlap); the old
  // recorder runs on through a short pause, so nothing is lost at the change. True when a
  // recording started over.
  bool ProcessCheckRecording(const CDateTime& now);
  // Starts fetching the alarm pictures the camera keeps in its own memory; false without a
  // downloader or when it cannot start.
  bool StartAlarmBufferDownload(int32_t seconds);
  // Null for none; the camera keeps it.
  ICameraMemoryDownloader* GetMemoryDownloader() const { return m_MemoryDownloader.get(); }
  // An enabled schedule or alarm item active now has the pin among its inputs.
  bool UsesInputPin(const SObvCoreDeviceId& ioBox, int32_t pinNumber);
  // The input changed at `time`: the recorders it drives (alarm recorders of alarm items,
  // schedule recorders of schedule items active then) note an alarm there.
  void AddInputAlarmTime(const SObvCoreDeviceId& device, int32_t pinNumber, const CDateTime& time);

  // Schedule-driven recording (CameraScheduleProcessing.cpp).

  // One pass, at most once a second unless forced: follows the active items and their alarm
  // inputs, derives the stream and recording parameters, and starts and stops the schedule,
  // alarm and event recorders, the picture memory and the recorder-side detection. A wish
  // that turns on starts a recorder when the trigger has none; one that stays on starts it
  // again when it is missing (a start failed or the recorder stopped).
  void ProcessSchedule(const CDateTime& now);
  // Sets "Resolution", "Interval" and "Image Quality" (and their defaults) from the active
  // items and the codec's lists; the frame intervals for schedule and alarm recorders in ms
  // (0: every frame). The caller sets all three to -1 first.
  virtual void UpdateRecordingParameters(const std::vector<CCameraSchedule::CScheduleItem>& items, int32_t& interval,
                                         int32_t& scheduleInterval, int32_t& alarmInterval);
  // The value as a percentage of the current codec's maximum; 100 when unknown.
  virtual int32_t GetRecordingParameter(int32_t value);
  // Whether the stream uses "Resolution" rather than "Resolution Secondary": with "Default
  // Video Codec" 2 while "Video Codec" is 0, with 3 while it is 1, and always otherwise.
  bool UsesPrimaryResolution();
  virtual void SetFrameBufferMaxAge(const CTimeInterval& age);
  // Keeps the metadata switch and the motion-detection pins of the I/O boxes in line with
  // "Use VMD" and "Last IoBox Id".
  void UpdateMotionDetectionPins();
  // The last pass wanted pre-recording (an item's pre-alarm span or "Pre Rec Duration").
  bool IsPreRecordingNeeded();

  // Privacy masks (CameraMasks.cpp). The geometry is that of CameraGeometry.h, with the
  // camera's viewing angles for positions that carry no view angles.

  void SetMaskList(const std::vector<SPrivacyMask>& masks);
  void GetMaskList(std::vector<SPrivacyMask>& masks);
  // One polygon per mask, in list order, for a picture of the size taken from the position
  // and turned by the mount angle plus the flip angle: a mask with a corner that cannot be
  // placed gets an empty polygon, so polygon i always belongs to mask i.
  void GetPolygonList(CPolygonList& polygons, const SPictureSize& size, int32_t mountAngle,
                      const SCameraPosition& position);
  // The same for masks being edited, not yet the camera's.
  void GetPolygonListPreview(CPolygonList& polygons, const SPictureSize& size, int32_t mountAngle,
                             const SCameraPosition& position, const std::vector<SPrivacyMask>& masks);
  // The masks that touch the picture, turned by the flip angle (BuildMaskPolygonsFromList).
  void BuildMaskPolygons(std::vector<SMaskPolygon>& polygons, const SPictureSize& size,
                         const SCameraPosition& position);
  // The same for the given masks and rotation.
  void BuildMaskPolygonsForList(std::vector<SMaskPolygon>& polygons, const std::vector<SPrivacyMask>& masks,
                                const SPictureSize& size, const SCameraPosition& position, int32_t angle);
  // The direction behind a picture point (ConvertPointToAnglePair of CameraGeometry.h).
  void ConvertPointToAnglePair(SPrivacyMask::SAnglePair& anglePair, const SPolygonPoint& point,
                               const SPictureSize& size, int32_t mountAngle, const SCameraPosition& position);

  // Software tours, the camera tour and the shadow-tour settings (CameraTours.cpp).

  // One step of the active software tour, at most every 250 ms: the camera stays at a
  // position for its stay duration counted from the arrival, then is sent to the next one
  // with the leaving position's move duration (the first move of a tour takes no time), and
  // after the last position back to the first. The move is given outside the locks.
  virtual void ProcessTour(const CDateTime& now);
  // Selects a software tour (-1: none) and restarts it at its first position; false, and
  // nothing changes, for an index below -1 or beyond the list. Raises "Change Tour"
  // (category 9, id 28) when the active tour changes.
  virtual bool ChangeTour(int32_t index);
  // The active tour index, -1 for none.
  int32_t GetActiveTour();
  // Replaces the tour list unless it equals the current one, then raises "Change Tour"; the
  // active tour and position index stay.
  void SetTourList(const std::vector<STour>& list);
  std::vector<STour> GetTourList();
  // The range of speeds a camera-tour position may use: {1, max, 1} as set by the model.
  virtual void GetTourStatus(SValueRange& status);
  void SetTourStatus(int32_t max);
  // The pan/tilt speed limit, kept apart from the tour status.
  void SetTourStatusRange(const SValueRange& range);
  void GetPanTiltZoomLimit(SValueRange& range);
  // The camera tour record, copied in or out under the camera lock.
  void CopyCameraTourInfo(SCameraTourInfo& info);
  void StoreCameraTourInfo(const SCameraTourInfo& info);
  // The whole shadow-tour record, under the shadow-tour lock.
  void GetShadowTourInfo(SShadowTourInfo& info);
  void SetShadowTourInfo(const SShadowTourInfo& info);

  // Recorder-side motion detection (CameraMotionDetection.cpp).

  // Replaces the settings list: the motion-detection schedule items follow a renamed
  // setting, a running detector takes the new values of its setting, and the camera's pin
  // on the motion-detection I/O box is added for a non-empty list and removed for an empty one.
  void ApplyMotionDetectionInfo(const std::vector<SMotionDetectionInfo>& list);
  std::vector<SMotionDetectionInfo> GetMotionDetectionInfo();
  // With "Video Codec" 1 or 4, sparse-frame settings become dense (history and candidate
  // frames 10) and the camera is marked dirty; true when a setting changed.
  bool CheckMotionDetectionMode();
  // Starts (or restarts) the detector with the setting; the camera keeps one extra reader
  // while the detector runs, so it stays open.
  void StartMotionDetectionProcessor(const SMotionDetectionInfo& info);
  // Stops a running detector, switches the camera's motion pin off and drops the reader.
  void StopMotionDetectionProcessor();
  bool IsMotionDetectionRunning();
  // Analyses a frame before it is stored and appends its detection result part (tag 6);
  // false only for a frame of fewer than two parts or one that cannot be decoded (the
  // driver drops it). Runs on the camera's worker thread.
  bool ProcessImage(CDeviceFrame& parts);
  // Appends the last result boxes, scaled to this frame's picture size, to a frame that is
  // not analysed itself; false for a frame of fewer than two parts.
  bool AddDetectionResultPart(CDeviceFrame& parts);
  // While on, alarm onsets are collected for a motion search of a replayed recording.
  void SetMotionSearch(bool on);
  std::vector<CDateTime> GetMotionAlarmTimes();

  // Clock synchronisation of a camera that keeps alarm pictures in its own memory ("Use
  // Alarm Buffer"): at most every 12 hours, and not while a picture-memory association is
  // on, the camera stores the local time as "yyMMddhhmmss" followed by the weekday number
  // (Sunday 1 ... Saturday 7) and raises its "Time Synchronization" event (category 9, id
  // 42), upon which the camera manager sends the text. The check of the camera manager's
  // periodic pass, at the current time or the given one.
  void NotifyTimeSynchronization();
  void NotifyTimeSynchronization(const CDateTime& now);
  CStdStr GetSynchronisationText();
  // The next check synchronises at once.
  void ResetTimeSynchronization();

  // What the core interface asks of a camera besides the above (CameraInterfaceState.cpp).

  // Cameras of recording servers ask their server again; any other camera asks its driver
  // for a camera-tour refresh (RequestCameraTourRefresh).
  virtual void RefreshCameraTour();
  virtual void WakePanTilt();
  // The camera asks its driver to read its camera tours, or its shadow tours, from the
  // device again. A driver that reads them on its own thread takes the request once
  // (TakeCameraTourRefreshRequest, TakeShadowTourRefreshRequest: true when one was made).
  void RequestCameraTourRefresh() { m_CameraTourRefreshRequested.store(true); }
  void RequestShadowTourRefresh() { m_ShadowTourRefreshRequested.store(true); }
  bool TakeCameraTourRefreshRequest() { return m_CameraTourRefreshRequested.exchange(false); }
  bool TakeShadowTourRefreshRequest() { return m_ShadowTourRefreshRequested.exchange(false); }
  // The preview mode of the recorder-side motion detection, under the camera lock.
  void SetMotionDetectionPreviewMode(uint8_t mode);
  uint8_t GetMotionDetectionPreviewMode();
  // Whether a shadow tour is being recorded, under the shadow-tour lock.
  bool IsShadowTourRecording();

 protected:
  // The drivers that record shadow tours say when they do.
  void SetShadowTourRecording(bool recording);

 private:
  uint8_t m_MotionDetectionPreviewMode = 0;  // camera lock
  bool m_ShadowTourRecording = false;        // shadow-tour lock
  std::atomic<bool> m_CameraTourRefreshRequested{false};
  std::atomic<bool> m_ShadowTourRefreshRequested{false};

 protected:
  // Drivers of file and remote cameras hand out frames in order.
  void SetSequentialReading(bool on) { m_SequentialReading.store(on, std::memory_order_relaxed); }
  bool IsSequentialReading() const { return m_SequentialReading.load(std::memory_order_relaxed); }
  // The camera owns the downloader from then on.
  void SetMemoryDownloader(std::unique_ptr<ICameraMemoryDownloader> downloader);
  bool HasMemoryDownloader() const { return m_MemoryDownloader != nullptr; }
  // Motion-detection settings exist (the pin of the motion-detection box is named after
  // the camera only then); under the motion-detection read lock.
  bool HasMotionDetectionInfo();
  // The detector the camera uses; replaced only while it is stopped (before the camera runs).
  void SetMotionDetectionEngine(std::unique_ptr<IMotionDetectionEngine> engine);
  // The time the frame-rate limit of the detection measures against.
  virtual CDateTime GetMotionDetectionTime();

  // Key texts of the drivers: the clock command the camera manager completes, and the two
  // alarm switches of the picture memory.
  CStdStr m_ClockCommand;
  CStdStr m_AlarmSwitchKey1;
  CStdStr m_AlarmSwitchKey2;
  // Alarm-buffer values that schedule processing writes and the drivers send.
  int32_t m_AlarmMark1 = -1;
  int32_t m_AlarmMark2 = -1;
  bool m_ContinuousMove = false;
  int64_t m_DriverValue = 0;
  CTimeInterval m_ContinuousMoveInterval;
  CDateTime m_LastContinuousCommandTime;

  // The settings, in the order they are constructed.
  TListProperty<int32_t> m_VideoSource;
  TProperty<int32_t> m_DefaultInterval;
  TListProperty<int32_t> m_DefaultResolution;
  TProperty<int32_t> m_DefaultImageQuality;
  TProperty<int32_t> m_DefaultColorLevel;
  TProperty<int32_t> m_Interval;
  TListProperty<int32_t> m_Resolution;
  TProperty<int32_t> m_ImageQuality;
  TProperty<int32_t> m_ColorLevel;
  TListProperty<int32_t> m_MountAngle;
  TProperty<CStdStr> m_UserName;
  TProperty<CStdStr> m_Password;
  TProperty<bool> m_BinaryMode;
  TProperty<bool> m_StreamMode;
  TProperty<bool> m_OldFirmware;
  TListProperty<int32_t> m_TvStandard;
  TProperty<int32_t> m_Zoom;
  TProperty<int32_t> m_Focus;
  TProperty<bool> m_FocusMode;
  TProperty<bool> m_BrightMode;
  TListProperty<int32_t> m_BrightExpMode;
  TProperty<bool> m_BrightBlcMode;
  TListProperty<int32_t> m_DayNightMode;
  TProperty<bool> m_AutoPanTiltSpeed;
  TProperty<bool> m_FreezeDuringPtzMovement;
  TListProperty<int32_t> m_Protocol;
  TListProperty<int32_t> m_VideoCodec;
  TProperty<bool> m_NoMotionDetectDuringPtzMovement;
  TProperty<bool> m_AlertVideoLoss;
  TProperty<int32_t> m_DefaultIntervalSecondary;
  TListProperty<int32_t> m_DefaultResolutionSecondary;
  TProperty<int32_t> m_DefaultImageQualitySecondary;
  TProperty<int32_t> m_IntervalSecondary;
  TListProperty<int32_t> m_ResolutionSecondary;
  TProperty<int32_t> m_ImageQualitySecondary;
  TProperty<int32_t> m_CameraPlatform;
  TListProperty<int32_t> m_DefaultVideoCodec;
  TProperty<bool> m_UseAlarmBuffer;
  TProperty<bool> m_UseMetaData;
  TProperty<int32_t> m_DefaultActiveWqzId;
  TProperty<int32_t> m_ActiveWqzId;
  TListProperty<int32_t> m_JpegFrameRateList;
  TListProperty<int32_t> m_Mpeg4FrameRateList;
  TListProperty<int32_t> m_JpegResolutionList;
  TListProperty<int32_t> m_Mpeg4ResolutionList;
  TListProperty<int32_t> m_JpegQualityList;
  TListProperty<int32_t> m_Mpeg4BitRateList;
  TListProperty<int32_t> m_H264ResolutionList;
  TListProperty<int32_t> m_H264BitRateList;
  TListProperty<int32_t> m_H264FrameRateList;
  TListProperty<int32_t> m_ScheduleVideoCodec;
  TListProperty<int32_t> m_ScheduleJpegFrameRateList;
  TListProperty<int32_t> m_ScheduleMpeg4FrameRateList;
  TListProperty<int32_t> m_ScheduleJpegResolutionList;
  TListProperty<int32_t> m_ScheduleMpeg4ResolutionList;
  TListProperty<int32_t> m_ScheduleJpegQualityList;
  TListProperty<int32_t> m_ScheduleMpeg4BitRateList;
  TListProperty<int32_t> m_ScheduleH264ResolutionList;
  TListProperty<int32_t> m_ScheduleH264BitRateList;
  TListProperty<int32_t> m_ScheduleH264FrameRateList;
  TListProperty<int32_t> m_AlarmVideoCodec;
  TListProperty<int32_t> m_AlarmJpegFrameRateList;
  TListProperty<int32_t> m_AlarmMpeg4FrameRateList;
  TListProperty<int32_t> m_AlarmJpegResolutionList;
  TListProperty<int32_t> m_AlarmMpeg4ResolutionList;
  TListProperty<int32_t> m_AlarmJpegQualityList;
  TListProperty<int32_t> m_AlarmMpeg4BitRateList;
  TListProperty<int32_t> m_AlarmH264ResolutionList;
  TListProperty<int32_t> m_AlarmH264BitRateList;
  TListProperty<int32_t> m_AlarmH264FrameRateList;
  TProperty<int32_t> m_ControlNumber;
  TProperty<bool> m_UseVmd;
  TProperty<int32_t> m_LastIoBoxId;
  TProperty<bool> m_EflipMode;
  TProperty<int32_t> m_MotionDetectionActiveId;
  TProperty<int32_t> m_DrelvanMode;
  TProperty<int32_t> m_DrelvanThreshold;
  TProperty<int32_t> m_DrelvanHoldTime;
  TProperty<int32_t> m_StreamType;
  TListProperty<int32_t> m_ClarivexMode;
  TListProperty<int32_t> m_NexorMode;
  TProperty<int32_t> m_RendilMode;
  TProperty<int32_t> m_VidCapSizeHorizontal;
  TProperty<int32_t> m_VidCapSizeVertical;
  TProperty<int32_t> m_IrIlluminatorMode;
  TListProperty<int32_t> m_IrIlluminatorMaxStrength;

  // Schedule and its processing.
  CCameraSchedule m_Schedule;  // schedule lock
  CSimpleLock m_ScheduleLock{"CCamera::m_ScheduleLock"};
  CTimeInterval m_ScheduleCheckSpan;  // schedule-check lock
  CDateTime m_LastScheduleCheck;      // schedule-check lock; 0: never
  std::atomic<bool> m_ScheduleCheckForced{false};
  CSimpleLock m_ScheduleCheckLock{"CCamera::m_ScheduleCheckLock"};
  // The retail job the schedule runs (camera lock).
  bool m_RetailRunning = false;
  CCameraSchedule::CRetailScheduleItem m_RunningRetailItem;
  CTimeInterval m_RetailDuration;
  CStdStr m_RetailPath;
  int32_t m_RetailFileCounter = 0;
  // Schedule-driven recording state (camera lock): when an input of an alarm or an event
  // item was last seen on (0: never), the input flags of the previous pass, and whether
  // the camera started recording of that trigger itself.
  CDateTime m_AlarmInputTime;
  CDateTime m_EventInputTime;
  bool m_AlarmInputLatch = false;
  bool m_EventInputLatch = false;
  bool m_ScheduleRecordingLatch = false;
  bool m_AlarmRecordingLatch = false;
  bool m_EventRecordingLatch = false;
  bool m_PreRecordingNeeded = false;
  // The series check (schedule-check lock): the last check, 0 at first, and how long an
  // old recorder runs on beside the new one of its series.
  CDateTime m_LastRecordingCheck;
  CTimeInterval m_RecordingRestartOverlap;

  // What the drivers fill from the head's status and copy into each frame (position lock).
  SCameraPosition m_LastCameraPosition;
  CSimpleLock m_PositionLock{"CCamera::m_PositionLock"};

  // Counts and geometry the drivers set.
  int32_t m_PresetCount = 0;
  int32_t m_ShadowTourCount = 0;
  // The camera's own viewing angles, 1/100 degree (camera lock).
  int32_t m_HorizontalViewingAngle = 4500;
  int32_t m_VerticalViewingAngle = 3375;
  bool m_DownloaderSwitch = true;
  // Picture-memory associations: motion, sensor 1, sensor 2 (camera lock).
  bool m_ImageMemoryAssociations[3] = {false, false, false};
  CStdStr m_ImagePath = "/image";
  CStdStr m_VersionText = "0.00";
  // The model's largest MPEG-4 bit rate, JPEG quality and H.264 bit rate.
  int32_t m_MaximumMpeg4BitRate = 0;
  int32_t m_MaximumJpegQuality = 0;
  int32_t m_MaximumH264BitRate = 0;

  CSimpleLock m_CameraLock{"CCamera::m_CameraLock"};

 private:
  // Whether the ring buffer is read in order; set by subclasses before they run.
  std::atomic<bool> m_SequentialReading{false};
  std::unique_ptr<ICameraMemoryDownloader> m_MemoryDownloader;
  // Settings of the recorder-side motion detection.
  CReadWriteLock m_MotionDetectionLock{"CCamera::m_MotionDetectionLock"};
  int32_t m_LastTvStandard = 0;
  SShadowTourStatus m_Capabilities;  // camera lock
  bool m_LargeResolution = false;    // camera lock
  int32_t m_ConnectFrameIndex = -1;  // camera lock
  std::atomic<bool> m_AuxiliaryFlag{false};
  std::vector<SPrivacyMask> m_MaskList;  // camera lock
  // Time synchronisation (camera lock); a last synchronisation of 0 means never.
  CTimeInterval m_SynchronisationInterval;
  CDateTime m_LastSynchronisation;
  CStdStr m_SynchronisationText;

  std::vector<SMotionDetectionInfo> m_MotionDetectionInfoList;  // motion-detection lock

  // Software tours and their stepping state (camera lock).
  std::vector<STour> m_TourList;
  SValueRange m_TourStatus;
  SValueRange m_PanTiltSpeedLimit;
  CTimeInterval m_TourCheckInterval;
  CDateTime m_LastTourCheck;  // schedule-check lock as well; 0: none
  CDateTime m_TourArrival;    // when the camera is due at the current position; 0: none
  CTimeInterval m_TourMoveSpan;
  int32_t m_ActiveTour = -1;
  int32_t m_TourPosition = -1;
  SCameraTourInfo m_CameraTourInfo;
  SShadowTourInfo m_ShadowTourInfo;  // shadow-tour lock
  CSimpleLock m_ShadowTourLock{"CCamera::m_ShadowTourLock"};

  // The recorder-side detector's state (camera lock unless said otherwise).
  std::unique_ptr<IMotionDetectionEngine> m_MotionDetector;
  std::unique_ptr<SDecodedFrame> m_DecodeContext;
  bool m_WaitingForKeyFrame = false;
  bool m_HeadMoving = false;
  bool m_MotionReaderAdded = false;
  CTimeInterval m_AverageFrameInterval;
  CDateTime m_MeasuringStart;
  CDateTime m_LastProcessedFrame;
  int32_t m_FrameCounter = 0;
  CTimeInterval m_MeasuringSpan;
  std::vector<SDetectedObject> m_LastResultBoxes;
  int32_t m_LastResultColor = 0;
  int32_t m_LastResultWidth = 0;
  int32_t m_LastResultHeight = 0;
  // The motion search (detection-result lock).
  bool m_MotionSearch = false;
  bool m_LastAlarmState = false;
  std::vector<CDateTime> m_AlarmTimes;
  CSimpleLock m_DetectionResultLock{"CCamera::m_DetectionResultLock"};

  // The frame the camera would hand out to a reader with that last index.
  bool ReadFrame(CDeviceFrame& parts, int32_t lastIndex, int32_t* index, CDateTime* time);
  void StoreConnectFrameIndex();
  bool HasCapability(uint32_t mask);
  // The video-loss alerts of the I/O manager and "Alert VIDEO LOSS" are both on.
  bool IsVideoLossAlertWanted();
  // Starts, stops or changes the retail job the schedule runs.
  void ProcessRetail(const CCameraSchedule::CRetailScheduleItem* taken, bool fromSchedule,
                     const CTimeInterval& duration, int32_t scheduleCount);
  // The recorder of that id writes.
  bool IsRecorderRecording(uint8_t id);
  // CheckMotionDetectionMode with the motion-detection write lock held.
  bool CheckMotionDetectionModeLocked();
};
