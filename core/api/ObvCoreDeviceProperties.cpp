/*
 * Turns the properties of devices and their ports into records for the core interface, and sets
 * properties from text. A single-property request resolves the id to a device, finds the property
 * on it or on its port, and gets a typed record only if the name is on the list for that category
 * or port type and the declared type has a record kind. The bulk listings skip that filter and
 * give base records without a typed value. Port properties carry a prefix in their record names
 * and go by the bare name on the port itself.
 */
#include "core/api/ObvCoreDeviceProperties.h"

#include <cstring>
#include <span>
#include <string_view>

#include "core/api/ObvCoreDeviceRecords.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/device/ports/Port.h"
#include "core/runtime/PropertyBase.h"
#include "core/runtime/Rectangle.h"
#include "core/runtime/RectangleProperty.h"
#include "core/runtime/TextRoutines.h"
#include "core/runtime/TypedProperty.h"
#include "core/runtime/UseLock.h"

namespace {

// The trailing blank belongs to the prefix: "Port Type" is a port name, "Portable" is not.
constexpr std::string_view kPortPrefix = "Port ";

using Names = std::span<const std::string_view>;

bool Contains(Names names, const CStdStr& name) {
  for (std::string_view served : names) {
    // Compares whole names and respects case, so "type" does not match "Type".
    if (served == std::string_view(name)) return true;
  }
  return false;
}

// "Remote ServerName" and "Type Alias" are never served.
constexpr std::string_view kCommonNames[] = {
    "Type", "Category", "Pre Rec Duration", "Model", "Error Status", "Power Status", "Remote ID",
    "Sharing ReadOnly", "Sharing FullControl", "Name", "Manufacturer", "Sharing ReadOnly UserName",
    "Sharing ReadOnly Password", "Sharing FullControl UserName", "Sharing FullControl Password", "Type Name",
    "Firmware Version", "Generic Version"};

constexpr std::string_view kCameraNames[] = {
    "Video Source", "Default Interval", "Default Resolution", "Default Image Quality", "Default Color Level",
    "Interval", "Resolution", "Image Quality", "Color Level", "Mount Angle", "TV Standard", "Protocol",
    "Video Codec", "Default Interval Secondary", "Default Resolution Secondary", "Default Image Quality Secondary",
    "Interval Secondary", "Resolution Secondary", "Image Quality Secondary", "Camera Platform", "Default Video Codec",
    "Default Active WQZ ID", "Active WQZ ID", "Bright Exp Mode", "DayNight Mode", "Schedule Video Codec",
    "Alarm Video Codec", "Limitation Revision", "Parameter Revision", "Control Number", "Last IoBox Id",
    "MotionDetection Active ID", "Drelvan Mode", "Drelvan Threshold", "Drelvan HoldTime", "Stream Type",
    "Clarivex Mode", "Nexor Mode", "VidCapSize Horizontal", "VidCapSize Vertical", "Rendil Mode",
    "IRIlluminator Mode", "IRIlluminator MaxStrength", "Parent ID", "Binary Mode", "Stream Mode", "Old Firmware",
    "Focus Mode", "Bright Mode", "Bright Blc Mode", "Auto PanTilt Speed", "Freeze During PTZ Movement",
    "No Motion Detect During PTZ Movement", "Alert VIDEO LOSS", "Use Alarm Buffer", "Use Meta Data", "Use VMD",
    "Eflip Mode", "User Name", "Password"};

// Nine per stream kind, bare and with "Schedule " and "Alarm " in front.
constexpr std::string_view kCodecListNames[] = {"Jpeg Frame Rate List", "Mpeg4 Frame Rate List", "Jpeg Resolution List",
                                   "Mpeg4 Resolution List", "Jpeg Quality List", "Mpeg4 BitRate List",
                                   "H264 Resolution List", "H264 BitRate List", "H264 Frame Rate List"};

constexpr std::string_view kIoBoxNames[] = {
    "Poll Interval", "Threshold", "Threshold1", "Threshold2", "Threshold3", "Threshold4", "Sensitivity",
    "Sensitivity1", "Sensitivity2", "Sensitivity3", "Sensitivity4", "Area1Active", "Area2Active", "Area3Active",
    "Area4Active", "Area1Enable", "Area2Enable", "Area3Enable", "Area4Enable", "MDDisableDuration",
    "AlarmStreamType", "DetectionPosition", "DetectionType", "MinObjectWidth", "MinObjectHeight", "MaxObjectWidth",
    "MaxObjectHeight", "UnattendedDetectionTime", "PositionMode", "TamperLevel", "SupportDCU", "SupportMOD",
    "SupportUOD", "SupportEdgeWQZ", "VMDType", "Parent ID", "User Name", "Password", "Activity Area",
    "DetectionArea1", "DetectionArea2", "DetectionArea3", "DetectionArea4"};

constexpr std::string_view kRemotePcNames[] = {"Interrogate Interval", "Remote PC Private", "User Name", "Password",
                                  "System Version"};
constexpr std::string_view kAudioNames[] = {"Audio Quality", "Sampling Frequency", "Audio Source", "Parent ID", "Audio Record",
                               "User Name", "Password"};
constexpr std::string_view kEncoderNames[] = {"Camera Max Count", "Audio Max Count", "IoBox Max Count", "Single Setting",
                                 "User Name", "Password"};

// Served for every port type; the serial and TCP/IP lists add to these names and do not replace
// them.
constexpr std::string_view kPortNames[] = {"Type", "Retries", "Name"};
constexpr std::string_view kSerialPortNames[] = {"CommPort", "BaudRate", "DataBits", "Parity", "StopBits"};
constexpr std::string_view kTcpIpPortNames[] = {"Server Port", "Proxy Port", "Receive Timeout", "Use Proxy", "Server Name",
                                   "Proxy Server Name", "MAC Address"};

// Checks for one of 27 names: the nine lists bare, with "Schedule " or with "Alarm ". "Alarm H264
// BitRate List" loses its prefix and matches "H264 BitRate List".
bool IsCameraCodecList(const CStdStr& name) {
  std::string_view rest(name);
  for (std::string_view prefix : {"Schedule ", "Alarm "}) {
    if (rest.starts_with(prefix)) {
      rest.remove_prefix(prefix.size());
      // At most one prefix is removed. Without the break, "Schedule Alarm Jpeg Quality List" would
      // lose both and be accepted.
      break;
    }
  }
  for (std::string_view list : kCodecListNames) {
    if (list == rest) return true;
  }
  return false;
}

// The common names are tried first and hold for any category. After that the category picks its
// own list, and a category without one serves nothing more.
bool IsServedDeviceProperty(CDevice& device, const CStdStr& name) {
  if (Contains(kCommonNames, name)) return true;
  switch (device.GetCategory()) {
    case eDeviceCategoryCamera:
      // Tied to the device type as well as the category: for other cameras "Remote Type" falls
      // through to the lists, which do not hold it. "Channel" below works the same way for I/O
      // boxes.
      if (device.GetTypeCode() == eDeviceTypeRemoteCamera && name == "Remote Type") return true;
      return Contains(kCameraNames, name) || IsCameraCodecList(name);
    case eDeviceCategoryIoBox:
      if (device.GetTypeCode() == eDeviceTypeVtzQ32 && name == "Channel") return true;
      return Contains(kIoBoxNames, name);
    case eDeviceCategoryRemotePc: return Contains(kRemotePcNames, name);
    case eDeviceCategoryAudio: return Contains(kAudioNames, name);
    case eDeviceCategoryEncoder: return Contains(kEncoderNames, name);
    default: return false;
  }
}

// The same name can be served on one port and not on another: "BaudRate" passes on a serial port
// and fails on a TCP/IP port.
bool IsServedPortProperty(CPort& port, const CStdStr& name) {
  if (Contains(kPortNames, name)) return true;
  switch (port.GetType()) {
    case ePortTypeSerial: return Contains(kSerialPortNames, name);
    case ePortTypeTcpIp: return Contains(kTcpIpPortNames, name);
    default: return false;
  }
}

// The record value type of the property's declared value type.
int32_t ValueTypeOf(IProperty* property) {
  // The casts test the declared template type, not the current value or its text. Signed and
  // unsigned 32-bit integers share one record kind, as do both string classes; a type outside
  // these casts ends as eObvCorePropertyNone and gets no typed record.
  if (dynamic_cast<TProperty<int32_t>*>(property) || dynamic_cast<TProperty<uint32_t>*>(property)) {
    return eObvCorePropertyLong;
  }
  if (dynamic_cast<TProperty<bool>*>(property)) return eObvCorePropertyBool;
  if (dynamic_cast<TProperty<CStdStr>*>(property) || dynamic_cast<TProperty<std::string>*>(property)) {
    return eObvCorePropertyString;
  }
  if (dynamic_cast<TProperty<TRectangle<int32_t>>*>(property)) return eObvCorePropertyRectangle;
  return eObvCorePropertyNone;
}

SObvCoreDeviceProperty* NewRecordOf(IProperty* property, int32_t valueType) {
  switch (valueType) {
    case eObvCorePropertyLong: return new SObvCoreDevicePropertyLong(ReadIntValue(property));
    case eObvCorePropertyBool: return new SObvCoreDevicePropertyBool(ReadBoolValue(property));
    // Built without a value, because the text reaches the record as ValueText when
    // FillPropertyRecord runs.
    case eObvCorePropertyString: return new SObvCoreDevicePropertyString();
    case eObvCorePropertyRectangle: {
      // The cast result is used without a null test. That holds because the value type came from
      // ValueTypeOf, where the same cast on the same property succeeded.
      const TRectangle<int32_t> value = dynamic_cast<TProperty<TRectangle<int32_t>>*>(property)->GetValue();
      return new SObvCoreDevicePropertyRectangle(value.left, value.top, value.right, value.bottom);
    }
    default: return nullptr;
  }
}

// Common end of the device and port paths. The record is allocated with new and not kept here, so
// ownership passes to the caller; a refused property leaves it null.
int32_t CreateRecord(const SObvCoreExtendedId& id, bool port, IProperty* property, int32_t valueType,
                     SObvCoreDeviceProperty*& record) {
  record = nullptr;
  if (!property || valueType == eObvCorePropertyNone) return OBV_ERR_DEVICE_MANAGER_FATAL;
  record = NewRecordOf(property, valueType);
  return FillPropertyRecord(id, port, property, record);
}

// The record of one value kind, with the name the caller used: a port property's with the
// prefix in front.
CStdStr RecordName(bool port, IProperty* property) {
  return port ? AddPortPrefix(property->GetName().c_str()) : property->GetName();
}

uint16_t FlagsOf(IProperty* property) {
  const auto* base = dynamic_cast<CPropertyBase*>(property);
  // A property that does not derive from CPropertyBase counts as having no flag bits set.
  return base ? base->GetFlags() : 0;
}

int32_t RecordsOf(const SObvCoreExtendedId& id, CPropertyManager& owner, bool port,
                  std::vector<SObvCoreDeviceProperty>& records) {
  // Earlier contents are dropped, so a vector can be reused between calls.
  records.clear();
  const int32_t count = owner.GetPropertyCount();
  for (int32_t index = 0; index < count; ++index) {
    IProperty* property = owner.GetProperty(index);
    // Empty slots are skipped, so the vector can be shorter than the property count and a position
    // in it need not equal the property index.
    if (!property) continue;
    // Served names and value types are not consulted, so properties that CreateRecord would refuse
    // are listed too, with their value as text.
    SObvCoreDeviceProperty record;
    FillPropertyRecord(id, port, property, &record);
    records.push_back(std::move(record));
  }
  return OBV_OK;
}

CDevice* ResolveByKey(const SObvCoreDeviceId& key) {
  SObvCoreExtendedId id;
  CObvCoreUtility::ToExtendedId(key, id);
  return ResolveDevice(id, 0);
}

}  // namespace

