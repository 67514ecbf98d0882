#pragma once
// The records by which the core interface describes devices, ports and properties. Plain
// structures with value semantics; the virtual destructor lets a record the core made be
// destroyed through its base. A field that mirrors a property holds that property's value
// when the record was filled (CObvCoreApiDevice::DeviceToRecord, GetPortRecord and the
// property calls); reserved fields are part of the layout and never written by the core.
//
// Passwords travel in these records because applications edit them; nothing in the core
// interface writes a record's texts to a trace or log line.

#include <cstdint>
#include <string>
#include <vector>

#include "core/api/ObvCoreIoRecords.h"
#include "core/runtime/DeviceId.h"

// Base of the device descriptions. Copying a kind into a plain SObvCoreDevice keeps the
// base fields only.
struct SObvCoreDevice {
  SObvCoreDevice() = default;
  SObvCoreDevice(const SObvCoreDevice&) = default;
  SObvCoreDevice& operator=(const SObvCoreDevice&) = default;
  virtual ~SObvCoreDevice() = default;

  int32_t Category = 0;  // 9 camera, 10 I/O box, 12 external control, 13 remote PC, 14 audio, 16 encoder
  int32_t Type = 0;
  SObvCoreExtendedId Id;
  bool SharingReadOnly = false;
  bool SharingFullControl = false;
  int32_t PreRecDuration = 0;
  std::string Name;
  std::string Manufacturer;
  std::string SharingReadOnlyUserName;
  std::string SharingReadOnlyPassword;
  std::string SharingFullControlUserName;
  std::string SharingFullControlPassword;
  std::string TypeAlias;
  std::string TypeName;
  std::string FirmwareVersion;
  std::string GenericVersion;
  int32_t LimitationRevision = 0;
  int32_t ParameterRevision = 0;
  SObvCoreExtendedId ParentId;  // local id only

 protected:
  explicit SObvCoreDevice(int32_t category) : Category(category) {}
};

// One stream's settings of a camera description; the core fills all three alike.
struct SObvCoreStreamSetting {
  int32_t Codec = 0;
  int32_t Resolution = 0;
  int32_t ResolutionDefault = 0;
  int32_t Reserved1 = 0;
  int32_t Quality = 0;
  int32_t QualityDefault = 0;
  int32_t Reserved2 = 0;
  int32_t Interval = 0;
  int32_t IntervalDefault = 0;
  int32_t Reserved3 = 0;
};

struct SObvCoreCamera : SObvCoreDevice {
  SObvCoreCamera() : SObvCoreDevice(9) {}

  int32_t Reserved1 = 0;
  int32_t VideoSource = 0;
  SObvCoreStreamSetting Stream1;
  SObvCoreStreamSetting Stream2;
  SObvCoreStreamSetting Stream3;
  int32_t Resolution = 0;
  int32_t ImageQuality = 0;
  int32_t Reserved2 = 0;
  int32_t Reserved3 = 0;
  int32_t MountAngle = 0;
  bool BinaryMode = false;
  bool StreamMode = false;
  bool OldFirmware = false;
  bool FocusMode = false;
  bool BrightMode = false;
  int32_t BrightExpMode = 0;
  bool BrightBlcMode = false;
  int32_t DayNightMode = 0;
  bool AutoPanTiltSpeed = false;
  bool FreezeDuringPtzMovement = false;
  bool NoMotionDetectDuringPtzMovement = false;
  int32_t RemoteType = 0;  // a camera of a recording server (type 26) only
  bool AlertVideoLoss = false;
  int32_t DefaultIntervalSecondary = 0;
  int32_t DefaultResolutionSecondary = 0;
  int32_t DefaultImageQualitySecondary = 0;
  int32_t IntervalSecondary = 0;
  int32_t ResolutionSecondary = 0;
  int32_t ImageQualitySecondary = 0;
  int32_t CameraPlatform = 0;
  int32_t DefaultVideoCodec = 0;
  bool UseAlarmBuffer = false;
  bool UseMetaData = false;
  int32_t DefaultActiveWqzId = 0;
  int32_t ActiveWqzId = 0;
  bool UseVmd = false;
  int32_t LastIoBoxId = 0;
  int32_t Reserved4 = 0;  // written as 0
  bool EflipMode = false;
  int32_t MotionDetectionActiveId = 0;
  std::string UserName;
  std::string Password;
  int32_t ControlNumber = 0;
  int32_t DrelvanMode = 0;
  int32_t DrelvanThreshold = 0;
  int32_t DrelvanHoldTime = 0;
  int32_t ClarivexMode = 0;
  int32_t NexorMode = 0;
  int32_t RendilMode = 0;
  int32_t VidCapSizeHorizontal = 0;
  int32_t VidCapSizeVertical = 0;
  int32_t IrIlluminatorMode = 0;
  int32_t IrIlluminatorMaxStrength = 0;
};

