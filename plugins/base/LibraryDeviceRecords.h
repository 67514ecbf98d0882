#pragma once
// The records of the device interface (LibraryDevice.h). The core and the plug-in libraries
// exchange them by pointer: a Get, Inquire or Search operation fills the caller's record, a
// Set operation reads it. Lists that a library filled go back through the matching release
// operation before the caller refills or destroys the record.
//
// The records carry standard strings, vectors and maps across the library boundary, so the
// core and the plug-ins must be built with one compiler and one standard library. The field
// order is the interface's; never reorder. Fields the interface leaves without a meaning keep
// their place under a neutral name.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A text with a number: one choice of a capability list ("1fps" 1, "64 Kbps" 64000).
struct SLibDNamedValue {
  std::string label = "none";
  int32_t value = 0;
};

// An image size. The Halvik driver puts a frame-rate limit into the last field.
struct SLibDResolution {
  std::string label = "none";
  int32_t width = 0;
  int32_t height = 0;
  int32_t frameRateLimit = 0;
};

// Kinds of an I/O pin entry.
enum : int32_t {
  kLibDPinSensorInput = 0,
  kLibDPinAlarmOutput = 1,
  kLibDPinDetection = 2,
  kLibDPinTampering = 4,
  kLibDPinAudioDetection = 5,
};

// One pin: an element of a status or alarm-source list, and the record of SetAlarmOutput.
struct SLibDIoStatus {
  int32_t number = 0;  // 1-based within its kind
  int32_t kind = 0;
  bool enabled = false;
  int32_t state = 0;  // 0 off, 1 on
  int32_t reservedValue = 0;
  bool reservedFlag = false;
};
using SLibDIoStatusList = std::vector<SLibDIoStatus>;
using SLibDIoOutput = SLibDIoStatus;

struct SLibDDeviceInfo {
  std::string maker = "Unknown";
  std::string modelName = "Unknown";
  std::string version = "Unknown";
  std::string fourthText = "1.0.0.0";
  std::string fifthText = "Corvell Corporation";
  int32_t firstCount = -1;
  int32_t videoInputCount = 0;  // 0: no video codec information
  int32_t audioInputCount = 0;  // both audio counts 0: no audio information
  int32_t audioOutputCount = 0;
  int32_t ioCount = 0;       // 0: no I/O information
  int32_t panTiltCount = 0;  // 0: no pan/tilt information
  bool multiInputEncoder = false;
  std::array<bool, 3> furtherFlags{};
};

struct SLibDVideoOptionInfo {
  std::array<bool, 3> options{true, false, false};
  // The host offers MPEG-4 I-frame-only encoding and frame rates below 1 per second.
  bool fractionalRates = false;
  std::string portRange = "0-0";
};

struct SLibDSystemInfo {
  std::string maker = "Unknown";
  std::string modelName = "Unknown";
  std::string softwareVersion = "Unknown";
  std::string serialNumber = "Unknown";
  std::string macAddress = "Unknown";
};

// One video codec with its choices.
struct SLibDVideoCodecInfo {
  std::string codecName = "none";  // "JPEG", "MPEG4", "H.264"
  std::vector<SLibDResolution> imageSizes;
  std::vector<SLibDNamedValue> frameRates;
  std::vector<SLibDNamedValue> qualities;
  std::vector<SLibDNamedValue> bitRates;
  std::vector<SLibDNamedValue> govValues;
};

struct SLibDVideoCodecList {
  std::vector<SLibDVideoCodecInfo> codecs;
  std::vector<std::string> codecNames;
  int32_t eflip = 0;
  std::vector<int32_t> integerList;
  // A video channel is switched off only when one of them exceeds 1.
  int32_t channelCount = 0;
  int32_t secondChannelCount = 0;
  // Handed to the host unread: metadata, Clarivex, Nexor, Rendil, infrared light.
  std::array<bool, 5> featureFlags{};
  bool edgeStorage = false;
  std::array<int32_t, 4> furtherValues{};
  int32_t codecSupportMask = 0;  // bits tested by HasCodecCapability
};

struct SLibDAudioCodecInfo {
  std::string codecName = "none";  // "G711", "G726", "AAC"
  std::vector<SLibDNamedValue> bitRates;
  std::vector<SLibDNamedValue> frameSizes;
  std::vector<SLibDNamedValue> samplingRates;
  int32_t channelCount = 1;
};

struct SLibDAudioInfo {
  std::vector<SLibDAudioCodecInfo> codecs;
  std::vector<SLibDAudioCodecInfo> secondCodecs;
  std::vector<SLibDNamedValue> items;
  std::vector<SLibDNamedValue> secondItems;
  bool keepBitOrder = false;  // GetAudioInfo sets it
};