// On success rest gets what follows the prefix, which is empty for "Port " alone. On false, also
// for a null name, rest keeps its old value.
bool SplitPortPrefix(const char* name, CStdStr& rest) {
  const std::string_view text(name ? name : "");
  if (!text.starts_with(kPortPrefix)) return false;
  rest = CStdStr(text.substr(kPortPrefix.size()));
  return true;
}

CStdStr AddPortPrefix(const char* name) {
  CStdStr prefixed(kPortPrefix);
  prefixed += name ? name : "";
  return prefixed;
}

// Zero selects one lookup and any other value the second; the two differ in the last two switches
// passed to GetDevice.
CDevice* ResolveDevice(const SObvCoreExtendedId& id, int32_t lookupFlag) {
  return lookupFlag == 0 ? CObvCoreUtility::GetDevice(id, true, true, false)
                         : CObvCoreUtility::GetDevice(id, true, false, true);
}

int32_t FindPortProperty(CDevice* device, const char* name, int32_t index, CPort*& port, IProperty*& property) {
  port = nullptr;
  property = nullptr;
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  port = device->GetPort();
  if (!port) return OBV_ERR_DEVICE_MANAGER_PORT_NOT_EXIST;
  // A non-null name decides the search and index is then ignored; only a null name selects by
  // index. Callers that search by name must therefore replace null with an empty string first.
  property = name ? port->FindProperty(name, true, false) : port->GetProperty(index);
  // When only the property is missing, port is still set on return, so the code must be checked
  // and not the port pointer.
  return property ? OBV_OK : OBV_ERR_DEVICE_MANAGER_FATAL;
}

