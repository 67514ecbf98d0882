#pragma once
// The device family of the core interface: what an application asks of any device. Static
// members only; each returns a code of ObvCoreReturnCodes.h; a yes/no question answers 1 or
// 0 when it could be answered.
//
// Look-up modes: members with a lookup flag resolve the id by local id and then the
// managers' lists of managed remote devices for 0, by local id and then the remote-device
// cache for 1. A property name beginning with "Port " (case counts) names the property of
// the device's port whose caption is the rest.
//
// Records handed out through a pointer are the caller's, destroyed through their base.
// No member writes a property's value, a record's texts or a password to a trace or log.
//
// Threads: any. Members that say so hold the id's use lock (CObvCoreUseLock) for the call;
// the others rely on the device's and the managers' own locks.

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/StdStr.h"

class CDevice;
class CPort;
class IProperty;
struct SObvCoreControlCommand;
struct SObvCoreDevice;
struct SObvCoreDeviceId;
struct SObvCoreDeviceProperty;
struct SObvCoreDevicePropertyBool;
struct SObvCoreDevicePropertyLong;
struct SObvCoreDevicePropertyPoint;
struct SObvCoreDevicePropertyRectangle;
struct SObvCoreDevicePropertyString;
struct SObvCoreExtendedId;
struct SObvCoreIoOutputCommand;
struct SObvCoreAudioOutputPin;
struct SObvCoreIoPin;
struct SObvCorePerformanceCoefficient;
struct SObvCorePoint;
struct SObvCorePositionParameter;
struct SObvCorePort;
struct SObvCoreSerialPort;
struct SObvCoreTcpIpPort;

class CObvCoreApiDevice {
 public:
  CObvCoreApiDevice() = delete;

  // Description and identity (ObvCoreApiDevice.cpp, ObvCoreApiDeviceRecords.cpp).

  // A new description of the device's kind (by its "Category"); 100 no device, 108 a
  // category without a record. A failing pin status returns its code with the record
  // handed out as far as it was filled.
  static int32_t DeviceToRecord(const SObvCoreExtendedId& id, SObvCoreDevice*& record);
  // A new description of the device's port (found through its category's manager); 100 no
  // device, 101 no port, 108 a port neither serial nor TCP/IP.
  static int32_t GetPortRecord(const SObvCoreExtendedId& id, SObvCorePort*& record);
  static int32_t GetDeviceDetail(const SObvCoreExtendedId& id, SObvCoreDevice** record);
  // The base fields of the description.
  static int32_t GetDeviceDetail(const SObvCoreExtendedId& id, SObvCoreDevice& record);
  // 107, record untouched, for a port of the other kind.
  static int32_t GetPortDetail(const SObvCoreExtendedId& id, SObvCoreSerialPort& record);
  static int32_t GetPortDetail(const SObvCoreExtendedId& id, SObvCoreTcpIpPort& record);
  static int32_t GetDeviceCategory(const SObvCoreDeviceId& key, int32_t* category);
  // The device's "Type"; with realType, a camera of a recording server (26) answers the type
  // of the camera it shows ("Remote Type"), and an id not found by local id or in the
  // remote-device cache is looked up among the managed remote devices. type 0: no device. 1;
  // 2001 for a null type.
  static int32_t GetDeviceType(const SObvCoreExtendedId& id, int32_t* type, bool realType);
  static int32_t GetDeviceName(const SObvCoreExtendedId& id, std::string& name);
  // The device's recorders whose trigger is in the mask (1 manual, 2 schedule, 4 alarm, 16
  // event). Use lock.
  static int32_t GetRecordStatus(const SObvCoreExtendedId& id, int32_t triggerMask, int32_t& count);
  // 1 for every device that resolves.
  static int32_t IsDeviceCreated(const SObvCoreExtendedId& id);
  // The frames the device received per second over its statistics window. 1; 100 no device.
  static int32_t GetFramesPerSecond(const SObvCoreExtendedId& id, int32_t& framesPerSecond);
  static int32_t GetBytesPerSecond(const SObvCoreExtendedId& id, int32_t& bytesPerSecond);
  // Whether the device keeps its property changes to itself (its quiet switch).
  static int32_t IsNotifySuppressed(const SObvCoreExtendedId& id);
  // The new id's local id becomes the device's id number, its remote id and server name
  // the "Remote ID" and "Remote ServerName".
  static int32_t SetDeviceId(const SObvCoreExtendedId& id, const SObvCoreExtendedId& newId);
  // 1 when the id names only a device of a recording server, or resolves; else 0.
  static int32_t IsUsableDeviceId(const SObvCoreExtendedId& id);