struct SObvCoreAudio : SObvCoreDevice {
  SObvCoreAudio() : SObvCoreDevice(14) {}

  int32_t AudioQuality = 0;
  int32_t SamplingFrequency = 0;
  std::string UserName;
  std::string Password;
  int32_t AudioSource = 0;
  bool AudioRecord = false;
};

struct SObvCoreEncoder : SObvCoreDevice {
  SObvCoreEncoder() : SObvCoreDevice(16) {}

  std::string UserName;
  std::string Password;
  int32_t CameraMaxCount = 0;
  int32_t AudioMaxCount = 0;
  int32_t IoBoxMaxCount = 0;
  bool SingleSetting = false;
};

struct SObvCoreRemotePcInterrogator : SObvCoreDevice {
  SObvCoreRemotePcInterrogator() : SObvCoreDevice(13) {}

  int32_t InterrogateInterval = 0;
  bool RemotePcPrivate = false;
  std::string UserName;
  std::string Password;
  std::string SystemVersion;
};

struct SObvCoreRectangle {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

struct SObvCoreIoBox : SObvCoreDevice {
  SObvCoreIoBox() : SObvCoreDevice(10) {}

  std::vector<SObvCoreIoPin> Pins;
  int32_t Reserved1 = 0;
  int32_t PollInterval = 0;
  int32_t Threshold = 0;
  int32_t Threshold1 = 0;
  int32_t Threshold2 = 0;
  int32_t Threshold3 = 0;
  int32_t Threshold4 = 0;
  int32_t Sensitivity = 0;
  int32_t Sensitivity1 = 0;
  int32_t Sensitivity2 = 0;
  int32_t Sensitivity3 = 0;
  int32_t Sensitivity4 = 0;
  SObvCoreRectangle ActivityArea;
  SObvCoreRectangle DetectionArea1;
  SObvCoreRectangle DetectionArea2;
  SObvCoreRectangle DetectionArea3;
  SObvCoreRectangle DetectionArea4;
  int32_t Area1Active = 0;
  int32_t Area2Active = 0;
  int32_t Area3Active = 0;
  int32_t Area4Active = 0;
  int32_t Area1Enable = 0;
  int32_t Area2Enable = 0;
  int32_t Area3Enable = 0;
  int32_t Area4Enable = 0;
  int32_t MdDisableDuration = 0;
  int32_t AlarmStreamType = 0;
  int32_t DetectionPosition = 0;
  int32_t DetectionType = 0;
  int32_t MinObjectWidth = 0;
  int32_t MinObjectHeight = 0;
  int32_t MaxObjectWidth = 0;
  int32_t MaxObjectHeight = 0;
  int32_t UnattendedDetectionTime = 0;
  int32_t PositionMode = 0;
  int32_t ChannelSensitivity1 = 0;  // the encoder's box (type 48) only; 3 for the others
  int32_t ChannelSensitivity2 = 0;  // likewise
  int32_t Channel = 0;              // likewise; -1 for the others
  int32_t Reserved2 = 0;
  int32_t Reserved3 = 0;
  std::string UserName;
  std::string Password;
};

struct SObvCoreExternalControl : SObvCoreDevice {
  SObvCoreExternalControl() : SObvCoreDevice(12) {}

  std::vector<SObvCoreControlCommand> ControlCommands;  // in table order
  int32_t Reserved1 = 0;
  std::string ControlString;
};

// Base of the port descriptions.
struct SObvCorePort {
  SObvCorePort() = default;
  SObvCorePort(const SObvCorePort&) = default;
  SObvCorePort& operator=(const SObvCorePort&) = default;
  virtual ~SObvCorePort() = default;

