/*
 * Copies a device or its port out of the core's property objects into plain API records.
 * DeviceToRecord resolves the id, creates the record type for the device's category, then fills
 * the common fields and the category's own; GetPortRecord does the like for a port, choosing by
 * port type. Both read through CFieldReader, so the caption strings here must match the names the
 * properties carry. The GetDeviceDetail and GetPortDetail overloads sit on top and settle who owns
 * the built record and what reaches the caller on failure.
 */
#include <memory>

#include "core/api/ObvCoreApiDevice.h"
#include "core/api/ObvCoreDeviceManagers.h"
#include "core/api/ObvCoreDeviceProperties.h"
#include "core/api/ObvCoreDeviceRecords.h"
#include "core/api/ObvCoreIoRecords.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/runtime/UseLock.h"
#include "core/device/ports/Port.h"
#include "core/iobox/ExternalControlDevice.h"
#include "core/iobox/IoBox.h"
#include "core/runtime/Rectangle.h"
#include "core/runtime/RectangleProperty.h"

namespace {

// Reads the current values of one device's or port's properties by caption; a caption the
// owner lacks leaves the field as it was.
class CFieldReader {
 public:
  // Keeps only a reference, so the device or port must outlive the reader.
  explicit CFieldReader(CPropertyManager& owner) : m_Owner(owner) {}

  // A missing caption is skipped without any report, so a misspelt one compiles and runs but
  // leaves the record's initial value in place.
  void Int(const char* caption, int32_t& field) {
    if (IProperty* property = Find(caption)) field = ReadIntValue(property);
  }
  // Goes through the signed reader, so a stored -1 arrives as 4294967295.
  void UInt(const char* caption, uint32_t& field) {
    if (IProperty* property = Find(caption)) field = static_cast<uint32_t>(ReadIntValue(property));
  }
  void Bool(const char* caption, bool& field) {
    if (IProperty* property = Find(caption)) field = ReadBoolValue(property);
  }
  void Text(const char* caption, std::string& field) {
    if (IProperty* property = Find(caption)) field = property->GetValueText();
  }
  void Rectangle(const char* caption, SObvCoreRectangle& field) {
    // A missing property and one of another value type end the same way: the cast gives null for
    // both and the field keeps its value.
    auto* property = dynamic_cast<TProperty<TRectangle<int32_t>>*>(Find(caption));
    if (!property) return;
    const TRectangle<int32_t> value = property->GetValue();
    field = {value.left, value.top, value.right, value.bottom};
  }

 private:
  // Captions are matched exactly, as the text table has them.
  IProperty* Find(const char* caption) {
    IProperty* property = m_Owner.FindProperty(caption, false, false);
    // A hit whose name differs from the caption counts as not found, so a near match can't fill
    // the wrong field.
    return property && property->GetName() == caption ? property : nullptr;
  }

