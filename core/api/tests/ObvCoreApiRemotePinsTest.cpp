// The pins of a recording server's I/O boxes as the device interface reads them from what
// the server's status stream told: the state and value of each kind of pin, and what a
// pin notification of the stream's monitor names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/api/ObvCoreApiDevice.h"
#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreIoRecords.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/api/tests/DeviceApiTestSupport.h"
#include "core/api/tests/RemoteReplyTestSupport.h"
#include "core/device/DeviceCategory.h"
#include "core/iobox/IoBox.h"
#include "core/managers/CameraManager.h"
#include "core/managers/IoManager.h"
#include "core/remote/RemoteStatusMonitor.h"
#include "core/remote/tests/RemoteTestSupport.h"
#include "core/remote/tests/support/RecordingServerPeers.h"

namespace {

constexpr int32_t kBoxId = 12;

// One pin of box 12 as the stream states it.
struct SStreamPin {
  int32_t Number;
  const char* Type;  // the stream's type text
  int32_t State;
  int32_t RawData;
};

const SStreamPin kStreamPins[] = {
    {2, "input", 1, 5},   // an alarm input that is on, with a value
    {4, "output", 1, 0},  // a raw-data pin that is on
    {6, "input", 0, 0},   // an input that is off
};

// The I/O manager with a box of this PC that mirrors a box of the server.
class CMirroringIoManager : public CIoManager {
 public:
  void AddMirror(const SObvCoreDeviceId& key, CDevice* box) {
    CWriteLockGuard guard(m_RemoteLock);
    m_RemoteDevices.emplace_back(key, box);
  }
};

// A camera box whose detection stream may come to this PC ("AlarmStreamType" 1).
class CStreamingBox : public CIoBox {
 public:
  CStreamingBox() : CIoBox(true, 50) { AddProperty(&m_AlarmStreamType, false, true, true, true); }
  void SetAlarmStreamType(int32_t type) { m_AlarmStreamType.InitValue(type); }
};

std::string StreamElement(const SStreamPin& pin) {
  return "<iobox ID=\"" + std::to_string(kBoxId) + "\"><pin number=\"" + std::to_string(pin.Number) +
         "\" name=\"Pin " + std::to_string(pin.Number) + "\" type=\"" + pin.Type + "\" streamtype=\"0\" state=\"" +
         std::to_string(pin.State) + "\" rawdata=\"" + std::to_string(pin.RawData) + "\"/></iobox>";
}

std::string Routes() {
  std::string chunks;
  for (const SStreamPin& pin : kStreamPins) chunks += (chunks.empty() ? "" : ", ") + JsonBytes(StreamElement(pin));
  return R"({"routes": {"/device/get": {"body": "<xml><server name=\"Rec\"><iobox ID=\"12\" name=\"Relay\"/></server></xml>"},)"
         R"( "/storagelocation/get": {"body": "<xml><storagelocations/></xml>"},)"
         R"( "/camera/get": {"body": "<xml><cameras/></xml>"},)"
         R"( "/remote/status": {"chunks": [)" +
         chunks + R"(], "chunk_ms": 20, "hold": true}}})";
}

class ObvCoreApiRemotePins : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Server.Start(Routes()));
    m_Interrogator = AddInterrogator(m_Remote, 1, "127.0.0.1", m_Server.Port());
    ASSERT_NE(m_Interrogator, nullptr);
    m_Interrogator->SetInterrogateInterval(200);
    m_Interrogator->Open();
    // Every pin of the stream is stored: one change notification each.
    ASSERT_TRUE(m_Changes.WaitUntil([](const std::vector<SNotice>& notices) {
      return notices.size() >= std::size(kStreamPins);
    }));
  }
  void TearDown() override {
    if (m_Interrogator != nullptr) m_Interrogator->Close(true, false);
  }

  static SObvCoreDeviceId DeviceKeyOfBox() { return SObvCoreDeviceId(0, kBoxId, "127.0.0.1"); }
  static SObvCoreExtendedId Box(const char* server = "127.0.0.1") {
    SObvCoreExtendedId id;
    id.RemoteId = kBoxId;
    id.RemoteServerName = server;
    return id;
  }

  CInterrogatorClass m_InterrogatorClass;
  CFakeRecordingServer m_Server;
  CRegisteredAdapter m_Adapter;
  CMirroringIoManager m_Io;
  CCameraManager m_Cameras;
  CRemotePcManager m_Remote;
  CApiTraceCapture m_Trace;
  CNoticeCollector m_Changes{{{eDeviceCategoryIoBox, 3}, {eDeviceCategoryIoBox, 4}}};
  CRemotePcInterrogator* m_Interrogator = nullptr;
};

}  // namespace