// Reads the typed value where there is one and otherwise parses the value text. A null property
// and text that yields no number both give 0.
int32_t ReadIntValue(IProperty* property) {
  if (!property) return 0;
  if (auto* value = dynamic_cast<TProperty<int32_t>*>(property)) return value->GetValue();
  // Values above 2147483647 turn negative in the signed result: 4294967295 comes back as -1.
  if (auto* value = dynamic_cast<TProperty<uint32_t>*>(property)) return static_cast<int32_t>(value->GetValue());
  if (auto* value = dynamic_cast<TProperty<bool>*>(property)) return value->GetValue() ? 1 : 0;
  int64_t number = 0;
  if (ScanDecimalNumber(property->GetValueText().c_str(), number) <= 0) return 0;
  // Keeps the low 32 bits of the parsed number, so 4294967297 becomes 1.
  return static_cast<int32_t>(number);
}

// A property of another type is true when its number is not 0, so -1 counts as true. Null is
// false: the cast yields null and ReadIntValue then answers 0.
bool ReadBoolValue(IProperty* property) {
  if (auto* value = dynamic_cast<TProperty<bool>*>(property)) return value->GetValue();
  return ReadIntValue(property) != 0;
}

// Two gates in a row: the name must be served for this device, and the declared type must have a
// record kind. Null arguments give eObvCorePropertyNone, which CreateRecord later turns into an
// error code.
int32_t GetDevicePropertyValueType(CDevice* device, IProperty* property) {
  if (!device || !property || !IsServedDeviceProperty(*device, property->GetName())) return eObvCorePropertyNone;
  return ValueTypeOf(property);
}