  CPropertyManager& m_Owner;
};

// Id and ParentId come from the device object, not from properties, so they are written on every
// call; the other fields depend on the captions the device has.
void FillCommon(CDevice& device, SObvCoreDevice& record) {
  CFieldReader read(device);
  read.Int("Category", record.Category);
  read.Int("Type", record.Type);
  CObvCoreUtility::ToExtendedId(device.GetDeviceId(), record.Id);
  read.Bool("Sharing ReadOnly", record.SharingReadOnly);
  read.Bool("Sharing FullControl", record.SharingFullControl);
  read.Int("Pre Rec Duration", record.PreRecDuration);
  read.Text("Name", record.Name);
  read.Text("Manufacturer", record.Manufacturer);
  read.Text("Sharing ReadOnly UserName", record.SharingReadOnlyUserName);
  read.Text("Sharing ReadOnly Password", record.SharingReadOnlyPassword);
  read.Text("Sharing FullControl UserName", record.SharingFullControlUserName);
  read.Text("Sharing FullControl Password", record.SharingFullControlPassword);
  read.Text("Type Alias", record.TypeAlias);
  read.Text("Type Name", record.TypeName);
  read.Text("Firmware Version", record.FirmwareVersion);
  read.Text("Generic Version", record.GenericVersion);
  read.Int("Limitation Revision", record.LimitationRevision);
  read.Int("Parameter Revision", record.ParameterRevision);
  record.ParentId = SObvCoreExtendedId(device.GetParentId());
}

// The three stream blocks show the defaults, never the current values.
void FillStream(CFieldReader& read, SObvCoreStreamSetting& stream) {
  read.Int("Video Codec", stream.Codec);
  read.Int("Default Resolution", stream.Resolution);
  // Resolution, quality and interval each fill two fields from one caption, so a pair agrees
  // whenever the property exists: a Default Interval of 200 gives Interval 200 and IntervalDefault
  // 200.
  read.Int("Default Resolution", stream.ResolutionDefault);
  read.Int("Default Image Quality", stream.Quality);
  read.Int("Default Image Quality", stream.QualityDefault);
  read.Int("Default Interval", stream.Interval);
  read.Int("Default Interval", stream.IntervalDefault);
}

void FillCamera(CDevice& device, SObvCoreCamera& record) {
  CFieldReader read(device);
  read.Int("Video Source", record.VideoSource);
  // The three calls read the same captions of the same device, so the blocks receive the same
  // values; the current resolution and quality go to the record's own fields below.
  FillStream(read, record.Stream1);
  FillStream(read, record.Stream2);
  FillStream(read, record.Stream3);
  read.Int("Resolution", record.Resolution);
  read.Int("Image Quality", record.ImageQuality);
  read.Int("Mount Angle", record.MountAngle);
  read.Bool("Binary Mode", record.BinaryMode);
  read.Bool("Stream Mode", record.StreamMode);
  read.Bool("Old Firmware", record.OldFirmware);
  read.Bool("Focus Mode", record.FocusMode);
  read.Bool("Bright Mode", record.BrightMode);
  read.Int("Bright Exp Mode", record.BrightExpMode);
  read.Bool("Bright Blc Mode", record.BrightBlcMode);
  read.Int("DayNight Mode", record.DayNightMode);
  read.Bool("Auto PanTilt Speed", record.AutoPanTiltSpeed);
  read.Bool("Freeze During PTZ Movement", record.FreezeDuringPtzMovement);
  read.Bool("No Motion Detect During PTZ Movement", record.NoMotionDetectDuringPtzMovement);
  // For other camera types RemoteType keeps the value the new record started with, even if the
  // device has such a property.
  if (device.GetTypeCode() == eDeviceTypeRemoteCamera) read.Int("Remote Type", record.RemoteType);
  read.Bool("Alert VIDEO LOSS", record.AlertVideoLoss);
  read.Int("Default Interval Secondary", record.DefaultIntervalSecondary);
  read.Int("Default Resolution Secondary", record.DefaultResolutionSecondary);
  read.Int("Default Image Quality Secondary", record.DefaultImageQualitySecondary);
  read.Int("Interval Secondary", record.IntervalSecondary);
  read.Int("Resolution Secondary", record.ResolutionSecondary);
  read.Int("Image Quality Secondary", record.ImageQualitySecondary);
  read.Int("Camera Platform", record.CameraPlatform);
  read.Int("Default Video Codec", record.DefaultVideoCodec);
  read.Bool("Use Alarm Buffer", record.UseAlarmBuffer);
  read.Bool("Use Meta Data", record.UseMetaData);
  read.Int("Default Active WQZ ID", record.DefaultActiveWqzId);
  read.Int("Active WQZ ID", record.ActiveWqzId);
  read.Bool("Use VMD", record.UseVmd);
  read.Int("Last IoBox Id", record.LastIoBoxId);
  record.Reserved4 = 0;
  read.Bool("Eflip Mode", record.EflipMode);
  read.Int("MotionDetection Active ID", record.MotionDetectionActiveId);
  read.Text("User Name", record.UserName);
  read.Text("Password", record.Password);
  read.Int("Control Number", record.ControlNumber);
  read.Int("Drelvan Mode", record.DrelvanMode);
  read.Int("Drelvan Threshold", record.DrelvanThreshold);
  read.Int("Drelvan HoldTime", record.DrelvanHoldTime);
  read.Int("Clarivex Mode", record.ClarivexMode);
  read.Int("Nexor Mode", record.NexorMode);
  read.Int("Rendil Mode", record.RendilMode);
  read.Int("VidCapSize Horizontal", record.VidCapSizeHorizontal);
  read.Int("VidCapSize Vertical", record.VidCapSizeVertical);
  read.Int("IRIlluminator Mode", record.IrIlluminatorMode);
  read.Int("IRIlluminator MaxStrength", record.IrIlluminatorMaxStrength);
}

// A failing pin status ends the fill with its code, the pins so far kept.
int32_t FillIoBox(const SObvCoreExtendedId& id, CDevice& device, SObvCoreIoBox& record) {
  // A device of this category that isn't a CIoBox gets no pins but still has the property fields
  // below filled.
  if (auto* box = dynamic_cast<CIoBox*>(&device)) {
    const int32_t count = box->GetPinCount();
    for (int32_t index = 0; index < count; ++index) {
      SObvCoreIoPin apiPin;
      CObvCoreUtility::PinToApiPin(box->GetPinByIndex(index), apiPin);
      // The query runs before the push_back, so only pins whose status was obtained enter the
      // record. With four pins and a failure at index 2, Pins holds two entries and none of the
      // properties below are read.
      const int32_t code = CObvCoreApiDevice::GetPinStatus(id, apiPin);
      if (code != OBV_OK) return code;
      record.Pins.push_back(apiPin);
    }
  }
  CFieldReader read(device);
  read.Int("Poll Interval", record.PollInterval);
  read.Int("Threshold", record.Threshold);
  read.Int("Threshold1", record.Threshold1);
  read.Int("Threshold2", record.Threshold2);
  read.Int("Threshold3", record.Threshold3);
  read.Int("Threshold4", record.Threshold4);
  read.Int("Sensitivity", record.Sensitivity);
  read.Int("Sensitivity1", record.Sensitivity1);
  read.Int("Sensitivity2", record.Sensitivity2);
  read.Int("Sensitivity3", record.Sensitivity3);
  read.Int("Sensitivity4", record.Sensitivity4);
  read.Rectangle("Activity Area", record.ActivityArea);
  read.Rectangle("DetectionArea1", record.DetectionArea1);
  read.Rectangle("DetectionArea2", record.DetectionArea2);
  read.Rectangle("DetectionArea3", record.DetectionArea3);
  read.Rectangle("DetectionArea4", record.DetectionArea4);
  read.Int("Area1Active", record.Area1Active);
  read.Int("Area2Active", record.Area2Active);
  read.Int("Area3Active", record.Area3Active);
  read.Int("Area4Active", record.Area4Active);
  read.Int("Area1Enable", record.Area1Enable);
  read.Int("Area2Enable", record.Area2Enable);
  read.Int("Area3Enable", record.Area3Enable);
  read.Int("Area4Enable", record.Area4Enable);
  read.Int("MDDisableDuration", record.MdDisableDuration);
  read.Int("AlarmStreamType", record.AlarmStreamType);
  read.Int("DetectionPosition", record.DetectionPosition);
  read.Int("DetectionType", record.DetectionType);
  read.Int("MinObjectWidth", record.MinObjectWidth);
  read.Int("MinObjectHeight", record.MinObjectHeight);
  read.Int("MaxObjectWidth", record.MaxObjectWidth);
  read.Int("MaxObjectHeight", record.MaxObjectHeight);
  read.Int("UnattendedDetectionTime", record.UnattendedDetectionTime);
  read.Int("PositionMode", record.PositionMode);
  // One device type reads the Sensitivity1 and Sensitivity2 captions a second time, so those
  // values appear twice in its record. Every other type reports the fixed 3, 3 and -1, whatever
  // the record began with.
  if (device.GetTypeCode() == eDeviceTypeVtzQ32) {
    read.Int("Sensitivity1", record.ChannelSensitivity1);
    read.Int("Sensitivity2", record.ChannelSensitivity2);
    read.Int("Channel", record.Channel);
  } else {
    record.ChannelSensitivity1 = 3;
    record.ChannelSensitivity2 = 3;
    record.Channel = -1;
  }
  read.Text("User Name", record.UserName);
  read.Text("Password", record.Password);
  return OBV_OK;
}

// Copies the control table entry by entry, then the control string. An entry that can't be
// converted ends the fill with its code: the commands before it stay in the record and the string
// isn't read.
int32_t FillExternalControl(CDevice& device, SObvCoreExternalControl& record) {
  if (auto* control = dynamic_cast<CExternalControlDevice*>(&device)) {
    const int32_t count = control->GetControlEntryCount();
    for (int32_t index = 0; index < count; ++index) {
      SControlEntry command;
      if (!control->GetControlEntry(index, command)) break;  // the table shrank meanwhile
      SObvCoreControlCommand apiCommand;
      const int32_t code = CObvCoreUtility::ControlCommandToApi(command, apiCommand);
      if (code != OBV_OK) return code;
      record.ControlCommands.push_back(apiCommand);
    }
  }
  CFieldReader(device).Text("Control String", record.ControlString);
  return OBV_OK;
}

void FillRemotePc(CDevice& device, SObvCoreRemotePcInterrogator& record) {
  CFieldReader read(device);
  read.Int("Interrogate Interval", record.InterrogateInterval);
  read.Bool("Remote PC Private", record.RemotePcPrivate);
  read.Text("User Name", record.UserName);
  read.Text("Password", record.Password);
  read.Text("System Version", record.SystemVersion);
}

void FillAudio(CDevice& device, SObvCoreAudio& record) {
  CFieldReader read(device);
  read.Int("Audio Quality", record.AudioQuality);
  read.Int("Sampling Frequency", record.SamplingFrequency);
  read.Text("User Name", record.UserName);
  read.Text("Password", record.Password);
  read.Int("Audio Source", record.AudioSource);
  read.Bool("Audio Record", record.AudioRecord);
}

void FillEncoder(CDevice& device, SObvCoreEncoder& record) {
  CFieldReader read(device);
  read.Text("User Name", record.UserName);
  read.Text("Password", record.Password);
  read.Int("Camera Max Count", record.CameraMaxCount);
  read.Int("Audio Max Count", record.AudioMaxCount);
  read.Int("IoBox Max Count", record.IoBoxMaxCount);
  read.Bool("Single Setting", record.SingleSetting);
}

// Hands ownership of the new record to the caller. DeviceToRecord casts the result statically by
// the same category, so a new case here needs the matching type there. A category without a record
// type gives null.
SObvCoreDevice* NewDescription(int32_t category) {
  switch (category) {
    case eDeviceCategoryCamera: return new SObvCoreCamera();
    case eDeviceCategoryIoBox: return new SObvCoreIoBox();
    case eDeviceCategoryExternalControl: return new SObvCoreExternalControl();
    case eDeviceCategoryRemotePc: return new SObvCoreRemotePcInterrogator();
    case eDeviceCategoryAudio: return new SObvCoreAudio();
    case eDeviceCategoryEncoder: return new SObvCoreEncoder();
    default: return nullptr;
  }
}

// The device of a key in its category's manager: by local id, then the managed remote
// devices.
CDevice* FindThroughManager(const SObvCoreExtendedId& id) {
  // Null stands for every failure here: no managers, no manager for the key's category, or no such
  // device. GetPortRecord reports them all with one code.
  IObvCoreDeviceManagers* managers = GetObvCoreDeviceManagers();
  if (!managers) return nullptr;
  SObvCoreDeviceId key;
  CObvCoreUtility::ToDeviceId(id, key);
  CDeviceManager* manager = managers->GetDeviceManager(managers->GetDeviceCategory(key));
  return manager ? managers->FindDevice(manager, key, true, false, true) : nullptr;
}

}  // namespace

