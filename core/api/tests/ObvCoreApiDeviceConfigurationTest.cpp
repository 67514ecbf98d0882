// Descriptions, ports, identity, configuration-changed flags, registry queries, pins and the
// audio family, against real managers and devices; and the pin and command converters.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/api/ObvCoreApiAudio.h"
#include "core/api/ObvCoreApiCamera.h"
#include "core/api/ObvCoreCameraServices.h"
#include "core/api/ObvCoreApiDevice.h"
#include "core/api/ObvCoreDeviceRecords.h"
#include "core/api/ObvCoreIoRecords.h"
#include "core/api/ObvCoreMotionDetectionInfo.h"
#include "core/api/ObvCoreRecording.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/tests/DeviceApiTestSupport.h"
#include "core/iobox/SystemIoBox.h"
#include "core/iobox/CorvellJqmMpeg4IoBox.h"
#include "core/iobox/CorvellJqmMultiCodecPlatformIoBox.h"
#include "core/library/LibraryBinding.h"
#include "core/library/SwitchingIoBox.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/storage/StorageLocationManager.h"

namespace {

using Descriptions = DeviceApiTest;
using Configuration = DeviceApiTest;
using Pins = DeviceApiTest;
using AudioCalls = DeviceApiTest;

// Drives the device, camera, audio and recording calls of the interface against the devices of the
// DeviceApiTest fixture, and tests the pin and command converters without a fixture. The aliases
// give the same fixture several names, so the tests are grouped by subject. A typical test changes
// a device or sends a record through the API, reads it back, then compares codes, output arguments
// and captured trace text. Tests that register a device class or install the recording storage
// undo this at their end, because both outlive the fixture's own objects. Describe takes ownership
// of the record DeviceToRecord allocates; for an unknown device it returns null, so callers check
// the code before using the record.
std::unique_ptr<SObvCoreDevice> Describe(const SObvCoreExtendedId& id, int32_t& code) {
  SObvCoreDevice* record = nullptr;
  code = CObvCoreApiDevice::DeviceToRecord(id, record);
  return std::unique_ptr<SObvCoreDevice>(record);
}

// Current and default values differ on purpose, for example resolution 5 against default 2 and
// quality 20 against 70. The stream blocks must show the defaults, while the camera's own
// Resolution and ImageQuality must show the current values.
TEST_F(Descriptions, CameraShowsItsDefaultsInEveryStreamBlock) {
  m_Camera->VideoCodec().InitValue(3);
  m_Camera->DefaultResolution().InitValue(2);
  m_Camera->Resolution().InitValue(5);
  m_Camera->DefaultImageQuality().InitValue(70);
  m_Camera->ImageQuality().InitValue(20);
  m_Camera->DefaultInterval().InitValue(100);
  m_Camera->Interval().InitValue(900);
  m_Camera->Password().InitValue(CStdStr("pw"));
  int32_t code = 0;
  const auto record = Describe(m_CameraKey, code);
  ASSERT_EQ(code, OBV_OK);
  // The reference form of dynamic_cast throws if the record is of another kind, so a wrong record
  // type fails the test here. The assertion above has already ruled out a null record.
  auto& camera = dynamic_cast<SObvCoreCamera&>(*record);
  EXPECT_EQ(camera.Category, 9);
  EXPECT_EQ(camera.Type, 40);
  EXPECT_EQ(camera.Id.LocalId, kCameraId);
  EXPECT_EQ(camera.Name, "Gate");
  for (const SObvCoreStreamSetting* stream : {&camera.Stream1, &camera.Stream2, &camera.Stream3}) {
    EXPECT_EQ(stream->Codec, 3);
    EXPECT_EQ(stream->Resolution, 2);
    EXPECT_EQ(stream->ResolutionDefault, 2);
    EXPECT_EQ(stream->Quality, 70);
    EXPECT_EQ(stream->QualityDefault, 70);
    EXPECT_EQ(stream->Interval, 100);
    EXPECT_EQ(stream->IntervalDefault, 100);
    EXPECT_EQ(stream->Reserved1 + stream->Reserved2 + stream->Reserved3, 0);
  }
  EXPECT_EQ(camera.Resolution, 5);
  EXPECT_EQ(camera.ImageQuality, 20);
  EXPECT_EQ(camera.Password, "pw");
  EXPECT_EQ(camera.RemoteType, 0) << "written for remote cameras only";

  m_Camera->SetRemoteType(44);  // a camera of this PC keeps the field at its default
  // The record returned by Describe is a temporary that lives until the end of the full
  // expression, long enough for RemoteType to be read and compared.
  EXPECT_EQ(dynamic_cast<SObvCoreCamera&>(*Describe(m_CameraKey, code)).RemoteType, 0);
  m_RemoteCamera->SetRemoteType(44);
  EXPECT_EQ(dynamic_cast<SObvCoreCamera&>(*Describe(SObvCoreExtendedId(kRemoteCameraId), code)).RemoteType, 44);

  // The base form keeps the base fields only.
  SObvCoreDevice base;
  // This call fills an object the caller owns, whereas DeviceToRecord allocates one of the kind
  // that fits the device.
  EXPECT_EQ(CObvCoreApiDevice::GetDeviceDetail(m_CameraKey, base), OBV_OK);
  EXPECT_EQ(base.Name, "Gate");
  EXPECT_EQ(base.Category, 9);
  // An unknown device yields no record at all, and the reason arrives through the code.
  EXPECT_EQ(Describe(m_NothingKey, code), nullptr);
  EXPECT_EQ(code, OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
}

TEST_F(Descriptions, EachCategoryGetsItsRecord) {
  struct SCase {
    SObvCoreExtendedId Id;
    int32_t Category;
  };
  // Pairs each fixture key with the category number its record must carry, for example 10 for the
  // I/O box and 16 for the encoder.
  const SCase cases[] = {{m_CameraKey, 9}, {m_BoxKey, 10}, {m_ControlKey, 12}, {m_MicrophoneKey, 14},
                         {m_EncoderKey, 16}};
  for (const SCase& c : cases) {
    int32_t code = 0;
    const auto record = Describe(c.Id, code);
    ASSERT_EQ(code, OBV_OK) << c.Category;
    EXPECT_EQ(record->Category, c.Category);
  }
  int32_t code = 0;
  const auto audio = Describe(m_MicrophoneKey, code);
  // The pointer form of dynamic_cast gives null for a wrong kind, so a mismatch shows up as a
  // failed expectation and not as an exception.
  EXPECT_NE(dynamic_cast<SObvCoreAudio*>(audio.get()), nullptr);
  EXPECT_EQ(Describe(m_EncoderKey, code)->Name, "Encoder");
}

TEST_F(Descriptions, IoBoxListsPinsWithStatesAndChannelFields) {
  // The arguments are pin number, type, state and name. The third pin is therefore number 7 of
  // type 3 with state 5, which is what the checks on Pins[2] read back.
  m_Box->AddTestPin(1, 0, 1, "Door");
  m_Box->AddTestPin(2, 1, 0, "Siren");
  m_Box->AddTestPin(7, 3, 5, "Raw");
  int32_t code = 0;
  auto record = Describe(m_BoxKey, code);
  ASSERT_EQ(code, OBV_OK);
  auto& box = dynamic_cast<SObvCoreIoBox&>(*record);
  // Stops the test before the indexed reads below if a pin is lacking.
  ASSERT_EQ(box.Pins.size(), 3u);
  EXPECT_EQ(box.Pins[0].Name, "Door");
  EXPECT_EQ(box.Pins[0].State, 1);
  EXPECT_EQ(box.Pins[2].Type, 3);
  EXPECT_EQ(box.Pins[2].State, 5);
  EXPECT_EQ(box.ChannelSensitivity1, 3);
  EXPECT_EQ(box.ChannelSensitivity2, 3);
  // The plain box reports -1 as its channel, while the encoder's box further down reports 0, so
  // the two kinds fill this field from different sources.
  EXPECT_EQ(box.Channel, -1);
  // The encoder's box reads its own channel settings (none registered here: defaults).
  record = Describe(SObvCoreExtendedId(kEncoderBoxId), code);
  EXPECT_EQ(dynamic_cast<SObvCoreIoBox&>(*record).Channel, 0);
}

TEST_F(Descriptions, ExternalControlListsItsCommandsInTableOrder) {
  int32_t code = 0;
  auto record = Describe(m_ControlKey, code);
  ASSERT_EQ(code, OBV_OK);
  // A new device holds the empty entry.
  ASSERT_EQ(dynamic_cast<SObvCoreExternalControl&>(*record).ControlCommands.size(), 1u);
  EXPECT_EQ(dynamic_cast<SObvCoreExternalControl&>(*record).ControlCommands[0].Id.LocalId, 0);

  SObvCoreControlCommand first;
  first.Id = SObvCoreExtendedId(0, 12, "server", 3);  // the file id does not travel
  first.First = "on";
  first.Second = "off";
  SObvCoreControlCommand second;
  second.Id = SObvCoreExtendedId(kCameraId);
  second.First = "a";
  EXPECT_EQ(CObvCoreApiDevice::SetControlCommand(m_ControlKey, first), OBV_OK);
  EXPECT_EQ(CObvCoreApiDevice::SetControlCommand(m_ControlKey, second), OBV_OK);
  // Sending the same id again with another text must overwrite the entry in its place. The list
  // then holds three entries: the empty one, "up" and "a". An append would have made four.
  first.First = "up";
  EXPECT_EQ(CObvCoreApiDevice::SetControlCommand(m_ControlKey, first), OBV_OK);  // same device: replaced
  std::vector<SObvCoreControlCommand> commands;
  EXPECT_EQ(CObvCoreApiDevice::GetControlCommandList(m_ControlKey, commands), OBV_OK);
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[1].First, "up");
  EXPECT_EQ(commands[1].Id.RemoteId, 12);
  EXPECT_EQ(commands[1].Id.RemoteServerName, "server");
  // The id was sent with movie file id 3 and comes back with 0, while the remote id 12 and the
  // server name survive.
  EXPECT_EQ(commands[1].Id.MovieFileId, 0);
  EXPECT_EQ(commands[2].First, "a");
  record = Describe(m_ControlKey, code);
  EXPECT_EQ(dynamic_cast<SObvCoreExternalControl&>(*record).ControlCommands.size(), 3u);
  // Commands belong to external controls, so a camera key is refused by its category although the
  // device exists.
  EXPECT_EQ(CObvCoreApiDevice::SetControlCommand(m_CameraKey, first), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);
}

TEST_F(Descriptions, PortsByKind) {
  SObvCoreTcpIpPort tcpIp;
  // Sets the server name directly on the port's property, so that the read through the API has a
  // known value to find.
  m_Encoder->GetPort()->FindProperty("Server Name", false, false)->InitValueFromText("198.51.100.9");
  EXPECT_EQ(CObvCoreApiDevice::GetPortDetail(m_EncoderKey, tcpIp), OBV_OK);
  EXPECT_EQ(tcpIp.Type, 2);
  EXPECT_EQ(tcpIp.ServerName, "198.51.100.9");
  SObvCoreSerialPort serial;
  // An unlikely value that shows whether the refused call wrote to the record.
  serial.CommPort = -7;
  // The overload is chosen by the record type. The encoder has a TCP/IP port, so asking for a
  // serial record is a port type error.
  EXPECT_EQ(CObvCoreApiDevice::GetPortDetail(m_EncoderKey, serial), OBV_ERR_DEVICE_MANAGER_INVALID_PORT_TYPE);
  EXPECT_EQ(serial.CommPort, -7) << "untouched";
  EXPECT_EQ(CObvCoreApiDevice::GetPortDetail(m_SerialEncoderKey, serial), OBV_OK);
  EXPECT_EQ(serial.Type, 1);
  tcpIp.ServerName = "kept";
  EXPECT_EQ(CObvCoreApiDevice::GetPortDetail(m_SerialEncoderKey, tcpIp), OBV_ERR_DEVICE_MANAGER_INVALID_PORT_TYPE);
  EXPECT_EQ(tcpIp.ServerName, "kept");
  // A device without a port gives another code than a device whose port is of the wrong kind, and
  // an unknown device gives a third.
  EXPECT_EQ(CObvCoreApiDevice::GetPortDetail(m_CameraKey, tcpIp), OBV_ERR_DEVICE_MANAGER_PORT_NOT_EXIST);
  EXPECT_EQ(CObvCoreApiDevice::GetPortDetail(m_NothingKey, tcpIp), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
}

TEST_F(Descriptions, IdentityQueries) {
  std::string name;
  EXPECT_EQ(CObvCoreApiDevice::GetDeviceName(m_CameraKey, name), OBV_OK);
  EXPECT_EQ(name, "Gate");
  EXPECT_EQ(CObvCoreApiDevice::GetDeviceName(m_NothingKey, name), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  int32_t value = -1;
  // The box exists, so the null output pointer alone causes this refusal.
  EXPECT_EQ(CObvCoreApiDevice::GetDeviceCategory(SObvCoreDeviceId(kBoxId), nullptr), OBV_ERR_APP_PARAM_ERROR);
  EXPECT_EQ(CObvCoreApiDevice::GetDeviceCategory(SObvCoreDeviceId(kBoxId), &value), OBV_OK);
  EXPECT_EQ(value, 10);
  EXPECT_EQ(CObvCoreApiDevice::GetRecordStatus(m_CameraKey, 0xFF, value), OBV_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(CObvCoreApiDevice::IsDeviceCreated(m_CameraKey), OBV_OK);
  EXPECT_EQ(CObvCoreApiDevice::IsDeviceCreated(m_NothingKey), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  EXPECT_EQ(CObvCoreApiDevice::IsNotifySuppressed(m_CameraKey), OBV_FALSE);
  // An id with a remote id and a server name passes without a local id. The unusable key below
  // gets OBV_FALSE, an answer and not an error code, unlike IsDeviceCreated for the same key.
  EXPECT_EQ(CObvCoreApiDevice::IsUsableDeviceId(SObvCoreExtendedId(0, 5, "server")), OBV_OK);
  EXPECT_EQ(CObvCoreApiDevice::IsUsableDeviceId(m_CameraKey), OBV_OK);
  EXPECT_EQ(CObvCoreApiDevice::IsUsableDeviceId(m_NothingKey), OBV_FALSE);

  // Discards the lines of the calls above, so the list below must match exactly the two failures
  // that follow.
  m_Trace.Take();
  EXPECT_EQ(CObvCoreApiDevice::GetRecordStatus(m_NothingKey, 1, value), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  EXPECT_EQ(CObvCoreApiDevice::GetBytesPerSecond(m_NothingKey, value), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  const std::string id = CObvCoreApiTrace::FormatId(m_NothingKey);
  EXPECT_EQ(m_Trace.TakeTexts(), (std::vector<std::string>{"Device : get record status error(" + id + ")",
                                                           "Device : get bytes per second error(" + id + ")"}));

  EXPECT_EQ(CObvCoreApiDevice::SetDeviceId(m_EncoderKey, SObvCoreExtendedId(kEncoderId, 17, "198.51.100.2")), OBV_OK);
  // The new remote id is stored as a device property, readable as the text "17".
  EXPECT_EQ(m_Encoder->FindProperty("Remote ID", false, false)->GetValueText(), "17");
  // Starts with movie file id 9, which the call must not touch while it fills in the local id, the
  // remote id and the server name.
  SObvCoreExtendedId own(0, 0, nullptr, 9);
  EXPECT_EQ(GetDeviceExtendedId(m_Encoder, own), OBV_OK);
  EXPECT_EQ(own.LocalId, kEncoderId);
  EXPECT_EQ(own.RemoteId, 17);
  EXPECT_EQ(own.RemoteServerName, "198.51.100.2");
  EXPECT_EQ(own.MovieFileId, 9) << "the file ids stay";
}

TEST_F(Configuration, DirtyFlagsOfDevicesPortsAndCategories) {
  // Starts from a clean category, so that the dirty state found later can come only from the flag
  // set on the encoder.
  m_Encoders.SetDirty(false);
  m_Trace.Take();
  EXPECT_EQ(CObvCoreApiDevice::SetDirtyDevice(m_EncoderKey, true), OBV_OK);
  // The flag is answered by the return code: OBV_OK means dirty and OBV_FALSE means not dirty.
  EXPECT_EQ(CObvCoreApiDevice::IsDeviceDirty(m_EncoderKey), OBV_OK);
  EXPECT_EQ(CObvCoreApiDevice::SetDirtyDeviceTemporary(m_NothingKey, true), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  const std::string id = CObvCoreApiTrace::FormatId(m_EncoderKey);
  const std::string nothing = CObvCoreApiTrace::FormatId(m_NothingKey);
  // Both setters write a start line and a result line, and the error text falls between them. The
  // temporary setter also prints the flag in its start line. IsDeviceDirty, called in between,
  // adds no line.
  EXPECT_EQ(m_Trace.TakeTexts(),
            (std::vector<std::string>{
                "[S]CObvCoreApiDevice::SetDirtyDevice(Id = " + id + ")",
                "[R]CObvCoreApiDevice::SetDirtyDevice() ReturnCode=OBV_OK",
                "[S]CObvCoreApiDevice::SetDirtyDeviceTemporary(Id = " + nothing + ", bDirtyFlag = 1)",
                "Device Configuration : Set dirty device temporary error.(device doesn't exist. id=" + nothing + ")",
                "[R]CObvCoreApiDevice::SetDirtyDeviceTemporary() ReturnCode=OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST"}));

  bool dirty = false;
  EXPECT_EQ(CObvCoreApiDevice::IsCategoryDirty(16, dirty), OBV_OK);
  EXPECT_TRUE(dirty) << "a device's flag makes its category dirty";
  EXPECT_EQ(CObvCoreApiDevice::SetPortDirty(m_EncoderKey, true), OBV_OK);
  EXPECT_EQ(CObvCoreApiDevice::IsPortDirty(m_EncoderKey), OBV_OK);
  // Clearing the category reaches down: the device flag and the port flag set above must both be
  // gone afterwards.
  EXPECT_EQ(CObvCoreApiDevice::SetCategoryDirty(16, false), OBV_OK);
  EXPECT_EQ(CObvCoreApiDevice::IsDeviceDirty(m_EncoderKey), OBV_FALSE);
  EXPECT_EQ(CObvCoreApiDevice::IsPortDirty(m_EncoderKey), OBV_FALSE);
  EXPECT_EQ(CObvCoreApiDevice::IsCategoryDirty(16, dirty), OBV_OK);
  EXPECT_FALSE(dirty);
  // A device without a port gets an error and not OBV_FALSE, so callers can tell "not dirty" from
  // "nothing to ask".
  EXPECT_EQ(CObvCoreApiDevice::IsPortDirty(m_CameraKey), OBV_ERR_DEVICE_MANAGER_PORT_NOT_EXIST);
  // Neither 13 nor 1 is accepted as a category by the dirty flag calls.
  EXPECT_EQ(CObvCoreApiDevice::IsCategoryDirty(13, dirty), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);
  EXPECT_EQ(CObvCoreApiDevice::SetCategoryDirty(1, true), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);
}

TEST_F(Configuration, RegistryQueries) {
  SObvCoreExtendedId id;
  // The id is still empty, and that alone is refused: the same category and type succeed below
  // once the id is 20.
  EXPECT_EQ(CObvCoreApiDevice::AddDevice(16, 30, "New", false, false, id, 0), OBV_ERR_DEVICE_MANAGER_INVALID_EXTENDED_ID);
  id = SObvCoreExtendedId(20);
  EXPECT_EQ(CObvCoreApiDevice::AddDevice(13, 29, "New", false, false, id, 0),
            OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);
  EXPECT_EQ(CObvCoreApiDevice::AddDevice(16, 30, "New", false, false, id, 0), OBV_OK);
  EXPECT_EQ(id.LocalId, 20);
  EXPECT_EQ(CObvCoreApiDevice::AddDevice(16, 30, "Again", false, false, id, 0), OBV_ERR_DEVICE_MANAGER_FATAL)
      << "a taken key makes nothing";

  SObvCoreExtendedId found;
  EXPECT_EQ(CObvCoreApiDevice::LookupDeviceId(16, SObvCoreDeviceId(20), found), OBV_OK);
  EXPECT_EQ(found.LocalId, 20);
  // An unknown id is no error for this lookup. The result held 20 from the call before, so finding
  // it empty shows that the call cleared it.
  EXPECT_EQ(CObvCoreApiDevice::LookupDeviceId(16, SObvCoreDeviceId(98), found), OBV_OK);
  EXPECT_TRUE(found.IsEmpty());
  // Category 0 and category 13 are both refused here, but with different codes. DeviceExists and
  // GetAllDeviceIds below do accept 0.
  EXPECT_EQ(CObvCoreApiDevice::LookupDeviceId(0, SObvCoreDeviceId(20), found),
            OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);
  EXPECT_EQ(CObvCoreApiDevice::LookupDeviceId(13, SObvCoreDeviceId(20), found), OBV_ERR_DEVICE_MANAGER_FATAL);

  EXPECT_EQ(CObvCoreApiDevice::IsDeviceKnown(m_CameraKey), OBV_OK);
  EXPECT_EQ(CObvCoreApiDevice::IsDeviceKnown(m_NothingKey), OBV_ERR_DEVICE_MANAGER_FATAL);
  // An id with just a movie file id, like an empty id, is reported as a missing device, whereas an
  // unknown local id gives the fatal code.
  EXPECT_EQ(CObvCoreApiDevice::IsDeviceKnown(SObvCoreExtendedId(0, 0, nullptr, 1)),
            OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  EXPECT_EQ(CObvCoreApiDevice::IsDeviceKnown(SObvCoreExtendedId()), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);

  bool exists = false;
  EXPECT_EQ(CObvCoreApiDevice::DeviceExists(m_BoxKey, exists, 10), OBV_OK);
  EXPECT_TRUE(exists);
  // The call itself succeeds when the device is of another category; the answer is in the flag,
  // which turns from true to false here.
  EXPECT_EQ(CObvCoreApiDevice::DeviceExists(m_BoxKey, exists, 9), OBV_OK);
  EXPECT_FALSE(exists);
  // With category 0 the camera is found without naming its real category, 9.
  EXPECT_EQ(CObvCoreApiDevice::DeviceExists(m_CameraKey, exists, 0), OBV_OK);
  EXPECT_TRUE(exists);
  EXPECT_EQ(CObvCoreApiDevice::DeviceExists(m_CameraKey, exists, 13), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);

  // The list starts with an unrelated id to show that the call appends and does not clear. Callers
  // who want a fresh list must empty it first, as done before the next call.
  std::vector<SObvCoreExtendedId> ids{SObvCoreExtendedId(77)};
  EXPECT_EQ(CObvCoreApiDevice::GetAllDeviceIds(ids, 16), OBV_OK);
  std::vector<int32_t> localIds;
  for (const SObvCoreExtendedId& each : ids) localIds.push_back(each.LocalId);
  EXPECT_EQ(localIds, (std::vector<int32_t>{77, kEncoderId, kSerialEncoderId, 20})) << "appended in list order";
  ids.clear();
  EXPECT_EQ(CObvCoreApiDevice::GetAllDeviceIds(ids, 0), OBV_OK);
  // Category 0 collects the ids of all categories. The count includes device 20, which this test
  // added.
  EXPECT_EQ(ids.size(), 9u);

  std::string name;
  int32_t type = -1;
  EXPECT_EQ(CObvCoreApiDevice::GetDeviceTypeName(33, name), OBV_OK);
  EXPECT_FALSE(name.empty());
  // Feeds the name back in, so the test checks that both directions agree without fixing the name
  // itself. An unknown name is a success with type 0.
  EXPECT_EQ(CObvCoreApiDevice::GetDeviceTypeFromName(name.c_str(), type), OBV_OK);
  EXPECT_EQ(type, 33);
  EXPECT_EQ(CObvCoreApiDevice::GetDeviceTypeFromName("no such model", type), OBV_OK);
  EXPECT_EQ(type, 0);
  // Resets the encoder category, after which device 20 is no longer known.
  EXPECT_EQ(CObvCoreApiDevice::ResetCategoryDevices(16, false, true), OBV_OK);
  EXPECT_EQ(CObvCoreApiDevice::IsDeviceKnown(SObvCoreExtendedId(20)), OBV_ERR_DEVICE_MANAGER_FATAL);
  // The reset took away the category's devices, so the fixture's pointers to its two encoders are
  // cleared before anything can use them again.
  m_Encoder = nullptr;
  m_SerialEncoder = nullptr;
  // This call answers category 1 with the fatal code, where the dirty flag calls report an invalid
  // category.
  EXPECT_EQ(CObvCoreApiDevice::ResetCategoryDevices(1, false, true), OBV_ERR_DEVICE_MANAGER_FATAL);
}

TEST_F(Pins, AddListStatusAndRemove) {
  SObvCoreIoPin input;
  input.Type = 0;
  input.PinNumber = 1;
  input.Enable = true;
  input.Name = "Door";
  input.State = 1;
  // The copy keeps the enabled flag of the input pin; the fields that differ are set below.
  SObvCoreIoPin output = input;
  output.Type = 1;
  output.PinNumber = 2;  // one number space for inputs and outputs
  output.Name = "Siren";
  output.State = 0;
  output.PulseDuration = 500;
  EXPECT_EQ(CObvCoreApiDevice::AddIoPin(m_BoxKey, input), OBV_OK);
  EXPECT_EQ(CObvCoreApiDevice::AddIoPin(m_BoxKey, output), OBV_OK);
  int32_t count = 0;
  EXPECT_EQ(CObvCoreApiDevice::GetPinCount(m_BoxKey, count), OBV_OK);
  EXPECT_EQ(count, 2);
  int32_t number = 0;
  // Numbers 1 and 2 are taken, one by an input and one by an output, so the next free number for
  // type 0 is 3.
  EXPECT_EQ(CObvCoreApiDevice::GetUniquePinNumber(m_BoxKey, 0, number), OBV_OK);
  EXPECT_EQ(number, 3);
  EXPECT_EQ(CObvCoreApiDevice::GetUniquePinNumber(m_BoxKey, 3, number), OBV_OK);
  EXPECT_EQ(number, 1) << "raw-data pins number on their own";

  // The three blank entries must disappear: this call replaces the list, unlike GetAllDeviceIds,
  // which appends.
  std::vector<SObvCoreIoPin> pins(3);
  // With 1009 as the type the list holds pins of both types, while type 0 narrows it to the input
  // pin.
  EXPECT_EQ(CObvCoreApiDevice::GetPinList(pins, m_BoxKey, 1009), OBV_OK);
  ASSERT_EQ(pins.size(), 2u);
  EXPECT_EQ(pins[1].Name, "Siren");
  EXPECT_EQ(pins[1].PulseDuration, 500);
  EXPECT_EQ(CObvCoreApiDevice::GetPinList(pins, m_BoxKey, 0), OBV_OK);
  ASSERT_EQ(pins.size(), 1u);
  EXPECT_EQ(pins[0].Name, "Door");

  SObvCoreIoPin status;
  // The pin number in the record says which pin is meant, and the call fills in the state.
  status.PinNumber = 1;
  EXPECT_EQ(CObvCoreApiDevice::GetPinStatus(m_BoxKey, status), OBV_OK);
  EXPECT_EQ(status.State, 1);
  bool has = false;
  // The number comes before the type: this asks for pin 2 of type 1, the siren. RemoveIoPin below
  // takes them in the same order.
  EXPECT_EQ(CObvCoreApiDevice::HasPin(m_BoxKey, 2, 1, has), OBV_OK);
  EXPECT_TRUE(has);

  EXPECT_EQ(CObvCoreApiDevice::RemoveIoPin(m_BoxKey, 1, 0), OBV_OK);
  // Removing a pin that is already gone is an error, and the count below shows that the other pin
  // stayed.
  EXPECT_EQ(CObvCoreApiDevice::RemoveIoPin(m_BoxKey, 1, 0), OBV_ERR_DEVICE_MANAGER_FATAL);
  EXPECT_EQ(CObvCoreApiDevice::GetPinCount(m_BoxKey, count), OBV_OK);
  EXPECT_EQ(count, 1);
}

// Four calls fail in turn, and each must leave one trace text. The later part sends the
// configuration call to the system box and to an ordinary box, so that the refusal by type and the
// success path are covered too.
TEST_F(Pins, RefusalsAreLoggedWithTheId) {
  m_Trace.Take();
  int32_t count = 0;
  SObvCoreIoPin pin;
  EXPECT_EQ(CObvCoreApiDevice::GetPinCount(m_CameraKey, count), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);
  EXPECT_EQ(CObvCoreApiDevice::AddIoPin(m_NothingKey, pin), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  EXPECT_EQ(CObvCoreApiDevice::StartVmdCameraConfiguration(m_CameraKey), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);
  EXPECT_EQ(CObvCoreApiDevice::StartVmdCameraConfiguration(SObvCoreExtendedId(CIoManager::kSystemIoBoxId)),
            OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST)
      << "no system box made yet";
  const std::string camera = CObvCoreApiTrace::FormatId(m_CameraKey);
  const std::string nothing = CObvCoreApiTrace::FormatId(m_NothingKey);
  const std::vector<std::string> texts = m_Trace.TakeTexts();
  // Guards the indexed reads below.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], "Device : get pin count error(device category is not IoBox. " + camera + ")");
  EXPECT_EQ(texts[1], "Device Configuration : add io pin to iobox error(device doesn't exist. " + nothing + ")");
  EXPECT_EQ(texts[2],
            "Device Configuration : Start VMD CameraConfiguration error(Device category is not IoBox." + camera + ")");

  // Once the system box exists, the same call gets past the check for the device and fails on the
  // box type instead.
  EXPECT_EQ(CObvCoreApiDevice::CreateSystemIoBoxes(10), OBV_OK);
  const SObvCoreExtendedId systemBox(CIoManager::kSystemIoBoxId);
  EXPECT_EQ(CObvCoreApiDevice::StartVmdCameraConfiguration(systemBox), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_TYPE);
  EXPECT_EQ(m_Trace.TakeTexts(),
            (std::vector<std::string>{"Device Configuration : Start VMD CameraConfiguration error(Device type is invalid." +
                                      CObvCoreApiTrace::FormatId(systemBox) + ")"}));
  // Clears the flag first, so that the check after the next call proves that starting the
  // configuration marks the box dirty.
  m_Box->SetDirtyDevice(false);
  EXPECT_EQ(CObvCoreApiDevice::StartVmdCameraConfiguration(m_BoxKey), OBV_OK);
  EXPECT_EQ(CObvCoreApiDevice::IsDeviceDirty(m_BoxKey), OBV_OK);

  // This refusal uses a fixed text without the id, unlike the others in this test.
  EXPECT_EQ(CObvCoreApiDevice::SetSystemInput(SObvCoreExtendedId(5, 7, "server"), 1, 1), OBV_ERR_APP_PARAM_ERROR);
  EXPECT_EQ(m_Trace.TakeTexts(), (std::vector<std::string>{"Device : Set system input error(illegal parameter)"}));
}

TEST_F(Pins, CameraBoxSettingsAndSoundFiles) {
  // Registers a maker for category 10, type 47, which must be in place before Add asks for a
  // device of that type. The lambda has no captures, so it can serve as a plain function pointer.
  RegisterDeviceClass(10, 47, [](bool quiet, const char*) -> CDevice* {
    return new CCorvellJqmMpeg4ModelIoBox(quiet, *CCorvellJqmMpeg4ModelIoBox::FindModel(47));
  });
  auto* camera = Add<CCorvellJqmMpeg4ModelIoBox>(m_IoBoxes, 47, 20, "Dome I/O");
  ASSERT_NE(camera, nullptr);
  const SObvCoreExtendedId cameraBox(20);
  CIoBox::CIoPin speaker;
  // The pin has the audio output type, so the calls below have a pin 4 to which a sound file can
  // be attached.
  speaker.Type = CCorvellJqmWithAudioOutputIoBox::kAudioOutputPin;
  speaker.PinNumber = 4;
  camera->AddPin(speaker);

  SObvCoreAudioOutputPin record;
  record.PinNumber = 4;
  record.SoundFile = "/sounds/bell.g711";
  EXPECT_EQ(CObvCoreApiDevice::SetAudioOutputPin(cameraBox, record), OBV_OK);
  SObvCoreAudioOutputPin read;
  EXPECT_EQ(CObvCoreApiDevice::GetAudioOutputPin(cameraBox, 4, read), OBV_OK);
  EXPECT_EQ(read.PinNumber, 4);
  EXPECT_EQ(read.SoundFile, "/sounds/bell.g711");
  // The next three refusals show the separate causes: a box of the wrong type, a device that is no
  // box, and no device at all.
  EXPECT_EQ(CObvCoreApiDevice::GetAudioOutputPin(m_BoxKey, 4, read), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_TYPE);
  EXPECT_EQ(CObvCoreApiDevice::GetAudioOutputPin(m_CameraKey, 4, read), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);
  EXPECT_EQ(CObvCoreApiDevice::SetAudioOutputPin(m_NothingKey, record), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);

  // The MPEG-4 box sends its settings again; only the multi-codec and station boxes commit.
  m_Trace.Take();
  EXPECT_EQ(CObvCoreApiDevice::SetAllInitialParameters(cameraBox), OBV_OK);
  CCommandBlock sent;
  // The settings call leaves a command in the box's queue; taking it out proves that it was
  // queued, and its description tells which one it is.
  ASSERT_TRUE(camera->PopCommand(sent));
  EXPECT_EQ(sent.GetDescription(), CCorvellJqmMpeg4IoBox::kAllSettingsDescription);
  // The call takes an extended id, so the bare local id number is converted on the way in.
  EXPECT_EQ(CObvCoreApiDevice::CommitAllParameters(m_EncoderBox->GetDeviceId().LocalId), OBV_OK);
  EXPECT_EQ(CObvCoreApiDevice::CommitAllParameters(cameraBox), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_TYPE);
  // One text for three calls: the settings call and the successful commit add no trace line of
  // their own.
  EXPECT_EQ(m_Trace.TakeTexts(), (std::vector<std::string>{"Device : Commit all parameters error(device type error. " +
                                                          CObvCoreApiTrace::FormatId(cameraBox) + ")"}));
  // Takes the maker out again, so later tests do not find a class registered for type 47.
  RegisterDeviceClass(10, 47, nullptr);
}

TEST_F(Pins, ObjectDetectionOfTheMultiCodecBoxes) {
  // Two models of one class are needed: type 50 supports presets and type 63 does not. Each maker
  // looks up its own model entry by the type number.
  RegisterDeviceClass(10, 50, [](bool quiet, const char*) -> CDevice* {
    return new CCorvellJqmMultiCodecModelIoBox(quiet, *CCorvellJqmMultiCodecModelIoBox::FindModel(50));
  });
  RegisterDeviceClass(10, 63, [](bool quiet, const char*) -> CDevice* {
    return new CCorvellJqmMultiCodecModelIoBox(quiet, *CCorvellJqmMultiCodecModelIoBox::FindModel(63));
  });
  auto* presets = Add<CCorvellJqmMultiCodecModelIoBox>(m_IoBoxes, 50, 21, "Hall I/O");
  auto* single = Add<CCorvellJqmMultiCodecModelIoBox>(m_IoBoxes, 63, 22, "Door I/O");
  ASSERT_NE(presets, nullptr);
  ASSERT_NE(single, nullptr);
  const SObvCoreExtendedId hall(21);
  const SObvCoreExtendedId gate(22);
  m_Trace.Take();

  // The result is the answer itself, 1 or 0, and not one of the return codes.
  EXPECT_EQ(CObvCoreApiDevice::CheckPresetSupport(hall), 1);
  EXPECT_EQ(CObvCoreApiDevice::CheckPresetSupport(gate), 0);
  std::vector<SObvCorePositionParameter> list(3);
  EXPECT_EQ(CObvCoreApiDevice::GetPositionParameterList(hall, list), OBV_OK);
  // The box with presets lists 17 positions, so index 16 is the last one. The box without presets
  // lists a single position.
  ASSERT_EQ(list.size(), 17u);
  EXPECT_EQ(list[16].Win1.Area[0], "3,3,637,477");
  EXPECT_EQ(CObvCoreApiDevice::GetPositionParameterList(gate, list), OBV_OK);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(CObvCoreApiDevice::GetPositionParameterList(m_EncoderBox->GetDeviceId().LocalId, list),
            OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_TYPE);
  // A refused call still empties the list, which held one entry from the call before, so old
  // positions cannot be taken for the answer.
  EXPECT_TRUE(list.empty());

  // The box without presets is refused the background picture and the flush.
  EXPECT_EQ(CObvCoreApiDevice::RefreshBackgroundImage(hall), OBV_OK);
  CCommandBlock sent;
  // The refresh works through a queued command, and its description names a restart of the
  // detection.
  ASSERT_TRUE(presets->PopCommand(sent));
  EXPECT_EQ(sent.GetDescription(), "Restart Unattended Object Detection");
  EXPECT_EQ(CObvCoreApiDevice::PropertyRequestFlush(hall), OBV_OK);
  // Cleared here so that only the two refusals below are compared.
  m_Trace.Take();
  EXPECT_EQ(CObvCoreApiDevice::RefreshBackgroundImage(gate), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_TYPE);
  EXPECT_EQ(CObvCoreApiDevice::PropertyRequestFlush(gate), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_TYPE);
  EXPECT_EQ(m_Trace.TakeTexts(),
            (std::vector<std::string>{
                "Device : Refresh background image error(device type error. " + CObvCoreApiTrace::FormatId(gate) + ")",
                "Device : Property request flush error(device type error. " + CObvCoreApiTrace::FormatId(gate) + ")"}));
  // The box without presets is still a multi-codec box, so the commit is accepted although the two
  // calls above were not.
  EXPECT_EQ(CObvCoreApiDevice::CommitAllParameters(gate), OBV_OK);
  RegisterDeviceClass(10, 50, nullptr);
  RegisterDeviceClass(10, 63, nullptr);
}

TEST_F(Pins, NotifyInformationNamesThePin) {
  // Pin 4 of type 0 with state 1. These values must come back through the output arguments.
  m_Box->AddTestPin(4, 0, 1, "Door");
  SObvCoreExtendedId id;
  int32_t type = -1;
  int32_t number = -1;
  std::string name;
  bool state = false;
  // Starts as true, like invert below, so that reading false later shows that the call wrote it.
  // The state starts as false for the same reason.
  bool second = true;
  bool invert = true;
  // The value 0x10004 is 0x10000 + 4, and the 4 comes back as the pin number.
  EXPECT_EQ(CObvCoreApiDevice::GetNotifyInformation(m_Box, 2, 10, 3, 0x10004, id, type, number, name, state, second,
                                                    invert),
            OBV_OK);
  EXPECT_EQ(id.LocalId, kBoxId);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(number, 4);
  EXPECT_EQ(name, "Door");
  EXPECT_TRUE(state);
  EXPECT_FALSE(second);
  EXPECT_FALSE(invert);

  m_Trace.Take();
  // Notification 6 is refused as a bad parameter, and its number appears in the trace text.
  EXPECT_EQ(CObvCoreApiDevice::GetNotifyInformation(m_Box, 2, 10, 6, 4, id, type, number, name, state, second, invert),
            OBV_ERR_APP_PARAM_ERROR);
  // The sender must be an I/O box. Passing the camera with otherwise valid arguments gives the
  // code for a missing device.
  EXPECT_EQ(CObvCoreApiDevice::GetNotifyInformation(m_Camera, 2, 10, 3, 4, id, type, number, name, state, second,
                                                    invert),
            OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  // Notification 5 is accepted as a kind but finds no matching pin, which is reported as fatal and
  // not as a parameter error.
  EXPECT_EQ(CObvCoreApiDevice::GetNotifyInformation(m_Box, 2, 10, 5, 4, id, type, number, name, state, second, invert),
            OBV_ERR_DEVICE_MANAGER_FATAL);
  EXPECT_EQ(m_Trace.TakeTexts(),
            (std::vector<std::string>{"Device : Get notify information error(invalid parameter. NotifyId = 6)",
                                      "Device : Get notify information error(IoBox doesn't exist)",
                                      "Device : Get notify information error(NotifyActivityChange:Pin not found)"}));
}

TEST_F(Pins, CamerasOfAPin) {
  m_Box->AddTestPin(1, 0);
  // Here too the pin is named by number and then type: pin 1 of type 0.
  EXPECT_EQ(CObvCoreApiDevice::SetPinCameraList(m_BoxKey, 1, 0, {m_CameraKey}), OBV_OK);
  // The two blank ids must be replaced by the single camera set above.
  std::vector<SObvCoreExtendedId> cameras(2);
  EXPECT_EQ(CObvCoreApiDevice::GetPinCameraList(m_BoxKey, 1, 0, cameras), OBV_OK);
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0].LocalId, kCameraId);
  EXPECT_EQ(CObvCoreApiDevice::GetPinCameraList(m_CameraKey, 1, 0, cameras), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);
}

TEST_F(Pins, LibraryBoxPositionsReadAsInterfaceRecords) {
  // A built plug-in whose model detects objects and has presets.
  static const bool loaded = LoadDeviceLibraryModules(REELVANT_BINARY_DIR "/lib") > 0;
  ASSERT_TRUE(loaded);
  // This maker names the library model by text; the number 61 serves as the device type and, in
  // the next line, also as the device's local id.
  RegisterDeviceClass(10, 61, [](bool quiet, const char*) -> CDevice* { return new CSwitchingIoBox(quiet, "VTZ-KB71"); });
  auto* box = Add<CSwitchingIoBox>(m_IoBoxes, 61, 61, "Library I/O");
  ASSERT_NE(box, nullptr);
  std::vector<SObvCorePositionParameter> list(3);
  EXPECT_EQ(CObvCoreApiDevice::GetPositionParameterList(SObvCoreExtendedId(61), list), OBV_OK);
  // Needed before list.back() below, which is undefined for an empty vector.
  ASSERT_FALSE(list.empty());
  // The interface list must hold one record for each position the box keeps, so none is lost or
  // added in the conversion.
  ASSERT_EQ(list.size(), box->GetPositionList().size());
  // The checks below take the last entry and compare both elements of its paired fields, so a
  // conversion that filled only the first would show up.
  const SObvCorePositionParameter& current = list.back();
  EXPECT_EQ(current.Win1.Area[0], "3,3,637,477");
  EXPECT_EQ(current.Win1.Area[1], "3,3,637,477");
  EXPECT_EQ(current.Win1.Mode, (std::array<int32_t, 2>{1, 1}));
  EXPECT_EQ(current.Win2.Enable[0], 0);
  EXPECT_EQ(current.MaxObjectWidth[1], 639);
  EXPECT_EQ(current.DetectionType, (std::array<int32_t, 2>{0, 0}));
  EXPECT_EQ(CObvCoreApiDevice::GetPositionParameterList(m_EncoderBox->GetDeviceId().LocalId, list),
            OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_TYPE);
  // As with the multi-codec boxes, a refusal leaves an empty list behind.
  EXPECT_TRUE(list.empty());
  RegisterDeviceClass(10, 61, nullptr);
}

TEST_F(Pins, OutputCommandsOfTheSystemBoxOnly) {
  // The system box has to be made explicitly; the lookup below then finds it under its fixed id.
  m_IoBoxes.CreateSystemIoBox();
  const SObvCoreExtendedId systemKey{CIoManager::kSystemIoBoxId};
  auto* system = dynamic_cast<CSystemIoBox*>(
      m_IoBoxes.FindDeviceById(SObvCoreDeviceId(CIoManager::kSystemIoBoxId, 0, ""), false));
  ASSERT_NE(system, nullptr);
  CIoBox::CIoPin pin;
  pin.Type = CIoBox::kSystemOutputPin;
  pin.PinNumber = 1;
  system->AddPin(pin);
  // Assigns a camera to output 1 on the box itself. The command record sent below names no camera,
  // so the one read back must come from this assignment.
  system->SetSystemOutput(1, 1, {SObvCoreDeviceId(kCameraId)});

  SObvCoreIoOutputCommand command;
  command.PinNumber = 1;
  command.OnCommand = "http://127.0.0.1:8080/command/on";
  command.ProxyServerName = "proxy";
  command.ProxyIpPort = 3128;
  command.ReceiveTimeOut = 2000;
  EXPECT_EQ(CObvCoreApiDevice::SetOutputCommand(systemKey, command), OBV_OK);
  SObvCoreIoOutputCommand read;
  EXPECT_EQ(CObvCoreApiDevice::GetOutputCommand(systemKey, 1, read), OBV_OK);
  EXPECT_EQ(read.OnCommand, command.OnCommand);
  // The off command was never set, and it must read back as empty without failing the call.
  EXPECT_EQ(read.OffCommand, "");
  EXPECT_EQ(read.ProxyServerName, "proxy");
  EXPECT_EQ(read.ProxyIpPort, 3128);
  EXPECT_EQ(read.ReceiveTimeOut, 2000);
  ASSERT_EQ(read.Cameras.size(), 1u);
  EXPECT_EQ(read.Cameras[0].LocalId, kCameraId);

  // A pin without a command pair, a command the box cannot send, boxes of other kinds.
  EXPECT_EQ(CObvCoreApiDevice::GetOutputCommand(systemKey, 2, read), OBV_ERR_DEVICE_MANAGER_FATAL);
  command.PinNumber = 2;
  EXPECT_EQ(CObvCoreApiDevice::SetOutputCommand(systemKey, command), OBV_ERR_DEVICE_MANAGER_FATAL);
  command.PinNumber = 1;
  // The blank in the address makes this a command the box refuses. Reading pin 1 afterwards must
  // still give the earlier command, so a failed set changes nothing.
  command.OnCommand = "http://127.0.0.1:8080/a b";
  EXPECT_EQ(CObvCoreApiDevice::SetOutputCommand(systemKey, command), OBV_ERR_DEVICE_MANAGER_FATAL);
  EXPECT_EQ(CObvCoreApiDevice::GetOutputCommand(systemKey, 1, read), OBV_OK);
  EXPECT_EQ(read.OnCommand, "http://127.0.0.1:8080/command/on");
  EXPECT_EQ(CObvCoreApiDevice::GetOutputCommand(m_BoxKey, 1, read), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_TYPE);
  EXPECT_EQ(CObvCoreApiDevice::SetOutputCommand(m_CameraKey, command), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);
  EXPECT_EQ(CObvCoreApiDevice::GetOutputCommand(m_NothingKey, 1, read), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
}

TEST_F(AudioCalls, StreamSettingsOfAudioDevicesOnly) {
  int32_t value = -1;
  // The microphone's settings as the API reports them: G.711, one channel, 8000 samples per
  // second.
  EXPECT_EQ(CObvCoreApiAudio::GetAudioCodec(m_MicrophoneKey, value), OBV_OK);
  EXPECT_EQ(value, eAudioCodecG711);
  EXPECT_EQ(CObvCoreApiAudio::GetChannels(m_MicrophoneKey, value), OBV_OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(CObvCoreApiAudio::GetSampleRate(m_MicrophoneKey, value), OBV_OK);
  EXPECT_EQ(value, 8000);
  EXPECT_EQ(CObvCoreApiAudio::GetAudioCodec(m_CameraKey, value), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);
  EXPECT_EQ(CObvCoreApiAudio::GetSampleRate(m_NothingKey, value), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);

  SObvCoreAudio record;
  EXPECT_EQ(CObvCoreApiAudio::GetAudioRecord(m_MicrophoneKey, record), OBV_OK);
  EXPECT_EQ(record.Category, 14);
  EXPECT_EQ(record.Name, "Gate microphone");
  // A device that is not an audio device gets OBV_FALSE here, where the single-value calls above
  // give a category error. The record held the microphone's data, so the zeros show that it was
  // reset.
  EXPECT_EQ(CObvCoreApiAudio::GetAudioRecord(m_CameraKey, record), OBV_FALSE);
  EXPECT_EQ(record.Category, 0);
  EXPECT_EQ(record.Type, 0);
  EXPECT_EQ(CObvCoreApiAudio::GetAudioRecord(m_NothingKey, record), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
}

TEST_F(AudioCalls, CamerasOfAnAudioDevice) {
  m_Trace.Take();
  EXPECT_EQ(CObvCoreApiAudio::SetCameraListToAudio(m_MicrophoneKey, {m_CameraKey}), OBV_OK);
  // The blank entries must give way to the one camera that was just set.
  std::vector<SObvCoreExtendedId> cameras(3);
  EXPECT_EQ(CObvCoreApiAudio::GetCameraListFromAudio(m_MicrophoneKey, cameras), OBV_OK);
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0].LocalId, kCameraId);
  // The list is empty, but the camera key is refused by category before that could matter.
  EXPECT_EQ(CObvCoreApiAudio::SetCameraListToAudio(m_CameraKey, {}), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);
  EXPECT_EQ(CObvCoreApiAudio::GetCameraListFromAudio(m_CameraKey, cameras),
            OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);
  const std::string camera = CObvCoreApiTrace::FormatId(m_CameraKey);
  // Only the setter traces its start and result, and its start line carries no id. The two list
  // reads, one of them refused, leave no line, so five texts are expected for four calls.
  EXPECT_EQ(m_Trace.TakeTexts(),
            (std::vector<std::string>{
                "[S]CObvCoreApiAudio::SetCameraListToAudio()",
                "[R]CObvCoreApiAudio::SetCameraListToAudio() ReturnCode=OBV_OK",
                "[S]CObvCoreApiAudio::SetCameraListToAudio()",
                "Device Configuration : Set camera to audio error(Invalid id. Category error. id = " + camera + ")",
                "[R]CObvCoreApiAudio::SetCameraListToAudio() ReturnCode=OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY"}));
}

// Every device family of the interface that holds storage locations reaches them by one path,
// with its own trace lines, and fails plainly while the recording storage is missing.
TEST_F(AudioCalls, StorageLocationsOfEachDeviceFamily) {
  using Texts = std::vector<std::string>;
  // Holds one family's static functions as plain pointers. Both families share these signatures,
  // which lets the loop below run the same steps for each.
  struct SFamily {
    std::string Name;
    int32_t (*Add)(const SObvCoreExtendedId&, const SObvCoreExtendedId&, int32_t&);
    int32_t (*List)(const SObvCoreExtendedId&, std::vector<SObvCoreStorageLocationItem>&);
    SObvCoreExtendedId Device;
  };
  const SFamily families[] = {
      {"CObvCoreApiAudio", &CObvCoreApiAudio::AddStorageLocationToDevice,
       &CObvCoreApiAudio::GetStorageLocationListFromDevice, m_MicrophoneKey},
      {"CObvCoreApiCamera", &CObvCoreApiCamera::AddStorageLocationToDevice,
       &CObvCoreApiCamera::GetStorageLocationListFromDevice, m_CameraKey},
  };
  for (const SFamily& family : families) {
    const std::string list = family.Name + "::GetStorageLocationListFromDevice(";
    const std::string device = CObvCoreApiTrace::FormatId(family.Device);
    // A new manager for each round, so location 5 can be added again for the second family without
    // meeting the first one's entry.
    CStorageLocationManager manager;
    SObvCoreStorageLocation location;
    location.ID = SObvCoreExtendedId(5);
    location.Name = "First";
    location.FullPath = "/srv/first/";
    int32_t position = 0;
    ASSERT_EQ(CObvCoreRecording::AddStorageLocation(location, position), OBV_OK);
    m_Trace.Take();

    // Two blank items, so that the empty list after the failure proves the call cleared it.
    std::vector<SObvCoreStorageLocationItem> items(2);
    int32_t mask = 3;
    // The location exists by now and the device is valid, so the missing storage is the cause of
    // the failure.
    EXPECT_EQ(family.Add(family.Device, SObvCoreExtendedId(5), mask), OBV_ERR_RECODING_FATAL) << family.Name;
    EXPECT_EQ(family.List(family.Device, items), OBV_ERR_RECODING_FATAL) << family.Name;
    EXPECT_TRUE(items.empty()) << family.Name;
    // Only the list call writes trace lines. The add call fails without one, so two texts are
    // expected for the two failures.
    EXPECT_EQ(m_Trace.TakeTexts(), (Texts{"[S]" + list + ")" + device,
                                          "[R]" + list + "ItemNum = 0) ReturnCode=OBV_ERR_RECODING_FATAL"}))
        << family.Name;

    // Supplies the storage; the same two calls with the same arguments must now succeed.
    SetObvCoreRecordingStorage(&GetObvCoreRecordingOperations());
    EXPECT_EQ(family.Add(family.Device, SObvCoreExtendedId(5), mask), OBV_OK) << family.Name;
    EXPECT_EQ(family.List(family.Device, items), OBV_OK) << family.Name;
    ASSERT_EQ(items.size(), 1u) << family.Name;
    EXPECT_EQ(items[0].StorageLocationID.LocalId, 5);
    EXPECT_EQ(items[0].MediaTypeMask, 3);
    // The list held one item from the success above. An unknown device empties it, and its result
    // line reports ItemNum = 0.
    EXPECT_EQ(family.List(m_NothingKey, items), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST) << family.Name;
    EXPECT_TRUE(items.empty()) << family.Name;
    EXPECT_EQ(m_Trace.TakeTexts(),
              (Texts{"[S]" + list + ")" + device, "[R]" + list + "ItemNum = 1) ReturnCode=OBV_OK",
                     "[S]" + list + ")" + CObvCoreApiTrace::FormatId(m_NothingKey),
                     "[R]" + list + "ItemNum = 0) ReturnCode=OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST"}))
        << family.Name;
    // Returns to the state without storage, which the next family's first checks depend on.
    SetObvCoreRecordingStorage(nullptr);
  }
}

TEST(PinRecords, RoundTripKeepsEveryInterfaceField) {
  CIoBox::CIoPin pin;
  pin.Type = 1;
  pin.PinNumber = 12;
  pin.Enable = false;
  pin.Invert = true;
  pin.SelfPulseOnly = true;
  pin.PulseDuration = 750;
  pin.State = 1;
  pin.Value1 = -4;
  pin.Value2 = 5;
  pin.Value3 = 6;
  // The largest 32-bit signed value, to show that the field passes both conversions without being
  // narrowed.
  pin.Value4 = 2147483647;
  pin.Name = "Gate relay";
  SObvCoreIoPin apiPin;
  // Old content in the target must be overwritten by the conversion, not kept or extended.
  apiPin.Name = "stale";
  CObvCoreUtility::PinToApiPin(pin, apiPin);
  const CIoBox::CIoPin back = CObvCoreUtility::ApiPinToPin(apiPin);
  EXPECT_EQ(back.Type, 1);
  EXPECT_EQ(back.PinNumber, 12);
  EXPECT_FALSE(back.Enable) << "the interface's Enable 0 is kept, not the core default";
  EXPECT_TRUE(back.Invert);
  EXPECT_TRUE(back.SelfPulseOnly);
  EXPECT_EQ(back.PulseDuration, 750);
  EXPECT_EQ(back.State, 1);
  // Comparing the four values as one list also catches two of them being swapped, since each is
  // different.
  EXPECT_EQ(std::vector<int32_t>({back.Value1, back.Value2, back.Value3, back.Value4}),
            std::vector<int32_t>({-4, 5, 6, 2147483647}));
  EXPECT_EQ(back.Name, "Gate relay");
}

TEST(PinRecords, PinTypeClasses) {
  struct SCase {
    int32_t Type;
    bool State;
    bool RawData;
  };
  // The cases sit on both sides of the boundaries: 1001 and 1008 count as state types while 1000
  // and 1009 do not. Raw data covers 3 and 999 but not 2 or 1000, and no type in the table is
  // both. The negative type belongs to neither class.
  const SCase cases[] = {{0, true, false},     {1, true, false},     {2, false, false},   {3, false, true},
                         {999, false, true},   {1000, false, false}, {1001, true, false}, {1008, true, false},
                         {1009, false, false}, {-1, false, false}};
  for (const SCase& c : cases) {
    EXPECT_EQ(CObvCoreUtility::IsStatePinType(c.Type), c.State) << c.Type;
    EXPECT_EQ(CObvCoreUtility::IsRawDataPinType(c.Type), c.RawData) << c.Type;
  }
}

TEST(PinRecords, ControlCommandKeepsTheRemoteKeyAndDropsFileIds) {
  SObvCoreControlCommand apiCommand;
  // The id has a remote key and two file ids, 4 and 5. After the way through SControlEntry and
  // back, the remote key must be unchanged and both file ids must be 0.
  apiCommand.Id = SObvCoreExtendedId(0, 31, "198.51.100.3", 4, 5);
  apiCommand.First = "PRESET 1";
  apiCommand.Second = "";
  SControlEntry command;
  EXPECT_EQ(CObvCoreUtility::ApiToControlCommand(apiCommand, command), OBV_OK);
  SObvCoreControlCommand back;
  EXPECT_EQ(CObvCoreUtility::ControlCommandToApi(command, back), OBV_OK);
  EXPECT_EQ(back.Id.RemoteId, 31);
  EXPECT_EQ(back.Id.RemoteServerName, "198.51.100.3");
  EXPECT_EQ(back.Id.MovieFileId, 0);
  EXPECT_EQ(back.Id.AudioFileId, 0);
  EXPECT_EQ(back.First, "PRESET 1");
}

}  // namespace