// One row per kind of pin asked for: the state the stream gave, the first value its value
// for a state pin (the other three as the caller had them), all four 0 for a raw-data pin.
TEST_F(ObvCoreApiRemotePins, PinStatusTakesStateAndValueFromTheStatusStream) {
  struct SRow {
    const char* Name;
    int32_t Type;
    int32_t Number;
    int32_t State;
    int32_t Value1;
    int32_t OtherValues;  // Value2 to Value4
  };
  constexpr int32_t kKept = 77;
  const SRow rows[] = {
      {"input on, with its value", 0, 2, 1, 5, kKept},
      {"input off", 0, 6, 0, 0, kKept},
      {"special pin of an input's number", 1001, 2, 1, 5, kKept},
      {"detection pin without a mirror box", 1, 2, 1, 5, kKept},
      {"object-data pin without a mirror box", 1002, 2, 1, 5, kKept},
      {"library pin without a mirror box", 1004, 2, 1, 5, kKept},
      {"raw-data pin on", 3, 4, 1, 0, 0},
      {"raw-data pin of an input's number", 3, 2, 0, 0, 0},
      {"raw-data pin the stream never named", 7, 9, 0, 0, 0},
      {"input the stream never named", 0, 9, 0, 0, kKept},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.Name);
    SObvCoreIoPin pin;
    pin.Type = row.Type;
    pin.PinNumber = row.Number;
    pin.State = -5;
    pin.Value1 = pin.Value2 = pin.Value3 = pin.Value4 = kKept;
    ASSERT_EQ(CObvCoreApiDevice::GetPinStatus(Box(), pin), OBV_OK);
    EXPECT_EQ(pin.State, row.State);
    EXPECT_EQ(pin.Value1, row.Value1);
    EXPECT_EQ(pin.Value2, row.OtherValues);
    EXPECT_EQ(pin.Value3, row.OtherValues);
    EXPECT_EQ(pin.Value4, row.OtherValues);
  }

  // No interrogator serves the server, or only a private one does.
  SObvCoreIoPin pin;
  EXPECT_EQ(CObvCoreApiDevice::GetPinStatus(Box("10.66.9.9"), pin), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  m_Interrogator->SetRemotePcPrivate(true);
  EXPECT_EQ(CObvCoreApiDevice::GetPinStatus(Box(), pin), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
}

// A box of this PC that mirrors the server's box and takes its detection stream itself holds
// the four values of its detection, object-data and library pins; any other pin, or the
// same box without the stream, has the value from the status stream.
TEST_F(ObvCoreApiRemotePins, AMirrorBoxWithItsOwnDetectionStreamGivesItsPinsValues) {
  auto* mirror = new CStreamingBox();
  for (const int32_t type : {1002, 1004}) {
    CIoBox::CIoPin pin;
    pin.Type = type;
    pin.PinNumber = 2;
    pin.Value1 = 11;
    pin.Value2 = 12;
    pin.Value3 = 13;
    pin.Value4 = 14;
    mirror->AddPin(pin);
  }
  m_Io.AddMirror(DeviceKeyOfBox(), mirror);
  struct SRow {
    const char* Name;
    int32_t AlarmStreamType;
    int32_t Type;
    int32_t Number;
    int32_t State;
    std::vector<int32_t> Values;
  };
  const SRow rows[] = {
      {"object-data pin of a streaming mirror", 1, 1002, 2, 1, {11, 12, 13, 14}},
      {"library pin of a streaming mirror", 1, 1004, 2, 1, {11, 12, 13, 14}},
      {"detection pin of a number the mirror lacks", 1, 1, 6, 0, {0, 77, 77, 77}},
      {"input of a streaming mirror", 1, 0, 2, 1, {5, 77, 77, 77}},
      {"object-data pin of a mirror without the stream", 0, 1002, 2, 1, {5, 77, 77, 77}},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.Name);
    mirror->SetAlarmStreamType(row.AlarmStreamType);
    SObvCoreIoPin pin;
    pin.Type = row.Type;
    pin.PinNumber = row.Number;
    pin.Value1 = pin.Value2 = pin.Value3 = pin.Value4 = 77;
    ASSERT_EQ(CObvCoreApiDevice::GetPinStatus(Box(), pin), OBV_OK);
    EXPECT_EQ(pin.State, row.State);
    EXPECT_EQ((std::vector<int32_t>{pin.Value1, pin.Value2, pin.Value3, pin.Value4}), row.Values);
  }
}

