// The metadata part of the multi-codec (JQM-Q14) and the self-describing camera against the
// fake camera serving a metadata stream: packages kept with their pins, monitoring that
// follows "Use Meta Data" and raises the package's object alarm, a preview through the camera
// interface, and recording beside the video recorders, also in a program that registered no
// metadata item store.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/device/DeviceStorageLocations.h"
#include "core/drivers/jqm/JqmCameraClasses.h"
#include "core/drivers/tests/GenericCameraTestSupport.h"
#include "core/iobox/WqzIoBox.h"
#include "core/managers/CameraDetailsXml.h"
#include "core/managers/IoManager.h"
#include "core/metadata/cameras/tests/MetaDataCameraTestSupport.h"
#include "core/metadata/library/ControlMetaData.h"
#include "core/metadata/library/MetaDataSample.h"
#include "core/metadata/library/MetaFileLogger.h"
#include "core/metadata/library/tests/MetaItemStoreSupport.h"
#include "core/runtime/tests/RuntimeLogCapture.h"
#include "platform/database/tests/support/PostgresServer.h"
#include "platform/os/tests/support/TempFolder.h"
#include "plugins/tests/support/CameraPeers.h"

namespace {

constexpr int32_t kQ14Type = 59;

// The camera's metadata side as its model serves it: its system reply, the analytics
// versions, the stream of a new object entering in every frame, and the commands.
std::string MetaDataRoutes(const char* systemReply) {
  return std::string("\"/command/inquiry.cgi?inq=system\": {\"body\": \"") + systemReply +
         "\", \"content_length\": true},\n"
         " \"/command/inquiry.cgi?inq=metadata\": {\"body\": "
         "\"MovingObjectDetectionVersion=1.2.0&UnattendedObjectDetectionVersion=1.0.0\", \"content_length\": true},\n"
         " \"/metadata.cgi*\": {\"stream\": {\"kind\": \"metadata\", \"objects\": [[7, 10, 10, 30, 30]],"
         " \"fresh_ids\": true, \"fps\": 20}},\n"
         " \"/command/*\": {\"body\": \"OK\", \"content_length\": true}";
}

constexpr const char* kLimitation = R"(<limitation revision="7"><category name="codec"><groups><group><paramsets>
<paramset cgi="camera.cgi" name="ImageCodec">ImageCodec<item id="1" type="item" name="jpeg">jpeg</item></paramset>
<paramset cgi="camera.cgi" name="JpImageSize">JpImageSize<item id="10" type="item">640x480</item></paramset>
</paramsets><sets><set><m value="1"/><m value="10"/></set></sets></group></groups></category></limitation>)";

// A description that announces metadata, with the object sizes the metadata part scales by.
constexpr const char* kDescription =
    "Model=XY-9&GenericCameraVersion=1.0&Bitmap=false&ImageCodecList=jpeg,mpeg4"
    "&JpImageSizeList=640,640,480&MetaData_ObjectDetection=1.0&MovingObjectDetection=1.0.0"
    "&OdBaseSize=640,480&OdMinObjectSizeRange=16,320,12,240&Revision=1";

class CStorage : public IDeviceStorageLocations {
 public:
  void RemoveStorageLocationItem(const STypedExtendedId&, const SObvCoreDeviceId&) override {}
  int32_t GetStorageMode() override { return 0; }
  SObvCoreDeviceId GetFirstStorageLocationByRecordType(int32_t) override { return {}; }
  SObvCoreDeviceId GetAvailableStorageLocation(const STypedExtendedId&, int32_t) override { return SObvCoreDeviceId(1); }
  CStdStr GetStorageLocationFullPath(const SObvCoreDeviceId&) override { return Folder.c_str(); }
  std::string Folder;
};

class CameraMetaDataPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    GetMetaFileLogger()->SetLogDirectory(m_Logs.Path().c_str());
    m_Storage.Folder = m_Folder.Path();
    SetDeviceStorageLocations(&m_Storage);
    SetDeviceRecorderFactory(&m_Recorders);
    RegisterJqmCameraClasses();
    m_Io.CreateWqzIoBox();
  }
  void TearDown() override {
    for (CCamera* camera : m_Made) {
      camera->DeleteRecorders(kRecordTriggerAll, false);
      camera->Close(true, false);
    }
    m_Made.clear();
    SetMetaDataStore(nullptr);
    SetDeviceRecorderFactory(nullptr);
    SetDeviceStorageLocations(nullptr);
    GetMetaFileLogger()->SetLogDirectory(nullptr);
  }

  // A JQM-Q14 of the camera manager aimed at the peer.
  CCamera* AddQ14(const char* name) {
    const SObvCoreDeviceId key(21);
    auto* camera = dynamic_cast<CCamera*>(m_Cameras.Manager.AddDevice(kQ14Type, "", name, nullptr, &key));
    if (camera != nullptr) Aim(*camera);
    return camera;
  }
  // A self-describing camera of the camera manager that has learnt the peer's description.
  CCamera* AddDiscovered() {
    CTestGenericCamera* camera = m_Cameras.AddCamera("XY-9", "1.00");
    if (camera == nullptr) return nullptr;
    Aim(*camera);
    if (!m_Cameras.Manager.RequestGenericInfo(camera, true, 20000)) return nullptr;
    return camera;
  }
  void Aim(CCamera& camera) {
    auto& port = dynamic_cast<CTcpIpPort&>(*camera.GetPort());
    port.SetServerName("127.0.0.1");
    port.SetServerPort(m_Peer.Port());
    port.SetReceiveTimeout(5000);
    m_Made.push_back(&camera);
  }
  // As the device details set them, without a request to the camera.
  static void Set(CCamera& camera, const char* name, bool value) {
    dynamic_cast<TProperty<bool>&>(*camera.FindProperty(name, false, false)).InitValue(value);
  }
  static void Set(CCamera& camera, const char* name, int32_t value) {
    dynamic_cast<TProperty<int32_t>&>(*camera.FindProperty(name, false, false)).InitValue(value);
  }
  int32_t PinState(int32_t pin) { return m_Io.GetPinState(SObvCoreDeviceId(CIoManager::kWqzIoBoxId, 0, ""), pin); }
  static int64_t Newest(CCamera& camera, SMetaDataAllData& sample, bool preview = false) {
    return camera.GetCurrentMetaData(sample, -1, nullptr, CDateTime(), CTimeInterval(), preview);
  }
  std::vector<std::string> Targets() {
    std::vector<SCameraRequest> requests;
    std::vector<std::string> targets;
    if (!m_Peer.TakeRequests(requests)) return targets;
    for (const SCameraRequest& request : requests) targets.push_back(request.Target);
    return targets;
  }
  static bool AnyStartsWith(const std::vector<std::string>& targets, const std::string& path) {
    for (const std::string& target : targets) {
      if (target.rfind(path, 0) == 0) return true;
    }
    return false;
  }

  // What every camera that announces metadata does with it, reached through its camera
  // interface as the core reaches it.
  void KeepsPackagesMonitorsAndRaisesObjectAlarms(CCamera& camera);

  // A fresh PostgreSQL database with the item table and storage location 1 at m_Folder,
  // registered as the process's metadata item store.
  bool ConnectStore() {
    if (!m_Db.Connect(m_Folder.Path())) return false;
    SetMetaDataStore(&m_Db.Store());
    return true;
  }

  CTempFolder m_Logs;
  CTempFolder m_Folder;
  CStorage m_Storage;
  CIdleRecorderFactory m_Recorders;
  CTestMetaItemStore m_Db;
  CIoManager m_Io;
  CGenericCameraManager m_Cameras;
  CFakeCamera m_Peer;
  std::vector<CCamera*> m_Made;
};

