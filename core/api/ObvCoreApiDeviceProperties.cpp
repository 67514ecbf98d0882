/*
 * Reads and changes the properties of a device and of its port, giving callers one interface over
 * both. A name is first put through SplitPortPrefix: with a port prefix the rest of it is looked
 * up on the port, otherwise the whole name is looked up on the device. The getters have a heap
 * record built, check its kind against what the caller asked for and copy it out. Typed changes
 * and initial values are packed into a record and meet in ChangeFromRecord, which fetches the
 * current record to compare kinds, finds the live property and lets ApplyRecord write according to
 * the property's kind. Text values take a separate path that needs no record. The small members
 * that confirm, reset or mark a property share OnTarget, which resolves the property and then runs
 * an action on it.
 */
#include <memory>
#include <string_view>

#include "core/api/ObvCoreApiDevice.h"
#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreDeviceProperties.h"
#include "core/api/ObvCoreDeviceRecords.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/device/Device.h"
#include "core/device/ports/Port.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/Rectangle.h"
#include "core/runtime/RectangleProperty.h"
#include "core/runtime/TypedProperty.h"
#include "core/runtime/UseLock.h"

namespace {

using RecordPtr = std::unique_ptr<SObvCoreDeviceProperty>;

// The record of the named property, by the port prefix.
int32_t FetchRecord(const SObvCoreExtendedId& id, const char* name, RecordPtr& record, int32_t lookupFlag) {
  // The lookup fills a raw pointer, and the smart pointer takes it over whatever the code is, so a
  // record built before a failure is still freed. The caller has to test both the code and the
  // pointer.
  SObvCoreDeviceProperty* built = nullptr;
  CStdStr rest;
  const int32_t code = SplitPortPrefix(name, rest) ? GetPortPropertyRecordByName(id, rest.c_str(), built, lookupFlag)
                                                   : GetDevicePropertyRecordByName(id, name, built, lookupFlag);
  record.reset(built);
  return code;
}

// The value fields of each kind, for the typed getters.
struct SKindText {
  // Reported when the lookup succeeds but hands back no record.
  const char* Empty;
  // Used directly as a format string with the property name as its one argument, so a text for a
  // new kind needs exactly one %s here.
  const char* Type;
  // Reported when CopyPropertyRecord refuses the record.
  const char* Copy;
};

constexpr SKindText kLongTexts{"Device : get property error(fatal error) (long property)",
                               "Device : get property error(invalid type. Name = %s) (long property)",
                               "Device : get property error(internal error. copy property failed.) (long property)"};
constexpr SKindText kBoolTexts{"Device : get property error(fatal error) (bool property)",
                               "Device : get property error(invalid type. Name = %s) (bool property)",
                               "Device : get property error(internal error. copy property failed.) (bool property)"};
constexpr SKindText kStringTexts{
    "Device : get property error(fatal error) (string property)",
    "Device : get property error(invalid type. Name = %s) (string property)",
    "Device : get property error(internal error. copy property failed.) (string property)"};
constexpr SKindText kRectangleTexts{
    "Device : get property error(fatal error) (Rectanle property)",
    "Device : get property error(invalid type. Name = %s) (Rectangle property)",
    "Device : get property error(internal error. copy property failed.) (Rectangle property)"};
constexpr SKindText kPointTexts{"Device : get property error(fatal error) (point property)",
                                "Device : get property error(invalid type. Name = %s) (point property)",
                                "Device : get property error(internal error. copy property failed.) (point property)"};

// Fetches the record and hands it over only if it is of the kind the caller's variable has. Lookup
// errors go back unchanged and unreported; the errors found here are reported with the texts of
// the kind. Nothing in this function writes to the caller's variable before the copy step, so
// after a lookup or type error it still holds what it held.
template <class TRecord>
int32_t GetTyped(const SObvCoreExtendedId& id, const char* name, TRecord& out, int32_t lookupFlag,
                 const SKindText& texts) {
  RecordPtr built;
  const int32_t code = FetchRecord(id, name, built, lookupFlag);
  if (code != OBV_OK) return code;
  // A success code alone does not prove there is a record, so a missing one becomes a fatal error
  // before it is dereferenced.
  if (!built) {
    CObvCoreApiTrace::ReportError("%s", texts.Empty);
    return OBV_ERR_DEVICE_MANAGER_FATAL;
  }
  auto* typed = dynamic_cast<TRecord*>(built.get());
  // Both the tag and the C++ type must agree. The tag of the output is read before anything is
  // written to it, so it has to arrive already marked with its own kind.
  if (built->ValueType != out.ValueType || !typed) {
    CObvCoreApiTrace::ReportError(texts.Type, name ? name : "");
    return OBV_ERR_DEVICE_MANAGER_INVALID_PROPERTY_VALUE_TYPE;
  }
  // The result of this copy decides between success and failure; the typed assignment that follows
  // then replaces the whole output, including the fields only the derived record has.
  if (CopyPropertyRecord(built.get(), &out) != OBV_OK) {
    CObvCoreApiTrace::ReportError("%s", texts.Copy);
    return OBV_ERR_DEVICE_MANAGER_FATAL;
  }
  out = *typed;
  return OBV_OK;
}

// The property a by-name or by-index member addresses on the device or on its port, under
// mode B.
int32_t FindTarget(const SObvCoreExtendedId& id, const char* name, int32_t index, bool port, IProperty*& property) {
  // Cleared first, so the caller sees null if the device cannot be resolved.
  property = nullptr;
  CDevice* device = ResolveDevice(id, 0);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  CStdStr rest;
  // A prefixed name overrides the port argument, which is why the by-name members can pass false.
  // The stripped name points into the local string, so that string has to live until the lookup
  // below is done.
  if (name && SplitPortPrefix(name, rest)) {
    port = true;
    name = rest.c_str();
  }
  if (port) {
    CPort* owner = nullptr;
    return FindPortProperty(device, name, index, owner, property);
  }
  // A null name is what selects lookup by index; with a non-null name the index plays no part on
  // the device side.
  property = name ? device->FindProperty(name, true, false) : device->GetProperty(index);
  return property ? OBV_OK : OBV_ERR_DEVICE_MANAGER_FATAL;
}

// Runs the action only when the property was found, so the action may rely on a valid reference.
// The returned code speaks for the lookup alone and says nothing about what the action did.
template <class F>
int32_t OnTarget(const SObvCoreExtendedId& id, const char* name, int32_t index, bool port, F&& action) {
  IProperty* property = nullptr;
  const int32_t code = FindTarget(id, name, index, port, property);
  if (code == OBV_OK) action(*property);
  return code;
}

// The item whose value is the number; a number no item has goes to SelectItem as it is.
void SelectItemByValue(IProperty& property, int32_t value) {
  // With item values 10, 20 and 30, the number 20 selects item 1. The number 2 matches no value
  // and is passed on as it is, so it acts as an item index. If two items share a value, the first
  // one wins.
  const int32_t count = property.GetItemCount();
  for (int32_t item = 0; item < count; ++item) {
    if (property.GetItemValueAsInt(item) == value) {
      property.SelectItem(item);
      return;
    }
  }
  property.SelectItem(value);
}

// Lets an initial value be written directly only when the list really has an item with that value.
bool HasItemValue(IProperty& property, int32_t value) {
  const int32_t count = property.GetItemCount();
  for (int32_t item = 0; item < count; ++item) {
    if (property.GetItemValueAsInt(item) == value) return true;
  }
  return false;
}

template <class T>
bool SetTyped(IProperty& property, const T& value, bool init) {
  // The cast succeeds only for a property stored as T. On a mismatch nothing is changed and false
  // is returned, which lets callers try one storage type after another.
  auto* typed = dynamic_cast<TProperty<T>*>(&property);
  if (!typed) return false;
  if (init) {
    typed->InitValue(value);
  } else {
    typed->SetValue(value);
  }
  return true;
}

// Steps 8 to 10 of a change from a record, on the property found; 1 or 108.
int32_t ApplyRecord(const SObvCoreDeviceProperty& record, IProperty& property, int32_t valueType, bool port,
                    bool init) {
  // The number stays 0 for a record that is neither long nor bool; a bool counts as 1 or 0. The
  // list and bitmap branches below work from this number alone.
  const auto* longRecord = dynamic_cast<const SObvCoreDevicePropertyLong*>(&record);
  const auto* boolRecord = dynamic_cast<const SObvCoreDevicePropertyBool*>(&record);
  const int32_t number = longRecord ? longRecord->Value : (boolRecord ? (boolRecord->Value ? 1 : 0) : 0);
  switch (property.GetKind()) {
    case ePropertyKindValue:
      // The value type comes from the live property, not from the record, so the branches that
      // need a particular record type check for it again.
      switch (valueType) {
        case eObvCorePropertyLong:
          // A long property may be stored signed or unsigned, so the signed form is tried first
          // and the unsigned one only if that cast fails. A value of -1 reaches an unsigned
          // property as 4294967295.
          if (SetTyped<int32_t>(property, number, init) || SetTyped<uint32_t>(property, static_cast<uint32_t>(number), init)) {
            return OBV_OK;
          }
          return OBV_ERR_DEVICE_MANAGER_FATAL;
        case eObvCorePropertyBool:
          return SetTyped<bool>(property, boolRecord && boolRecord->Value, init) ? OBV_OK : OBV_ERR_DEVICE_MANAGER_FATAL;
        case eObvCorePropertyString:
          // Text is read from the base record, so no cast to a string record is needed.
          if (init) {
            property.InitValueFromText(record.ValueText.c_str());
          } else {
            property.SetValueFromText(record.ValueText.c_str());
          }
          return OBV_OK;
        case eObvCorePropertyRectangle: {
          const auto* rectangle = dynamic_cast<const SObvCoreDevicePropertyRectangle*>(&record);
          if (!rectangle) return OBV_ERR_DEVICE_MANAGER_FATAL;
          TRectangle<int32_t> value{rectangle->Left, rectangle->Top, rectangle->Right, rectangle->Bottom};
          return SetTyped<TRectangle<int32_t>>(property, value, init) ? OBV_OK : OBV_ERR_DEVICE_MANAGER_FATAL;
        }
        default: return OBV_ERR_DEVICE_MANAGER_FATAL;
      }
    case ePropertyKindList:
      if (valueType == eObvCorePropertyRectangle) return OBV_ERR_DEVICE_MANAGER_FATAL;
      // An initial value of a number list is the item's value confirmed at once, so that it
      // ends neither pending nor dirty, as every initial value does.
      if (init && HasItemValue(property, number) &&
          (SetTyped<int32_t>(property, number, true) || SetTyped<uint32_t>(property, static_cast<uint32_t>(number), true))) {
        return OBV_OK;
      }
      // Reached by a normal change, and by an initial value that no item has or that could not be
      // written as a signed or unsigned number.
      SelectItemByValue(property, number);
      // An initial value is not a request to the device, so the pending mark is cleared after the
      // selection; a normal change leaves it as SelectItem set it.
      if (init) property.SetRequestPending(false);
      return OBV_OK;
    case ePropertyKindBitmap: {
      const CStdStr name = property.GetName();
      // Only two bitmap properties can be written, and only on the device: Category when stored
      // signed and Error Status when stored unsigned. The storage check belongs to the condition,
      // so the right name with another storage type is refused as well.
      const bool category = name == "Category" && dynamic_cast<TProperty<int32_t>*>(&property);
      const bool errorStatus = name == "Error Status" && dynamic_cast<TProperty<uint32_t>*>(&property);
      if (port || (!category && !errorStatus)) {
        // The error is reported only for a normal change to a device property with some other
        // name. Port properties, and the two known names with an unexpected storage type, return
        // the same code without a report.
        if (!port && name != "Category" && name != "Error Status") {
          if (!init) CObvCoreApiTrace::ReportError("Device Property : Set property error(fatal error)4");
        }
        return OBV_ERR_DEVICE_MANAGER_FATAL;
      }
      if (category) return SetTyped<int32_t>(property, number, init) ? OBV_OK : OBV_ERR_DEVICE_MANAGER_FATAL;
      return SetTyped<uint32_t>(property, static_cast<uint32_t>(number), init) ? OBV_OK : OBV_ERR_DEVICE_MANAGER_FATAL;
    }
    default: return OBV_ERR_DEVICE_MANAGER_FATAL;
  }
}

// A change or an initial value from a record, in the order of its checks.
int32_t ChangeFromRecord(const SObvCoreDeviceProperty* record, int32_t lookupFlag, bool init) {
  // Initial values fail quietly: the caller gets the code, but nothing is reported.
  auto report = [init](const char* text) {
    if (!init) CObvCoreApiTrace::ReportError("%s", text);
  };
  if (!record) {
    report("Device Property : Set property error(fatal error)");
    return OBV_ERR_DEVICE_MANAGER_FATAL;
  }
  const SObvCoreExtendedId id = record->Id;
  CStdStr rest;
  // The record keeps its full name. The stripped one is a pointer into the local string, which
  // therefore has to stay in scope for the lookups below.
  const bool port = SplitPortPrefix(record->Name.c_str(), rest);
  const char* name = port ? rest.c_str() : record->Name.c_str();

  // The current record is fetched only to compare kinds before the live property is touched. The
  // smart pointer frees it on each way out, also when the fetch fails after building one.
  SObvCoreDeviceProperty* latest = nullptr;
  const int32_t fetched = port ? GetPortPropertyRecordByName(id, name, latest, lookupFlag)
                               : GetDevicePropertyRecordByName(id, name, latest, lookupFlag);
  const RecordPtr owned(latest);
  if (fetched != OBV_OK || !latest) {
    report("Device Property : Set property error(get latest property error)");
    return OBV_ERR_DEVICE_MANAGER_FATAL;
  }
  // A mismatch is refused before the lock is taken, so a long record cannot be used to write a
  // property whose current record is a string.
  if (latest->ValueType != record->ValueType) {
    report("Device Property : Set property error(property type error)");
    return OBV_ERR_DEVICE_MANAGER_FATAL;
  }

  // Declared outside the condition so that the lock lasts until the function returns, past the
  // write in ApplyRecord. It is taken before the device is resolved, so the pointer is obtained
  // and used under it. Initial values run without this lock.
  std::unique_ptr<CObvCoreUseLock> useLock;
  if (!init) useLock = std::make_unique<CObvCoreUseLock>(id);
  CDevice* device = ResolveDevice(id, lookupFlag);
  if (!device) {
    report("Device Property : Set property error(device doesn't exist)");
    return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  }
  CPort* devicePort = device->GetPort();
  // Checked before the property lookup, which would otherwise go through a null port; it also
  // gives the caller a code that differs from a missing property.
  if (port && !devicePort) {
    report("Device Property : Set property error(device port doesn't exist)");
    return OBV_ERR_DEVICE_MANAGER_PORT_NOT_EXIST;
  }
  IProperty* property = port ? devicePort->FindProperty(name, true, false) : device->FindProperty(name, true, false);
  if (!property) {
    report("Device Property : Set property error(property not exist)");
    return OBV_ERR_DEVICE_MANAGER_FATAL;
  }
  // The kind is asked again from the property just found, since the fetched record was built by an
  // earlier and separate lookup.
  const int32_t valueType =
      port ? GetPortPropertyValueType(devicePort, property) : GetDevicePropertyValueType(device, property);
  return ApplyRecord(*record, *property, valueType, port, init);
}

// The by-name getter for a record of any kind.
template <class TRecord>
int32_t FillByOwnName(SObvCoreDeviceProperty& record, TRecord* typed) {
  // The record is both the source of the key and the target of the result. Id and name are copied
  // first because filling the record may overwrite them while the lookup still refers to them. The
  // static type of the typed pointer picks the overload that is called.
  const SObvCoreExtendedId id = record.Id;
  const std::string name = record.Name;
  return CObvCoreApiDevice::GetPropertyDetail(id, name.c_str(), *typed, 0);
}

}  // namespace