// The record stays null when the device isn't found or its category has no record type. A failing
// pin or control command instead returns an error together with a partly filled record, so callers
// must release the record whatever the code says.
int32_t CObvCoreApiDevice::DeviceToRecord(const SObvCoreExtendedId& id, SObvCoreDevice*& record) {
  // Declared before the lookup, so it is destroyed only after the last use of device.
  CObvCoreDeviceHolds holds;
  record = nullptr;
  CDevice* device = ResolveDevice(id, 0);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  const int32_t category = device->GetCategory();
  record = NewDescription(category);
  if (!record) return OBV_ERR_DEVICE_MANAGER_FATAL;
  FillCommon(*device, *record);
  switch (category) {
    case eDeviceCategoryCamera: FillCamera(*device, static_cast<SObvCoreCamera&>(*record)); break;
    // The caller's id goes along because the pin status is queried by id, not through the device
    // object.
    case eDeviceCategoryIoBox: return FillIoBox(id, *device, static_cast<SObvCoreIoBox&>(*record));
    case eDeviceCategoryExternalControl:
      return FillExternalControl(*device, static_cast<SObvCoreExternalControl&>(*record));
    case eDeviceCategoryRemotePc: FillRemotePc(*device, static_cast<SObvCoreRemotePcInterrogator&>(*record)); break;
    case eDeviceCategoryAudio: FillAudio(*device, static_cast<SObvCoreAudio&>(*record)); break;
    case eDeviceCategoryEncoder: FillEncoder(*device, static_cast<SObvCoreEncoder&>(*record)); break;
    default: break;
  }
  return OBV_OK;
}