// What every camera that announces metadata does with it, the camera reached through its
// camera interface as the core reaches it.
void CameraMetaDataPeer::KeepsPackagesMonitorsAndRaisesObjectAlarms(CCamera& camera) {
  ASSERT_TRUE(camera.CanMetaData());
  ASSERT_NE(camera.FindProperty("Use Meta Data", false, false), nullptr);
  EXPECT_EQ(camera.GetFreeWqzId(), 1);

  // Packages are kept, get their pin, and go out with the device details.
  ASSERT_TRUE(camera.SetWqzPackageList({EnterPackage(1, "Door")}));
  std::vector<SWqzPackage> list;
  ASSERT_TRUE(camera.GetWqzPackageList(list));
  ASSERT_EQ(list.size(), 1u);
  const int32_t pin = list[0].PinNumber;
  EXPECT_GT(pin, 0);
  EXPECT_EQ(camera.GetWqzPackageIdByPinNumber(pin), 1);
  SetWqzPackageXmlExchange(&SWqzPackage::Exchange);
  CStructuredElement details("details");
  ExportCameraDetails(&details, &camera, {"metadata"});
  SetWqzPackageXmlExchange(nullptr);
  const CStructuredElement* metadata = details.FindChild("metadata");
  ASSERT_NE(metadata, nullptr);
  ASSERT_NE(metadata->FindChild("PackageInfo"), nullptr);
  EXPECT_EQ(metadata->FindChild("PackageInfo")->GetAttribute("Name"), "Door");

  // "Use Meta Data" on: the stream check starts monitoring; the active package's rule fires
  // on the object in every frame and its pin goes on.
  Set(camera, "Active WQZ ID", 1);
  Set(camera, "Use Meta Data", true);
  camera.CheckMetaDataStreaming();
  EXPECT_EQ(camera.GetMetaMonitoringStatus(), 1);
  ASSERT_TRUE(Eventually([&] { return PinState(pin) == 1; }, 20)) << camera.GetLastErrorText();
  SMetaDataAllData sample;
  ASSERT_GE(Newest(camera, sample), 0);
  EXPECT_TRUE(sample.Evaluated);
  ASSERT_FALSE(sample.Alerts.empty());
  EXPECT_GT(sample.Alerts.front().Lists[0].AlarmCount, 0);
  // The camera was told to detect what the active package needs.
  std::vector<std::string> asked;
  EXPECT_TRUE(Eventually([&] {
    const std::vector<std::string> more = Targets();
    asked.insert(asked.end(), more.begin(), more.end());
    return AnyStartsWith(asked, "/command/objectdetection.cgi");
  }));
  EXPECT_TRUE(AnyStartsWith(asked, "/metadata.cgi"));

  // A preview of an edited copy: filter 2 alone, evaluated beside the package in force.
  camera.SetPreviewMode(1);
  SWqzPackage edited = EnterPackage(1, "Door");
  edited.Filters[0].Active = false;
  ASSERT_TRUE(camera.SetWqzPackageInfo(edited));
  ASSERT_TRUE(camera.StartMetaDataPreview(-1));
  EXPECT_TRUE(camera.IsMetaDataPreviewRunning());
  ASSERT_TRUE(camera.UpdatePreviewSetting());
  SMetaDataAllData preview;
  ASSERT_TRUE(Eventually([&] {
    return Newest(camera, preview, true) >= 0 && !preview.Alerts.empty() &&
           preview.Alerts.front().Lists[2].AlarmCount > 0;
  }));
  EXPECT_EQ(preview.Alerts.front().Lists[0].AlarmCount, 0) << "the copy's filter 0 is off";
  ASSERT_TRUE(camera.StopMetaDataPreview());
  camera.SetPreviewMode(0);
  EXPECT_EQ(Newest(camera, preview, true), -1);

  // "Use Meta Data" off: monitoring stops and the ring is empty.
  Set(camera, "Use Meta Data", false);
  camera.CheckMetaDataStreaming();
  EXPECT_EQ(camera.GetMetaMonitoringStatus(), 0);
  Set(camera, "Use Meta Data", true);
  EXPECT_EQ(Newest(camera, sample), -1);
}

TEST_F(CameraMetaDataPeer, AMultiCodecCameraKeepsPackagesMonitorsAndRaisesObjectAlarms) {
  ASSERT_TRUE(m_Peer.Start("{" + MetaDataRoutes("DateFormat=ymd&Model=JQM-Q14") + "}"));
  CCamera* camera = AddQ14("Gate");
  ASSERT_NE(camera, nullptr);
  KeepsPackagesMonitorsAndRaisesObjectAlarms(*camera);
}