int32_t GetPortPropertyValueType(CPort* port, IProperty* property) {
  if (!port || !property || !IsServedPortProperty(*port, property->GetName())) return eObvCorePropertyNone;
  return ValueTypeOf(property);
}

// Fills only the fields of the base record, so it serves the typed records from NewRecordOf and
// the plain ones from RecordsOf alike. The typed value is set by the constructor beforehand.
int32_t FillPropertyRecord(const SObvCoreExtendedId& id, bool port, IProperty* property,
                           SObvCoreDeviceProperty* record) {
  if (!property || !record) return OBV_ERR_DEVICE_MANAGER_FATAL;
  record->Kind = property->GetKind();
  record->Name = RecordName(port, property);
  record->ValueText = property->GetValueText();
  // Cleared before the kind is tested, so a reused record does not keep the items of an earlier
  // property.
  record->ItemTexts.clear();
  record->ItemValues.clear();
  // Kinds other than a plain value carry a list of choices. Text and number are appended together,
  // so the same index in both vectors describes one item.
  if (record->Kind != ePropertyKindValue) {
    const int32_t items = property->GetItemCount();
    for (int32_t item = 0; item < items; ++item) {
      record->ItemTexts.push_back(property->GetItemText(item));
      record->ItemValues.push_back(property->GetItemValueAsInt(item));
    }
  }
  // Two bits are exposed raw: flags of 0x0480 set both Flag0400 and Flag0080, while 0x0400 sets
  // only the first.
  const uint16_t flags = FlagsOf(property);
  record->Supported = property->IsSupported();
  record->Enabled = property->IsEnabled();
  record->Flag0400 = (flags & 0x0400) != 0;
  record->ReadError = property->HasReadError();
  record->Persistent = property->IsPersistent();
  record->Flag0080 = (flags & 0x0080) != 0;
  record->Dirty = property->IsDirty();
  record->Id = id;
  record->RequestPending = property->IsRequestPending();
  record->GroupId = property->GetGroupId();
  record->ItemId = property->GetItemId();
  return OBV_OK;
}