// Adds the port's count to the device's. If the device has 12 properties and the port 3, the
// result is 15. If only the port call fails, the count stays at 12 but the port's code is
// returned, so a failure code can come with a usable device count.
int32_t CObvCoreApiDevice::GetPropertyCount(const SObvCoreExtendedId& id, int32_t& count) {
  const int32_t code = GetDevicePropertyCount(id, count);
  if (code != OBV_OK) return code;
  int32_t portCount = 0;
  const int32_t portCode = GetPortPropertyCount(id, portCount);
  if (portCode == OBV_OK) count += portCount;
  return portCode;
}

int32_t CObvCoreApiDevice::GetPropertyDetail(const SObvCoreExtendedId& id, int32_t index,
                                             SObvCoreDeviceProperty** record, int32_t lookupFlag) {
  return ObvCoreTracedCall("CObvCoreApiDevice::GetPropertyDetail(Index)", [&] {
    SObvCoreDeviceProperty* built = nullptr;
    const int32_t code = GetDevicePropertyRecordByIndex(id, index, built, lookupFlag);
    // The caller becomes the owner and has to delete the record. The pointer is passed on even
    // with an error code, so it may be null; without an output pointer the record is deleted here.
    if (record) {
      *record = built;
    } else {
      delete built;
    }
    return code;
  });
}

