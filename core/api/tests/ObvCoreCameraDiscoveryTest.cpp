// Cameras that learn what they are before they stream, added and recorded through the core
// interface while the core runs: a self-describing camera and an auto-connect camera
// against the fake camera serving a self-describing profile (tools/peers), and the warm
// start of a self-describing camera from the cache folder the core sets at start-up.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/api/ObvCoreApiDevice.h"
#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreDeviceRecords.h"
#include "core/api/ObvCoreRecording.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/api/tests/DeviceApiTestSupport.h"
#include "core/camera/ImageInfo.h"
#include "core/device/RingBuffer.h"
#include "core/device/DeviceCategory.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/drivers/description/GenericDiscovery.h"
#include "core/drivers/generic/CorvellJqmGenericCamera.h"
#include "core/drivers/standalone/AutoConnectCamera.h"
#include "core/managers/CameraManager.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/GenericDeviceFiles.h"
#include "core/recordings/FileRecorder.h"
#include "core/recordings/RecordingMedia.h"
#include "core/recordings/tests/NumberingCamera.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "core/recordings/tests/RecorderSupport.h"
#include "core/storage/StorageLocationManager.h"
#include "platform/os/tests/support/TempFolder.h"
#include "plugins/tests/support/CameraPeers.h"

namespace {

constexpr const char* kModelReply = "ModelName=XY-1&SoftVersion=1.20&Serial=77";
constexpr const char* kLimitation = R"(<limitation revision="7"><category name="codec"><groups><group><paramsets>
<paramset cgi="camera.cgi" name="ImageCodec">ImageCodec<item id="1" type="item" name="jpeg">jpeg</item></paramset>
<paramset cgi="camera.cgi" name="JpImageSize">JpImageSize<item id="10" type="item">640x480</item></paramset>
</paramsets><sets><set><m value="1"/><m value="10"/></set></sets></group></groups></category></limitation>)";
constexpr const char* kDescription =
    "Model=XY-1&GenericCameraVersion=1.0&Bitmap=false&JpImageSizeList=1,160,120,2,320,240"
    "&ImageCodecList=jpeg&JpFrameRateList=1,5,10&Revision=3";

std::string Profile() {
  return std::string(R"({"model": "XY-1", "soft_version": "1.20", "serial": "77", "description": )") +
         JsonText(kDescription) + R"(, "limitation": )" + JsonText(kLimitation) + "}";
}

