#pragma once
// The property work behind CObvCoreApiDevice: which properties of a device or port the
// interface serves and with which value type, their records, look-ups by name and index,
// lists and counts. Codes of ObvCoreReturnCodes.h: 100 no device, 101 no port, 108 no such
// property (or one that is not served). Nothing here reports or traces.
//
// lookupFlag: 0 by local id, then the managed remote devices; 1 by local id, then the
// remote-device cache.

#include <cstdint>
#include <vector>

#include "core/runtime/StdStr.h"

class CDevice;
class CPort;
class IProperty;
struct SObvCoreDeviceId;
struct SObvCoreDeviceProperty;
struct SObvCoreExtendedId;

// True, with the rest, for a name beginning with "Port " (case counts).
bool SplitPortPrefix(const char* name, CStdStr& rest);
CStdStr AddPortPrefix(const char* name);

// The device an id names in the mode of the lookup flag.
CDevice* ResolveDevice(const SObvCoreExtendedId& id, int32_t lookupFlag);

// The device's port and its property by caption (case-insensitive) or, for a null name,
// by index: 100 without a device, 101 without a port, 108 without the property.
int32_t FindPortProperty(CDevice* device, const char* name, int32_t index, CPort*& port, IProperty*& property);

// The record value type (0 long, 1 bool, 2 string, 3 rectangle) of a served property; 5
// for a property the interface does not serve, or null arguments.
int32_t GetDevicePropertyValueType(CDevice* device, IProperty* property);
int32_t GetPortPropertyValueType(CPort* port, IProperty* property);

// The common part of the record; 108 for a null property.
int32_t FillPropertyRecord(const SObvCoreExtendedId& id, bool port, IProperty* property,
                           SObvCoreDeviceProperty* record);
// A new record of the property's value kind, value and common part; 108 (record null) for
// null arguments or a property that is not served.
int32_t CreateDevicePropertyRecord(const SObvCoreExtendedId& id, CDevice* device, IProperty* property,
                                   SObvCoreDeviceProperty*& record);
int32_t CreatePortPropertyRecord(const SObvCoreExtendedId& id, CPort* port, IProperty* property,
                                 SObvCoreDeviceProperty*& record);
// By caption, case-insensitively. The device form holds the id's use lock.
int32_t GetDevicePropertyRecordByName(const SObvCoreExtendedId& id, const char* name,
                                      SObvCoreDeviceProperty*& record, int32_t lookupFlag);
int32_t GetPortPropertyRecordByName(const SObvCoreExtendedId& id, const char* name, SObvCoreDeviceProperty*& record,
                                    int32_t lookupFlag);
int32_t GetDevicePropertyRecordByIndex(const SObvCoreExtendedId& id, int32_t index, SObvCoreDeviceProperty*& record,
                                       int32_t lookupFlag);
int32_t GetPortPropertyRecordByIndex(const SObvCoreExtendedId& id, int32_t index, SObvCoreDeviceProperty*& record,
                                     int32_t lookupFlag);
// The common part; 108 when either is null.
int32_t CopyPropertyRecord(const SObvCoreDeviceProperty* source, SObvCoreDeviceProperty* destination);
// Replace the list by one common record per property, in property order.
int32_t GetDevicePropertyRecords(const SObvCoreExtendedId& id, std::vector<SObvCoreDeviceProperty>& records);
int32_t GetPortPropertyRecords(const SObvCoreExtendedId& id, std::vector<SObvCoreDeviceProperty>& records);
int32_t GetDevicePropertyCount(const SObvCoreExtendedId& id, int32_t& count);
int32_t GetPortPropertyCount(const SObvCoreExtendedId& id, int32_t& count);
int32_t InitDevicePropertyFromText(const SObvCoreDeviceId& key, const char* name, const char* text);
int32_t InitPortPropertyFromText(const SObvCoreDeviceId& key, const char* name, const char* text);

// Typed reads of a property's current value (GetValue), for the description records: the
// number of an int, unsigned or bool property, or the decimal number its text starts with.
int32_t ReadIntValue(IProperty* property);
bool ReadBoolValue(IProperty* property);