// Counts its index among the port's properties alone, with the same ownership rule as the device
// version, but runs without the trace wrapper.
int32_t CObvCoreApiDevice::GetPortPropertyDetail(const SObvCoreExtendedId& id, int32_t index,
                                                 SObvCoreDeviceProperty** record, int32_t lookupFlag) {
  SObvCoreDeviceProperty* built = nullptr;
  const int32_t code = GetPortPropertyRecordByIndex(id, index, built, lookupFlag);
  if (record) {
    *record = built;
  } else {
    delete built;
  }
  return code;
}

int32_t CObvCoreApiDevice::GetPropertyRecord(const SObvCoreExtendedId& id, const char* name,
                                             SObvCoreDeviceProperty** record, int32_t lookupFlag) {
  RecordPtr built;
  const int32_t code = FetchRecord(id, name, built, lookupFlag);
  // Ownership moves to the caller only when there is somewhere to put the record; otherwise the
  // smart pointer frees it on return.
  if (record) *record = built.release();
  return code;
}

// Accepts any kind, since it copies into the base record and makes no type check. Unlike the typed
// getters it reports a failed lookup together with the name.
int32_t CObvCoreApiDevice::GetPropertyDetail(const SObvCoreExtendedId& id, const char* name,
                                             SObvCoreDeviceProperty& record, int32_t lookupFlag) {
  static constexpr const char kText[] = "CObvCoreApiDevice::GetPropertyDetail()";
  CObvCoreApiTrace::Begin("%s", kText);
  RecordPtr built;
  const int32_t code = FetchRecord(id, name, built, lookupFlag);
  if (code != OBV_OK) {
    CObvCoreApiTrace::ReportError("Device : get property error(Name = %s)", name ? name : "");
    return code;
  }
  if (!built) {
    CObvCoreApiTrace::ReportError("Device : get property error");
    return OBV_ERR_DEVICE_MANAGER_FATAL;
  }
  const int32_t copied = CopyPropertyRecord(built.get(), &record);
  CObvCoreApiTrace::End(copied, "%s", kText);
  return copied;
}