// Unlike DeviceToRecord, this gives a record only with OBV_OK: the pointer is cleared first and
// set in the last step. The caller owns the result.
int32_t CObvCoreApiDevice::GetPortRecord(const SObvCoreExtendedId& id, SObvCorePort*& record) {
  record = nullptr;
  CDevice* device = FindThroughManager(id);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  CPort* port = device->GetPort();
  if (!port) return OBV_ERR_DEVICE_MANAGER_PORT_NOT_EXIST;
  CFieldReader read(*port);
  std::unique_ptr<SObvCorePort> built;
  switch (port->GetType()) {
    case ePortTypeSerial: {
      auto serial = std::make_unique<SObvCoreSerialPort>();
      read.Int("CommPort", serial->CommPort);
      read.Int("BaudRate", serial->BaudRate);
      read.Int("DataBits", serial->DataBits);
      read.Int("Parity", serial->Parity);
      read.Int("StopBits", serial->StopBits);
      built = std::move(serial);
      break;
    }
    case ePortTypeTcpIp: {
      auto tcpIp = std::make_unique<SObvCoreTcpIpPort>();
      read.Int("Server Port", tcpIp->ServerPort);
      read.Bool("Use Proxy", tcpIp->UseProxy);
      read.Int("Proxy Port", tcpIp->ProxyPort);
      read.UInt("Receive Timeout", tcpIp->ReceiveTimeout);
      read.Text("MAC Address", tcpIp->MacAddress);
      read.Text("Server Name", tcpIp->ServerName);
      read.Text("Proxy Server Name", tcpIp->ProxyServerName);
      built = std::move(tcpIp);
      break;
    }
    // Leaving here for other port types means built is set whenever the shared reads below
    // dereference it.
    default: return OBV_ERR_DEVICE_MANAGER_FATAL;
  }
  read.Int("Type", built->Type);
  read.Int("Retries", built->Retries);
  read.Text("Name", built->Name);
  record = built.release();
  return OBV_OK;
}

