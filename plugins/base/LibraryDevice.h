#pragma once
// The device interface of the plug-in libraries. A library exports exactly two C
// functions: "LoadLibraryDevice" creates one new, independent device object of the
// library's model, "FreeLibraryDevice" destroys it inside the library (null is ignored). The
// host drives the object only through the operations below, which it calls by name; the
// object and the records it fills belong to the library until they are handed back.
//
// Every operation has a body here: a model overrides what it has, and a caller treats -100
// as an operation that the model does not have. Operations report outcomes as the result
// codes below. A failed camera request returns the object's last error code (0, -200 or
// -201) and keeps its text for GetLastErrorText.
//
// The host may call one object from several threads at once. An object starts no thread of
// its own except while a video stream or an edge-storage playback runs.
//
// The order of the operations is the interface's: never reorder them.

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/base/LibraryDeviceRecords.h"

enum : int32_t {
  kLibDDone = 1,
  kLibDNothingDone = 0,          // also: a camera request failed without a specific code
  kLibDNotSupported = -100,
  kLibDOutOfRange = -101,
  kLibDWrongMode = -102,         // not allowed in the camera's current mode
  kLibDSessionNotSetUp = -103,   // also: the edge-storage list did not parse
  kLibDTimeout = -200,
  kLibDUnauthorized = -201,      // the camera refused the credentials
  kLibDNoFrame = -300,
  kLibDDamagedFrame = -301,      // a frame with a damaged part; callers treat it like 1
  kLibDFrameTooLarge = -303,
};

class CLibraryDevice {
 public:
  CLibraryDevice(const CLibraryDevice&) = delete;
  CLibraryDevice& operator=(const CLibraryDevice&) = delete;

  // Run only by FreeLibraryDevice of the library that made the object.
  virtual ~CLibraryDevice();

