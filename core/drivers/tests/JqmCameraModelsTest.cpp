// The JPEG-only models and the quad unit through a recording pan/tilt head, the classes this
// room registers, and the alarm-buffer downloader the stream sides take from their maker.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/camera/CameraMemoryDownloader.h"
#include "core/drivers/jqm/CorvellJqmJpegModels.h"
#include "core/drivers/jqm/CorvellVtzQ31Camera.h"
#include "core/drivers/jqm/JqmCameraClasses.h"
#include "core/drivers/tests/JqmFamilyTestSupport.h"
#include "core/drivers/tests/JqmTestSupport.h"
#include "core/managers/DeviceClassRegistry.h"

namespace {

// Wraps a camera model so that its protected state and its queue can be reached. CCamera and
// CCorvellJqmCamera are virtual bases, so this most derived class constructs them, and the kind
// passed here is the one that takes effect, whatever TModel's own constructor names.
template <class TModel>
class CTestModel : public TModel {
 public:
  explicit CTestModel(int32_t kind) : CCamera(true), CCorvellJqmCamera(true, kind), TModel(true) {
    this->Create(nullptr, nullptr, nullptr);
  }
  ~CTestModel() override { this->Close(true, false); }

  void SetCeilingMounted(bool on) { this->m_CeilingMount.store(on); }
  void SetFirmware(uint16_t number) { this->m_FirmwareVersionNumber.store(number); }
  void SetType(int32_t type) { this->m_Type.InitValue(type); }
  TListProperty<int32_t>& MountAngle() { return this->m_MountAngle; }
  TListProperty<int32_t>& VideoSource() { return this->m_VideoSource; }
  TListProperty<int32_t>& Protocol() { return this->m_Protocol; }
  TListProperty<int32_t>& TvStandard() { return this->m_TvStandard; }
  TProperty<int32_t>& Interval() { return this->m_Interval; }
  TProperty<bool>& EflipMode() { return this->m_EflipMode; }
  int32_t IndexOf(const IProperty& property) { return this->FindPropertyIndex(&property); }
  // Empties the queue and returns its commands in order, each as description, bar and address,
  // such as "Request Frame|GET /image?speed=10". A later call therefore shows only newer commands.
  std::vector<std::string> TakeQueued() {
    std::vector<std::string> taken;
    CCommandBlock command;
    while (this->PopCommand(command)) taken.push_back(command.GetDescription() + "|" + command.Address.ToString());
    return taken;
  }
  // Every pan/tilt, zoom, focus and bright call once.
  void CallEverything() {
    this->ContinuousPanTilt(1, 2, 10);
    this->AbsolutePanTilt(1, 2);
    this->AbsolutePanTiltZoom(1, 2, 3, 4);
    this->ContinuousZoom(5);
    this->ContinuousFocus(6, 0);
    this->SetPreset(1, "p");
    this->ContinuousBright(7, 0);
    this->AbsoluteBright(8);
  }
};

TEST(JqmJpegModels, Q01ReachesItsHeadOnlyForBrightness) {
  CRecordingHeadMakers makers;
  CTestModel<CCorvellJqmQ01Camera> camera(eCorvellPanTiltAscii);
  CRecordingHead* head = CRecordingHeadMakers::Last();
  ASSERT_NE(head, nullptr);
  // Discards what was recorded while the camera was being made, so the next Take holds only the
  // calls under test.
  head->Take();
  camera.CallEverything();
  // Eight calls leave four entries. Pan/tilt, zoom, focus and preset calls are missing, and the
  // two mode settings appear once, ahead of the first brightness move.
  EXPECT_EQ(head->Take(), (std::vector<std::string>{"Set Bright Mode 1", "Set Bright Exp Mode 0", "ContinuousBright 7 0",
                                                    "AbsoluteBright 8"}));
  EXPECT_EQ(camera.GetName(), "JQM-Q01 Camera");
  EXPECT_EQ(camera.GetTypeCode(), 20);
  EXPECT_FALSE(camera.GetMaskWithoutPosition());
}

TEST(JqmJpegModels, Q19FlipsByItsZuvoCommandAndLeavesTheFlipToTheCamerasReport) {
  CRecordingHeadMakers makers;
  CTestModel<CCorvellJqmQ19Camera> camera(eCorvellPanTiltZuvo);
  // The two commands differ in one digit pair: on ends in 02FF and off in 03FF.
  for (const auto& [on, path] : std::vector<std::pair<bool, std::string>>{
           {true, "/command/zuvo-gen.cgi?zuvo=8101046602FF"}, {false, "/command/zuvo-gen.cgi?zuvo=8101046603FF"}}) {
    camera.EflipMode().SetValue(on);
    EXPECT_TRUE(camera.SendPropertyRequest(camera.IndexOf(camera.EflipMode())));
    EXPECT_EQ(camera.TakeQueued(), std::vector<std::string>{"Set Eflip Mode|GET " + path});
    // Stays 0 in the round that switches the flip on as well, so setting the property does not by
    // itself change the reported angle.
    EXPECT_EQ(camera.GetFlipAngle(), 0);
  }
  EXPECT_EQ(camera.GetFixedPresets(), 6);
  EXPECT_TRUE(camera.GetMaskWithoutPosition());
  EXPECT_TRUE(camera.CanZoom());
  EXPECT_FALSE(camera.CanPanTilt());
}

TEST(JqmJpegModels, Q16TurnsPointAndClickOnADeskAndAsksOldFirmwareForSpeeds) {
  CRecordingHeadMakers makers;
  CTestModel<CCorvellJqmQ16Camera> camera(eCorvellPanTiltZuvo);
  CRecordingHead* head = CRecordingHeadMakers::Last();
  head->Take();
  // Off the ceiling the head gets the opposite quarter: 270 arrives as 90, and the 90 given to
  // AreaZoom arrives as 270. Once the ceiling flag is set, the same 270 passes through unchanged.
  camera.DirectPanTilt(1, 2, 3, 270);
  camera.AreaZoom(1, 2, 3, 4, 90);
  camera.SetCeilingMounted(true);
  camera.DirectPanTilt(1, 2, 3, 270);
  EXPECT_EQ(head->Take(), (std::vector<std::string>{"DirectPanTilt 1 2 3 90", "AreaZoom 1 2 3 4 270",
                                                    "DirectPanTilt 1 2 3 270"}));
  EXPECT_TRUE(camera.GetMaskWithoutPosition());

  camera.TvStandard().InitValue(1);
  camera.Interval().InitValue(100);
  // The same interval of 100 is sent in two ways: firmware 0x132 is asked for speed=10, while
  // 0x150 gets interval=100 as it stands.
  for (const auto& [firmware, path] : std::vector<std::pair<uint16_t, std::string>>{
           {0x132, "Request Frame|GET /image?speed=10"}, {0x150, "Request Frame|GET /image?interval=100"}}) {
    camera.SetFirmware(firmware);
    camera.RequestFrame();
    EXPECT_EQ(camera.TakeQueued(), std::vector<std::string>{path});
    camera.OnDeviceNotUsed();
  }
}

TEST(VtzQ31Camera, LayoutAndProtocolPaths) {
  const struct {
    int32_t Type;
    int32_t Layout;
    std::string Protocol;
  } cases[] = {
      {41, 7, "/command/system.cgi?Protocol2=4"},
      {41, 5, "/command/system.cgi?Protocol0=4"},
      {41, 3, "/command/system.cgi?Protocol3=4"},
      {21, 7, "/command/system.cgi?Protocol=4"},
  };
  // On type 41 the layout picks the parameter name: 7 gives Protocol2, 5 gives Protocol0 and 3
  // gives Protocol3. Type 21 sends plain Protocol even with layout 7. A fresh camera for each case
  // keeps queues and values apart.
  for (const auto& test : cases) {
    CTestModel<CCorvellVtzQ31Camera> camera(0);
    camera.SetType(test.Type);
    // Unsupported for type 21, yet its DisplayChannel request is still expected below, because
    // SendPropertyRequest is called directly with the property's index.
    camera.VideoSource().SetSupported(test.Type == 41);
    camera.VideoSource().SetValue(test.Layout);
    camera.Protocol().SetValue(4);
    EXPECT_TRUE(camera.SendPropertyRequest(camera.IndexOf(camera.VideoSource())));
    EXPECT_TRUE(camera.SendPropertyRequest(camera.IndexOf(camera.Protocol())));
    EXPECT_EQ(camera.TakeQueued(),
              (std::vector<std::string>{"Set Video Source|GET /command/channelselect.cgi?DisplayChannel=" +
                                            std::to_string(test.Layout),
                                        "Set Protocol|GET " + test.Protocol}))
        << test.Type << " " << test.Layout;
  }
}

TEST(VtzQ31Camera, WithoutAProtocolTheHeadIsNotUsed) {
  CRecordingHeadMakers makers;
  CTestModel<CCorvellVtzQ31Camera> camera(eCorvellPanTiltZuvo);
  CRecordingHead* head = CRecordingHeadMakers::Last();
  head->Take();
  // 99 is the value the camera starts with, and while it stands no call reaches the head,
  // brightness included. Setting 4 further down opens the way and also turns
  // GetMaskWithoutPosition from false to true.
  EXPECT_EQ(camera.Protocol().GetValue(), 99);
  camera.CallEverything();
  EXPECT_EQ(head->Take(), std::vector<std::string>{});
  EXPECT_FALSE(camera.GetMaskWithoutPosition());

  camera.Protocol().InitValue(4);
  camera.MountAngle().InitValue(90);
  // The mount angle is added to the call's angle and wrapped at 360: 300 + 90 = 390 becomes 30,
  // and in the scaled call 10 + 90 = 100 needs no wrap. Zoom carries no angle and passes as given.
  camera.ContinuousPanTilt(1, 2, 300);
  camera.ContinuousPanTiltScaled(1, 2, 10);
  camera.ContinuousZoom(3);
  EXPECT_EQ(head->Take(), (std::vector<std::string>{"ContinuousPanTilt 1 2 30", "ContinuousPanTiltScaled 1 2 100",
                                                    "ContinuousZoom 3"}));
  EXPECT_TRUE(camera.GetMaskWithoutPosition());
}

TEST(JqmCameraClasses, TheRoomRegistersItsModels) {
  RegisterJqmCameraClasses();
  const struct {
    int32_t Type;
    const char* Name;
  } cases[] = {{17, "JQM-Q16 Camera"}, {20, "JQM-Q01 Camera"}, {21, "VTZ-Q31 Camera"}, {24, "JQM-Q19 Camera"},
               {41, "VTZ-Q31 Camera"}};
  // Types 21 and 41 must both resolve to the VTZ-Q31 model, so one name is expected for two type
  // codes.
  for (const auto& test : cases) {
    const FDeviceConstructor make = FindDeviceClass(9, test.Type);
    // Has to be a fatal check, since the next line calls through this pointer.
    ASSERT_NE(make, nullptr) << test.Type;
    // The constructor function hands back a raw pointer that the caller owns, so it is wrapped at
    // once and freed even when an expectation fails.
    std::unique_ptr<CDevice> device(make(true, ""));
    EXPECT_EQ(device->GetName(), test.Name);
    EXPECT_NE(device->FindProperty("Jpeg Frame Rate List", false, false), nullptr);
  }
}

// Counts the downloaders it makes.
class CCountingDownloader : public ICameraMemoryDownloader {
 public:
  CCountingDownloader() { ++s_Made; }
  void SetUpRecordingDirectory(const char*) override {}
  // Static, so the count outlives each downloader and each test; the test resets it before use.
  static inline int32_t s_Made = 0;
  static inline std::vector<CCamera*> s_Cameras;
};

TEST(JqmCameraDownloader, StreamCamerasTakeOneOnlyFromARegisteredMaker) {
  CCountingDownloader::s_Made = 0;
  CCountingDownloader::s_Cameras.clear();
  { CTestMpeg4Camera without; }
  // With no maker registered, the MPEG-4 camera built just above must come up without a
  // downloader.
  EXPECT_EQ(CCountingDownloader::s_Made, 0);
  RegisterCameraMemoryDownloaderMaker([](CCamera& camera) -> std::unique_ptr<ICameraMemoryDownloader> {
    CCountingDownloader::s_Cameras.push_back(&camera);
    return std::make_unique<CCountingDownloader>();
  });
  // Keeps addresses only for comparison. The cameras are destroyed at the end of their blocks, so
  // these pointers must not be followed.
  std::vector<CCamera*> made;
  {
    CTestMpeg4Camera mpeg4;
    made.push_back(&mpeg4);
  }
  {
    CTestH264Camera h264;
    made.push_back(&h264);
  }
  { CTestJpgCamera jpeg; }
  // Takes the maker away again; otherwise cameras built by later tests in the same process would
  // go on using it and adding to these lists.
  RegisterCameraMemoryDownloaderMaker(nullptr);
  // Three cameras were built under the maker but only two downloaders are expected: the JPEG
  // camera does not ask for one.
  EXPECT_EQ(CCountingDownloader::s_Made, 2);
  // Each maker call is for the camera being made.
  EXPECT_EQ(CCountingDownloader::s_Cameras, made);
}

}  // namespace