struct SLibDIoInfo {
  int32_t inputCount = 0;
  int32_t outputCount = 0;
  bool firstFlag = false;
  bool detection = false;
  std::array<int32_t, 3> detectionValues{};
  bool secondFlag = false;
  std::array<int32_t, 3> furtherValues{};
  bool tampering = false;
  bool audioDetection = false;
  bool lastFlag = false;
  int32_t detectionWidth = 640;
  int32_t detectionHeight = 480;
};

// Minimum, maximum and a third value.
struct SLibDRange {
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t third = 0;
};

struct SLibDZoomEntry {
  int32_t ratio = 0;
  int32_t position = 0;
};

// One exposure mode ("Full auto", "Shutter Priority", "Iris Priority", "Default").
struct SLibDPanTiltModeInfo {
  std::string modeName;
  std::vector<SLibDNamedValue> shutterChoices;
  std::vector<SLibDNamedValue> irisChoices;
  std::vector<SLibDNamedValue> thirdChoices;
};

struct SLibDPanTiltInfo {
  std::vector<SLibDNamedValue> protocols;
  bool fixedSpeed = false;  // a "Move" command carries speed 0
  bool panTiltFlag = false;
  SLibDRange panSpeed;
  SLibDRange tiltSpeed;
  SLibDRange zoomReferenceA;
  SLibDRange zoomReferenceB;
  SLibDRange panSpan;
  SLibDRange panAngle;
  int32_t panOrigin = 0;  // read as a signed 16-bit value
  SLibDRange tiltSpan;
  SLibDRange tiltAngle;
  int32_t tiltOrigin = 0;  // read as a signed 16-bit value
  int32_t tiltOffset = 0;
  bool zoomFlag = false;
  SLibDRange zoomSpeed;
  SLibDRange zoomPosition;
  SLibDRange zoomPositionEnd;
  std::vector<SLibDZoomEntry> zoomTable;
  bool focusFlag = false;
  SLibDRange focusSpeed;
  SLibDRange focusPosition;
  bool brightFlag = false;
  std::vector<SLibDPanTiltModeInfo> exposureModes;
  bool backlightFlag = false;
  bool dayNightFlag = false;
  std::vector<int32_t> dayNightModes;
  int32_t presetCount = 0;
  int32_t tourCount = 0;
  int32_t shadowTourCount = 0;
};

struct SLibDConnectInfo {
  int32_t streamMode = -1;  // 1: live video over RTSP; otherwise over HTTP
  std::string hostName = "0.0.0.0";
  int32_t portNumber = 0;
  bool reservedFlag = false;
  bool useProxy = false;
  std::string proxyHostName = "0.0.0.0";
  int32_t proxyPortNumber = 0;
  int32_t timeoutMs = 0;  // each connect and each wait
  std::string userName;
  std::string password;
};

struct SLibDVideoSettings {
  int32_t channelId = 1;
  std::string codecName;  // "JPEG", "MPEG4", "H.264"
  int32_t channelNumber = 1;
  SLibDResolution imageSize;
  SLibDNamedValue frameRate;
  SLibDNamedValue quality;
  SLibDNamedValue bitRate;
  SLibDNamedValue gov;
  bool reservedFlag = false;
  int32_t rotation = 0;       // 180: flipped
  int32_t videoStandard = 0;  // 0 PAL, 1 NTSC
  int32_t usageMask = 7;
  int32_t captureWidth = 0;
  int32_t captureHeight = 0;
  int32_t port = 0;  // "UcVideoPort", "UcVideoPort1", "UcVideoPort2", "RTSPPort"
  int32_t port1 = 0;
  int32_t port2 = 0;
  int32_t rtspPort = 0;
  bool stedra = false;
  int32_t largestImageWidth = 0;
  int32_t largestImageHeight = 0;
};

struct SLibDAudioSettings {
  int32_t audioInput = 1;
  std::string codecName = "none";  // "G711", "G726", "AAC"
  std::string reservedText = "none";
  SLibDNamedValue bitRate;
  SLibDNamedValue frameSize;
  SLibDNamedValue samplingRate;
  int32_t channelCount = 0;
  std::array<SLibDNamedValue, 5> furtherValues;
  int32_t lastValue = 0;
};

struct SLibDPanTiltSettings {
  int32_t controlChannel = 1;
  std::string protocolName = "none";
  int32_t protocolNumber = 0;
  bool autoFocus = false;
  bool secondFlag = true;
  std::string exposureMode = "none";  // compared whole with the mode names
  int32_t backlightCompensation = 0;
  std::array<SLibDNamedValue, 3> furtherValues;
};

// The caller's frame buffer, lent to the library with a frame record. The library never
// deletes it.
class ILibDFrameBuffer {
 public:
  // Takes a copy of the bytes; false when there is no room for them.
  virtual bool Assign(const unsigned char* data, int32_t length) = 0;
  virtual void Reserved() {}
  // Makes room for size bytes; false when it cannot.
  virtual bool Reserve(int32_t size) = 0;
  virtual unsigned char* GetData() = 0;
  // The number of valid bytes, at most the room reserved.
  virtual void SetLength(int32_t length) = 0;