TEST_F(CameraMetaDataPeer, ASelfDescribingCameraKeepsPackagesMonitorsAndRaisesObjectAlarms) {
  const std::string profile = std::string("{\"model\": \"XY-9\", \"soft_version\": \"1.00\", \"description\": ") +
                              JsonText(kDescription) + ", \"limitation\": " + JsonText(kLimitation) + "}";
  ASSERT_TRUE(
      m_Peer.Start("{\"=profile\": " + profile + ",\n " + MetaDataRoutes("ModelName=XY-9&SoftVersion=1.00") + "}"));
  CCamera* camera = AddDiscovered();
  ASSERT_NE(camera, nullptr);
  // The description's object sizes (640 wide: twice the package's 320) reach the metadata
  // part, which scales the camera's coordinates by them.
  int32_t sizes[4] = {};
  dynamic_cast<CMetaDataCamera&>(*camera).GetMetaData().GetControl().GetImageSize(sizes[0], sizes[1], sizes[2],
                                                                                  sizes[3]);
  EXPECT_EQ(std::vector<int32_t>(sizes, sizes + 4), (std::vector<int32_t>{8, 160, 6, 120}));
  KeepsPackagesMonitorsAndRaisesObjectAlarms(*camera);
}

TEST_F(CameraMetaDataPeer, AMultiCodecCameraRecordsItsMetadataBesideItsRecorders) {
  if (!ConnectStore()) GTEST_SKIP() << "no PostgreSQL: " << CPostgresServer::Get().Failure();
  ASSERT_TRUE(m_Peer.Start("{" + MetaDataRoutes("DateFormat=ymd&Model=JQM-Q14") + "}"));
  CCamera* camera = AddQ14("Gate");
  ASSERT_NE(camera, nullptr);
  Set(*camera, "Use Meta Data", true);
  camera->CheckMetaDataStreaming();
  SMetaDataAllData sample;
  ASSERT_TRUE(Eventually([&] { return Newest(*camera, sample) >= 0; }));

  // A recorder of record type 1 starts the metadata recording; its slices land in the data
  // file of the camera's folder.
  const CTimeInterval none;
  const uint8_t recorder = camera->AddRecorder(0, 0, 1, nullptr, &none, nullptr, nullptr, 0, 0);
  ASSERT_NE(recorder, 0);
  EXPECT_EQ(camera->GetMetaDataState(), 1);
  const std::filesystem::path folder = std::filesystem::path(m_Folder.Path()) / "Gate - 21_mta";
  auto recorded = [&] {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      // Beyond the 8216-byte header: records are there.
      if (entry.path().extension() == ".mta" && entry.file_size(error) > 8216) return true;
    }
    return false;
  };
  EXPECT_TRUE(Eventually(recorded));
  ASSERT_TRUE(camera->DeleteRecorder(recorder));
  EXPECT_EQ(camera->GetMetaDataState(), 0) << "the last recorder went";
}

// As in a program that registers no item store: the camera's set-up logs the refused store
// and goes on, its stream runs, and a recorder asking for metadata gets none instead of the
// stream thread writing to a store that is not there.
TEST_F(CameraMetaDataPeer, AMultiCodecCameraWithoutAStoreStreamsButRecordsNoMetadata) {
  ASSERT_TRUE(m_Peer.Start("{" + MetaDataRoutes("DateFormat=ymd&Model=JQM-Q14") + "}"));
  CRuntimeLogCapture log;
  CCamera* camera = AddQ14("Gate");
  ASSERT_NE(camera, nullptr);
  const std::vector<std::string> setUp = log.TakeErrors();
  ASSERT_FALSE(setUp.empty());
  EXPECT_EQ(setUp.front().rfind("MetaInitialize: SetSaveMetaPtr Error(Error Code = -1001 Error Message = ", 0), 0u)
      << setUp.front();

  Set(*camera, "Use Meta Data", true);
  camera->CheckMetaDataStreaming();
  SMetaDataAllData sample;
  ASSERT_TRUE(Eventually([&] { return Newest(*camera, sample) >= 0; })) << camera->GetLastErrorText();
  const CTimeInterval none;
  const uint8_t recorder = camera->AddRecorder(0, 0, 1, nullptr, &none, nullptr, nullptr, 0, 0);
  ASSERT_NE(recorder, 0);
  EXPECT_EQ(camera->GetMetaDataState(), 0) << "no metadata recording without a store";
  // The stream goes on delivering after the recorder's request: newer samples take the place
  // of the newest one.
  const int64_t newest = Newest(*camera, sample);
  EXPECT_TRUE(Eventually([&] {
    const int64_t now = Newest(*camera, sample);
    return now >= 0 && now != newest;
  }));
  ASSERT_TRUE(camera->DeleteRecorder(recorder));
  EXPECT_EQ(camera->GetMetaDataState(), 0);
}

}  // namespace