  // Properties (ObvCoreApiDeviceProperties.cpp).

  // The device's and its port's properties; 101 without a port, with the device's count.
  static int32_t GetPropertyCount(const SObvCoreExtendedId& id, int32_t& count);
  static int32_t GetPropertyDetail(const SObvCoreExtendedId& id, int32_t index, SObvCoreDeviceProperty** record,
                                   int32_t lookupFlag = 0);
  static int32_t GetPortPropertyDetail(const SObvCoreExtendedId& id, int32_t index, SObvCoreDeviceProperty** record,
                                       int32_t lookupFlag = 0);
  static int32_t GetPropertyRecord(const SObvCoreExtendedId& id, const char* name, SObvCoreDeviceProperty** record,
                                   int32_t lookupFlag = 0);
  // The common fields of the named property.
  static int32_t GetPropertyDetail(const SObvCoreExtendedId& id, const char* name, SObvCoreDeviceProperty& record,
                                   int32_t lookupFlag = 0);
  // The property's record of one value kind; 105 when the property is of another.
  static int32_t GetPropertyDetail(const SObvCoreExtendedId& id, const char* name, SObvCoreDevicePropertyLong& record,
                                   int32_t lookupFlag = 0);
  static int32_t GetPropertyDetail(const SObvCoreExtendedId& id, const char* name, SObvCoreDevicePropertyBool& record,
                                   int32_t lookupFlag = 0);
  static int32_t GetPropertyDetail(const SObvCoreExtendedId& id, const char* name,
                                   SObvCoreDevicePropertyString& record, int32_t lookupFlag = 0);
  static int32_t GetPropertyDetail(const SObvCoreExtendedId& id, const char* name,
                                   SObvCoreDevicePropertyRectangle& record, int32_t lookupFlag = 0);
  static int32_t GetPropertyDetail(const SObvCoreExtendedId& id, const char* name,
                                   SObvCoreDevicePropertyPoint& record, int32_t lookupFlag = 0);
  // Fills the record by its own Id and Name, as the form of its kind.
  static int32_t GetPropertyDetail(SObvCoreDeviceProperty& record);
  // A persistent device property takes the text ("Name" renames the device; "Type" and
  // "Category" stay); any other is left alone. Port properties always take it.
  static int32_t SetPropertyValue(const SObvCoreExtendedId& id, const char* name, const char* value,
                                  int32_t lookupFlag = 0);
  static int32_t SetPropertyValue(const SObvCoreExtendedId& id, const char* name, int32_t value,
                                  int32_t lookupFlag = 0);
  static int32_t SetPropertyValue(const SObvCoreExtendedId& id, const char* name, bool value, int32_t lookupFlag = 0);
  static int32_t SetPropertyValue(const SObvCoreExtendedId& id, const char* name, int32_t left, int32_t top,
                                  int32_t right, int32_t bottom, int32_t lookupFlag = 0);
  static int32_t SetPropertyValue(const SObvCoreExtendedId& id, const char* name, const SObvCorePoint& value,
                                  int32_t lookupFlag = 0);
  // The value becomes confirmed, not pending and not dirty.
  static int32_t InitPropertyValue(const SObvCoreExtendedId& id, const char* name, int32_t value);
  static int32_t InitPropertyValue(const SObvCoreExtendedId& id, const char* name, bool value);
  static int32_t InitPropertyValue(const SObvCoreExtendedId& id, const char* name, int32_t left, int32_t top,
                                   int32_t right, int32_t bottom);
  static int32_t InitPropertyValue(const SObvCoreExtendedId& id, const char* name, const SObvCorePoint& value);
  static int32_t InitPropertyFromText(const SObvCoreDeviceId& key, const char* name, const char* text);
  static int32_t ConfirmPropertyRequest(const SObvCoreExtendedId& id, int32_t index, bool port);
  static int32_t ConfirmPropertyRequest(const SObvCoreExtendedId& id, const char* name);
  static int32_t ConfirmPropertyRequest(const SObvCoreDeviceProperty& record);
  static int32_t ResetPropertyReadings(const SObvCoreExtendedId& id, int32_t index, bool port);
  static int32_t ResetPropertyReadings(const SObvCoreExtendedId& id, const char* name);
  static int32_t ResetPropertyReadings(const SObvCoreDeviceProperty& record);
  static int32_t SetPropertyDirty(const SObvCoreExtendedId& id, int32_t index, bool dirty);
  static int32_t SetPropertyDirty(const SObvCoreExtendedId& id, const char* name, bool dirty);
  static int32_t SetPortPropertyDirty(const SObvCoreExtendedId& id, int32_t index, bool dirty);
  // The device's records then its port's ("Port " names); 101 without a port, with the
  // device's records in the list.
  static int32_t GetPropertyList(const SObvCoreExtendedId& id, std::vector<SObvCoreDeviceProperty>& list);