// The self-describing profile, its camera settings and a JPEG stream of 10 pictures/s.
std::string CameraRoutes() {
  return std::string(R"({"=profile": )") + Profile() +
         R"(, "/command/inquiry.cgi?inq=system": {"body": )" + JsonText(kModelReply) +
         R"(}, "/command/inquiry.cgi?inq=camera": {"body": "Eflip=off&ImageCodec=jpeg"},)"
         R"( "/command/*": {"body": "OK"},)"
         R"( "/mjpeg": {"stream": {"kind": "mjpeg", "width": 160, "height": 120, "frames": 8, "fps": 10}}})";
}

std::string PropertyText(const SObvCoreExtendedId& id, const char* name) {
  SObvCoreDeviceProperty record;
  return CObvCoreApiDevice::GetPropertyDetail(id, name, record) == OBV_OK ? record.ValueText : "?";
}

// The bytes of the recording files in the folder, all together.
uintmax_t RecordedBytes(const std::string& folder) {
  uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".cam") bytes += entry.file_size();
  }
  return bytes;
}

// The real classes of the two camera kinds while it lives.
class CRealCameraClasses {
 public:
  CRealCameraClasses()
      : m_Generic(FindDeviceClass(eDeviceCategoryCamera, eDeviceTypeGenericCamera)),
        m_AutoConnect(FindDeviceClass(eDeviceCategoryCamera, eDeviceTypeAutoConnect)) {
    RegisterGenericCameraClass();
    RegisterDeviceClass(eDeviceCategoryCamera, eDeviceTypeAutoConnect,
                        [](bool quiet, const char*) -> CDevice* { return new CAutoConnectCamera(quiet); });
  }
  ~CRealCameraClasses() {
    RegisterDeviceClass(eDeviceCategoryCamera, eDeviceTypeGenericCamera, m_Generic);
    RegisterDeviceClass(eDeviceCategoryCamera, eDeviceTypeAutoConnect, m_AutoConnect);
  }

 private:
  FDeviceConstructor m_Generic;
  FDeviceConstructor m_AutoConnect;
};

class CameraDiscovery : public ::testing::Test {
 protected:
  CameraDiscovery() {
    SetGenericFilesFolder(m_Cache.Path().c_str());
    SStorageLocation location;
    location.ID = SObvCoreDeviceId(1);
    location.Name = "Store";
    location.FullPath = (m_Store.Path() + "/").c_str();
    location.RecordType = 0x17;
    m_Locations.AddStorageLocation(location);
  }
  ~CameraDiscovery() override {
    CObvCoreApiSystem::Finalize();
    SetGenericFilesFolder("");
  }

  // A camera of the type added through the interface and aimed at the port of 127.0.0.1.
  SObvCoreExtendedId AddCamera(int32_t localId, int32_t type, int32_t port) {
    SObvCoreExtendedId id(localId);
    EXPECT_EQ(CObvCoreApiDevice::AddDevice(eDeviceCategoryCamera, type, "Gate", false, false, id, 0), OBV_OK);
    EXPECT_EQ(CObvCoreApiDevice::SetPropertyValue(id, "Port Server Name", "127.0.0.1"), OBV_OK);
    EXPECT_EQ(CObvCoreApiDevice::SetPropertyValue(id, "Port Server Port", std::to_string(port).c_str()), OBV_OK);
    return id;
  }
  // The failures reported since the last call.
  std::vector<std::string> Reports() {
    std::vector<std::string> texts;
    for (const SCapturedLine& line : m_Trace.Take()) {
      if ((line.Level & eLogError) != 0) texts.push_back(line.Text);
    }
    return texts;
  }

  CTempFolder m_Cache;  // empty: the cameras are asked
  CTempFolder m_Store;
  CFileRecorderFactory m_Recorders;
  CStorageLocationManager m_Locations;
  CRealCameraClasses m_Classes;
  CCameraManager m_Cameras;
  CRegisteredAdapter m_Adapter;
  CApiTraceCapture m_Trace;
};

// Nobody asks: the running core has the self-describing camera discover itself and the
// auto-connect camera probe its address.
TEST_F(CameraDiscovery, TheRunningCoreAsksWhatTheCamerasAre) {
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start(CameraRoutes()));
  const SObvCoreExtendedId generic = AddCamera(5, eDeviceTypeGenericCamera, peer.Port());
  const SObvCoreExtendedId probed = AddCamera(6, eDeviceTypeAutoConnect, peer.Port());
  ASSERT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK);

  EXPECT_TRUE(WaitFor([&] { return m_Cameras.FindDeviceById(SObvCoreDeviceId(5), true)->HasGenericInfo(); }));
  EXPECT_EQ(PropertyText(generic, "Type Name"), "XY-1");
  EXPECT_EQ(PropertyText(generic, "Firmware Version"), "1.20");
  EXPECT_TRUE(WaitFor([&] { return m_Cameras.FindDeviceById(SObvCoreDeviceId(6), true)->IsIdentified(); }));
  EXPECT_EQ(PropertyText(probed, "Type Name"), "XY-1");
  std::vector<SCameraRequest> requests;
  ASSERT_TRUE(peer.TakeRequests(requests));
  std::vector<std::string> discovery;
  for (const SCameraRequest& request : requests) {
    if (request.Target == kConfigInfoInquiryPath || request.Target == kLimitationInquiryPath)
      discovery.push_back(request.Target);
  }
  EXPECT_EQ(discovery, (std::vector<std::string>{kLimitationInquiryPath, kConfigInfoInquiryPath}));
}

// A manual start records the pictures of a self-describing camera once it knows what it
// is; a camera that cannot stream records nothing and says why.
TEST_F(CameraDiscovery, AStartRecordsOnlyACameraThatStreams) {
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start(CameraRoutes()));
  ASSERT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK);
  const SObvCoreExtendedId generic = AddCamera(5, eDeviceTypeGenericCamera, peer.Port());
  // At most 10 pictures a second: every picture of the stream.
  ASSERT_EQ(CObvCoreRecording::StartRecord(generic, 1, 100, 0), OBV_OK);
  EXPECT_TRUE(m_Cameras.FindDeviceById(SObvCoreDeviceId(5), true)->HasGenericInfo());
  // Well beyond a file's header: pictures arrive.
  EXPECT_TRUE(WaitFor([&] { return RecordedBytes(m_Store.Path()) > 4096; })) << RecordedBytes(m_Store.Path());
  EXPECT_EQ(CObvCoreRecording::StopRecord(generic, 1), OBV_OK);
  const uintmax_t recorded = RecordedBytes(m_Store.Path());
  Reports();

  // Nobody answers at port 9.
  const SObvCoreExtendedId silent = AddCamera(7, eDeviceTypeGenericCamera, 9);
  const SObvCoreExtendedId probed = AddCamera(8, eDeviceTypeAutoConnect, peer.Port());
  struct SCase {
    const SObvCoreExtendedId* Id;
    int32_t Code;
    std::string Report;
  };
  for (const SCase& c :
       {SCase{&silent, OBV_ERR_APP_API_ILLEGAL_TIMING,
              "Record : start record error(device is not ready. discovery is not complete(" +
                  std::string(CObvCoreApiTrace::FormatId(silent).c_str()) + "))"},
        SCase{&probed, OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_TYPE,
              "Record : start record error(illegal parameter. device never streams(" +
                  std::string(CObvCoreApiTrace::FormatId(probed).c_str()) + "))"}}) {
    SCOPED_TRACE(c.Id->LocalId);
    EXPECT_EQ(CObvCoreRecording::StartRecord(*c.Id, 1, 0, 0), c.Code);
    EXPECT_EQ(Reports(), std::vector<std::string>{c.Report});
    int32_t recorders = -1;
    EXPECT_EQ(CObvCoreApiDevice::GetRecordStatus(*c.Id, 0x17, recorders), OBV_OK);
    EXPECT_EQ(recorders, 0);
  }
  EXPECT_EQ(RecordedBytes(m_Store.Path()), recorded);
}

// A manual recording of every picture (interval 0, the camera's "Interval" 0 too) of a
// self-describing camera that the running core discovered: the camera is asked for its
// description's highest rate, and the files hold each picture it sent, in order, once.
TEST_F(CameraDiscovery, ADiscoveredCameraRecordsEveryPictureItSends) {
  constexpr int32_t kTotal = 60;
  CTempFolder peerFolder;
  const std::string routes = std::string(R"("=profile": )") + Profile() +
                             R"(, "/command/inquiry.cgi?inq=system": {"body": )" + JsonText(kModelReply) +
                             R"(}, "/command/inquiry.cgi?inq=camera": {"body": "Eflip=off&ImageCodec=jpeg"},)"
                             R"( "/command/*": {"body": "OK"})";
  CNumberingCamera peer(peerFolder, kTotal, routes, "/mjpeg");
  ASSERT_NE(peer.Port, 0);
  ASSERT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK);
  const SObvCoreExtendedId generic = AddCamera(5, eDeviceTypeGenericCamera, peer.Port);
  ASSERT_TRUE(WaitFor([&] { return m_Cameras.FindDeviceById(SObvCoreDeviceId(5), true)->HasGenericInfo(); }));
  EXPECT_EQ(PropertyText(generic, "Interval"), "0");
  ASSERT_EQ(CObvCoreRecording::StartRecord(generic, 1, 0, 0), OBV_OK);
  ASSERT_EQ(peer.AwaitSent(), kTotal);
  const std::map<std::string, int32_t> numbers = peer.Pictures();
  ASSERT_EQ(numbers.size(), static_cast<size_t>(kTotal));
  // The recorder has written the last picture the camera sent.
  CDevice* camera = m_Cameras.FindDeviceById(SObvCoreDeviceId(5), true);
  const std::vector<uint8_t> recorders = camera->GetRecorderIds(1);
  ASSERT_EQ(recorders.size(), 1u);
  CFrameRingBuffer* ring = camera->GetRingBuffer(camera->GetRingBufferIndex(1));
  ASSERT_NE(ring, nullptr);
  EXPECT_TRUE(WaitFor([&] {
    CDeviceFrame newest;
    CDateTime newestTime;
    CTaggedDataArray picture;
    if (!ring->GetNewest(newest, nullptr, &newestTime) || !newest.FindTag(eFramePartImageData, picture)) return false;
    const auto found = numbers.find(std::string(reinterpret_cast<const char*>(picture.GetData()), picture.GetLength()));
    CDateTime written;
    camera->GetRecorderInfo(recorders[0], nullptr, nullptr, nullptr, nullptr, &written, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return found != numbers.end() && found->second == kTotal - 1 && written == newestTime;
  }));
  EXPECT_EQ(CObvCoreRecording::StopRecord(generic, 1), OBV_OK);

  const std::vector<int32_t> recorded = RecordedNumbers(m_Store.Path(), numbers);
  // The camera is asked for its highest rate once the recording starts, and its stream
  // starts its pictures again from the first on the new connection: the pictures of each
  // connection come in order and once each, and of the last one, which the camera sent at
  // that rate, at most the first may have come before the recorder.
  ASSERT_FALSE(recorded.empty());
  size_t last = 0;
  for (size_t i = 1; i < recorded.size(); ++i)
    if (recorded[i] <= recorded[i - 1]) last = i;
  std::vector<int32_t> expected;
  for (size_t i = 0; i < recorded.size(); ++i)
    expected.push_back(i == 0 || i == last ? recorded[i] : expected.back() + 1);
  EXPECT_EQ(recorded, expected);
  EXPECT_LE(recorded[last], 1);
  EXPECT_EQ(recorded.back(), kTotal - 1);
}

// The core's start-up makes the cache folder in the program's data; a self-describing
// camera then starts warm from the files of its model there, without its camera.
TEST(GenericDeviceFolder, StartUpMakesItAndACameraStartsWarmFromIt) {
  CTempFolder data;
  const char* former = std::getenv("XDG_CONFIG_HOME");
  const std::string formerValue = former != nullptr ? former : "";
  setenv("XDG_CONFIG_HOME", data.Path().c_str(), 1);
  SetGenericFilesFolder("");
  ASSERT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK);
  ASSERT_EQ(CObvCoreApiSystem::Finalize(), OBV_OK);
  const std::string folder = data / "Reelvant/GenericDevice";
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(std::system(("/usr/bin/python3 " REELVANT_SOURCE_DIR "/tools/peers/generic_camera.py cache '" +
                         data.Write("profile.json", Profile()) + "' '" + folder + "'")
                            .c_str()),
            0);

  {
    CRealCameraClasses classes;
    CCameraManager cameras;
    const SObvCoreDeviceId key(5);
    CDevice* camera = cameras.AddDevice(eDeviceTypeGenericCamera, "XY-1", "Gate", nullptr, &key);
    ASSERT_NE(camera, nullptr);
    // Nobody answers at port 9: everything comes from the cache.
    auto* port = dynamic_cast<CTcpIpPort*>(camera->GetPort());
    ASSERT_NE(port, nullptr);
    port->SetServerName("127.0.0.1");
    port->SetServerPort(9);
    EXPECT_TRUE(cameras.RequestGenericInfo(camera, false, 20000));
    EXPECT_EQ(camera->GetFirmwareVersion(), "1.20");
    EXPECT_EQ(camera->GetGenericState(), 1);
  }
  SetGenericFilesFolder("");
  if (former != nullptr) {
    setenv("XDG_CONFIG_HOME", formerValue.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