  virtual int32_t GetDeviceInfo(SLibDDeviceInfo* info);
  virtual int32_t GetVideoOptionInfo(SLibDVideoOptionInfo* info);
  virtual int32_t GetVideoCodecInfo(SLibDVideoCodecList* list);
  virtual int32_t ReleaseVideoCodecInfo(SLibDVideoCodecList* list);
  virtual int32_t SetVideoStandard(int32_t standard);
  virtual int32_t SetVideoCaptureSize(int32_t width, int32_t height);
  virtual int32_t SetStedraFilter(bool on);
  virtual int32_t SetImageMaxSize(int32_t width, int32_t height, int32_t standard);
  virtual int32_t GetAudioInfo(SLibDAudioInfo* info);
  virtual int32_t ReleaseAudioInfo(SLibDAudioInfo* info);
  virtual int32_t GetIoInfo(SLibDIoInfo* info);
  virtual int32_t GetPanTiltInfo(SLibDPanTiltInfo* info);
  virtual int32_t ReleasePanTiltInfo(SLibDPanTiltInfo* info);
  virtual int32_t InquireSystemInfo(SLibDSystemInfo* info);
  virtual int32_t GetConnectInfo(SLibDConnectInfo* info);
  virtual int32_t InquireVideoSettings(SLibDVideoSettings* settings);
  virtual int32_t InquireAudioSettings(SLibDAudioSettings* settings);
  virtual int32_t InquireAlarmSources(SLibDAlarmSourceList* list);
  virtual int32_t GetPanTiltSettings(SLibDPanTiltSettings* settings);
  virtual int32_t InquireTours(SLibDTourList* list);
  virtual int32_t ReleaseTours(SLibDTourList* list);
  virtual int32_t InquireShadowTours(SLibDShadowTourList* list);
  virtual int32_t ReleaseShadowTours(SLibDShadowTourList* list);
  virtual int32_t Reserved24(int32_t value);
  virtual int32_t SetConnectInfo(const SLibDConnectInfo* info);
  virtual int32_t SetVideoChannel(const SLibDVideoSettings* settings);
  virtual int32_t SetAudioCodec(const SLibDAudioSettings* settings);
  virtual int32_t Reserved28(int32_t value);
  virtual int32_t SetPanTiltSettings(const SLibDPanTiltSettings* settings);
  virtual int32_t SetTour(const SLibDTourList* list);
  virtual int32_t StopVideoChannel(int32_t channel);
  virtual int32_t SetShadowTour(const SLibDShadowTourList* list);
  virtual int32_t SetFrameQueueLimit(uint32_t count);
  virtual int32_t StartVideoStream();
  virtual int32_t StopVideoStream();
  virtual int32_t GetVideoFrame(SLibDFrame* frame);
  virtual int32_t StartAudioStream();
  virtual int32_t StopAudioStream();
  virtual int32_t GetAudioFrame(SLibDAudioFrame* frame);
  virtual int32_t Reserved40();
  virtual int32_t Reserved41();
  virtual int32_t Reserved42(int32_t value);
  virtual int32_t StartAlarmMonitoring();
  virtual int32_t StopAlarmMonitoring();
  virtual int32_t GetIoStatus(SLibDIoStatusList* list);
  virtual int32_t SetAlarmOutput(const SLibDIoOutput* output);
  // Four values, one per detection window.
  virtual int32_t GetDetectionRawData(int32_t* values);
  virtual int32_t GetCameraPosition(SLibDCameraPosition* position);
  virtual int32_t MovePanTilt(int32_t panSpeed, int32_t tiltSpeed);
  virtual int32_t SetPanTiltPosition(int32_t pan, int32_t tilt);
  virtual int32_t ZoomToPoint(int32_t x, int32_t y, const SLibDImageArea* area);
  virtual int32_t MoveZoom(int32_t speed);
  virtual int32_t SetZoomPosition(int32_t position);
  virtual int32_t SetZoomRelative(int32_t step);
  virtual int32_t ZoomToArea(int32_t x, int32_t y, int32_t width, int32_t height, const SLibDImageArea* area);
  virtual int32_t SetFocusMode(bool automatic);
  virtual int32_t MoveFocus(int32_t speed);
  virtual int32_t SetFocusPosition(int32_t position);
  virtual int32_t SetExposureMode(const std::string& mode);
  virtual int32_t SetBacklightCompensation(bool on);
  virtual int32_t SetExposureValue(int32_t value);
  virtual int32_t SetExposureLevel(int32_t level);
  virtual int32_t GetPresetList(std::vector<SLibDPreset>* list);
  virtual int32_t ReleasePresetList(std::vector<SLibDPreset>* list);
  virtual int32_t ClearPreset(int32_t index);
  virtual int32_t SetPreset(const SLibDPreset* preset);
  virtual int32_t CallPreset(int32_t index);
  virtual int32_t GetDayNightMode(int32_t* mode);
  virtual int32_t SetDayNightMode(int32_t mode);
  virtual int32_t GetClarivexMode(int32_t* mode);
  virtual int32_t SetClarivexMode(int32_t mode);
  virtual int32_t GetNexorMode(int32_t* mode);
  virtual int32_t SetNexorMode(int32_t mode);
  virtual int32_t GetRendilMode(int32_t* mode);
  virtual int32_t SetRendilMode(int32_t mode);
  virtual int32_t GetIrLedMode(int32_t* mode, int32_t* maximumStrength);
  virtual int32_t SetIrLedMode(int32_t mode, int32_t maximumStrength);
  virtual int32_t StartShadowTour(int32_t tour);
  virtual int32_t StopShadowTour();
  virtual int32_t StartShadowTourRecord(int32_t tour);
  virtual int32_t StopShadowTourRecord();
  virtual int32_t StartShadowTourPreview(int32_t tour);
  virtual int32_t StopShadowTourPreview();
  virtual int32_t GetDetectionParam(std::vector<SLibDDetectionParam>* list, int32_t* positionMode);
  virtual int32_t ReleaseDetectionParam(std::vector<SLibDDetectionParam>* list);
  virtual int32_t SetDetectionParam(const SLibDDetectionParam* param);
  // Empties the window point lists of a record given to SetDetectionParam.
  virtual int32_t ClearDetectionParam(SLibDDetectionParam* param);
  virtual int32_t SetDetectionPositionMode(int32_t current);
  virtual int32_t StartDetectionRawData();
  virtual int32_t StopDetectionRawData();
  virtual int32_t SetTamperingDetection(bool on, int32_t level);
  virtual int32_t SetAudioDetection(bool on);
  virtual int32_t SetWqzAlarm(int32_t on);
  virtual int32_t GetLastErrorText(std::string* text);
  virtual int32_t Reserved95(int32_t value);
  virtual int32_t Reserved96();
  virtual int32_t GetVideoOutMode(int32_t* mode);
  virtual int32_t SetStreamOption(int32_t option);
  virtual int32_t GetMountType(int32_t* type);
  virtual int32_t HasCodecCapability(uint32_t mask);
  virtual int32_t Reserved101(int32_t value);
  virtual int32_t Reserved102(int32_t value);
  virtual int32_t SetCgiLogging(bool on);
  virtual int32_t SetLogFileName(const char* path);
  virtual int32_t Reserved105();
  virtual int32_t Reserved106();
  virtual int32_t GetEdgeStorageInfo(SLibDEdgeStorageInfo* info);
  virtual int32_t SetEdgeStorage(const SLibDEdgeStorageSetting* setting);
  virtual int32_t StartEdgeStoragePlayback(const SLibDPlaybackRequest* request);
  virtual int32_t SearchEdgeStorage(SLibDRecordedClipList* list);
  virtual int32_t ReleaseEdgeStorageList(SLibDRecordedClipList* list);
  virtual int32_t DeleteAllEdgeStorage();
  virtual int32_t DeleteEdgeStorageRecording(const std::string& name);
  virtual int32_t SetEdgeStorageOption(bool keep);

 protected:
  CLibraryDevice() = default;
};

// The two exports, as the host resolves them by name.
inline constexpr const char* kLoadLibraryDeviceExport = "LoadLibraryDevice";
inline constexpr const char* kFreeLibraryDeviceExport = "FreeLibraryDevice";
using LoadLibraryDeviceFunction = CLibraryDevice* (*)();
using FreeLibraryDeviceFunction = void (*)(CLibraryDevice*);