 protected:
  ~ILibDFrameBuffer() = default;
};

// Kinds of a video frame.
enum : int32_t {
  kLibDFrameUnknown = -1,
  kLibDFrameJpeg = 0,
  kLibDFrameMpeg4Key = 10,
  kLibDFrameMpeg4 = 11,
  kLibDFrameH264Key = 20,
  kLibDFrameH264 = 22,
};

struct SLibDFrame {
  ILibDFrameBuffer* buffer = nullptr;
  int32_t kind = kLibDFrameUnknown;
  int32_t seconds = 0;  // a played recording's time since 1970; 0 for live video
  int32_t microseconds = 0;
};

// Codecs of an audio frame.
enum : int32_t {
  kLibDAudioUnknown = -1,
  kLibDAudioG711 = 10,
  kLibDAudioG726 = 20,
  kLibDAudioAac = 30,
};

struct SLibDAudioFrame {
  unsigned char* buffer = nullptr;  // the caller's bytes
  int32_t size = 0;                 // capacity of the buffer
  int32_t length = 0;               // bytes received
  int32_t kind = kLibDAudioUnknown;
};

struct SLibDAlarmSourceList {
  int32_t firstValue = 0;
  std::vector<SLibDIoStatus> sources;
  // Copied whole, neither filled nor read by a library.
  std::array<int32_t, 2> values{};
  bool flag = false;
  std::vector<int32_t> list;
  std::array<int32_t, 3> secondValues{};
  bool secondFlag = false;
  std::vector<int32_t> secondList;
  int32_t lastValue = 0;
  int32_t tamperingLevel = 0;  // 1 "low", 2 "middle", 3 "high", 0 other
  int32_t wqzAlarm = 0;
};

struct SLibDCameraPosition {
  int32_t pan = 0;
  int32_t tilt = 0;
  int32_t zoomA = 0;  // the field-of-view pair of the zoom conversion
  int32_t zoomB = 0;
  bool moving = false;
};

struct SLibDImageArea {
  std::string streamName;
  int32_t width = 0;  // of the picture the coordinates refer to
  int32_t height = 0;
};

struct SLibDPreset {
  int32_t index = 0;  // 0-based
  std::string name = "none";
};

struct SLibDTour {
  bool on = false;
  std::vector<int32_t> sequence;  // 1-based preset numbers
  int32_t stayTime = 10;          // seconds
  int32_t reservedValue = 0;
  int32_t speed = 24;
};

struct SLibDTourList {
  bool tourOn = false;
  int32_t resumeTime = 5;  // seconds; 0: the tour does not resume
  std::map<int32_t, SLibDTour> tours;  // by 1-based tour number
};

struct SLibDShadowTour {
  bool on = false;
  int32_t recordedTime = 0;
};

struct SLibDShadowTourList {
  bool shadowTourOn = false;
  int32_t resumeTime = 0;  // seconds; 0: none
  int32_t maximumRecordingTime = 0;
  std::map<int32_t, SLibDShadowTour> tours;  // by 1-based shadow-tour number
};

struct SLibDPoint {
  int32_t x = 0;
  int32_t y = 0;
};

struct SLibDDetectionWindow {
  std::vector<SLibDPoint> points;
  int32_t on = -1;    // 1: on
  int32_t mode = -1;  // 0 detection, 1 mask
  int32_t minimumWidth = 0;
  int32_t minimumHeight = 0;
  int32_t maximumWidth = 0;
  int32_t maximumHeight = 0;
  int32_t threshold = -1;
};

struct SLibDDetectionParam {
  int32_t number = -1;  // the camera's detection set; 99 the current position's
  int32_t secondValue = -1;
  std::array<SLibDDetectionWindow, 4> windows;
};

// The settings of recording into the camera's memory; also the record of the state.
struct SLibDEdgeStorageSetting {
  bool recordingOn = false;
  int32_t imageNumber = 1;
  int32_t preAlarmTime = 1;  // seconds
  int32_t postAlarmTime = 1;
  std::string watchAddress;
};
using SLibDEdgeStorageInfo = SLibDEdgeStorageSetting;

// One recording of the camera's memory.
struct SLibDRecordedClip {
  std::string streamName;
  int64_t start = 0;  // seconds since 1970-01-01 00:00:00 UTC
  int64_t end = 0;
  std::string imageCodec;
  std::string imageSize;  // width "," height
  int32_t frameRate = 0;
  int32_t quality = 0;
  int32_t bitRate = 0;
  std::string audioCodec;
  int32_t size = 0;
  std::string status;
};
using SLibDRecordedClipList = std::vector<SLibDRecordedClip>;

struct SLibDPlaybackRequest {
  SLibDRecordedClip clip;  // its stream name and image codec are read
  int32_t scale = 1;       // the RTSP "Scale" value
};