// Each notification of the monitor names the remote pin of the record whose key it carries;
// "second" tells whether the pin has a value.
TEST_F(ObvCoreApiRemotePins, NotifyInformationOfTheStatusMonitorNamesTheRemotePin) {
  const std::vector<SNotice> notices = m_Changes.Take();
  ASSERT_EQ(notices.size(), std::size(kStreamPins));
  for (size_t index = 0; index < notices.size(); ++index) {
    const SStreamPin& expected = kStreamPins[index];
    const SNotice& notice = notices[index];
    SCOPED_TRACE(expected.Number);
    EXPECT_EQ(notice.NotifyId, std::string(expected.Type) == "output" ? 4 : 3);
    SObvCoreExtendedId id;
    int32_t type = -1;
    int32_t number = -1;
    std::string name;
    bool state = !expected.State;
    bool second = expected.RawData == 0;
    bool invert = true;
    ASSERT_EQ(CObvCoreApiDevice::GetNotifyInformation(notice.Caller, 2, eDeviceCategoryIoBox, notice.NotifyId,
                                                      notice.Data, id, type, number, name, state, second, invert),
              OBV_OK);
    EXPECT_EQ(id.LocalId, 0);
    EXPECT_EQ(id.RemoteId, kBoxId);
    EXPECT_EQ(id.RemoteServerName, "127.0.0.1");
    EXPECT_EQ(type, std::string(expected.Type) == "output" ? 3 : 0);
    EXPECT_EQ(number, expected.Number);
    EXPECT_EQ(state, expected.State > 0);
    EXPECT_EQ(second, expected.RawData > 0);
    EXPECT_FALSE(invert) << "no box of this PC mirrors it";
  }

  // A key the monitor has no record of, and a sender that is neither a box nor a child of
  // an interrogator.
  m_Trace.Take();
  SObvCoreExtendedId id;
  int32_t type = -1;
  int32_t number = -1;
  std::string name;
  bool state = false;
  bool second = false;
  bool invert = false;
  void* monitor = notices.front().Caller;
  EXPECT_EQ(CObvCoreApiDevice::GetNotifyInformation(monitor, 2, eDeviceCategoryIoBox, 3, 999, id, type, number, name,
                                                    state, second, invert),
            OBV_ERR_DEVICE_MANAGER_FATAL);
  int stranger = 0;
  EXPECT_EQ(CObvCoreApiDevice::GetNotifyInformation(&stranger, 2, eDeviceCategoryIoBox, 3, 1, id, type, number, name,
                                                    state, second, invert),
            OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  EXPECT_EQ(m_Trace.TakeTexts(),
            (std::vector<std::string>{"Device : Get notify information error(Remote IoBox doesn't exist)",
                                      "Device : Get notify information error(IoBox doesn't exist)"}));
}