int32_t CreateDevicePropertyRecord(const SObvCoreExtendedId& id, CDevice* device, IProperty* property,
                                   SObvCoreDeviceProperty*& record) {
  return CreateRecord(id, false, property, GetDevicePropertyValueType(device, property), record);
}

int32_t CreatePortPropertyRecord(const SObvCoreExtendedId& id, CPort* port, IProperty* property,
                                 SObvCoreDeviceProperty*& record) {
  // The flag true makes the record name carry the prefix, and the served check goes by the port's
  // type instead of the device's category.
  return CreateRecord(id, true, property, GetPortPropertyValueType(port, property), record);
}

int32_t GetDevicePropertyRecordByName(const SObvCoreExtendedId& id, const char* name,
                                      SObvCoreDeviceProperty*& record, int32_t lookupFlag) {
  record = nullptr;
  // Covers the lookup, the property search and the filling of the record, since all of them use
  // the device's live objects.
  CObvCoreUseLock useLock(id);
  CDevice* device = ResolveDevice(id, lookupFlag);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  IProperty* property = device->FindProperty(name, true, false);
  if (!property) return OBV_ERR_DEVICE_MANAGER_FATAL;
  return CreateDevicePropertyRecord(id, device, property, record);
}

int32_t GetPortPropertyRecordByName(const SObvCoreExtendedId& id, const char* name, SObvCoreDeviceProperty*& record,
                                    int32_t lookupFlag) {
  record = nullptr;
  CPort* port = nullptr;
  IProperty* property = nullptr;
  // Null becomes an empty name here, because a null would switch FindPortProperty to the index,
  // which is -1.
  const int32_t code = FindPortProperty(ResolveDevice(id, lookupFlag), name ? name : "", -1, port, property);
  return code == OBV_OK ? CreatePortPropertyRecord(id, port, property, record) : code;
}

int32_t GetDevicePropertyRecordByIndex(const SObvCoreExtendedId& id, int32_t index, SObvCoreDeviceProperty*& record,
                                       int32_t lookupFlag) {
  record = nullptr;
  CDevice* device = ResolveDevice(id, lookupFlag);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  // A null from GetProperty needs no test of its own: its value type is eObvCorePropertyNone and
  // CreateRecord answers with the fatal code.
  return CreateDevicePropertyRecord(id, device, device->GetProperty(index), record);
}