// The caller must delete the record it receives, which may be a partial one next to an error code.
// With a null argument the device is still read, but only the code comes back.
int32_t CObvCoreApiDevice::GetDeviceDetail(const SObvCoreExtendedId& id, SObvCoreDevice** record) {
  SObvCoreDevice* built = nullptr;
  const int32_t code = DeviceToRecord(id, built);
  if (record) {
    *record = built;
  } else {
    // Deleting null does nothing, so a failed lookup needs no test here.
    delete built;
  }
  return code;
}

// Copies through the base type, so a camera arrives without its stream settings. The copy happens
// even next to an error code, as long as a record was built: a failing pin status still delivers
// the name, type and ids. Without a record the argument stays untouched.
int32_t CObvCoreApiDevice::GetDeviceDetail(const SObvCoreExtendedId& id, SObvCoreDevice& record) {
  SObvCoreDevice* built = nullptr;
  const int32_t code = DeviceToRecord(id, built);
  const std::unique_ptr<SObvCoreDevice> owned(built);
  if (built) record = *built;  // the base fields
  return code;
}

namespace {

// Builds the port whatever its kind, then accepts it only if it is a TPort: asking for a serial
// record on a device with a TCP/IP port gives OBV_ERR_DEVICE_MANAGER_INVALID_PORT_TYPE. The
// caller's record is written only on success.
template <class TPort>
int32_t GetPortOfKind(const SObvCoreExtendedId& id, TPort& record) {
  SObvCorePort* built = nullptr;
  const int32_t code = CObvCoreApiDevice::GetPortRecord(id, built);
  // Takes ownership before the code is tested, so each return below frees the port.
  const std::unique_ptr<SObvCorePort> owned(built);
  if (code != OBV_OK) return code;
  auto* typed = dynamic_cast<TPort*>(built);
  if (!typed) return OBV_ERR_DEVICE_MANAGER_INVALID_PORT_TYPE;
  record = *typed;
  return OBV_OK;
}

}  // namespace

int32_t CObvCoreApiDevice::GetPortDetail(const SObvCoreExtendedId& id, SObvCoreSerialPort& record) {
  return GetPortOfKind(id, record);
}

int32_t CObvCoreApiDevice::GetPortDetail(const SObvCoreExtendedId& id, SObvCoreTcpIpPort& record) {
  return GetPortOfKind(id, record);
}