int32_t CObvCoreApiDevice::GetPropertyDetail(const SObvCoreExtendedId& id, const char* name,
                                             SObvCoreDevicePropertyLong& record, int32_t lookupFlag) {
  return GetTyped(id, name, record, lookupFlag, kLongTexts);
}

int32_t CObvCoreApiDevice::GetPropertyDetail(const SObvCoreExtendedId& id, const char* name,
                                             SObvCoreDevicePropertyBool& record, int32_t lookupFlag) {
  return GetTyped(id, name, record, lookupFlag, kBoolTexts);
}

int32_t CObvCoreApiDevice::GetPropertyDetail(const SObvCoreExtendedId& id, const char* name,
                                             SObvCoreDevicePropertyString& record, int32_t lookupFlag) {
  return GetTyped(id, name, record, lookupFlag, kStringTexts);
}

int32_t CObvCoreApiDevice::GetPropertyDetail(const SObvCoreExtendedId& id, const char* name,
                                             SObvCoreDevicePropertyRectangle& record, int32_t lookupFlag) {
  return GetTyped(id, name, record, lookupFlag, kRectangleTexts);
}

int32_t CObvCoreApiDevice::GetPropertyDetail(const SObvCoreExtendedId& id, const char* name,
                                             SObvCoreDevicePropertyPoint& record, int32_t lookupFlag) {
  return GetTyped(id, name, record, lookupFlag, kPointTexts);
}