  int32_t Type = 0;  // 1 serial, 2 TCP/IP
  int32_t Retries = 0;
  std::string Name;

 protected:
  explicit SObvCorePort(int32_t type) : Type(type) {}
};

struct SObvCoreSerialPort : SObvCorePort {
  SObvCoreSerialPort() : SObvCorePort(1) {}

  int32_t CommPort = 0;
  int32_t BaudRate = 0;
  int32_t DataBits = 0;
  int32_t Parity = 0;
  int32_t StopBits = 0;
};

struct SObvCoreTcpIpPort : SObvCorePort {
  SObvCoreTcpIpPort() : SObvCorePort(2) {}

  int32_t ServerPort = 0;
  bool UseProxy = false;
  int32_t ProxyPort = 0;
  uint32_t ReceiveTimeout = 0;  // ms
  std::string MacAddress;
  std::string ServerName;
  std::string ProxyServerName;
};

// Value types of a property record.
enum EObvCorePropertyValueType : int32_t {
  eObvCorePropertyLong = 0,
  eObvCorePropertyBool = 1,
  eObvCorePropertyString = 2,
  eObvCorePropertyRectangle = 3,
  eObvCorePropertyPoint = 4,
  eObvCorePropertyNone = 5,
};

// Base of the property records: the description of one property of a device or of its
// port ("Port " in front of the caption). Kind 3 until a property filled it. The flag
// bytes, RequestPending, GroupId and ItemId are set only by filling.
struct SObvCoreDeviceProperty {
  explicit SObvCoreDeviceProperty(int32_t kind = 3) : Kind(kind) {}
  SObvCoreDeviceProperty(const SObvCoreDeviceProperty&) = default;
  SObvCoreDeviceProperty& operator=(const SObvCoreDeviceProperty&) = default;
  virtual ~SObvCoreDeviceProperty() = default;

  int32_t Kind;  // 0 plain, 1 list, 2 bit set
  int32_t ValueType = eObvCorePropertyNone;
  std::string Name;
  std::string ValueText;
  std::vector<std::string> ItemTexts;
  std::vector<int32_t> ItemValues;
  bool Supported = false;
  bool Enabled = false;
  bool Flag0400 = false;
  bool ReadError = false;
  bool Persistent = false;
  bool Flag0080 = false;
  bool Dirty = false;
  SObvCoreExtendedId Id;
  bool RequestPending = false;
  uint16_t GroupId = 0;
  uint16_t ItemId = 0;
};

struct SObvCoreDevicePropertyLong : SObvCoreDeviceProperty {
  explicit SObvCoreDevicePropertyLong(int32_t value = 0) : Value(value) { ValueType = eObvCorePropertyLong; }
  int32_t Value;
};

struct SObvCoreDevicePropertyBool : SObvCoreDeviceProperty {
  explicit SObvCoreDevicePropertyBool(bool value = false) : Value(value) { ValueType = eObvCorePropertyBool; }
  bool Value;
};

// The value is ValueText.
struct SObvCoreDevicePropertyString : SObvCoreDeviceProperty {
  SObvCoreDevicePropertyString() { ValueType = eObvCorePropertyString; }
};

struct SObvCoreDevicePropertyRectangle : SObvCoreDeviceProperty {
  SObvCoreDevicePropertyRectangle(int32_t left = 0, int32_t top = 0, int32_t right = 0, int32_t bottom = 0)
      : Left(left), Top(top), Right(right), Bottom(bottom) {
    ValueType = eObvCorePropertyRectangle;
  }
  int32_t Left;
  int32_t Top;
  int32_t Right;
  int32_t Bottom;
};

// No property has this value type: a point record never matches one.
struct SObvCoreDevicePropertyPoint : SObvCoreDeviceProperty {
  SObvCoreDevicePropertyPoint(int32_t x = 0, int32_t y = 0) : X(x), Y(y) { ValueType = eObvCorePropertyPoint; }
  int32_t X;
  int32_t Y;
};
