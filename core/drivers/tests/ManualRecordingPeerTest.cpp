// A manual recording every frame (interval 0) of the JPEG stream of each camera family, whose
// frame-rate lists count in units of their own, against the fake camera sending numbered
// pictures at the rate the camera's list is set to: every picture sent is in the files.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/camera/ImageInfo.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/drivers/tests/GenericCameraTestSupport.h"
#include "core/drivers/tests/JqmFamilyTestSupport.h"
#include "core/recordings/FileRecorder.h"
#include "core/recordings/RecordingMedia.h"
#include "core/recordings/tests/NumberingCamera.h"
#include "core/recordings/tests/RecorderSupport.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kPictures = 30;

// One location in a folder for every recording.
class CFolderStorage : public IDeviceStorageLocations {
 public:
  explicit CFolderStorage(std::string folder) : m_Folder(std::move(folder)) { SetDeviceStorageLocations(this); }
  ~CFolderStorage() override { SetDeviceStorageLocations(nullptr); }
  void RemoveStorageLocationItem(const STypedExtendedId&, const SObvCoreDeviceId&) override {}
  SObvCoreDeviceId GetAvailableStorageLocation(const STypedExtendedId&, int32_t) override {
    return SObvCoreDeviceId(1);
  }
  CStdStr GetStorageLocationFullPath(const SObvCoreDeviceId&) override { return (m_Folder + "/").c_str(); }

 private:
  std::string m_Folder;
};

void InitList(CCamera& camera, const char* name, int32_t value) {
  dynamic_cast<TProperty<int32_t>&>(*camera.FindProperty(name, false, false)).InitValue(value);
}

struct SFamily {
  const char* Name;
  // "Jpeg Frame Rate List" for 10 pictures a second, in the family's unit.
  int32_t TenPerSecond;
  // The routes of its inquiries, without braces, and the route of its JPEG stream.
  std::string Routes;
  std::string StreamRoute;
  std::function<std::unique_ptr<CCamera>(int32_t port)> Make;
};

TEST(ManualRecordingPeer, EveryPictureIsRecordedAtIntervalZero) {
  const SFamily families[] = {
      {"self-describing camera, whole frames a second", 10,
       "\"/command/inquiry.cgi?inq=system\": {\"body\": \"ModelName=XY-1&SoftVersion=1.00\"},\n"
       " \"/command/inquiry.cgi?inq=camera\": {\"body\": \"Eflip=off&ImageCodec=jpeg\"},\n"
       " \"/command/*\": {\"body\": \"OK\"}",
       "/mjpeg",
       [](int32_t port) -> std::unique_ptr<CCamera> {
         auto camera = std::make_unique<CTestGenericCamera>("XY-1", port);
         camera->SetDiscovered();
         for (TListProperty<int32_t>* codec : {&camera->DefaultVideoCodec(), &camera->VideoCodec(),
                                               &camera->ScheduleVideoCodec(), &camera->AlarmVideoCodec()})
           codec->InitValue(0);
         return camera;
       }},
      {"JPEG camera, hundredths", 1000,
       "\"/command/inquiry.cgi?inq=sysinfo\": {\"body\": \"Model=JQM-Q13&SoftVersion=2.00&\"},\n"
       " \"/command/inquiry.cgi?inq=camera\": {\"body\": \"Eflip=off&VideoStd=pal&\"},\n"
       " \"/command/inquiry.cgi?inq=tvstandard\": {\"body\": \"TvStandard=pal\"},\n"
       " \"/command/inquiry.cgi?inq=tcpip\": {\"body\": \"MacAddress=08:00:46:AB:CD:EF\"},\n"
       " \"/command/*\": {\"body\": \"OK\"}",
       "/image*",
       [](int32_t port) -> std::unique_ptr<CCamera> {
         auto camera = std::make_unique<CTestJpgCamera>(false);
         camera->Port().SetServerName("127.0.0.1");
         camera->Port().SetServerPort(port);
         return camera;
       }},
  };
  for (const SFamily& family : families) {
    SCOPED_TRACE(family.Name);
    CTempFolder folder;
    const std::string store = folder / "store";
    fs::create_directories(store);
    CFolderStorage storage(store);
    CFileRecorderFactory recorders;
    CNumberingCamera peer(folder, kPictures, family.Routes, family.StreamRoute);
    ASSERT_NE(peer.Port, 0);
    std::unique_ptr<CCamera> camera = family.Make(peer.Port);
    InitList(*camera, "Jpeg Frame Rate List", family.TenPerSecond);
    InitList(*camera, "Interval", 100);

    const CTimeInterval noPreRecording;
    const uint8_t id =
        camera->AddRecorder(0, 0, eRecordTriggerManual, nullptr, &noPreRecording, nullptr, nullptr, 0, 0);
    ASSERT_NE(id, 0);
    ASSERT_EQ(peer.AwaitSent(), kPictures);
    // Every picture received, and the last of them taken by the recorder.
    CFrameRingBuffer* ring = camera->GetRingBuffer(camera->GetRingBufferIndex(eRecordTriggerManual));
    ASSERT_NE(ring, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      CDateTime last;
      camera->GetRecorderInfo(id, nullptr, nullptr, nullptr, nullptr, &last, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr);
      if (ring->GetNewestIndex() + 1 >= kPictures && last == ring->GetNewestTime()) break;
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(camera->DeleteRecorder(id));
    camera->Close(true, false);

    std::vector<int32_t> all(kPictures);
    for (int32_t j = 0; j < kPictures; ++j) all[static_cast<size_t>(j)] = j;
    EXPECT_EQ(RecordedNumbers(store, peer.Pictures()), all);
  }
}

}  // namespace