int32_t CObvCoreApiDevice::GetPropertyDetail(SObvCoreDeviceProperty& record) {
  // The runtime type of the record chooses the typed getter. A record matching none of the five
  // kinds falls through to the untyped getter, which skips the kind check.
  if (auto* typed = dynamic_cast<SObvCoreDevicePropertyLong*>(&record)) return FillByOwnName(record, typed);
  if (auto* typed = dynamic_cast<SObvCoreDevicePropertyBool*>(&record)) return FillByOwnName(record, typed);
  if (auto* typed = dynamic_cast<SObvCoreDevicePropertyString*>(&record)) return FillByOwnName(record, typed);
  if (auto* typed = dynamic_cast<SObvCoreDevicePropertyRectangle*>(&record)) return FillByOwnName(record, typed);
  if (auto* typed = dynamic_cast<SObvCoreDevicePropertyPoint*>(&record)) return FillByOwnName(record, typed);
  return FillByOwnName(record, &record);
}

int32_t CObvCoreApiDevice::SetPropertyValue(const SObvCoreExtendedId& id, const char* name, const char* value,
                                            int32_t lookupFlag) {
  // The value stays out of the trace: it may be a password.
  return ObvCoreTracedCall("CObvCoreApiDevice::SetPropertyValue(pszPropertyValue)", [&] {
    // The stripped name lives in this string while the port setter runs. Text goes straight to the
    // property, without the comparison of kinds that record changes get.
    CStdStr rest;
    return SplitPortPrefix(name, rest) ? SetPortPropertyImpl(id, rest.c_str(), value, lookupFlag)
                                       : SetPropertyImpl(id, name, value, lookupFlag);
  });
}

