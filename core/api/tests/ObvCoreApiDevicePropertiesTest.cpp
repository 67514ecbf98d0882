// The property calls of the device family against real managers and devices: which
// properties are served as which records, the setters' request path and refusals, initial
// values, lists and counts, and the lines they write.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/api/ObvCoreApiDevice.h"
#include "core/api/ObvCoreDeviceRecords.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/tests/DeviceApiTestSupport.h"
#include "core/runtime/tests/RuntimeLogCapture.h"

namespace {

using Properties = DeviceApiTest;

// The interface allocates the record and leaves deleting it to the caller, so the raw pointer goes
// straight into a unique_ptr. It starts as null, so a refused lookup yields an empty pointer, and
// the return code travels separately in `code`. Callers that dereference the result must know that
// the lookup succeeded.
std::unique_ptr<SObvCoreDeviceProperty> Record(const SObvCoreExtendedId& id, const char* name, int32_t& code) {
  SObvCoreDeviceProperty* record = nullptr;
  code = CObvCoreApiDevice::GetPropertyRecord(id, name, &record);
  return std::unique_ptr<SObvCoreDeviceProperty>(record);
}

// Runs the lookup once per row and compares what the record says about itself with the row. A
// refusal and a served record take different paths through the loop, and the values themselves are
// checked after it.
TEST_F(Properties, ServedPropertiesComeAsTheRecordOfTheirValueType) {
  // Gives the password a known text, which the end of the test reads back through the record.
  m_Camera->Password().InitValue(CStdStr("secret"));
  // In a row that expects a refusal only Code is compared, so the zeros and the empty name after
  // it are fillers.
  struct SCase {
    const char* Name;
    int32_t Code;
    int32_t ValueType;
    int32_t Kind;
    const char* RecordName;
  };
  // The second row asks for "name" and expects "Name": the record carries the registered caption
  // and not the spelling of the request.
  const SCase cases[] = {
      {"Name", OBV_OK, eObvCorePropertyString, 0, "Name"},
      {"name", OBV_OK, eObvCorePropertyString, 0, "Name"},  // captions match without case
      {"Type", OBV_OK, eObvCorePropertyLong, 1, "Type"},
      {"Category", OBV_OK, eObvCorePropertyLong, 2, "Category"},
      {"Error Status", OBV_OK, eObvCorePropertyLong, 2, "Error Status"},
      {"Sharing ReadOnly", OBV_OK, eObvCorePropertyBool, 0, "Sharing ReadOnly"},
      {"Binary Mode", OBV_OK, eObvCorePropertyBool, 0, "Binary Mode"},
      {"Mount Angle", OBV_OK, eObvCorePropertyLong, 1, "Mount Angle"},
      {"Password", OBV_OK, eObvCorePropertyString, 0, "Password"},
      // Properties that exist and are not served, and names that exist nowhere.
      {"Remote ServerName", OBV_ERR_DEVICE_MANAGER_FATAL, 0, 0, ""},
      {"Type Alias", OBV_ERR_DEVICE_MANAGER_FATAL, 0, 0, ""},
      {"Zoom", OBV_ERR_DEVICE_MANAGER_FATAL, 0, 0, ""},
      {"No Such Property", OBV_ERR_DEVICE_MANAGER_FATAL, 0, 0, ""},
  };
  for (const SCase& c : cases) {
    int32_t code = 0;
    const auto record = Record(m_CameraKey, c.Name, code);
    EXPECT_EQ(code, c.Code) << c.Name;
    // A refusal must leave no record behind. The loop moves on here because the checks below would
    // dereference a null pointer.
    if (c.Code != OBV_OK) {
      EXPECT_EQ(record, nullptr) << c.Name;
      continue;
    }
    // Asserted and not merely expected, since the following lines read through the pointer.
    ASSERT_NE(record, nullptr) << c.Name;
    EXPECT_EQ(record->ValueType, c.ValueType) << c.Name;
    EXPECT_EQ(record->Kind, c.Kind) << c.Name;
    EXPECT_EQ(record->Name, c.RecordName) << c.Name;
    EXPECT_EQ(record->Id.LocalId, kCameraId) << c.Name;
  }
  int32_t code = 0;
  const auto category = Record(m_CameraKey, "Category", code);
  // The cast to a reference throws if the record is of another type, so the line checks the
  // concrete record type as well as the value 9.
  EXPECT_EQ(dynamic_cast<SObvCoreDevicePropertyLong&>(*category).Value, 9);
  EXPECT_FALSE(category->ItemTexts.empty()) << "a bit set lists its items";
  // Texts and values come in two separate lists, which must have the same length for an index to
  // fit both.
  EXPECT_EQ(category->ItemTexts.size(), category->ItemValues.size());
  EXPECT_EQ(Record(m_CameraKey, "Password", code)->ValueText, "secret");
  // A missing device is told apart from a missing property: here the code is DEVICE_NOT_EXIST,
  // where an unknown name on a known camera gave FATAL.
  EXPECT_EQ(Record(m_NothingKey, "Name", code), nullptr);
  EXPECT_EQ(code, OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
}

// The prefix "Port " decides where a name is looked up. With it the rest of the name is sought in
// the device's port, so "Port Server Name" is the port's "Server Name"; without it the device's
// own properties are searched.
TEST_F(Properties, PortPropertiesNeedThePrefixAndAPort) {
  int32_t code = 0;
  auto record = Record(m_EncoderKey, "Port Server Name", code);
  ASSERT_EQ(code, OBV_OK);
  EXPECT_EQ(record->ValueType, eObvCorePropertyString);
  EXPECT_EQ(record->Name, "Port Server Name");
  // Assigning the new record deletes the one held before, so nothing may keep a pointer into the
  // first.
  record = Record(m_EncoderKey, "Port Receive Timeout", code);
  ASSERT_EQ(code, OBV_OK);
  EXPECT_EQ(record->ValueType, eObvCorePropertyLong);
  // A lower-case prefix is a device property's name, and there is none.
  EXPECT_EQ(Record(m_EncoderKey, "port Server Name", code), nullptr);
  EXPECT_EQ(code, OBV_ERR_DEVICE_MANAGER_FATAL);
  // A serial port serves its own and not the TCP/IP port's.
  EXPECT_NE(Record(m_SerialEncoderKey, "Port BaudRate", code), nullptr);
  // This encoder does have a port, so the refusal is about the property: FATAL, not
  // PORT_NOT_EXIST.
  EXPECT_EQ(Record(m_SerialEncoderKey, "Port Server Name", code), nullptr);
  EXPECT_EQ(code, OBV_ERR_DEVICE_MANAGER_FATAL);
  // The camera has no port at all, which is reported with its own code although the name is a
  // valid port property elsewhere.
  EXPECT_EQ(Record(m_CameraKey, "Port Server Name", code), nullptr);
  EXPECT_EQ(code, OBV_ERR_DEVICE_MANAGER_PORT_NOT_EXIST);
}

// The type of the record passed in selects the overload and with it the kind of value asked for. A
// property of another kind is refused and the caller's record keeps its content.
TEST_F(Properties, TypedGettersCheckTheValueKind) {
  // Taking the lines also discards them, so the comparison below sees only what the two refused
  // calls write.
  m_Trace.Take();
  // The start value -1 differs from the camera's type, 40, so a value copied by mistake would
  // show.
  SObvCoreDevicePropertyLong number(-1);
  EXPECT_EQ(CObvCoreApiDevice::GetPropertyDetail(m_CameraKey, "Name", number), OBV_ERR_DEVICE_MANAGER_INVALID_PROPERTY_VALUE_TYPE);
  EXPECT_EQ(number.Value, -1) << "nothing copied";
  SObvCoreDevicePropertyPoint point;
  EXPECT_EQ(CObvCoreApiDevice::GetPropertyDetail(m_CameraKey, "Type", point), OBV_ERR_DEVICE_MANAGER_INVALID_PROPERTY_VALUE_TYPE);
  // The match is exact: the typed getters add no start or end lines around these two reports, and
  // each report ends with the kind that was asked for.
  EXPECT_EQ(m_Trace.TakeTexts(), (std::vector<std::string>{
                                     "Device : get property error(invalid type. Name = Name) (long property)",
                                     "Device : get property error(invalid type. Name = Type) (point property)"}));

  // The same record that kept -1 after the refusal now takes the value, the name and the OK code.
  EXPECT_EQ(CObvCoreApiDevice::GetPropertyDetail(m_CameraKey, "Type", number), OBV_OK);
  EXPECT_EQ(number.Value, 40);
  EXPECT_EQ(number.Name, "Type");
  SObvCoreDevicePropertyBool flag;
  // Sets the flag first, so the expected answer does not hang on the device's default.
  m_Camera->BinaryMode().InitValue(true);
  EXPECT_EQ(CObvCoreApiDevice::GetPropertyDetail(m_CameraKey, "Binary Mode", flag), OBV_OK);
  EXPECT_TRUE(flag.Value);
  SObvCoreDevicePropertyString text;
  EXPECT_EQ(CObvCoreApiDevice::GetPropertyDetail(m_CameraKey, "Name", text), OBV_OK);
  EXPECT_EQ(text.ValueText, "Gate");
  EXPECT_EQ(CObvCoreApiDevice::GetPropertyDetail(m_NothingKey, "Name", text), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);

  // The record form looks itself up by its own id and name.
  SObvCoreDevicePropertyLong byRecord;
  // Id and Name serve as input here, and the answer is written into the same record, so both must
  // be set before the call.
  byRecord.Id = m_CameraKey;
  byRecord.Name = "Type";
  EXPECT_EQ(CObvCoreApiDevice::GetPropertyDetail(byRecord), OBV_OK);
  EXPECT_EQ(byRecord.Value, 40);
}

// With the plain base record any kind of value is accepted, and the value arrives as text in
// ValueText. In contrast to the typed getters this overload traces its calls.
TEST_F(Properties, CommonDetailIsTracedAndReportsFailures) {
  m_Trace.Take();
  SObvCoreDeviceProperty record;
  EXPECT_EQ(CObvCoreApiDevice::GetPropertyDetail(m_CameraKey, "Name", record), OBV_OK);
  EXPECT_EQ(record.ValueText, "Gate");
  EXPECT_TRUE(record.Persistent);
  EXPECT_EQ(CObvCoreApiDevice::GetPropertyDetail(m_CameraKey, "Zoom", record), OBV_ERR_DEVICE_MANAGER_FATAL);
  // Two calls, four lines: the successful one writes a start and an end line, the refused one a
  // start line followed by its error line.
  EXPECT_EQ(m_Trace.TakeTexts(), (std::vector<std::string>{
                                     "[S]CObvCoreApiDevice::GetPropertyDetail()",
                                     "[R]CObvCoreApiDevice::GetPropertyDetail() ReturnCode=OBV_OK",
                                     "[S]CObvCoreApiDevice::GetPropertyDetail()",
                                     "Device : get property error(Name = Zoom)"}));
}

// An OK from the text setter does not mean that the value changed. The type and the non-persistent
// property both answer OK and keep what they had, so the test looks at the property after each
// call.
TEST_F(Properties, TextSetterChangesPersistentPropertiesOnly) {
  m_Trace.Take();
  EXPECT_EQ(CObvCoreApiDevice::SetPropertyValue(m_CameraKey, "Name", "Gate East"), OBV_OK);
  EXPECT_EQ(m_Camera->GetName(), "Gate East");
  EXPECT_EQ(CObvCoreApiDevice::SetPropertyValue(m_CameraKey, "Type", "41"), OBV_OK);
  EXPECT_EQ(m_Camera->GetTypeCode(), 40) << "the type is not changed by text";
  // "Camera Platform" is registered as not persistent.
  IProperty* platform = m_Camera->FindProperty("Camera Platform", false, false);
  ASSERT_NE(platform, nullptr);
  // Keeps a copy of the text, so that the check does not depend on which platform the fixture's
  // camera starts with.
  const CStdStr before = platform->GetValueText();
  EXPECT_EQ(CObvCoreApiDevice::SetPropertyValue(m_CameraKey, "Camera Platform", "7"), OBV_OK);
  EXPECT_EQ(platform->GetValueText(), before);
  EXPECT_EQ(CObvCoreApiDevice::SetPropertyValue(m_EncoderKey, "Port Server Name", "198.51.100.7"), OBV_OK);
  // The value is read from the port itself, under the name without the prefix, which shows that
  // the setter went past the encoder's own properties.
  EXPECT_EQ(m_Encoder->GetPort()->FindProperty("Server Name", false, false)->GetValueText(), "198.51.100.7");
  // Four calls with two lines each make 8. Taking them here also leaves an empty capture for the
  // refusals that follow.
  EXPECT_EQ(m_Trace.TakeTexts().size(), 8u) << "a start and an end line per call";

  EXPECT_EQ(CObvCoreApiDevice::SetPropertyValue(m_CameraKey, "Nothing", "1"), OBV_ERR_DEVICE_MANAGER_FATAL);
  EXPECT_EQ(CObvCoreApiDevice::SetPropertyValue(m_NothingKey, "Name", "x"), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  EXPECT_EQ(CObvCoreApiDevice::SetPropertyValue(m_CameraKey, "Port Server Name", "x"), OBV_ERR_DEVICE_MANAGER_PORT_NOT_EXIST);
  // The eight lines fall into groups of three, three and two: the missing port is reported by its
  // return code alone, without an error line between start and end. Adjacent string literals are
  // joined, so the split entries are one line each.
  EXPECT_EQ(m_Trace.TakeTexts(),
            (std::vector<std::string>{
                "[S]CObvCoreApiDevice::SetPropertyValue(pszPropertyValue)",
                "Device Property : Set property error. Property doesn't exist.(property name = Nothing)",
                "[R]CObvCoreApiDevice::SetPropertyValue(pszPropertyValue) ReturnCode=OBV_ERR_DEVICE_MANAGER_FATAL",
                "[S]CObvCoreApiDevice::SetPropertyValue(pszPropertyValue)",
                "Device Property : Set property error(device not exist)",
                "[R]CObvCoreApiDevice::SetPropertyValue(pszPropertyValue) "
                "ReturnCode=OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST",
                "[S]CObvCoreApiDevice::SetPropertyValue(pszPropertyValue)",
                "[R]CObvCoreApiDevice::SetPropertyValue(pszPropertyValue) "
                "ReturnCode=OBV_ERR_DEVICE_MANAGER_PORT_NOT_EXIST"}));
}

// The C++ type of the argument picks the overload, and it must suit the property's value type.
// Good requests come first and are read back from the camera; the refusals are collected in a
// table afterwards.
TEST_F(Properties, TypedSettersRequestTheValueOrRefuseTheKind) {
  EXPECT_EQ(CObvCoreApiDevice::SetPropertyValue(m_CameraKey, "Pre Rec Duration", int32_t{15}), OBV_OK);
  IProperty* preRecording = m_Camera->FindProperty("Pre Rec Duration", false, false);
  EXPECT_EQ(preRecording->GetValueText(), "15");
  EXPECT_EQ(CObvCoreApiDevice::SetPropertyValue(m_CameraKey, "Binary Mode", true), OBV_OK);
  EXPECT_TRUE(m_Camera->BinaryMode().GetValue());
  // A list takes the item of the value.
  EXPECT_EQ(CObvCoreApiDevice::SetPropertyValue(m_CameraKey, "Mount Angle", int32_t{180}), OBV_OK);
  EXPECT_EQ(m_Camera->MountAngleValue(), 180);
  // 9 is also the category the camera is shown to have elsewhere in these tests, so the return
  // code is the whole check here.
  EXPECT_EQ(CObvCoreApiDevice::SetPropertyValue(m_CameraKey, "Category", int32_t{9}), OBV_OK);

  // Drops the lines of the successful calls, because the reports below are matched to the refusals
  // by position.
  m_Trace.Take();
  struct SCase {
    int32_t Code;
    const char* Report;
  };
  // The calls run while the array is being filled. A braced list is evaluated from left to right,
  // so the reports are written in row order and report i belongs to row i.
  const SCase refusals[] = {
      {CObvCoreApiDevice::SetPropertyValue(m_CameraKey, "Name", SObvCorePoint(1, 2)),
       "Device Property : Set property error(property type error)"},
      {CObvCoreApiDevice::SetPropertyValue(m_CameraKey, "Name", int32_t{3}),
       "Device Property : Set property error(property type error)"},
      {CObvCoreApiDevice::SetPropertyValue(m_CameraKey, "Remote ServerName", int32_t{3}),
       "Device Property : Set property error(get latest property error)"},
      {CObvCoreApiDevice::SetPropertyValue(m_CameraKey, "Zoom", int32_t{3}),
       "Device Property : Set property error(get latest property error)"},
  };
  // Must come after the table is built and before the null record is tried, or the number of
  // reports would no longer match the rows.
  const std::vector<std::string> reports = m_Trace.TakeReports();
  // Each refusal writes exactly one report. The assertion also keeps the indexes in the loop
  // within both arrays.
  ASSERT_EQ(reports.size(), std::size(refusals));
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(refusals[i].Code, OBV_ERR_DEVICE_MANAGER_FATAL) << i;
    EXPECT_EQ(reports[i], refusals[i].Report) << i;
  }
  EXPECT_EQ(CObvCoreApiDevice::SetPropertyRecordImpl(nullptr, 0), OBV_ERR_DEVICE_MANAGER_FATAL);
}

// Initial values differ from requests: they are in force at once and leave neither a pending
// request nor a dirty flag. The typed calls come first, then the same through text.
TEST_F(Properties, InitialValuesAreConfirmedNotPendingNotDirty) {
  EXPECT_EQ(CObvCoreApiDevice::InitPropertyValue(m_CameraKey, "Pre Rec Duration", int32_t{20}), OBV_OK);
  EXPECT_EQ(CObvCoreApiDevice::InitPropertyValue(m_CameraKey, "Mount Angle", int32_t{90}), OBV_OK);
  // One plain number and one list property, because a list has to find the item that belongs to
  // the value.
  for (const char* name : {"Pre Rec Duration", "Mount Angle"}) {
    IProperty* property = m_Camera->FindProperty(name, false, false);
    EXPECT_FALSE(property->IsRequestPending()) << name;
    EXPECT_FALSE(property->IsDirty()) << name;
  }
  EXPECT_EQ(m_Camera->FindProperty("Pre Rec Duration", false, false)->GetValueText(), "20");
  EXPECT_EQ(m_Camera->MountAngleValue(), 90);
  EXPECT_EQ(CObvCoreApiDevice::InitPropertyValue(m_CameraKey, "Name", int32_t{1}), OBV_ERR_DEVICE_MANAGER_FATAL);

  const SObvCoreDeviceId key(kCameraId);
  EXPECT_EQ(CObvCoreApiDevice::InitPropertyFromText(key, "Name", "Gate West"), OBV_OK);
  EXPECT_EQ(m_Camera->GetName(), "Gate West");
  // As with the text setter, type and category are accepted with OK but stay as they are: 40 and
  // 9, not 41 and 10.
  EXPECT_EQ(CObvCoreApiDevice::InitPropertyFromText(key, "Type", "41"), OBV_OK);
  EXPECT_EQ(CObvCoreApiDevice::InitPropertyFromText(key, "Category", "10"), OBV_OK);
  EXPECT_EQ(m_Camera->GetTypeCode(), 40);
  EXPECT_EQ(m_Camera->GetCategory(), 9);
  EXPECT_EQ(CObvCoreApiDevice::InitPropertyFromText(SObvCoreDeviceId(kEncoderId), "Port Retries", "4"), OBV_OK);
  EXPECT_EQ(m_Encoder->GetPort()->FindProperty("Retries", false, false)->GetValueText(), "4");
  // The same "Port Retries" that the encoder accepts fails on the camera for want of a port, while
  // an unknown device property gives FATAL.
  EXPECT_EQ(CObvCoreApiDevice::InitPropertyFromText(key, "Port Retries", "4"), OBV_ERR_DEVICE_MANAGER_PORT_NOT_EXIST);
  EXPECT_EQ(CObvCoreApiDevice::InitPropertyFromText(key, "Nothing", "4"), OBV_ERR_DEVICE_MANAGER_FATAL);
  EXPECT_EQ(CObvCoreApiDevice::InitPropertyFromText(SObvCoreDeviceId(99), "Name", "x"),
            OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
}

// The port's properties are appended after the device's own, and the count must agree with the
// list in both cases, including the one where the call reports an error.
TEST_F(Properties, ListsAndCountsAddThePortsProperties) {
  std::vector<SObvCoreDeviceProperty> list;
  int32_t count = 0;
  // No port: the device's own, and 101.
  EXPECT_EQ(CObvCoreApiDevice::GetPropertyList(m_CameraKey, list), OBV_ERR_DEVICE_MANAGER_PORT_NOT_EXIST);
  EXPECT_EQ(CObvCoreApiDevice::GetPropertyCount(m_CameraKey, count), OBV_ERR_DEVICE_MANAGER_PORT_NOT_EXIST);
  EXPECT_EQ(static_cast<int32_t>(list.size()), count);
  EXPECT_EQ(count, m_Camera->GetPropertyCount());
  // List entries are plain records without a value type; the kind of a value has to be asked for
  // with the single-property calls.
  for (const SObvCoreDeviceProperty& record : list) EXPECT_EQ(record.ValueType, eObvCorePropertyNone);

  // The list still holds the camera's records. Its size is compared with the encoder's count
  // below, so the call must replace the content and not append to it.
  EXPECT_EQ(CObvCoreApiDevice::GetPropertyList(m_EncoderKey, list), OBV_OK);
  EXPECT_EQ(CObvCoreApiDevice::GetPropertyCount(m_EncoderKey, count), OBV_OK);
  // The encoder's own count is also the index of the first port record: with 30 own properties,
  // list[30] would be the port's first.
  const int32_t own = m_Encoder->GetPropertyCount();
  EXPECT_EQ(count, own + m_Encoder->GetPort()->GetPropertyCount());
  ASSERT_EQ(static_cast<int32_t>(list.size()), count);
  // Searching backwards from position 0 can match only at the start of the name, so 0 means that
  // the prefix is there and npos that it is not.
  EXPECT_EQ(list[own].Name.rfind("Port ", 0), 0u) << "the port's come last, prefixed";
  EXPECT_EQ(list[0].Name.rfind("Port ", 0), std::string::npos);

  EXPECT_EQ(CObvCoreApiDevice::GetPropertyList(m_NothingKey, list), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  // Starts as null, so the check after the out-of-range index shows that a refused call stores
  // nothing.
  SObvCoreDeviceProperty* record = nullptr;
  EXPECT_EQ(CObvCoreApiDevice::GetPropertyDetail(m_CameraKey, 100000, &record), OBV_ERR_DEVICE_MANAGER_FATAL);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(CObvCoreApiDevice::GetPortPropertyDetail(m_CameraKey, 0, &record), OBV_ERR_DEVICE_MANAGER_PORT_NOT_EXIST);
}

// Covers the calls that act on a property's state and not on its value, addressed by name, by
// index, or by an index into the port.
TEST_F(Properties, RequestsAndDirtyFlagsByIndexOrName) {
  IProperty* name = m_Camera->FindProperty("Name", false, false);
  // Setting the property directly leaves its request open. The assertion that follows makes sure
  // of that, since otherwise the confirmation would have nothing to clear.
  name->SetValueFromText("Pending");
  ASSERT_TRUE(name->IsRequestPending());
  EXPECT_EQ(CObvCoreApiDevice::ConfirmPropertyRequest(m_CameraKey, "Name"), OBV_OK);
  EXPECT_FALSE(name->IsRequestPending());
  EXPECT_EQ(CObvCoreApiDevice::SetPropertyDirty(m_CameraKey, "Name", true), OBV_OK);
  EXPECT_TRUE(name->IsDirty());
  // Port indexes in this call count from 0 within the port, unlike the combined list, where the
  // port's properties follow the device's own.
  EXPECT_EQ(CObvCoreApiDevice::SetPortPropertyDirty(m_EncoderKey, 0, true), OBV_OK);
  EXPECT_TRUE(m_Encoder->GetPort()->GetProperty(0)->IsDirty());
  EXPECT_EQ(CObvCoreApiDevice::ResetPropertyReadings(m_CameraKey, "Nothing"), OBV_ERR_DEVICE_MANAGER_FATAL);
  // The last argument selects the port's properties when true, so index 0 fails on the camera for
  // lack of a port; with false the device itself is looked up.
  EXPECT_EQ(CObvCoreApiDevice::ConfirmPropertyRequest(m_CameraKey, 0, true), OBV_ERR_DEVICE_MANAGER_PORT_NOT_EXIST);
  EXPECT_EQ(CObvCoreApiDevice::ConfirmPropertyRequest(m_NothingKey, 0, false), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
}

// Passwords reach the caller in records, never a log line.
TEST_F(Properties, PasswordsStayOutOfEveryLine) {
  // Declared before the first setter, so the capture covers the writing and the reading of both
  // passwords.
  CRuntimeLogCapture everything;
  EXPECT_EQ(CObvCoreApiDevice::SetPropertyValue(m_CameraKey, "Password", "s3cr3t-text"), OBV_OK);
  EXPECT_EQ(CObvCoreApiDevice::SetPropertyValue(m_CameraKey, "Sharing FullControl Password", "s3cr3t-share"), OBV_OK);
  SObvCoreDevicePropertyString password;
  // The text must come back whole: keeping a password out of the log may not alter what the caller
  // receives.
  EXPECT_EQ(CObvCoreApiDevice::GetPropertyDetail(m_CameraKey, "Password", password), OBV_OK);
  EXPECT_EQ(password.ValueText, "s3cr3t-text");
  std::vector<SObvCoreDeviceProperty> list;
  // The return code is left aside because the camera has no port, and the list call answers
  // PORT_NOT_EXIST although it fills the list.
  CObvCoreApiDevice::GetPropertyList(m_CameraKey, list);
  SObvCoreDevice* description = nullptr;
  EXPECT_EQ(CObvCoreApiDevice::GetDeviceDetail(m_CameraKey, &description), OBV_OK);
  // The description belongs to the caller, so it is owned from here on; the raw pointer stays
  // usable until the end of the test.
  std::unique_ptr<SObvCoreDevice> owned(description);
  EXPECT_EQ(description->SharingFullControlPassword, "s3cr3t-share");
  // Both test passwords begin with the same letters, so a single search per line finds either of
  // them.
  for (const SCapturedLine& line : everything.Take()) {
    EXPECT_EQ(line.Text.find("s3cr3t"), std::string::npos) << line.Text;
  }
}

}  // namespace