  // The implementations behind the setters; each failure is reported.
  static int32_t SetPropertyImpl(const SObvCoreExtendedId& id, const char* name, const char* value,
                                 int32_t lookupFlag);
  static int32_t SetPortPropertyImpl(const SObvCoreExtendedId& id, const char* name, const char* value,
                                     int32_t lookupFlag);
  // A request to the device: the property's value kind must be the record's.
  static int32_t SetPropertyRecordImpl(const SObvCoreDeviceProperty* record, int32_t lookupFlag);
  static int32_t InitPropertyRecordImpl(const SObvCoreDeviceProperty* record);

  // Configuration-changed flags (ObvCoreApiDeviceConfiguration.cpp).

  static int32_t SetDirtyDevice(const SObvCoreExtendedId& id, bool dirty);
  static int32_t SetDirtyDeviceTemporary(const SObvCoreExtendedId& id, bool dirty);
  static int32_t SetDirtyDeviceImpl(const SObvCoreExtendedId& id, bool dirty);
  static int32_t SetDirtyDeviceTemporaryImpl(const SObvCoreExtendedId& id, bool dirty);
  // The flag as the result: 1 set, 0 clear.
  static int32_t IsDeviceDirty(const SObvCoreExtendedId& id);
  static int32_t IsPortDirty(const SObvCoreExtendedId& id);
  static int32_t SetPortDirty(const SObvCoreExtendedId& id, bool dirty);
  // The manager's flag, or any of its devices' or their ports'. 102 without a manager.
  static int32_t IsCategoryDirty(int32_t category, bool& dirty);
  // Clearing also clears every device's and port's flag.
  static int32_t SetCategoryDirty(int32_t category, bool dirty);

  // Registry (ObvCoreApiDeviceConfiguration.cpp).

  // The category's manager makes the device; its identity is written back into id. 106 for
  // an empty id, 102 without a manager, 108 when nothing was made.
  static int32_t AddDevice(int32_t category, int32_t type, const char* name, bool remote, bool limit,
                           SObvCoreExtendedId& id, int32_t argument);
  static int32_t LookupDeviceId(int32_t category, const SObvCoreDeviceId& key, SObvCoreExtendedId& id);
  // 1 known, 108 not; 100 for a file id or an empty id.
  static int32_t IsDeviceKnown(const SObvCoreExtendedId& id);
  static int32_t DeviceExists(const SObvCoreExtendedId& id, bool& exists, int32_t category);
  static int32_t GetDeviceCategoryImpl(const SObvCoreDeviceId& key, int32_t& category);
  static int32_t GetDeviceTypeName(int32_t type, std::string& name);
  static int32_t GetDeviceTypeFromName(const char* name, int32_t& type);
  // The four performance values the device libraries state for the model: 1 when the model
  // is listed with a value other than 0, else 0 and the record untouched.
  static int32_t GetLibraryDevicePerformance(const char* model, SObvCorePerformanceCoefficient& performance);
  // Appends the ids of every device of the managers of the category (0: all).
  static int32_t GetAllDeviceIds(std::vector<SObvCoreExtendedId>& ids, int32_t category);
  static int32_t ResetCategoryDevices(int32_t category, bool withCache, bool final);
  static int32_t OpenCategoryDevices(int32_t category);
  static int32_t CreateSystemIoBoxes(int32_t category);

  // I/O pins (ObvCoreApiDevicePins.cpp). The id names an I/O box (category 10, else 102).