namespace {

// Takes the record by value, so each setter can pass a temporary holding just the value; id and
// name are filled in here. The name keeps its port prefix because ChangeFromRecord splits it, and
// a null name becomes an empty one because a string cannot be built from null.
template <class TRecord>
int32_t SetFromRecord(const char* text, TRecord record, const SObvCoreExtendedId& id, const char* name,
                      int32_t lookupFlag) {
  return ObvCoreTracedCall(text, [&] {
    record.Id = id;
    record.Name = name ? name : "";
    return CObvCoreApiDevice::SetPropertyRecordImpl(&record, lookupFlag);
  });
}

// The counterpart for initial values: it fills the record in the same way but runs without the
// trace wrapper.
template <class TRecord>
int32_t InitFromRecord(TRecord record, const SObvCoreExtendedId& id, const char* name) {
  record.Id = id;
  record.Name = name ? name : "";
  return CObvCoreApiDevice::InitPropertyRecordImpl(&record);
}

}  // namespace

int32_t CObvCoreApiDevice::SetPropertyValue(const SObvCoreExtendedId& id, const char* name, int32_t value,
                                            int32_t lookupFlag) {
  return SetFromRecord("CObvCoreApiDevice::SetPropertyValue(pszPropertyValue)", SObvCoreDevicePropertyLong(value), id,
                       name, lookupFlag);
}

int32_t CObvCoreApiDevice::SetPropertyValue(const SObvCoreExtendedId& id, const char* name, bool value,
                                            int32_t lookupFlag) {
  return SetFromRecord("CObvCoreApiDevice::SetPropertyValue(bool)", SObvCoreDevicePropertyBool(value), id, name,
                       lookupFlag);
}