int32_t GetPortPropertyRecordByIndex(const SObvCoreExtendedId& id, int32_t index, SObvCoreDeviceProperty*& record,
                                     int32_t lookupFlag) {
  record = nullptr;
  CPort* port = nullptr;
  IProperty* property = nullptr;
  // The null name is what selects the search by index.
  const int32_t code = FindPortProperty(ResolveDevice(id, lookupFlag), nullptr, index, port, property);
  return code == OBV_OK ? CreatePortPropertyRecord(id, port, property, record) : code;
}

// A typed destination keeps its own typed value, while name, texts, items and flags come from the
// source.
int32_t CopyPropertyRecord(const SObvCoreDeviceProperty* source, SObvCoreDeviceProperty* destination) {
  if (!source || !destination) return OBV_ERR_DEVICE_MANAGER_FATAL;
  *destination = *source;  // the base part only
  return OBV_OK;
}

// The vector is cleared only once the device is found, so on an error it still holds what the
// caller passed in.
int32_t GetDevicePropertyRecords(const SObvCoreExtendedId& id, std::vector<SObvCoreDeviceProperty>& records) {
  CDevice* device = ResolveDevice(id, 0);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  return RecordsOf(id, *device, false, records);
}

int32_t GetPortPropertyRecords(const SObvCoreExtendedId& id, std::vector<SObvCoreDeviceProperty>& records) {
  CDevice* device = ResolveDevice(id, 0);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  CPort* port = device->GetPort();
  if (!port) return OBV_ERR_DEVICE_MANAGER_PORT_NOT_EXIST;
  // The port acts as the property owner here, and true puts the prefix in front of each record
  // name.
  return RecordsOf(id, *port, true, records);
}

int32_t GetDevicePropertyCount(const SObvCoreExtendedId& id, int32_t& count) {
  CDevice* device = ResolveDevice(id, 0);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  // Counts all slots, served or not, so it bounds the index for the reads by index and does not
  // tell how many typed records can be made. On an error count is not written.
  count = device->GetPropertyCount();
  return OBV_OK;
}

int32_t GetPortPropertyCount(const SObvCoreExtendedId& id, int32_t& count) {
  CDevice* device = ResolveDevice(id, 0);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  CPort* port = device->GetPort();
  if (!port) return OBV_ERR_DEVICE_MANAGER_PORT_NOT_EXIST;
  count = port->GetPropertyCount();
  return OBV_OK;
}

int32_t InitDevicePropertyFromText(const SObvCoreDeviceId& key, const char* name, const char* text) {
  // Must come before the string_view below is built, which may not be made from a null pointer.
  if (!name) name = "";
  CDevice* device = ResolveByKey(key);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  IProperty* property = device->FindProperty(name, true, false);
  if (!property) return OBV_ERR_DEVICE_MANAGER_FATAL;
  // A property that is not persistent ignores the text, and the caller still gets success.
  if (!property->IsPersistent()) return OBV_OK;
  const std::string_view exact(name);
  // The name goes through the device's own setter. "Type" and "Category" are left unchanged and
  // reported as success, so the text cannot alter what kind of device this is.
  if (exact == "Name") {
    device->SetName(text);
  } else if (exact != "Type" && exact != "Category") {
    property->InitValueFromText(text);
    // A value set from text is not awaiting a reply, so the pending mark is cleared, except where
    // bit 0x0400 is set.
    if ((FlagsOf(property) & 0x0400) == 0) property->SetRequestPending(false);
  }
  return OBV_OK;
}

int32_t InitPortPropertyFromText(const SObvCoreDeviceId& key, const char* name, const char* text) {
  CPort* port = nullptr;
  IProperty* property = nullptr;
  const int32_t code = FindPortProperty(ResolveByKey(key), name ? name : "", -1, port, property);
  // Each port property that is found takes the text directly; the special names of the device
  // version do not apply, so a port's "Name" is set like the others.
  if (code == OBV_OK) property->InitValueFromText(text);
  return code;
}