  static int32_t AddIoPin(const SObvCoreExtendedId& id, const SObvCoreIoPin& pin);
  static int32_t SetIoPin(const SObvCoreExtendedId& id, const SObvCoreIoPin& pin);
  // 108 when the box has no such pin.
  static int32_t RemoveIoPin(const SObvCoreExtendedId& id, int32_t pinNumber, int32_t pinType);
  static int32_t GetPinCount(const SObvCoreExtendedId& id, int32_t& count);
  // The highest number in the type's class plus one (1 for none).
  static int32_t GetUniquePinNumber(const SObvCoreExtendedId& id, int32_t pinType, int32_t& number);
  // The pins of the type (1009: every pin) in box order, with their states.
  static int32_t GetPinList(std::vector<SObvCoreIoPin>& pins, const SObvCoreExtendedId& id, int32_t pinType);
  // State and values of the pin the record names.
  static int32_t GetPinStatus(const SObvCoreExtendedId& id, SObvCoreIoPin& pin);
  static int32_t HasPin(const SObvCoreExtendedId& id, int32_t pinNumber, int32_t pinType, bool& has);
  static int32_t GetPinCameraList(const SObvCoreExtendedId& id, int32_t pinNumber, int32_t pinType,
                                  std::vector<SObvCoreExtendedId>& cameras);
  static int32_t SetPinCameraList(const SObvCoreExtendedId& id, int32_t pinNumber, int32_t pinType,
                                  const std::vector<SObvCoreExtendedId>& cameras);
  static int32_t SetOutputPin(const SObvCoreExtendedId& id, int32_t pinNumber, int32_t state,
                              const std::vector<SObvCoreExtendedId>& cameras);
  // Only the system device (local or remote id 2147483647); 2001 otherwise.
  static int32_t SetSystemInput(const SObvCoreExtendedId& id, int32_t pinNumber, int32_t state);
  // The pin an I/O notification (2, 10, 3/4/5) concerns; 2001 for any other.
  static int32_t GetNotifyInformation(void* source, int32_t group, int32_t category, int32_t notifyId,
                                      uint32_t parameter, SObvCoreExtendedId& id, int32_t& pinType,
                                      int32_t& pinNumber, std::string& pinName, bool& state, bool& second,
                                      bool& invert);
  static int32_t StartVmdCameraConfiguration(const SObvCoreExtendedId& id);
  static int32_t StopVmdCameraConfiguration(const SObvCoreExtendedId& id);
  // The detection settings of a camera I/O box sent again with their initial values, or
  // the pending ones accepted.
  static int32_t SetAllInitialParameters(const SObvCoreExtendedId& id);
  static int32_t CommitAllParameters(const SObvCoreExtendedId& id);
  // The object detection of the multi-codec camera boxes: 1 or 0 by the box's presets; a
  // new background picture (108 when it could not be asked for); the pending settings sent
  // now; a copy of the position records.
  static int32_t CheckPresetSupport(const SObvCoreExtendedId& id);
  static int32_t RefreshBackgroundImage(const SObvCoreExtendedId& id);
  static int32_t PropertyRequestFlush(const SObvCoreExtendedId& id);
  static int32_t GetPositionParameterList(const SObvCoreExtendedId& id, std::vector<SObvCorePositionParameter>& list);
  // The sound file of an audio-output pin (types 40, 42, 45, 47, 48, 49, else 104).
  static int32_t GetAudioOutputPin(const SObvCoreExtendedId& id, int32_t pinNumber, SObvCoreAudioOutputPin& record);
  static int32_t SetAudioOutputPin(const SObvCoreExtendedId& id, const SObvCoreAudioOutputPin& record);

  // The system I/O box's command pair of an output pin (category 10 and type 33, else 104).
  // Get: 108 when the pin has none. Set: replaces the pair of the same pin; 108 when the
  // pin has none or the box refuses a command it could not send.
  static int32_t GetOutputCommand(const SObvCoreExtendedId& id, int32_t pinNumber, SObvCoreIoOutputCommand& command);
  static int32_t SetOutputCommand(const SObvCoreExtendedId& id, const SObvCoreIoOutputCommand& command);

  // External control devices (category 12, else 102).

  static int32_t SetControlCommand(const SObvCoreExtendedId& id, const SObvCoreControlCommand& command);
  static int32_t GetControlCommandList(const SObvCoreExtendedId& id, std::vector<SObvCoreControlCommand>& commands);
};