int32_t CObvCoreApiDevice::SetPropertyValue(const SObvCoreExtendedId& id, const char* name, int32_t left,
                                            int32_t top, int32_t right, int32_t bottom, int32_t lookupFlag) {
  return SetFromRecord("CObvCoreApiDevice::SetPropertyValue(Rectangle)",
                       SObvCoreDevicePropertyRectangle(left, top, right, bottom), id, name, lookupFlag);
}

int32_t CObvCoreApiDevice::SetPropertyValue(const SObvCoreExtendedId& id, const char* name,
                                            const SObvCorePoint& value, int32_t lookupFlag) {
  return SetFromRecord("CObvCoreApiDevice::SetPropertyValue(Point)", SObvCoreDevicePropertyPoint(value.x, value.y),
                       id, name, lookupFlag);
}

int32_t CObvCoreApiDevice::InitPropertyValue(const SObvCoreExtendedId& id, const char* name, int32_t value) {
  return InitFromRecord(SObvCoreDevicePropertyLong(value), id, name);
}

int32_t CObvCoreApiDevice::InitPropertyValue(const SObvCoreExtendedId& id, const char* name, bool value) {
  return InitFromRecord(SObvCoreDevicePropertyBool(value), id, name);
}

int32_t CObvCoreApiDevice::InitPropertyValue(const SObvCoreExtendedId& id, const char* name, int32_t left,
                                             int32_t top, int32_t right, int32_t bottom) {
  return InitFromRecord(SObvCoreDevicePropertyRectangle(left, top, right, bottom), id, name);
}

int32_t CObvCoreApiDevice::InitPropertyValue(const SObvCoreExtendedId& id, const char* name,
                                             const SObvCorePoint& value) {
  return InitFromRecord(SObvCoreDevicePropertyPoint(value.x, value.y), id, name);
}

// Takes a plain device key instead of an extended id, and goes to the text initialisers without
// building a record or passing through ChangeFromRecord.
int32_t CObvCoreApiDevice::InitPropertyFromText(const SObvCoreDeviceId& key, const char* name, const char* text) {
  CStdStr rest;
  return SplitPortPrefix(name, rest) ? InitPortPropertyFromText(key, rest.c_str(), text)
                                     : InitDevicePropertyFromText(key, name, text);
}

// The null name makes FindTarget go by index, and the port flag says whether the index counts on
// the port or on the device.
int32_t CObvCoreApiDevice::ConfirmPropertyRequest(const SObvCoreExtendedId& id, int32_t index, bool port) {
  return OnTarget(id, nullptr, index, port, [](IProperty& property) { property.ConfirmRequest(); });
}

int32_t CObvCoreApiDevice::ConfirmPropertyRequest(const SObvCoreExtendedId& id, const char* name) {
  // A null name is turned into an empty one so that it stays a lookup by name; passed as null it
  // would switch to lookup by index, here with -1. The other by-name members below do the same.
  return OnTarget(id, name ? name : "", -1, false, [](IProperty& property) { property.ConfirmRequest(); });
}

// Only the id and name of the record matter; its value is not read.
int32_t CObvCoreApiDevice::ConfirmPropertyRequest(const SObvCoreDeviceProperty& record) {
  return ConfirmPropertyRequest(record.Id, record.Name.c_str());
}

int32_t CObvCoreApiDevice::ResetPropertyReadings(const SObvCoreExtendedId& id, int32_t index, bool port) {
  return OnTarget(id, nullptr, index, port, [](IProperty& property) { property.ResetReadings(); });
}

int32_t CObvCoreApiDevice::ResetPropertyReadings(const SObvCoreExtendedId& id, const char* name) {
  return OnTarget(id, name ? name : "", -1, false, [](IProperty& property) { property.ResetReadings(); });
}

int32_t CObvCoreApiDevice::ResetPropertyReadings(const SObvCoreDeviceProperty& record) {
  return ResetPropertyReadings(record.Id, record.Name.c_str());
}

// The index counts on the device here; SetPortPropertyDirty is the way to reach a port property by
// index.
int32_t CObvCoreApiDevice::SetPropertyDirty(const SObvCoreExtendedId& id, int32_t index, bool dirty) {
  return OnTarget(id, nullptr, index, false, [dirty](IProperty& property) { property.SetDirty(dirty); });
}

int32_t CObvCoreApiDevice::SetPropertyDirty(const SObvCoreExtendedId& id, const char* name, bool dirty) {
  return OnTarget(id, name ? name : "", -1, false, [dirty](IProperty& property) { property.SetDirty(dirty); });
}

int32_t CObvCoreApiDevice::SetPortPropertyDirty(const SObvCoreExtendedId& id, int32_t index, bool dirty) {
  return OnTarget(id, nullptr, index, true, [dirty](IProperty& property) { property.SetDirty(dirty); });
}

// Device records come first, then those of the port. Whatever port records were obtained are
// appended even when the port call fails, so a failure code can come with a filled list. The list
// stores base records by value, so the fields of the typed records are not in it.
int32_t CObvCoreApiDevice::GetPropertyList(const SObvCoreExtendedId& id, std::vector<SObvCoreDeviceProperty>& list) {
  const int32_t code = GetDevicePropertyRecords(id, list);
  if (code != OBV_OK) return code;
  std::vector<SObvCoreDeviceProperty> portRecords;
  const int32_t portCode = GetPortPropertyRecords(id, portRecords);
  for (SObvCoreDeviceProperty& record : portRecords) list.push_back(std::move(record));
  return portCode;
}

int32_t CObvCoreApiDevice::SetPropertyImpl(const SObvCoreExtendedId& id, const char* name, const char* value,
                                           int32_t lookupFlag) {
  // Needed before the string view below, which may not be built from null.
  if (!name) name = "";
  // Taken before the device is resolved and held until return, so the lookup and the write happen
  // under the same lock.
  CObvCoreUseLock useLock(id);
  CDevice* device = ResolveDevice(id, lookupFlag);
  if (!device) {
    CObvCoreApiTrace::ReportError("Device Property : Set property error(device not exist)");
    return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  }
  IProperty* property = device->FindProperty(name, true, false);
  if (!property) {
    CObvCoreApiTrace::ReportError("Device Property : Set property error. Property doesn't exist.(property name = %s)",
                                  name ? name : "");
    return OBV_ERR_DEVICE_MANAGER_FATAL;
  }
  // A property that is not persistent is left alone and still gives a success code, so success
  // here does not prove that the value changed.
  if (!property->IsPersistent()) return OBV_OK;
  const std::string_view exact(name);
  // The name is set through the device itself instead of through the property. Type and Category
  // are skipped and also return success. The comparison is exact, so a different letter case is
  // treated as an ordinary property.
  if (exact == "Name") {
    device->SetName(value);
  } else if (exact != "Type" && exact != "Category") {
    property->SetValueFromText(value);
  }
  return OBV_OK;
}

// Expects the name with its prefix already removed. The special cases for Name, Type and Category
// do not apply on the port, nor does the persistence check, and a failed lookup is returned
// without a report from here.
int32_t CObvCoreApiDevice::SetPortPropertyImpl(const SObvCoreExtendedId& id, const char* name, const char* value,
                                               int32_t lookupFlag) {
  CObvCoreUseLock useLock(id);
  CPort* port = nullptr;
  IProperty* property = nullptr;
  const int32_t code = FindPortProperty(ResolveDevice(id, lookupFlag), name ? name : "", -1, port, property);
  if (code == OBV_OK) property->SetValueFromText(value);
  return code;
}

int32_t CObvCoreApiDevice::SetPropertyRecordImpl(const SObvCoreDeviceProperty* record, int32_t lookupFlag) {
  return ChangeFromRecord(record, lookupFlag, false);
}

// Goes through the same checks as a change, but with lookup flag 0, without the use lock and
// without error reports.
int32_t CObvCoreApiDevice::InitPropertyRecordImpl(const SObvCoreDeviceProperty* record) {
  return ChangeFromRecord(record, 0, true);
}
